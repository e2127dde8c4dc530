#pragma once
// A camera's image filters (each camera keeps its own): post-processing run after the camera has drawn its scene. While a
// camera has filters it draws into a temporary texture instead of its target; each filter reads
// the previous result and writes the next, the last one writing the real target. A built-in
// copy filter is added for screen cameras when some material in use needs its camera to render
// through a texture.
#include "camera/Renderable.h"

#include <vector>

class RenderTexture;
namespace Kelvo {
class Material;
}

class ImageFilters {
public:
    ImageFilters();
    // The temporary textures go back to their pool.
    ~ImageFilters();
    ImageFilters(const ImageFilters&) = delete;
    ImageFilters& operator=(const ImageFilters&) = delete;

    // In ascending sort index; equal indices keep the order of addition. A filter is listed
    // once; null is ignored.
    void AddImageFilter(ImageFilter* filter);
    // The first entry equal to the filter; nothing when it is not listed.
    void RemoveImageFilter(ImageFilter* filter);
    const std::vector<ImageFilter*>& GetFilters() const { return m_Filters; }

    // Some material in use needs its camera to render through a texture: screen cameras then
    // draw into a temporary texture and copy it to the screen.
    static void SetRender2TextureRequired(bool required);

    // At camera set-up without a replacement shader: the copy filter comes or goes, and the
    // temporary textures the chain needs are taken. When one cannot be had, none is kept and
    // the camera draws straight into its target without filters.
    void Prepare(RenderTexture* target);
    // What step index of the chain draws into: 0 is what the camera draws into, filter i reads
    // index i and writes i + 1, the last index is the target. Without a prepared chain every
    // index is the target.
    RenderTexture* CalcSourceTexture(int index, RenderTexture* target) const;
    // Runs the chain prepared: the filters listed at Prepare, in their order. One removed
    // meanwhile is replaced by a plain copy so the picture still reaches the target; one added
    // meanwhile runs from the next render.
    void DoRender(RenderTexture* target);
    // Releases the temporary textures.
    void Cleanup();

    // The number of filters the prepared chain runs; 0 without one.
    int GetPreparedCount() const { return m_PreparedCount; }

private:
    std::vector<ImageFilter*> m_Filters;
    std::vector<ImageFilter*> m_PreparedFilters;
    RenderTexture* m_TempBuffers[2];
    int m_PreparedCount;
};

// Some material in use needs its camera to render through a texture.
extern bool gRenderTextureRequired;

// Copies the source over the whole destination with "Hidden/BlitCopy"; runs after every other
// filter.
class CameraCopyFilter : public ImageFilter {
public:
    enum { kSortIndex = 100000 };
    void RenderImageFilter(RenderTexture* source, RenderTexture* destination) override;
    int GetImageFilterSortIndex() override { return kSortIndex; }
    // The copy material, made on first use and kept for the run; null when it cannot be made.
    static Kelvo::Material* GetMaterial();
    // The material goes; the next use makes it again. Its pass holds combiners of the device it
    // was made on: tests that end their device end it first.
    static void DestroyMaterial();
};

// The one copy filter of the program.
CameraCopyFilter& GetCameraCopyFilter();
