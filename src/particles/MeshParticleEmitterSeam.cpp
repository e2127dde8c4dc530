/*
 * Sends each emitter lookup through one replaceable function pointer, which answers null while no
 * finder is set.
 */
#include "particles/MeshParticleEmitterSeam.h"

namespace particleseams {

namespace {
FindMeshParticleEmitterFunc* s_Finder = nullptr;
}

MeshEmitterMesh* FindMeshParticleEmitter(Kelvo::GameObject& go) { return s_Finder ? s_Finder(go) : nullptr; }

void SetMeshParticleEmitterFinder(FindMeshParticleEmitterFunc* finder) { s_Finder = finder; }

} // namespace particleseams
