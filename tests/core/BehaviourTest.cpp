/*
 * Runs the update and delayed-call managers pass by pass and compares what was called with an
 * expected journal. Probe objects append to g_Calls and can switch themselves or each other on and
 * off in mid-pass; the delayed-call callbacks append to g_Delayed. The UpdatePasses fixture puts
 * new managers into the context slots before a test and destroys them afterwards, so tests share
 * the journals but no managers.
 */
#include "core/Behaviour.h"
#include "core/CallDelayed.h"
#include "core/ManagerContext.h"
#include "settings/TimeManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using Kelvo::GameObject;

// Entries stand in call order, so one comparison checks both who ran and in which order. The
// fixture empties it before each test.
std::vector<std::string> g_Calls;

// A behaviour that records its passes and can act on itself or others while updating.
class Probe : public Behaviour {
    REGISTER_DERIVED_CLASS(Probe, Behaviour, 19)
public:
    std::string name;
    bool disableSelfInUpdate = false;
    // Both pointers are borrowed from the test and may stay null, which means no effect.
    Probe* enableInUpdate = nullptr;
    Probe* disableInUpdate = nullptr;
    // The entry is written before the probe acts, so a probe that switches itself off still shows
    // up in the pass where it does so.
    void Update() override {
        g_Calls.push_back(name + ".Update");
        if (disableSelfInUpdate)
            SetEnabled(false);
        if (disableInUpdate)
            disableInUpdate->SetEnabled(false);
        if (enableInUpdate)
            enableInUpdate->SetEnabled(true);
    }
    void LateUpdate() override { g_Calls.push_back(name + ".LateUpdate"); }
    // Registers with the late manager on top of the base registration, so one probe gets both
    // Update and LateUpdate. RemoveFromManager has to mirror this, or a stopped probe would stay
    // in the late manager.
    void AddToManager() override {
        Behaviour::AddToManager();
        GetLateBehaviourManager()->AddBehaviour(this);
    }
    void RemoveFromManager() override {
        Behaviour::RemoveFromManager();
        GetLateBehaviourManager()->RemoveBehaviour(this);
    }
};
IMPLEMENT_CLASS(Probe)

namespace {

// A level's update managers and the global clock and delayed-call manager in their slots.
struct UpdatePasses : ::testing::Test {
    // The slots must be filled before a test adds a probe or schedules a call, because those use
    // global accessors and never see the fixture's members.
    void SetUp() override {
        update = new BehaviourManager();
        late = new LateBehaviourManager();
        time = new TimeManager();
        delayed = new DelayedCallManager();
        SetManagerPtrInContext(ManagerContext::kBehaviourManager, update);
        SetManagerPtrInContext(ManagerContext::kLateBehaviourManager, late);
        SetManagerPtrInContext(ManagerContext::kTimeManager, time);
        SetManagerPtrInContext(ManagerContext::kDelayedCallManager, delayed);
        g_Calls.clear();
    }
    // Game objects local to a test body are already destroyed when this runs, so they go while the
    // managers still exist.
    void TearDown() override {
        DestroyObject(update);
        DestroyObject(late);
        DestroyObject(delayed);
        DestroyObject(time);
    }
    // The enabled flag is set before AddComponent, so a probe meant to start disabled is never
    // enabled while attached. The returned pointer is for access only; tests do not delete it.
    Probe* AddProbe(GameObject& go, const char* name, bool enabled = true) {
        Probe* p = new Probe();
        p->name = std::string(name);
        if (!enabled)
            p->SetEnabled(false);
        go.AddComponent(*p);
        return p;
    }
    BehaviourManager* update;
    LateBehaviourManager* late;
    TimeManager* time;
    DelayedCallManager* delayed;
};

TEST_F(UpdatePasses, RunTimeBehavioursRunNewestFirst) {
    GameObject go;
    AddProbe(go, "A");
    AddProbe(go, "B");
    update->Update();
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"B.Update", "A.Update"}));
}

// In the first pass A runs, disables itself and enables B, yet B must wait. The second pass finds
// A off and B on, so only B is called.
TEST_F(UpdatePasses, ChangesDuringAPassTakeEffectAtTheNextPass) {
    GameObject go;
    Probe* a = AddProbe(go, "A");
    Probe* b = AddProbe(go, "B", false);
    a->disableSelfInUpdate = true;
    a->enableInUpdate = b;
    update->Update();
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"A.Update"}));
    g_Calls.clear();
    update->Update();
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"B.Update"}));
}

// Both probes are enabled when the pass starts, but B switches A off before A's turn comes.
TEST_F(UpdatePasses, ABehaviourThatStopsDuringAPassIsNotCalledLaterInIt) {
    GameObject go;
    Probe* a = AddProbe(go, "A");
    Probe* b = AddProbe(go, "B");
    b->disableInUpdate = a; // B is newer, so it runs first
    update->Update();
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"B.Update"}));
}

TEST_F(UpdatePasses, EnabledStateFollowsTheGameObject) {
    GameObject go;
    Probe* a = AddProbe(go, "A");
    EXPECT_TRUE(a->IsRunning());
    go.Deactivate();
    EXPECT_FALSE(a->IsRunning());
    // The component's own flag survives deactivation of its game object; only IsRunning combines
    // the two.
    EXPECT_TRUE(a->GetEnabled());
    update->Update();
    late->Update();
    EXPECT_TRUE(g_Calls.empty());
    go.Activate();
    a->SetEnabled(false);
    a->SetEnabled(true); // remove then add: stays registered
    update->Update();
    late->Update();
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"A.Update", "A.LateUpdate"}));
}

// ---- Delayed calls ----

std::vector<std::string> g_Delayed;
// The user pointer must be a terminated string that is still alive when the call runs, hence the
// static arrays in the tests.
void Record(Object*, void* user) { g_Delayed.push_back(static_cast<const char*>(user)); }
int g_Cleanups;
void Cleanup(void*) { ++g_Cleanups; }
// Compares addresses, not text.
bool MatchUser(void* callUser, void* matchData) { return callUser == matchData; }

// The third argument is the delay and the fifth the repeat rate; with a rate of 0 a call runs once
// and is then dropped, so the count ends at 0.
TEST_F(UpdatePasses, DelayedCallsRunInTheirPhasesInSchedulingOrder) {
    GameObject go;
    static char first[] = "first", second[] = "second", fixed[] = "fixed";
    CallDelayed(Record, &go, 0, first, 0, nullptr, DelayedCallManager::kRunDynamicFrameRate);
    CallDelayed(Record, &go, 0, second, 0, nullptr, DelayedCallManager::kRunDynamicFrameRate);
    CallDelayed(Record, &go, 0, fixed, 0, nullptr, DelayedCallManager::kRunFixedFrameRate);
    // The fixture clears only g_Calls, so entries of earlier tests have to be removed here.
    g_Delayed.clear();
    delayed->Update(DelayedCallManager::kAfterLoadingCompleted);
    EXPECT_TRUE(g_Delayed.empty());
    delayed->Update(DelayedCallManager::kRunDynamicFrameRate);
    EXPECT_EQ(g_Delayed, (std::vector<std::string>{"first", "second"}));
    delayed->Update(DelayedCallManager::kRunFixedFrameRate);
    EXPECT_EQ(g_Delayed.back(), "fixed");
    EXPECT_EQ(delayed->GetCallCount(), 0u);
}

// One gated pass plus three frames of two passes each make seven passes, but only three runs: one
// for each frame after the scheduling frame.
TEST_F(UpdatePasses, FrameGatedRepeatingCallRunsOncePerLaterFrame) {
    GameObject go;
    static char tick[] = "tick";
    CallDelayed(Record, &go, 0, tick, -1.0f, nullptr,
                DelayedCallManager::kRunDynamicFrameRate | DelayedCallManager::kWaitForNextFrame);
    g_Delayed.clear();
    delayed->Update(DelayedCallManager::kRunDynamicFrameRate); // same frame: gated
    EXPECT_TRUE(g_Delayed.empty());
    for (int frame = 0; frame < 3; ++frame) {
        time->Update();
        delayed->Update(DelayedCallManager::kRunDynamicFrameRate);
        delayed->Update(DelayedCallManager::kRunDynamicFrameRate); // second pass of the frame
    }
    EXPECT_EQ(g_Delayed.size(), 3u);
    // With a null match function the object and the callback alone select the calls to cancel.
    delayed->CancelCallDelayed(&go, Record, nullptr, nullptr);
    EXPECT_FALSE(delayed->HasDelayedCall(&go, Record, nullptr, nullptr));
}

// Floats near 100000 are about 0.0078 apart, so adding 1e-9 gives the same time again and the call
// stays due. Each pass must still run it once and end instead of looping on it.
TEST_F(UpdatePasses, RepeatingCallWhoseTimeCannotAdvanceRunsOncePerPass) {
    GameObject go;
    static char tiny[] = "tiny";
    time->SetTime(100000.0); // a rate of 1e-9 no longer changes a float this large
    CallDelayed(Record, &go, -1.0f, tiny, 1e-9f, nullptr, DelayedCallManager::kRunDynamicFrameRate);
    g_Delayed.clear();
    delayed->Update(DelayedCallManager::kRunDynamicFrameRate);
    EXPECT_EQ(g_Delayed.size(), 1u);
    delayed->Update(DelayedCallManager::kRunDynamicFrameRate);
    EXPECT_EQ(g_Delayed.size(), 2u);
    delayed->ClearAll();
}

// The object dies before the pass, so the callback is dropped while its cleanup runs once. The
// checks come after the pass and do not tell which of the two steps ran the cleanup.
TEST_F(UpdatePasses, CallsOfADestroyedObjectCleanUpOnceAndNeverRun) {
    GameObject* go = new GameObject();
    static char user[] = "never";
    g_Cleanups = 0;
    CallDelayed(Record, go, 0, user, 0, Cleanup, DelayedCallManager::kRunDynamicFrameRate);
    DestroyObject(go);
    g_Delayed.clear();
    delayed->Update(DelayedCallManager::kRunDynamicFrameRate);
    EXPECT_TRUE(g_Delayed.empty());
    EXPECT_EQ(g_Cleanups, 1);
    EXPECT_EQ(delayed->GetCallCount(), 0u);
}

GameObject* g_Target;
// Cancels Record calls on g_Target that carry the same user pointer as this call. Its own entry
// has another callback and does not match.
void CancelOther(Object*, void* user) {
    g_Delayed.push_back("canceller");
    GetDelayedCallManager()->CancelCallDelayed(g_Target, Record, MatchUser, user);
}

// Both calls share object and user pointer. The canceller was scheduled first, so it removes
// exactly the entry the running pass would visit next.
TEST_F(UpdatePasses, CancellingTheNextCallFromInsideAPassIsSafe) {
    GameObject go;
    g_Target = &go;
    static char victim[] = "victim";
    CallDelayed(CancelOther, &go, 0, victim, 0, nullptr, DelayedCallManager::kRunDynamicFrameRate);
    CallDelayed(Record, &go, 0, victim, 0, nullptr, DelayedCallManager::kRunDynamicFrameRate);
    g_Delayed.clear();
    delayed->Update(DelayedCallManager::kRunDynamicFrameRate);
    EXPECT_EQ(g_Delayed, (std::vector<std::string>{"canceller"}));
    EXPECT_EQ(delayed->GetCallCount(), 0u);
}

} // namespace
