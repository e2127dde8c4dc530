#include "camera/ImageFilters.h"

#include <algorithm>

bool gRenderTextureRequired = false;

void ImageFilters::SetRender2TextureRequired(bool required) { gRenderTextureRequired = required; }

void ImageFilters::AddImageFilter(ImageFilter* filter) {
    if (filter && std::find(m_Filters.begin(), m_Filters.end(), filter) == m_Filters.end())
        m_Filters.push_back(filter);
}

void ImageFilters::RemoveImageFilter(ImageFilter* filter) {
    m_Filters.erase(std::remove(m_Filters.begin(), m_Filters.end(), filter), m_Filters.end());
}
