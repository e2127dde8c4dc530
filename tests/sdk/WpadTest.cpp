/*
 * Exercises the simulated remotes, from connection and button samples to motor, speaker and tuning
 * calls, and the text files that script them. The fixture puts simulated time on a sample tick and
 * keeps it in t0, so tests can name exact ticks. A test sets up states or commands, moves time on
 * with sdkctl_run_until or sdkctl_advance, then reads the samples, logs or completions. The
 * input-file tests build on the same fixture: they write a script, load it and look at its effects
 * just before and at the scheduled moments. The library's state is global, so each test starts and
 * ends with a reset.
 */
#include "support/TempDir.h"

#include <sdk/kpad.h>
#include <sdk/os.h>
#include <sdk/sdkctl.h>
#include <sdk/wpad.h>

#include <gtest/gtest.h>

#include <sdk/dvd.h>
#include <sdk/nand.h>
#include <sdk/sdkctl_hbm.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Ticks from one sample to the next. Ten of these make three 60 Hz frames, so a sample comes every
// 5 ms.
constexpr s64 P = SDK_KPAD_SAMPLE_TICKS;
// The valid channels are 0 to 3. These are the values just outside on both sides, some further
// off, and the extremes, where an index calculation could overflow.
const s32 kBadChannels[] = {-1, 4, 5, 100, INT_MIN, INT_MAX};

// One callback as it arrived, with the simulated time of its arrival, so that a test can check
// when a reply came as well as what it said.
struct Completion {
    long chan;
    long result;
    s64 tick;
};
// Global because the callback receives just a channel and a result, with no pointer through which
// a test could pass its own list.
std::vector<Completion> g_completions;

// Passed as the callback wherever a test wants to see the completion. Calls are appended, so the
// list also shows their order.
void Record(long chan, long result) { g_completions.push_back({chan, result, sdkctl_now()}); }

// Common ground for the tests below: no remotes, an empty completion list and a clock that stands
// exactly on a sample tick.
class Wpad : public ::testing::Test {
protected:
    void SetUp() override {
        sdkctl_wpad_reset();
        g_completions.clear();
        // Start on a sample tick so sample times are t0 + k * P.
        sdkctl_run_until((sdkctl_now() / P + 1) * P);
        // The target is the next tick even when the clock is already on one: from 2P or from 2.5P
        // it goes to 3P. The first sample a test can receive is therefore the one at t0 + P.
        t0 = sdkctl_now();
    }
    void TearDown() override { sdkctl_wpad_reset(); }

    // Builds a state with these buttons and everything else zero, extension included. The memset
    // matters because the local record would otherwise hold stray values in the fields a test does
    // not set.
    static KPADStatus Held(u32 held) {
        KPADStatus s;
        std::memset(&s, 0, sizeof(s));
        s.held = held;
        return s;
    }

    s64 t0 = 0;
};

TEST_F(Wpad, ProbeFollowsTheConnection) {
    // A marker value, so that the check below proves the failed probe wrote the type.
    u32 type = 77;
    EXPECT_EQ(WPADProbe(0, &type), WPAD_ERR_NO_CONTROLLER);
    EXPECT_EQ(type, u32(WPAD_DEV_NOT_FOUND));
    EXPECT_EQ(WPADProbe(0, nullptr), WPAD_ERR_NO_CONTROLLER);

    sdkctl_wpad_connect(2, WPAD_DEV_NUNCHUK);
    EXPECT_EQ(WPADProbe(2, &type), WPAD_ERR_NONE);
    EXPECT_EQ(type, u32(WPAD_DEV_NUNCHUK));
    EXPECT_TRUE(sdkctl_wpad_connected(2));
    sdkctl_wpad_connect(2, WPAD_DEV_CORE); // the nunchuk is unplugged
    EXPECT_EQ(WPADProbe(2, &type), WPAD_ERR_NONE);
    EXPECT_EQ(type, u32(WPAD_DEV_CORE));

    // The results the Home button menu counts as "present".
    for (s32 result : {WPAD_ERR_BUSY, WPAD_ERR_TRANSFER, WPAD_ERR_INVALID, WPAD_ERR_CORRUPTED}) {
        // The forced result is returned although the remote is still connected.
        sdkctl_wpad_set_probe_result(2, result);
        EXPECT_EQ(WPADProbe(2, nullptr), result);
    }
    // Back to normal, so that the probe after the disconnect reports the missing remote and not a
    // forced result.
    sdkctl_wpad_set_probe_result(2, WPAD_ERR_NONE);

    WPADDisconnect(2);
    EXPECT_EQ(WPADProbe(2, &type), WPAD_ERR_NO_CONTROLLER);
    EXPECT_EQ(type, u32(WPAD_DEV_NOT_FOUND));
    EXPECT_FALSE(sdkctl_wpad_connected(2));
    KPADStatus s[KPAD_MAX_READ_BUFS];
    // Ten sample periods pass without a remote, and none of them leaves a sample behind.
    sdkctl_advance(10 * P);
    EXPECT_EQ(KPADRead(2, s, KPAD_MAX_READ_BUFS), 0);
}

TEST_F(Wpad, BadChannelsAreRefusedWithoutTouchingMemory) {
    // All four real channels are connected and have samples waiting, so a bad index that was
    // wrapped or clamped into range would show up as a change to one of them.
    for (s32 chan = 0; chan < 4; ++chan)
        sdkctl_wpad_connect(chan, WPAD_DEV_CORE);
    sdkctl_advance(4 * P);
    for (s32 chan : kBadChannels) {
        u32 type = 77;
        EXPECT_EQ(WPADProbe(chan, &type), WPAD_ERR_INVALID) << chan;
        // Unlike the probe of an empty channel, which writes "not found", a refused channel leaves
        // the type alone.
        EXPECT_EQ(type, 77u);
        KPADStatus samples[2];
        // A fill pattern makes a stray write visible: the byte loops below look for anything that
        // is no longer 0xA5.
        std::memset(samples, 0xA5, sizeof(samples));
        EXPECT_EQ(KPADRead(chan, samples, 2), 0) << chan;
        WPADInfo info;
        std::memset(&info, 0xA5, sizeof(info));
        EXPECT_EQ(WPADGetInfoAsync(chan, &info, Record), WPAD_ERR_INVALID) << chan;
        EXPECT_EQ(WPADControlSpeaker(chan, WPAD_SPEAKER_ON, Record), WPAD_ERR_INVALID);
        EXPECT_FALSE(WPADCanSendStreamData(chan));
        const u8 block[WPAD_STREAM_BLOCK_SIZE] = {};
        EXPECT_EQ(WPADSendStreamData(chan, block, sizeof(block)), WPAD_ERR_INVALID);
        EXPECT_EQ(KPADCalibrateDPD(chan), WPAD_ERR_INVALID);
        // The calls from here on return nothing to check. Their effects are looked for after the
        // loop, in the motor log, the connections and the tuning.
        WPADControlMotor(chan, WPAD_MOTOR_RUMBLE);
        WPADDisconnect(chan);
        KPADSetPosParam(chan, 1, 2);
        KPADDisableDPD(chan);
        sdkctl_wpad_connect(chan, WPAD_DEV_CORE);
        sdkctl_kpad_at(t0, chan, &samples[0]);
        sdkctl_kpad_push(chan, &samples[0]);
        EXPECT_FALSE(sdkctl_wpad_connected(chan));

        // Both records are compared byte by byte, padding included, so a write to a field nobody
        // thought of is found too.
        const u8* bytes = reinterpret_cast<const u8*>(samples);
        for (size_t i = 0; i < sizeof(samples); ++i)
            ASSERT_EQ(bytes[i], 0xA5) << chan;
        bytes = reinterpret_cast<const u8*>(&info);
        for (size_t i = 0; i < sizeof(info); ++i)
            ASSERT_EQ(bytes[i], 0xA5) << chan;
    }
    // Null and empty buffers are refused too, and consume nothing.
    EXPECT_EQ(KPADRead(0, nullptr, 16), 0);
    KPADStatus one;
    EXPECT_EQ(KPADRead(0, &one, 0), 0);
    // A sample can still be had, so the null and the zero-length read before it did not use up
    // what was waiting.
    EXPECT_EQ(KPADRead(0, &one, 1), 1);
    EXPECT_EQ(WPADGetInfoAsync(0, nullptr, Record), WPAD_ERR_INVALID);

    // Long enough for a reply to arrive if one of the refused requests had been scheduled after
    // all.
    sdkctl_advance(SDK_WPAD_REPLY_TICKS);
    EXPECT_TRUE(g_completions.empty());
    // Starts at -1 so that a 0 must have been written by the call. A bad channel is not even
    // logged, whereas a valid channel without a remote is logged with its refusal.
    int count = -1;
    sdkctl_wpad_motor_log(&count);
    EXPECT_EQ(count, 0);
    sdkctl_wpad_speaker_log(&count);
    EXPECT_EQ(count, 0);
    // The loop above tried to disconnect, to set the play radius and sensitivity to 1 and 2, and
    // to turn the pointer off. Each real channel must still have its starting values.
    for (s32 chan = 0; chan < 4; ++chan) {
        EXPECT_TRUE(sdkctl_wpad_connected(chan)) << chan;
        EXPECT_EQ(sdkctl_kpad_tuning()->chan[chan].posSensitivity, 0.0f);
        EXPECT_EQ(sdkctl_kpad_tuning()->chan[chan].pointerEnabled, 1);
    }
}

// Three states are scheduled and four samples read, which covers a press, an unchanged hold, a
// second button and the release of both.
TEST_F(Wpad, TimelineSamplesComeNewestFirstWithPressedAndReleased) {
    sdkctl_wpad_connect(1, WPAD_DEV_NUNCHUK);
    KPADStatus a = Held(WPAD_BUTTON_A);
    a.pointer = {0.25f, -0.5f};
    a.pointerValid = 1;
    a.ext.nunchuk.stick = {0.5f, 1};
    const KPADStatus ab = Held(WPAD_BUTTON_A | WPAD_BUTTON_B);
    const KPADStatus none = Held(0);
    sdkctl_kpad_at(t0 + P, 1, &a);
    // One tick before a sample. The sample at 2P still sees A alone, and the one at 3P is the
    // first to see both buttons.
    sdkctl_kpad_at(t0 + 3 * P - 1, 1, &ab); // in force from the sample at t0 + 3P
    sdkctl_kpad_at(t0 + 4 * P, 1, &none);

    KPADStatus s[KPAD_MAX_READ_BUFS];
    EXPECT_EQ(KPADRead(1, s, KPAD_MAX_READ_BUFS), 0) << "nothing before the first sample tick";
    // Half a period past the fourth sample, so exactly the samples at P, 2P, 3P and 4P are
    // waiting.
    sdkctl_run_until(t0 + 4 * P + P / 2);
    ASSERT_EQ(KPADRead(1, s, KPAD_MAX_READ_BUFS), 4);
    // Index 0 is the newest sample, at 4P, and index 3 the oldest, at P. Each is compared with the
    // one before it in time: at 3P the buttons go from A to A and B, so just B counts as pressed.
    const struct {
        u32 held, pressed, released;
    } want[] = {
        {0, 0, WPAD_BUTTON_A | WPAD_BUTTON_B},
        {WPAD_BUTTON_A | WPAD_BUTTON_B, WPAD_BUTTON_B, 0},
        {WPAD_BUTTON_A, 0, 0},
        {WPAD_BUTTON_A, WPAD_BUTTON_A, 0},
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s[i].held, want[i].held) << i;
        EXPECT_EQ(s[i].pressed, want[i].pressed) << i;
        EXPECT_EQ(s[i].released, want[i].released) << i;
        EXPECT_EQ(s[i].devType, WPAD_DEV_NUNCHUK) << i;
        EXPECT_EQ(s[i].error, WPAD_ERR_NONE) << i;
        EXPECT_EQ(s[i].dataFormat, WPAD_FMT_NUNCHUK_ACC_DPD) << i;
    }
    EXPECT_EQ(s[3].pointerValid, 1);
    EXPECT_EQ(s[3].pointer.x, 0.25f);
    EXPECT_EQ(s[3].pointer.y, -0.5f);
    EXPECT_EQ(s[3].ext.nunchuk.stick.y, 1.0f);
    // The second state did not mention the pointer. A scheduled state replaces the whole earlier
    // one and is not merged into it.
    EXPECT_EQ(s[1].pointerValid, 0);

    EXPECT_EQ(KPADRead(1, s, KPAD_MAX_READ_BUFS), 0) << "nothing new";
    sdkctl_advance(P);
    ASSERT_EQ(KPADRead(1, s, KPAD_MAX_READ_BUFS), 1);
    EXPECT_EQ(s[0].held, 0u);
    // The release was reported in the previous read. The last held word carries over between
    // reads, so it is not reported a second time.
    EXPECT_EQ(s[0].released, 0u);
}

TEST_F(Wpad, AtMostSixteenWaitAndAShortBufferDropsTheOlderOnes) {
    sdkctl_wpad_connect(0, WPAD_DEV_CORE);
    const KPADStatus a = Held(WPAD_BUTTON_A);
    sdkctl_kpad_at(t0 + P, 0, &a);
    // Four entries more than can ever wait, to show that the limit lies in the queue and not in
    // the buffer size.
    KPADStatus s[KPAD_MAX_READ_BUFS + 4];
    // Forty samples pass and 16 are kept, those at 25P to 40P. The press of A at P is long gone.
    sdkctl_run_until(t0 + 40 * P);
    ASSERT_EQ(KPADRead(0, s, KPAD_MAX_READ_BUFS + 4), 16);
    // A was pressed in a sample that was lost; the oldest one handed out still knows it.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(s[i].held, u32(WPAD_BUTTON_A)) << i;
        EXPECT_EQ(s[i].pressed, 0u) << i;
    }

    const KPADStatus b = Held(WPAD_BUTTON_B);
    sdkctl_kpad_at(t0 + 41 * P, 0, &b);
    sdkctl_run_until(t0 + 45 * P);
    // Five samples, at 41P to 45P, are waiting and the buffer takes the two newest, at 44P and
    // 45P. Pressed is worked out over the dropped ones as well, so B does not look newly pressed.
    ASSERT_EQ(KPADRead(0, s, 2), 2);
    EXPECT_EQ(s[0].held, u32(WPAD_BUTTON_B));
    EXPECT_EQ(s[0].pressed, 0u);
    EXPECT_EQ(s[1].pressed, 0u) << "B went down in a dropped sample";
    EXPECT_EQ(KPADRead(0, s, 2), 0) << "the dropped samples are gone";

    // After a reset of the processing, held buttons count as pressed again.
    KPADReset();
    // The reset forgets the last held word. The next sample is compared with nothing held, so B is
    // reported as pressed although it never went up.
    sdkctl_advance(P);
    ASSERT_EQ(KPADRead(0, s, 2), 1);
    EXPECT_EQ(s[0].pressed, u32(WPAD_BUTTON_B));
}

TEST_F(Wpad, QueuedSamplesAreDeliveredExactlyInsteadOfTheTimeline) {
    sdkctl_wpad_connect(3, WPAD_DEV_CORE);
    // In force from t0, so each timeline sample would show HOME. Its absence proves that a sample
    // came from the queue.
    const KPADStatus timeline = Held(WPAD_BUTTON_HOME);
    sdkctl_kpad_at(t0, 3, &timeline);
    KPADStatus q[3];
    for (int i = 0; i < 3; ++i) {
        q[i] = Held(i == 1 ? WPAD_BUTTON_A : WPAD_BUTTON_1);
        // Values that the timeline would not give for a connected core remote. They must come
        // through as pushed, while pressed and released are worked out by the library.
        q[i].devType = WPAD_DEV_UNKNOWN;
        q[i].error = WPAD_ERR_CORRUPTED;
        q[i].dataFormat = WPAD_FMT_CORE_ACC;
        q[i].pointer.x = float(i);
        sdkctl_kpad_push(3, &q[i]);
    }
    // Five periods pass, yet the read below returns the three queued samples and no timeline
    // samples.
    sdkctl_advance(5 * P);
    KPADStatus s[KPAD_MAX_READ_BUFS];
    ASSERT_EQ(KPADRead(3, s, KPAD_MAX_READ_BUFS), 3);
    // Newest first. The pushes held 1, then A, then 1, so the newest sample presses 1 and releases
    // A, and the oldest presses 1 from nothing.
    const u32 pressed[] = {WPAD_BUTTON_1, WPAD_BUTTON_A, WPAD_BUTTON_1};
    const u32 released[] = {WPAD_BUTTON_A, WPAD_BUTTON_1, 0};
    for (int i = 0; i < 3; ++i) {
        // The last one pushed is the newest, so s[0] answers to q[2] and s[2] to q[0].
        const KPADStatus& want = q[2 - i];
        EXPECT_EQ(s[i].pointer.x, want.pointer.x) << i;
        EXPECT_EQ(s[i].held, want.held) << i;
        EXPECT_EQ(s[i].pressed, pressed[i]) << i;
        EXPECT_EQ(s[i].released, released[i]) << i;
        EXPECT_EQ(s[i].devType, WPAD_DEV_UNKNOWN) << i;
        EXPECT_EQ(s[i].error, WPAD_ERR_CORRUPTED) << i;
        EXPECT_EQ(s[i].dataFormat, WPAD_FMT_CORE_ACC) << i;
    }
    // The timeline samples of the five periods do not turn up later either: the queue took their
    // place.
    EXPECT_EQ(KPADRead(3, s, KPAD_MAX_READ_BUFS), 0);
    sdkctl_advance(P);
    ASSERT_EQ(KPADRead(3, s, KPAD_MAX_READ_BUFS), 1);
    EXPECT_EQ(s[0].held, u32(WPAD_BUTTON_HOME));
    EXPECT_EQ(s[0].pressed, u32(WPAD_BUTTON_HOME));
    // Timeline and queue share one history. The first timeline sample is compared with the last
    // queued one, which held 1, hence this release.
    EXPECT_EQ(s[0].released, u32(WPAD_BUTTON_1));
}

// The classic controller has its own held word, and its pressed word must follow from it in the
// same way as the remote's own.
TEST_F(Wpad, ClassicControllerWordsAreDerivedToo) {
    sdkctl_wpad_connect(0, WPAD_DEV_CLASSIC);
    KPADStatus c = Held(0);
    c.ext.classic.held = WPAD_CL_BUTTON_X;
    c.ext.classic.leftTrigger = 0.5f;
    sdkctl_kpad_at(t0 + P, 0, &c);
    sdkctl_run_until(t0 + 2 * P);
    KPADStatus s[2];
    ASSERT_EQ(KPADRead(0, s, 2), 2);
    // The sample at 2P, where X is still down. The press belongs to the one at P, which is s[1].
    EXPECT_EQ(s[0].ext.classic.pressed, 0u);
    EXPECT_EQ(s[1].ext.classic.pressed, u32(WPAD_CL_BUTTON_X));
    EXPECT_EQ(s[1].ext.classic.leftTrigger, 0.5f);
    EXPECT_EQ(s[1].dataFormat, WPAD_FMT_CLASSIC_ACC_DPD);
}

TEST_F(Wpad, InfoRequestCompletesAsAScheduledEvent) {
    sdkctl_wpad_connect(1, WPAD_DEV_NUNCHUK);
    WPADInfo info;
    // Filled with a pattern to tell apart the moment the request is made and the moment the record
    // is written.
    std::memset(&info, 0xEE, sizeof(info));
    EXPECT_EQ(WPADGetInfoAsync(1, &info, Record), WPAD_ERR_NONE);
    // One request at a time for a channel. The refused one gets no callback, which the count of
    // one completion below confirms.
    EXPECT_EQ(WPADGetInfoAsync(1, &info, Record), WPAD_ERR_BUSY);
    EXPECT_TRUE(g_completions.empty());
    EXPECT_EQ(info.batteryLevel, 0xEE) << "filled by the completion, not the call";
    // One tick short of the reply time, then the last tick by itself, which pins the completion to
    // its exact moment.
    sdkctl_advance(SDK_WPAD_REPLY_TICKS - 1);
    EXPECT_TRUE(g_completions.empty());
    sdkctl_advance(1);
    ASSERT_EQ(g_completions.size(), 1u);
    EXPECT_EQ(g_completions[0].chan, 1);
    EXPECT_EQ(g_completions[0].result, WPAD_ERR_NONE);
    EXPECT_EQ(g_completions[0].tick, t0 + SDK_WPAD_REPLY_TICKS);
    EXPECT_EQ(info.batteryLevel, 4);
    // One light for the channel: channel 1 shows as bit 1, which is 0x2.
    EXPECT_EQ(info.ledPattern, 0x2);
    EXPECT_TRUE(info.extensionAttached);
    EXPECT_TRUE(info.pointerOn);
    EXPECT_FALSE(info.speakerOn);

    // What a test sets is reported as it is; no callback is fine.
    WPADInfo set;
    // Zeroed before use so that the memcmp further down compares defined bytes, padding included.
    std::memset(&set, 0, sizeof(set));
    set.batteryLevel = 1;
    set.batteryLow = TRUE;
    sdkctl_wpad_info(1, &set);
    EXPECT_EQ(WPADGetInfoAsync(1, &info, nullptr), WPAD_ERR_NONE);
    sdkctl_advance(SDK_WPAD_REPLY_TICKS);
    EXPECT_EQ(std::memcmp(&info, &set, sizeof(info)), 0);

    // The remote leaves before the answer: the callback says so and the record is untouched.
    g_completions.clear();
    std::memset(&info, 0xEE, sizeof(info));
    EXPECT_EQ(WPADGetInfoAsync(1, &info, Record), WPAD_ERR_NONE);
    // The request was accepted, so its callback still comes, at the usual time and with the error.
    // A caller waiting for it is not left hanging.
    WPADDisconnect(1);
    sdkctl_advance(SDK_WPAD_REPLY_TICKS);
    ASSERT_EQ(g_completions.size(), 1u);
    EXPECT_EQ(g_completions[0].result, WPAD_ERR_NO_CONTROLLER);
    EXPECT_EQ(info.batteryLevel, 0xEE);

    // No remote: refused at once, nothing scheduled.
    g_completions.clear();
    EXPECT_EQ(WPADGetInfoAsync(1, &info, Record), WPAD_ERR_NO_CONTROLLER);
    // A reset drops a pending completion.
    sdkctl_wpad_connect(0, WPAD_DEV_CORE);
    EXPECT_EQ(WPADGetInfoAsync(0, &info, Record), WPAD_ERR_NONE);
    // In contrast to a disconnect, a reset drops the request without calling back.
    sdkctl_wpad_reset();
    sdkctl_advance(SDK_WPAD_REPLY_TICKS);
    EXPECT_TRUE(g_completions.empty());
    EXPECT_EQ(info.batteryLevel, 0xEE);
}

TEST_F(Wpad, MotorCommandsAreLoggedWithTheirTick) {
    sdkctl_wpad_connect(0, WPAD_DEV_CORE);
    WPADControlMotor(0, WPAD_MOTOR_RUMBLE);
    // Time moves between the two commands so that their log entries carry different ticks.
    sdkctl_advance(OSMillisecondsToTicks(10));
    EXPECT_EQ(sdkctl_wpad_motor(0), u32(WPAD_MOTOR_RUMBLE));
    WPADControlMotor(0, WPAD_MOTOR_STOP);
    WPADControlMotor(3, WPAD_MOTOR_STOP); // no remote there: logged, refused
    int count = 0;
    // The log covers all channels in the order of the calls, refused commands included.
    const sdk_wpad_command* log = sdkctl_wpad_motor_log(&count);
    ASSERT_EQ(count, 3);
    const sdk_wpad_command want[] = {
        {t0, 0, WPAD_MOTOR_RUMBLE, WPAD_ERR_NONE},
        {t0 + OSMillisecondsToTicks(10), 0, WPAD_MOTOR_STOP, WPAD_ERR_NONE},
        {t0 + OSMillisecondsToTicks(10), 3, WPAD_MOTOR_STOP, WPAD_ERR_NO_CONTROLLER},
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(log[i].tick, want[i].tick) << i;
        EXPECT_EQ(log[i].chan, want[i].chan) << i;
        EXPECT_EQ(log[i].command, want[i].command) << i;
        EXPECT_EQ(log[i].result, want[i].result) << i;
    }
    // The refused stop on channel 3 is in the log, while this reads the last command that channel
    // 0 took.
    EXPECT_EQ(sdkctl_wpad_motor(0), u32(WPAD_MOTOR_STOP));
    EXPECT_TRUE(WPADIsMotorEnabled());
    // The global rumble setting, separate from the state of a single motor.
    sdkctl_wpad_set_motor_enabled(0);
    EXPECT_FALSE(WPADIsMotorEnabled());
    sdkctl_wpad_clear_logs();
    sdkctl_wpad_motor_log(&count);
    EXPECT_EQ(count, 0);
}

TEST_F(Wpad, SpeakerCommandsCompleteInOrderAndStreamBlocksAreLogged) {
    sdkctl_wpad_connect(2, WPAD_DEV_CORE);
    EXPECT_EQ(WPADControlSpeaker(2, WPAD_SPEAKER_ON, Record), WPAD_ERR_NONE);
    // Accepted like the others but without a callback, so three accepted commands give two
    // completions.
    EXPECT_EQ(WPADControlSpeaker(2, WPAD_SPEAKER_UNMUTE, nullptr), WPAD_ERR_NONE);
    EXPECT_EQ(WPADControlSpeaker(2, WPAD_SPEAKER_PLAY, Record), WPAD_ERR_NONE);
    // An unknown command and a channel without a remote are refused at once. Both still enter the
    // log but never reach the callback.
    EXPECT_EQ(WPADControlSpeaker(2, 9, Record), WPAD_ERR_INVALID);
    EXPECT_EQ(WPADControlSpeaker(1, WPAD_SPEAKER_ON, Record), WPAD_ERR_NO_CONTROLLER);
    EXPECT_TRUE(g_completions.empty());
    sdkctl_advance(SDK_WPAD_REPLY_TICKS);
    ASSERT_EQ(g_completions.size(), 2u);
    EXPECT_EQ(g_completions[0].result, WPAD_ERR_NONE);
    EXPECT_EQ(g_completions[1].result, WPAD_ERR_NONE);
    int count = 0;
    const sdk_wpad_command* log = sdkctl_wpad_speaker_log(&count);
    // Five entries: three accepted and two refused, each stamped with the time of the call and not
    // of the reply.
    ASSERT_EQ(count, 5);
    const u32 commands[] = {WPAD_SPEAKER_ON, WPAD_SPEAKER_UNMUTE, WPAD_SPEAKER_PLAY, 9,
                            WPAD_SPEAKER_ON};
    const s32 results[] = {0, 0, 0, WPAD_ERR_INVALID, WPAD_ERR_NO_CONTROLLER};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(log[i].command, commands[i]) << i;
        EXPECT_EQ(log[i].result, results[i]) << i;
        EXPECT_EQ(log[i].tick, t0) << i;
    }
    WPADInfo info;
    WPADGetInfoAsync(2, &info, nullptr);
    sdkctl_advance(SDK_WPAD_REPLY_TICKS);
    // The ON command shows in the next info reply. Without one the flag was false in the info
    // test.
    EXPECT_TRUE(info.speakerOn);

    // A pattern with differing bytes, so that a shifted or shortened copy in the log would not
    // match.
    u8 block[WPAD_STREAM_BLOCK_SIZE];
    for (int i = 0; i < WPAD_STREAM_BLOCK_SIZE; ++i)
        block[i] = u8(i * 7);
    EXPECT_TRUE(WPADCanSendStreamData(2));
    EXPECT_EQ(WPADSendStreamData(2, block, sizeof(block)), WPAD_ERR_NONE);
    // One byte over the block size. Too large and null are both refused before the link is looked
    // at.
    EXPECT_EQ(WPADSendStreamData(2, block, sizeof(block) + 1), WPAD_ERR_INVALID);
    EXPECT_EQ(WPADSendStreamData(2, nullptr, 4), WPAD_ERR_INVALID);
    sdkctl_wpad_block_stream(2, 1);
    EXPECT_FALSE(WPADCanSendStreamData(2));
    EXPECT_EQ(WPADSendStreamData(2, block, sizeof(block)), WPAD_ERR_BUSY);
    sdkctl_wpad_block_stream(2, 0);
    EXPECT_FALSE(WPADCanSendStreamData(1)) << "no remote on channel 1";
    EXPECT_EQ(WPADSendStreamData(1, block, sizeof(block)), WPAD_ERR_NO_CONTROLLER);

    // Six sends were tried across the two channels or refused for their arguments, and the log
    // holds just the accepted one. This differs from the command logs, which keep refusals.
    const sdk_wpad_stream_block* blocks = sdkctl_wpad_stream_log(&count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(blocks[0].chan, 2);
    EXPECT_EQ(blocks[0].size, u32(WPAD_STREAM_BLOCK_SIZE));
    // Time was advanced by two reply periods since t0, one for the speaker commands and one for
    // the info request.
    EXPECT_EQ(blocks[0].tick, t0 + 2 * SDK_WPAD_REPLY_TICKS);
    EXPECT_EQ(std::memcmp(blocks[0].data, block, sizeof(block)), 0);
}

TEST_F(Wpad, TuningCallsAreStored) {
    // No remote is connected here: the tuning is kept per channel whether or not a remote is
    // present. Different values on different channels would show a mix-up of the index.
    KPADSetPosParam(0, 0.05f, 0.8f);
    KPADSetHoriParam(1, 0.1f, 0.9f);
    KPADSetDistParam(2, 0.2f, 0.7f);
    KPADSetAccParam(3, 0.3f, 0.6f);
    KPADSetBtnRepeat(0, 0.5f, 0.1f);
    KPADSetSensorHeight(1, -0.25f);
    KPADDisableDPD(2);
    KPADEnableAimingMode(3);
    KPADCalibrateDPD(0);
    // Repeated on purpose, since calibrations are counted and not merely flagged.
    KPADCalibrateDPD(0);
    KPADSetObjInterval(0.4f);
    KPADSetFSStickClamp(15, 200);
    KPADEnableStickCrossClamp();
    // Points at the live record. The later calls are checked through the same pointer without
    // fetching it again.
    const sdk_kpad_tuning* t = sdkctl_kpad_tuning();
    EXPECT_EQ(t->chan[0].posPlayRadius, 0.05f);
    EXPECT_EQ(t->chan[0].posSensitivity, 0.8f);
    EXPECT_EQ(t->chan[1].horiSensitivity, 0.9f);
    EXPECT_EQ(t->chan[2].distPlayRadius, 0.2f);
    EXPECT_EQ(t->chan[3].accSensitivity, 0.6f);
    EXPECT_EQ(t->chan[0].repeatDelay, 0.5f);
    EXPECT_EQ(t->chan[0].repeatPulse, 0.1f);
    EXPECT_EQ(t->chan[1].sensorHeight, -0.25f);
    EXPECT_EQ(t->chan[2].pointerEnabled, 0);
    // A channel that no call touched keeps its pointer on, so the disable applied to channel 2
    // alone.
    EXPECT_EQ(t->chan[1].pointerEnabled, 1);
    EXPECT_EQ(t->chan[3].aimingMode, 1);
    EXPECT_EQ(t->chan[0].calibrations, 2);
    EXPECT_EQ(t->objInterval, 0.4f);
    EXPECT_EQ(t->stickClampMin, 15);
    EXPECT_EQ(t->stickClampMax, 200);
    EXPECT_EQ(t->stickCrossClamp, 1);
    KPADEnableDPD(2);
    KPADDisableAimingMode(3);
    KPADDisableStickCrossClamp();
    EXPECT_EQ(t->chan[2].pointerEnabled, 1);
    EXPECT_EQ(t->chan[3].aimingMode, 0);
    EXPECT_EQ(t->stickCrossClamp, 0);
    EXPECT_EQ(WPADGetSensorBarPosition(), WPAD_SENSOR_BAR_BOTTOM);
    sdkctl_wpad_set_sensor_bar(WPAD_SENSOR_BAR_TOP);
    EXPECT_EQ(WPADGetSensorBarPosition(), WPAD_SENSOR_BAR_TOP);
}

// The sizes asked for, in order. Global because the allocator callback gets nothing but a size.
std::vector<u32> g_allocations;
// Hands out memory from the MEM2 arena, which lets the test recognise the block by its address.
void* Alloc(u32 size) {
    g_allocations.push_back(size);
    return OSAllocFromMEM2ArenaLo(size, 32);
}
// Reports success without giving anything back, as an arena does not take back single blocks.
BOOL Free(void*) { return 1; }

TEST_F(Wpad, InitTakesWorkMemoryThroughTheRegisteredAllocator) {
    EXPECT_EQ(WPADGetStatus(), WPAD_STATUS_DISABLED);
    g_allocations.clear();
    WPADRegisterAllocator(Alloc, Free);
    KPADInit();
    // A second start must find the library already running and not allocate again, hence the one
    // recorded allocation.
    KPADInit();
    EXPECT_EQ(WPADGetStatus(), WPAD_STATUS_ENABLED);
    ASSERT_EQ(g_allocations.size(), 1u);
    // The address must lie inside MEM2. That shows the block came from Alloc above and not from an
    // allocation of the library's own.
    const uintptr_t p = reinterpret_cast<uintptr_t>(sdkctl_wpad_work_memory());
    EXPECT_GE(p, OS_MEM2_BASE);
    EXPECT_LT(p, OS_MEM2_BASE + OS_MEM2_SIZE);
}

// ---- The remote input file ----

class InputFile : public Wpad {
protected:
    // Each call writes over the same file, so a script must be loaded before the next one is
    // written. The expectation is not an ASSERT because those need a function that returns void.
    std::string Write(const std::string& text) {
        const std::string path = dir.File("input.txt");
        EXPECT_TRUE(testsupport::WriteFile(path, text));
        return path;
    }
    testsupport::TempDir dir;
};

// One script with both kinds of time, frames and seconds or milliseconds, two remotes, comments
// and a blank line. Times count from the moment of loading, which is t0 here.
TEST_F(InputFile, DrivesConnectionsButtonsPointerAndStick) {
    const std::string path = Write("# a session\n"
                                   "0s   0 connect nunchuk\n"
                                   "f3   0 A pointer 0.25 -0.5 stick 0 1   # aiming\n"
                                   "\n"
                                   "50ms 1 connect\n"
                                   "f6   0 none\n"
                                   "0.1s 1 Home 1\n"
                                   "1s   1 disconnect\n");
    // Filled beforehand to show that a successful load empties the message.
    char error[256] = "untouched";
    ASSERT_TRUE(sdkctl_wpad_load_input(path.c_str(), error, sizeof(error))) << error;
    EXPECT_STREQ(error, "");
    u32 type;
    // The line at 0s has taken effect by the time the load returns, without advancing the clock.
    // The one at 50 ms has not.
    EXPECT_EQ(WPADProbe(0, &type), WPAD_ERR_NONE);
    EXPECT_EQ(type, u32(WPAD_DEV_NUNCHUK));
    EXPECT_FALSE(sdkctl_wpad_connected(1));

    // The length of one frame in the f<number> times, at 60 frames a second.
    const s64 frame = OS_TIMER_CLOCK / 60;
    KPADStatus s[KPAD_MAX_READ_BUFS];
    // Three frames are ten sample periods: the sample at frame 3 carries the new state.
    sdkctl_run_until(t0 + 3 * frame);
    ASSERT_EQ(KPADRead(0, s, KPAD_MAX_READ_BUFS), 10);
    // The sample one period before frame 3 is still untouched, so the state did not come early.
    EXPECT_EQ(s[1].held, 0u);
    EXPECT_EQ(s[1].pointerValid, 0);
    EXPECT_EQ(s[0].held, u32(WPAD_BUTTON_A));
    EXPECT_EQ(s[0].pressed, u32(WPAD_BUTTON_A));
    EXPECT_EQ(s[0].pointerValid, 1);
    EXPECT_EQ(s[0].pointer.x, 0.25f);
    EXPECT_EQ(s[0].pointer.y, -0.5f);
    EXPECT_EQ(s[0].ext.nunchuk.stick.y, 1.0f);
    sdkctl_run_until(t0 + 6 * frame);
    ASSERT_EQ(KPADRead(0, s, KPAD_MAX_READ_BUFS), 10);
    EXPECT_EQ(s[0].held, 0u);
    // The word "none" clears the pointer along with the buttons, since a state line describes the
    // whole state.
    EXPECT_EQ(s[0].pointerValid, 0);

    sdkctl_run_until(t0 + OSMillisecondsToTicks(50));
    EXPECT_TRUE(sdkctl_wpad_connected(1));
    // One period past 100 ms, which makes sure that a sample has been taken after the line's time.
    sdkctl_run_until(t0 + OSMillisecondsToTicks(100) + P);
    ASSERT_GT(KPADRead(1, s, KPAD_MAX_READ_BUFS), 0);
    // Two button names on one line are held together.
    EXPECT_EQ(s[0].held, u32(WPAD_BUTTON_HOME | WPAD_BUTTON_1));
    sdkctl_run_until(t0 + OSSecondsToTicks(1));
    EXPECT_FALSE(sdkctl_wpad_connected(1));
}

// Spellings a user's file may have that mean the plain "0s 0 connect", "f30 0 a": a text
// editor's byte-order mark, Windows line ends, tabs, capitals, leading zeros in a frame number,
// comments without a space and the other units of the same moment. Each loads, and A goes down
// at frame 30, not before.
TEST_F(InputFile, OddButLegalSpellingsMeanThePlainOnes) {
    // All the times agree: 0.5 s, 500 ms and .5e3 ms, which is 0.5 times 1000, are each frame 30
    // at 60 frames a second. The last case has no state line and so expects no button.
    const struct {
        const char* text;
        bool a; // A goes down at frame 30
    } cases[] = {
        {"0s 0 connect\nf30 0 a\n", true},
        {"\xEF\xBB\xBF" "0s 0 connect\nf30 0 a\n", true},
        {"0s 0 connect\r\nF30\t0\tA\r\n", true},
        {"0s 0 CONNECT Core\nf0000000030 0 a\n", true},
        {"0s 0 connect#now\n0.5s 0 a#then\n", true},
        {"0ms 0 connect\n500ms 0 a\n", true},
        {"0s 0 connect\n.5e3ms 0 a\n", true},
        {"0s 0 connect", false}, // a last line without its line end
    };
    const s64 frame = OS_TIMER_CLOCK / 60;
    for (const auto& c : cases) {
        const char* text = c.text;
        SCOPED_TRACE(text);
        sdkctl_wpad_reset();
        // The load takes the current time as its zero. It is put on a sample tick so that frame
        // 30, which is 100 sample periods later, falls on a sample too.
        sdkctl_run_until((sdkctl_now() / P + 1) * P);
        const s64 start = sdkctl_now();
        const std::string path = Write(text);
        char error[512] = "";
        ASSERT_TRUE(sdkctl_wpad_load_input(path.c_str(), error, sizeof(error))) << error;
        EXPECT_TRUE(sdkctl_wpad_connected(0));
        KPADStatus s[KPAD_MAX_READ_BUFS];
        // The last sample before the state is due.
        sdkctl_run_until(start + 30 * frame - P);
        ASSERT_GT(KPADRead(0, s, KPAD_MAX_READ_BUFS), 0);
        EXPECT_EQ(s[0].held, 0u);
        sdkctl_run_until(start + 30 * frame);
        ASSERT_GT(KPADRead(0, s, KPAD_MAX_READ_BUFS), 0);
        EXPECT_EQ(s[0].held, c.a ? u32(WPAD_BUTTON_A) : 0u);
    }
}

// An input file that is a pipe gives its lines once: the host's check reads them, and the load
// that follows takes the same lines rather than an empty pipe.
TEST_F(InputFile, APipeIsReadOnceForTheCheckAndTheLoad) {
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The writer needs its own thread because opening a pipe for writing waits until a reader
    // opens the other end.
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY);
        const std::string text = "0s 1 connect classic\n";
        EXPECT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
        close(fd);
        // Were the pipe opened again, it would read nothing (and not wait for a writer).
        for (int i = 0; i < 100; ++i) {
            // With O_NONBLOCK this open fails at once when nobody is reading, which is the
            // expected case. If the load did open the pipe again, this would release it to an
            // empty read, and the test would fail instead of hanging.
            const int again = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (again >= 0)
                close(again);
            // 100 rounds of 10 ms keep this up for about a second, long enough to cover the load.
            usleep(10000);
        }
    });
    char error[256] = "";
    EXPECT_TRUE(sdkctl_wpad_check_input(fifo.c_str(), error, sizeof(error))) << error;
    EXPECT_FALSE(sdkctl_wpad_connected(1)) << "the check applies nothing";
    EXPECT_TRUE(sdkctl_wpad_load_input(fifo.c_str(), error, sizeof(error))) << error;
    // Joined before the last checks. The thread uses the fifo name by reference, so it must end
    // before that goes out of scope.
    writer.join();
    u32 type = 0;
    EXPECT_EQ(WPADProbe(1, &type), WPAD_ERR_NONE);
    EXPECT_EQ(type, u32(WPAD_DEV_CLASSIC));
}

TEST_F(InputFile, BadFilesAreRefusedWholeWithTheirLine) {
    // Each expected text starts with the number of the faulty line and may be just the beginning
    // of the message. Many scripts have a correct first line, so that a loader which applied lines
    // as it went would be caught leaving channel 0 connected.
    const struct {
        const char* text;
        const char* error; // after "path:"
    } cases[] = {
        {"0s 0 connect\n10 0 a\n", "2: a time is f<frame>, <seconds>s or <milliseconds>ms"},
        {"0s 0 connect\nfx 0 a\n", "2: a time is"},
        {"0s 0 connect\n-1s 0 a\n", "2: a time is"},
        {"0s 0 connect\nnans 0 a\n", "2: a time is"},
        {"0s 0 connect\n1e300s 0 a\n", "2: a time is"},
        {"0s 0 connect\nf999999999 0 a\n", "2: a time is"},
        {"0s 0 connect\nf000100000001 0 a\n", "2: a time is"},
        {"0s 0 connect\n10000001s 0 a\n", "2: a time is"},
        {"1s 0 connect\n0.5s 0 a\n", "2: times must not go back"},
        {"0s 4 connect\n", "1: a line is: time, a channel 0 to 3 (or console, disc, flash)"},
        {"0s -1 connect\n", "1: a line is"},
        {"0s 0\n", "1: a line is"},
        {"0s 0 connect wheel\n", "1: the device is core, nunchuk or classic"},
        {"0s 0 connect core extra\n", "1: \"connect\" takes at most a device"},
        {"0s 0 connect\n1s 0 disconnect now\n", "2: \"disconnect\" takes nothing more"},
        {"0s 0 connect\n1s 0 a jump\n", "2: unknown word 'jump' (buttons: left right"},
        {"0s 0 connect\n1s 0 pointer 0.5\n", "2: \"pointer\" takes two numbers"},
        {"0s 0 connect\n1s 0 stick x 1\n", "2: \"stick\" takes two numbers"},
        {"0s 0 connect\n1s 0 pointer inf 0\n", "2: \"pointer\" takes two numbers"},
        {"0s 0 connect\n1s 1 a\n", "2: the channel is not connected here"},
        {"0s 0 connect\n1s 0 disconnect\n2s 0 b\n", "3: the channel is not connected here"},
        // Motion, the extensions and the lines of the console, the disc and the flash.
        {"0s 0 connect\n1s 0 accel 0 -1\n", "2: \"accel\" takes three numbers"},
        {"0s 0 connect\n1s 0 nunchuk-accel 1 2 x\n", "2: \"nunchuk-accel\" takes three numbers"},
        {"0s 0 connect\n1s 0 left-stick 1\n", "2: \"left-stick\" takes two numbers from -1 to 1"},
        {"0s 0 connect\n1s 0 stick 5 -7\n", "2: \"stick\" takes two numbers from -1 to 1"},
        {"0s 0 connect\n1s 0 right-stick 0 -1.01\n", "2: \"right-stick\" takes two numbers from -1 to 1"},
        {"0s 0 connect\n1s 0 right-trigger 1.5\n", "2: \"right-trigger\" takes a number from 0 to 1"},
        {"0s 0 connect\n1s 0 left-trigger -0.1\n", "2: \"left-trigger\" takes a number from 0 to 1"},
        {"0s 0 connect\n1s 0 cl-q\n", "2: unknown word 'cl-q'"},
        {"0s 0 connect\n1s 0 stick 0 1 cl-a\n",
         "2: 'stick' is the nunchuk's and 'cl-a' the classic controller's: a state names one extension"},
        {"0s 0 connect\n1s 0 nunchuk-accel 0 0 1 right-stick 0 0\n", "2: 'nunchuk-accel' is the nunchuk's"},
        {"0s console\n", "1: a line is"},
        {"0s console reboot\n",
         "1: a console line is \"console reset\", \"console power\" or \"console home-menu CHOICE\""},
        {"0s 0 connect\n1s console home-menu\n",
         "2: \"console home-menu\" takes one of the menu's choices (system-menu reset manual reset-close)"},
        {"0s 0 connect\n1s console home-menu close\n", "2: \"console home-menu\" takes one of the menu's choices"},
        {"0s 0 connect\n1s console home-menu reset now\n", "2: \"console home-menu\" takes one"},
        // A choice is made with a remote, and each one leaves the program.
        {"0s console home-menu reset\n", "1: the Home button menu's choices are made with a remote"},
        {"0s 2 connect\n1s 2 disconnect\n2s console home-menu manual\n",
         "3: the Home button menu's choices are made with a remote"},
        {"0s 0 connect\n1s console home-menu reset\n2s console home-menu manual\n",
         "3: the Home button menu's choice of line 2 leaves the program: a file makes one choice"},
        {"0s console reset now\n", "1: \"console reset\" and \"console power\" take nothing more"},
        {"0s disc insert\n", "1: the disc is in (a \"disc eject\" line takes it out first)"},
        {"0s disc eject\n1s disc eject\n", "2: the disc is out already"},
        {"0s disc eject\n1s disc insert\n2s disc insert\n", "3: the disc is in"},
        {"0s disc spin\n", "1: a disc line is \"disc eject\""},
        {"0s disc status open 1s\n", "1: \"disc status\" takes a drive status (busy no-disc cover-open"},
        {"0s disc status cover-open\n", "1: \"disc status\" takes a drive status"},
        {"0s disc status cover-open 0s\n", "1: \"disc status\" takes a drive status"},
        {"0s disc read-error kelvo/Data/mainData\n", "1: 'kelvo/Data/mainData' is no file of the disc"},
        {"0s disc read-error /a /b\n", "1: \"disc read-error\" takes at most a disc file"},
        {"0s flash\n", "1: a line is"},
        {"0s flash empty\n", "1: a flash line is \"flash full\" or \"flash fail OPERATION [RESULT]\""},
        {"0s flash full now\n", "1: \"flash full\" takes nothing more"},
        {"0s flash fail\n", "1: \"flash fail\" takes an operation (any create"},
        {"0s flash fail jump\n", "1: \"flash fail\" takes an operation"},
        {"0s flash fail write broken\n", "1: \"flash fail\" takes an operation"},
    };
    // Counted before the first load. An equal count afterwards shows that no line of a refused
    // file stayed behind as a scheduled event.
    const int pending = sdkctl_pending_events();
    for (const auto& c : cases) {
        const std::string path = Write(c.text);
        char error[1024] = "";
        EXPECT_FALSE(sdkctl_wpad_load_input(path.c_str(), error, sizeof(error))) << c.text;
        // rfind with position 0 looks only at the start of the string, so this asks whether the
        // message begins with the path, the line and the text.
        EXPECT_EQ(std::string(error).rfind(path + ":" + c.error, 0), 0u) << error;
        EXPECT_FALSE(sdkctl_wpad_connected(0)) << "nothing applied: " << c.text;
        EXPECT_EQ(sdkctl_pending_events(), pending) << c.text;
    }
    char error[256];
    EXPECT_FALSE(sdkctl_wpad_load_input(dir.File("missing").c_str(), error, sizeof(error)));
    EXPECT_EQ(std::string(error), dir.File("missing") + ":0: cannot be opened");
    // A null path with no room for a message is an ordinary refusal as well.
    EXPECT_FALSE(sdkctl_wpad_load_input(nullptr, nullptr, 0));
}

TEST_F(InputFile, StartingTheLibraryReadsTheConfiguredFile) {
    const std::string good = Write("0s 2 connect classic\n");
    const std::string bad = dir.File("bad.txt");
    ASSERT_TRUE(testsupport::WriteFile(bad, "0s 0 connect\n1s 0 jump\n"));
    // Starts the library in the way a program would, with the input file named in its
    // configuration. The config points into path, which lives until both calls are done.
    auto startWith = [](const std::string& path) {
        sdk_config config;
        sdkctl_default_config(&config);
        config.input_file = path.c_str();
        sdkctl_init(&config);
        KPADInit();
    };
    // EXPECT_EXIT runs the statement in a child process, so starting the library there does not
    // disturb this one. The child reports what it found through its exit code.
    EXPECT_EXIT(
        {
            startWith(good);
            u32 type = 0;
            exit(WPADProbe(2, &type) == WPAD_ERR_NONE && type == WPAD_DEV_CLASSIC ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // A bad file ends the program at start-up. The pattern is matched against the child's error
    // output and must name the file, the line and the word.
    EXPECT_EXIT(startWith(bad), ::testing::ExitedWithCode(SDK_EXIT_USAGE),
                "kelvo-player: .*bad.txt:2: unknown word 'jump'");
}

// Each reading a state line can give, as the next sample reports it.
TEST_F(InputFile, MotionAndTheExtensionsReachTheSamples) {
    const struct {
        const char* device;
        const char* state;
        // Receives the newest sample, taken after the state came into force.
        std::function<void(const KPADStatus&)> check;
    } cases[] = {
        {"core", "accel 0.5 -1 2", [](const KPADStatus& s) {
             EXPECT_EQ(s.acc.x, 0.5f);
             EXPECT_EQ(s.acc.y, -1.0f);
             EXPECT_EQ(s.acc.z, 2.0f);
             // The magnitude is derived from the three axes: 0.25 + 1 + 4 = 5.25 under the root.
             EXPECT_FLOAT_EQ(s.accMagnitude, std::sqrt(5.25f));
         }},
        {"nunchuk", "c nunchuk-accel 0 0 -1 stick -0.5 0.25", [](const KPADStatus& s) {
             EXPECT_EQ(s.held, u32(WPAD_BUTTON_C));
             EXPECT_EQ(s.devType, WPAD_DEV_NUNCHUK);
             EXPECT_EQ(s.ext.nunchuk.acc.z, -1.0f);
             EXPECT_FLOAT_EQ(s.ext.nunchuk.accMagnitude, 1.0f);
             EXPECT_EQ(s.ext.nunchuk.stick.x, -0.5f);
             EXPECT_EQ(s.ext.nunchuk.stick.y, 0.25f);
             EXPECT_EQ(s.acc.x, 0.0f); // the remote's own: not named, so at rest at 0
         }},
        {"classic", "cl-a cl-zr CL-Home", [](const KPADStatus& s) {
             EXPECT_EQ(s.devType, WPAD_DEV_CLASSIC);
             // The classic controller's buttons stay in its own word and do not leak into the
             // remote's. The next case shows the reverse with the remote's A.
             EXPECT_EQ(s.held, 0u);
             const u32 held = WPAD_CL_BUTTON_A | WPAD_CL_TRIGGER_ZR | WPAD_CL_BUTTON_HOME;
             EXPECT_EQ(s.ext.classic.held, held);
         }},
        {"classic", "a left-stick -1 0.5 right-stick 0.25 -1 left-trigger 0 right-trigger 0.75",
         [](const KPADStatus& s) {
             EXPECT_EQ(s.held, u32(WPAD_BUTTON_A));
             EXPECT_EQ(s.ext.classic.held, 0u);
             EXPECT_EQ(s.ext.classic.leftStick.x, -1.0f);
             EXPECT_EQ(s.ext.classic.leftStick.y, 0.5f);
             EXPECT_EQ(s.ext.classic.rightStick.x, 0.25f);
             EXPECT_EQ(s.ext.classic.rightStick.y, -1.0f);
             EXPECT_EQ(s.ext.classic.leftTrigger, 0.0f);
             EXPECT_EQ(s.ext.classic.rightTrigger, 0.75f);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        sdkctl_wpad_reset();
        const s64 start = sdkctl_now();
        const std::string path = Write(std::string("0s 0 connect ") + c.device + "\nf1 0 " + c.state + "\n");
        char error[512] = "";
        ASSERT_TRUE(sdkctl_wpad_load_input(path.c_str(), error, sizeof(error))) << error;
        // The state is due at frame 1. A further frame is more than three sample periods, so a
        // sample is sure to have seen it even if the clock was not on a sample tick.
        sdkctl_run_until(start + 2 * (OS_TIMER_CLOCK / 60));
        KPADStatus s[KPAD_MAX_READ_BUFS];
        ASSERT_GT(KPADRead(0, s, KPAD_MAX_READ_BUFS), 0);
        c.check(s[0]);
    }
}

// Counts the calls of the power button callback. Static members, since that callback takes no
// arguments and could not find an object.
struct PowerPresses {
    static int count;
    static void Pressed() { ++count; }
};
int PowerPresses::count;

// The console's buttons and the drive: each line takes effect at its time, not before.
TEST_F(InputFile, ConsoleAndDiscLinesActAtTheirTimes) {
    const std::string path = Write("0s 0 connect\n"
                                   "100ms disc status cover-open 50ms\n"
                                   "200ms disc eject\n"
                                   "300ms disc insert\n"
                                   "400ms console power\n"
                                   "500ms console reset\n");
    char error[512] = "";
    ASSERT_TRUE(sdkctl_wpad_load_input(path.c_str(), error, sizeof(error))) << error;
    PowerPresses::count = 0;
    // The old callback is kept and put back at the end, because the registration is global.
    const OSPowerCallback previous = OSSetPowerCallback(&PowerPresses::Pressed);
    // Moves to a moment counted from the load. The calls must go forward in time; the pairs such
    // as 99 and 100 stand on both sides of a line's moment.
    auto at = [&](int ms) { sdkctl_run_until(t0 + OSMillisecondsToTicks(ms)); };
    at(99);
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END);
    at(100);
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_COVER_OPEN);
    at(150);
    // The status was set for 50 ms from 100 ms on, so the drive recovers by itself at 150 ms
    // without another line.
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END);
    at(200);
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_NO_DISK);
    at(299);
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_NO_DISK);
    at(300);
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END);
    // Checked just before the power line is due, so none of the disc lines pressed the button.
    EXPECT_EQ(PowerPresses::count, 0);
    at(400);
    EXPECT_EQ(PowerPresses::count, 1);
    // The reset line comes 100 ms later, so the power line alone must not press reset.
    EXPECT_FALSE(OSGetResetButtonState());
    at(500);
    EXPECT_TRUE(OSGetResetButtonState());
    OSSetPowerCallback(previous);
    // Nothing in the script lets go of the reset button. It is released here for the tests that
    // follow, and advancing by 0 runs what is due at this very moment.
    sdkctl_release_reset_at(sdkctl_now());
    sdkctl_advance(0);
}

// A "console home-menu" line makes the menu's choice: the first frame of the menu at or after
// its time returns it (at once when the menu is open then, else when it next opens).
TEST_F(InputFile, EachHomeMenuChoiceIsTheMenusResultFromItsTime) {
    // The script words and the results the menu must return for them. The last one also shows that
    // capitals do not matter.
    const struct {
        const char* choice;
        int action;
    } cases[] = {
        {"system-menu", HBM_SELECT_BTN1},
        {"reset", HBM_SELECT_BTN2},
        {"manual", HBM_SELECT_BTN3},
        {"Reset-Close", HBM_SELECT_RESETCLOSE},
    };
    char resource[4] = "arc";
    HBMDataInfo info;
    std::memset(&info, 0, sizeof(info));
    // The menu is given non-null buffers for its resources. One small dummy serves for all of
    // them, as this test looks at the choices alone.
    info.layoutBuf = info.spkSeBuf = info.msgBuf = info.configBuf = info.mem = resource;
    HBMControllerData none;
    // No remote points or presses anything, so a choice can only have come from the script.
    std::memset(&none, 0, sizeof(none));
    // Each choice is tried with the menu open before its time and with the menu opened long after
    // it.
    for (const bool openBefore : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.choice) + (openBefore ? ", the menu open" : ", the menu opened later"));
            sdkctl_hbm_reset();
            HBMCreate(&info);
            const s64 start = sdkctl_now();
            const std::string path = Write(std::string("0s 0 connect\n100ms console home-menu ") + c.choice + "\n");
            char error[512] = "";
            ASSERT_TRUE(sdkctl_wpad_load_input(path.c_str(), error, sizeof(error))) << error;
            if (openBefore) {
                HBMInit();
                sdkctl_run_until(start + OSMillisecondsToTicks(99));
                // One millisecond early the open menu has no choice to report yet.
                EXPECT_EQ(HBMCalc(&none), HBM_SELECT_NULL);
                sdkctl_run_until(start + OSMillisecondsToTicks(100));
            } else {
                // The line's time is 400 ms in the past when the menu opens below. The choice must
                // have been kept until then.
                sdkctl_run_until(start + OSMillisecondsToTicks(500));
                EXPECT_EQ(HBMCalc(&none), HBM_SELECT_NULL); // closed: nothing to choose from
                HBMInit();
            }
            EXPECT_EQ(HBMCalc(&none), c.action);
            // Making a choice also closes the menu, so the same choice is not returned again by an
            // open menu.
            EXPECT_EQ(sdkctl_hbm_state()->open, 0);
        }
    }
    sdkctl_hbm_reset();
}

// An extension plugged in reads released and centred until a state names it: a swap in either
// direction never reads the other extension's values as its own; the remote's own buttons hold.
TEST_F(InputFile, AnExtensionPluggedInReadsReleasedAndCentred) {
    const s64 frame = OS_TIMER_CLOCK / 60;
    // Both directions between the two extensions, an extension removed, and the same kind plugged
    // in again after a disconnect. The first state always sets extension values that would be
    // visible if they survived.
    const struct {
        const char* before; // connect line and state, from frame 0
        const char* after;  // the new extension, at frame 3
        u8 devType;
    } cases[] = {
        {"0s 0 connect nunchuk\nf1 0 a z c stick 1 0 nunchuk-accel 0.5 -1 0\n", "f3 0 connect classic\n",
         WPAD_DEV_CLASSIC},
        {"0s 0 connect classic\nf1 0 a cl-a cl-zr left-stick 1 0.5 right-stick -1 0 right-trigger 0.75\n",
         "f3 0 connect nunchuk\n", WPAD_DEV_NUNCHUK},
        {"0s 0 connect nunchuk\nf1 0 a z stick 0 1\n", "f3 0 connect core\n", WPAD_DEV_CORE},
        {"0s 0 connect nunchuk\nf1 0 a z stick 0 1\n", "f2 0 disconnect\nf3 0 connect nunchuk\n",
         WPAD_DEV_NUNCHUK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.before) + c.after);
        sdkctl_wpad_reset();
        const s64 start = sdkctl_now();
        const std::string path = Write(std::string(c.before) + c.after);
        char error[512] = "";
        ASSERT_TRUE(sdkctl_wpad_load_input(path.c_str(), error, sizeof(error))) << error;
        KPADStatus s[KPAD_MAX_READ_BUFS];
        // One frame after the new extension arrives, with no state line since then.
        sdkctl_run_until(start + 4 * frame);
        ASSERT_GT(KPADRead(0, s, KPAD_MAX_READ_BUFS), 0);
        EXPECT_EQ(s[0].devType, c.devType);
        // An exact match: A is still down, while the nunchuk's Z and C, which sit in the same
        // word, are gone.
        EXPECT_EQ(s[0].held, u32(WPAD_BUTTON_A));
        KPADStatus zero;
        std::memset(&zero, 0, sizeof(zero));
        // The whole extension area is compared, not just the fields of the current device, so
        // values left by the previous one cannot hide in bytes the new one does not use.
        EXPECT_EQ(std::memcmp(&s[0].ext, &zero.ext, sizeof(zero.ext)), 0);
        // A state after the plug names the new extension's readings as usual.
        const std::string named = Write(c.devType == WPAD_DEV_CLASSIC ? "0s 0 cl-b left-stick 0 -1\n"
                                                                      : "0s 0 stick 0 -1\n");
        // This script has no connect line. It is accepted because the channel is already
        // connected, and its 0s means the time of this second load.
        ASSERT_TRUE(sdkctl_wpad_load_input(named.c_str(), error, sizeof(error))) << error;
        sdkctl_run_until(start + 5 * frame);
        ASSERT_GT(KPADRead(0, s, KPAD_MAX_READ_BUFS), 0);
        // The core case has no extension, so there is nothing more to read for it.
        if (c.devType == WPAD_DEV_CLASSIC) {
            EXPECT_EQ(s[0].ext.classic.held, u32(WPAD_CL_BUTTON_B));
            EXPECT_EQ(s[0].ext.classic.leftStick.y, -1.0f);
        } else if (c.devType == WPAD_DEV_NUNCHUK) {
            EXPECT_EQ(s[0].ext.nunchuk.stick.y, -1.0f);
        }
    }
}

// A disc ejected for good keeps the drive without a disc, and the disc check says so.
TEST_F(InputFile, AnEjectWithoutAnInsertLastsAndTheDiscCheckSeesIt) {
    const std::string path = Write("10ms disc eject\n");
    char error[512] = "";
    ASSERT_TRUE(sdkctl_wpad_load_input(path.c_str(), error, sizeof(error))) << error;
    // A minute on, the drive must not have recovered by itself, unlike after a "disc status" line
    // with a duration.
    sdkctl_run_until(t0 + OSSecondsToTicks(60));
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_NO_DISK);
    // Static so that the lambda below can reach it without a capture. A capturing lambda could not
    // be passed as a plain function pointer.
    static s32 s_present;
    // Neither of the two answers, so the 0 below shows that the callback ran.
    s_present = -1;
    static DVDCommandBlock block;
    ASSERT_TRUE(DVDCheckDiskAsync(&block, [](s32 result, DVDCommandBlock*) { s_present = result; }));
    sdkctl_advance(OSMillisecondsToTicks(10));
    EXPECT_EQ(s_present, 0);
    // The eject has no end of its own, so the drive is put back for later tests.
    sdkctl_dvd_reset();
}

// The read-error line names a file the disc folder holds.
TEST_F(InputFile, AReadErrorNamesAFileOfTheDisc) {
    // A separate folder stands for the disc, apart from the one that holds the scripts.
    testsupport::TempDir disc;
    // mkdir makes one level at a time, so the outer folder comes first.
    ASSERT_EQ(mkdir(disc.File("kelvo").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(disc.File("kelvo/Data").c_str(), 0777), 0);
    ASSERT_TRUE(testsupport::WriteFile(disc.File("kelvo/Data/mainData"), "x"));
    // Both forms of the line: one names a file by its path from the disc's root, the other names
    // none.
    const std::string good = Write("1s disc read-error /kelvo/Data/mainData\n2s disc read-error\n");
    char error[512] = "";
    EXPECT_TRUE(sdkctl_wpad_check_input_on_disc(good.c_str(), disc.Path().c_str(), error, sizeof(error))) << error;
    const std::string missing = dir.File("missing.txt");
    // Well formed, but the folder made above holds no such file. The check needs the disc folder
    // to find this out, which is why it is passed in.
    ASSERT_TRUE(testsupport::WriteFile(missing, "1s disc read-error /kelvo/Data/level1\n"));
    EXPECT_FALSE(sdkctl_wpad_check_input_on_disc(missing.c_str(), disc.Path().c_str(), error, sizeof(error)));
    EXPECT_EQ(std::string(error), missing + ":1: '/kelvo/Data/level1' is no file of the disc (a console path such as "
                                            "/kelvo/Data/mainData)");
    const std::string escape = dir.File("escape.txt");
    ASSERT_TRUE(testsupport::WriteFile(escape, "1s disc read-error /../input.txt\n"));
    // A path that climbs out of the disc folder is refused. The refusal alone is checked, not its
    // message.
    EXPECT_FALSE(sdkctl_wpad_check_input_on_disc(escape.c_str(), disc.Path().c_str(), error, sizeof(error)));
}

// The flash's lines: from its time on the flash is full, or its next operation of a kind fails.
TEST_F(InputFile, FlashLinesFailTheOperationsAfterTheirTime) {
    // An empty folder serves as the flash's storage and is removed from use again at the end.
    testsupport::TempDir flash;
    ASSERT_TRUE(sdkctl_nand_set_root(flash.Path().c_str()));
    static s32 s_result;
    static NANDCommandBlock block;
    // Turns an asynchronous call into a plain result. The call has already run as the argument. If
    // it was refused, its error is returned; otherwise advancing by 0 lets the completion that is
    // due run and store its result.
    auto finish = [](s32 started) {
        // None of the results expected below is 1, so a completion that never came cannot pass for
        // one.
        s_result = 1;
        if (started != NAND_RESULT_OK)
            return started;
        sdkctl_advance(0);
        return s_result;
    };
    const NANDCallback done = [](s32 result, NANDCommandBlock*) { s_result = result; };
    NANDFileInfo info{};
    ASSERT_EQ(finish(NANDCreateAsync("a.dat", NAND_PERM_OWNER_MASK, 0, done, &block)), NAND_RESULT_OK);
    ASSERT_EQ(finish(NANDOpenAsync("a.dat", &info, NAND_ACCESS_RW, done, &block)), NAND_RESULT_OK);
    const std::string path = Write("100ms flash fail read corrupt\n200ms flash full\n");
    char error[512] = "";
    ASSERT_TRUE(sdkctl_wpad_load_input(path.c_str(), error, sizeof(error))) << error;
    alignas(32) static u8 bytes[NAND_BLOCK_SIZE];
    // Before the first line's time the flash works normally. This also puts 32 bytes in the file
    // for the reads to find.
    EXPECT_EQ(finish(NANDWriteAsync(&info, bytes, 32, done, &block)), 32);
    sdkctl_run_until(t0 + OSMillisecondsToTicks(100));
    // The write left the position at 32, so the reads need it back at the start. The seek succeeds
    // because the scheduled failure is for reads alone.
    EXPECT_EQ(finish(NANDSeekAsync(&info, 0, NAND_SEEK_SET, done, &block)), 0);
    EXPECT_EQ(finish(NANDReadAsync(&info, bytes, 32, done, &block)), NAND_RESULT_CORRUPT);
    EXPECT_EQ(finish(NANDReadAsync(&info, bytes, 32, done, &block)), 32); // one failure, once
    // The file's position is past its start by now, so writing a whole block needs space beyond
    // the block it already has.
    sdkctl_run_until(t0 + OSMillisecondsToTicks(200));
    // Full: no block more can be had.
    EXPECT_LT(finish(NANDWriteAsync(&info, bytes, NAND_BLOCK_SIZE, done, &block)), 0);
    // Closing needs no new space and works on a full flash.
    EXPECT_EQ(finish(NANDCloseAsync(&info, done, &block)), NAND_RESULT_OK);
    // Ends the full state, and the next line takes the flash off the temporary folder, before that
    // folder's object is destroyed.
    sdkctl_nand_reset();
    sdkctl_nand_set_root(nullptr);
}

} // namespace
