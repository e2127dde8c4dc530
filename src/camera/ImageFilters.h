#pragma once
// A camera's image filters. The camera component keeps its own list once it exists; until then
// each camera's list is kept here by the camera's instance ID and nothing runs the filters.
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

// The image filters of the camera component (class 20) with that instance ID.
ImageFilters& GetCameraImageFilters(int cameraInstanceID);
// Forgets the list of a camera that goes away.
void ForgetCameraImageFilters(int cameraInstanceID);
