#pragma once
// The world collider (class 76) of a particle system, as the emitter's per-frame update looks it
// up on its game object and drives it after the animator. The finder gives the game object's
// `WorldParticleCollider`; the emitter's tests replace it to watch the call.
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
// Replaces the finder; null puts back the component finder.
void SetParticleSystemParts(ParticleSystemParts* parts);

} // namespace particleseams
