// Blending: the weight table by layer, rotations in opposite hemispheres, curves no state uses,
// bool fields, additive states, the generic path from 32 states, the sort order, material
// properties on the renderer's own copy, the wake of written components, the transform notices,
// and sampling without heap allocation.
#include "AnimationTestSupport.h"

#include "animation/Animation.h"
#include "animation/AnimationBinder.h"
#include "animation/AnimationBlending.h"
#include "animation/AnimationClip.h"
#include "animation/AnimationState.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "mesh/MeshRenderer.h"
#include "platform/wii/WiiMemory.h"
#include "settings/TimeManager.h"
#include "shaders/FastPropertyName.h"
#include "shaders/Material.h"
#include "support/ScriptRuntime.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace animationtest;

namespace {

// Layers are served from the highest down. Each takes its share of what the layers above left, and
// the states within a layer split that share by weight; the lowest takes all that remains, so the
// results add up to 1. With layers 2, 1, 0 and weights 0.5, 0.5, 1, the top takes 0.5, the next
// half of the remaining 0.5, which is 0.25, and the last the final 0.25.
TEST(Blending, WeightsByLayer) {
    struct Case {
        std::vector<int> layers; // sorted, highest first
        std::vector<float> weights;
        std::vector<float> expected;
    } cases[] = {
        {{0}, {0.2f}, {1}},
        {{0, 0}, {0.5f, 0.5f}, {0.5f, 0.5f}},
        {{0, 0}, {1, 1}, {0.5f, 0.5f}},
        {{1, 0}, {1, 1}, {1, 0}},
        {{1, 0}, {0.25f, 1}, {0.25f, 0.75f}},
        {{1, 0, 0, 0}, {0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 1 / 6.0f, 1 / 6.0f, 1 / 6.0f}},
        {{2, 1, 0}, {0.5f, 0.5f, 1}, {0.5f, 0.25f, 0.25f}},
    };
    for (const Case& c : cases) {
        // Sized once and never grown, because the pointers collected below point into it.
        std::vector<AnimationState> states(c.layers.size());
        std::vector<AnimationState*> pointers;
        for (size_t i = 0; i < states.size(); ++i) {
            states[i].SetLayer(c.layers[i]);
            states[i].SetWeight(c.weights[i]);
            pointers.push_back(&states[i]);
        }
        const int n = static_cast<int>(states.size());
        std::vector<UInt8> inUse(n, 1);
        // The caller supplies the result and all working arrays, one entry per state, so the
        // calculation needs no storage of its own.
        std::vector<float> weights(n), sums(n), scales(n);
        std::vector<int> groups(n);
        CalculateWeights(pointers.data(), n, inUse.data(), weights.data(), sums.data(), scales.data(), groups.data());
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(weights[i], c.expected[i], 1e-6) << "case with " << n << " states, state " << i;
    }
}

// Gives each test an Animation on the root and one child, "Body", whose transform takes most of
// the results. Clips listed in the clips member are destroyed by TearDown; a test that makes a
// clip itself has to put it there.
class BlendTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(RuntimeStarted());
        time = new TimeManager();
        SetManagerPtrInContext(ManagerContext::kTimeManager, time);
        AnimationState::InitializeClass();
        objects = MakeHierarchy("Animated", {"Body"});
        root = objects[0]->QueryComponent<Transform>();
        body = objects[1]->QueryComponent<Transform>();
        animation = &AddComponent<Animation>(*objects[0]);
        animation->AwakeFromLoad(false);
    }
    void TearDown() override {
        // The animation goes with its objects before the clips it refers to are destroyed.
        DestroyObjects(objects);
        for (AnimationClip* clip : clips)
            DestroyObject(clip);
        SetManagerPtrInContext(ManagerContext::kTimeManager, nullptr);
        delete time;
    }
    // A clip holding the body at one position.
    AnimationClip* At(const std::string& name, const Vector3f& p) {
        // With the same value at both keys the state's time does not matter. The clip is also
        // added to the animation, so Play can find its state straight away.
        AnimationClip* clip = NewClip(name);
        AddPosition(*clip, "Body", Vec3Curve(0, p, 1, p));
        clips.push_back(clip);
        animation->AddClip(*clip);
        return clip;
    }
    AnimationState& Play(const std::string& name, float weight, int layer = 0) {
        // Dereferenced unchecked: the clip of that name must have been added before.
        AnimationState& s = *animation->GetState(name);
        s.SetEnabled(true);
        s.SetWeight(weight);
        s.SetLayer(layer);
        return s;
    }

    TimeManager* time = nullptr;
    std::vector<Kelvo::GameObject*> objects;
    Transform* root = nullptr;
    Transform* body = nullptr;
    Animation* animation = nullptr;
    std::vector<AnimationClip*> clips;
};

// A quaternion and its negative are the same rotation, yet 0.5 * q + 0.5 * -q is zero. The blend
// has to flip one of them before adding.
TEST_F(BlendTest, RotationsInOppositeHemispheresAndUnusedCurves) {
    const Quaternionf q = NormalizeSafe(Quaternionf(0, 0.5f, 0, 1));
    for (const char* name : {"Plus", "Minus"}) {
        const Quaternionf v = name[0] == 'P' ? q : -q;
        AnimationClip* clip = NewClip(name);
        AddRotation(*clip, "Body", QuatCurve(0, v, 1, v));
        clips.push_back(clip);
        animation->AddClip(*clip);
    }
    // Adds a position curve that is never switched on at first. It gives the body a bound
    // position, which must still not be written while no state in use supplies one.
    At("Still", Vector3f(5, 0, 0));
    Play("Plus", 0.5f);
    Play("Minus", 0.5f);
    body->SetLocalPosition(Vector3f(7, 0, 0));
    animation->Sample();
    const Quaternionf r = body->GetLocalRotation();
    // The absolute value accepts either sign. The identity would give a dot product of about 0.894
    // with q, far outside the tolerance.
    EXPECT_NEAR(std::fabs(Dot(r, q)), 1.0f, 1e-5); // q, not a zero quaternion made the identity
    EXPECT_EQ(body->GetLocalPosition(), Vector3f(7, 0, 0)); // no state in use has the position
    animation->GetState("Still")->SetEnabled(true);
    animation->GetState("Still")->SetWeight(0.0001f); // at the threshold: not in use
    animation->Sample();
    EXPECT_EQ(body->GetLocalPosition(), Vector3f(7, 0, 0));
}

// A bool field turns true only above 0.001: the value 0.0011 sets it, and exactly 0.001 clears it.
// The three fields lie on one component, so a sample wakes it once, not once per field.
TEST_F(BlendTest, BoolFieldsAndTheWakeOfWrittenComponents) {
    FieldTarget& target = AddComponent<FieldTarget>(*objects[1]);
    AnimationClip* clip = NewClip("Flags");
    clips.push_back(clip);
    AddFloat(*clip, "Body", 972, nullptr, "flag", LinearCurve(0, 0.0011f, 1, 0.0011f));
    AddFloat(*clip, "Body", 972, nullptr, "value", LinearCurve(0, 3, 1, 3));
    AddFloat(*clip, "Body", 972, nullptr, "other", LinearCurve(0, 4, 1, 4));
    animation->AddClip(*clip);
    // A weight of 0.3 must not scale the values: a state that is alone on a curve gets the full
    // share, so value is 3 and not 0.9.
    Play("Flags", 0.3f);
    animation->Sample();
    EXPECT_TRUE(target.flag);
    EXPECT_FLOAT_EQ(target.value, 3); // one state moves its targets fully
    EXPECT_FLOAT_EQ(target.other, 4);
    EXPECT_EQ(target.awakes, 1); // one run of curves on one component
    // Changed inside the clip without adding it again. The state's table points at the clip's own
    // curve, so the next sample reads the new keys with no rebind.
    clip->GetFloatCurves()[0].curve = LinearCurve(0, 0.001f, 1, 0.001f);
    animation->Sample();
    EXPECT_FALSE(target.flag);
    EXPECT_EQ(target.awakes, 2);
}

// At time 1 the additive clip has moved (2, 0, 0) from its first key; at weight 0.5 that adds 1 to
// x and leaves the base's y of 5 alone.
TEST_F(BlendTest, AdditiveStatesAddTheirChangeFromTheFirstKey) {
    At("Base", Vector3f(0, 5, 0));
    AnimationClip* add = NewClip("Add");
    clips.push_back(add);
    AddPosition(*add, "Body", Vec3Curve(0, Vector3f(0, 0, 0), 1, Vector3f(2, 0, 0)));
    const Quaternionf turn = NormalizeSafe(Quaternionf(0, 0, 1, 1)); // 90 degrees about z
    AddRotation(*add, "Body", QuatCurve(0, Quaternionf(0, 0, 0, 1), 1, turn));
    animation->AddClip(*add);
    AnimationClip* baseTurn = NewClip("Turn");
    clips.push_back(baseTurn);
    AddRotation(*baseTurn, "Body", QuatCurve(0, turn, 1, turn));
    animation->AddClip(*baseTurn);
    // Base has only a position and Turn only a rotation, so neither dilutes the other. If weights
    // were shared out over states without the curve, y would be 2.5.
    Play("Base", 1);
    Play("Turn", 1);
    AnimationState& additive = Play("Add", 0.5f);
    // Blend mode 1 makes the state additive; it then takes no share of the normal weights.
    additive.SetBlendMode(1);
    additive.SetTime(1);
    animation->Sample();
    EXPECT_NEAR(body->GetLocalPosition().x, 1.0f, 1e-5);
    EXPECT_NEAR(body->GetLocalPosition().y, 5.0f, 1e-5);
    // The blended 90 degrees, then half of the additive 90 degrees.
    const Quaternionf expected = turn * Lerp(Quaternionf(0, 0, 0, 1), turn, 0.5f);
    // The absolute value is needed because both signs of a quaternion mean the same rotation.
    EXPECT_NEAR(std::fabs(Dot(body->GetLocalRotation(), NormalizeSafe(expected))), 1.0f, 1e-5);
    // A stopped additive state adds nothing, whatever weight it keeps.
    additive.Stop();
    animation->Sample();
    EXPECT_NEAR(body->GetLocalPosition().x, 0.0f, 1e-5);
}

// Blends the same 31 states by both code paths and compares the results. The 32nd state never
// plays, but it counts towards the number that selects the generic path.
TEST_F(BlendTest, ThirtyOneStatesAndTheGenericPathAgree) {
    std::vector<std::string> names;
    for (int i = 0; i < 32; ++i) {
        // Numbering from S100 to S131 gives each state a different name and x, while z is 1 in all
        // of them. A z of 1 after blending therefore shows that the weights add up to 1.
        names.push_back("S");
        names.back() += std::to_string(100 + i);
        At(names.back(), Vector3f(static_cast<float>(i), static_cast<float>(i % 3), 1));
    }
    for (int i = 0; i < 31; ++i)
        Play(names[size_t(i)], 0.1f + 0.03f * static_cast<float>(i % 7), i % 3);
    // 32 states, one idle: the generic path.
    animation->Sample();
    const Vector3f generic = body->GetLocalPosition();
    // The same 31 states alone: the optimised path.
    animation->RemoveClip("S131");
    // Guards the comparison: if the clip stayed, both samples would take the generic path and
    // agree for no reason.
    ASSERT_EQ(animation->GetStates().size(), 31u);
    // Clears the first result, so the second sample cannot pass by writing nothing.
    body->SetLocalPosition(Vector3f(0, 0, 0));
    animation->Sample();
    const Vector3f optimised = body->GetLocalPosition();
    EXPECT_NEAR(generic.x, optimised.x, 1e-4);
    EXPECT_NEAR(generic.y, optimised.y, 1e-4);
    EXPECT_NEAR(generic.z, 1.0f, 1e-5);
    EXPECT_NEAR(optimised.z, 1.0f, 1e-5);
}

// The higher layer comes first, which puts "idle" ahead. Within a layer names compare by character
// code, descending: w is 119, r is 114 and W is 87, giving walk, run, Walk.
TEST_F(BlendTest, SortOrderByLayerThenNamesDescending) {
    for (const char* name : {"run", "walk", "idle", "Walk"})
        At(name, Vector3f(0, 0, 0));
    animation->BuildAnimationStates();
    animation->GetState("idle")->SetLayer(1);
    // Sorted explicitly, since this test never samples.
    animation->SortAnimationStates();
    std::vector<std::string> names;
    for (const AnimationState* s : animation->GetStates())
        names.push_back(s->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"idle", "walk", "run", "Walk"}));
}

// Animating a material must change a copy that belongs to the renderer, so other users of the
// shared material keep their values. The third curve addresses slot 3 on a renderer with one
// material; it binds but writes nothing.
TEST_F(BlendTest, MaterialsAreTheRenderersOwnCopyAndMissingSlotsAreSkipped) {
    Kelvo::Material* shared = Kelvo::Material::CreateMaterial("Shader \"Tinted\" { SubShader { Pass { } } }", 0);
    shared->SetName("Tinted");
    MeshRenderer& renderer = AddComponent<MeshRenderer>(*objects[1]);
    renderer.SetMaterialCount(1);
    renderer.SetMaterial(PPtr<Kelvo::Material>(shared), 0);
    AnimationClip* clip = NewClip("Glow");
    clips.push_back(clip);
    AddFloat(*clip, "Body", 21, nullptr, "_Color.g", LinearCurve(0, 0.5f, 1, 0.5f));
    AddFloat(*clip, "Body", 21, nullptr, "_Shininess", LinearCurve(0, 0.25f, 1, 0.25f));
    AddFloat(*clip, "Body", 21, nullptr, "[3]._Color.r", LinearCurve(0, 1, 1, 1));
    animation->AddClip(*clip);
    Play("Glow", 1);
    // Counted after the clip, state and renderer exist, so the only new object the updates may add
    // is the material copy.
    const size_t objectsBefore = Object::GetIDToPointerMap().size();
    // Three updates show that the copy from the first one is used again and not copied anew.
    for (int update = 0; update < 3; ++update) {
        time->SetTime(0.1 * (update + 1));
        animation->UpdateAnimation(0.1 * (update + 1));
    }
    Kelvo::Material* instance = renderer.GetMaterial(0);
    ASSERT_NE(instance, nullptr);
    EXPECT_NE(instance, shared);
    EXPECT_EQ(instance->GetName(), "Tinted (Instance)");
    EXPECT_FLOAT_EQ(instance->GetColor(Tintora::Property("_Color")).g, 0.5f);
    EXPECT_FLOAT_EQ(instance->GetFloat(Tintora::Property("_Shininess")), 0.25f);
    // Three curves but two entries, as "_Color.g" and "_Shininess" share slot 0.
    EXPECT_EQ(animation->GetBoundMaterials().size(), 2u);    // slots 0 and 3
    EXPECT_EQ(Object::GetIDToPointerMap().size(), objectsBefore + 1); // one copy, made once
    // The skipped slot must not make the renderer's material list grow.
    EXPECT_EQ(renderer.GetMaterialCount(), 1);
    for (const BoundMaterial& m : animation->GetBoundMaterials())
        EXPECT_EQ(m.instance, nullptr); // the per-update cache is cleared
    // The renderer is destroyed before the materials it uses. The copy is not in the fixture's
    // lists, so the test destroys it itself.
    objects[1]->RemoveComponent(renderer);
    DestroyObject(&renderer);
    DestroyObject(instance);
    DestroyObject(shared);
}

// Position and rotation both change, yet the body gets one notice with the two bits joined as
// 0x03. With physics animation on, 0x10 is added, giving 0x13.
TEST_F(BlendTest, TheTopmostTransformsGetOneNoticeWithThePhysicsBit) {
    FieldTarget& listener = AddComponent<FieldTarget>(*objects[1]);
    AnimationClip* clip = NewClip("Move");
    clips.push_back(clip);
    AddPosition(*clip, "Body", Vec3Curve(0, Vector3f(0, 0, 0), 1, Vector3f(1, 0, 0)));
    AddRotation(*clip, "Body", QuatCurve(0, Quaternionf(0, 0, 0, 1), 1, Quaternionf(0, 0, 0, 1)));
    animation->AddClip(*clip);
    Play("Move", 1);
    for (bool physics : {false, true}) {
        animation->SetAnimatePhysics(physics);
        // Emptied for each pass, so the comparison with a one-element list proves exactly one
        // notice per sample.
        listener.notices.clear();
        animation->Sample();
        EXPECT_EQ(listener.notices, std::vector<int>{physics ? 0x13 : 0x03}) << physics;
    }
}

// The states cover position, rotation and scale curves, two layers, different times and one
// additive state, so the common blending steps all run while the heaps are watched.
TEST_F(BlendTest, SamplingAFewStatesAllocatesNothing) {
    for (int i = 0; i < 4; ++i) {
        AnimationClip* clip = NewClip("Walk" + std::to_string(i));
        clips.push_back(clip);
        AddPosition(*clip, "Body", Vec3Curve(0, Vector3f(0, 0, 0), 1, Vector3f(1, 0, 0)));
        AddRotation(*clip, "Body", QuatCurve(0, Quaternionf(0, 0, 0, 1), 1, Quaternionf(0, 0, 0, 1)));
        AddScale(*clip, "", Vec3Curve(0, Vector3f(1, 1, 1), 1, Vector3f(2, 2, 2)));
        animation->AddClip(*clip);
        Play("Walk" + std::to_string(i), 0.5f, i % 2).SetTime(0.1f * static_cast<float>(i));
    }
    animation->GetState("Walk3")->SetBlendMode(1);
    animation->Sample(); // binds and sorts
    // The heaps hand out no block while the states sample, not even one freed again, and keep
    // no byte more: nothing is allocated per sample or per curve. The runtime's finalizer thread
    // is let finish first: its blocks count too.
    testsupport::FinishFinalizers();
    const unsigned long before = wii::GetMem2Allocated();
    const unsigned long blocks1 = wii::GetMem1AllocationCount();
    const unsigned long blocks2 = wii::GetMem2AllocationCount();
    // Repeated ten times so that a buffer growing only now and then is more likely to show.
    for (int i = 0; i < 10; ++i)
        animation->Sample();
    EXPECT_EQ(wii::GetMem1AllocationCount() - blocks1, 0u);
    EXPECT_EQ(wii::GetMem2AllocationCount() - blocks2, 0u);
    EXPECT_EQ(wii::GetMem2Allocated(), before);
}

} // namespace
