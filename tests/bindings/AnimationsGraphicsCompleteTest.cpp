// The Animations and Graphics families complete: their tables class by class, every row bound
// to the extern of its name, and every instance row of their newest engine-object classes
// refusing a dead wrapper.
#include "FamilyTableChecks.h"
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

using namespace bindingstest;
using namespace particletexttest;

// Checks the binding tables of two families as a whole, without exercising what the individual
// calls do. One test pins the row totals and the classes in order, one matches every row's
// function with the internal call Mono finds for the managed method of that name, and one calls
// instance rows on wrappers whose native objects have been destroyed. The last two need the
// runtime started; the first reads only native tables.
TEST(AnimationsGraphicsComplete, BothFamiliesHaveAllTheirRowsInClassOrder) {
    const BindingTable* animations = FindFamilyTable("Animations");
    const BindingTable* graphics = FindFamilyTable("Graphics");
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
    ExpectClasses(*graphics, GraphicsFamilyClasses());
}

// Each row's managed name is a method of the engine assembly whose internal call is the row's
// function.
TEST(AnimationsGraphicsComplete, EveryExternOfTheFamiliesResolves) {
    ASSERT_TRUE(bindingstest::RuntimeStarted());
    for (const char* family : {"Animations", "Graphics"}) {
        const BindingTable* table = FindFamilyTable(family);
        ASSERT_NE(table, nullptr);
        for (int i = 0; i < table->count; ++i) {
            const std::string name = table->names[i];
            // For "KelvoEngine.MonoBehaviour::.ctor" the first dot is at 11 and the colons at 25,
            // giving "MonoBehaviour" and ".ctor"; the dot inside the member name does no harm, as
            // only the first one counts.
            const size_t dot = name.find('.'), colons = name.find("::");
            const std::string cls = name.substr(dot + 1, colons - dot - 1),
                              member = name.substr(colons + 2);
            MonoClass* klass = bindingstest::EngineClass(cls.c_str());
            ASSERT_NE(klass, nullptr) << name;
            MonoMethod* found = nullptr;
            // Must start as null; Mono keeps its place in the method list here and returns null at
            // the end.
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
    // Wrappers have to be made while the objects still live; destroying the objects then leaves
    // two dead wrappers to call on.
    MonoObject* deadFont = Wrapper(font);
    MonoObject* deadClip = Wrapper(clip);
    DestroyObject(font);
    DestroyObject(clip);
    EXPECT_EQ(Cases("DeadWrapperRows", {&rows, deadFont, deadClip}), "");
    // Guards against an empty pass: had the managed side found no such rows, the case above could
    // succeed without having called one.
    EXPECT_GT(ResultOf<int>(Invoke("AnimationRowsFound")), 0)
        << "the Animation and AnimationClip rows";
}
