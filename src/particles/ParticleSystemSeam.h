#pragma once
// The world collider (class 76) of a particle system, as the emitter's per-frame update looks it
// up on its game object and drives it after the animator. That component comes with the physics
// queries; until then the lookup finds none, and the finder can be replaced to stand one in.
#include "particles/ParticleStruct.h"

namespace Kelvo {
class GameObject;
}

namespace particleseams {

class ParticleColliderPart {
public:
    virtual void UpdateParticleCollider(ParticlePositionArray& positions, ParticleArray& particles,
                                        PrivateParticleInfo& info) = 0;

protected:
    ~ParticleColliderPart() {}
};

// The lookup gives the game object's collider, or null when it has none.
class ParticleSystemParts {
public:
    virtual ParticleColliderPart* FindWorldCollider(Kelvo::GameObject& go) = 0;

protected:
    ~ParticleSystemParts() {}
};

// The finder in use.
ParticleSystemParts& GetParticleSystemParts();
// Replaces the finder; null puts back the one that finds none.
void SetParticleSystemParts(ParticleSystemParts* parts);

} // namespace particleseams
