// Audio sources and their playing sources: set-up of the voices from the clip, play, pause,
// stop and seek, one-shots, voice shortage, update modes, the stored form, and what is heard
// in the TV capture.
#include "AudioWorld.h"

#include "audio/StreamingSound.h"

#include "core/Endian.h"
#include "core/ManagerContext.h"
#include "serialize/TransferUtility.h"
#include "support/AudioClipWriter.h"
#include "support/AudioData.h"
#include "support/StoredObject.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace audiotest {
namespace {

using testsupport::Rms;
using testsupport::ZeroCrossings;

UInt32 Current(_AXVPB* voice) { return voice->pb.addr.currentAddress; }
UInt32 Start(AudioClip* clip) { return clip->GetPtrInSamples(0); }

// ---- Conversions ----

using PlayingSource = AudioWorld;

// Gain becomes decibels as 10 * log10(gain), at 655,360 per decibel: 0.5 is about -3.01 dB, or
// -1,972,830. The range runs from -96 dB (-62,914,560), which stands for silence, to 0. Gains
// above 1 are cut to 0, and NaN and negative gains end at silence. So does 0.0001, though the
// formula alone would put it at -40 dB: very small gains are treated as none.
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
        // Offsets from the clip's start, in samples for PCM and nibbles for ADPCM. The end address
        // is the last one played, not one past it: n - 1 = 2,204 for the PCM clip. A voice that
        // plays once still gets a loop address, its last sample for PCM and the header's loop end
        // for ADPCM.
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
        // An ADPCM voice starts at the header's loop start whether it loops or not; a PCM one
        // starts at the clip's first sample.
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
        // 16.16 fixed point against a mixer at 32,000 Hz: 22,050 / 32,000 * 65,536 = 45,158.4, cut
        // to 45,158. The ADPCM clip runs at the mixer's own rate and so gives exactly 1.0, or
        // 65,536.
        EXPECT_EQ(ratio, c.clip == pcm ? 45158u : 65536u) << c.name;
    }
    ::PlayingSource pitched;
    ASSERT_TRUE(pitched.Setup(pcm, false, 15, 2.0f, 1.0f));
    Frames(1);
    EXPECT_EQ(View(pitched.GetVoice(0)).pitch, 2 * AXART_PITCH_UNCHANGED);
    EXPECT_EQ(View(pitched.GetVoice(0)).ratio, 45158u * 2);
}

// Position is for mono: Setup gives a one-channel clip a 3D articulator and a two-channel clip
// none, so Set3DPosition on the stereo source is accepted and changes nothing in its pan.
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

// A header's nibble count and loop points may be nonsense. Setup still succeeds with them, but
// keeps the loop, end and current addresses from the clip's start up to, and not including, start
// + length. With nothing to play at all it fails instead and takes no voice.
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
    // Play has two meanings, chosen by the state it finds: a playing source goes back to the
    // start, a paused one carries on. The address is checked straight after each call, before a
    // frame can move it.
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

// A clip of 0.01 s is 320 samples, not quite four frames of 96, so after ten frames the voice has
// ended by itself. A pause then must not mark the source as paused, or the next Play would try to
// go on from the end instead of starting over.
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

// Stop does its bookkeeping at once: the address is rewound and the source counts as released
// before another frame runs. The voice itself stops with the audio frames, so a Play and a Stop in
// one frame must not leave the earlier run request standing.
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

// A seek is clamped to the clip and rounded down to a block: 8 samples for PCM, 16 nibbles for
// ADPCM, where 2 is added to step over the frame's header. For 2,205 samples the end becomes
// 2,200; 32,000 is already a multiple of 8 but lies past the last sample, so 31,999 is used.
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

// One-shots are reclaimed by the manager's update, not at the moment their voice ends. The two
// clips of 0.01 s are over after ten frames (about 30 ms), the one of 1 s is not. Removing the
// first and third moves the second to index 0, so an index or count taken before an update doesn't
// hold after it.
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

// The source asks for voices at priority 15 and the holder at 20, so the holder can take the
// source's voice and not the other way round. The source must give up its pointer when that
// happens, because from then on the voice belongs to another owner.
TEST_F(OneShot, WithoutAVoiceNothingPlaysAndADroppedVoiceIsForgotten) {
    ::AudioSource& source = MakeSource(Vector3f(0, 0, 0), ToneClip(), true);
    ASSERT_TRUE(source.Play());
    // A stronger request takes the source's voice: the slot empties and the source is released.
    EXPECT_EQ(HoldAllVoices(20), 96);
    EXPECT_EQ(source.GetPlayingSource().GetVoice(0), nullptr);
    EXPECT_TRUE(source.GetPlayingSource().IsReleased());
    EXPECT_FALSE(source.Play()) << "every voice is held at priority 15 or higher";
    source.PlayOneShot(ToneClip(880.0, 0.1), 1.0f);
    // A one-shot that gets no voice isn't listed, so there is nothing for a later update to
    // reclaim.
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

// Mode 1 takes the velocity in FixedUpdate, mode 2 in Update, and mode 3 in neither. Mode 0 means
// undecided: with no Rigidbody on the object it turns into 2, and the field is overwritten with
// that answer.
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

// The reason for the deactivation decides: for a level load the source keeps its sounds and its
// place in the manager's list, while a normal one ends both, one-shots included.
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
    // Written while the volume is 1 and the loop is off, so the read below puts those values back
    // into the fields without the setters. The voice goes on at 0.25 until AwakeFromLoad applies
    // the fields to it.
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
    // 1 + 5 * 4 + 1 = 22: a bool, five floats and the closing bool, with no padding after either
    // bool.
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
    // Samples alternate left and right, so each side is read with a stride of 2, the right one
    // starting one value later.
    const double left = Rms(out.data(), out.size() / 2, 2), right = Rms(out.data() + 1, out.size() / 2, 2);
    EXPECT_GT(right, 2.0 * left) << left << " " << right;
}

TEST_F(AudioSource, HeardPitchVolumeAndLooping) {
    ::AudioSource& source = MakeSource(Vector3f(0, 0, 0), ToneClip(440.0, 0.1), true);
    source.Play();
    Frames(2);
    // 20 frames are 1,920 samples or 60 ms, in which 440 Hz crosses zero about 53 times and 880 Hz
    // about 106 times. Where the window falls on the wave moves that by a few, hence the
    // tolerances.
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
    // 50 frames last 150 ms, longer than the clip's 100 ms, so wherever the voice stood when the
    // loop went off, it has reached the end.
    Frames(50);
    out = Mix(10);
    EXPECT_LT(Rms(out.data(), out.size()), 1.0) << "once the loop is off it ends";
}

// ---- Heard sample for sample ----

// A stereo clip at 32 kHz: channel 0 the given bytes, channel 1 the other's (same format).
AudioClip* StereoOf(const std::vector<uint8_t>& left, const std::vector<uint8_t>& right, UInt8 format, float seconds) {
    testsupport::AudioClipFixture f{"stereo", seconds, {{left, format, 32000}, {right, format, 32000}}};
    return testsupport::MakeAudioClip(f);
}

// One side of the capture (0 left, 1 right).
std::vector<int16_t> Side(const std::vector<s16>& out, int side) {
    std::vector<int16_t> v(out.size() / 2);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = out[i * 2 + size_t(side)];
    return v;
}

// How many samples from the start of a equal b's.
size_t Same(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    // Callers compare the result with the size of the run that must match, so a failure tells at
    // which sample the two part, and a run that is too short fails as well.
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

// Fixture for comparing the capture with the clip sample for sample. The expected samples come
// from decoding the encoded clip, not from the sine, since ADPCM loses detail and the sine itself
// would not match exactly.
class Heard : public AudioWorld {
protected:
    void SetUp() override {
        AudioWorld::SetUp();
        encoded = testsupport::EncodeAdpcm(testsupport::Sine(440.0, 0.5, 32000, kSamples), LoopOptions());
        other = testsupport::EncodeAdpcm(testsupport::Sine(660.0, 0.5, 32000, kSamples), LoopOptions());
        once = testsupport::DecodeAdpcm(encoded.data(), encoded.data() + 96, kSamples);
    }
    static testsupport::AdpcmOptions LoopOptions() {
        testsupport::AdpcmOptions o;
        o.loop = true;
        return o;
    }
    // The clip's samples decoded from frame k with a zero history, to the clip's end.
    std::vector<int16_t> FromFrame(UInt32 k) const {
        // The header takes 96 bytes, and an ADPCM frame is 8 bytes that give 14 samples, so frame
        // 10 starts at byte 96 + 80 and at sample 140.
        return testsupport::DecodeAdpcm(encoded.data(), encoded.data() + 96 + 8 * k, kSamples - 14 * k);
    }
    static const UInt32 kSamples = 6400; // 0.2 s
    std::vector<uint8_t> encoded, other;
    std::vector<int16_t> once;
};

// An ADPCM decoder builds on the samples before, so each way of reaching a point needs the
// matching context. The loop, a restart, a seek and a stop's rewind each have to set it, or the
// output would differ from the decoding even at the right address.
TEST_F(Heard, ALoopingAdpcmClipIsItsOwnDecodingAtTheLoopAndAfterARestartAStopAndSeeks) {
    AudioClip* clip = StereoOf(encoded, other, AudioClip::kFormatAdpcm, 0.2f);
    ::AudioSource& source = MakeSource(Vector3f(0, 0, 0), clip, true);
    ::PlayingSource& ps = source.GetPlayingSource();
    ASSERT_TRUE(source.Play());
    // Across the loop point: each pass decodes from the header's context.
    std::vector<int16_t> passes;
    // 140 frames are 13,440 samples and the clip has 6,400, so the loop is crossed at 6,400 and
    // 12,800; three passes give 19,200 samples to compare with.
    for (int i = 0; i < 3; ++i)
        passes.insert(passes.end(), once.begin(), once.end());
    std::vector<int16_t> left = Side(Mix(140), 0);
    EXPECT_EQ(Same(left, passes), left.size()) << "the loop point, twice";

    // A restart of the playing source: from the start with the start's context.
    source.Play();
    left = Side(Mix(30), 0);
    EXPECT_EQ(Same(left, once), left.size()) << "the restart";

    // Seeks: the target frame from its own header and a zero history; the start as a rewind.
    _AXVPB* voice = ps.GetVoice(0);
    ASSERT_NE(voice, nullptr);
    const UInt32 start = Start(clip);
    for (float seconds : {0.05f, 0.1234f, 0.0f}) {
        source.SetSecPosition(seconds);
        const UInt32 offset = Current(voice) - start;
        // A seek lands behind the 2 header nibbles of a 16-nibble frame; offset / 16 below is then
        // that frame's number.
        ASSERT_EQ(offset % 16, 2u) << seconds;
        const std::vector<int16_t> expected = seconds == 0.0f ? once : FromFrame(offset / 16);
        left = Side(Mix(20), 0);
        EXPECT_EQ(Same(left, expected), left.size()) << "the seek to " << seconds;
    }
    // The other channel all the while on the right, at its own level.
    const std::vector<int16_t> right = Side(Mix(1), 1);
    EXPECT_GT(Rms(right.data(), right.size()), 5000.0);

    // Stop's rewind: the voice waits at the start with the start's context.
    ps.Stop();
    // The voice is run directly through the manager after this frame, because a Play on the source
    // could set the context again and hide what Stop left behind.
    Frames(1);
    ::AudioManager::RunVoice(voice);
    left = Side(Mix(30), 0);
    EXPECT_EQ(Same(left, once), left.size()) << "the rewind";
}

TEST_F(Heard, EachChannelOfAStereoClipKeepsToItsSide) {
    const std::vector<int16_t> tone = testsupport::Sine(880.0, 0.9, 32000, 3200);
    AudioClip* clip = StereoOf(testsupport::Pcm16Bytes(tone), testsupport::Pcm16Bytes(std::vector<int16_t>(3200, 0)),
                               AudioClip::kFormatPcm16, 0.1f);
    ::AudioSource& source = MakeSource(Vector3f(0, 0, 0), clip, false);
    ASSERT_TRUE(source.Play());
    const std::vector<s16> out = Mix(40);
    const std::vector<int16_t> left = Side(out, 0), right = Side(out, 1);
    EXPECT_EQ(Same(left, tone), tone.size()) << "channel 0 at unit gain on the left, not doubled";
    for (size_t i = 0; i < right.size(); ++i)
        ASSERT_EQ(right[i], 0) << "channel 1 is silent, and so is the right side, at " << i;
    // The volume scales each side's own mix (0.25 is -6 dB: half the amplitude).
    source.SetVolume(0.25f);
    source.Play();
    Frames(1);
    const sdk_ax_voice v0 = View(source.GetPlayingSource().GetVoice(0));
    const sdk_ax_voice v1 = View(source.GetPlayingSource().GetVoice(1));
    // 0x8000 is unit gain. 10 * log10(0.25) is about -6.02 dB, and in amplitude that is 10^(-6.02
    // / 20) = 0.5, hence 0x4000.
    EXPECT_NEAR(v0.mix.vL, 0x4000, 2);
    EXPECT_EQ(v0.mix.vR, 0);
    EXPECT_EQ(v1.mix.vL, 0);
    EXPECT_NEAR(v1.mix.vR, 0x4000, 2);
}

TEST_F(Heard, APausedSourcePlayedAgainResumesWhereItStoppedAtTheNewVolume) {
    AudioClip* clip = StereoOf(encoded, other, AudioClip::kFormatAdpcm, 0.2f);
    ::AudioSource& source = MakeSource(Vector3f(0, 0, 0), clip, true);
    ASSERT_TRUE(source.Play());
    // The frame loop's order: the audio frames, then the manager's update.
    auto frames = [&](int n) {
        // Collects the left side of n frames, with the manager's update run after each one, so
        // that updates during the pause get their chance to disturb the source.
        std::vector<int16_t> left;
        for (int i = 0; i < n; ++i) {
            const std::vector<int16_t> frame = Side(Mix(1), 0);
            left.insert(left.end(), frame.begin(), frame.end());
            manager->Update();
        }
        return left;
    };
    const std::vector<int16_t> before = frames(10);
    source.Pause();
    const std::vector<int16_t> paused = frames(30);
    EXPECT_FALSE(source.IsPlaying());
    source.SetVolume(0.25f);
    source.Play();
    // The update must not take the stopped voice for one that has ended and release it, as the
    // place to resume from would go with it.
    manager->Update(); // the same frame: the voice is still stopped, its run posted
    const std::vector<int16_t> after = frames(20);
    EXPECT_TRUE(source.IsPlaying());
    ASSERT_EQ(Same(before, once), before.size());
    for (size_t i = 1; i < paused.size(); ++i)
        ASSERT_EQ(paused[i], 0) << "silent while paused, at " << i;
    // The samples after the pause go on from the last one heard, at the new volume's level
    // (0.25 is -6 dB: about half).
    const s32 level = View(source.GetPlayingSource().GetVoice(0)).mix.vL;
    // The volume was changed during the pause and has to reach the voice on resuming. Each sample
    // is scaled by level / 32,768, here a half. The ten frames heard before the pause were 960
    // samples, so the first one expected now is once[960].
    EXPECT_NEAR(level, 0x4000, 2);
    for (size_t i = 0; i < after.size(); ++i)
        ASSERT_EQ(after[i], (s32(once[(before.size() + i) % once.size()]) * level) >> 15) << i;
}

// Voices read the clip's memory directly, so destroying a clip has to stop them before the memory
// goes. What counts is the clip a voice reads: a's main sound and its one-shot lose their voices,
// while b, stopped but set up with another clip, keeps its own.
TEST_F(Heard, AClipDestroyedWhilePlayingIsSilentAtTheNextFrameAndItsSourcesAreReleased) {
    AudioClip* gone = AdpcmClip(0.5, true, 0);
    AudioClip* kept = ToneClip(440.0, 0.5);
    ::AudioSource& a = MakeSource(Vector3f(0, 0, 0), gone, true);
    ::AudioSource& b = MakeSource(Vector3f(0, 0, 0), kept, true);
    ASSERT_TRUE(a.Play());
    a.PlayOneShot(gone, 1.0f);
    ASSERT_TRUE(b.Play());
    Frames(3);
    ASSERT_EQ(::AudioManager::CountAllocatedVoices(), 3);
    b.Stop();
    Frames(1);
    // Voices hold physical addresses, so the 0x80000000 base of the cached memory window is taken
    // off.
    const UInt32 data = UInt32(reinterpret_cast<uintptr_t>(gone->GetChannel(0).data)) - 0x80000000u;
    const UInt32 size = gone->GetChannel(0).size_bytes;
    _AXVPB* voice = a.GetPlayingSource().GetVoice(0);
    DestroyObject(gone);
    // At once: the voices that read the data are stopped and taken from their sources.
    EXPECT_EQ(a.GetPlayingSource().GetVoice(0), nullptr);
    EXPECT_TRUE(a.GetPlayingSource().IsReleased());
    // The one-shot's entry stays in the list without a voice until the next update clears it away.
    EXPECT_FALSE(a.GetOneShots()[0]->source.Good());
    EXPECT_EQ(voice->pb.state, AX_PB_STATE_STOP);
    EXPECT_EQ(::AudioManager::CountAllocatedVoices(), 1) << "the other clip's source keeps its voice";
    const std::vector<s16> out = Mix(2);
    EXPECT_EQ(Rms(out.data(), out.size()), 0.0);
    // No voice is left with an address in the freed block.
    for (int i = 0; i < ::AudioManager::GetMaxVoices(); ++i) {
        sdk_ax_voice v = {};
        ASSERT_TRUE(sdkctl_ax_voice(i, &v));
        // ADPCM addresses count nibbles, two to a byte, so they are halved before comparing with
        // the byte range.
        if (v.acquired && v.format == AX_PB_FORMAT_ADPCM) {
            EXPECT_FALSE(v.currentAddress / 2 >= data && v.currentAddress / 2 < data + size) << i;
        }
    }
    manager->Update();
    EXPECT_TRUE(a.GetOneShots().empty());
    EXPECT_FALSE(a.Play()) << "its clip is gone";
    EXPECT_TRUE(b.Play());
}

// Each blip of 160 samples sounds for two frames and one starts per frame, so with steady
// reclaiming only a few voices are out at a time. 100 blips are more than the 96 voices there are,
// so voices that weren't given back would soon push the count over the limit of 4.
TEST_F(Heard, FinishedOneShotsGiveTheirVoicesBackInEveryUpdateModeAndWhenDisabled) {
    AudioClip* blip = ToneClip(880.0, 0.005);
    // Mode 1 gets no fixed steps here, 3 has no velocity update and -1 is outside the modes, so
    // the reclaiming may not depend on the velocity update.
    for (int mode : {3, 1, 2, -1}) {
        ::AudioSource& source = MakeSource(Vector3f(0, 0, 0), ToneClip(), true);
        source.m_VelocityUpdateMode = mode;
        int most = 0;
        for (int i = 0; i < 100; ++i) {
            source.PlayOneShot(blip, 1.0f);
            Frames(1);
            manager->Update(); // no fixed steps
            most = std::max(most, ::AudioManager::CountAllocatedVoices());
        }
        EXPECT_LE(most, 4) << "mode " << mode;
        Frames(3);
        manager->Update();
        Frames(1);
        EXPECT_TRUE(source.GetOneShots().empty()) << mode;
        EXPECT_EQ(::AudioManager::CountAllocatedVoices(), 0) << mode;
        DestroyObject(&source.GetGameObject());
    }
    // A disabled source is no longer stepped; the manager still gives its one-shots' voices back.
    ::AudioSource& source = MakeSource(Vector3f(0, 0, 0), ToneClip(), true);
    source.m_VelocityUpdateMode = 1;
    for (int i = 0; i < 3; ++i)
        source.PlayOneShot(blip, 1.0f);
    source.SetEnabled(false);
    ASSERT_EQ(source.GetOneShots().size(), 3u);
    Frames(3);
    EXPECT_EQ(source.GetOneShots().size(), 3u) << "ended, not yet reclaimed";
    manager->Update();
    Frames(1);
    EXPECT_TRUE(source.GetOneShots().empty());
    EXPECT_EQ(::AudioManager::CountAllocatedVoices(), 0);
    // Enabled again, it is stepped as before.
    source.SetEnabled(true);
    source.PlayOneShot(blip, 1.0f);
    Frames(3);
    manager->Update();
    EXPECT_TRUE(source.GetOneShots().empty());
}

// Bad numbers are replaced on their way to the voice: a NaN volume becomes silence, a NaN pitch 0,
// a NaN rolloff factor 0.1. Each is set on a source that already plays, and then goes through an
// update for the position and a frame for the mixer.
TEST_F(Heard, BadValuesReachTheMixerAsDefinedOnes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    MakeListener(Vector3f(0, 0, 0));
    struct Case {
        const char* name;
        std::function<void(::AudioSource&)> set;
        SInt32 attenuation;
        SInt32 pitch;
        float distance; // of the 3D articulator, for the source 5 units to the right
    } cases[] = {
        {"NaN volume: silent", [&](::AudioSource& s) { s.SetVolume(nan); }, -62914560, AXART_PITCH_UNCHANGED, 0.5f},
        {"NaN global volume: silent", [&](::AudioSource&) { manager->SetVolume(nan); }, -62914560,
         AXART_PITCH_UNCHANGED, 0.5f},
        {"NaN pitch: held", [&](::AudioSource& s) { s.SetPitch(nan); }, 0, 0, 0.5f},
        {"NaN rolloff: the default 0.1", [&](::AudioSource& s) { s.SetRolloffFactor(nan); }, 0,
         AXART_PITCH_UNCHANGED, 0.5f},
        {"rolloff 1", [&](::AudioSource& s) { s.SetRolloffFactor(1.0f); }, 0, AXART_PITCH_UNCHANGED, 5.0f},
    };
    for (const Case& c : cases) {
        // One case leaves NaN in the global volume, which would silence the cases after it.
        manager->SetVolume(1.0f);
        ::AudioSource& source = MakeSource(Vector3f(5, 0, 0), ToneClip(), true);
        ASSERT_TRUE(source.Play());
        c.set(source);
        manager->Update();
        Frames(1);
        _AXVPB* voice = source.GetPlayingSource().GetVoice(0);
        const sdk_ax_voice v = View(voice);
        EXPECT_EQ(v.attenuation, c.attenuation) << c.name;
        EXPECT_EQ(v.pitch, c.pitch) << c.name;
        // The distance is 5 times the rolloff factor: 0.5 at 0.1 and 5 at 1.
        EXPECT_FLOAT_EQ(source.GetPlayingSource().Get3DArticulator(0).dist, c.distance) << c.name;
        EXPECT_LE(v.mix.vL, 0x8000) << c.name;
        EXPECT_LE(v.mix.vR, 0x8000) << c.name;
        DestroyObject(&source.GetGameObject());
    }
    // A stream's NaN volume is silence.
    EXPECT_EQ(wii::StreamVolume16(nan), 0u);
}

} // namespace
} // namespace audiotest
