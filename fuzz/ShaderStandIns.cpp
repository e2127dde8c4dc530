// What materials reach of the rest of the engine, absent from the fuzz targets: no image
// filters ask for render textures, no culler keeps results, and there is no built-in resource
// file.
#include "player/PlayerSeams.h"
#include "serialize/ResourceManager.h"

namespace seams {
void ImageFiltersSetRender2TextureRequired(bool) {}
void CullerFlushAll() {}
} // namespace seams

BuiltinResourceManager& GetBuiltinResourceManager() {
    static BuiltinResourceManager s_Manager;
    return s_Manager;
}

Object* BuiltinResourceManager::GetResource(int, const std::string&, int) { return nullptr; }
