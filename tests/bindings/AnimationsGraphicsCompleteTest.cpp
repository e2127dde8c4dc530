// The Animations and Graphics families complete: their tables class by class, every row bound
// to the extern of its name, and every instance row of their newest engine-object classes
// refusing a dead wrapper.
#include "ParticleTextSupport.h"

#include "animation/AnimationClip.h"
#include "bindings/BindingRegistration.h"
#include "core/BaseObject.h"
#include "text/Font.h"

#include <gtest/gtest.h>

#include <mono/metadata/class.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/object.h>

#include <string>
#include <utility>
#include <vector>

using namespace particletexttest;

namespace {

const BindingTable* TableOf(const char* family) {
    for (int i = 0; i < gBindingTableCount; ++i)
        if (std::string(gBindingTables[i]->family) == family)
            return gBindingTables[i];
    return nullptr;
}

// The table's classes in order with their row counts.
std::vector<std::pair<std::string, int>> ClassesOf(const BindingTable& table) {
    std::vector<std::pair<std::string, int>> classes;
    for (int i = 0; i < table.count; ++i) {
        const std::string name = table.names[i];
        const std::string cls = name.substr(0, name.find("::"));
        if (classes.empty() || classes.back().first != cls)
            classes.push_back({cls, 0});
        ++classes.back().second;
    }
    return classes;
}

void ExpectClasses(const BindingTable& table,
                   const std::vector<std::pair<std::string, int>>& expected) {
    const std::vector<std::pair<std::string, int>> classes = ClassesOf(table);
    ASSERT_EQ(classes.size(), expected.size()) << table.family;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(classes[i].first, "KelvoEngine." + expected[i].first) << i;
        EXPECT_EQ(classes[i].second, expected[i].second) << expected[i].first;
    }
}

} // namespace

TEST(AnimationsGraphicsComplete, BothFamiliesHaveAllTheirRowsInClassOrder) {
    const BindingTable* animations = TableOf("Animations");
    const BindingTable* graphics = TableOf("Graphics");
    ASSERT_NE(animations, nullptr);
    ASSERT_NE(graphics, nullptr);
    EXPECT_EQ(animations->calls, 86);
    EXPECT_EQ(animations->count, 86);
    EXPECT_TRUE(animations->complete);
    ExpectClasses(*animations, {{"AnimationEvent", 11},
                                {"AnimationCurve", 16},
                                {"AnimationClip", 7},
                                {"Animation", 29},
                                {"AnimationState", 23}});
    EXPECT_EQ(graphics->calls, 491);
    EXPECT_EQ(graphics->count, 491);
    EXPECT_TRUE(graphics->complete);
    ExpectClasses(*graphics, {{"Light", 31},
                              {"RenderSettings", 14},
                              {"QualitySettings", 12},
                              {"Camera", 56},
                              {"Shader", 18},
                              {"Texture", 14},
                              {"Texture2D", 15},
                              {"Cubemap", 5},
                              {"MeshFilter", 4},
                              {"Mesh", 32},
                              {"SkinnedMeshRenderer", 10},
                              {"Material", 25},
                              {"LensFlare", 6},
                              {"Renderer", 20},
                              {"Projector", 16},
                              {"Skybox", 2},
                              {"TextMesh", 4},
                              {"ParticleEmitter", 30},
                              {"ParticleAnimator", 18},
                              {"TrailRenderer", 8},
                              {"ParticleRenderer", 24},
                              {"LineRenderer", 6},
                              {"MaterialPropertyBlock", 7},
                              {"Graphics", 6},
                              {"LightmapSettings", 2},
                              {"GeometryUtility", 2},
                              {"Screen", 11},
                              {"RenderTexture", 27},
                              {"MovieTexture", 8},
                              {"GL", 24},
                              {"GUIElement", 2},
                              {"GUITexture", 6},
                              {"GUIText", 16},
                              {"Font", 5},
                              {"GUILayer", 1},
                              {"WiiMoviePlayer", 4}});
}

// Each row's managed name is a method of the engine assembly whose internal call is the row's
// function.
TEST(AnimationsGraphicsComplete, EveryExternOfTheFamiliesResolves) {
    ASSERT_TRUE(bindingstest::RuntimeStarted());
    for (const char* family : {"Animations", "Graphics"}) {
        const BindingTable* table = TableOf(family);
        ASSERT_NE(table, nullptr);
        for (int i = 0; i < table->count; ++i) {
            const std::string name = table->names[i];
            const size_t dot = name.find('.'), colons = name.find("::");
            const std::string cls = name.substr(dot + 1, colons - dot - 1),
                              member = name.substr(colons + 2);
            MonoClass* klass = bindingstest::EngineClass(cls.c_str());
            ASSERT_NE(klass, nullptr) << name;
            MonoMethod* found = nullptr;
            void* iterator = nullptr;
            while (MonoMethod* method = mono_class_get_methods(klass, &iterator))
                if (member == mono_method_get_name(method))
                    found = method;
            ASSERT_NE(found, nullptr) << name;
            EXPECT_EQ(mono_lookup_internal_call(found), table->functions[i]) << name;
        }
    }
}

TEST(AnimationsGraphicsComplete, EveryInstanceRowRaisesOnADeadWrapper) {
    ASSERT_TRUE(bindingstest::RuntimeStarted());
    // ParticleEmitter, ParticleAnimator, TrailRenderer, ParticleRenderer, LineRenderer, TextMesh,
    // GUIElement, GUITexture, GUIText, Font
    int rows = 30 + 18 + 8 + 24 + 6 + 4 + 2 + 6 + 16 + 5;
    Font* font = static_cast<Font*>(Object::Produce(Font::GetClassIDStatic()));
    AnimationClip* clip =
        static_cast<AnimationClip*>(Object::Produce(AnimationClip::GetClassIDStatic()));
    ASSERT_NE(font, nullptr);
    ASSERT_NE(clip, nullptr);
    MonoObject* deadFont = Wrapper(font);
    MonoObject* deadClip = Wrapper(clip);
    DestroyObject(font);
    DestroyObject(clip);
    EXPECT_EQ(Cases("DeadWrapperRows", {&rows, deadFont, deadClip}), "");
    EXPECT_GT(ResultOf<int>(Invoke("AnimationRowsFound")), 0)
        << "the Animation and AnimationClip rows";
}
