// The object model, started once for every particle test; the generator states of the four
// particle units as the program started with them.
#include "ParticlesTestSupport.h"

#include "core/math/Random.h"
#include "particles/EllipsoidParticleEmitter.h"
#include "particles/MeshParticleEmitter.h"
#include "particles/ParticleAnimator.h"
#include "particles/ParticleEmitter.h"
#include "support/EngineStartup.h"

#include <gtest/gtest.h>

namespace particlestest {
int g_InitialEmitterSeed = 0;
int g_InitialUnitSeeds[3] = {0, 0, 0};
} // namespace particlestest

namespace {
struct Environment : ::testing::Environment {
    void SetUp() override {
        particlestest::g_InitialEmitterSeed = ParticleEmitter::GetRand().GetSeed();
        particlestest::g_InitialUnitSeeds[0] = EllipsoidParticleEmitter::GetRand().GetSeed();
        particlestest::g_InitialUnitSeeds[1] = MeshParticleEmitter::GetRand().GetSeed();
        particlestest::g_InitialUnitSeeds[2] = ParticleAnimator::GetRand().GetSeed();
        testsupport::StartObjectModel();
    }
};
::testing::Environment* const s_Environment = ::testing::AddGlobalTestEnvironment(new Environment);
} // namespace
