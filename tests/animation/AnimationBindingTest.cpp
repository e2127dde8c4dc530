// Binding: material attributes, paths that do not resolve, curves shared between clips, script
// and component fields, one-key curves, destroyed targets, the change mask and the topmost
// animated transforms, the type-tree cache, and sampling one clip without states.
#include "AnimationTestSupport.h"

#include "animation/Animation.h"
#include "animation/AnimationBinder.h"
#include "animation/AnimationClip.h"
#include "animation/AnimationManager.h"
#include "animation/AnimationState.h"
#include "core/ManagerContext.h"
#include "core/NotificationManager.h"
#include "core/Transform.h"
#include "core/TransformPath.h"
#include "scripting/MonoBehaviour.h"
#include "settings/TimeManager.h"
#include "shaders/FastPropertyName.h"

#include <gtest/gtest.h>

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

using namespace animationtest;

namespace {

// Runs each attribute through the parser and, when it parses, through the binder as well, so the
// two cannot disagree. The rows fix the kinds: 6 is a plain float, 7 one colour component, 8 a
// texture rotation, and 9 a texture scale or offset. For kind 9 the components run scale x, scale
// y, offset x, offset y as 0 to 3. A slot prefix must be a complete, non-negative number in
// brackets that fits an int; without a prefix the slot is 0.
TEST(Binding, MaterialAttributes) {
    struct Case {
        const char* attribute;
        bool binds;
        int slot, kind, component;
        const char* property;
    } cases[] = {
        {"_Glossiness", true, 0, 6, 0, "_Glossiness"},
        {"_Color.g", true, 0, 7, 1, "_Color"},
        {"_Color.a", true, 0, 7, 3, "_Color"},
        {"_Color.r", true, 0, 7, 0, "_Color"},
        {"_Color.x", true, 0, 7, 0, "_Color"},
        {"[1]._Color.r", true, 1, 7, 0, "_Color"},
        {"[12]._MainTex.rotation", true, 12, 8, 0, "_MainTex"},
        {"_MainTex.scale.x", true, 0, 9, 0, "_MainTex"},
        {"_MainTex.scale.y", true, 0, 9, 1, "_MainTex"},
        {"_MainTex.offset.x", true, 0, 9, 2, "_MainTex"},
        {"_MainTex.offset.y", true, 0, 9, 3, "_MainTex"},
        {"_Color.q", false, 0, 0, 0, nullptr},
        {"_Color.", false, 0, 0, 0, nullptr},
        {"[1_Color", false, 0, 0, 0, nullptr},
        {"[-1]._Color.r", false, 0, 0, 0, nullptr},
        {"[]._Color.r", false, 0, 0, 0, nullptr},
        {"[99999999999]._Color.r", false, 0, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        // No row expects -5, so an output the parser forgets to set fails the comparison instead
        // of passing by luck.
        int slot = -5, kind = -5, property = -5, component = -5;
        EXPECT_EQ(ParseMaterialAttribute(c.attribute, slot, kind, property, component), c.binds) << c.attribute;
        // Rejected rows have a null property name and placeholder numbers, so none of the checks
        // below may run for them.
        if (!c.binds)
            continue;
        EXPECT_EQ(slot, c.slot) << c.attribute;
        EXPECT_EQ(kind, c.kind) << c.attribute;
        EXPECT_EQ(component, c.component) << c.attribute;
        EXPECT_EQ(property, Tintora::Property(c.property).index) << c.attribute;
        // The packed form the blender reads.
        void* target = nullptr;
        int type = 0;
        Kelvo::GameObject& go = MakeObject("Material");
        // The binder gets a transform here, and this test puts no renderer on its object: binding
        // a material attribute depends on the text alone. Whether the slot exists is left to the
        // moment of writing.
        ASSERT_TRUE(GetAnimationBinder().CalculateTargetPtr(21, go.QueryComponent<Transform>(), c.attribute, &target,
                                                            &type));
        // For class 21 the target pointer carries the slot number itself, not an address, so it
        // must never be dereferenced. "[12]._MainTex.rotation" gives a target of 12.
        EXPECT_EQ(reinterpret_cast<intptr_t>(target), c.slot);
        // Kind, property index and component share the one type value; each getter has to recover
        // exactly what the parser returned.
        EXPECT_EQ(GetBoundCurveKind(static_cast<UInt32>(type)), c.kind);
        EXPECT_EQ(GetBoundCurveProperty(static_cast<UInt32>(type)), property);
        EXPECT_EQ(GetBoundCurveComponent(static_cast<UInt32>(type)), c.component);
        DestroyObject(&go);
    }
}

// Gives each test an Animation on the root of a small hierarchy, with its own time and
// notification managers. Tests add curves to a clip, add the clip to the animation, switch its
// state on with Play and then sample. Curve paths are relative to the root, so the root's own name
// is not part of them.
class BindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(RuntimeStarted());
        time = new TimeManager();
        // Both managers are in the context before any object is made, and TearDown removes them
        // only after the objects and clips are gone.
        SetManagerPtrInContext(ManagerContext::kTimeManager, time);
        notifications = new NotificationManager();
        SetManagerPtrInContext(ManagerContext::kNotificationManager, notifications);
        AnimationState::InitializeClass();
        objects = MakeHierarchy("Animated", {"Body", "Body/Head", "Leg"});
        root = objects[0]->QueryComponent<Transform>();
        animation = &AddComponent<Animation>(*objects[0]);
        animation->AwakeFromLoad(false);
    }
    void TearDown() override {
        // The objects go first, and the Animation with them, so no animation is left holding a
        // clip when the clips are destroyed.
        DestroyObjects(objects);
        for (AnimationClip* clip : clips)
            DestroyObject(clip);
        // The context entry is cleared before the delete, so it never points at a freed manager.
        SetManagerPtrInContext(ManagerContext::kNotificationManager, nullptr);
        delete notifications;
        SetManagerPtrInContext(ManagerContext::kTimeManager, nullptr);
        delete time;
    }
    // Hands the clip to the fixture, which destroys it in TearDown; a test must not destroy a kept
    // clip itself.
    AnimationClip* Keep(AnimationClip* clip) {
        clips.push_back(clip);
        return clip;
    }
    // The state is dereferenced unchecked, so the clip has to be added to the animation first.
    // Time and layer stay as they were.
    AnimationState& Play(const std::string& name, float weight = 1) {
        AnimationState& s = *animation->GetState(name);
        s.SetEnabled(true);
        s.SetWeight(weight);
        return s;
    }
    // Dereferences the lookup unchecked, so the path must name a transform that SetUp made.
    Transform& At(const char* path) { return *FindRelativeTransformWithPath(*root, path); }

    TimeManager* time = nullptr;
    NotificationManager* notifications = nullptr;
    std::vector<Kelvo::GameObject*> objects;
    Transform* root = nullptr;
    Animation* animation = nullptr;
    std::vector<AnimationClip*> clips;
};

// "Arm" and "Arm/Hand" name no transform, and their curves are mixed in with the ones for "Body"
// and "Leg". Only those two may take an index: entries 0 and 1 are both filled, with no gap where
// a dropped curve stood.
TEST_F(BindingTest, MissingPathsDropOutAndIndicesStayDense) {
    AnimationClip* clip = Keep(NewClip("Reach"));
    AddRotation(*clip, "Arm/Hand", QuatCurve(0, Quaternionf(0, 0, 0, 1), 1, Quaternionf(0, 0, 0, 1)));
    AddPosition(*clip, "Body", Vec3Curve(0, Vector3f(1, 0, 0), 1, Vector3f(1, 0, 0)));
    AddPosition(*clip, "Arm", Vec3Curve(0, Vector3f(1, 0, 0), 1, Vector3f(1, 0, 0)));
    AddScale(*clip, "Leg", Vec3Curve(0, Vector3f(2, 2, 2), 1, Vector3f(2, 2, 2)));
    animation->AddClip(*clip);
    AnimationState& s = Play("Reach");
    animation->Sample();
    ASSERT_EQ(animation->GetBoundCurves().size(), 2u);
    EXPECT_EQ(s.GetCurveCount(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_NE(s.GetCurves()[i], nullptr) << i;
    // Both keys of a curve hold the same value, so the result does not depend on the state's time.
    EXPECT_EQ(At("Body").GetLocalPosition(), Vector3f(1, 0, 0));
    EXPECT_EQ(At("Leg").GetLocalScale(), Vector3f(2, 2, 2));
}

// Bound curves are numbered for the whole animation, and each state has a table with one entry per
// bound curve. B adds "Leg" before "Body", so its own curve order differs from the bound order and
// a table filled in clip order would fail.
TEST_F(BindingTest, ClipsOnOnePathShareOneBoundCurveWithTablesOfTheirOwn) {
    AnimationClip* a = Keep(NewClip("A"));
    AnimationClip* b = Keep(NewClip("B"));
    AddPosition(*a, "Body", Vec3Curve(0, Vector3f(1, 0, 0), 1, Vector3f(1, 0, 0)));
    AddPosition(*b, "Leg", Vec3Curve(0, Vector3f(0, 0, 3), 1, Vector3f(0, 0, 3)));
    AddPosition(*b, "Body", Vec3Curve(0, Vector3f(3, 0, 0), 1, Vector3f(3, 0, 0)));
    animation->AddClip(*a);
    animation->AddClip(*b);
    AnimationState& sa = Play("A");
    AnimationState& sb = Play("B");
    animation->Sample();
    ASSERT_EQ(animation->GetBoundCurves().size(), 2u);
    // Key order: path "Body" before "Leg".
    EXPECT_EQ(sa.GetCurves()[0], &a->GetPositionCurves()[0].curve);
    // "Body" is B's second position curve but the first bound curve, so entry 0 points at clip
    // curve 1.
    EXPECT_EQ(sb.GetCurves()[0], &b->GetPositionCurves()[1].curve);
    // A has no curve for "Leg"; the null keeps the place, so index 1 means "Leg" in both tables.
    EXPECT_EQ(sa.GetCurves()[1], nullptr);
    EXPECT_EQ(sb.GetCurves()[1], &b->GetPositionCurves()[0].curve);
    // The two weights of 1 become 0.5 each, so x is 0.5 * 1 + 0.5 * 3 = 2.
    EXPECT_EQ(At("Body").GetLocalPosition(), Vector3f(2, 0, 0)); // an even blend
    EXPECT_EQ(At("Leg").GetLocalPosition(), Vector3f(0, 0, 3));  // B alone moves it fully
}

// Class 114 together with a script selects the component. The three fields get the same curve, so
// only the field's type decides what happens: the float and the bool bind, the int does not.
TEST_F(BindingTest, ScriptFloatsBindThroughTheirDataAndIntsDoNot) {
    MonoBehaviour* script = AddScript(At("Body").GetGameObject(), "AnimatedFields");
    MonoScript* klass = FixtureScript("AnimatedFields");
    AnimationClip* clip = Keep(NewClip("Fields"));
    AddFloat(*clip, "Body", 114, klass, "speed", LinearCurve(0, 0, 1, 4));
    AddFloat(*clip, "Body", 114, klass, "count", LinearCurve(0, 0, 1, 4));
    AddFloat(*clip, "Body", 114, klass, "flag", LinearCurve(0, 0, 1, 4));
    animation->AddClip(*clip);
    AnimationState& s = Play("Fields");
    // Halfway along a curve from 0 to 4 the value is 2: speed becomes 2 and flag becomes true.
    s.SetTime(0.5);
    // Read before the first sample, because sampling is what binds. Only the difference counts, as
    // other tests in the process may have raised the total.
    const int before = GetAnimationBinder().GetGeneratedTypeTreeCount();
    animation->Sample();
    ASSERT_EQ(animation->GetBoundCurves().size(), 2u); // speed and flag
    EXPECT_EQ(GetAnimationBinder().GetGeneratedTypeTreeCount(), before + 3); // a script's tree every time
    EXPECT_FALSE(GetAnimationBinder().HasCachedTypeTree(114));
    MonoObject* instance = script->GetInstance();
    MonoClass* monoClass = mono_object_get_class(instance);
    float speed = 0;
    // Starts at -1 so that the expected 0 must have come from the field. Had the int been
    // animated, it would read 2.
    int count = -1;
    // Mono copies the field's raw bytes to the address it is given, so each local must have the
    // size of its field; a script bool is one byte.
    MonoBoolean flag = 0;
    mono_field_get_value(instance, mono_class_get_field_from_name(monoClass, "speed"), &speed);
    mono_field_get_value(instance, mono_class_get_field_from_name(monoClass, "count"), &count);
    mono_field_get_value(instance, mono_class_get_field_from_name(monoClass, "flag"), &flag);
    EXPECT_FLOAT_EQ(speed, 2.0f);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(flag, 1);

    // Destroying the animated script drops every binding; the next update binds without it.
    At("Body").GetGameObject().RemoveComponent(*script);
    DestroyObject(script);
    EXPECT_TRUE(animation->GetBoundCurves().empty());
    EXPECT_TRUE(animation->GetDirtyMask() & AnimationState::kRequireRebind);
    time->SetTime(0.1);
    animation->UpdateAnimation(0.1);
    EXPECT_TRUE(animation->GetBoundCurves().empty());
    // The rebind finds nothing to bind and still clears the flag, so an empty result does not ask
    // for another rebind.
    EXPECT_FALSE(animation->GetDirtyMask() & AnimationState::kRequireRebind);
}

// Checks three rules in one clip: an int field of a component does not bind, a component class's
// type tree is built once and kept, and a curve with one key moves nothing although its transform
// is found.
TEST_F(BindingTest, ComponentFieldsTypeTreesOnceAndOneKeyCurves) {
    FieldTarget& target = AddComponent<FieldTarget>(At("Leg").GetGameObject());
    AnimationClip* clip = Keep(NewClip("Fields"));
    AddFloat(*clip, "Leg", 972, nullptr, "value", LinearCurve(0, 0, 1, 1));
    AddFloat(*clip, "Leg", 972, nullptr, "count", LinearCurve(0, 0, 1, 1));
    AddRotation(*clip, "Body", QuatCurve(0, Quaternionf(0, 1, 0, 0), 0, Quaternionf(0, 1, 0, 0))); // one key
    animation->AddClip(*clip);
    AnimationState& s = Play("Fields");
    s.SetTime(0.25);
    const int before = GetAnimationBinder().GetGeneratedTypeTreeCount();
    // An earlier test in the same process may have cached this class already. The expected number
    // of new trees is then 0, otherwise 1.
    const bool cached = GetAnimationBinder().HasCachedTypeTree(972);
    animation->Sample();
    EXPECT_FLOAT_EQ(target.value, 0.25f);
    EXPECT_EQ(target.count, 0);
    EXPECT_EQ(target.awakes, 1);
    // The curve's rotation has w 0, so a w still at 1 proves that it was not written.
    EXPECT_EQ(At("Body").GetLocalRotation().w, 1.0f); // the one-key curve never moves it
    // The rotation's ID binds (the transform exists) but no state has a curve for it.
    ASSERT_EQ(animation->GetBoundCurves().size(), 2u);
    // The rotation takes bound index 0, ahead of the float, and stays null in the state's table.
    // Code that walks the table has to accept null entries.
    EXPECT_EQ(s.GetCurves()[0], nullptr);
    // Binds everything a second time; the tree count below must not rise for it.
    animation->RebuildStateForEverything();
    EXPECT_EQ(GetAnimationBinder().GetGeneratedTypeTreeCount(), before + (cached ? 0 : 1));
    EXPECT_TRUE(GetAnimationBinder().HasCachedTypeTree(972));
}

// Two animations bound to one component both drop their bindings when it is destroyed; the
// second one used to keep writing into the freed component.
TEST_F(BindingTest, EveryAnimationBoundToADestroyedComponentDropsItsBindings) {
    Kelvo::GameObject& head = At("Body/Head").GetGameObject();
    FieldTarget& target = AddComponent<FieldTarget>(head);
    // This animation sits on "Body", so it reaches the same component by "Head" where the root's
    // animation uses "Body/Head".
    Animation& second = AddComponent<Animation>(At("Body").GetGameObject());
    second.AwakeFromLoad(false);
    AnimationClip* fromRoot = Keep(NewClip("FromRoot"));
    AnimationClip* fromBody = Keep(NewClip("FromBody"));
    AddFloat(*fromRoot, "Body/Head", 972, nullptr, "value", LinearCurve(0, 0, 1, 1));
    AddFloat(*fromBody, "Head", 972, nullptr, "other", LinearCurve(0, 0, 1, 1));
    animation->AddClip(*fromRoot);
    second.AddClip(*fromBody);
    Play("FromRoot").SetTime(0.5);
    // Play only knows the fixture's own animation, so the second one's state is set up by hand.
    AnimationState& s = *second.GetState("FromBody");
    s.SetEnabled(true);
    s.SetWeight(1);
    s.SetTime(0.25);
    animation->Sample();
    second.Sample();
    // Each animation writes a field of its own, which proves that both bindings were live before
    // the component goes.
    EXPECT_FLOAT_EQ(target.value, 0.5f);
    EXPECT_FLOAT_EQ(target.other, 0.25f);
    ASSERT_EQ(animation->GetBoundCurves().size(), 1u);
    ASSERT_EQ(second.GetBoundCurves().size(), 1u);

    head.RemoveComponent(target);
    DestroyObject(&target);
    // No sample runs after the destruction, so the bindings must already be gone by themselves and
    // not at the next update.
    for (Animation* a : {animation, &second}) {
        EXPECT_TRUE(a->GetBoundCurves().empty());
        EXPECT_TRUE(a->GetDirtyMask() & AnimationState::kRequireRebind);
    }
}

// Three curves give three mask bits, and 1 | 2 | 8 is 11: position and rotation take 1 and 2,
// scale takes 8. "Body/Head" is animated too but lies below "Body", so only "Body" and "Leg" are
// topmost.
TEST_F(BindingTest, ChangeMaskAndTopmostAnimatedTransforms) {
    AnimationClip* clip = Keep(NewClip("Walk"));
    AddRotation(*clip, "Body/Head", QuatCurve(0, Quaternionf(0, 0, 0, 1), 1, Quaternionf(0, 0, 0, 1)));
    // The curves stay constant, so the mask follows from what is bound, not from whether a value
    // changed.
    AddPosition(*clip, "Body", Vec3Curve(0, Vector3f(0, 0, 0), 1, Vector3f(0, 0, 0)));
    AddScale(*clip, "Leg", Vec3Curve(0, Vector3f(1, 1, 1), 1, Vector3f(1, 1, 1)));
    animation->AddClip(*clip);
    Play("Walk");
    animation->Sample();
    EXPECT_EQ(animation->GetTransformChangeMask(), 1 | 2 | 8);
    EXPECT_EQ(animation->GetCachedTransforms(), (std::vector<Transform*>{&At("Body"), &At("Leg")}));
}

// The clip is never added to the fixture's animation: SampleAnimation finds its targets from the
// object it is given. The curve with the path "Missing" has no target and must be skipped without
// disturbing the others.
TEST_F(BindingTest, SampleAnimationWritesEachRecordOnceAtTheWrappedTime) {
    FieldTarget& target = AddComponent<FieldTarget>(*objects[0]);
    AnimationClip* clip = Keep(NewClip("Pose"));
    AddPosition(*clip, "Body", Vec3Curve(0, Vector3f(0, 0, 0), 2, Vector3f(2, 0, 0)));
    // The empty path means the sampled object itself.
    AddFloat(*clip, "", 972, nullptr, "value", LinearCurve(0, 0, 2, 2));
    AddFloat(*clip, "", 972, nullptr, "flag", LinearCurve(0, 0, 2, 2));
    AddPosition(*clip, "Missing", Vec3Curve(0, Vector3f(0, 0, 0), 2, Vector3f(2, 0, 0)));
    // Position and value equal the time on these curves, so a result shows directly which time was
    // used: 2.5 - 2 = 0.5 here, and the last key's 2 with the clamping mode below.
    SampleAnimation(*objects[0], *clip, 2.5f, 2); // repeats: 0.5
    EXPECT_FLOAT_EQ(At("Body").GetLocalPosition().x, 0.5f);
    EXPECT_FLOAT_EQ(target.value, 0.5f);
    EXPECT_TRUE(target.flag);
    EXPECT_EQ(target.awakes, 2); // once per field written
    SampleAnimation(*objects[0], *clip, 2.5f, 1); // clamped
    EXPECT_FLOAT_EQ(At("Body").GetLocalPosition().x, 2.0f);
}

} // namespace
