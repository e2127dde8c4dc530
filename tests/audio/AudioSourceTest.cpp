// Audio sources and their playing sources: set-up of the voices from the clip, play, pause,
// stop and seek, one-shots, voice shortage, update modes, the stored form, and what is heard
// in the TV capture.
#include "AudioWorld.h"

#include "core/Endian.h"
#include "core/ManagerContext.h"
#include "serialize/TransferUtility.h"
#include "support/AudioData.h"
#include "support/StoredObject.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace audiotest {
namespace {

using testsupport::Rms;
using testsupport::ZeroCrossings;

UInt32 Current(_AXVPB* voice) { return voice->pb.addr.currentAddress; }
UInt32 Start(AudioClip* clip) { return clip->GetPtrInSamples(0); }

// ---- Conversions ----

using PlayingSource = AudioWorld;

TEST_F(PlayingSource, ConvertVolumeIsAttenuationClampedToSilenceAndNoBoost) {
    struct Case {
        float gain;
        SInt32 value;
    } cases[] = {
        {0.0f, -62914560},
        {0.0001f, -62914560},
        {0.5f, SInt32(std::trunc(655360.0 * 10.0 * std::log10(0.5)))},
        {1.0f, 0},
        {2.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), -62914560},
        {-1.0f, -62914560},
    };
    for (const Case& c : cases)
        EXPECT_EQ(::PlayingSource::ConvertVolume(c.gain), c.value) << c.gain;
}

// ---- Set-up ----


TEST_F(PlayingSource, ChannelSetUpTakesAddressesLoopAndContextFromTheClip) {
    AudioClip* pcm = ToneClip(440.0, 0.1, 22050);
    const UInt32 n = 2205;
    AudioClip* adpcm = AdpcmClip(0.1, true, 140);
    const UInt8* h = adpcm->GetChannel(0).data;
    const UInt32 nibbles = ReadBE32(h + 4), loopStart = ReadBE32(h + 16), loopEnd = ReadBE32(h + 20);
    struct Case {
        const char* name;
        AudioClip* clip;
        bool loop;
        UInt32 loopAddress, endAddress, currentAddress;
        UInt16 loopPredScale;
    } cases[] = {
        {"PCM looping", pcm, true, 0, n - 1, 0, 0},
        {"PCM once", pcm, false, n - 1, n - 1, 0, 0},
        {"ADPCM looping", adpcm, true, loopStart, nibbles - 1, loopStart, ReadBE16(h + 62)},
        {"ADPCM once", adpcm, false, loopEnd, nibbles - 1, loopStart, ReadBE16(h + 68)},
    };
    for (const Case& c : cases) {
        ::PlayingSource source;
        ASSERT_TRUE(source.Setup(c.clip, c.loop, 15, 1.0f, 1.0f)) << c.name;
        _AXVPB* voice = source.GetVoice(0);
        const UInt32 a = Start(c.clip);
        EXPECT_EQ(voice->pb.addr.loopFlag, c.loop ? 1 : 0) << c.name;
        EXPECT_EQ(voice->pb.addr.loopAddress, a + c.loopAddress) << c.name;
        EXPECT_EQ(voice->pb.addr.endAddress, a + c.endAddress) << c.name;
        EXPECT_EQ(voice->pb.addr.currentAddress, a + c.currentAddress) << c.name;
        EXPECT_EQ(voice->pb.type, AX_PB_TYPE_NORMAL);
        EXPECT_EQ(voice->priority, 15u);
        if (c.clip == adpcm) {
            EXPECT_EQ(voice->pb.adpcmLoop.loop_pred_scale, c.loopPredScale) << c.name;
        } else {
            EXPECT_EQ(voice->pb.adpcm.gain, 2048);
        }
        // The ratio carries the clip's rate only (22,050 Hz: 45,158); the pitch is the pitch
        // articulator's.
        const UInt32 ratio = UInt32(voice->pb.src.ratioHi) << 16 | voice->pb.src.ratioLo;
        EXPECT_EQ(ratio, c.clip == pcm ? 45158u : 65536u) << c.name;
    }
    ::PlayingSource pitched;
    ASSERT_TRUE(pitched.Setup(pcm, false, 15, 2.0f, 1.0f));
    Frames(1);
    EXPECT_EQ(View(pitched.GetVoice(0)).pitch, 2 * AXART_PITCH_UNCHANGED);
    EXPECT_EQ(View(pitched.GetVoice(0)).ratio, 45158u * 2);
}

TEST_F(PlayingSource, AStereoClipTakesTwoVoicesWithoutPositionAMonoOneWith) {
    ::PlayingSource stereo, mono;
    ASSERT_TRUE(stereo.Setup(StereoClip(), false, 15, 1.0f, 1.0f));
    ASSERT_TRUE(mono.Setup(ToneClip(), false, 15, 1.0f, 1.0f));
    EXPECT_FALSE(stereo.Is3D());
    EXPECT_TRUE(mono.Is3D());
    EXPECT_NE(stereo.GetVoice(1), nullptr);
    EXPECT_EQ(mono.GetVoice(1), nullptr);
    EXPECT_EQ(::AudioManager::CountAllocatedVoices(), 3);
    stereo.Set3DPosition(1.5f, 0.0f, 10.0f, 0.0f);
    mono.Set3DPosition(1.5f, 0.0f, 10.0f, 0.0f);
    Frames(1);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(View(stereo.GetVoice(i)).pan, 0.0f) << "no 3D articulator";
    EXPECT_NEAR(View(mono.GetVoice(0)).amplitude, 0.1f, 1e-4f);
}

TEST_F(PlayingSource, ABadHeaderOrAnEmptyChannelKeepsTheVoiceInsideItsData) {
    AudioClip* adpcm = AdpcmClip(0.05);
    UInt8* h = adpcm->GetChannel(0).data;
    for (int offset : {4, 16, 20})
        WriteBE32(h + offset, 0x7FFFFFF0u);
    UInt32 length = 0;
    const UInt32 start = adpcm->GetLengthAndPtrInSamples(0, &length);
    ::PlayingSource source;
    ASSERT_TRUE(source.Setup(adpcm, true, 15, 1.0f, 1.0f));
    for (UInt32 address : {source.GetVoice(0)->pb.addr.loopAddress, source.GetVoice(0)->pb.addr.endAddress,
                           source.GetVoice(0)->pb.addr.currentAddress}) {
        EXPECT_GE(address, start);
        EXPECT_LT(address, start + length);
    }
    AudioClip* empty = ClipOf({}, AudioClip::kFormatPcm16, 32000, 0.0f);
    ::PlayingSource none;
    EXPECT_FALSE(none.Setup(empty, false, 15, 1.0f, 1.0f)) << "a channel without data gets no voice";
    EXPECT_FALSE(none.Setup(PPtr<AudioClip>(), false, 15, 1.0f, 1.0f));
    EXPECT_EQ(none.GetPlayPosition(), 0.0f);
}

// ---- Play, pause, stop ----

TEST_F(PlayingSource, PlayRestartsAPlayingSourceAndResumesAPausedOne) {
    AudioClip* clip = AdpcmClip(0.3, true, 0);
    ::AudioSource& source = MakeSource(Vector3f(0, 0, 0), clip, true);
    ::PlayingSource& ps = source.GetPlayingSource();
    ASSERT_TRUE(source.Play());
    Frames(10);
    _AXVPB* voice = ps.GetVoice(0);
    const UInt32 rewind = Start(clip) + ReadBE32(clip->GetChannel(0).data + 16);
    EXPECT_GT(Current(voice), rewind + 500);
    source.Play();
    EXPECT_EQ(Current(voice), rewind) << "restarted at start + the header's loop start";
    Frames(10);
    source.Pause();
    Frames(3);
    EXPECT_TRUE(ps.IsPaused());
    const UInt32 paused = Current(voice);
    Frames(3);
    EXPECT_EQ(Current(voice), paused);
    source.Play();
    EXPECT_EQ(Current(voice), paused) << "continues from the paused address";
    Frames(1);
    EXPECT_TRUE(source.IsPlaying());
    EXPECT_GT(Current(voice), paused);
}

TEST_F(PlayingSource, PauseOfEndedVoicesLeavesTheSourceNotPaused) {
    ::AudioSource& source = MakeSource(Vector3f(0, 0, 0), ToneClip(440.0, 0.01));
    source.Play();
    Frames(10);
    EXPECT_FALSE(source.IsPlaying());
    source.Pause();
    EXPECT_FALSE(source.GetPlayingSource().IsPaused());
    // Play after the end sets the clip up anew and plays it.
    EXPECT_TRUE(source.Play());
    Frames(1);
    EXPECT_TRUE(source.IsPlaying());
}

TEST_F(PlayingSource, StopRewindsAndReleasesAndAStopInTheSameFrameWins) {
    AudioClip* clip = ToneClip();
    ::AudioSource& source = MakeSource(Vector3f(0, 0, 0), clip, true);
    source.Play();
    Frames(5);
    _AXVPB* voice = source.GetPlayingSource().GetVoice(0);
    source.Stop();
    EXPECT_TRUE(source.GetPlayingSource().IsReleased());
    EXPECT_EQ(Current(voice), Start(clip));
    Frames(2);
    EXPECT_FALSE(source.IsPlaying());
    source.Play();
    EXPECT_FALSE(source.GetPlayingSource().IsReleased()) << "set up anew";
    source.Stop();
    Frames(3);
    EXPECT_FALSE(source.IsPlaying()) << "play then stop in one frame: the stop is carried out";
    EXPECT_LT(Rms(Mix(4).data(), 4 * 96 * 2), 1.0);
}

TEST_F(PlayingSource, SecPositionRoundsToBlocksAndClampsToTheClip) {
    AudioClip* pcm = ToneClip(440.0, 1.0);          // 32,000 samples, 1000 ms
    AudioClip* odd = ToneClip(440.0, 0.1, 22050);   // 2,205 samples, 100 ms
    AudioClip* adpcm = AdpcmClip(0.5);
    const UInt32 nibbles = ReadBE32(adpcm->GetChannel(0).data + 4);
    // An ADPCM channel's milliseconds count its nibbles, frame headers included.
    const float adpcmLength = float(adpcm->GetLenghtInMilliseonds(0)) * 0.001f;
    struct Case {
        const char* name;
        AudioClip* clip;
        float seconds, length;
        UInt32 index;
    } cases[] = {
        {"PCM beyond the length: n - 1", pcm, 5.0f, 1.0f, 31999},
        {"PCM beyond the length: n rounded down to 8", odd, 5.0f, 0.1f, 2200},
        {"PCM negative", pcm, -1.0f, 1.0f, 0},
        {"PCM mid-clip", pcm, 0.5f, 1.0f, 16000},
        {"PCM NaN", pcm, std::numeric_limits<float>::quiet_NaN(), 1.0f, 0},
        {"ADPCM negative: start + 2", adpcm, -1.0f, adpcmLength, 2},
        {"ADPCM mid-clip", adpcm, 0.3f, adpcmLength, (UInt32(double(nibbles) * (0.3f / adpcmLength)) & ~15u) + 2},
        {"ADPCM beyond", adpcm, 2.0f, adpcmLength, std::min((nibbles & ~15u) + 2, nibbles - 1)},
    };
    for (const Case& c : cases) {
        ::AudioSource& source = MakeSource(Vector3f(0, 0, 0), c.clip, true);
        source.Play();
        Frames(1);
        source.SetSecPosition(c.seconds);
        EXPECT_EQ(Current(source.GetPlayingSource().GetVoice(0)), Start(c.clip) + c.index) << c.name;
        const float expected = std::isnan(c.seconds) ? 0.0f : std::clamp(c.seconds, 0.0f, c.length);
        EXPECT_NEAR(source.GetSecPosition(), expected, 16.0f / 32000.0f + 1e-4f) << c.name;
        DestroyObject(&source.GetGameObject());
    }
}

// ---- One-shots ----

using OneShot = AudioWorld;

TEST_F(OneShot, AFinishedOneShotLeavesAtTheNextUpdateAndTheOthersPlayOn) {
    ::AudioSource& source = MakeSource(Vector3f(0, 0, 0), ToneClip(), true);
    source.Play();
    source.PlayOneShot(ToneClip(880.0, 0.01), 1.0f);
    source.PlayOneShot(ToneClip(660.0, 1.0), 0.5f);
    source.PlayOneShot(ToneClip(550.0, 0.01), 1.0f);
    EXPECT_EQ(source.GetOneShots().size(), 3u);
    EXPECT_EQ(View(source.GetOneShots()[1]->source.GetVoice(0)).attenuation, ::PlayingSource::ConvertVolume(0.5f));
    Frames(10);
    manager->Update();
    ASSERT_EQ(source.GetOneShots().size(), 1u);
    EXPECT_TRUE(source.GetOneShots()[0]->source.IsPlaying());
    // Pause and Stop of the main playing source leave the one-shot alone.
    source.Pause();
    source.Stop();
    Frames(2);
    EXPECT_TRUE(source.GetOneShots()[0]->source.IsPlaying());
    EXPECT_EQ(source.GetOneShots().size(), 1u);
}

TEST_F(OneShot, WithoutAVoiceNothingPlaysAndADroppedVoiceIsForgotten) {
    ::AudioSource& source = MakeSource(Vector3f(0, 0, 0), ToneClip(), true);
    ASSERT_TRUE(source.Play());
    // A stronger request takes the source's voice: the slot empties and the source is released.
    EXPECT_EQ(HoldAllVoices(20), 96);
    EXPECT_EQ(source.GetPlayingSource().GetVoice(0), nullptr);
    EXPECT_TRUE(source.GetPlayingSource().IsReleased());
    EXPECT_FALSE(source.Play()) << "every voice is held at priority 15 or higher";
    source.PlayOneShot(ToneClip(880.0, 0.1), 1.0f);
    EXPECT_TRUE(source.GetOneShots().empty());
    Frames(2);
    // The holder's voices are untouched by the source's destruction (nothing is freed twice).
    DestroyObject(&source.GetGameObject());
    Frames(2);
    EXPECT_EQ(::AudioManager::CountAllocatedVoices(), 96);
    EXPECT_TRUE(holder.dropped.size() == 0u);
}

// ---- The source ----

using AudioSource = AudioWorld;

TEST_F(AudioSource, VelocityUpdateModes) {
    struct Case {
        int mode;
        bool byFrame, byFixedStep;
    } cases[] = {{1, false, true}, {2, true, false}, {0, true, false}, {3, false, false}};
    for (const Case& c : cases) {
        ::AudioSource& source = MakeSource(Vector3f(0, 0, 0), ToneClip(440.0, 0.5), true);
        source.m_VelocityUpdateMode = c.mode;
        source.Play();
        Step(0.1);
        source.QueryComponent<Transform>()->SetPosition(Vector3f(1, 0, 0));
        manager->Update();
        EXPECT_EQ(source.GetVelocity().x != 0.0f, c.byFrame) << c.mode;
        manager->FixedUpdate();
        EXPECT_EQ(source.GetVelocity().x != 0.0f, c.byFrame || c.byFixedStep) << c.mode;
        if (c.mode == 0) {
            EXPECT_EQ(source.m_VelocityUpdateMode, 2) << "decided on first use";
        }
        DestroyObject(&source.GetGameObject());
    }
}

TEST_F(AudioSource, LevelLoadDeactivationKeepsPlayingAndANormalOneStops) {
    ::AudioSource& source = MakeSource(Vector3f(0, 0, 0), ToneClip(), true);
    source.Play();
    source.PlayOneShot(ToneClip(880.0), 1.0f);
    Frames(1);
    source.Deactivate(kLevelLoadDeactivate);
    Frames(1);
    EXPECT_TRUE(source.IsPlaying());
    EXPECT_EQ(source.GetOneShots().size(), 1u);
    EXPECT_EQ(manager->GetSources().count(PPtr< ::AudioSource>(&source)), 1u);
    source.GetGameObject().Deactivate(kNormalDeactivate);
    Frames(1);
    EXPECT_FALSE(source.IsPlaying());
    EXPECT_TRUE(source.GetOneShots().empty());
    EXPECT_EQ(manager->GetSources().count(PPtr< ::AudioSource>(&source)), 0u);
}

TEST_F(AudioSource, WakingReappliesGainAndLoopAndStopsOneShotsAndTheDestructorFrees) {
    ::AudioSource& source = MakeSource(Vector3f(0, 0, 0), ToneClip(), false);
    source.Play();
    source.PlayOneShot(ToneClip(880.0), 1.0f);
    Frames(1);
    // Fields changed behind the setters (as a read does), then the wake.
    std::vector<unsigned char> bytes;
    WriteObjectToVector(source, &bytes, 0);
    source.SetVolume(0.25f);
    source.SetLoop(true);
    ASSERT_TRUE(ReadObjectFromVector(&source, bytes, 0));
    EXPECT_EQ(View(source.GetPlayingSource().GetVoice(0)).attenuation, ::PlayingSource::ConvertVolume(0.25f));
    source.AwakeFromLoad(false);
    _AXVPB* voice = source.GetPlayingSource().GetVoice(0);
    EXPECT_EQ(View(voice).attenuation, 0);
    EXPECT_EQ(voice->pb.addr.loopFlag, 0);
    EXPECT_TRUE(source.GetOneShots().empty());
    Frames(1);
    EXPECT_EQ(::AudioManager::CountAllocatedVoices(), 1);
    DestroyObject(&source.GetGameObject());
    Frames(1);
    EXPECT_EQ(::AudioManager::CountAllocatedVoices(), 0);
}

TEST_F(AudioSource, TheStoredFormIsUnaligned) {
    ::AudioSource& source = MakeSource(Vector3f(0, 0, 0), nullptr);
    source.SetVolume(0.5f);
    source.SetPitch(1.5f);
    source.SetLoop(true);
    testsupport::StoredObject stored = testsupport::StoreObject(source);
    const std::string text = TreeText(stored.tree);
    EXPECT_NE(text.find("  PPtr<AudioClip> m_audioClip 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  bool m_PlayOnAwake 2048\n  float m_Volume 2048\n  float m_Pitch 2048\n"
                        "  float m_MinVolume 0\n  float m_MaxVolume 0\n  float m_RolloffFactor 0\n  bool Loop 0\n"),
              std::string::npos)
        << text;
    // "m_PlayOnAwake" is one byte and "m_Volume" follows at the next: the last 22 bytes.
    ASSERT_GE(stored.bytes.size(), 22u);
    const size_t at = stored.bytes.size() - 22;
    EXPECT_EQ(stored.bytes[at], 0) << "play on awake off";
    EXPECT_EQ(ReadBE32(&stored.bytes[at + 1]), 0x3F000000u) << "0.5 at the next byte";
    EXPECT_EQ(stored.bytes.back(), 1) << "loop";
    Kelvo::GameObject& other = MakeObject("other", Vector3f(0, 0, 0));
    other.Deactivate(kNormalDeactivate);
    ::AudioSource& read = Add< ::AudioSource>(other);
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, read));
    EXPECT_FLOAT_EQ(read.GetVolume(), 0.5f);
    EXPECT_FLOAT_EQ(read.GetPitch(), 1.5f);
    EXPECT_TRUE(read.GetLoop());
    EXPECT_FALSE(read.GetPlayOnAwake());
}

// ---- Heard in the capture ----

TEST_F(AudioSource, HeardASourceOnTheRightIsLouderOnTheRight) {
    MakeListener(Vector3f(0, 0, 0));
    ::AudioSource& source = MakeSource(Vector3f(3, 0, 0), ToneClip(), true);
    source.SetRolloffFactor(0.1f);
    source.Play();
    Frames(2);
    const std::vector<s16> out = Mix(20);
    const double left = Rms(out.data(), out.size() / 2, 2), right = Rms(out.data() + 1, out.size() / 2, 2);
    EXPECT_GT(right, 2.0 * left) << left << " " << right;
}

TEST_F(AudioSource, HeardPitchVolumeAndLooping) {
    ::AudioSource& source = MakeSource(Vector3f(0, 0, 0), ToneClip(440.0, 0.1), true);
    source.Play();
    Frames(2);
    std::vector<s16> out = Mix(20);
    const size_t base = ZeroCrossings(out.data(), out.size() / 2, 2);
    source.SetPitch(2.0f);
    Frames(1);
    out = Mix(20);
    const size_t doubled = ZeroCrossings(out.data(), out.size() / 2, 2);
    EXPECT_NEAR(double(doubled), 2.0 * double(base), 4.0);
    source.SetPitch(1.0f);
    Frames(1);
    out = Mix(20);
    EXPECT_NEAR(double(ZeroCrossings(out.data(), out.size() / 2, 2)), double(base), 2.0);
    // Past the clip's 100 ms it sounds on while looping.
    out = Mix(60);
    EXPECT_GT(Rms(out.data(), out.size()), 1000.0);
    source.SetVolume(0.0f);
    Frames(1);
    out = Mix(10);
    EXPECT_LT(Rms(out.data(), out.size()), 1.0);
    source.SetVolume(1.0f);
    source.SetLoop(false);
    Frames(50);
    out = Mix(10);
    EXPECT_LT(Rms(out.data(), out.size()), 1.0) << "once the loop is off it ends";
}

} // namespace
} // namespace audiotest
