/*
 * Plays ADPCM clips through the speakers of Wii remotes. PlayRemoteAudio checks the clip, starts
 * the periodic alarm and lets Play prepare a mixer voice, which runs once the speaker's play
 * command completes. From then on the alarm reads the remote mix block by block, encodes it and
 * sends it, until the voice is gone and its tail is sent. Callers, command completions and the
 * alarm share the per-channel states, so a voice is freed and its pointer cleared with interrupts
 * disabled.
 */
#include "audio/RemoteSpeakerContext.h"

#include "audio/AudioClip.h"
#include "audio/AudioManager.h"
#include "core/Endian.h"
#include "platform/wii/RumblePlayback.h"
#include "scripting/MonoUtility.h"

#include <sdk/ax.h>
#include <sdk/wpad.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace wii {

bool s_SpeakerContextInitialized = false;

namespace {

// Raw storage, so nothing is constructed at program start and ShutdownRemoteAudioAndRumble can
// destroy the context explicitly. The flag above tells whether a live object is in it.
alignas(RemoteSpeakerContext) unsigned char s_SpeakerContext[sizeof(RemoteSpeakerContext)];

// The DSP-ADPCM header's fields by byte offset (big-endian).
enum {
    kHeaderSampleRate = 8,
    // Sixteen big-endian 16-bit words: 28 + 16 × 2 = 60, where the gain follows.
    kHeaderCoefficients = 28,
    kHeaderGain = 60,
    kHeaderPredScale = 62,
    kHeaderHistory1 = 64,
    kHeaderHistory2 = 66,
    kHeaderLoopPredScale = 68,
    kHeaderLoopHistory1 = 70,
    kHeaderLoopHistory2 = 72,
};

// Restores the level it found instead of enabling interrupts outright, so scopes nest:
// StopRemoteAudio inside ShutdownRemoteAudioAndRumble leaves them disabled.
class InterruptsDisabled {
public:
    InterruptsDisabled() : m_Level(OSDisableInterrupts()) {}
    ~InterruptsDisabled() { OSRestoreInterrupts(m_Level); }

private:
    BOOL m_Level;
};

bool ValidChannel(int channel) { return channel >= 0 && channel < RemoteSpeakerContext::kChannels; }

// Written as a negated test so that NaN gives 0 as well. 0.5 gives 16384, and anything from 1.0 up
// gives 32768, which still fits 16 bits.
UInt16 Volume16(float volume) {
    if (!(volume > 0.0f))
        return 0;
    return UInt16(32768.0f * std::min(volume, 1.0f));
}

void SetRemoteVolumes(_AXVPB* voice, int channel, UInt16 volume) {
    AXPBRMTMIX mix = {};
    // Treats the mix as an array of words, four to a remote: channel 2 sets words 8 and 10. The
    // rest stay 0, so the other remotes get nothing and no volume ramp is applied.
    UInt16* words = &mix.vMain0;
    words[channel * 4] = volume;     // main
    words[channel * 4 + 2] = volume; // aux
    AXSetVoiceRmtMix(voice, &mix);
}

// The completion of the play command: the voice runs only when the speaker took it; a failed
// play gives its voice back.
void OnPlayCompleted(long channel, long result) {
    // A completion can arrive after the shutdown. Without the flag test, GetRemoteSpeakerContext
    // would build a new context just to answer it.
    if (!ValidChannel(channel) || !s_SpeakerContextInitialized)
        return;
    RemoteSpeakerContext::State& state = GetRemoteSpeakerContext().m_States[channel];
    if (result != WPAD_ERR_NONE) {
        InterruptsDisabled lock;
        if (state.m_Voice) {
            AudioManager::FreeVoice(state.m_Voice);
            state.m_Voice = nullptr;
        }
        return;
    }
    if (state.m_Voice) {
        AudioManager::RunVoice(state.m_Voice);
        state.m_VoiceRan = true;
    }
    // Set even when the state holds no voice, because none was to be had or a stop came first. The
    // periodic update then finds neither a voice nor samples to send and switches the speaker off
    // again.
    state.m_Playing = true;
}

// One block of the remote's mix to its speaker, when the link takes it.
void SendBlock(RemoteSpeakerContext::State& state, int channel, const s16* samples) {
    InterruptsDisabled lock;
    // When the link is busy the block is dropped, not queued. The encoder state and m_FirstBlock
    // stay as they are, so the next block that goes out continues the stream correctly.
    if (!WPADCanSendStreamData(channel))
        return;
    u8 block[WENC_BYTES_PER_BLOCK];
    WENCGetEncodeData(&state.m_EncoderState, state.m_FirstBlock ? WENC_FLAG_FIRST : WENC_FLAG_CONT, samples,
                      RemoteSpeakerContext::kBlockSamples, block);
    state.m_FirstBlock = false;
    WPADSendStreamData(channel, block, WENC_BYTES_PER_BLOCK);
}

} // namespace

// With a 243 MHz bus: 243,000,000 / 500,000 = 486, × 6,666,667 = 3,240,000,162, / 8,000 = 405,000
// ticks. At 40 samples a tick the speaker gets 6000 samples a second.
OSTime RemoteSpeakerPeriod() { return OSTime(UInt64(__OSBusClock) / 500000 * 6666667 / 8000); }

// Prepares the alarm at once, so the shutdown may cancel it even if StartProcessing never ran.
RemoteSpeakerContext::RemoteSpeakerContext() { OSCreateAlarm(&m_Alarm); }

// Any call builds the context when there is none, also after a shutdown. Code that must not create
// one tests s_SpeakerContextInitialized first.
RemoteSpeakerContext& GetRemoteSpeakerContext() {
    if (!s_SpeakerContextInitialized) {
        new (s_SpeakerContext) RemoteSpeakerContext();
        s_SpeakerContextInitialized = true;
    }
    return *std::launder(reinterpret_cast<RemoteSpeakerContext*>(s_SpeakerContext));
}

// Overwrites m_Voice without freeing it, so the caller must have released the old voice. The
// volume goes back to full with each clip, and a failed acquire leaves the state without a voice.
void RemoteSpeakerContext::State::Setup(int channel, const AudioClip& clip, UInt32 priority, bool loop) {
    const AudioClip::ChannelInfo& info = clip.GetChannel(0);
    m_Source.m_Clip = &clip;
    m_Source.m_Loop = loop;
    m_Data = info.data;
    m_FirstBlock = true;
    m_Playing = false;
    m_VoiceRan = false;
    m_SamplesToSend = 0;
    m_Volume = 32768;
    m_Voice = AudioManager::AcquireVoice(priority, this);
    if (!m_Voice)
        return;
    UInt32 length = 0;
    const UInt32 start = clip.GetLengthAndPtrInSamples(0, &length);
    const UInt8* h = info.data;
    {
        InterruptsDisabled lock;
        AXPBADDR addr = {};
        addr.loopFlag = loop ? AX_PB_LOOP_ON : AX_PB_LOOP_OFF;
        addr.format = AX_PB_FORMAT_ADPCM;
        // The end address is inclusive: start 1000 and length 500 end at 1499. Length 0 is held at
        // the start, since subtracting 1 would wrap.
        addr.endAddress = start + (length ? length - 1 : 0);
        addr.loopAddress = loop ? start : addr.endAddress;
        addr.currentAddress = start;
        AXPBADPCM adpcm = {};
        for (int i = 0; i < 16; ++i)
            adpcm.a[i / 2][i % 2] = ReadBE16(h + kHeaderCoefficients + i * 2);
        adpcm.gain = ReadBE16(h + kHeaderGain);
        adpcm.pred_scale = ReadBE16(h + kHeaderPredScale);
        adpcm.yn1 = ReadBE16(h + kHeaderHistory1);
        adpcm.yn2 = ReadBE16(h + kHeaderHistory2);
        // A looping voice jumps back to the clip's start, so it needs the decoder state that
        // belongs there. Otherwise the header's own loop fields are passed on.
        AXPBADPCMLOOP adpcmLoop = loop ? AXPBADPCMLOOP{adpcm.pred_scale, adpcm.yn1, adpcm.yn2}
                                       : AXPBADPCMLOOP{ReadBE16(h + kHeaderLoopPredScale),
                                                       ReadBE16(h + kHeaderLoopHistory1),
                                                       ReadBE16(h + kHeaderLoopHistory2)};
        AXSetVoiceAddr(m_Voice, &addr);
        AXSetVoiceAdpcm(m_Voice, &adpcm);
        AXSetVoiceAdpcmLoop(m_Voice, &adpcmLoop);
        AXSetVoiceType(m_Voice, AX_PB_TYPE_NORMAL);
        // Nothing goes to the television.
        AXPBMIX mix = {};
        AXSetVoiceMix(m_Voice, &mix);
        AXPBVE ve = {0x8000, 0};
        AXSetVoiceVe(m_Voice, &ve);
        const UInt32 rate = ReadBE32(h + kHeaderSampleRate);
        // A 16.16 step per output sample at the mixer's 32000 Hz: 48000 gives 98304 = 0x18000,
        // split into 1 and 0x8000. PlayRemoteAudio has already bounded the rate, so the high word
        // is at most 16.
        const UInt32 ratio = UInt32(1.0 * std::floor(double(rate) * 65536.0 / 32000.0));
        AXPBSRC src = {};
        src.ratioHi = UInt16(ratio >> 16);
        src.ratioLo = UInt16(ratio & 0xFFFF);
        AXSetVoiceSrcType(m_Voice, AX_SRC_TYPE_LINEAR);
        AXSetVoiceSrc(m_Voice, &src);
    }
    {
        InterruptsDisabled lock;
        AXSetVoiceRmtOn(m_Voice, AX_PB_REMOTE_ON);
        SetRemoteVolumes(m_Voice, channel, m_Volume);
        // Each remote has four bits here: channel 2 gives 0x500. The field is written directly
        // into the parameter block, so the sync flag must be raised for the mixer to pick it up.
        m_Voice->pb.rmtMixerCtrl = UInt16(5u << (4 * channel));
        m_Voice->sync |= AX_SYNC_USER_RMTMIXCTRL;
    }
}

void RemoteSpeakerContext::Play(int channel, const AudioClip& clip, UInt32 priority) {
    State& state = m_States[channel];
    // The old voice must go before Setup stores a new pointer over it, or nothing could free it
    // any more.
    if (state.m_Voice) {
        InterruptsDisabled lock;
        AudioManager::FreeVoice(state.m_Voice);
        state.m_Voice = nullptr;
    }
    WPADControlSpeaker(channel, WPAD_SPEAKER_ON, nullptr);
    WPADControlSpeaker(channel, WPAD_SPEAKER_UNMUTE, nullptr);
    // The voice must be ready before the play command goes out, because the completion runs
    // whatever m_Voice holds.
    state.Setup(channel, clip, priority, false);
    // A play the link refuses at once has no completion to come: it fails here.
    const s32 result = WPADControlSpeaker(channel, WPAD_SPEAKER_PLAY, &OnPlayCompleted);
    if (result != WPAD_ERR_NONE)
        OnPlayCompleted(channel, result);
}

void RemoteSpeakerContext::StartProcessing() {
    if (m_Processing)
        return;
    // What the remotes mixed while nobody read it is not the speakers' to play: the blocks
    // start at the present, so a clip is heard from the frame it starts in.
    AXRmtAdvancePtr(AXRmtGetSamplesLeft());
    // The handler finds the context through the user data, so it is set before the alarm can fire.
    OSSetAlarmUserData(&m_Alarm, this);
    OSSetPeriodicAlarm(&m_Alarm, OSGetTime(), RemoteSpeakerPeriod(), &AlarmEntryPoint);
    m_Processing = true;
}

void RemoteSpeakerContext::AlarmEntryPoint(OSAlarm* alarm, OSContext*) {
    static_cast<RemoteSpeakerContext*>(OSGetAlarmUserData(alarm))->UpdateRemoteSpeaker();
}

void RemoteSpeakerContext::UpdateRemoteSpeaker() {
    const UInt32 ready = AXRmtGetSamplesLeft();
    // Too little for a block: nothing is consumed, and the samples wait for the next tick.
    if (ready < kBlockSamples)
        return;
    for (int channel = 0; channel < kChannels; ++channel) {
        State& state = m_States[channel];
        if (!state.m_Playing)
            continue;
        s16 samples[kBlockSamples];
        // Reading does not consume: each channel reads its mix at the same position, and the one
        // advance after the loop moves them all on.
        AXRmtGetSamples(channel, samples, kBlockSamples);
        if (!state.m_Voice && state.m_VoiceRan) {
            // The clip ended or its voice was taken: its last samples are among those mixed
            // and not yet read, and are sent before the speaker goes off.
            state.m_VoiceRan = false;
            // With 100 samples ready when the voice is found gone, three ticks send blocks and
            // count 100, 60, 20 down to 0; the fourth switches the speaker off. Clearing
            // m_VoiceRan makes sure the count is taken once.
            state.m_SamplesToSend = ready;
        }
        if (state.m_Voice) {
            SendBlock(state, channel, samples);
        } else if (state.m_SamplesToSend > 0) {
            SendBlock(state, channel, samples);
            state.m_SamplesToSend -= std::min<UInt32>(state.m_SamplesToSend, kBlockSamples);
        } else {
            WPADControlSpeaker(channel, WPAD_SPEAKER_OFF, nullptr);
            state.m_Playing = false;
        }
    }
    // Advances even when no remote plays, so unread samples do not pile up and delay the next
    // clip.
    AXRmtAdvancePtr(kBlockSamples);
}

void PlayRemoteAudio(int channel, const AudioClip* clip, UInt32 priority) {
    if (!ValidChannel(channel) || !clip)
        return;
    const AudioClip::ChannelInfo& info = clip->GetChannel(0);
    if (info.format != AudioClip::kFormatAdpcm)
        RaiseArgumentException(std::string("Audio clip is not ADPCM format"));
    if (!info.data || info.size_bytes <= AudioClip::kAdpcmHeaderBytes)
        return; // no data behind the header: nothing to play
    // A rate the voice cannot play plays nothing: 0 never moves the voice (the speaker would
    // stay on for ever), a ratio past the mixer's 16.0 is not the clip's, and the largest rates
    // overflow the ratio's conversion to an integer.
    const UInt32 rate = ReadBE32(info.data + kHeaderSampleRate);
    if (rate < kMinRemoteRate || rate > kMaxRemoteRate)
        return;
    RemoteSpeakerContext& context = GetRemoteSpeakerContext();
    // Must come before Play: the first start discards the old mix, which would otherwise be heard
    // ahead of the clip.
    context.StartProcessing();
    context.Play(channel, *clip, priority);
}

void StopRemoteAudio(int channel) {
    if (!ValidChannel(channel))
        return;
    RemoteSpeakerContext::State& state = GetRemoteSpeakerContext().m_States[channel];
    WPADControlSpeaker(channel, WPAD_SPEAKER_OFF, nullptr);
    // Unlike a clip that ends by itself, a stopped one sends no tail: the cleared flag makes the
    // update skip the channel, and the remaining count is dropped.
    state.m_Playing = false;
    state.m_VoiceRan = false;
    state.m_SamplesToSend = 0;
    InterruptsDisabled lock;
    if (state.m_Voice) {
        AudioManager::FreeVoice(state.m_Voice);
        state.m_Voice = nullptr;
    }
}

// Becomes true when the play command completes, not when PlayRemoteAudio returns, and stays true
// while the tail is sent.
bool IsRemoteAudioPlaying(int channel) {
    return ValidChannel(channel) && s_SpeakerContextInitialized &&
           GetRemoteSpeakerContext().m_States[channel].m_Playing;
}

void SetRemoteAudioVolume(int channel, float volume) {
    if (!ValidChannel(channel))
        return;
    RemoteSpeakerContext::State& state = GetRemoteSpeakerContext().m_States[channel];
    // Stored even without a voice, but it does not carry over to the next clip, as Setup resets
    // it.
    state.m_Volume = Volume16(volume);
    if (state.m_Voice) {
        InterruptsDisabled lock;
        SetRemoteVolumes(state.m_Voice, channel, state.m_Volume);
    }
}

float GetRemoteAudioVolume(int channel) {
    if (!ValidChannel(channel))
        return 0.0f;
    // The stored value was truncated, so 0.3 comes back as 9830 / 32768, about 0.29999.
    const float v = float(GetRemoteSpeakerContext().m_States[channel].m_Volume) / 32768.0f;
    return std::clamp(v, 0.0f, 1.0f);
}

void ShutdownRemoteAudioAndRumble() {
    // Held to the end, so neither alarm can fire between stopping the channels and destroying the
    // context.
    InterruptsDisabled lock;
    RemoteSpeakerContext& context = GetRemoteSpeakerContext();
    for (int channel = 0; channel < RemoteSpeakerContext::kChannels; ++channel) {
        // A channel whose play is still in flight (or failed) holds a voice too.
        if (context.m_States[channel].m_Playing || context.m_States[channel].m_Voice)
            StopRemoteAudio(channel);
        WPADControlSpeaker(channel, WPAD_SPEAKER_OFF, nullptr);
        if (IsRumbleMotorPlaying(channel))
            StopRumbleMotorPlayback(channel);
        WPADControlMotor(channel, WPAD_MOTOR_STOP);
    }
    if (s_RumblePlaybackInitialized)
        OSCancelAlarm(&GetRumblePlayback().m_Alarm);
    // The periodic update must not tick on a destroyed context.
    OSCancelAlarm(&context.m_Alarm);
    context.~RemoteSpeakerContext();
    s_SpeakerContextInitialized = false;
}

void StopRemoteAudioReading(const void* data) {
    if (!data || !s_SpeakerContextInitialized)
        return;
    RemoteSpeakerContext& context = GetRemoteSpeakerContext();
    for (int channel = 0; channel < RemoteSpeakerContext::kChannels; ++channel) {
        RemoteSpeakerContext::State& state = context.m_States[channel];
        if (state.m_Data != data)
            continue;
        if (state.m_Voice || state.m_Playing)
            StopRemoteAudio(channel);
        // The state remembers the data after its voice has gone. Forgetting it keeps a later block
        // at the same address from matching this channel.
        state.m_Source = RemotePlayingSourceImpl();
        state.m_Data = nullptr;
    }
}

} // namespace wii
