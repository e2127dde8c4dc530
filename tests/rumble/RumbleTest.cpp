#include "audio/AudioManager.h"
#include "audio/RemoteSpeakerContext.h"
#include "platform/wii/RumblePlayback.h"

#include <sdk/ax.h>
#include <sdk/sdkctl.h>
#include <sdk/wpad.h>

#include <gtest/gtest.h>

#include <climits>
#include <utility>
#include <vector>

namespace {

const s64 kTick = OSMillisecondsToTicks(10);

class Rumble : public ::testing::Test {
protected:
    void SetUp() override {
        sdkctl_wpad_reset();
        player = &wii::GetRumblePlayback();
        for (int c = 0; c < 4; ++c)
            player->Stop(c);
        sdkctl_wpad_clear_logs();
        first = player->m_Alarm.fire; // tick 1 of a pattern started now
    }
    // The channel's motor commands as (tick number, command), tick 1 the first alarm after Play.
    std::vector<std::pair<int, u32>> Commands(s32 chan) {
        int count = 0;
        const sdk_wpad_command* log = sdkctl_wpad_motor_log(&count);
        std::vector<std::pair<int, u32>> out;
        for (int i = 0; i < count; ++i)
            if (log[i].chan == chan)
                out.push_back({static_cast<int>((log[i].tick - first) / kTick) + 1, log[i].command});
        return out;
    }
    void RunTicks(int n) { sdkctl_run_until(first + (n - 1) * kTick); }

    wii::RumblePlayback* player;
    s64 first;
};

TEST_F(Rumble, MotorCommandsAtTheirTicks) {
    typedef std::vector<std::pair<int, u32>> Log;
    struct Case {
        std::vector<unsigned char> pattern;
        unsigned long bits;
        Log expected;
        int lastPlayingTick; // the pattern plays up to this tick and ends at the next
    } cases[] = {
        {{0xF0, 0x0F}, 16, {{1, 1}, {5, 0}, {13, 1}, {17, 0}}, 16},
        {{0x80}, 1, {{1, 1}, {2, 0}}, 1},
        {{0x00}, 8, {{1, 0}, {9, 0}}, 8},
        {{}, 0, {{1, 0}}, 0},
        {{0xA0}, 3, {{1, 1}, {2, 0}, {3, 1}, {4, 0}}, 3},
        {{0xFF, 0xFF}, 9, {{1, 1}, {10, 0}}, 9}, // bits past the count are not played
    };
    for (const Case& c : cases) {
        SetUp();
        wii::PlayPatternForRumbleMotor(1, c.pattern.data(), c.bits);
        EXPECT_TRUE(wii::IsRumbleMotorPlaying(1));
        if (c.lastPlayingTick > 0) {
            RunTicks(c.lastPlayingTick);
            EXPECT_TRUE(wii::IsRumbleMotorPlaying(1)) << c.bits;
        }
        RunTicks(c.lastPlayingTick + 1);
        EXPECT_FALSE(wii::IsRumbleMotorPlaying(1)) << c.bits;
        RunTicks(c.lastPlayingTick + 5);
        EXPECT_EQ(Commands(1), c.expected) << c.bits << " bits";
    }
}

TEST_F(Rumble, PlayRestartsAndStopLeavesTheMotor) {
    sdkctl_wpad_connect(2, WPAD_DEV_CORE);
    const unsigned char on[] = {0xFF};
    wii::PlayPatternForRumbleMotor(2, on, 8);
    RunTicks(3);
    wii::PlayPatternForRumbleMotor(2, on, 8); // restarts: the first bit is sent again
    RunTicks(4);
    EXPECT_EQ(Commands(2), (std::vector<std::pair<int, u32>>{{1, 1}, {4, 1}}));
    EXPECT_EQ(player->m_States[2].m_Position, 1);

    wii::StopRumbleMotorPlayback(2);
    EXPECT_FALSE(wii::IsRumbleMotorPlaying(2));
    RunTicks(20);
    EXPECT_EQ(Commands(2).size(), 2u); // nothing more, not even an off
    EXPECT_EQ(sdkctl_wpad_motor(2), static_cast<u32>(WPAD_MOTOR_RUMBLE));
    wii::StopRumbleMotorPlayback(2); // stopping an idle channel is harmless
}

TEST_F(Rumble, LongPatternsAreCutAndBadChannelsRefused) {
    std::vector<unsigned char> pattern(wii::RumblePlayback::kPatternBytes, 0x55);
    // Counts whose low 16 bits or whose byte count would wrap: all become 800 bits.
    for (unsigned long bits : {801ul, 100000ul, 0x10008ul, ULONG_MAX}) {
        wii::PlayPatternForRumbleMotor(0, pattern.data(), bits);
        EXPECT_EQ(player->m_States[0].m_BitCount, 800) << bits;
        EXPECT_EQ(player->m_States[0].m_Pattern[99], 0x55);
    }
    EXPECT_TRUE(player->m_States[0].GetBit(799));
    EXPECT_FALSE(player->m_States[0].GetBit(800));
    EXPECT_FALSE(player->m_States[0].GetBit(ULONG_MAX));

    wii::StopRumbleMotorPlayback(0);
    sdkctl_wpad_clear_logs();
    for (long chan : {-1l, 4l, 100l, LONG_MIN, LONG_MAX, 5l}) {
        wii::PlayPatternForRumbleMotor(chan, pattern.data(), 8);
        EXPECT_FALSE(wii::IsRumbleMotorPlaying(chan)) << chan;
        wii::StopRumbleMotorPlayback(chan);
    }
    player->Play(-1, pattern.data(), 8);
    player->Play(4, pattern.data(), 8);
    wii::PlayPatternForRumbleMotor(3, nullptr, 8); // no data for eight bits
    EXPECT_FALSE(wii::IsRumbleMotorPlaying(3));
    RunTicks(3);
    int count = -1;
    sdkctl_wpad_motor_log(&count);
    EXPECT_EQ(count, 0);
}

// A real voice of the voice table for the speaker state: a drop forgets it, an end hands it
// back, and the table frees it at the next frame.
TEST(RemoteSpeakerVoice, DroppedIsForgottenStoppedIsGivenBack) {
    InitializeAX();
    wii::RemoteSpeakerContext::State state;
    _AXVPB* voiceA = AudioManager::AcquireVoice(10, &state);
    ASSERT_NE(voiceA, nullptr);
    state.m_Voice = voiceA;
    voiceA->callback(voiceA); // the platform takes the voice away
    EXPECT_EQ(state.m_Voice, nullptr);
    EXPECT_EQ(AudioManager::CountAllocatedVoices(), 0);
    AXFreeVoice(voiceA);

    _AXVPB* voiceB = AudioManager::AcquireVoice(10, &state);
    ASSERT_NE(voiceB, nullptr);
    state.m_Voice = voiceB;
    AudioManager::RunVoice(voiceB);
    sdkctl_advance(AX_FRAME_TICKS);
    ASSERT_TRUE(AudioManager::IsPlaying(voiceB));
    voiceB->pb.state = AX_PB_STATE_STOP; // as when its data runs out
    sdkctl_advance(AX_FRAME_TICKS);
    EXPECT_EQ(state.m_Voice, nullptr);
    EXPECT_EQ(AudioManager::CountAllocatedVoices(), 1) << "freed by the next frame";
    sdkctl_advance(AX_FRAME_TICKS);
    EXPECT_EQ(AudioManager::CountAllocatedVoices(), 0);
    EXPECT_EQ(sdkctl_ax_voices_acquired(), 0) << "given back to the mixer";
    FreeAX();
}

} // namespace
