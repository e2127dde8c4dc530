#pragma once
// The parts of a particle system beside its emitter, as the emitter's per-frame update looks
// them up on its game object and drives them: the animator (class 12), the world collider
// (class 76) and the particle renderer (class 26). Those components come later; until then the
// lookups find none, and the finder can be replaced to stand them in.
#include "particles/ParticleStruct.h"

namespace Kelvo {
class GameObject;
}

namespace particleseams {

class ParticleAnimatorPart {
public:
    // True when the animator will destroy the system once it has no particles.
    virtual bool WillAutoDestructIfNoParticles(const PrivateParticleInfo& info) = 0;
    virtual void UpdateAnimator(ParticlePositionArray& positions, ParticleArray& particles,
                                PrivateParticleInfo& info) = 0;

protected:
    ~ParticleAnimatorPart() {}
};

class ParticleColliderPart {
public:
    virtual void UpdateParticleCollider(ParticlePositionArray& positions, ParticleArray& particles,
                                        PrivateParticleInfo& info) = 0;

protected:
    ~ParticleColliderPart() {}
};

class ParticleRendererPart {
public:
    virtual void UpdateParticleRenderer() = 0;

protected:
    ~ParticleRendererPart() {}
};

// Each lookup gives the game object's part, or null when it has none.
class ParticleSystemParts {
public:
    virtual ParticleAnimatorPart* FindAnimator(Kelvo::GameObject& go) = 0;
    virtual ParticleColliderPart* FindWorldCollider(Kelvo::GameObject& go) = 0;
    virtual ParticleRendererPart* FindRenderer(Kelvo::GameObject& go) = 0;

protected:
    ~ParticleSystemParts() {}
};

// The finder in use.
ParticleSystemParts& GetParticleSystemParts();
// Replaces the finder; null puts back the one that finds none.
void SetParticleSystemParts(ParticleSystemParts* parts);

} // namespace particleseams
