// The object model, started once for every particle test; the emitter unit's generator state
// as the program started with it.
#include "ParticlesTestSupport.h"

#include "core/math/Random.h"
#include "particles/ParticleEmitter.h"
#include "support/EngineStartup.h"

#include <gtest/gtest.h>

namespace particlestest {
int g_InitialEmitterSeed = 0;
}

namespace {
struct Environment : ::testing::Environment {
    void SetUp() override {
        particlestest::g_InitialEmitterSeed = ParticleEmitter::GetRand().GetSeed();
        testsupport::StartObjectModel();
    }
};
::testing::Environment* const s_Environment = ::testing::AddGlobalTestEnvironment(new Environment);
} // namespace
