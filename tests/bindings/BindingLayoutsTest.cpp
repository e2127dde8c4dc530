// The managed layouts native code reads, checked against the engine assembly at start-up.
#include "BindingsEnvironment.h"

#include "animation/AnimationManager.h"
#include "bindings/BindingLayouts.h"
#include "scripting/MonoManager.h"

#include <gtest/gtest.h>

#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <cstddef>
#include <string>
#include <vector>

#include <sdk/sdkctl.h>

using namespace bindingstest;

namespace {

int OffsetOf(const char* className, const char* field) {
    MonoClass* klass = EngineClass(className);
    MonoClassField* f = klass ? mono_class_get_field_from_name(klass, field) : nullptr;
    return f ? static_cast<int>(mono_field_get_offset(f)) : -1;
}

} // namespace

TEST(BindingLayouts, TheEngineAssemblyHasTheGeneratedLayouts) {
    ASSERT_TRUE(RuntimeStarted());
    EXPECT_TRUE(CheckBindingLayouts(EngineImage(), gBindingLayouts, gBindingLayoutCount).empty());
    // Every class of the table is in the engine assembly: none is left unchecked.
    for (int i = 0; i < gBindingLayoutCount; ++i)
        EXPECT_NE(mono_class_from_name(EngineImage(), gBindingLayouts[i].nameSpace, gBindingLayouts[i].className),
                  nullptr)
            << gBindingLayouts[i].className;
    // What native code relies on, read from the assembly itself.
    EXPECT_EQ(OffsetOf("Object", "m_InstanceID"), 8);
    EXPECT_EQ(OffsetOf("Object", "m_CachedPtr"), 12);
    for (const char* handle : {"Coroutine", "RefCounted", "AnimationState", "AnimationCurve", "AnimationEvent"})
        EXPECT_EQ(OffsetOf(handle, "m_Ptr"), 8) << handle;
    EXPECT_EQ(OffsetOf("AnimationEvent", "m_Source"),
              static_cast<int>(sizeof(MonoObject) + offsetof(AnimationEventWrapperFields, source)));
    const struct {
        const char* name;
        int size;
    } values[] = {{"Vector2", 8},  {"Vector3", 12}, {"Vector4", 16}, {"Quaternion", 16}, {"Matrix4x4", 64},
                  {"Bounds", 24},  {"Ray", 24},     {"Color", 16},   {"Rect", 16},       {"LayerMask", 4},
                  {"Keyframe", 16}, {"Resolution", 12}, {"Particle", 48}};
    for (const auto& v : values)
        EXPECT_EQ(mono_class_value_size(EngineClass(v.name), nullptr), v.size) << v.name;
}

// An engine assembly whose record has two fields swapped is reported by class and field, and
// the player stops: both through the stop itself and through the start-up check, which lets the
// build's own engine assembly pass.
TEST(BindingLayouts, ASwappedRecordIsReportedByClassAndField) {
    ASSERT_TRUE(RuntimeStarted());
    MonoAssembly* assembly = LoadAssemblyWrapper(nullptr, 0, SwappedEnginePath());
    ASSERT_NE(assembly, nullptr);
    MonoImage* swapped = mono_assembly_get_image(assembly);
    const std::vector<std::string> differences = CheckBindingLayouts(swapped, gBindingLayouts, gBindingLayoutCount);
    const std::vector<std::string> expected = {"KelvoEngine.Vector3: field x at 4, the engine expects 0",
                                               "KelvoEngine.Vector3: field y at 0, the engine expects 4"};
    EXPECT_EQ(differences, expected);
    EXPECT_EXIT(StopForLayoutDifferences(differences), ::testing::ExitedWithCode(SDK_EXIT_FATAL),
                "KELVO FATAL: Managed layouts differ from the engine's: KelvoEngine.Vector3: field x at 4, the "
                "engine expects 0; KelvoEngine.Vector3: field y at 0");
    VerifyBindingLayouts(EngineImage());
    EXPECT_EXIT(VerifyBindingLayouts(swapped), ::testing::ExitedWithCode(SDK_EXIT_FATAL),
                "KELVO FATAL: Managed layouts differ from the engine's: KelvoEngine.Vector3: field x at 4, the "
                "engine expects 0; KelvoEngine.Vector3: field y at 0, the engine expects 4");
}

// The script manager runs the bindings' check when it looks up the engine assembly's classes.
TEST(BindingLayouts, TheBindingsHandTheirCheckToTheScriptManager) {
    EXPECT_EQ(MonoManager::GetEngineLayoutCheck(), &VerifyBindingLayouts);
}
