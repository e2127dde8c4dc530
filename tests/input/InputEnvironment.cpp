// The object model's start-up steps, once per test program.
#include "support/EngineStartup.h"

#include <gtest/gtest.h>

namespace {
struct InputEnvironment : ::testing::Environment {
    void SetUp() override { testsupport::StartObjectModel(); }
};
::testing::Environment* const s_Input = ::testing::AddGlobalTestEnvironment(new InputEnvironment);
} // namespace
