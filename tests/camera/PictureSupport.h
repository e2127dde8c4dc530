#pragma once
// What the camera picture tests share: the meshes and shaders they draw with, and pixels found
// under world points through a camera's screen point and the device's scale from the screen
// manager's pixels to the frame buffer's.
#include "camera/ImageFilters.h"
#include "core/math/Vector3.h"

#include <string>
#include <vector>

class Camera;
class Mesh;
namespace Kelvo {
class Material;
}
struct sdk_vi_frame;

namespace cameratest {

// A unit quad in the xy plane facing -z (both windings drawn), texture coordinates (0, 0) to
// (1, 1).
Mesh* MakeQuadMesh();
// A unit cube about the origin, four vertices per face with its normal.
Mesh* MakeCubeMesh();

// One pass showing "_MainTex" as it is.
extern const char* const kTexturedShaderText;
// One pass of a constant colour ("(1,0,0,1)").
std::string ColorShaderText(const char* name, const char* color);

// RGB under the world point as the camera sees it: in the EFB, or in a presented frame.
std::vector<int> EfbPixelAt(const Camera& camera, const Vector3f& world);
std::vector<int> FramePixelAt(const sdk_vi_frame& frame, const Camera& camera, const Vector3f& world);
// RGB of a presented frame's pixel.
std::vector<int> FramePixel(const sdk_vi_frame& frame, int x, int y);

// An image filter that multiplies its source by a constant colour ("(1,0.5,0.5,1)") on its way
// to the destination, drawn as one full-screen quad.
class TintFilter : public ImageFilter {
public:
    TintFilter(const char* color, int sortIndex);
    ~TintFilter();
    void RenderImageFilter(RenderTexture* source, RenderTexture* destination) override;
    int GetImageFilterSortIndex() override { return m_SortIndex; }

private:
    Kelvo::Material* m_Material;
    int m_SortIndex;
};

void ExpectColor(const std::vector<int>& got, const std::vector<int>& want, int tolerance, const char* what);

} // namespace cameratest
