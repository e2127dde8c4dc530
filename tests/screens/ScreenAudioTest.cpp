// The game's sound around the console screens, through their real code: a disc error and the
// Home button menu pause every voice and fade the effect returns; a reset shuts the mixer down.
#include "ScreenFixture.h"

#include "audio/AudioManager.h"
#include "platform/wii/HomeButtonMenu.h"
#include "platform/wii/WiiMemory.h"
#include "scripting/RvlSupportFile.h"

#include <sdk/ax.h>
#include <sdk/hbm.h>
#include <sdk/vi.h>
#include <sdk/sdkctl_hbm.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace screentest {
namespace {

// Acquiring a voice takes an owner to notify; these tests have no use for the notices.
struct Owner final : wii::AudioVoice {
    void VoiceWasDropped(_AXVPB*) override {}
    void VoiceStoppedPlaying(_AXVPB*) override {}
};

class ScreenAudio : public ScreenTest {
protected:
    // A steady level other than zero makes each output sample easy to judge: 9000 while the voice
    // plays, 0 while it is paused. The loop's seam can't be heard either, as all samples are
    // equal.
    static constexpr s16 kLevel = 9000;
    static constexpr u32 kSamples = 3200;

    void SetUp() override {
        sdkctl_ax_reset();
        // These are static and outlive a test; start times left from an earlier one could confuse
        // the comparisons with t0 and t1.
        AudioManager::s_VoiceIncreaseStart = AudioManager::s_VoiceDecreaseStart = 0;
        AudioManager::s_VoicesStateSaved = 0;
        InitializeAX();
        // A looping PCM16 voice at a steady level, acquired through the voice table.
        m_Data = static_cast<u8*>(wii::AllocMem2(kSamples * 2, 32));
        for (u32 i = 0; i < kSamples; ++i) {
            // The mixer reads big-endian samples: 9000 is 0x2328, stored as 0x23 and then 0x28.
            m_Data[i * 2] = u8(u16(kLevel) >> 8);
            m_Data[i * 2 + 1] = u8(kLevel);
        }
        m_Voice = AudioManager::AcquireVoice(15, &m_Owner);
        ASSERT_NE(m_Voice, nullptr);
        // AX addresses PCM16 data in samples, not bytes, from physical address zero. A buffer at
        // 0x90000000 would start at 0x10000000 / 2 = 0x08000000.
        const u32 start = (u32(reinterpret_cast<uintptr_t>(m_Data)) - 0x80000000u) / 2;
        AXPBADDR addr = {};
        addr.format = AX_PB_FORMAT_PCM16;
        addr.loopFlag = AX_PB_LOOP_ON;
        addr.loopAddress = start;
        // The end address is the last sample played, not one past it.
        addr.endAddress = start + kSamples - 1;
        addr.currentAddress = start;
        AXPBADPCM adpcm = {};
        adpcm.gain = 2048;
        // Keeps the audio interrupt from running between the two settings and finding the voice
        // half set up.
        BOOL level = OSDisableInterrupts();
        AXSetVoiceAddr(m_Voice, &addr);
        AXSetVoiceAdpcm(m_Voice, &adpcm);
        OSRestoreInterrupts(level);
        AudioManager::RunVoice(m_Voice);
        // Two frames let the voice reach the output before the marks are taken, so the recording
        // starts at full level.
        sdkctl_advance(AX_FRAME_TICKS * 2);
        ASSERT_TRUE(AudioManager::IsPlaying(m_Voice));
        // Taken together with the tick below: SampleAt depends on both naming the same moment.
        m_FirstSample = sdkctl_ax_mixed();
        m_FirstTick = sdkctl_now();
    }
    void TearDown() override {
        // The mixer has to stop before the buffer its voice reads is freed.
        FreeAX();
        sdkctl_ax_reset();
        wii::FreeMem2(m_Data);
    }

    // The left output from the mark on, and the tick of a sample in it (within a frame).
    std::vector<s16> Left() const {
        // The output is interleaved left and right, hence two values a sample and the even ones
        // kept.
        const u64 n = sdkctl_ax_mixed() - m_FirstSample;
        std::vector<s16> both(size_t(n) * 2);
        EXPECT_EQ(sdkctl_ax_read(m_FirstSample, both.data(), u32(n)), n);
        std::vector<s16> left(static_cast<size_t>(n));
        for (size_t i = 0; i < n; ++i)
            left[i] = both[i * 2];
        return left;
    }
    size_t SampleAt(s64 tick) const {
        // Divides first, so a tick is rounded down to the start of its frame: 2.5 frames after the
        // mark gives 2 * AX_SAMPLES_PER_FRAME.
        return size_t((tick - m_FirstTick) / AX_FRAME_TICKS * AX_SAMPLES_PER_FRAME);
    }
    // Every sample of [from, to) is s.
    static bool All(const std::vector<s16>& v, size_t from, size_t to, s16 s) {
        // An empty range or one past the recording counts as a failure; otherwise a miscalculated
        // range would pass without a sample being checked.
        if (to > v.size() || from >= to)
            return false;
        for (size_t i = from; i < to; ++i)
            if (v[i] != s)
                return false;
        return true;
    }

    Owner m_Owner;
    u8* m_Data = nullptr;
    _AXVPB* m_Voice = nullptr;
    u64 m_FirstSample = 0;
    s64 m_FirstTick = 0;
};

TEST_F(ScreenAudio, ADiscErrorSilencesTheVoicesWhileItLasts) {
    std::string data(5000, 'x');
    AddFile("/kelvo/Data/level0", data);
    Mount();
    const s64 t0 = sdkctl_now() + Ms(30), t1 = t0 + Ms(100);
    sdkctl_dvd_status_window(t0, t1, DVD_STATE_NO_DISK);
    // Brings the clock to t0, so the read starts inside the error and can finish only once the
    // drive recovers at t1.
    sdkctl_advance(Ms(30));
    DVDFileInfo file;
    ASSERT_TRUE(rvl_support_open_fast_file("/kelvo/Data/level0", &file));
    std::string got(5000, '\0');
    EXPECT_EQ(rvl_support_read_file(&file, &got[0], 5000, 0), 5000);
    rvl_support_close_file(&file);
    EXPECT_GE(AudioManager::s_VoiceDecreaseStart, UInt64(t0));
    EXPECT_GE(AudioManager::s_VoiceIncreaseStart, UInt64(t1));
    EXPECT_EQ(AudioManager::s_VoicesStateSaved, 0);
    sdkctl_advance(Ms(30));
    // Below full volume 30 ms later, while the check up to the end of the recording finds the
    // voice itself already back at its level: the fade applies to the effect returns alone.
    EXPECT_LT(AXGetAuxAReturnVolume(), 32768) << "the returns fade back in";
    const std::vector<s16> left = Left();
    // The margins around t0 and t1 allow for rounding to frames and for the time the pause and the
    // resumption take to reach the output.
    EXPECT_TRUE(All(left, 0, SampleAt(t0) - 96, kLevel)) << "plays before";
    EXPECT_TRUE(All(left, SampleAt(t0 + Ms(25)), SampleAt(t1 - Ms(5)), 0)) << "silent during";
    EXPECT_TRUE(All(left, SampleAt(t1 + Ms(25)), left.size(), kLevel)) << "plays on after";
    EXPECT_TRUE(AudioManager::IsPlaying(m_Voice));
}

TEST_F(ScreenAudio, TheHomeMenuPausesAndFadesTheSameWay) {
    for (const char* f : {"/homeBtn_ENG.arc", "/SpeakerSe.arc", "/home.csv", "/config.txt",
                          "/HomeButtonSe.arc"})
        AddFile(std::string("/hbm/HomeButton2") + f, "data");
    Mount();
    wii::InitHBM();
    const s64 opened = sdkctl_now();
    const s64 closing = opened + Ms(120);
    // Scripted before the call because ModalHBM doesn't return until the menu has closed.
    sdkctl_hbm_action_at(closing, HBM_SELECT_HOMEBTN);
    EXPECT_EQ(wii::ModalHBM(), 0);
    const s64 closed = sdkctl_now();
    EXPECT_GE(AudioManager::s_VoiceDecreaseStart, UInt64(opened));
    EXPECT_LT(AudioManager::s_VoiceDecreaseStart, UInt64(opened + Ms(5)));
    EXPECT_GE(AudioManager::s_VoiceIncreaseStart, UInt64(closing));
    sdkctl_advance(Ms(40));
    EXPECT_LT(AXGetAuxAReturnVolume(), 32768);
    const std::vector<s16> left = Left();
    EXPECT_TRUE(All(left, SampleAt(opened + Ms(10)), SampleAt(closing - Ms(5)), 0)) << "silent in the menu";
    EXPECT_TRUE(All(left, SampleAt(closed + Ms(10)), left.size(), kLevel)) << "plays on after";
    // Menu globals outlive the test, so they are cleared for the next one.
    wii::s_SoundBuffer = nullptr;
    wii::s_SoundData = nullptr;
    std::memset(&wii::s_hbmdi, 0, sizeof(wii::s_hbmdi));
}

TEST_F(ScreenAudio, PrepareForResetEndsWithTheMixerShutDown) {
    int from = 0;
    // Fetches just the number of calls so far, which is the index of the first call the reset will
    // make.
    sdkctl_ax_calls(&from);
    PrepareForReset();
    int count = 0;
    const sdk_ax_call* calls = sdkctl_ax_calls(&count);
    ASSERT_GT(count, from);
    EXPECT_STREQ(calls[count - 1].name, "AIReset");
    // The frame callback must be removed first, before the mixer and its memory go away.
    EXPECT_STREQ(calls[from].name, "AXRegisterCallback");
    EXPECT_EQ(calls[from].pointer, nullptr);
    EXPECT_EQ(AudioManager::s_AxMem, nullptr);
    const u64 frames = sdkctl_ax_frames();
    sdkctl_advance(Ms(50));
    EXPECT_EQ(sdkctl_ax_frames(), frames) << "no frame after the shutdown";
    // The reset path blanked the picture; this undoes it for later tests.
    VISetBlack(FALSE);
}

} // namespace
} // namespace screentest
