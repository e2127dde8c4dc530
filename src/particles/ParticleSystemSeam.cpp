/*
 * Holds one static pointer to the finder in use, initially the component lookup, so a replacement
 * reaches every later fetch through GetParticleSystemParts.
 */
#include "particles/ParticleSystemSeam.h"

#include "core/GameObject.h"
#include "particles/WorldParticleCollider.h"

namespace particleseams {

namespace {
// The game object's own world particle collider.
class ComponentParts : public ParticleSystemParts {
public:
    ParticleColliderPart* FindWorldCollider(Kelvo::GameObject& go) override {
        return go.QueryComponent<WorldParticleCollider>();
    }
};
ComponentParts s_ComponentParts;
ParticleSystemParts* s_Parts = &s_ComponentParts;
} // namespace

ParticleSystemParts& GetParticleSystemParts() {
    return *s_Parts;
}

void SetParticleSystemParts(ParticleSystemParts* parts) {
    // The pointer is borrowed, so a replacement must stay alive until another call swaps it out.
    s_Parts = parts ? parts : &s_ComponentParts;
}

} // namespace particleseams
