#pragma once
// The console's audio start and shutdown, the table of the mixer's 96 voices and the audio
// frame callback that carries out the commands main-thread code posts for them (run, stop,
// free), the nested pause of every voice and the fades of the effect returns.
//
// Main-thread code never starts, stops or frees a voice itself: it posts a command and the
// next audio frame executes it. The frame callback runs in interrupt context.
//
// The manager part (sources, listeners, volume, pause) comes later: until then the manager is
// the holder of the voice statics, with idle FixedUpdate and Update for the frame loop.
#include "audio/AudioVoice.h"
#include "core/Types.h"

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
// The streamed sounds' frame step, run by the frame callback; nothing until streams exist.
void StreamingSoundCallback();
} // namespace wii

class AudioManager {
public:
    virtual ~AudioManager() {}
    // The frame loop's calls: once per fixed step and once per frame; nothing plays yet.
    virtual void FixedUpdate() {}
    virtual void Update() {}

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
    static bool IsStopped(_AXVPB* voice);
    static bool IsPlaying(_AXVPB* voice);
    // Acquired and not started yet, or started and not yet seen playing; read without the lock.
    static bool IsInitializing(_AXVPB* voice);
    static int CountAllocatedVoices();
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
};

AudioManager& GetAudioManager();
// Puts another manager in place; null restores the idle one.
void SetAudioManager(AudioManager* manager);
