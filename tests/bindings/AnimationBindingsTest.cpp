// The animation bindings and the script behaviours' reference-counted states: managed cases
// (KelvoTest.AnimationTests) on a native animated object with the clips "Walk" (keys from 1 to
// 3 s, an event at 2 s calling a probe script) and "Still" (no curves), on the virtual clock,
// with the native component, states, clips and curves read back.
#include "BindingsEnvironment.h"

#include "animation/Animation.h"
#include "animation/AnimationClip.h"
#include "animation/AnimationCurve.h"
#include "animation/AnimationManager.h"
#include "animation/AnimationState.h"
#include "bindings/BindingRegistration.h"
#include "bindings/BindingUtility.h"
#include "core/Behaviour.h"
#include "core/CallDelayed.h"
#include "core/GameObject.h"
#include "core/GameObjectUtility.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "scripting/FinalizerQueue.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoScript.h"
#include "scripting/MonoUtility.h"
#include "settings/TimeManager.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace bindingstest;

namespace {

// Runs managed cases against a native Animation built afresh for each test, then reads the native
// objects to confirm what those calls did. Cases answer with text, which is empty when there is
// nothing to report and a name or number where a test compares one. The fixture installs the
// managers first, then the clips and the animated object, and takes them down the other way round.
// The lifetime tests rest on two counts per state, one for native owners and one for managed
// wrappers; a wrapper's count comes back only after its finalizer has queued a release and the
// queue has been drained.
const char kCases[] = "AnimationTests";

// Managed objects go into the list as they are, value types as addresses, which is why the tests
// keep ints, bools and floats in named locals.
std::string Cases(const char* method, std::vector<void*> arguments = {}) { return CasesOf(kCases, method, arguments); }

// A static method of AnimationTests; its result, with no exception expected.
MonoObject* Invoke(const char* method, std::vector<void*> arguments = {}) { return InvokeOf(kCases, method, arguments); }

// A state that counts its deletions.
class CountedState : public AnimationState {
public:
    // Static, so it outlasts a test; a test using it has to zero it first.
    static int s_Deleted;
    ~CountedState() override { ++s_Deleted; }
};
int CountedState::s_Deleted = 0;

// Kept out of line, so that no copy of the wrapper stays in the test's own frame.
__attribute__((noinline)) std::string KeepWrapperOf(AnimationState* state) {
    // Mono's collector scans thread stacks conservatively, so a pointer left in a live frame could
    // keep the wrapper from ever being collected. This one goes away with the helper's frame.
    MonoObject* wrapper = RefCountedToMonoObjectImpl(state, EngineClass("AnimationState"));
    void* arguments[] = {wrapper};
    return RunCasesOf(kCases, "KeepState", arguments, 1);
}

// Collections and drains until the state is gone or the tries are over.
void CollectAndDrain(const int* deleted, int tries) {
    // The counter is checked before each round, so the loop stops as soon as one deletion has been
    // seen. With a null pointer there is no early stop, and all the tries run.
    for (int i = 0; i < tries && (!deleted || *deleted == 0); ++i) {
        Invoke("Collect");
        // Has to follow the collection: finalizers only queue their releases, and the counts
        // change here.
        DrainFinalizerReleases();
    }
}

// The pointers are plain ones. TearDown destroys the clips through their fields, the game object
// through its recorded ID, and the managers through their context slots, so something a test makes
// outside these places is that test's own to destroy.
class AnimationFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(RuntimeStarted());
        // Without the probe classes the managed cases cannot work, so setup stops here, before a
        // manager or a clip exists.
        ASSERT_NE(TestScript("AnimationEventProbe")->GetClass(), nullptr);
        ASSERT_NE(TestScript("AnimationFieldProbe")->GetClass(), nullptr);
        // Applies releases left over from earlier tests, so that they do not disturb the counts
        // read in this one.
        DrainFinalizerReleases();
        time = new TimeManager();
        time->AwakeFromLoad(true);
        time->m_CaptureFramerate = 8;
        SetManagerPtrInContext(ManagerContext::kTimeManager, time);
        SetManagerPtrInContext(ManagerContext::kDelayedCallManager, new DelayedCallManager());
        SetManagerPtrInContext(ManagerContext::kAnimationManager, new AnimationManager());
        SetManagerPtrInContext(ManagerContext::kBehaviourManager, new BehaviourManager());
        SetManagerPtrInContext(ManagerContext::kFixedBehaviourManager, new FixedBehaviourManager());
        SetManagerPtrInContext(ManagerContext::kLateBehaviourManager, new LateBehaviourManager());

        walk = NewClip("Walk");
        AnimationCurve keys;
        // Key time first, then value: the local x position is 0 at 1 s and reaches 1 at 3 s.
        keys.AddKey(KeyframeTpl<float>(1.0f, 0.0f));
        keys.AddKey(KeyframeTpl<float>(3.0f, 1.0f));
        walk->SetCurve("", Transform::GetClassIDStatic(), PPtr<MonoScript>(), "m_LocalPosition.x", &keys);
        AnimationEvent step;
        // Lies between the 1.5 and 2.5 that tests pass to UpdateAnimationState, so the second of
        // those updates is the one that crosses it.
        step.time = 2.0f;
        step.functionName = "OnClipEvent";
        step.data = "step";
        walk->AddEvent(step);
        walk->SetSampleRate(30.0f);
        still = NewClip("Still");

        go = &CreateGameObject("Animated", "Transform", nullptr);
        objects.push_back(go->GetInstanceID());
        std::string error;
        animation = static_cast<Animation*>(AddComponent(*go, Animation::GetClassIDStatic(), nullptr, &error));
        ASSERT_NE(animation, nullptr) << error;
        // Keeps a clip from starting by itself, and makes the later switch to true in the flags
        // test a real change.
        animation->SetPlayAutomatically(false);
        animation->AddClip(*walk);
        animation->AddClip(*still);
        animation->SetClip(PPtr<AnimationClip>(walk));
        ASSERT_NE(AddComponent(*go, MonoBehaviour::GetClassIDStatic(), TestScript("AnimationEventProbe"), &error),
                  nullptr)
            << error;
        Invoke("ResetProbe");
    }
    // GoogleTest also calls this when an assertion has stopped SetUp part way, so the clips and
    // the slots may still be null; the clip check and delete both accept that.
    void TearDown() override {
        // Goes from the newest object to the oldest and looks each up by ID, so one that a test
        // has already destroyed is skipped.
        for (auto it = objects.rbegin(); it != objects.rend(); ++it)
            if (Object* object = Object::IDToPointer(*it))
                DestroyObject(object);
        for (AnimationClip* clip : {walk, still, instant})
            if (clip)
                DestroyObject(clip);
        // Gives this test's dropped wrappers the chance to release their counts while the managers
        // still exist, and not in the middle of the next test.
        Invoke("Collect");
        DrainFinalizerReleases();
        for (int slot : {ManagerContext::kBehaviourManager, ManagerContext::kFixedBehaviourManager,
                         ManagerContext::kLateBehaviourManager, ManagerContext::kAnimationManager,
                         ManagerContext::kDelayedCallManager, ManagerContext::kTimeManager}) {
            Object* manager = GetManagerPtrFromContext(slot);
            // The slot is emptied before the delete, so that nothing running in the destructor can
            // find the dying manager through the context.
            SetManagerPtrInContext(slot, nullptr);
            delete manager;
        }
    }

    // The caller must see to the clip's destruction; TearDown does so only for the clips held in
    // the three fields.
    static AnimationClip* NewClip(const char* name) {
        AnimationClip* clip = static_cast<AnimationClip*>(Object::Produce(AnimationClip::GetClassIDStatic()));
        clip->SetName(name);
        return clip;
    }
    static MonoObject* Wrap(Object* object) { return ObjectToMonoObjectImpl(object); }
    static bool InList(AnimationManager::AnimationList& list, Animation* animation) {
        for (ListNode<Animation*>& node : list)
            if (node.GetData() == animation)
                return true;
        return false;
    }

    TimeManager* time = nullptr;
    AnimationClip* walk = nullptr;
    AnimationClip* still = nullptr;
    // Null except in TheStateRows. Held as a field so that the clip is destroyed even when an
    // assertion ends that test early.
    AnimationClip* instant = nullptr;
    Kelvo::GameObject* go = nullptr;
    Animation* animation = nullptr;
    // IDs rather than pointers, because an ID can still be looked up after its object has gone.
    std::vector<int> objects;
};

class ScriptBehaviourBindings : public AnimationFixture {};
class AnimationBindings : public AnimationFixture {};

} // namespace

// ---- Script behaviours ----------------------------------------------------------------------

// Scripts are made through the constructor chain, so the behaviour's constructor row stays
// registered and does nothing: the script's field initializers hold.
TEST_F(ScriptBehaviourBindings, AScriptKeepsItsFieldInitializers) {
    const BindingTable* table = gBindingTables[0];
    ASSERT_NE(table, nullptr);
    bool registered = false;
    for (int i = 0; i < table->count; ++i)
        registered = registered || std::string(table->names[i]) == "KelvoEngine.MonoBehaviour::.ctor";
    EXPECT_TRUE(registered);
    EXPECT_EQ(Cases("FieldInitializers", {Wrap(go)}), "");
}

// The owner lets the state go first; the state lives on for its wrapper and is deleted once,
// after the wrapper is collected and the queue drained.
TEST_F(ScriptBehaviourBindings, TheLastWrapperOfAReleasedStateDeletesItOnce) {
    CountedState::s_Deleted = 0;
    CountedState* state = new CountedState();
    state->SetName("Counted");
    state->SetWeight(0.75f);
    EXPECT_EQ(KeepWrapperOf(state), "Counted");
    // One wrapper, one count; the native owner's reference is kept in a separate count.
    EXPECT_EQ(state->GetMonoRefCount(), 1);
    // Gives up the only native reference. The wrapper's count of 1 is now all that keeps the state
    // alive.
    state->Release();
    // Stops the test on failure, because the lines below would read a deleted state.
    ASSERT_EQ(CountedState::s_Deleted, 0) << "its wrapper still counts on it";
    EXPECT_EQ(Cases("KeptWeight"), "0.75") << "and the wrapper still reads it";
    Invoke("DropKept");
    CollectAndDrain(&CountedState::s_Deleted, 5);
    EXPECT_EQ(CountedState::s_Deleted, 1);
    // Two more full rounds, with no early stop, would bring a second deletion to light.
    CollectAndDrain(nullptr, 2);
    EXPECT_EQ(CountedState::s_Deleted, 1) << "deleted exactly once";
}

// A state its animation removed stays readable through a wrapper kept from before.
TEST_F(ScriptBehaviourBindings, AStateRemovedByItsAnimationLivesOnForItsWrapper) {
    // States are built on demand, so without this call the lookup below would depend on something
    // else having built them.
    animation->BuildAnimationStates();
    AnimationState* state = animation->GetState("Still");
    ASSERT_NE(state, nullptr);
    state->SetWeight(0.5f);
    EXPECT_EQ(KeepWrapperOf(state), "Still");
    animation->RemoveClip("Still");
    EXPECT_EQ(animation->GetState("Still"), nullptr);
    // Reading through the pointer is still valid here: the animation's reference has gone, but the
    // kept wrapper holds the state.
    EXPECT_EQ(state->GetRefCount(), 0);
    EXPECT_EQ(Cases("KeptWeight"), "0.5");
    Invoke("DropKept");
}

// 200 wrappers made and dropped give their counts back and leave the animation's state alive.
TEST_F(ScriptBehaviourBindings, ManyDroppedWrappersLeaveTheStateWithItsAnimation) {
    animation->BuildAnimationStates();
    AnimationState* state = animation->GetStates()[0];
    int index = 0, count = 200;
    Invoke("MakeWrappers", {Wrap(animation), &index, &count});
    // Exact even if the collector has already run, because a collected wrapper's count stays in
    // place until a drain.
    EXPECT_EQ(state->GetMonoRefCount(), 200);
    CollectAndDrain(nullptr, 3);
    // Only a drop is required, not zero: a conservative stack scan may keep a few wrappers alive
    // for longer.
    EXPECT_LT(state->GetMonoRefCount(), 200) << "collected wrappers gave their counts back";
    EXPECT_GE(state->GetMonoRefCount(), 0);
    ASSERT_EQ(animation->GetStates()[0], state) << "the animation keeps its state";
    // The single native reference is the animation's own.
    EXPECT_EQ(state->GetRefCount(), 1);
    EXPECT_EQ(KeepWrapperOf(state), "Walk") << "and the state is usable";
    Invoke("DropKept");
}

// Wrappers collected inside an animation update (the clip event's script runs the collector)
// only queue their releases: the counts change at the drain, which the frame's start makes.
TEST_F(ScriptBehaviourBindings, AReleaseQueuedDuringAnAnimationUpdateWaitsForTheDrain) {
    animation->Play("Walk", Animation::kStopSameLayer);
    AnimationState* state = animation->GetState("Walk");
    ASSERT_NE(state, nullptr);
    // The managed side picks the state by position, so the place of "Walk" in the list is worked
    // out here.
    const int index = static_cast<int>(std::find(animation->GetStates().begin(), animation->GetStates().end(), state) -
                                       animation->GetStates().begin());
    int count = 50;
    // A copy that is not const, since the argument list holds plain void pointers.
    int at = index;
    Invoke("MakeWrappers", {Wrap(animation), &at, &count});
    ASSERT_EQ(state->GetMonoRefCount(), 50);
    // Taken as a baseline, because the queue may already hold entries; the check below asks only
    // for growth.
    const int queued = GetQueuedFinalizerReleaseCount();
    // Has to come before the updates: it prepares the probe to collect when the clip event calls
    // it.
    Invoke("CollectInCallback");
    // Brings the state to 1.5 s, short of the event at 2 s. The next update, to 2.5 s, passes the
    // event, so the script runs inside that update.
    state->UpdateAnimationState(1.5, *animation);
    state->UpdateAnimationState(2.5, *animation);
    EXPECT_EQ(Cases("AfterCallback"), "");
    EXPECT_GT(GetQueuedFinalizerReleaseCount(), queued) << "the finalizers queued their releases";
    EXPECT_GE(state->GetMonoRefCount(), 50) << "nothing was released inside the update";
    DrainFinalizerReleases();
    EXPECT_LT(state->GetMonoRefCount(), 50) << "the drain gave the counts back";
    EXPECT_EQ(animation->GetState("Walk"), state);
}

// ---- Animation ----------------------------------------------------------------------------

TEST_F(AnimationBindings, TheFamilyIsCompleteWithItsClassesInTableOrder) {
    const BindingTable* table = gBindingTables[1];
    ASSERT_NE(table, nullptr);
    EXPECT_STREQ(table->family, "Animations");
    EXPECT_EQ(table->calls, 86);
    EXPECT_EQ(table->count, 86);
    EXPECT_TRUE(table->complete);
    std::vector<std::string> classes;
    std::vector<int> rows;
    for (int i = 0; i < table->count; ++i) {
        const std::string name = table->names[i];
        const std::string cls = name.substr(0, name.find("::"));
        // Compared with the last class only, so a class whose rows were split into two runs would
        // be listed twice and fail the check below.
        if (classes.empty() || classes.back() != cls) {
            classes.push_back(cls);
            rows.push_back(0);
        }
        ++rows.back();
    }
    EXPECT_EQ(classes, (std::vector<std::string>{"KelvoEngine.AnimationEvent", "KelvoEngine.AnimationCurve",
                                                 "KelvoEngine.AnimationClip", "KelvoEngine.Animation",
                                                 "KelvoEngine.AnimationState"}));
    // One count per class, in the order above; they add up to the 86 rows.
    EXPECT_EQ(rows, (std::vector<int>{11, 16, 7, 29, 23}));
}

// States are built by the first call that needs them: one per non-null clip.
TEST_F(AnimationBindings, TheComponentRows) {
    ASSERT_TRUE(animation->GetStates().empty());
    testsupport::LogCapture log;
    EXPECT_EQ(Cases("Component", {Wrap(animation), Wrap(walk)}), "");
    EXPECT_TRUE(log.Contains("The animation state Nowhere could not be played because it couldn't be found!"))
        << log.All();
    EXPECT_EQ(animation->GetStates().size(), 2u);
    EXPECT_EQ(animation->GetClipCount(), 2);
    EXPECT_EQ(animation->GetWrapMode(), 2);
}

// Entries are read back in queue order. The first fades over 0.25 s; the last has a fade length of
// 0, so it takes over at once, and its state plays the "Still" clip.
TEST_F(AnimationBindings, QueuedPlaysGiveTheirClonesAndPlayQueuedFadesOverNothing) {
    testsupport::LogCapture log;
    EXPECT_EQ(Cases("Queued", {Wrap(animation)}), "");
    ASSERT_EQ(animation->GetQueue().size(), 2u);
    EXPECT_EQ(animation->GetQueue().front().fadeLength, 0.25f);
    EXPECT_EQ(animation->GetQueue().back().fadeLength, 0.0f);
    EXPECT_EQ(animation->GetQueue().back().state->GetClip(), still);
}

// playAutomatically marks the component changed; animatePhysics moves it between the lists.
TEST_F(AnimationBindings, TheFlagsMarkTheComponentAndMoveItBetweenTheManagersLists) {
    // Playing is what puts the component on the frame list; the move between lists is tested from
    // there.
    animation->Play("Walk", Animation::kStopSameLayer);
    AnimationManager& manager = GetAnimationManager();
    ASSERT_TRUE(InList(manager.GetFrameList(), animation));
    animation->SetPersistentMarks(false);
    // The shift binds tighter than the &, so this reads bit 30 alone. It has to be 0 here for the
    // later 1 to prove that the managed call set it.
    ASSERT_EQ(animation->GetFlagWord() >> 30 & 1, 0u);
    bool playAutomatically = true, animatePhysics = true;
    Invoke("SetFlags", {Wrap(animation), &playAutomatically, &animatePhysics});
    EXPECT_EQ(animation->GetFlagWord() >> 30 & 1, 1u) << "marked changed";
    EXPECT_TRUE(animation->GetPlayAutomatically());
    EXPECT_TRUE(InList(manager.GetFixedStepList(), animation));
    EXPECT_FALSE(InList(manager.GetFrameList(), animation));
    // Only this value differs from the first call, so the move back to the frame list comes from
    // it alone.
    animatePhysics = false;
    Invoke("SetFlags", {Wrap(animation), &playAutomatically, &animatePhysics});
    EXPECT_TRUE(InList(manager.GetFrameList(), animation));
    EXPECT_FALSE(InList(manager.GetFixedStepList(), animation));
}

// ---- Animation states ---------------------------------------------------------------------

TEST_F(AnimationBindings, TheStateRows) {
    instant = NewClip("Instant");
    AnimationCurve one;
    // A single key at time 0 gives the clip a curve without any duration.
    one.AddKey(KeyframeTpl<float>(0.0f, 1.0f));
    instant->SetCurve("", Transform::GetClassIDStatic(), PPtr<MonoScript>(), "m_LocalPosition.y", &one);
    animation->AddClip(*instant);
    animation->BuildAnimationStates();
    AnimationState* state = animation->GetState("Walk");
    ASSERT_NE(state, nullptr);
    // Cleared first, so that a kRequireSort bit seen later was set by the managed calls in
    // between.
    state->SetDirtyMask(0);
    EXPECT_EQ(Cases("States", {Wrap(animation), Wrap(&go->GetComponent<Transform>())}), "");
    state->UpdateAnimationState(0.5, *animation);
    // Remembered at 0.5 s, ahead of the event at 2 s, to show that changing the speed does not
    // restart the event search.
    const int eventIndex = state->GetEventIndex();
    EXPECT_EQ(Cases("StateSpeeds", {Wrap(animation)}), "");
    EXPECT_EQ(state->GetWeight(), 0.5f);
    EXPECT_FALSE(state->IsFading()) << "the weight is stored with no fade";
    EXPECT_EQ(state->GetSyncedSpeed(), 1.5f) << "both speed copies";
    EXPECT_EQ(state->GetEventIndex(), eventIndex) << "the event search goes on";
    EXPECT_EQ(state->GetBlendMode(), 1);
    EXPECT_EQ(state->GetDirtyMask() & AnimationState::kRequireSort, AnimationState::kRequireSort);
    EXPECT_EQ(state->GetMixingTransforms().size(), 1u);
    // The next sample orders the states by layer, the highest first.
    animation->Sample();
    const Animation::AnimationStates& states = animation->GetStates();
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states.front(), state);
    // Neighbours are enough: if no layer is higher than the one before it, the whole list is in
    // descending order, and equal layers are allowed.
    for (size_t i = 1; i < states.size(); ++i)
        EXPECT_GE(states[i - 1]->GetLayer(), states[i]->GetLayer());
    EXPECT_EQ(Cases("EmptyState"), "");
}

// ---- Animation clips ----------------------------------------------------------------------

TEST_F(AnimationBindings, TheClipRows) {
    float rate = 30.0f;
    EXPECT_EQ(Cases("Clips", {Wrap(walk), &rate}), "");
    // Counted after the Clips case, which may itself change the curves, so that the comparison
    // covers only the call that fails.
    const size_t curves = walk->GetFloatCurves().size();
    testsupport::LogCapture log;
    Invoke("CurveOfUnknownScript", {Wrap(walk)});
    EXPECT_TRUE(log.Contains("The script class couldn't be found")) << log.All();
    EXPECT_TRUE(log.Contains("[Animations line 90]")) << log.All();
    EXPECT_EQ(walk->GetFloatCurves().size(), curves) << "nothing changed";
}

// ---- Curves -------------------------------------------------------------------------------

TEST_F(AnimationBindings, TheCurveRows) {
    EXPECT_EQ(Cases("Curves"), "");
    EXPECT_EQ(Cases("CurveAfterCleanup"), "");
}

// A curve whose keys lie in bundle memory copies them before its first edit.
TEST_F(AnimationBindings, ACurveOfBorrowedKeysCopiesThemBeforeAnEdit) {
    // Static, because the managed curve may be finalized long after this test has returned, and
    // its key vector is pointed at this memory.
    static KeyframeTpl<float> bundled[3] = {KeyframeTpl<float>(0.0f, 0.0f), KeyframeTpl<float>(1.0f, 1.0f),
                                            KeyframeTpl<float>(2.0f, 4.0f)};
    KeyframeTpl<float> before[3];
    std::memcpy(before, bundled, sizeof(before));
    MonoObject* curve = Invoke("NewCurve");
    ASSERT_NE(curve, nullptr);
    // The native curve belongs to the managed object, so it is used here but not deleted.
    AnimationCurve* native = GetHandleField<AnimationCurve>(curve);
    ASSERT_NE(native, nullptr);
    native->GetKeys().get_vector().SetView(bundled, 3);
    // Any value other than 0xFFFFFFFF would do; the edit has to put that one back when it replaces
    // the borrowed keys with the curve's own.
    native->m_BundleID = 7;
    EXPECT_EQ(Cases("EditBorrowed", {curve}), "");
    EXPECT_EQ(std::memcmp(before, bundled, sizeof(before)), 0) << "the bundle's memory is unchanged";
    EXPECT_EQ(native->m_BundleID, 0xFFFFFFFFu);
    // The edit reached the curve's own copy: its first key is now 5, while the first entry of
    // bundled is still 0.
    EXPECT_EQ(native->GetKey(0).value, 5.0f);
}

// ---- Animation events ---------------------------------------------------------------------

TEST_F(AnimationBindings, AScriptsOwnEvent) { EXPECT_EQ(Cases("Events"), ""); }

// The probe reads the event during the call and cannot change it; its Destroy frees nothing of
// the caller's; afterwards every access is out of scope.
TEST_F(AnimationBindings, AnEventCallbackReadsTheEventOnlyWhileItRuns) {
    animation->Play("Walk", Animation::kStopSameLayer);
    AnimationState* state = animation->GetState("Walk");
    ASSERT_NE(state, nullptr);
    // Prepares the probe before the updates; the event then fires in the second one, between 1.5
    // and 2.5 s.
    EXPECT_EQ(Cases("EditInCallback"), "");
    state->UpdateAnimationState(1.5, *animation);
    state->UpdateAnimationState(2.5, *animation);
    EXPECT_EQ(Cases("AfterCallback"), "");
    ASSERT_EQ(walk->GetEvents().size(), 2u) << "the script added one";
    EXPECT_EQ(walk->GetEvents()[0].functionName, "OnClipEvent") << "the clip's event is intact";
    EXPECT_EQ(walk->GetEvents()[0].time, 2.0f);
    // The sending state may be set on the event only for the length of the call, so the clip's own
    // event must show none afterwards.
    EXPECT_EQ(walk->GetEvents()[0].stateSender, nullptr);
    // The added event fires at its time, once.
    state->UpdateAnimationState(2.9, *animation);
    EXPECT_EQ(Cases("Edited"), "");
    EXPECT_EQ(Cases("KeptOutOfScope"), "");
}
