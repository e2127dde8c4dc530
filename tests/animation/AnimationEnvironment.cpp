// The script runtime with the clip event receivers, once per test program (it starts the
// object model too).
#include "AnimationTestSupport.h"

#include "support/ScriptRuntime.h"

#include <gtest/gtest.h>

#include <mono/metadata/loader.h>

namespace animationtest {
void ReceivedCall(MonoObject* receiver, MonoObject* event);

namespace {
bool s_Started = false;

struct AnimationEnvironment : ::testing::Environment {
    void SetUp() override {
        s_Started = testsupport::StartScriptRuntime({std::string(KELVO_ANIMATION_FIXTURE_DIR) + "/AnimationScripts.dll"}) != nullptr;
        ASSERT_TRUE(s_Started);
        mono_add_internal_call("EventCalls::Received", reinterpret_cast<const void*>(&ReceivedCall));
    }
};
::testing::Environment* const s_Animation = ::testing::AddGlobalTestEnvironment(new AnimationEnvironment);
} // namespace

bool RuntimeStarted() { return s_Started; }

} // namespace animationtest
