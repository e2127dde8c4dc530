// Animation states on a clock the tests pass in: wrapping, weight fades, the automatic
// fade-out, what a state caches of its clip, and the two reference counts.
#include "AnimationTestSupport.h"

#include "animation/AnimationClip.h"
#include "animation/AnimationState.h"
#include "core/Logging.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoUtility.h"
#include "settings/TimeManager.h"
#include "support/AnimationWriter.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace animationtest;

namespace {

const float kInfinity = std::numeric_limits<float>::infinity();

int s_Deleted = 0;
// Counts its deletions.
class CountedState : public AnimationState {
public:
    ~CountedState() override { ++s_Deleted; }
};

// A captured log entry with its source and context.
struct Logged {
    std::string message, file;
    int mode;
    const Object* context;
};
std::vector<Logged> s_Logged;
void CaptureLog(std::string& message, int, std::string& file, int*, int mode, const Object* context) {
    s_Logged.push_back({message, file, mode, context});
}

class States : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        s_Deleted = 0;
    }
    AnimationClip* Clip(float start, float end) {
        clips.push_back(MakeClip(start, end));
        return clips.back();
    }
    bool Update(AnimationState& s, double globalTime) { return s.UpdateAnimationState(globalTime, *owner); }
};

TEST(WrapTime, EveryModeInsideBeforeAndAfter) {
    const std::pair<float, float> range(1.0f, 3.0f);
    struct Case {
        int mode;
        float t, expected;
    } cases[] = {
        {0, 2.0f, 2.0f}, {0, 0.5f, 0.5f}, {0, 3.5f, 3.5f},   // not wrapped
        {1, 2.0f, 2.0f}, {1, 0.5f, 1.0f}, {1, 3.5f, 3.0f},   // clamped
        {8, 2.0f, 2.0f}, {8, -4.0f, 1.0f}, {8, 9.0f, 3.0f},  // clamped
        {2, 2.5f, 2.5f}, {2, 0.5f, 2.5f}, {2, 3.5f, 1.5f},   // repeated
        {2, 7.25f, 1.25f},
        {4, 2.5f, 2.5f}, {4, 0.5f, 1.5f}, {4, 3.5f, 2.5f},   // bounced
        {4, 5.5f, 1.5f},
        {3, 0.5f, 0.5f}, {16, 3.5f, 3.5f},                    // unknown modes act like 0
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(WrapTime(c.t, range, c.mode), c.expected) << c.mode << " " << c.t;
}

TEST(WrapTime, RangesWithoutLengthAreClamped) {
    struct Case {
        std::pair<float, float> range;
        int mode;
        float t, expected;
    } cases[] = {
        {{2.0f, 2.0f}, 2, 5.0f, 2.0f},  {{2.0f, 2.0f}, 4, 5.0f, 2.0f}, {{2.0f, 2.0f}, 2, 1.0f, 2.0f},
        {{2.0f, 2.0f}, 0, 5.0f, 2.0f},  {{2.0f, 2.0f}, 2, 2.0f, 2.0f},
        {{0.0f, kInfinity}, 2, 5.0f, 5.0f}, // infinite length: clamped, and 5 lies inside
    };
    for (const Case& c : cases) {
        const float wrapped = WrapTime(c.t, c.range, c.mode);
        EXPECT_FLOAT_EQ(wrapped, c.expected) << c.mode << " " << c.t;
    }
    // The empty clip's range (+infinity, -infinity) gives no NaN.
    EXPECT_FALSE(std::isnan(WrapTime(1.0f, {kInfinity, -kInfinity}, 2)));
}

TEST_F(States, InitAndStop) {
    AnimationClip* clip = Clip(0, 2);
    AnimationState s;
    s.Init("Walk", clip, 5.0, 1, false);
    EXPECT_EQ(s.GetName(), "Walk");
    EXPECT_EQ(s.GetRange(), std::make_pair(0.0f, 2.0f));
    EXPECT_EQ(s.GetDirtyMask(), 3);
    EXPECT_EQ(s.GetLastGlobalTime(), 5.0);
    EXPECT_FALSE(s.GetEnabled());
    EXPECT_EQ(s.GetWeight(), 0.0f);
    EXPECT_EQ(s.GetEventIndex(), -1);
    EXPECT_EQ(s.GetStopTime(), 2.0f);
    EXPECT_FALSE(s.ShouldUse());
    EXPECT_EQ(clip->GetAnimationStates().begin()->GetData(), &s);

    // Enabling takes the current time first, so the first update does not jump.
    time->SetTime(7.0);
    s.SetEnabled(true);
    EXPECT_EQ(s.GetLastGlobalTime(), time->GetCurTime());
    s.SetWeightTargetImmediate(0.5f, false);
    EXPECT_TRUE(s.ShouldUse());
    s.SetTime(1.5f);
    s.Stop();
    EXPECT_FALSE(s.GetEnabled());
    EXPECT_EQ(s.GetTime(), 0.0);
    EXPECT_EQ(s.GetWeight(), 0.5f); // the weight is left as it is

    s.SetWrapMode(2);
    EXPECT_EQ(s.GetStopTime(), kInfinity);
    s.SetWrapMode(0);
    EXPECT_EQ(s.GetStopTime(), 2.0f);
    s.Cleanup();
}

TEST_F(States, WeightFades) {
    AnimationClip* clip = Clip(0, 10);
    struct Step {
        double at;
        float weight;
        bool fading;
    };
    struct Case {
        const char* name;
        float from, target, length;
        std::vector<Step> steps;
    } cases[] = {
        // A length below 1 ms fades at 1000 per second: the first update of more than 1 ms ends it.
        {"short", 0, 1, 0.0005f, {{0.0005, 0.5f, true}, {0.0020, 1.0f, false}}},
        // Towards the current weight the speed is 1000, not 0: it ends in the next update.
        {"already there", 0.5f, 0.5f, 1, {{0.0001, 0.5f, false}}},
        // Reaching the target exactly does not end the fade; passing it does.
        {"exact", 0, 1, 1, {{0.5, 0.5f, true}, {1.0, 1.0f, true}, {1.25, 1.0f, false}}},
        {"down", 1, 0.25f, 1.5f, {{0.75, 0.625f, true}, {2.0, 0.25f, false}}},
    };
    for (const Case& c : cases) {
        AnimationState& s = Playing(clip, 2);
        s.SetWeightTargetImmediate(c.from, false);
        s.SetWeightTarget(c.target, c.length, false);
        for (const Step& step : c.steps) {
            EXPECT_FALSE(Update(s, step.at)) << c.name;
            EXPECT_FLOAT_EQ(s.GetWeight(), step.weight) << c.name << " at " << step.at;
            EXPECT_EQ(s.IsFading(), step.fading) << c.name << " at " << step.at;
        }
        EXPECT_TRUE(s.GetEnabled()) << c.name;
    }
    AnimationState& quick = Playing(clip, 2);
    quick.SetWeightTargetImmediate(0, false);
    quick.SetWeightTarget(1, 0.0005f, false);
    EXPECT_FLOAT_EQ(quick.GetFadeSpeed(), 1000.0f);
    AnimationState& s = Playing(clip, 2);
    s.SetWeightTargetImmediate(0, false);
    // A longer fade towards the same target keeps the faster running one; another target does not.
    s.SetWeightTarget(1, 0.1f, false);
    s.SetWeightTarget(1, 2.0f, false);
    EXPECT_FLOAT_EQ(s.GetFadeSpeed(), 10.0f);
    s.SetWeightTarget(0.5f, 2.0f, false);
    EXPECT_FLOAT_EQ(s.GetFadeSpeed(), 0.25f);
    // Fades follow the global time, not the state's speed.
    s.SetSpeed(4);
    Update(s, 1.0);
    EXPECT_FLOAT_EQ(s.GetWeight(), 0.25f);
    EXPECT_DOUBLE_EQ(s.GetTime(), 4.0);
}

TEST_F(States, ClampFadesOutBeforeTheEndAndStops) {
    AnimationState& s = Playing(Clip(0, 1), 1);
    s.SetupFadeout(0.3f);
    EXPECT_FALSE(Update(s, 0.6));
    EXPECT_FALSE(s.IsFading());
    EXPECT_FLOAT_EQ(s.GetWeight(), 1.0f);
    EXPECT_FALSE(Update(s, 0.8)); // past end - 0.3: falling at 1 / 0.3 per second
    EXPECT_TRUE(s.IsFading());
    EXPECT_TRUE(s.GetFadeOutStarted());
    EXPECT_NEAR(s.GetWeight(), 1.0f - 0.2f / 0.3f, 1e-5f);
    EXPECT_TRUE(Update(s, 1.0)); // passed 0: stopped
    EXPECT_FALSE(s.GetEnabled());
    EXPECT_EQ(s.GetWeight(), 0.0f);
    EXPECT_NEAR(s.GetStoppedTime(), 1.0f, 1e-6f); // the wrapped time when it stopped
    EXPECT_EQ(s.GetTime(), 0.0);
}

TEST_F(States, ClampForeverHoldsAndDefaultRunsOn) {
    AnimationState& forever = Playing(Clip(0, 1), 8);
    for (double t : {0.5, 1.5, 30.0})
        EXPECT_FALSE(Update(forever, t));
    EXPECT_TRUE(forever.GetEnabled());
    EXPECT_EQ(forever.GetWrappedTime(), 1.0f);
    EXPECT_DOUBLE_EQ(forever.GetTime(), 30.0);
    EXPECT_FLOAT_EQ(forever.GetWeight(), 1.0f);

    // Mode 0 is not wrapped and fades out from the playable end (length 0: in the same update).
    AnimationState& none = Playing(Clip(0, 1), 0);
    EXPECT_FALSE(Update(none, 0.9));
    EXPECT_TRUE(Update(none, 1.5));
    EXPECT_FLOAT_EQ(none.GetStoppedTime(), 1.5f);
    EXPECT_FALSE(none.GetEnabled());
}

TEST_F(States, ARemovedClipIsReportedEachUpdate) {
    AnimationClip* clip = Clip(0, 1);
    AnimationState& s = Playing(clip, 2);
    clips.clear();
    DestroyObject(clip);
    EXPECT_EQ(s.GetClip(), nullptr);
    EXPECT_FALSE(s.ShouldUse());
    s_Logged.clear();
    testsupport::LogCapture quiet;
    RegisterLogPreprocessor(&CaptureLog);
    EXPECT_FALSE(Update(s, 0.5));
    EXPECT_FALSE(Update(s, 0.6));
    RegisterLogPreprocessor(&ExtractMonoException);
    ASSERT_EQ(s_Logged.size(), 2u);
    for (const Logged& logged : s_Logged) {
        EXPECT_EQ(logged.message, "AnimationClip has been removed. But Animation state is still running.");
        EXPECT_EQ(logged.file, "AnimationState");
        EXPECT_EQ(logged.mode, kLogError);
        EXPECT_EQ(logged.context, objects[0]);
    }
}

TEST_F(States, ClipChangesReachTheStates) {
    AnimationClip* clip = Clip(0, 1);
    AnimationState& a = Playing(clip, 2);
    AnimationState& b = Playing(clip, 2);
    a.SetDirtyMask(0);
    b.SetDirtyMask(0);
    AnimationCurve longer;
    for (const auto& key : testsupport::FloatKeys({{0.5f, 0}, {3.0f, 1}}))
        longer.AddKey(key);
    clip->SetCurve("", 4, PPtr<MonoScript>(), "m_Other", &longer);
    AnimationEvent event;
    event.time = 0.25f;
    event.functionName = "OnStep";
    clip->AddEvent(event);
    for (AnimationState* s : {&a, &b}) {
        EXPECT_EQ(s->GetRange(), std::make_pair(0.0f, 3.0f));
        EXPECT_EQ(s->GetPlayableRange(), clip->GetPlayableRange());
        EXPECT_TRUE(s->HasEvents());
        EXPECT_EQ(s->GetDirtyMask(), 1);
        EXPECT_EQ(s->GetStopTime(), kInfinity); // not recomputed here
    }
    // A destroyed clip detaches every state and empties its list.
    clips.clear();
    DestroyObject(clip);
    for (AnimationState* s : {&a, &b}) {
        EXPECT_EQ(s->GetClip(), nullptr);
        EXPECT_FALSE(s->HasEvents());
    }
}

TEST_F(States, ReleaseAndWrapperRelease) {
    AnimationClip* clip = Clip(0, 1);
    // Native release alone deletes once.
    CountedState* plain = new CountedState();
    plain->Init("A", clip, 0, 2, false);
    plain->Release();
    EXPECT_EQ(s_Deleted, 1);
    EXPECT_TRUE(clip->GetAnimationStates().empty());

    // A wrapper keeps the state past its component: detached, then deleted by the wrapper.
    CountedState* wrapped = new CountedState();
    wrapped->Init("B", clip, 0, 2, false);
    wrapped->MonoAddRef();
    wrapped->Release();
    EXPECT_EQ(s_Deleted, 1);
    EXPECT_EQ(wrapped->GetClip(), nullptr);
    EXPECT_EQ(wrapped->GetName(), "");
    EXPECT_TRUE(clip->GetAnimationStates().empty());
    EXPECT_FALSE(wrapped->UpdateAnimationState(1.0, *owner)); // detached: never advanced again
    EXPECT_EQ(wrapped->GetTime(), 0.0);
    wrapped->MonoRelease();
    EXPECT_EQ(s_Deleted, 2);

    // The wrapper gone first: the native release deletes.
    CountedState* early = new CountedState();
    early->Init("C", clip, 0, 2, false);
    early->MonoAddRef();
    early->MonoRelease();
    EXPECT_EQ(s_Deleted, 2);
    early->AddRef();
    early->Release();
    EXPECT_EQ(s_Deleted, 2);
    early->Release();
    EXPECT_EQ(s_Deleted, 3);
}

TEST_F(States, AScriptWrapperCountsAsAWrapper) {
    AnimationState* s = new AnimationState();
    s->Init("A", Clip(0, 1), 0, 2, false);
    MonoManager* mono = GetMonoManagerPtr();
    ASSERT_NE(mono, nullptr);
    MonoObject* wrapper = RefCountedToMonoObjectImpl(s, mono->GetCommonClasses().animationState);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(s->GetRefCount(), 1);
    EXPECT_EQ(s->GetMonoRefCount(), 1);
    s->Release();
    s->MonoRelease();
}

TEST_F(States, ClonesShareTheCurveTableBeyondTheirParent) {
    AnimationClip* clip = Clip(0, 1);
    AnimationState* parent = new AnimationState();
    parent->Init("Walk", clip, 0, 2, false);
    parent->AllocateCurves(3);
    ASSERT_NE(parent->GetCurves(), nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(parent->GetCurves()[i], nullptr);
    parent->GetCurves()[1] = clip;
    AnimationState& clone = Playing(clip, 2);
    clone.SetClonedCurves(*parent);
    EXPECT_FALSE(clone.OwnsCurveTable());
    EXPECT_EQ(clone.GetCurves(), parent->GetCurves());
    parent->Release();
    EXPECT_EQ(clone.GetCurveCount(), 3);
    EXPECT_EQ(clone.GetCurves()[1], clip); // still the table it shared
    clone.CleanupCurves();
    EXPECT_EQ(clone.GetCurves(), nullptr);
    EXPECT_EQ(clone.GetCurveCount(), 3);
}

TEST_F(States, SetupUnstoppedStateBrackets) {
    AnimationState& s = Playing(Clip(0, 1), 1);
    Update(s, 0.5);
    EXPECT_TRUE(Update(s, 2.0)); // fade-out length 0: stops at once
    s.SetWeight(0.25f);
    s.SetupUnstoppedState();
    EXPECT_TRUE(s.GetEnabled());
    EXPECT_EQ(s.GetWeight(), 1.0f);
    EXPECT_EQ(s.GetWrappedTime(), 1.0f);
    s.CleanupUnstoppedState();
    EXPECT_FALSE(s.GetEnabled());
    EXPECT_EQ(s.GetWeight(), 0.25f);
    EXPECT_EQ(s.GetWrappedTime(), 0.0f);
}

TEST_F(States, MixingTransforms) {
    std::vector<Kelvo::GameObject*> tree = MakeHierarchy("Root", {"Arm", "Arm/Hand", "Leg"});
    Transform* arm = tree[1]->QueryComponent<Transform>();
    Transform* hand = tree[2]->QueryComponent<Transform>();
    Transform* leg = tree[3]->QueryComponent<Transform>();
    AnimationState& s = Playing(Clip(0, 1), 2);
    s.SetDirtyMask(0);
    EXPECT_TRUE(s.ShouldMixTransform(*leg)); // no entries: everything
    s.AddMixingTransform(*arm, false);
    EXPECT_EQ(s.GetDirtyMask(), 1);
    EXPECT_TRUE(s.ShouldMixTransform(*arm));
    EXPECT_FALSE(s.ShouldMixTransform(*hand));
    s.AddMixingTransform(*arm, true); // an existing entry keeps its flag
    EXPECT_FALSE(s.ShouldMixTransform(*hand));
    AnimationState& r = Playing(Clip(0, 1), 2);
    r.AddMixingTransform(*arm, true);
    EXPECT_TRUE(r.ShouldMixTransform(*hand));
    EXPECT_FALSE(r.ShouldMixTransform(*leg));
    DestroyObjects(tree);
    EXPECT_FALSE(r.ShouldMixTransform(*objects[0]->QueryComponent<Transform>())); // a gone entry never matches
}

} // namespace
