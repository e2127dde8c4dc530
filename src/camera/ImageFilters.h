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

private:
    std::vector<ImageFilter*> m_Filters;
};

// The image filters of the camera component (class 20) with that instance ID.
ImageFilters& GetCameraImageFilters(int cameraInstanceID);
// Forgets the list of a camera that goes away.
void ForgetCameraImageFilters(int cameraInstanceID);
