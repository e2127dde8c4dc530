#include "WorldFixture.h"

#include "audio/AudioManager.h"
#include "core/EventQueue.h"
#include "core/ManagerContext.h"
#include "physics/PhysicsManager.h"
#include "platform/wii/WiiMemory.h"
#include "player/PlayerLoop.h"

#include <sdk/dvd.h>
#include <sdk/os.h>
#include <sdk/sdkctl.h>

#include <algorithm>

namespace {

using Journal = std::vector<std::string>;

// The physics manager of slot 10, writing its frame calls into the journal.
struct JournalPhysics : PhysicsManager {
    void ResetInterpolatedTransformPosition() override {
        g_Journal.push_back("physics.Reset");
        PhysicsManager::ResetInterpolatedTransformPosition();
    }
    void FixedUpdate() override {
        g_Journal.push_back("physics.Fixed");
        PhysicsManager::FixedUpdate();
    }
    void DynamicUpdate() override {
        g_Journal.push_back("physics.Dynamic");
        PhysicsManager::DynamicUpdate();
    }
};

// The audio manager of slot 3, writing its frame calls into the journal.
struct JournalAudio : AudioManager {
    void FixedUpdate() override { g_Journal.push_back("audio.Fixed"); }
    void Update() override { g_Journal.push_back("audio.Update"); }
};

struct JournalEvent : EventQueueEvent {
    void Perform() override { g_Journal.push_back("event"); }
};

struct FrameLoop : WorldTest {
    void SetUp() override {
        WorldTest::SetUp();
        // The world's teardown destroys it with the other managers.
        physics = new JournalPhysics();
        SetManagerPtrInContext(ManagerContext::kPhysicsManager, physics);
        audio = new JournalAudio();
        SetManagerPtrInContext(ManagerContext::kAudioManager, audio);
    }
    // The journal of one frame, after the clock moved on by the given time.
    Journal Frame(double seconds = 0.0) {
        AdvanceSeconds(seconds);
        g_Journal.clear();
        PlayerLoop(false);
        return g_Journal;
    }
    static int Count(const Journal& journal, const std::string& entry) {
        return static_cast<int>(std::count(journal.begin(), journal.end(), entry));
    }
    JournalPhysics* physics = nullptr;
    JournalAudio* audio = nullptr;
};

TEST_F(FrameLoop, OneFrameRunsItsPhasesInOrder) {
    Recorder* b = MakeRecorderObject("b", Recorder::kUpdate | Recorder::kFixed | Recorder::kLate);
    MakeRecorderObject("um", Recorder::kUpdateManager);
    for (int mode : {DelayedCallManager::kRunStartupFrame, DelayedCallManager::kRunFixedFrameRate,
                     DelayedCallManager::kRunDynamicFrameRate, DelayedCallManager::kEndOfFrame,
                     DelayedCallManager::kAfterLoadingCompleted})
        ScheduleJournalCall(*b, mode);
    EventQueue::GetEventQueue().Queue(new JournalEvent());

    // The first frame after a reset has exactly one fixed step.
    EXPECT_EQ(Frame(), (Journal{"delayed4", "physics.Reset", "audio.Fixed", "b.FixedUpdate",
                                "physics.Fixed", "delayed1", "physics.Dynamic", "b.Update",
                                "delayed2", "b.LateUpdate", "delayed2", "audio.Update",
                                "um.Update", "event", "delayed32"}));
    // The second frame moves by the nominal step, 0.02 s: one step again.
    EXPECT_EQ(Count(Frame(0.5), "b.FixedUpdate"), 1);
}

TEST_F(FrameLoop, WithoutRenderingNoEndOfFrameCallsRun) {
    Recorder* b = MakeRecorderObject("b", Recorder::kUpdate);
    ScheduleJournalCall(*b, DelayedCallManager::kEndOfFrame);
    g_Journal.clear();
    EXPECT_TRUE(PlayerLoop(true));
    EXPECT_EQ(Count(g_Journal, "b.Update"), 1);
    EXPECT_EQ(Count(g_Journal, "delayed32"), 0);
    EXPECT_EQ(Count(Frame(), "delayed32"), 1);
}

TEST_F(FrameLoop, FixedStepsDueFollowTheClockWithOneInterpolationReset) {
    MakeRecorderObject("b", Recorder::kFixed);
    Frame();
    Frame(); // the nominal step: the game is at 0.02 s, the fixed clock too
    // From here the game follows the clock from 0.02 s on; each case moves it on to a time
    // between two fixed steps of 0.02 s (0.0505, 0.0515, 0.1105, 0.1905).
    struct Case {
        double seconds;
        int steps;
    } cases[] = {{0.0305, 1}, {0.001, 0}, {0.059, 3}, {0.08, 4}};
    for (const Case& c : cases) {
        Journal j = Frame(c.seconds);
        EXPECT_EQ(Count(j, "b.FixedUpdate"), c.steps) << c.seconds;
        EXPECT_EQ(Count(j, "physics.Fixed"), c.steps) << c.seconds;
        EXPECT_EQ(Count(j, "physics.Reset"), c.steps ? 1 : 0) << c.seconds;
        if (c.steps) {
            auto reset = std::find(j.begin(), j.end(), "physics.Reset");
            EXPECT_EQ(reset, std::find(j.begin(), j.end(), "audio.Fixed") - 1);
        }
    }
}

TEST_F(FrameLoop, AWorldWithoutAPhysicsManagerRunsItsFrames) {
    // A disc without physics settings: slot 10 stays empty and the frame goes on without it.
    SetManagerPtrInContext(ManagerContext::kPhysicsManager, nullptr);
    DestroyObject(physics);
    physics = nullptr;
    MakeRecorderObject("b", Recorder::kUpdate | Recorder::kFixed);
    Frame();
    for (double seconds : {0.0305, 0.059}) {
        Journal j = Frame(seconds);
        EXPECT_GE(Count(j, "b.FixedUpdate"), 1) << seconds;
        EXPECT_EQ(Count(j, "b.Update"), 1) << seconds;
        EXPECT_EQ(Count(j, "physics.Fixed") + Count(j, "physics.Dynamic") + Count(j, "physics.Reset"), 0);
    }
}

TEST_F(FrameLoop, AWorldWithoutAnAudioManagerRunsItsFrames) {
    // Before "mainData" is read slot 3 is empty: both audio calls are skipped.
    SetManagerPtrInContext(ManagerContext::kAudioManager, nullptr);
    DestroyObject(audio);
    audio = nullptr;
    MakeRecorderObject("b", Recorder::kUpdate | Recorder::kFixed);
    Frame();
    Journal j = Frame(0.0305);
    EXPECT_EQ(Count(j, "b.FixedUpdate"), 1);
    EXPECT_EQ(Count(j, "b.Update"), 1);
    EXPECT_EQ(Count(j, "audio.Fixed") + Count(j, "audio.Update"), 0);
    EXPECT_EQ(GetAudioManagerPtr(), nullptr);
}

TEST_F(FrameLoop, NoFixedStepWhileTheWorldIsNotPlayingAndNoCatchUpAfter) {
    Recorder* b = MakeRecorderObject("b", Recorder::kUpdate | Recorder::kFixed);
    ScheduleJournalCall(*b, DelayedCallManager::kRunFixedFrameRate);
    SetIsWorldPlaying(false);
    for (double seconds : {0.0, 0.105, 0.105, 0.105}) { // the game reaches 0.23 s
        Journal j = Frame(seconds);
        EXPECT_EQ(Count(j, "b.FixedUpdate"), 0);
        EXPECT_EQ(Count(j, "delayed1"), 0);
        EXPECT_EQ(Count(j, "physics.Reset") + Count(j, "physics.Fixed") +
                      Count(j, "physics.Dynamic"),
                  0);
        EXPECT_EQ(Count(j, "b.Update"), 1); // the frame's own updates still run
    }
    // The steps that fell due meanwhile were consumed, not saved up.
    SetIsWorldPlaying(true);
    Journal j = Frame(0.02); // 0.25 s: only the step at 0.24 s is due
    EXPECT_EQ(Count(j, "b.FixedUpdate"), 1);
    EXPECT_EQ(Count(j, "delayed1"), 1);
}

TEST_F(FrameLoop, DeferredBlocksAreFreedAtTheEndOfTheFrameHoweverMany) {
    Frame();
    const unsigned long before = wii::GetMem2Allocated();
    for (int count : {1, 16, 17, 100}) {
        for (int i = 0; i < count; ++i)
            AddDelayedMemPtr(wii::AllocMem2(64, 32));
        AddDelayedMemPtr(nullptr); // nothing to defer
        EXPECT_EQ(GetDelayedMemPtrCount(), static_cast<UInt32>(count));
        EXPECT_GT(wii::GetMem2Allocated(), before);
        Frame();
        EXPECT_EQ(GetDelayedMemPtrCount(), 0u) << count;
        EXPECT_EQ(wii::GetMem2Allocated(), before) << count;
    }
}

TEST_F(FrameLoop, BlocksDeferredDuringTheFrameAreFreedAtItsEnd) {
    Recorder* b = MakeRecorderObject("b", Recorder::kUpdate);
    Frame();
    const unsigned long before = wii::GetMem2Allocated();
    b->onUpdate = [](Recorder&) {
        for (int i = 0; i < 20; ++i)
            AddDelayedMemPtr(wii::AllocMem2(128, 32));
    };
    Frame();
    EXPECT_EQ(GetDelayedMemPtrCount(), 0u);
    EXPECT_EQ(wii::GetMem2Allocated(), before);
}

TEST_F(FrameLoop, ProfilerSlotsResetAtTheEndOfEachPeriodWhileAsked) {
    struct Case {
        SInt32 periods;
        std::vector<int> resets;
    } cases[] = {{3, {60, 120, 180}}, {-1, {60, 120, 180, 240}}, {0, {}}};
    for (const Case& c : cases) {
        g_time_spent_frames = 0;
        wii::ProfileMainLoop(c.periods, 60);
        std::vector<int> resets;
        for (int frame = 1; frame <= 250; ++frame) {
            PlayerLoop(false);
            // Every frame adds a sample to the frame slot; a reset leaves it empty.
            if (g_ProfileSlots[15].min == 0x7FFFFFFFFFFFFFFFLL)
                resets.push_back(frame);
        }
        EXPECT_EQ(resets, c.resets) << c.periods;
    }
    wii::ProfileMainLoop(0, 0);
    EXPECT_STREQ(g_ProfileSlotNames[0], "AnimationUpdate");
    EXPECT_STREQ(g_ProfileSlotNames[15], "*TotalForUpdate");
}

TEST_F(FrameLoop, ADiscErrorHoldsTheFrameBeforeRenderingUntilTheDriveIsIdle) {
    Recorder* b = MakeRecorderObject("b", Recorder::kUpdate);
    ScheduleJournalCall(*b, DelayedCallManager::kEndOfFrame);
    Frame();
    struct Case {
        s32 status;
        bool held;
    } cases[] = {{DVD_STATE_BUSY, false},        {DVD_STATE_WAITING, false},
                 {DVD_STATE_COVER_OPEN, true},   {DVD_STATE_NO_DISK, true},
                 {DVD_STATE_FATAL_ERROR, true}};
    for (const Case& c : cases) {
        sdkctl_dvd_reset();
        const OSTime start = OSGetTime();
        const OSTime end = start + OSSecondsToTicks(1);
        sdkctl_dvd_status_window(start, end, c.status);
        Journal j = Frame();
        EXPECT_EQ(OSGetTime() >= end, c.held) << c.status;
        EXPECT_EQ(Count(j, "delayed32"), 1) << c.status; // the frame still renders afterwards
        sdkctl_dvd_reset();
        if (OSGetTime() < end)
            sdkctl_advance(end - OSGetTime());
    }
}

TEST(ProfilerMeasurement, KeepsSumSmallestAndLargest) {
    rvlaux::Measurement m;
    for (UInt32 sample : {30u, 5u, 70u})
        m %= sample;
    EXPECT_EQ(m.sum, 105u);
    EXPECT_EQ(m.min, 5);
    EXPECT_EQ(m.max, 70);
    m.reset();
    EXPECT_EQ(m.sum, 0u);
    EXPECT_EQ(m.min, 0x7FFFFFFFFFFFFFFFLL);
    EXPECT_EQ(m.max, 0);
}

} // namespace
