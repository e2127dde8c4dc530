#include "camera/ImageFilters.h"

#include <algorithm>
#include <map>

bool gRenderTextureRequired = false;

void ImageFilters::SetRender2TextureRequired(bool required) { gRenderTextureRequired = required; }

void ImageFilters::AddImageFilter(ImageFilter* filter) {
    if (filter && std::find(m_Filters.begin(), m_Filters.end(), filter) == m_Filters.end())
        m_Filters.push_back(filter);
}

void ImageFilters::RemoveImageFilter(ImageFilter* filter) {
    m_Filters.erase(std::remove(m_Filters.begin(), m_Filters.end(), filter), m_Filters.end());
}

namespace {
std::map<int, ImageFilters>& CameraLists() {
    static std::map<int, ImageFilters>* s_Lists = new std::map<int, ImageFilters>();
    return *s_Lists;
}
} // namespace

ImageFilters& GetCameraImageFilters(int cameraInstanceID) { return CameraLists()[cameraInstanceID]; }

void ForgetCameraImageFilters(int cameraInstanceID) { CameraLists().erase(cameraInstanceID); }
