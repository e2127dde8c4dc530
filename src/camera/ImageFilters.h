#pragma once
// A camera's image filters; each camera keeps its own list.
#include <vector>

class ImageFilter;

class ImageFilters {
public:
    // A filter is listed once; removing one that is not listed does nothing.
    void AddImageFilter(ImageFilter* filter);
    void RemoveImageFilter(ImageFilter* filter);
    const std::vector<ImageFilter*>& GetFilters() const { return m_Filters; }

    // Some material in use needs its camera to render through a texture: screen cameras then
    // draw into a temporary texture and copy it to the screen.
    static void SetRender2TextureRequired(bool required);

private:
    std::vector<ImageFilter*> m_Filters;
};

extern bool gRenderTextureRequired;
