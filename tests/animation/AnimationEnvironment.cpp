// The object model's start-up steps, once per test program.
#include "support/EngineStartup.h"

#include <gtest/gtest.h>

namespace {
struct AnimationEnvironment : ::testing::Environment {
    void SetUp() override { testsupport::StartObjectModel(); }
};
::testing::Environment* const s_Animation = ::testing::AddGlobalTestEnvironment(new AnimationEnvironment);
} // namespace
