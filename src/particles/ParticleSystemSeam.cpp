#include "particles/ParticleSystemSeam.h"

namespace particleseams {

namespace {
class NoParts : public ParticleSystemParts {
public:
    ParticleColliderPart* FindWorldCollider(Kelvo::GameObject&) override { return nullptr; }
};
NoParts s_NoParts;
ParticleSystemParts* s_Parts = &s_NoParts;
} // namespace

ParticleSystemParts& GetParticleSystemParts() {
    return *s_Parts;
}

void SetParticleSystemParts(ParticleSystemParts* parts) {
    s_Parts = parts ? parts : &s_NoParts;
}

} // namespace particleseams
