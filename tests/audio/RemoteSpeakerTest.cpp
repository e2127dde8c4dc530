// The remote speakers: commands, the 6.666667 ms block alarm, what each remote hears (the WPAD
// stand-in's decoded log), volumes, ends, failures and the reset path's shutdown.
#include "AudioWorld.h"

#include "audio/RemoteSpeakerContext.h"
#include "platform/wii/HomeButtonMenu.h"
#include "platform/wii/RumblePlayback.h"
#include "support/AudioClipWriter.h"
#include "support/AudioData.h"

#include <sdk/sdkctl_ax.h>
#include <sdk/sdkctl_speaker.h>
#include <sdk/wenc.h>
#include <sdk/wpad.h>

#include <cstdlib>
#include <map>

namespace audiotest {
namespace {

// Ticks between two alarms. A 20-byte block carries 40 samples at 6 kHz, so it lasts 1/150 s; with
// the Wii timer at 60.75 MHz that is 60,750,000 / 150 = 405,000 ticks.
const s64 kPeriod = 405000;

// Fixture that drives the remote speaker code against four connected remotes. Tests start plays,
// advance the simulated time, then read back what was logged: commands per channel, stream blocks,
// and the samples each remote decoded. Nothing completes until time is advanced, so checks made
// right after a call see only its immediate effect.
class RemoteSpeaker : public AudioWorld {
protected:
    void SetUp() override {
        AudioWorld::SetUp();
        sdkctl_wpad_reset();
        for (int c = 0; c < 4; ++c)
            sdkctl_wpad_connect(c, WPAD_DEV_CORE);
    }
    void TearDown() override {
        // Goes first, while the remotes and the audio world still exist: it cancels the alarms and
        // gives back the voices, which would otherwise carry over into the next test through the
        // global speaker context.
        wii::ShutdownRemoteAudioAndRumble();
        sdkctl_wpad_reset();
        AudioWorld::TearDown();
    }
    // A mono (or two-channel) DSP-ADPCM clip of tones at 32 kHz.
    static const std::vector<uint8_t>& Encoded(double seconds, double hz) {
        // Encoding is slow, so each length and tone is encoded once per process. References into a
        // std::map stay valid when later entries are added.
        static std::map<std::pair<double, double>, std::vector<uint8_t>> cache;
        std::vector<uint8_t>& bytes = cache[{seconds, hz}];
        if (bytes.empty())
            bytes = testsupport::EncodeAdpcm(testsupport::Sine(hz, 0.5, 32000, UInt32(seconds * 32000)));
        return bytes;
    }
    // With a header rate other than 0, that rate is written into channel 0's header.
    static AudioClip* Adpcm(double seconds, double hz, double secondHz = 0.0, UInt32 headerRate = 0) {
        // The channels hold copies of the cached bytes, so patching a header below leaves the
        // cached clip unchanged for other tests.
        std::vector<testsupport::AudioChannelFixture> channels;
        channels.push_back({Encoded(seconds, hz), AudioClip::kFormatAdpcm, 32000});
        if (headerRate) {
            UInt8* h = channels[0].bytes.data();
            // The rate is stored big-endian in header bytes 8 to 11: 512,000 is 0x0007D000 and
            // becomes 00 07 D0 00. The fixture's own rate stays 32,000, so only the header
            // differs.
            h[8] = UInt8(headerRate >> 24), h[9] = UInt8(headerRate >> 16), h[10] = UInt8(headerRate >> 8);
            h[11] = UInt8(headerRate);
        }
        if (secondHz > 0.0)
            channels.push_back({Encoded(seconds, secondHz), AudioClip::kFormatAdpcm, 32000});
        testsupport::AudioClipFixture f{"remote", float(seconds), channels};
        return testsupport::MakeAudioClip(f);
    }
    // The log mixes all channels; this keeps one channel's commands in the order they were sent,
    // as a copy that later commands do not change.
    static std::vector<sdk_wpad_command> SpeakerLog(s32 chan) {
        int n = 0;
        const sdk_wpad_command* log = sdkctl_wpad_speaker_log(&n);
        std::vector<sdk_wpad_command> out;
        for (int i = 0; i < n; ++i)
            if (log[i].chan == chan)
                out.push_back(log[i]);
        return out;
    }
    // Blocks of all channels since the logs were last cleared, in sending order.
    static std::vector<sdk_wpad_stream_block> Blocks() {
        int n = 0;
        const sdk_wpad_stream_block* log = sdkctl_wpad_stream_log(&n);
        return std::vector<sdk_wpad_stream_block>(log, log + n);
    }
    static std::vector<s16> Heard(s32 chan) {
        int n = 0;
        const s16* s = sdkctl_wpad_speaker_samples(chan, &n);
        return std::vector<s16>(s, s + n);
    }
    // Advances by whole alarm periods, so n periods contain n alarm ticks once the alarm runs.
    static void Ticks(int n) { sdkctl_advance(kPeriod * n); }
    // Where the speakers read the remote mixes, as a count of remote samples mixed.
    static u64 ReadPosition() { return sdkctl_ax_remote_mixed() - AXRmtGetSamplesLeft(); }
    // Converts seconds to 3 ms audio frames, rounded to the nearest: 0.5 s gives 167 frames (501
    // ms), 0.1 s gives 33 (99 ms).
    static int Seconds(double s) { return int(s * 1000.0 / 3.0 + 0.5); }
};

TEST_F(RemoteSpeaker, ThePeriodIsComputedInSixtyFourBits) { EXPECT_EQ(wii::RemoteSpeakerPeriod(), kPeriod); }

TEST_F(RemoteSpeaker, CommandsThenOneBlockPerPlayingRemoteEachTickAndNothingOnTheTelevision) {
    AudioClip* clip = Adpcm(0.6, 500.0);
    wii::PlayRemoteAudio(0, clip, 20);
    wii::PlayRemoteAudio(2, clip, 20);
    // Read before any time passes: the three commands are issued within the play call itself.
    const std::vector<sdk_wpad_command> log = SpeakerLog(0);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].command, u32(WPAD_SPEAKER_ON));
    EXPECT_EQ(log[1].command, u32(WPAD_SPEAKER_UNMUTE));
    EXPECT_EQ(log[2].command, u32(WPAD_SPEAKER_PLAY));
    EXPECT_FALSE(wii::IsRemoteAudioPlaying(0)) << "until the play completion";
    const sdk_ax_voice v = View(wii::GetRemoteSpeakerContext().m_States[0].m_Voice);
    // Each remote has its own four bits in this word, so channel 2 below has the same value
    // shifted by 2 * 4 = 8.
    EXPECT_EQ(v.rmtMixerCtrl, 5u);
    EXPECT_EQ(v.remote, AX_PB_REMOTE_ON);
    EXPECT_EQ(v.mix.vL, 0);
    EXPECT_EQ(v.mix.vR, 0);
    EXPECT_EQ(v.rmtMix.vMain0, 32768);
    EXPECT_EQ(v.rmtMix.vMain2, 0);
    EXPECT_EQ(View(wii::GetRemoteSpeakerContext().m_States[2].m_Voice).rmtMixerCtrl, 5u << 8);

    const std::vector<s16> tv = Mix(Seconds(0.5));
    EXPECT_TRUE(wii::IsRemoteAudioPlaying(0));
    EXPECT_TRUE(wii::IsRemoteAudioPlaying(2));
    EXPECT_LT(testsupport::Rms(tv.data(), tv.size()), 1.0) << "the speaker voices are not on the television";
    // Grouped by tick, so that each alarm can be checked for one block per playing remote, channel
    // 0 before channel 2.
    std::map<s64, std::vector<s32>> perTick;
    for (const sdk_wpad_stream_block& b : Blocks()) {
        // 40 samples at 4 bits each make 20 bytes.
        EXPECT_EQ(b.size, 20u);
        perTick[b.tick].push_back(b.chan);
    }
    // 501 ms hold about 75 periods; the margin covers the wait for the play completions.
    ASSERT_GT(perTick.size(), 60u);
    s64 last = -1;
    for (const auto& t : perTick) {
        EXPECT_EQ(t.second, (std::vector<s32>{0, 2})) << t.first;
        if (last >= 0) {
            // Blocks stay on the alarm's grid: the distance between ticks is a whole number of
            // periods.
            EXPECT_EQ((t.first - last) % kPeriod, 0) << t.first;
        }
        last = t.first;
    }
    // What remote 0 hears is its mix (the clip at 6 kHz): its tone and its level.
    const u64 mixed = sdkctl_ax_remote_mixed();
    std::vector<s16> remoteMix(1800);
    // 1,800 samples are 0.3 s at 6 kHz. Starting 2,400 back from the newest sample leaves out the
    // last 0.1 s and stays well inside the 0.6 s clip.
    ASSERT_EQ(sdkctl_ax_remote_read(0, mixed - 2400, remoteMix.data(), 1800), 1800u);
    const std::vector<s16> heard = Heard(0);
    ASSERT_GT(heard.size(), 2400u);
    // The first 600 samples (0.1 s) are skipped so that the start of the clip does not count.
    const std::vector<s16> steady(heard.begin() + 600, heard.begin() + 2400); // 0.3 s
    // A tone crosses zero twice per cycle: 500 Hz over 0.3 s gives 300 crossings, and 300 / 2 /
    // 0.3 is 500.
    EXPECT_NEAR(double(testsupport::ZeroCrossings(steady.data(), steady.size())) / 2.0 / 0.3, 500.0, 12.0);
    const double level = testsupport::Rms(remoteMix.data(), remoteMix.size());
    // Keeps the ratio below from comparing one silence with another.
    EXPECT_GT(level, 10000.0);
    EXPECT_NEAR(testsupport::Rms(steady.data(), steady.size()) / level, 1.0, 0.1);
    EXPECT_TRUE(Heard(1).empty());
}

TEST_F(RemoteSpeaker, OnlyChannelZeroOfAStereoClipPlays) {
    // Channel 1 carries 1,500 Hz, so a wrong or mixed channel would show in the crossing count:
    // 1,200 samples hold 200 crossings at 500 Hz but 600 at 1,500 Hz.
    wii::PlayRemoteAudio(1, Adpcm(0.6, 500.0, 1500.0), 20);
    Mix(Seconds(0.4));
    EXPECT_EQ(AudioManager::CountAllocatedVoices(), 1);
    const std::vector<s16> heard = Heard(1);
    ASSERT_GT(heard.size(), 1800u);
    EXPECT_NEAR(double(testsupport::ZeroCrossings(heard.data() + 600, 1200)) / 2.0 / 0.2, 500.0, 15.0);
}

TEST_F(RemoteSpeaker, VolumesAreClampedAndANewPlayStartsAtFull) {
    AudioClip* clip = Adpcm(0.6, 500.0);
    wii::PlayRemoteAudio(3, clip, 20);
    wii::SetRemoteAudioVolume(3, -1.0f);
    EXPECT_EQ(wii::GetRemoteSpeakerContext().m_States[3].m_Volume, 0);
    EXPECT_EQ(wii::GetRemoteAudioVolume(3), 0.0f);
    EXPECT_EQ(View(wii::GetRemoteSpeakerContext().m_States[3].m_Voice).rmtMix.vMain3, 0);
    wii::SetRemoteAudioVolume(3, 2.0f);
    EXPECT_EQ(wii::GetRemoteSpeakerContext().m_States[3].m_Volume, 32768);
    wii::SetRemoteAudioVolume(3, 0.5f);
    // 0.5 * 32768 = 16384; the aux send follows the same volume as the main one.
    EXPECT_EQ(View(wii::GetRemoteSpeakerContext().m_States[3].m_Voice).rmtMix.vAux3, 16384);
    // Playing on a busy channel replaces its sound. The old voice is only given back at the next
    // frame, hence the step before voices are counted.
    wii::PlayRemoteAudio(3, clip, 20);
    EXPECT_EQ(wii::GetRemoteAudioVolume(3), 1.0f);
    Frames(1); // the first voice's release is carried out
    // Channels outside 0 to 3 do nothing and answer false or 0.
    for (int bad : {-1, 4, 1000}) {
        wii::PlayRemoteAudio(bad, clip, 20);
        wii::SetRemoteAudioVolume(bad, 1.0f);
        wii::StopRemoteAudio(bad);
        EXPECT_FALSE(wii::IsRemoteAudioPlaying(bad));
        EXPECT_EQ(wii::GetRemoteAudioVolume(bad), 0.0f);
    }
    EXPECT_EQ(AudioManager::CountAllocatedVoices(), 1);
}

TEST_F(RemoteSpeaker, AtTheClipsEndTheSpeakerGoesOffOnceItsSamplesAreSentWithoutAVoiceAtTheNextTick) {
    wii::PlayRemoteAudio(0, Adpcm(0.1, 500.0), 20);
    Mix(Seconds(0.3));
    EXPECT_FALSE(wii::IsRemoteAudioPlaying(0));
    std::vector<sdk_wpad_command> log = SpeakerLog(0);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[3].command, u32(WPAD_SPEAKER_OFF));
    std::vector<sdk_wpad_stream_block> blocks = Blocks();
    ASSERT_FALSE(blocks.empty());
    // The speaker is switched off in a later tick than the last block, so no block reaches a
    // speaker that is already off.
    EXPECT_LT(blocks.back().tick, log[3].tick);
    // 15 blocks of clip, at most one before it starts and two after it ends.
    EXPECT_GE(blocks.size(), 15u);
    EXPECT_LE(blocks.size(), 18u);

    // No voice to be had: on, unmute and play all the same, then off at the next tick.
    sdkctl_wpad_clear_logs();
    // Leaves no voice for the next play, which is still accepted with a null voice.
    HoldAllVoices(31);
    wii::PlayRemoteAudio(1, Adpcm(0.6, 500.0), 20);
    EXPECT_EQ(wii::GetRemoteSpeakerContext().m_States[1].m_Voice, nullptr);
    // Just far enough for the play completion: the channel counts as playing until an alarm finds
    // that it has no voice.
    sdkctl_advance(SDK_WPAD_REPLY_TICKS);
    EXPECT_TRUE(wii::IsRemoteAudioPlaying(1));
    Ticks(2);
    EXPECT_FALSE(wii::IsRemoteAudioPlaying(1));
    log = SpeakerLog(1);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[3].command, u32(WPAD_SPEAKER_OFF));
    EXPECT_TRUE(Blocks().empty());
}

// The remote hears the clip whole, from the frame its voice starts in to its last sample, as one
// continuous stream: the blocks it gets decode to exactly what the remote's mix over the same
// span gives encoded and decoded in one go.
TEST_F(RemoteSpeaker, AClipIsHeardWholeFromItsFirstFrameAsOneContinuousStream) {
    Mix(Seconds(0.5)); // the remote mixes run on with nobody reading them
    const u64 before = sdkctl_ax_remote_mixed();
    wii::PlayRemoteAudio(0, Adpcm(0.3, 500.0), 20);
    // Small steps, 10,000 ticks against a period of 405,000, stop right after the first block,
    // before a second can be sent. The limit of 200 steps spans almost five periods, so a play
    // that never sends fails the check below instead of hanging.
    for (int i = 0; i < 200 && Blocks().empty(); ++i)
        sdkctl_advance(10000);
    ASSERT_EQ(Blocks().size(), 1u);
    // The first block has just consumed 40 samples, so its start lies 40 behind the read position.
    // This has to be taken before more time passes.
    const u64 start = ReadPosition() - 40; // the remote mix sample the first block starts at
    Mix(Seconds(0.5));
    ASSERT_FALSE(wii::IsRemoteAudioPlaying(0));
    const std::vector<s16> heard = Heard(0);
    ASSERT_EQ(heard.size(), Blocks().size() * 40);

    // Counted from before the play, so the clip's first samples are in the capture whatever frame
    // the voice starts in.
    std::vector<s16> mix(size_t(sdkctl_ax_remote_mixed() - before));
    ASSERT_EQ(sdkctl_ax_remote_read(0, before, mix.data(), u32(mix.size())), mix.size());
    // These two checks keep the unsigned offset from wrapping and the loop below from reading past
    // the capture.
    ASSERT_GE(start, before);
    ASSERT_LE(start - before + heard.size(), mix.size());
    // Encoder and decoder each carry their state from block to block. Only the first block is
    // flagged as a start; a player that restarted its encoder midway would give different samples.
    WENCInfo encoder = {}, decoder = {};
    std::vector<s16> reference(heard.size());
    for (size_t at = 0; at < heard.size(); at += 40) {
        u8 block[WENC_BYTES_PER_BLOCK];
        const u32 flag = at ? WENC_FLAG_CONT : WENC_FLAG_FIRST;
        WENCGetEncodeData(&encoder, flag, &mix[size_t(start - before) + at], 40, block);
        sdk_wenc_decode(&decoder, flag, block, WENC_BYTES_PER_BLOCK, &reference[at]);
    }
    EXPECT_EQ(heard, reference);

    // The clip's span in the mix: 0.3 s, all of it inside what was sent.
    size_t first = mix.size(), last = 0;
    for (size_t i = 0; i < mix.size(); ++i)
        if (std::abs(int(mix[i])) > 64) {
            // first begins at the buffer's size, so if no sample exceeds the threshold it stays
            // there and the check after the loop fails.
            first = std::min(first, i);
            last = i;
        }
    ASSERT_LT(first, mix.size());
    // 0.3 s at 6 kHz is 1,800 samples; 12 samples of tolerance are 2 ms.
    EXPECT_NEAR(double(last - first), 0.3 * 6000, 12.0);
    const size_t sentFrom = size_t(start - before), sentTo = sentFrom + heard.size();
    EXPECT_LE(sentFrom, first);
    // 40 samples are one block and 18 are one 3 ms frame at 6 kHz.
    EXPECT_LT(first - sentFrom, 40u + 18u) << "no more than a block and a frame before the clip";
    EXPECT_LT(last, sentTo) << "the clip's last samples are sent";
    EXPECT_LT(sentTo - last, 3u * 40u) << "and little after them";
}

// Refused and failed plays hold no voice, and the shutdown gives back every voice a channel
// holds, played or not.
TEST_F(RemoteSpeaker, RefusedAndFailedPlaysHoldNoVoice) {
    enum When { kNever, kBeforePlay, kAfterPlay };
    struct Case {
        const char* what;
        UInt32 headerRate; // 0: the clip's own, 32,000
        When disconnect;
        bool shutdownAtOnce;
        // Kept apart from the command count: a refused rate sends no commands, while a play that
        // fails later has already sent its three.
        bool plays;       // a voice runs and blocks are sent
        size_t commands;  // speaker commands of the play
    };
    const Case cases[] = {
        {"rate 1 Hz", 1, kNever, false, true, 3},
        {"rate 512,000 Hz (ratio 16.0)", 512000, kNever, false, true, 3},
        {"rate 512,001 Hz", 512001, kNever, false, false, 0},
        {"rate 4,294,967,295 Hz", 0xFFFFFFFFu, kNever, false, false, 0},
        {"rate 2,147,483,648 Hz", 0x80000000u, kNever, false, false, 0},
        {"no remote at the play", 0, kBeforePlay, false, false, 3},
        {"the remote gone before the completion", 0, kAfterPlay, false, false, 3},
        {"shut down while the play is in flight", 0, kNever, true, false, 3},
    };
    // All cases use remote 2 in turn, so each one must end with its voice released and the remote
    // connected again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sdkctl_wpad_clear_logs();
        if (c.disconnect == kBeforePlay)
            sdkctl_wpad_disconnect(2);
        AudioClip* clip = c.headerRate ? Adpcm(0.6, 500.0, 0.0, c.headerRate) : Adpcm(0.6, 500.0);
        wii::PlayRemoteAudio(2, clip, 20);
        EXPECT_EQ(SpeakerLog(2).size(), c.commands);
        // No time has passed since the play, so its completion is still outstanding.
        if (c.disconnect == kAfterPlay)
            sdkctl_wpad_disconnect(2);
        if (c.shutdownAtOnce)
            wii::ShutdownRemoteAudioAndRumble();
        Ticks(3);
        EXPECT_EQ(wii::IsRemoteAudioPlaying(2), c.plays);
        EXPECT_EQ(Blocks().empty(), !c.plays);
        EXPECT_EQ(AudioManager::CountAllocatedVoices(), c.plays ? 1 : 0);
        if (c.plays && c.headerRate) {
            const sdk_ax_voice v = View(wii::GetRemoteSpeakerContext().m_States[2].m_Voice);
            // The ratio is 16.16 fixed point against the 32,000 Hz output, truncated: 1 Hz gives
            // 2, and 512,000 Hz gives 1,048,576, which is 16.0. The product needs 64 bits, since
            // 512,000 * 65,536 is about 33.5 billion.
            EXPECT_EQ(v.ratio, UInt32(UInt64(c.headerRate) * 65536 / 32000));
        }
        wii::StopRemoteAudio(2);
        Frames(1);
        EXPECT_EQ(AudioManager::CountAllocatedVoices(), 0);
        sdkctl_wpad_connect(2, WPAD_DEV_CORE);
    }
}

// A clip destroyed while a remote plays it stops that remote first: the speaker goes off, the
// voice is released before the next mix, and the remote's mix is silent from then on.
TEST_F(RemoteSpeaker, AClipDestroyedWhileARemotePlaysItStopsTheRemote) {
    AudioClip* clip = Adpcm(0.6, 500.0);
    AudioClip* other = Adpcm(0.6, 1500.0);
    wii::PlayRemoteAudio(0, clip, 20);
    wii::PlayRemoteAudio(1, other, 20);
    Mix(Seconds(0.1));
    ASSERT_TRUE(wii::IsRemoteAudioPlaying(0));
    // Kept because the context's pointer is null after the destroy, while the voice's state is
    // still to be checked.
    _AXVPB* voice = wii::GetRemoteSpeakerContext().m_States[0].m_Voice;
    ASSERT_NE(voice, nullptr);
    DestroyObject(clip);
    EXPECT_FALSE(wii::IsRemoteAudioPlaying(0));
    EXPECT_EQ(wii::GetRemoteSpeakerContext().m_States[0].m_Voice, nullptr);
    EXPECT_EQ(wii::GetRemoteSpeakerContext().m_States[0].m_Source.m_Clip, nullptr);
    EXPECT_EQ(SpeakerLog(0).back().command, u32(WPAD_SPEAKER_OFF));
    // No time passes between the destroy and this position, so the silent span starts with the
    // very next mix.
    const u64 from = sdkctl_ax_remote_mixed();
    Mix(Seconds(0.1));
    EXPECT_EQ(View(voice).state, u16(AX_PB_STATE_STOP));
    std::vector<s16> after(size_t(sdkctl_ax_remote_mixed() - from));
    ASSERT_EQ(sdkctl_ax_remote_read(0, from, after.data(), u32(after.size())), after.size());
    EXPECT_EQ(testsupport::Rms(after.data(), after.size()), 0.0) << "nothing of the clip is mixed any more";
    EXPECT_TRUE(wii::IsRemoteAudioPlaying(1)) << "the other remote's clip plays on";
    EXPECT_EQ(AudioManager::CountAllocatedVoices(), 1);
}

TEST_F(RemoteSpeaker, AFailedPlaySendsNothingAndABlockedLinkSkipsItsBlocks) {
    AudioClip* clip = Adpcm(0.6, 500.0);
    wii::PlayRemoteAudio(0, clip, 20);
    sdkctl_wpad_disconnect(0); // the play completes with "no controller"
    // Channel 1 plays the same clip, which shows that the failure on channel 0 stays on that
    // channel.
    wii::PlayRemoteAudio(1, clip, 20);
    Ticks(3);
    EXPECT_FALSE(wii::IsRemoteAudioPlaying(0));
    EXPECT_TRUE(wii::IsRemoteAudioPlaying(1));
    sdkctl_wpad_clear_logs();
    sdkctl_wpad_block_stream(1, 1);
    Ticks(5);
    EXPECT_TRUE(Blocks().empty());
    sdkctl_wpad_block_stream(1, 0);
    Ticks(5);
    const std::vector<sdk_wpad_stream_block> blocks = Blocks();
    // Five periods with the link open again; one block fewer is accepted. The 0.6 s clip lasts 90
    // periods, so it is still running here.
    EXPECT_GE(blocks.size(), 4u);
    for (const sdk_wpad_stream_block& b : blocks)
        EXPECT_EQ(b.chan, 1);
}

TEST_F(RemoteSpeaker, TheResetPathStopsSpeakersRumbleAndBothAlarms) {
    wii::PlayRemoteAudio(0, Adpcm(0.6, 500.0), 20);
    static const unsigned char pattern[] = {0xF0, 0xF0, 0xF0, 0xF0};
    // 32 steps are the 4 pattern bytes at 8 bits each.
    wii::PlayPatternForRumbleMotor(2, pattern, 32);
    Ticks(3);
    ASSERT_TRUE(wii::IsRemoteAudioPlaying(0));
    // From here on the logs hold only what the shutdown and the time after it produce.
    sdkctl_wpad_clear_logs();
    wii::ShutdownRemoteAudioAndRumble();
    EXPECT_FALSE(wii::s_SpeakerContextInitialized);
    EXPECT_FALSE(wii::IsRemoteAudioPlaying(0));
    EXPECT_FALSE(wii::IsRumbleMotorPlaying(2));
    // Remotes 1 to 3 never played a clip, yet the shutdown switches off all four speakers and
    // motors.
    for (int c = 0; c < 4; ++c) {
        const std::vector<sdk_wpad_command> log = SpeakerLog(c);
        ASSERT_FALSE(log.empty()) << c;
        EXPECT_EQ(log.back().command, u32(WPAD_SPEAKER_OFF));
        EXPECT_EQ(sdkctl_wpad_motor(c), u32(WPAD_MOTOR_STOP));
    }
    int motorBefore = 0;
    // Counted after the shutdown, so its own stop commands are already included and only a motor
    // alarm that still runs could raise the number.
    sdkctl_wpad_motor_log(&motorBefore);
    Ticks(10);
    int motorAfter = 0;
    sdkctl_wpad_motor_log(&motorAfter);
    EXPECT_EQ(motorAfter, motorBefore) << "the rumble alarm was cancelled";
    EXPECT_TRUE(Blocks().empty()) << "the speaker alarm was cancelled";
}

} // namespace
} // namespace audiotest
