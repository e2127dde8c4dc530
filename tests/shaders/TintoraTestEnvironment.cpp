// The object model and the shader runtime start once per program, before any test: global
// sheet 0 is made then, so tests that empty the global slots for themselves put the start-up
// sheet back.
#include "shaders/Tintora.h"
#include "support/EngineStartup.h"

#include <gtest/gtest.h>

namespace {

class TintoraEnvironment : public testing::Environment {
public:
    void SetUp() override {
        testsupport::StartObjectModel();
        Tintora::InitTintora();
    }
};

const testing::Environment* const s_Environment =
    testing::AddGlobalTestEnvironment(new TintoraEnvironment);

} // namespace
