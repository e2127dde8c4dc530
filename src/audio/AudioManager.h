#pragma once
// The global manager of audio (context slot 3): the global volume and pause, the active audio
// sources and listeners, which it steps from the frame loop, and the console's audio start and
// shutdown with the table of the mixer's 96 voices and the audio frame callback that carries
// out the commands main-thread code posts for them (run, stop, free), the nested pause of
// every voice and the fades of the effect returns.
//
// Main-thread code never starts, stops or frees a voice itself: it posts a command and the
// next audio frame executes it. The frame callback runs in interrupt context.
#include "audio/AudioVoice.h"
#include "core/GameManager.h"
#include "core/LinkedList.h"
#include "core/PPtr.h"
#include "core/Types.h"

#include <set>

struct _AXVPB;

// Audio start-up, once from the program entry before the first level loads.
void InitializeAX();
// Audio shutdown, from the reset and power-off path.
void FreeAX();
// Nested pause (true) and resume (false) of every voice; called with interrupts disabled.
void PauseAxVoices(bool pause);
// The audio frame callback.
void axFrameCallback();

namespace wii {
// The streamed sounds' frame step, run by the frame callback (audio/StreamingSound.cpp).
void StreamingSoundCallback();
} // namespace wii

class AudioListener;
class AudioSource;
class PlayingSource;
namespace Kelvo {
class GameObject;
}

class AudioManager : public GlobalGameManager {
    REGISTER_DERIVED_CLASS(AudioManager, GlobalGameManager, 11)
    DECLARE_OBJECT_SERIALIZE()
public:
    typedef ListNode<AudioListener*> ListenerNode;
    typedef List<ListenerNode> ListenerList;

    AudioManager();
    ~AudioManager() override;
    // Takes the stored volume into effect and re-applies every source's gain.
    void AwakeFromLoad(bool awakeFromLoad) override;
    void Reset() override;

    // The frame loop's calls: the first listener, then every source in instance-ID order.
    // Update once per frame after the late-update behaviours, FixedUpdate once per fixed step.
    virtual void Update();
    virtual void FixedUpdate();

    void AddAudioSource(PPtr<AudioSource> source);
    void RemoveAudioSource(PPtr<AudioSource> source);
    // A source out of the set whose one-shots still play: each Update gives back the voices of
    // those that ended, until none is left (or the source returns or goes).
    void KeepReclaimingOneShots(PPtr<AudioSource> source) { m_Reclaiming.insert(source); }
    // Appends the listener (the first added positions the sounds) and updates it at once.
    void AddAudioListener(AudioListener& listener, ListenerNode& node);
    void RemoveAudioListener(AudioListener& listener, ListenerNode& node);
    AudioListener* GetListener();

    // The volume in effect; setting it re-applies every source's gain.
    void SetVolume(float volume);
    float GetVolume() const { return m_ActiveVolume; }
    // Pauses every playing source and one-shot (a second pause keeps the first one's record
    // and adds what plays now); false resumes the recorded ones in address order.
    void SetPause(bool pause);
    bool GetPause() const { return m_IsPaused; }
    // A playing source going away: a later resume must not touch it.
    void ForgetPausedSource(PlayingSource* source) { m_PausedSources.erase(source); }
    // 1 (fixed step) when the object or an ancestor has a rigid body, else 2 (every frame).
    static int GetAutomaticUpdateMode(Kelvo::GameObject& go);

    float GetSpeedOfSound() const { return m_SpeedOfSound; }
    float GetDopplerFactor() const { return m_DopplerFactor; }
    const std::set<PPtr<AudioSource>>& GetSources() const { return m_Sources; }
    const std::set<PlayingSource*>& GetPausedSources() const { return m_PausedSources; }

    enum Command : UInt16 { kCommandNone = 0, kCommandRun = 1, kCommandStop = 2, kCommandFree = 3 };
    enum State : UInt16 {
        kStateInitial = 0, // acquired and never started, or an empty entry
        kStateStopped = 1,
        kStateStarted = 2,
        kStatePlaying = 3,
    };
    struct VoiceInfo {
        _AXVPB* voice; // null when the entry is empty
        UInt16 command;
        UInt16 state;
    };

    // A voice of the given priority owned by owner, or null when none is to be had.
    static _AXVPB* AcquireVoice(UInt32 priority, wii::AudioVoice* owner);
    // Post run or stop for the next frame.
    static void RunVoice(_AXVPB* voice);
    static void StopVoice(_AXVPB* voice);
    // Posts the release: the next frame gives the voice back. The owner is forgotten at once,
    // so nothing reaches it about this voice any more. Nothing for an empty entry.
    static void FreeVoice(_AXVPB* voice);
    // Stopped, and no run posted (a posted run makes it play at the next frame).
    static bool IsStopped(_AXVPB* voice);
    static bool IsPlaying(_AXVPB* voice);
    // Acquired and not started yet, or started and not yet seen playing; read without the lock.
    static bool IsInitializing(_AXVPB* voice);
    static int CountAllocatedVoices();
    // Every voice whose current or end address lies in the block stops at once and is taken
    // away as by the platform (its owner's VoiceWasDropped, its entry emptied, the voice
    // released): called before the block is freed. Interrupts disabled inside.
    static void DropVoicesReading(const void* data, UInt32 bytes);
    static int GetMaxVoices() { return int(s_MaxVoices); }
    // Store the start of the effect returns' fade out or in.
    static void GraduallyMute();
    static void GraduallyUnmute();
    // The effect-return volume the frame callback sets at time now (0x8000 is full).
    static UInt16 EffectReturnVolume(UInt64 now);

    static SInt32 s_MaxVoices;
    static VoiceInfo s_VoiceInfos[96];
    static UInt8 s_PausedVoices[96];
    static UInt8 s_VoicesStateSaved;
    static UInt64 s_VoiceIncreaseStart;
    static UInt64 s_VoiceDecreaseStart;
    static void* s_AxMem;
    static void* s_MixMem;
    static void* s_SynMem;

private:
    // Every source re-applies its gain from the volume in effect.
    void ReapplyGains();

    float m_Volume;       // the stored global volume
    float m_ActiveVolume; // the volume in effect
    float m_SpeedOfSound; // stored, not used by playback
    float m_DopplerFactor; // stored as "Doppler Factor", not used by playback
    bool m_IsPaused;
    std::set<PPtr<AudioSource>> m_Sources;
    ListenerList m_Listeners;
    std::set<PlayingSource*> m_PausedSources;
    std::set<PPtr<AudioSource>> m_Reclaiming;
};

// The manager of context slot 3; the pointer form is null while there is none (tests, and the
// frames before "mainData" is read).
AudioManager& GetAudioManager();
AudioManager* GetAudioManagerPtr();
