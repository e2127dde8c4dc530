#pragma once
// The bundle ID the mesh fuzz input's bundle is registered under: level 0's mesh bundle.
#include "serialize/ResourceBundle.h"

const UInt32 kFuzzMeshBundleId = (0u << 16) | (bundle::kLevelReferrer << 12) | bundle::kMesh;
