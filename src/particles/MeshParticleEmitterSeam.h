#pragma once
// The mesh particle emitter (class 87) as the mesh filter sees it: its mesh reference, read and
// set. The particle components come later; until then no game object has an emitter, and the
// finder can be replaced to stand one in.
#include "core/PPtr.h"

class Mesh;
namespace Kelvo {
class GameObject;
}

namespace particleseams {

class MeshEmitterMesh {
public:
    virtual PPtr<Mesh> GetMesh() = 0;
    virtual void SetMesh(PPtr<Mesh> mesh) = 0;

protected:
    ~MeshEmitterMesh() {}
};

typedef MeshEmitterMesh* FindMeshParticleEmitterFunc(Kelvo::GameObject& go);
// The game object's mesh particle emitter; null when it has none.
MeshEmitterMesh* FindMeshParticleEmitter(Kelvo::GameObject& go);
// Replaces the finder; null puts back the one that finds none.
void SetMeshParticleEmitterFinder(FindMeshParticleEmitterFunc* finder);

} // namespace particleseams
