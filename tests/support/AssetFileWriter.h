#pragma once
// Asset files as the player reads them: shaders, textures, materials and render textures
// written with the engine's own writers into one serialized file, references between them
// stored as (file index, local ID).
#include "core/Types.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

class Object;

namespace testsupport {

// The objects at local IDs from 1 in the order given (a null entry leaves its ID out). An
// object listed in storedVersions is stored with that version on its root, as older content
// stored the same fields, so the reader takes it tolerantly.
std::vector<UInt8> WriteAssetFile(const std::string& path, const std::vector<Object*>& objects,
                                  const std::vector<std::string>& externals = {},
                                  const std::map<Object*, int>& storedVersions = {});
// The same at the local IDs given (the built-in resource file's fixed IDs).
std::vector<UInt8> WriteAssetFile(const std::string& path,
                                  const std::vector<std::pair<SInt32, Object*>>& entries,
                                  const std::vector<std::string>& externals = {},
                                  const std::map<Object*, int>& storedVersions = {});

// A shader whose one pass shows "_MainTex" times the constant "_Color", in the "Transparent"
// queue, with no lighting, depth or culling in the way of a screen quad.
extern const char* const kTintedShaderText;

} // namespace testsupport
