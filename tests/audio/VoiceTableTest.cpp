// The voice table: audio start and shutdown, the posted commands the frame carries out, the
// nested pause and the effect-return fades, with a scripted clock and pumped frames.
#include "AudioTestSupport.h"

#include "platform/wii/WiiMemory.h"
#include "support/AudioData.h"
#include "support/LogCapture.h"

#include <sdk/os.h>

#include <string>

namespace audiotest {
namespace {

// Starts at record `from`, so a caller can note the count first and read back just the calls made
// since; the shutdown test does this. With the default 0 the list covers the whole log, which is
// compared exactly.
std::vector<std::string> CallNames(int from = 0) {
    int count = 0;
    const sdk_ax_call* calls = sdkctl_ax_calls(&count);
    std::vector<std::string> names;
    for (int i = from; i < count; ++i)
        names.push_back(calls[i].name);
    return names;
}

// The bounds are the 24 MB of cached MEM1, from 0x80000000 up to but not including 0x81800000. The
// address must also be a multiple of 32, the cache line size. A null pointer fails the lower
// bound.
bool InMem1Aligned(const void* p) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return a >= 0x80000000u && a < 0x81800000u && a % 32 == 0;
}

TEST(VoiceTable, StartUpCallsInOrderAndPollsReadyWithSleeps) {
    for (int polls : {1, 4}) {
        // Each pass needs an empty call log, because the check below compares the full list from
        // its first entry and then picks calls by position.
        sdkctl_ax_reset();
        sdkctl_ax_set_ready_polls(polls);
        const unsigned long before = wii::GetMem1Allocated();
        const unsigned long blocks = wii::GetMem1AllocationCount();
        const s64 start = sdkctl_now();
        InitializeAX();
        EXPECT_EQ(CallNames(), (std::vector<std::string>{
                                   "AIInit", "AXInitSpecifyMem", "AXRegisterCallback",
                                   "MIXInitSpecifyMem", "SYNInitSpecifyMem", "AXARTInit", "SEQInit",
                                   "AXSetMode", "AXARTSet3DDistanceScale", "AXARTSet3DDopplerScale"}));
        int count = 0;
        const sdk_ax_call* calls = sdkctl_ax_calls(&count);
        // The positions follow the order checked above: 1 is AXInitSpecifyMem, 3
        // MIXInitSpecifyMem, 4 SYNInitSpecifyMem, 7 AXSetMode, 8 and 9 the two 3D scales. A call
        // added to start-up shifts these indices, so both places must change together.
        EXPECT_EQ(calls[1].pointer, AudioManager::s_AxMem);
        EXPECT_EQ(calls[1].value, 96);
        EXPECT_EQ(calls[2].pointer, reinterpret_cast<const void*>(&axFrameCallback));
        EXPECT_EQ(calls[3].pointer, AudioManager::s_MixMem);
        EXPECT_EQ(calls[4].pointer, AudioManager::s_SynMem);
        EXPECT_EQ(calls[7].value, 0);
        EXPECT_EQ(calls[8].scale, 1.0f);
        EXPECT_EQ(calls[9].scale, 1.0f);
        for (void* block : {AudioManager::s_AxMem, AudioManager::s_MixMem, AudioManager::s_SynMem})
            EXPECT_TRUE(InMem1Aligned(block)) << block;
        EXPECT_EQ(wii::GetMem1AllocationCount() - blocks, 3u);
        const unsigned long bytes = wii::GetMem1Allocated() - before;
        // Per voice the three blocks take 744 + 180 + 148 = 1072 bytes, so 96 voices need 102912.
        // The upper bound leaves less than 192 bytes in total for rounding and bookkeeping, on
        // average 64 for each block.
        EXPECT_GE(bytes, 96u * (744 + 180 + 148));
        EXPECT_LT(bytes, 96u * (744 + 180 + 148) + 3 * 64);
        int ai = 0, ax = 0;
        sdkctl_ax_polls(&ai, &ax);
        // The check that succeeds is counted too. With 4 polls not ready, each of the two counters
        // reads 5.
        EXPECT_EQ(ai, polls + 1);
        EXPECT_EQ(ax, polls + 1);
        // There is a sleep after each failed check and none after the successful one. With 4 polls
        // that is 4 sleeps in each of two waits, so at least 80 us and less than 90 us; one sleep
        // too many breaks the upper bound.
        EXPECT_GE(sdkctl_now() - start, 2 * polls * OSMicrosecondsToTicks(10)) << "10 us between polls";
        EXPECT_LT(sdkctl_now() - start, (2 * polls + 1) * OSMicrosecondsToTicks(10));
        EXPECT_EQ(AudioManager::GetMaxVoices(), 96);
        FreeAX();
        EXPECT_EQ(wii::GetMem1Allocated(), before);
    }
    sdkctl_ax_reset();
}

TEST(VoiceTable, ShutdownStopsEveryLibraryInOrderAndNoFrameRunsAfter) {
    sdkctl_ax_reset();
    InitializeAX();
    sdkctl_advance(AX_FRAME_TICKS * 3);
    const unsigned long before = wii::GetMem1Allocated();
    int from = 0;
    // Takes just the number of calls logged so far, which becomes the index of the first shutdown
    // call.
    sdkctl_ax_calls(&from);
    FreeAX();
    EXPECT_EQ(CallNames(from), (std::vector<std::string>{"AXRegisterCallback", "AXARTQuit", "SEQQuit",
                                                         "SYNQuit", "MIXQuit", "AXQuit", "AIReset"}));
    int count = 0;
    EXPECT_EQ(sdkctl_ax_calls(&count)[from].pointer, nullptr) << "the callback removed";
    EXPECT_GE(before - wii::GetMem1Allocated(), 96u * (744 + 180 + 148)) << "the three blocks released";
    EXPECT_EQ(AudioManager::s_AxMem, nullptr);
    // The frame count is taken after shutdown and must stay the same while the clock moves on by
    // five frame lengths.
    const u64 frames = sdkctl_ax_frames();
    sdkctl_advance(AX_FRAME_TICKS * 5);
    EXPECT_EQ(sdkctl_ax_frames(), frames);
    sdkctl_ax_reset();
}

// Adds a short PCM sound to the started audio system, so that a test can acquire a voice that is
// ready to run. The sound belongs to the fixture and must outlive the voices that read it.
class VoiceTableCommands : public AudioStarted {
protected:
    void SetUp() override {
        AudioStarted::SetUp();
        // Half a second of a tone, once.
        m_Data.reset(new SoundData(testsupport::Pcm16Bytes(testsupport::Sine(500, 0.5, 32000, 16000))));
    }
    // The base is torn down first, so the sample memory still exists while the audio system goes
    // away. Releasing the sound earlier could leave a running voice pointing at freed memory.
    void TearDown() override {
        AudioStarted::TearDown();
        m_Data.reset();
    }
    // Returns a voice that is set up but not started. The byte address is halved because 16-bit
    // samples are addressed in units of two bytes. A failed acquire is reported with EXPECT, since
    // ASSERT cannot be used in a function that returns a value, and the null pointer is then
    // passed on to the test.
    _AXVPB* Acquire(RecordingOwner& owner, UInt32 samples = 16000, UInt32 priority = 10) {
        _AXVPB* v = AudioManager::AcquireVoice(priority, &owner);
        EXPECT_NE(v, nullptr);
        if (v)
            SetUpPcm16(v, m_Data->Physical() / 2, samples);
        return v;
    }
    std::unique_ptr<SoundData> m_Data;
};

TEST_F(VoiceTableCommands, TheLastCommandPostedBeforeAFrameIsCarriedOut) {
    RecordingOwner owner;
    _AXVPB* v = Acquire(owner);
    EXPECT_TRUE(AudioManager::IsInitializing(v)) << "acquired, never started";
    EXPECT_FALSE(AudioManager::IsPlaying(v));
    EXPECT_EQ(AudioManager::CountAllocatedVoices(), 1);
    // An entry holds one posted command, so the stop replaces the run before a frame has seen it.
    // The voice goes to stopped without having played.
    AudioManager::RunVoice(v);
    AudioManager::StopVoice(v);
    Frames();
    EXPECT_TRUE(AudioManager::IsStopped(v));
    EXPECT_FALSE(AudioManager::IsPlaying(v));
    EXPECT_EQ(v->pb.state, AX_PB_STATE_STOP);

    AudioManager::RunVoice(v);
    EXPECT_EQ(v->pb.state, AX_PB_STATE_STOP) << "nothing happens before the frame";
    EXPECT_FALSE(AudioManager::IsPlaying(v));
    // The query takes the posted command into account as well as the state: the hardware state is
    // still STOP here, yet the voice no longer counts as stopped.
    EXPECT_FALSE(AudioManager::IsStopped(v)) << "a posted run: about to play";
    Frames();
    EXPECT_TRUE(AudioManager::IsPlaying(v)) << "started and playing in one pass";
    EXPECT_FALSE(AudioManager::IsInitializing(v));
    EXPECT_EQ(v->pb.state, AX_PB_STATE_RUN);
}

TEST_F(VoiceTableCommands, AVoiceThatEndsTellsItsOwnerOnceAndReadsAsStopped) {
    RecordingOwner owner;
    // 500 samples run out well within the 12 frames pumped below. The frames left over show that
    // the end is not reported a second time.
    _AXVPB* v = Acquire(owner, 500);
    AudioManager::RunVoice(v);
    Frames(12);
    ASSERT_EQ(owner.stopped.size(), 1u);
    EXPECT_EQ(owner.stopped[0], v);
    EXPECT_TRUE(AudioManager::IsStopped(v));
    EXPECT_TRUE(owner.dropped.empty());
}

TEST_F(VoiceTableCommands, AFreedVoiceLeavesTheTableAtTheNextFrame) {
    RecordingOwner owner;
    _AXVPB* a = Acquire(owner);
    _AXVPB* b = Acquire(owner);
    AudioManager::RunVoice(a);
    Frames();
    ASSERT_EQ(AudioManager::CountAllocatedVoices(), 2);
    // Freeing is a posted command like run and stop, so the entry and the platform's voice are
    // both held until the frame carries it out.
    AudioManager::FreeVoice(a);
    EXPECT_EQ(AudioManager::CountAllocatedVoices(), 2) << "until the next frame";
    Frames();
    EXPECT_EQ(AudioManager::CountAllocatedVoices(), 1);
    EXPECT_EQ(AudioManager::s_VoiceInfos[a->index].voice, nullptr);
    EXPECT_EQ(sdkctl_ax_voices_acquired(), 1) << "given back to the platform";
    // An empty entry: nothing happens.
    AudioManager::FreeVoice(a);
    // The record can still be read after it was given back, but its table entry is empty. The run
    // must therefore be ignored; otherwise it would start a voice that nobody holds.
    AudioManager::RunVoice(a);
    Frames();
    EXPECT_EQ(AudioManager::CountAllocatedVoices(), 1);
    EXPECT_EQ(a->pb.state, AX_PB_STATE_STOP);
    EXPECT_TRUE(owner.stopped.empty());
    EXPECT_TRUE(owner.dropped.empty());
    (void)b;
}

TEST_F(VoiceTableCommands, APlatformDropTellsTheOwnerAndClearsTheEntry) {
    RecordingOwner weak, strong;
    std::vector<_AXVPB*> held;
    for (int i = 0; i < 96; ++i)
        held.push_back(Acquire(weak, 16000, i == 17 ? 5 : 10));
    // Voice 17 is the one with the lowest priority, 5 against 10 for the other 95, so a stronger
    // request must pick it. It is running when it is taken, which shows that the old state does
    // not carry over.
    AudioManager::RunVoice(held[17]);
    Frames();
    EXPECT_EQ(AudioManager::AcquireVoice(5, &strong), nullptr) << "not of equal priority";
    _AXVPB* taken = AudioManager::AcquireVoice(12, &strong);
    ASSERT_EQ(taken, held[17]);
    ASSERT_EQ(weak.dropped.size(), 1u);
    EXPECT_EQ(weak.dropped[0], held[17]);
    // The drop of the old owner happens inside the acquire call, on the same entry that the new
    // owner then gets. The entry must be cleared before the new voice is stored, or the new owner
    // would lose it or inherit a playing state.
    EXPECT_EQ(AudioManager::s_VoiceInfos[17].voice, taken) << "stored for the new owner";
    EXPECT_EQ(AudioManager::s_VoiceInfos[17].command, AudioManager::kCommandNone);
    EXPECT_EQ(AudioManager::s_VoiceInfos[17].state, AudioManager::kStateInitial);
    EXPECT_TRUE(AudioManager::IsInitializing(taken));
}

TEST_F(VoiceTableCommands, AFreedVoiceTakenBeforeTheNextFrameNeverReachesItsFormerOwner) {
    // The former owner stays alive and records: a source that freed its voice may be destroyed
    // before the next frame, so nothing may reach it once the free is posted.
    RecordingOwner former, strong;
    std::vector<_AXVPB*> held;
    for (int i = 0; i < 96; ++i)
        held.push_back(Acquire(former, 16000, i == 30 ? 5 : 10));
    AudioManager::RunVoice(held[30]);
    Frames();
    ASSERT_TRUE(AudioManager::IsPlaying(held[30]));
    AudioManager::FreeVoice(held[30]);
    // The free is still only posted, so the platform counts all 96 voices as in use and takes the
    // weakest, number 30. Acquiring must also discard that posted free, or the next frame would
    // release the voice under its new owner.
    _AXVPB* taken = AudioManager::AcquireVoice(12, &strong);
    ASSERT_EQ(taken, held[30]);
    EXPECT_TRUE(former.dropped.empty()) << "the drop skips a voice whose free is posted";
    // The new owner plays a short sound to its end.
    SetUpPcm16(taken, m_Data->Physical() / 2, 200);
    AudioManager::RunVoice(taken);
    Frames();
    EXPECT_TRUE(AudioManager::IsPlaying(taken)) << "the free posted before is gone";
    EXPECT_EQ(AudioManager::CountAllocatedVoices(), 96);
    Frames(4);
    EXPECT_TRUE(AudioManager::IsStopped(taken));
    ASSERT_EQ(strong.stopped.size(), 1u) << "the end goes to the new owner";
    EXPECT_EQ(strong.stopped[0], taken);
    EXPECT_TRUE(former.dropped.empty());
    EXPECT_TRUE(former.stopped.empty());
    EXPECT_TRUE(strong.dropped.empty());
}

TEST_F(VoiceTableCommands, AVoiceWithoutAnOwnerEndsQuietly) {
    _AXVPB* v = AudioManager::AcquireVoice(10, nullptr);
    ASSERT_NE(v, nullptr);
    SetUpPcm16(v, m_Data->Physical() / 2, 200);
    AudioManager::RunVoice(v);
    Frames(5);
    EXPECT_EQ(v->pb.state, AX_PB_STATE_STOP);
    // The end of a sound stops the voice but does not free it, so the entry stays allocated and
    // can be run again. The owner pointer is null here and must be checked before it is told
    // anything.
    EXPECT_TRUE(AudioManager::IsStopped(v)) << "the end is taken without telling anyone";
    EXPECT_EQ(AudioManager::CountAllocatedVoices(), 1);
    // It plays again on a new run and ends the same way.
    SetUpPcm16(v, m_Data->Physical() / 2, 200);
    AudioManager::RunVoice(v);
    Frames();
    EXPECT_TRUE(AudioManager::IsPlaying(v));
    Frames(4);
    EXPECT_TRUE(AudioManager::IsStopped(v));
}

// ---- Pause nesting ----

class VoicePause : public VoiceTableCommands {};

// The four voices cover the states an entry can be in when the pause comes: playing, run posted
// but not carried out, never started, and playing but given a new command during the pause.
TEST_F(VoicePause, NestedPausesStopAndRestoreEveryVoice) {
    RecordingOwner owner;
    _AXVPB* playing = Acquire(owner);
    _AXVPB* pending = Acquire(owner);
    _AXVPB* idle = Acquire(owner);
    _AXVPB* changed = Acquire(owner);
    AudioManager::RunVoice(playing);
    AudioManager::RunVoice(changed);
    Frames(2);
    AudioManager::RunVoice(pending); // posted, not yet carried out
    const u32 where = playing->pb.addr.currentAddress;

    // The frame callback runs from an interrupt. With interrupts disabled, no frame can see the
    // table half saved or half restored.
    BOOL level = OSDisableInterrupts();
    PauseAxVoices(true);
    PauseAxVoices(true);
    OSRestoreInterrupts(level);
    // The counter holds the nesting depth. Only the first pause may save the states: after it
    // every entry reads as not started, so saving again at depth 2 would overwrite the playing
    // state with that.
    EXPECT_EQ(AudioManager::s_VoicesStateSaved, 2);
    for (_AXVPB* v : {playing, pending, idle, changed})
        EXPECT_TRUE(AudioManager::IsInitializing(v)) << "every entry reads as not started";
    EXPECT_EQ(playing->pb.state, AX_PB_STATE_STOP);
    Frames(3);
    EXPECT_EQ(playing->pb.addr.currentAddress, where) << "silent while paused";
    EXPECT_EQ(pending->pb.state, AX_PB_STATE_STOP);
    // An entry that gets a new command during the pause keeps it.
    AudioManager::StopVoice(changed);

    level = OSDisableInterrupts();
    PauseAxVoices(false);
    OSRestoreInterrupts(level);
    // The first resume just lowers the depth from 2 to 1; entries and voices are left alone until
    // it reaches 0.
    EXPECT_EQ(AudioManager::s_VoicesStateSaved, 1);
    EXPECT_EQ(playing->pb.state, AX_PB_STATE_STOP) << "one resume is not enough";
    Frames();
    EXPECT_FALSE(AudioManager::IsPlaying(playing));

    level = OSDisableInterrupts();
    PauseAxVoices(false);
    OSRestoreInterrupts(level);
    EXPECT_EQ(AudioManager::s_VoicesStateSaved, 0);
    EXPECT_EQ(playing->pb.state, AX_PB_STATE_RUN) << "restarted at once";
    EXPECT_EQ(playing->pb.addr.currentAddress, where) << "where it stopped";
    EXPECT_TRUE(AudioManager::IsPlaying(playing));
    // A voice that was playing is set running by the resume itself, while a saved run command goes
    // back into the entry and is carried out by the following frame.
    EXPECT_EQ(pending->pb.state, AX_PB_STATE_STOP) << "its run waits for the next frame";
    Frames();
    EXPECT_TRUE(AudioManager::IsPlaying(pending));
    EXPECT_TRUE(AudioManager::IsInitializing(idle));
    EXPECT_TRUE(AudioManager::IsStopped(changed)) << "kept its new command";
    EXPECT_GT(playing->pb.addr.currentAddress, where);
}

TEST_F(VoicePause, TheSavedStateComesBackOnlyIntoTheVoiceItWasSavedFrom) {
    RecordingOwner first, second;
    // In each case the entry changes hands or is emptied while its playing state is saved. The
    // last resume must not give that state to whoever holds the entry by then.
    struct Case {
        const char* name;
        bool freed; // the entry's voice is freed during the pause (else the platform takes it)
        bool reacquired;
    } cases[] = {
        {"freed and the record acquired again", true, true},
        {"freed", true, false},
        {"taken by a stronger request", false, true},
    };
    for (const Case& c : cases) {
        _AXVPB* v = Acquire(first);
        AudioManager::RunVoice(v);
        Frames(2);
        ASSERT_TRUE(AudioManager::IsPlaying(v)) << c.name;
        BOOL level = OSDisableInterrupts();
        PauseAxVoices(true);
        OSRestoreInterrupts(level);
        _AXVPB* again = nullptr;
        if (c.freed) {
            AudioManager::FreeVoice(v);
            Frames();
            if (c.reacquired)
                again = Acquire(second);
        } else {
            // Every other voice held, so the stronger request takes this one.
            std::vector<_AXVPB*> held;
            while (_AXVPB* h = AXAcquireVoice(30, nullptr, 0))
                held.push_back(h);
            again = Acquire(second, 16000, 31);
            for (_AXVPB* h : held)
                AXFreeVoice(h);
        }
        // The new holder has the same record at the same address and index, so comparing voice
        // pointers is not enough to tell that the saved state belongs to someone else.
        if (c.reacquired) {
            ASSERT_EQ(again, v) << c.name << ": the same record";
        }
        level = OSDisableInterrupts();
        PauseAxVoices(false);
        OSRestoreInterrupts(level);
        // Checked before the next frame, because a resume restarts saved playing voices at once.
        EXPECT_EQ(v->pb.state, AX_PB_STATE_STOP) << c.name << ": not set running";
        Frames();
        if (c.reacquired) {
            EXPECT_TRUE(AudioManager::IsInitializing(again)) << c.name << ": acquired, never started";
        } else {
            EXPECT_EQ(AudioManager::CountAllocatedVoices(), 0) << c.name;
        }
        EXPECT_TRUE(second.stopped.empty()) << c.name;
        if (again)
            AudioManager::FreeVoice(again);
        // The free above is carried out in this frame, so the next case starts with an empty
        // entry.
        Frames();
    }
}

TEST_F(VoicePause, AResumeWithoutAPauseChangesNothing) {
    RecordingOwner owner;
    _AXVPB* stopped = Acquire(owner);
    AudioManager::RunVoice(stopped);
    Frames();
    // A pause and resume long ago leaves saved bytes that must not come back.
    BOOL level = OSDisableInterrupts();
    // This balanced pair saves the voice as playing and restores it, which leaves that state
    // behind in the save area with the depth back at 0.
    PauseAxVoices(true);
    PauseAxVoices(false);
    OSRestoreInterrupts(level);
    AudioManager::StopVoice(stopped);
    Frames();
    ASSERT_TRUE(AudioManager::IsStopped(stopped));
    // A resume restores into entries that read as not started. Setting that state by hand makes
    // this entry one that would accept the stale playing state if the depth were not checked.
    AudioManager::s_VoiceInfos[stopped->index].state = AudioManager::kStateInitial; // as after a stop and rewind
    testsupport::LogCapture log;
    level = OSDisableInterrupts();
    PauseAxVoices(false);
    PauseAxVoices(false);
    OSRestoreInterrupts(level);
    EXPECT_EQ(AudioManager::s_VoicesStateSaved, 0) << "no wrap to 255";
    const std::string report = "PauseAxVoices: a resume without a pause is ignored";
    const std::string all = log.All();
    EXPECT_NE(all.find(report), std::string::npos) << all;
    // The first and the last match are at the same position, so the text occurs exactly once
    // although two unmatched resumes were made.
    EXPECT_EQ(all.find(report), all.rfind(report)) << "reported once: " << all;
    EXPECT_EQ(stopped->pb.state, AX_PB_STATE_STOP) << "not restarted from the stale save";
    EXPECT_EQ(AudioManager::s_VoiceInfos[stopped->index].state, AudioManager::kStateInitial);
    // Later pauses still act.
    AudioManager::RunVoice(stopped);
    Frames();
    level = OSDisableInterrupts();
    PauseAxVoices(true);
    OSRestoreInterrupts(level);
    EXPECT_EQ(stopped->pb.state, AX_PB_STATE_STOP);
    level = OSDisableInterrupts();
    // Brings the depth back to 0, since the counter is static and is not tied to this test's
    // voice.
    PauseAxVoices(false);
    OSRestoreInterrupts(level);
}

TEST_F(VoicePause, ThePauseKeepsTheCallersInterruptsDisabled) {
    BOOL level = OSDisableInterrupts();
    PauseAxVoices(true);
    // OSEnableInterrupts returns the previous setting, so false means that they were disabled. The
    // call also enables them, which is why they are disabled again before the resume.
    EXPECT_FALSE(OSEnableInterrupts()) << "still disabled after the pause";
    OSDisableInterrupts();
    PauseAxVoices(false);
    EXPECT_FALSE(OSEnableInterrupts());
    OSRestoreInterrupts(level);
}

// ---- Effect returns ----

class EffectReturn : public AudioStarted {
protected:
    // Pumps the clock to a frame and returns the volume set for return A, after checking that B
    // and C were given the same value.
    static UInt16 ReturnAfterFrame() {
        Frames();
        EXPECT_EQ(AXGetAuxBReturnVolume(), AXGetAuxAReturnVolume());
        EXPECT_EQ(AXGetAuxCReturnVolume(), AXGetAuxAReturnVolume());
        return AXGetAuxAReturnVolume();
    }
};

TEST_F(EffectReturn, FullRightAfterPowerOn) {
    EXPECT_EQ(ReturnAfterFrame(), 32768);
    // The clock starts in 2010: stamps of 0 lie long ago.
    EXPECT_EQ(AudioManager::EffectReturnVolume(UInt64(OSGetTime())), 32768);
}

TEST_F(EffectReturn, AnUnmuteRisesOverFiveSeconds) {
    const UInt64 t = UInt64(OSGetTime());
    // Sets the start stamp directly and passes the time as an argument, so the curve can be
    // checked at exact points without moving the clock.
    AudioManager::s_VoiceIncreaseStart = t;
    // The time base runs at a quarter of the bus clock, so this is the number of ticks in one
    // millisecond.
    const UInt64 ms = OS_BUS_CLOCK / 4000;
    // The volume is 32768 * elapsed / 5000 ms, rounded down: 1 ms gives 6.55, so 6, and 4999 ms
    // gives 32761.4, so 32761. From 5000 ms on it stays at 32768.
    struct Case {
        UInt64 after;
        UInt16 volume;
    } cases[] = {{0, 0}, {ms, 6}, {2500 * ms, 16384}, {4999 * ms, 32761}, {5000 * ms, 32768},
                 {60000 * ms, 32768}};
    for (const Case& c : cases)
        EXPECT_EQ(AudioManager::EffectReturnVolume(t + c.after), c.volume) << c.after / ms;
    // The same through the frame.
    AudioManager::GraduallyUnmute();
    // The volume rises by about 6.55 per millisecond, so a value below 40 means that the frame
    // came within roughly 6 ms of the unmute.
    EXPECT_LT(ReturnAfterFrame(), 40);
}

TEST_F(EffectReturn, AMuteFallsOverFiveSecondsThenIsFullAgain) {
    Frames(10);
    AudioManager::GraduallyMute();
    // Reads back the stamp that the mute just wrote, so the offsets below are exact.
    const UInt64 t = AudioManager::s_VoiceDecreaseStart;
    const UInt64 ms = OS_BUS_CLOCK / 4000;
    EXPECT_EQ(AudioManager::EffectReturnVolume(t), 32768);
    // A quarter of the fade has passed, so three quarters of 32768 remain. At 4999 ms 1/5000 is
    // left, 6.55, which is rounded down to 6.
    EXPECT_EQ(AudioManager::EffectReturnVolume(t + 1250 * ms), 24576);
    EXPECT_EQ(AudioManager::EffectReturnVolume(t + 2500 * ms), 16384);
    EXPECT_EQ(AudioManager::EffectReturnVolume(t + 4999 * ms), 6);
    EXPECT_EQ(AudioManager::EffectReturnVolume(t + 5000 * ms), 32768) << "the up value, not 0";
    // Stops one frame short of the middle of the fade, because ReturnAfterFrame moves the clock on
    // itself. The tolerance of 30 allows for a little under 5 ms of difference.
    sdkctl_advance(OSMillisecondsToTicks(2500) - AX_FRAME_TICKS);
    EXPECT_NEAR(ReturnAfterFrame(), 16384, 30);
    // A mute while an unmute still rises falls from the up value.
    AudioManager::s_VoiceIncreaseStart = t;
    // Both fades now start at t. After 2500 ms the rise has reached 16384 and the fall halves
    // that, giving 8192.
    EXPECT_EQ(AudioManager::EffectReturnVolume(t + 2500 * ms), 8192);
}

} // namespace
} // namespace audiotest
