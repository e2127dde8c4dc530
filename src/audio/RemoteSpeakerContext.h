#pragma once
// The remote speakers: an ADPCM clip plays on a voice whose output goes only to one remote's
// mix, and a periodic alarm every 6.666667 ms takes 40 samples of each playing remote's mix,
// encodes them into 20 bytes (WENC) and sends them over the link. One context, made on first
// use; the reset path shuts it down with the remotes' rumble.
#include "audio/AudioVoice.h"
#include "core/Types.h"

#include <sdk/os.h>
#include <sdk/wenc.h>

class AudioClip;

namespace wii {

// The clip a remote plays and whether it loops.
struct RemotePlayingSourceImpl {
    const AudioClip* m_Clip = nullptr;
    bool m_Loop = false;
};

class RemoteSpeakerContext {
public:
    enum { kChannels = 4, kBlockSamples = 40 };

    struct State : AudioVoice {
        RemotePlayingSourceImpl m_Source;
        _AXVPB* m_Voice = nullptr; // null while the state holds no voice
        WENCInfo m_EncoderState = {};
        bool m_FirstBlock = true; // the next block starts a new stream
        bool m_Playing = false;   // the speaker plays and the clip's voice runs
        UInt16 m_Volume = 32768;  // 0 to 32768
        const UInt8* m_Data = nullptr; // the clip data the voice reads (channel 0)
        // The play completion ran the voice: once it is gone, the samples it left in the
        // remote mix are still sent before the speaker goes off.
        bool m_VoiceRan = false;
        UInt32 m_SamplesToSend = 0; // of those samples, not yet sent

        // Acquires a voice and sets it up to play channel 0 of the clip on the remote only.
        void Setup(int channel, const AudioClip& clip, UInt32 priority, bool loop);
        void VoiceWasDropped(_AXVPB* voice) override;
        void VoiceStoppedPlaying(_AXVPB* voice) override;
    };

    RemoteSpeakerContext();
    RemoteSpeakerContext(const RemoteSpeakerContext&) = delete;
    RemoteSpeakerContext& operator=(const RemoteSpeakerContext&) = delete;

    // Frees the channel's old voice, switches the speaker on and unmutes it, sets the state up
    // and sends play; the play completion runs the voice.
    void Play(int channel, const AudioClip& clip, UInt32 priority);
    // Starts the periodic update unless it runs.
    void StartProcessing();
    // The periodic update (the alarm's work): one block for each playing remote once 40 samples
    // are ready; a remote whose voice is gone gets the rest of what the voice mixed, then off.
    void UpdateRemoteSpeaker();
    static void AlarmEntryPoint(OSAlarm* alarm, OSContext* context);

    bool m_Processing = false;
    State m_States[kChannels];
    OSAlarm m_Alarm;
};

// The alarm period: bus clock / 500,000 × 6,666,667 / 8,000 ticks (405,000), in 64 bits.
OSTime RemoteSpeakerPeriod();

// The one context, made on first use; null-safe queries use the flag.
RemoteSpeakerContext& GetRemoteSpeakerContext();
extern bool s_SpeakerContextInitialized;

// Script entry points. A channel outside 0 to 3 does nothing and answers false or 0. A clip
// whose channel 0 is not DSP-ADPCM raises "Audio clip is not ADPCM format"; one whose header
// rate lies outside kMinRemoteRate to kMaxRemoteRate plays nothing.
void PlayRemoteAudio(int channel, const AudioClip* clip, UInt32 priority);
void StopRemoteAudio(int channel);
bool IsRemoteAudioPlaying(int channel);
void SetRemoteAudioVolume(int channel, float volume);
float GetRemoteAudioVolume(int channel);
// Reset and power-off: every speaker off, rumble patterns stopped and motors off, both alarms
// cancelled, the context destroyed.
void ShutdownRemoteAudioAndRumble();
// Called before a clip frees (or forgets) channel data: every remote channel whose voice reads
// it stops first.
void StopRemoteAudioReading(const void* data);

// The header rates a remote plays: a voice ratio above 0 and at most the mixer's 16.0.
enum : UInt32 { kMinRemoteRate = 1, kMaxRemoteRate = 16 * 32000 };

} // namespace wii
