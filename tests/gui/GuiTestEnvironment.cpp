// The object model, started once for every GUI test.
#include "support/EngineStartup.h"

#include <gtest/gtest.h>

namespace {
struct Environment : ::testing::Environment {
    void SetUp() override { testsupport::StartObjectModel(); }
};
::testing::Environment* const s_Environment = ::testing::AddGlobalTestEnvironment(new Environment);
} // namespace
