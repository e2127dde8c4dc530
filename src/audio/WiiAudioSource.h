#pragma once
// The component that plays audio clips at its game object's position. Each play of a clip is a
// PlayingSource: one mixer voice per clip channel, each in an articulation sound with a volume
// and a pitch articulator and, for mono clips, a 3D articulator. A source has one main playing
// source (play, pause, stop, loop, seek) and any number of one-shots that play a clip once and
// are dropped when they end.
#include "audio/AudioClip.h"
#include "audio/AudioVoice.h"
#include "core/Behaviour.h"
#include "core/PPtr.h"
#include "core/math/Vector3.h"

#include <sdk/axart.h>

#include <vector>

class PlayingSource : public wii::AudioVoice {
public:
    enum Flags : UInt8 { kPaused = 0x80, k3D = 0x40, kReleased = 0x20 };
    enum { kPriority = 15 };
    static constexpr float kDefaultRolloff = 0.1f;

    PlayingSource();
    PlayingSource(const PlayingSource&) = delete;
    PlayingSource& operator=(const PlayingSource&) = delete;
    // Lets go of every voice (the articulation records live here).
    ~PlayingSource();

    // Frees what it held, then takes a voice per channel of the clip; true when any channel
    // got one.
    bool Setup(PPtr<AudioClip> clip, bool loop, UInt32 priority, float pitch, float volume);
    // Starts every voice; a paused source goes on where it stopped, another restarts.
    void Play();
    void Pause();
    // Stops and rewinds every voice; the next Play sets up anew.
    void Stop();
    bool IsPlaying() const;
    bool IsPaused() const { return (m_Flags & kPaused) != 0; }
    bool IsReleased() const { return (m_Flags & kReleased) != 0; }
    bool Is3D() const { return (m_Flags & k3D) != 0; }
    // Holds a voice: with one channel in slot 0, with two in either slot.
    bool Good() const;
    void Cleanup();
    // Frees the voices that ended; true when no channel still needs its voice.
    bool CleanupIfStopped();

    void SetLooping(bool loop);
    void SetVolume(float gain);
    void SetPitch(float pitch);
    void Set3DPosition(float horizontal, float vertical, float distance, float speed);
    void Set3DPositionListenerSpace(const Vector3f& position, float speed, float rolloff);
    void SetPlayPosition(float seconds);
    float GetPlayPosition() const;

    void VoiceWasDropped(_AXVPB* voice) override;
    void VoiceStoppedPlaying(_AXVPB*) override {}

    // Attenuation of a volume articulator: 0.1 dB * 65536 of the gain, -96 dB at most, never
    // a boost; gains of 0.0001 and less (and NaN) are -96 dB.
    static SInt32 ConvertVolume(float gain);
    // The pitch articulator's rate multiplier in 1/655,360.
    static SInt32 ConvertPitch(float pitch);

    _AXVPB* GetVoice(int channel) const { return m_Voices[channel]; }
    const AXART_3D& Get3DArticulator(int channel) const { return m_Art3D[channel]; }
    PPtr<AudioClip> GetClip() const { return m_Clip; }

private:
    // Addresses, decoder and conversion of a new voice; false for a channel without data.
    bool SetupChannel(int channel, const AudioClip& clip, bool loop);
    // The channel's rewind address: PCM its start, ADPCM start + the header's loop start.
    UInt32 RewindAddress(int channel) const;
    // Moves the voice to its rewind address with the decoder state there (interrupts
    // disabled).
    void Rewind(int channel);
    void ReleaseVoice(int channel);

    // What set-up took from the clip, so later calls need not reach it.
    struct ChannelSetup {
        UInt32 start = 0;     // the voice's start address of the data
        UInt32 length = 0;    // in the voice's unit
        UInt32 nibbles = 0;   // ADPCM: the header's nibble count, at most the length
        UInt32 loopStart = 0; // ADPCM: the header's loop start, below the length
        UInt32 milliseconds = 0;
        UInt32 dataBytes = 0; // ADPCM: without the header
        UInt16 predScale = 0, yn1 = 0, yn2 = 0; // ADPCM: the header's initial context
        AXPBADPCMLOOP loopContext = {};         // ADPCM: the header's state at its loop start
        // ADPCM: the header and frames, read by seeks while the voice is held (a clip stops
        // every voice reading its data before it lets the data go).
        const UInt8* data = nullptr;
        UInt8 format = AudioClip::kFormatNone;
    };

    PPtr<AudioClip> m_Clip;
    _AXVPB* m_Voices[AudioClip::kMaxChannels];
    ChannelSetup m_Setup[AudioClip::kMaxChannels];
    UInt32 m_ChannelCount;
    UInt8 m_Flags;
    AXART_SOUND m_Sound[AudioClip::kMaxChannels];
    AXART_3D m_Art3D[AudioClip::kMaxChannels];
    AXART_VOLUME m_ArtVolume[AudioClip::kMaxChannels];
    AXART_PITCH m_ArtPitch[AudioClip::kMaxChannels];
};

class AudioSource : public Behaviour {
    REGISTER_DERIVED_CLASS(AudioSource, Behaviour, 82)
    DECLARE_OBJECT_SERIALIZE()
public:
    struct OneShotSound {
        float volumeScale = 1.0f;
        PlayingSource source;
        PPtr<AudioClip> clip;
    };

    AudioSource();
    ~AudioSource() override;
    void AwakeFromLoad(bool awakeFromLoad) override;
    void CheckConsistency() override {}
    void Deactivate(DeactivateOperation operation) override;
    // Decide the velocity update mode when it is 0, then step in the chosen pass (2: Update,
    // 1: FixedUpdate). Called only by the audio manager.
    void Update() override;
    void FixedUpdate() override;
    void AddToManager() override;
    void RemoveFromManager() override;

    // False when no voice could be had.
    bool Play();
    void Pause();
    void Stop();
    bool IsPlaying() const { return m_PlayingSource.IsPlaying(); }
    void PlayOneShot(PPtr<AudioClip> clip, float volumeScale);
    void StopOneShots();
    // Deletes the one-shots whose voices all ended (their voices freed); every frame, whatever
    // the update mode, and for a source the manager no longer steps while it has one-shots.
    void ReclaimOneShots();

    // Re-applies the gains from the audio manager's volume (not marking dirty).
    void UpdateListenerVolume();
    // The volume times the audio manager's, unless the source ignores it or there is none.
    float CalculateGain(float volume) const;
    // The closing speed and the listener-space position of a sound at the world position with
    // the velocity.
    static void GetSoundPositionAndSpeed(const Vector3f& position, const Vector3f& velocity,
                                         Vector3f& listenerSpace, float& speed);

    PPtr<AudioClip> GetAudioClip() const { return m_AudioClip; }
    void SetAudioClip(PPtr<AudioClip> clip);
    float GetVolume() const { return m_Volume; }
    void SetVolume(float volume);
    float GetPitch() const { return m_Pitch; }
    void SetPitch(float pitch);
    float GetMinVolume() const { return m_MinVolume; }
    void SetMinVolume(float volume);
    float GetMaxVolume() const { return m_MaxVolume; }
    void SetMaxVolume(float volume);
    float GetRolloffFactor() const { return m_RolloffFactor; }
    void SetRolloffFactor(float rolloff);
    bool GetPlayOnAwake() const { return m_PlayOnAwake; }
    void SetPlayOnAwake(bool play);
    bool GetLoop() const { return m_Loop; }
    void SetLoop(bool loop);
    bool GetIgnoreListenerVolume() const { return m_IgnoreListenerVolume; }
    void SetIgnoreListenerVolume(bool ignore);
    float GetSecPosition() const;
    void SetSecPosition(float seconds);

    PlayingSource& GetPlayingSource() { return m_PlayingSource; }
    const std::vector<OneShotSound*>& GetOneShots() const { return m_OneShots; }
    const Vector3f& GetVelocity() const { return m_Velocity; }

    // 0 not decided, 1 fixed step, 2 every frame (scripts store any value).
    int m_VelocityUpdateMode;

private:
    // Sets a playing source up for the clip with the volume's gain, then updates at once.
    bool SetupPlayingSource(PPtr<AudioClip> clip, PlayingSource& source, float volume, bool loop);
    void UpdatePosition();
    void DoUpdate();
    Vector3f GetPosition() const;
    // The main playing source and the one-shots leave the audio manager's paused set.
    void ForgetPaused();
    void DeleteOneShot(OneShotSound* oneShot);

    PlayingSource m_PlayingSource;
    PPtr<AudioClip> m_AudioClip;
    Vector3f m_LastPosition;
    float m_Pitch;
    float m_Volume;
    float m_MinVolume;
    float m_MaxVolume;
    float m_RolloffFactor;
    bool m_Loop;
    bool m_IgnoreListenerVolume;
    bool m_PlayOnAwake;
    std::vector<OneShotSound*> m_OneShots;
    UInt16 m_Priority;
    Vector3f m_Velocity;
};
