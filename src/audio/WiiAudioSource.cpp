/*
 * Plays clips on AX voices, one per channel, and keeps them placed in space around the listener.
 * AudioSource holds the settings and decides when a sound starts, while PlayingSource owns the
 * voices with their volume, pitch and 3D articulators. Play sets voices up when none are usable,
 * positions them and then runs them; one-shots take the same path with a PlayingSource of their
 * own. The update passes derive velocity from the transform, push positions to the mixer and free
 * voices that have finished. Mixer state is shared with interrupt code, so changes to it are made
 * with interrupts disabled or, for volume and pitch, as single word stores.
 */
#include "audio/WiiAudioSource.h"

#include "audio/AudioListener.h"
#include "audio/AudioManager.h"
#include "core/Endian.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "scripting/ConsoleSupport.h"
#include "serialize/TransferVisitors.h"
#include "settings/TimeManager.h"

#include <sdk/ax.h>
#include <sdk/os.h>

#include <algorithm>
#include <atomic>
#include <cmath>

IMPLEMENT_CLASS(AudioSource)

namespace {

// The DSP-ADPCM header's fields by byte offset (big-endian).
enum AdpcmHeader {
    kHeaderNibbles = 4,
    kHeaderLoopStart = 16,
    kHeaderLoopEnd = 20,
    // Sixteen 2-byte coefficients fill bytes 28 to 59, which is why the gain follows at 60.
    kHeaderCoefficients = 28,
    kHeaderGain = 60,
    kHeaderPredScale = 62,
    kHeaderHistory1 = 64,
    kHeaderHistory2 = 66,
    kHeaderLoopPredScale = 68,
    kHeaderLoopHistory1 = 70,
    kHeaderLoopHistory2 = 72,
};

// The mixer counts tenths of a decibel in 16.16 fixed point, so this is -960 * 65536.
const SInt32 kSilentAttenuation = -62914560; // -96 dB
// Compared with a squared length, so the limit is a speed of 1000 units per second.
const float kMaxSquaredSpeed = 1000000.0f;

// The volume and pitch words are single words the mixer reads while the main thread writes
// them without the lock (in real time on another thread): stored as relaxed atomics.
void StoreWord(s32& word, s32 value) { std::atomic_ref<s32>(word).store(value, std::memory_order_relaxed); }

// The decoder state the voice's next ADPCM sample decodes from (interrupts disabled).
void SetDecoderState(_AXVPB* voice, UInt16 predScale, UInt16 yn1, UInt16 yn2) {
    voice->pb.adpcm.pred_scale = predScale;
    voice->pb.adpcm.yn1 = yn1;
    voice->pb.adpcm.yn2 = yn2;
    // AX copies only the parts of the parameter block whose sync bits are set, so without this bit
    // the fields written above would not reach the voice.
    voice->sync |= AX_SYNC_USER_ADPCM;
}

// Holds interrupts off for a scope. The destructor restores the earlier state instead of enabling
// interrupts outright, so these scopes can nest.
class InterruptsDisabled {
public:
    InterruptsDisabled() : m_Level(OSDisableInterrupts()) {}
    ~InterruptsDisabled() { OSRestoreInterrupts(m_Level); }
    InterruptsDisabled(const InterruptsDisabled&) = delete;
    InterruptsDisabled& operator=(const InterruptsDisabled&) = delete;

private:
    BOOL m_Level;
};

} // namespace

// ---- Playing source ----

PlayingSource::PlayingSource() : m_ChannelCount(0), m_Flags(0) {
    // ReleaseVoice and the other loops take null to mean that a channel has no voice, so the array
    // must be cleared before anything else runs.
    for (int i = 0; i < AudioClip::kMaxChannels; ++i)
        m_Voices[i] = nullptr;
}

// The mixer's list links to m_Sound inside this object, so the sounds must be unlinked before the
// memory goes away.
PlayingSource::~PlayingSource() {
    for (int i = 0; i < AudioClip::kMaxChannels; ++i)
        ReleaseVoice(i);
}

// Turns a linear gain into the mixer's attenuation. A gain of 0.5 is about -3.01 dB and gives
// -1972830; gains of 1 and above give 0, so a sound can't be boosted. Just above the silence
// threshold the result is about -40 dB, and from there it drops straight to -96 dB.
SInt32 PlayingSource::ConvertVolume(float gain) {
    // Compared before the logarithm: NaN and tiny gains are silent, and NaN never becomes an
    // integer.
    if (!(gain > 0.0001f))
        return kSilentAttenuation;
    const double dB = 10.0 * std::log10(double(gain));
    const double value = std::trunc(10.0 * (65536.0 * dB));
    return SInt32(std::clamp(value, double(kSilentAttenuation), 0.0));
}

// Scales the mixer's value for unchanged pitch: 0.5 gives half of it, and 20 is treated as 16. NaN
// fails the comparison and gives 0.
SInt32 PlayingSource::ConvertPitch(float pitch) {
    // A rate multiplier: none below 0, the mixer's ratio limit (16) above.
    if (!(pitch > 0.0f))
        return 0;
    return SInt32(std::trunc(std::min(double(pitch), 16.0) * AXART_PITCH_UNCHANGED));
}

// Gives one channel's voice back; a channel without one is left alone, so repeated calls do no
// harm.
void PlayingSource::ReleaseVoice(int channel) {
    if (!m_Voices[channel])
        return;
    {
        // The sound is unlinked before its voice is freed, otherwise the mixer could still process
        // a voice that has gone back to the manager.
        InterruptsDisabled lock;
        AXARTRemoveSound(&m_Sound[channel]);
    }
    AudioManager::FreeVoice(m_Voices[channel]);
    m_Voices[channel] = nullptr;
}

// Tells whether there is still a voice to work with. A stereo clip counts as good while either
// side has its voice, so losing one channel doesn't end the sound.
bool PlayingSource::Good() const {
    if (m_ChannelCount == 0)
        return false;
    if (m_ChannelCount == 1)
        return m_Voices[0] != nullptr;
    return m_Voices[0] || m_Voices[1];
}

// Replaces whatever was held with voices for the new clip, but doesn't start them. It succeeds if
// at least one channel got a voice, and a null clip leaves the source empty. Only the 3D flag is
// recomputed here; the released and paused flags stay until Play clears them.
bool PlayingSource::Setup(PPtr<AudioClip> clip, bool loop, UInt32 priority, float pitch, float volume) {
    m_Clip = clip;
    for (int i = 0; i < AudioClip::kMaxChannels; ++i)
        ReleaseVoice(i);
    m_ChannelCount = 0;
    AudioClip* c = clip;
    if (!c)
        return false;
    const UInt32 channels = std::min<UInt32>(c->GetChannelCount(), AudioClip::kMaxChannels);
    // Only mono clips are positioned in space; clips with more channels keep their fixed left and
    // right mix.
    m_Flags = UInt8((m_Flags & ~k3D) | (channels == 1 ? k3D : 0));
    m_ChannelCount = channels;
    bool any = false;
    for (UInt32 i = 0; i < channels; ++i) {
        // A channel without data gets no voice.
        if (!c->GetChannel(int(i)).data || c->GetChannel(int(i)).size_bytes == 0)
            continue;
        _AXVPB* voice = AudioManager::AcquireVoice(priority, this);
        if (!voice)
            continue;
        // SetupChannel finds the voice through m_Voices, so it has to be stored before the call.
        m_Voices[i] = voice;
        if (!SetupChannel(int(i), *c, loop)) {
            // The sound is not yet in the mixer's list at this point, so the voice is freed
            // directly instead of through ReleaseVoice, which would try to unlink it.
            AudioManager::FreeVoice(voice);
            m_Voices[i] = nullptr;
            continue;
        }
        InterruptsDisabled lock;
        if (!Is3D()) {
            // Without a position each channel keeps to its side: 0 left, 1 right.
            AXPBMIX side = {};
            (i == 0 ? side.vL : side.vR) = 0x8000;
            AXSetVoiceMix(voice, &side);
        }
        AXARTInitSound(&m_Sound[i], voice, c->GetChannel(int(i)).frequency);
        if (Is3D()) {
            AXARTInitArt3D(&m_Art3D[i]);
            AXARTAddArticulator(&m_Sound[i], &m_Art3D[i].art);
        }
        AXARTInitArtVolume(&m_ArtVolume[i]);
        StoreWord(m_ArtVolume[i].attenuation, ConvertVolume(volume));
        AXARTInitArtPitch(&m_ArtPitch[i]);
        StoreWord(m_ArtPitch[i].cents, ConvertPitch(pitch));
        AXARTAddArticulator(&m_Sound[i], &m_ArtVolume[i].art);
        AXARTAddArticulator(&m_Sound[i], &m_ArtPitch[i].art);
        // The sound joins the mixer's list last, once its articulators are attached and hold their
        // first values.
        AXARTAddSound(&m_Sound[i]);
        any = true;
    }
    return any;
}

// Fills m_Setup for the channel and programs the voice from it. Rewind, SetLooping,
// SetPlayPosition and GetPlayPosition later work from that record and don't parse the header
// again.
bool PlayingSource::SetupChannel(int channel, const AudioClip& clip, bool loop) {
    const AudioClip::ChannelInfo& info = clip.GetChannel(channel);
    ChannelSetup& s = m_Setup[channel];
    s = ChannelSetup();
    // Start and length are in the voice's address units: nibbles for ADPCM, samples for PCM.
    s.start = clip.GetLengthAndPtrInSamples(channel, &s.length);
    s.format = info.format;
    s.milliseconds = clip.GetLenghtInMilliseonds(channel);
    // An empty channel has to fail here, because the length - 1 used below would wrap to a huge
    // address.
    if (s.length == 0)
        return false;
    _AXVPB* voice = m_Voices[channel];
    AXPBADDR addr = {};
    addr.loopFlag = loop ? AX_PB_LOOP_ON : AX_PB_LOOP_OFF;
    addr.format = info.format;
    AXPBADPCM adpcm = {};
    AXPBADPCMLOOP adpcmLoop = {};
    const bool isAdpcm = info.format == AudioClip::kFormatAdpcm;
    if (isAdpcm) {
        // The header comes from the file: its counts are kept inside the channel's data.
        const UInt8* h = info.data;
        s.data = h;
        s.dataBytes = info.size_bytes - AudioClip::kAdpcmHeaderBytes;
        // With 4096 nibbles of data, a header that claims 5000 is cut to 4096 and the end address
        // becomes start + 4095.
        s.nibbles = std::min<UInt32>(ReadBE32(h + kHeaderNibbles), s.length);
        s.loopStart = std::min<UInt32>(ReadBE32(h + kHeaderLoopStart), s.length - 1);
        const UInt32 loopEnd = std::min<UInt32>(ReadBE32(h + kHeaderLoopEnd), s.length - 1);
        s.loopContext = AXPBADPCMLOOP{ReadBE16(h + kHeaderLoopPredScale), ReadBE16(h + kHeaderLoopHistory1),
                                      ReadBE16(h + kHeaderLoopHistory2)};
        s.predScale = ReadBE16(h + kHeaderPredScale);
        s.yn1 = ReadBE16(h + kHeaderHistory1);
        s.yn2 = ReadBE16(h + kHeaderHistory2);
        addr.loopAddress = s.start + (loop ? s.loopStart : loopEnd);
        addr.endAddress = s.start + (s.nibbles ? s.nibbles - 1 : 0);
        // Playback begins at the header's loop start, the same address RewindAddress returns for a
        // restart.
        addr.currentAddress = s.start + s.loopStart;
        for (int i = 0; i < 16; ++i)
            adpcm.a[i / 2][i % 2] = ReadBE16(h + kHeaderCoefficients + i * 2);
        adpcm.gain = ReadBE16(h + kHeaderGain);
        adpcm.pred_scale = s.predScale;
        adpcm.yn1 = s.yn1;
        adpcm.yn2 = s.yn2;
        adpcmLoop = loop ? AXPBADPCMLOOP{s.predScale, s.yn1, s.yn2} : s.loopContext;
    } else {
        // PCM data has no header, so all its bytes count, and of the ADPCM block only the gain is
        // filled in.
        s.dataBytes = info.size_bytes;
        addr.loopAddress = loop ? s.start : s.start + s.length - 1;
        addr.endAddress = s.start + s.length - 1;
        addr.currentAddress = s.start;
        adpcm.gain = info.format == AudioClip::kFormatPcm16 ? 2048 : 256;
    }
    // The clip's rate only (the integer division first); the pitch is the pitch articulator's.
    const UInt32 ratio = UInt32(info.frequency) * 65536u / 32000u;
    AXPBSRC src = {};
    // The ratio is 16.16 fixed point against the 32000 Hz output. A 44100 Hz clip gives 90316,
    // stored as 1 in the high half and 24780 in the low half; 48000 Hz gives 1 and 32768.
    src.ratioHi = UInt16(ratio >> 16);
    src.ratioLo = UInt16(ratio & 0xFFFF);

    // The audio interrupt must not pick up the voice with a new address and old decoder or rate
    // settings, so all of them are written under one lock.
    InterruptsDisabled lock;
    AXSetVoiceAddr(voice, &addr);
    AXSetVoiceAdpcm(voice, &adpcm);
    if (isAdpcm)
        AXSetVoiceAdpcmLoop(voice, &adpcmLoop);
    AXSetVoiceType(voice, AX_PB_TYPE_NORMAL);
    AXSetVoiceSrc(voice, &src);
    AXSetVoiceSrcType(voice, AX_SRC_TYPE_LINEAR);
    return true;
}

UInt32 PlayingSource::RewindAddress(int channel) const {
    const ChannelSetup& s = m_Setup[channel];
    return s.format == AudioClip::kFormatAdpcm ? s.start + s.loopStart : s.start;
}

// Sends a channel back to its start. The channel must hold a voice, and both callers already have
// interrupts disabled, so address and decoder state change together.
void PlayingSource::Rewind(int channel) {
    _AXVPB* voice = m_Voices[channel];
    AXSetVoiceCurrentAddr(voice, RewindAddress(channel));
    // ADPCM decodes on from the state it had: the start takes the header's initial context.
    const ChannelSetup& s = m_Setup[channel];
    if (s.format == AudioClip::kFormatAdpcm)
        SetDecoderState(voice, s.predScale, s.yn1, s.yn2);
}

// Starts, resumes or restarts the held voices. Paused voices go on from where they stopped, while
// others, including ones still playing, go back to the start. The lock covers the whole loop so
// that an audio interrupt can't fall between the two sides of a stereo clip.
void PlayingSource::Play() {
    InterruptsDisabled lock;
    for (int i = 0; i < AudioClip::kMaxChannels; ++i) {
        _AXVPB* voice = m_Voices[i];
        if (!voice)
            continue;
        // A voice still initializing already has its start address and decoder state from
        // SetupChannel.
        if (!IsPaused() && !AudioManager::IsInitializing(voice))
            Rewind(i);
        AudioManager::RunVoice(voice);
    }
    m_Flags = UInt8(m_Flags & ~(kReleased | kPaused));
}

void PlayingSource::Pause() {
    if (IsPaused())
        return;
    // Every held voice that is not stopped gets the stop, a voice whose run is still posted
    // too: the later command wins.
    bool any = false;
    for (_AXVPB* voice : m_Voices) {
        if (voice && !AudioManager::IsStopped(voice)) {
            AudioManager::StopVoice(voice);
            any = true;
        }
    }
    // The flag is set only if something was really stopped. On a finished source it would make
    // CleanupIfStopped hold on to the dead voices.
    if (any)
        m_Flags |= kPaused;
}

// Halts the sound but keeps its voices, which CleanupIfStopped or the next Setup frees. The
// released flag makes AudioSource::Play set the clip up again and turns SetPlayPosition into a
// no-op.
void PlayingSource::Stop() {
    InterruptsDisabled lock;
    m_Flags = UInt8((m_Flags & ~kPaused) | kReleased);
    for (int i = 0; i < AudioClip::kMaxChannels; ++i) {
        _AXVPB* voice = m_Voices[i];
        if (voice && !AudioManager::IsStopped(voice)) {
            AudioManager::StopVoice(voice);
            Rewind(i);
        }
    }
}

bool PlayingSource::IsPlaying() const {
    for (_AXVPB* voice : m_Voices)
        if (voice && AudioManager::IsPlaying(voice))
            return true;
    return false;
}

// Frees the voices that have ended and returns true when none is left. Voices that are
// initializing, running or paused are kept and make it return false. The paused check matters
// because a paused voice is stopped too and would otherwise be taken for a finished one.
bool PlayingSource::CleanupIfStopped() {
    bool result = true;
    for (int i = 0; i < AudioClip::kMaxChannels; ++i) {
        _AXVPB* voice = m_Voices[i];
        if (!voice)
            continue;
        if (AudioManager::IsInitializing(voice) || !AudioManager::IsStopped(voice) || IsPaused()) {
            result = false;
            continue;
        }
        ReleaseVoice(i);
        m_Flags |= kReleased;
    }
    return result;
}

void PlayingSource::Cleanup() {
    m_Flags |= kReleased;
    for (int i = 0; i < AudioClip::kMaxChannels; ++i)
        ReleaseVoice(i);
}

// Reached when the voice is taken away from this source. It is unlinked and forgotten but not
// passed to FreeVoice, since it is no longer ours to give back.
void PlayingSource::VoiceWasDropped(_AXVPB* voice) {
    for (int i = 0; i < AudioClip::kMaxChannels; ++i) {
        if (m_Voices[i] != voice)
            continue;
        AXARTRemoveSound(&m_Sound[i]);
        m_Voices[i] = nullptr;
        m_Flags |= kReleased;
    }
}

// Changes looping on voices already set up, without moving their play position.
void PlayingSource::SetLooping(bool loop) {
    for (int i = 0; i < AudioClip::kMaxChannels; ++i) {
        _AXVPB* voice = m_Voices[i];
        if (!voice)
            continue;
        const ChannelSetup& s = m_Setup[i];
        InterruptsDisabled lock;
        if (s.format == AudioClip::kFormatAdpcm) {
            const AXPBADPCMLOOP context = {s.predScale, s.yn1, s.yn2};
            AXSetVoiceAdpcmLoop(voice, &context);
        }
        AXSetVoiceLoop(voice, loop ? AX_PB_LOOP_ON : AX_PB_LOOP_OFF);
        AXSetVoiceLoopAddr(voice, loop ? s.start : s.start + s.length - 1);
    }
}

// The articulators are initialized in Setup along with a voice, so channels without one are
// skipped.
void PlayingSource::SetVolume(float gain) {
    const SInt32 value = ConvertVolume(gain);
    for (int i = 0; i < AudioClip::kMaxChannels; ++i)
        if (m_Voices[i])
            StoreWord(m_ArtVolume[i].attenuation, value);
}

void PlayingSource::SetPitch(float pitch) {
    const SInt32 value = ConvertPitch(pitch);
    for (int i = 0; i < AudioClip::kMaxChannels; ++i)
        if (m_Voices[i])
            StoreWord(m_ArtPitch[i].cents, value);
}

void PlayingSource::Set3DPosition(float horizontal, float vertical, float distance, float speed) {
    if (!Is3D())
        return;
    // The mixer should see angles, distance and speed from the same update, so they are written
    // together and flagged last.
    InterruptsDisabled lock;
    for (int i = 0; i < AudioClip::kMaxChannels; ++i) {
        if (!m_Voices[i])
            continue;
        AXART_3D& art = m_Art3D[i];
        art.hAngle = horizontal;
        art.vAngle = vertical;
        art.dist = distance;
        art.closingSpeed = speed / 1000.0f;
        art.update = 1;
    }
}

// Rolloff works by scaling the distance: a sound 10 units away with a rolloff of 0.5 is mixed as
// if it were 5 units away.
void PlayingSource::Set3DPositionListenerSpace(const Vector3f& position, float speed, float rolloff) {
    // A NaN rolloff plays as the default one.
    if (rolloff != rolloff)
        rolloff = kDefaultRolloff;
    float horizontal = 0.0f, vertical = 0.0f, distance = 0.0f;
    rvlaux::VectorToDistanceAndHVAngle(position.x, position.y, position.z, horizontal, vertical, distance);
    Set3DPosition(horizontal, vertical, distance * rolloff, speed);
}

// Seeks by turning the time into a fraction of the clip's length and that into an address. Times
// past the end are cut to the length, and negative ones go to the start. Voices still initializing
// are left where they are.
void PlayingSource::SetPlayPosition(float seconds) {
    if (IsReleased())
        return;
    for (int i = 0; i < AudioClip::kMaxChannels; ++i) {
        _AXVPB* voice = m_Voices[i];
        if (!voice || AudioManager::IsInitializing(voice))
            continue;
        const ChannelSetup& s = m_Setup[i];
        const float length = float(s.milliseconds) * 0.001f;
        // A channel of no length (or a NaN time) goes to the start.
        float fraction = 0.0f;
        if (length > 0.0f && seconds > 0.0f)
            fraction = std::min(seconds, length) / length;
        UInt32 index;
        if (s.format == AudioClip::kFormatAdpcm) {
            const UInt32 nibbles = std::max<UInt32>(s.nibbles, 1);
            // An ADPCM frame is 16 nibbles, the first two being its header, so the target is
            // rounded down to a frame and moved past that header. In a 2 second clip of 32000
            // nibbles, 0.5 s gives 8000 and then index 8002, whose header byte is at 4000 in the
            // data.
            index = (UInt32(std::trunc(double(nibbles) * fraction)) & ~15u) + 2;
            // A seek to the very end would land past the data: 32002 in a clip of 32000 nibbles,
            // brought back to 31999.
            index = std::min(index, nibbles - 1);
        } else {
            // PCM positions are rounded down to a multiple of 8 samples, so 5517 becomes 5512.
            index = UInt32(std::trunc(double(s.length) * fraction)) & ~7u;
            index = std::min(index, s.length - 1);
        }
        // The new address and the decoder state that belongs to it must take effect together, or
        // ADPCM would decode the target from the wrong history.
        InterruptsDisabled lock;
        AXSetVoiceCurrentAddr(voice, s.start + index);
        if (s.format != AudioClip::kFormatAdpcm)
            continue;
        // The target frame decodes from its own header byte and a zero history; the loop
        // start from the clip's loop context (the header's state there).
        if (index == s.loopStart)
            SetDecoderState(voice, s.loopContext.loop_pred_scale, s.loopContext.loop_yn1, s.loopContext.loop_yn2);
        else
            SetDecoderState(voice, s.data[AudioClip::kAdpcmHeaderBytes + index / 16 * 8], 0, 0);
    }
}

// Returns seconds, worked out as the share of the data bytes already passed times the clip's
// length. For PCM16 with 64000 bytes lasting 1000 ms, 16000 samples are 32000 bytes, or 0.5 s.
// When both channels hold voices, the later one's value is returned.
float PlayingSource::GetPlayPosition() const {
    float position = 0.0f;
    for (int i = 0; i < AudioClip::kMaxChannels; ++i) {
        _AXVPB* voice = m_Voices[i];
        if (!voice)
            continue;
        const ChannelSetup& s = m_Setup[i];
        UInt32 current;
        {
            InterruptsDisabled lock;
            current = voice->pb.addr.currentAddress;
        }
        // An address below the start counts as 0 instead of wrapping to a huge offset.
        const UInt32 units = current >= s.start ? current - s.start : 0;
        UInt64 offset;
        if (s.format == AudioClip::kFormatAdpcm)
            offset = units / 2;
        else if (s.format == AudioClip::kFormatPcm16)
            offset = UInt64(units) * 2;
        else
            offset = units;
        // No data: position 0 (no division by a zero size).
        position = s.dataBytes ? float(0.001 * s.milliseconds * double(offset) / s.dataBytes) : 0.0f;
    }
    return position;
}

// ---- Audio source ----

AudioSource::AudioSource()
    : m_VelocityUpdateMode(0), m_LastPosition(0.0f, 0.0f, 0.0f), m_Pitch(1.0f), m_Volume(1.0f),
      m_MinVolume(0.0f), m_MaxVolume(1.0f), m_RolloffFactor(PlayingSource::kDefaultRolloff), m_Loop(false), m_IgnoreListenerVolume(false),
      m_PlayOnAwake(true), m_Priority(PlayingSource::kPriority), m_Velocity(0.0f, 0.0f, 0.0f) {}

// The manager may hold pointers to the playing sources inside this object, so they are withdrawn
// before the voices go. During shutdown there may be no manager left.
AudioSource::~AudioSource() {
    StopOneShots();
    ForgetPaused();
    m_PlayingSource.Stop();
    m_PlayingSource.Cleanup();
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RemoveAudioSource(PPtr<AudioSource>(this));
}

// The order and names here define the stored layout. The priority, the ignore-listener flag and
// the velocity mode are not stored, so a newly loaded source has the constructor's values for
// them.
template <class TransferFunction> void AudioSource::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    // No alignment between the fields: the bools take one byte each.
    transfer.Transfer(m_AudioClip, "m_audioClip", kKeepReferenceOnCloneFlag);
    transfer.Transfer(m_PlayOnAwake, "m_PlayOnAwake", kRecordedFlag800);
    transfer.Transfer(m_Volume, "m_Volume", kRecordedFlag800);
    transfer.Transfer(m_Pitch, "m_Pitch", kRecordedFlag800);
    transfer.Transfer(m_MinVolume, "m_MinVolume");
    transfer.Transfer(m_MaxVolume, "m_MaxVolume");
    transfer.Transfer(m_RolloffFactor, "m_RolloffFactor");
    transfer.Transfer(m_Loop, "Loop");
}
IMPLEMENT_OBJECT_SERIALIZE(AudioSource)

Vector3f AudioSource::GetPosition() const {
    Transform* transform = QueryComponent<Transform>();
    return transform ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
}

// A volume of 0.5 under a listener volume of 0.8 gives a gain of 0.4.
float AudioSource::CalculateGain(float volume) const {
    AudioManager* manager = GetAudioManagerPtr();
    if (m_IgnoreListenerVolume || !manager)
        return volume;
    return volume * manager->GetVolume();
}

void AudioSource::GetSoundPositionAndSpeed(const Vector3f& position, const Vector3f& velocity,
                                           Vector3f& listenerSpace, float& speed) {
    AudioManager* manager = GetAudioManagerPtr();
    AudioListener* listener = manager ? manager->GetListener() : nullptr;
    Transform* transform = listener ? listener->QueryComponent<Transform>() : nullptr;
    // Without a listener the sound is placed at the listener's own position and has no speed.
    if (!transform) {
        listenerSpace = Vector3f(0.0f, 0.0f, 0.0f);
        speed = 0.0f;
        return;
    }
    Vector3f d = transform->GetPosition() - position;
    // Within 0.01 units the direction is undefined and normalizing could divide by zero, so a
    // fixed axis stands in. Otherwise d is the unit vector from the sound to the listener, and a
    // source moving along it adds a positive speed.
    if (SqrMagnitude(d) <= 0.0001f)
        d = Vector3f(1.0f, 0.0f, 0.0f);
    else
        d = d / Magnitude(d);
    // The listener's velocity is in its z-negated space while d is in world space; the sum is
    // kept as the sounds were tuned with it.
    speed = Dot(d, listener->GetVelocity()) + Dot(d, velocity);
    listenerSpace = listener->TranformToListenerSpace(position);
}

bool AudioSource::SetupPlayingSource(PPtr<AudioClip> clip, PlayingSource& source, float volume, bool loop) {
    const float gain = CalculateGain(volume);
    if (!source.Setup(clip, loop, m_Priority, m_Pitch, gain))
        return false;
    // A source updated every frame gets its 3D position before it plays.
    Update();
    return true;
}

// Resumes a paused clip, restarts a playing one and sets voices up for a stopped or finished one.
// It returns false when no voice could be had.
bool AudioSource::Play() {
    // Voices that ended by themselves are freed first, so the clip is set up anew.
    if (m_PlayingSource.Good() && !m_PlayingSource.IsPaused())
        m_PlayingSource.CleanupIfStopped();
    // Stop leaves voices held but released. Setting up again in that case is also how a clip
    // changed by SetAudioClip comes into use.
    if (!m_PlayingSource.Good() || m_PlayingSource.IsReleased())
        SetupPlayingSource(m_AudioClip, m_PlayingSource, m_Volume, m_Loop);
    if (!m_PlayingSource.Good())
        return false;
    UpdatePosition();
    m_PlayingSource.Play();
    return true;
}

void AudioSource::Pause() { m_PlayingSource.Pause(); }

void AudioSource::Stop() { m_PlayingSource.Stop(); }

void AudioSource::PlayOneShot(PPtr<AudioClip> clip, float volumeScale) {
    OneShotSound* oneShot = new OneShotSound();
    oneShot->clip = clip;
    oneShot->volumeScale = volumeScale;
    // One-shots are set up without looping, so they end by themselves and can be reclaimed.
    if (!SetupPlayingSource(clip, oneShot->source, volumeScale * m_Volume, false)) {
        delete oneShot;
        return;
    }
    UpdatePosition();
    oneShot->source.Play();
    // From here the list owns the one-shot, and ReclaimOneShots or StopOneShots deletes it.
    m_OneShots.push_back(oneShot);
}

void AudioSource::DeleteOneShot(OneShotSound* oneShot) {
    // The manager must drop its pointer to the source before the record is deleted, or it would be
    // left dangling.
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->ForgetPausedSource(&oneShot->source);
    oneShot->source.Cleanup();
    delete oneShot;
}

void AudioSource::StopOneShots() {
    std::vector<OneShotSound*> oneShots;
    // The list is emptied before anything is deleted, so code reached from the deletions finds no
    // half-destroyed entries in it.
    oneShots.swap(m_OneShots);
    for (OneShotSound* oneShot : oneShots)
        DeleteOneShot(oneShot);
}

void AudioSource::ForgetPaused() {
    AudioManager* manager = GetAudioManagerPtr();
    if (!manager)
        return;
    manager->ForgetPausedSource(&m_PlayingSource);
    for (OneShotSound* oneShot : m_OneShots)
        manager->ForgetPausedSource(&oneShot->source);
}

void AudioSource::UpdatePosition() {
    if (!m_PlayingSource.Good())
        return;
    Vector3f listenerSpace;
    float speed = 0.0f;
    GetSoundPositionAndSpeed(GetPosition(), m_Velocity, listenerSpace, speed);
    // When the cleanup frees the last voice there is nothing left to position.
    if (!m_PlayingSource.CleanupIfStopped())
        m_PlayingSource.Set3DPositionListenerSpace(listenerSpace, speed, m_RolloffFactor);
}

void AudioSource::DoUpdate() {
    if (!m_PlayingSource.Good() && m_OneShots.empty())
        return;
    const Vector3f p = GetPosition();
    TimeManager* time = GetTimeManagerPtr();
    const float inverseDelta = time ? time->GetInvDeltaTime() : 1.0f;
    // Velocity is the movement since the last pass times the inverse frame time: 0.5 units at 60
    // passes per second is 30 units per second. Jumps beyond the speed limit, such as a teleport,
    // count as standing still and cause no pitch swing.
    m_Velocity = (p - m_LastPosition) * inverseDelta;
    m_LastPosition = p;
    if (SqrMagnitude(m_Velocity) > kMaxSquaredSpeed)
        m_Velocity = Vector3f(0.0f, 0.0f, 0.0f);

    Vector3f listenerSpace;
    float speed = 0.0f;
    GetSoundPositionAndSpeed(p, m_Velocity, listenerSpace, speed);
    if (m_PlayingSource.Good() && !m_PlayingSource.CleanupIfStopped())
        m_PlayingSource.Set3DPositionListenerSpace(listenerSpace, speed, m_RolloffFactor);

    // Finished one-shots go first, so the loop below touches only those that still hold a voice.
    ReclaimOneShots();
    for (OneShotSound* oneShot : m_OneShots)
        oneShot->source.Set3DPositionListenerSpace(listenerSpace, speed, m_RolloffFactor);
}

void AudioSource::ReclaimOneShots() {
    // A finished one-shot is replaced by the last one, and the same index looked at again.
    size_t i = 0;
    while (i < m_OneShots.size()) {
        OneShotSound* oneShot = m_OneShots[i];
        if (oneShot->source.Good())
            oneShot->source.CleanupIfStopped();
        // Asked again because the cleanup may just have freed the last voice; a one-shot whose
        // voices were all dropped is removed here too.
        if (oneShot->source.Good()) {
            ++i;
            continue;
        }
        // If the finished entry is also the last, it is copied onto itself and pop_back still
        // removes it.
        m_OneShots[i] = m_OneShots.back();
        m_OneShots.pop_back();
        DeleteOneShot(oneShot);
    }
}

void AudioSource::Update() {
    // Mode 0 means undecided and is resolved once a game object exists. After that, 1 updates
    // positions in FixedUpdate and 2 does so here.
    if (m_VelocityUpdateMode == 0 && GetGameObjectPtr())
        m_VelocityUpdateMode = AudioManager::GetAutomaticUpdateMode(GetGameObject());
    // Every frame, whatever the mode, finished one-shots give their voices back; positions and
    // velocity only in the mode's own pass.
    if (m_VelocityUpdateMode == 2)
        DoUpdate();
    else
        ReclaimOneShots();
}

void AudioSource::FixedUpdate() {
    if (m_VelocityUpdateMode == 0 && GetGameObjectPtr())
        m_VelocityUpdateMode = AudioManager::GetAutomaticUpdateMode(GetGameObject());
    if (m_VelocityUpdateMode == 1)
        DoUpdate();
}

void AudioSource::AddToManager() {
    // The position when it starts running, so the first velocity is 0.
    m_LastPosition = GetPosition();
    m_Velocity = Vector3f(0.0f, 0.0f, 0.0f);
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->AddAudioSource(PPtr<AudioSource>(this));
    // Starts the clip only after registration, and only while the world is playing.
    if (m_PlayOnAwake && IsWorldPlaying())
        Play();
}

void AudioSource::RemoveFromManager() {
    // Sources paused by the manager must not be resumed through it once this one has left.
    ForgetPaused();
    if (AudioManager* manager = GetAudioManagerPtr()) {
        manager->RemoveAudioSource(PPtr<AudioSource>(this));
        // One-shots of a disabled source play on: the manager still gives their voices back.
        if (!m_OneShots.empty())
            manager->KeepReclaimingOneShots(PPtr<AudioSource>(this));
    }
}

void AudioSource::Deactivate(DeactivateOperation operation) {
    // The objects a level load is about to destroy keep playing until then.
    if (operation == kLevelLoadDeactivate)
        return;
    Super::Deactivate(operation);
    // Stop keeps the main clip's voices held and rewound, while StopOneShots frees its voices and
    // deletes the records.
    Stop();
    StopOneShots();
}

void AudioSource::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    // When data is reloaded into a live object, the held voices still have the old volume and loop
    // setting, so both are pushed again.
    if (!awakeFromLoad && m_PlayingSource.Good()) {
        m_PlayingSource.SetVolume(CalculateGain(m_Volume));
        m_PlayingSource.SetLooping(m_Loop);
    }
    StopOneShots();
}

// ---- Settings ----

void AudioSource::UpdateListenerVolume() {
    if (m_PlayingSource.Good())
        m_PlayingSource.SetVolume(CalculateGain(m_Volume));
    // The scale given to PlayOneShot stays in effect: 0.5 with a source volume of 0.8 and a
    // listener volume of 0.5 gives 0.2.
    for (OneShotSound* oneShot : m_OneShots)
        if (oneShot->source.Good())
            oneShot->source.SetVolume(CalculateGain(oneShot->volumeScale * m_Volume));
}

void AudioSource::SetVolume(float volume) {
    m_Volume = volume;
    m_PlayingSource.SetVolume(CalculateGain(volume));
    for (OneShotSound* oneShot : m_OneShots)
        if (oneShot->source.Good())
            oneShot->source.SetVolume(CalculateGain(oneShot->volumeScale * m_Volume));
    SetDirty();
}

void AudioSource::SetIgnoreListenerVolume(bool ignore) {
    m_IgnoreListenerVolume = ignore;
    // Setting the same volume again recomputes the gain for the clip and the one-shots under the
    // new rule.
    SetVolume(m_Volume);
}

void AudioSource::SetPitch(float pitch) {
    if (m_PlayingSource.Good())
        m_PlayingSource.SetPitch(pitch);
    for (OneShotSound* oneShot : m_OneShots)
        if (oneShot->source.Good())
            oneShot->source.SetPitch(pitch);
    // The value is stored as given; the limit to 0 to 16 is applied only in ConvertPitch.
    m_Pitch = pitch;
    SetDirty();
}

void AudioSource::SetMinVolume(float volume) {
    m_MinVolume = volume;
    UpdateListenerVolume();
    SetDirty();
}

void AudioSource::SetMaxVolume(float volume) {
    m_MaxVolume = volume;
    UpdateListenerVolume();
    SetDirty();
}

void AudioSource::SetRolloffFactor(float rolloff) {
    m_RolloffFactor = rolloff;
    Vector3f listenerSpace;
    float speed = 0.0f;
    // Uses the position and velocity of the last update pass, so the new rolloff is heard at once
    // without disturbing the velocity tracking.
    GetSoundPositionAndSpeed(m_LastPosition, m_Velocity, listenerSpace, speed);
    if (m_PlayingSource.Good())
        m_PlayingSource.Set3DPositionListenerSpace(listenerSpace, speed, rolloff);
    for (OneShotSound* oneShot : m_OneShots)
        if (oneShot->source.Good())
            oneShot->source.Set3DPositionListenerSpace(listenerSpace, speed, rolloff);
    SetDirty();
}

void AudioSource::SetLoop(bool loop) {
    m_Loop = loop;
    // One-shots are left alone, as they don't loop.
    m_PlayingSource.SetLooping(loop);
    SetDirty();
}

void AudioSource::SetPlayOnAwake(bool play) {
    // Read when the source is added to the manager, so changing it neither starts nor stops a
    // sound now.
    m_PlayOnAwake = play;
    SetDirty();
}

void AudioSource::SetAudioClip(PPtr<AudioClip> clip) {
    // Assigning the clip already in use does nothing, so it keeps playing. A different clip stops
    // the current one and waits for the next Play.
    if (clip == m_AudioClip)
        return;
    m_PlayingSource.Stop();
    m_AudioClip = clip;
    SetDirty();
}

float AudioSource::GetSecPosition() const {
    return m_PlayingSource.Good() ? m_PlayingSource.GetPlayPosition() : 0.0f;
}

void AudioSource::SetSecPosition(float seconds) {
    // Without voices the request is dropped, not remembered for the next Play.
    if (m_PlayingSource.Good())
        m_PlayingSource.SetPlayPosition(seconds);
}
