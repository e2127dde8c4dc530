/*
 * Runs the sound system in two halves: a manager object that updates the listener and the sources,
 * and a static table of voices shared with the audio frame callback. RunVoice, StopVoice and
 * FreeVoice merely post a command in a voice's entry; axFrameCallback applies it at the next audio
 * frame and moves the entry's state on. Because the callback can interrupt other code, those
 * functions disable interrupts while they touch the table. InitializeAX has to succeed before
 * voices can be acquired, and FreeAX takes everything down again.
 */
#include "audio/AudioManager.h"

#include "audio/AudioListener.h"
#include "audio/WiiAudioSource.h"
#include "core/Logging.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "physics/Rigidbody.h"
#include "platform/wii/WiiMemory.h"

#include <sdk/ai.h>
#include <sdk/ax.h>
#include <sdk/axart.h>
#include <sdk/mix.h>
#include <sdk/os.h>
#include <sdk/seq.h>
#include <sdk/syn.h>

#include "serialize/TransferVisitors.h"

#include <cstring>
#include <vector>

IMPLEMENT_CLASS(AudioManager)

namespace {

const UInt64 kRampMilliseconds = 5000;
// The time base counts at a quarter of the bus clock, so dividing by 4 and then by 1000 gives
// ticks per millisecond.
const UInt64 kTicksPerMillisecond = OS_BUS_CLOCK / 4000;

// AcquireVoice stores the owner's address in userContext, and FreeVoice sets it to 0, so callers
// have to expect null.
wii::AudioVoice* OwnerOf(AXVPB* voice) {
    return reinterpret_cast<wii::AudioVoice*>(static_cast<uintptr_t>(voice->userContext));
}

// The state a pause saved for an entry belongs to the voice it was saved from: once that
// voice leaves the entry (freed, dropped) or another is acquired into it, a resume restores
// nothing there.
void ForgetPausedState(UInt32 index) {
    if (index < 96)
        AudioManager::s_PausedVoices[index] = 0;
}

// The platform took the voice away: tell its owner (a freed voice has none), then empty the
// entry.
void DropHandler(void* platformVoice) {
    AXVPB* voice = static_cast<AXVPB*>(platformVoice);
    if (wii::AudioVoice* owner = OwnerOf(voice))
        owner->VoiceWasDropped(voice);
    if (voice->index < 96) {
        AudioManager::VoiceInfo& info = AudioManager::s_VoiceInfos[voice->index];
        info.voice = nullptr;
        info.command = AudioManager::kCommandNone;
        info.state = AudioManager::kStateInitial;
        ForgetPausedState(voice->index);
    }
}

// The byte address a voice address of the format stands for.
UInt64 ByteAddress(UInt32 address, UInt16 format) {
    // Undoes the units of AudioClip::GetPtrInSamples: the ADPCM address 0x200020C0 gives byte
    // 0x10001060, the first one after a 96-byte header at 0x10001000. The PCM16 case widens to 64
    // bits before doubling so that it cannot overflow.
    switch (format) {
    case AX_PB_FORMAT_ADPCM:
        return address / 2;
    case AX_PB_FORMAT_PCM16:
        return UInt64(address) * 2;
    default:
        return address;
    }
}

// The entry that holds this voice; null when it holds another or none.
AudioManager::VoiceInfo* EntryOf(_AXVPB* voice) {
    if (!voice || voice->index >= 96)
        return nullptr;
    AudioManager::VoiceInfo& info = AudioManager::s_VoiceInfos[voice->index];
    // A voice pointer kept after its entry was emptied gets null here, so a command posted for it
    // does nothing.
    return info.voice == voice ? &info : nullptr;
}

// The frame callback must not run during this: InitializeAX calls it before registering the
// callback, FreeAX with interrupts disabled.
void ClearEntries() {
    for (AudioManager::VoiceInfo& info : AudioManager::s_VoiceInfos)
        info = AudioManager::VoiceInfo{nullptr, AudioManager::kCommandNone, AudioManager::kStateInitial};
}

void SleepPoll() { OSSleepTicks(OSMicrosecondsToTicks(10)); }

} // namespace

// Sizes the library memory and bounds the loops over the two tables below, so it must not exceed
// their 96 entries.
SInt32 AudioManager::s_MaxVoices = 96;
AudioManager::VoiceInfo AudioManager::s_VoiceInfos[96];
// One byte per entry while paused: the command in the high four bits, the state in the low four.
UInt8 AudioManager::s_PausedVoices[96];
// The nesting depth of PauseAxVoices, not a flag: 0 means the voices are not paused.
UInt8 AudioManager::s_VoicesStateSaved = 0;
UInt64 AudioManager::s_VoiceIncreaseStart = 0;
UInt64 AudioManager::s_VoiceDecreaseStart = 0;
void* AudioManager::s_AxMem = nullptr;
void* AudioManager::s_MixMem = nullptr;
void* AudioManager::s_SynMem = nullptr;

// Dereferences without a check, so it is for callers that know the manager exists; others use
// GetAudioManagerPtr and test for null.
AudioManager& GetAudioManager() { return *GetAudioManagerPtr(); }
AudioManager* GetAudioManagerPtr() {
    return dynamic_pptr_cast<AudioManager>(GetManagerPtrFromContext(ManagerContext::kAudioManager));
}

// ---- The manager ----

// The stored volume starts at full, like the volume in effect: a manager written with its
// defaults plays at full volume.
AudioManager::AudioManager()
    : m_Volume(1.0f), m_ActiveVolume(1.0f), m_SpeedOfSound(343.3f), m_DopplerFactor(0.0f),
      m_IsPaused(false) {}

AudioManager::~AudioManager() {}

void AudioManager::Reset() {
    Super::Reset();
    m_Volume = 1.0f;
    m_SpeedOfSound = 343.3f;
    m_DopplerFactor = 0.0f;
}

void AudioManager::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    m_ActiveVolume = m_Volume;
    ReapplyGains();
}

template <class TransferFunction> void AudioManager::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.Transfer(m_Volume, "m_Volume", kRecordedFlag800);
    transfer.Transfer(m_SpeedOfSound, "m_SpeedOfSound");
    transfer.Transfer(m_DopplerFactor, "Doppler Factor");
}
IMPLEMENT_OBJECT_SERIALIZE(AudioManager)

namespace {
// The set as it is now: a source's update may change it.
std::vector<PPtr<AudioSource>> Snapshot(const std::set<PPtr<AudioSource>>& sources) {
    return std::vector<PPtr<AudioSource>>(sources.begin(), sources.end());
}
} // namespace

void AudioManager::Update() {
    // The listener steps first, so its velocity is already up to date when the sources update.
    if (AudioListener* listener = GetListener())
        listener->Update();
    for (const PPtr<AudioSource>& entry : Snapshot(m_Sources))
        if (AudioSource* source = entry)
            source->Update();
    // These sources are updated just to clean up their one-shots. An entry leaves the set once its
    // source is gone or has no one-shots left; erasing is possible here because the loop runs over
    // a copy.
    for (const PPtr<AudioSource>& entry : Snapshot(m_Reclaiming)) {
        AudioSource* source = entry;
        if (source)
            source->ReclaimOneShots();
        if (!source || source->GetOneShots().empty())
            m_Reclaiming.erase(entry);
    }
}

void AudioManager::FixedUpdate() {
    if (AudioListener* listener = GetListener())
        listener->FixedUpdate();
    for (const PPtr<AudioSource>& entry : Snapshot(m_Sources))
        if (AudioSource* source = entry)
            source->FixedUpdate();
}

void AudioManager::AddAudioSource(PPtr<AudioSource> source) {
    m_Sources.insert(source);
    m_Reclaiming.erase(source);
}
void AudioManager::RemoveAudioSource(PPtr<AudioSource> source) {
    m_Sources.erase(source);
    m_Reclaiming.erase(source);
}

void AudioManager::AddAudioListener(AudioListener& listener, ListenerNode& node) {
    // The list links a pushed node first; the node goes after the last one, so the first
    // listener added stays first.
    ListenerList::iterator last = m_Listeners.end();
    for (ListenerList::iterator i = m_Listeners.begin(); i != m_Listeners.end(); ++i)
        last = i;
    if (last == m_Listeners.end())
        m_Listeners.push_back(node);
    else
        ListenerList::insert_after(node, *last);
    listener.Update();
}

void AudioManager::RemoveAudioListener(AudioListener&, ListenerNode& node) { node.RemoveNode(); }

AudioListener* AudioManager::GetListener() {
    return m_Listeners.empty() ? nullptr : m_Listeners.begin()->GetData();
}

void AudioManager::SetVolume(float volume) {
    // Changes the volume in effect and not the stored m_Volume, so a later AwakeFromLoad brings
    // the stored one back.
    m_ActiveVolume = volume;
    ReapplyGains();
}

void AudioManager::ReapplyGains() {
    for (const PPtr<AudioSource>& entry : Snapshot(m_Sources))
        if (AudioSource* source = entry)
            source->UpdateListenerVolume();
}

void AudioManager::SetPause(bool pause) {
    if (pause) {
        // A pause while paused keeps what the first one recorded (those sources no longer
        // play) and adds what plays now.
        if (!m_IsPaused)
            m_PausedSources.clear();
        m_IsPaused = true;
        for (const PPtr<AudioSource>& entry : Snapshot(m_Sources)) {
            AudioSource* source = entry;
            if (!source)
                continue;
            PlayingSource& main = source->GetPlayingSource();
            if (main.Good() && main.IsPlaying()) {
                m_PausedSources.insert(&main);
                main.Pause();
            }
            for (AudioSource::OneShotSound* oneShot : source->GetOneShots()) {
                if (oneShot->source.Good() && oneShot->source.IsPlaying()) {
                    m_PausedSources.insert(&oneShot->source);
                    oneShot->source.Pause();
                }
            }
        }
        return;
    }
    m_IsPaused = false;
    // In address order; every record here is still alive (a source takes its own out when it
    // leaves, is destroyed or drops a one-shot). Only those still paused: one a script played
    // or stopped in the meantime is left as it is (a Play would restart it).
    std::set<PlayingSource*> paused;
    // Taking the records out first leaves m_PausedSources empty, so nothing Play does to that set
    // can disturb the loop below.
    paused.swap(m_PausedSources);
    for (PlayingSource* source : paused)
        if (source->IsPaused())
            source->Play();
}

// Returns 1 (fixed step) when the object or one of its ancestors has a Rigidbody, otherwise 2
// (every frame). Physics moves such objects in fixed steps, so a velocity measured per frame would
// jump between 0 and too high a value.
int AudioManager::GetAutomaticUpdateMode(Kelvo::GameObject& go) {
    if (go.QueryComponentImplementation(Rigidbody::GetClassIDStatic()))
        return 1;
    Transform* transform = go.QueryComponent<Transform>();
    for (Transform* t = transform ? transform->GetParent() : nullptr; t; t = t->GetParent())
        if (t->GetGameObjectPtr() && t->GetGameObject().QueryComponentImplementation(Rigidbody::GetClassIDStatic()))
            return 1;
    return 2;
}

void InitializeAX() {
    ClearEntries();
    AIInit(nullptr);
    const size_t voices = size_t(AudioManager::s_MaxVoices);
    AudioManager::s_AxMem = wii::AllocMem1(voices * AX_VOICE_RECORD_SIZE, 32);
    if (!AudioManager::s_AxMem) {
        // Without the voice records the library never becomes ready: no sound this run.
        printf_console("Audio could not be started: no memory for the voices\n");
        return;
    }
    AXInitSpecifyMem(UInt32(voices), AudioManager::s_AxMem);
    AXRegisterCallback(&axFrameCallback);
    AudioManager::s_MixMem = wii::AllocMem1(voices * MIX_VOICE_RECORD_SIZE, 32);
    MIXInitSpecifyMem(AudioManager::s_MixMem);
    AudioManager::s_SynMem = wii::AllocMem1(voices * SYN_VOICE_RECORD_SIZE, 32);
    SYNInitSpecifyMem(AudioManager::s_SynMem);
    AXARTInit();
    SEQInit();
    AXSetMode(0);
    AXARTSet3DDistanceScale(1.0f);
    AXARTSet3DDopplerScale(1.0f);
    // Blocks until the hardware interface, and then the voice library, report ready, sleeping 10
    // microseconds between checks so that other threads can run.
    while (!AICheckInit())
        SleepPoll();
    while (!AXIsInit())
        SleepPoll();
}

void FreeAX() {
    // The callback goes first so that no audio frame runs into libraries that are shutting down.
    // The memory blocks are freed after the libraries that use them have quit.
    AXRegisterCallback(nullptr);
    AXARTQuit();
    SEQQuit();
    SYNQuit();
    MIXQuit();
    AXQuit();
    AIReset();
    wii::FreeMem1(AudioManager::s_MixMem);
    wii::FreeMem1(AudioManager::s_AxMem);
    wii::FreeMem1(AudioManager::s_SynMem);
    AudioManager::s_MixMem = AudioManager::s_AxMem = AudioManager::s_SynMem = nullptr;
    // The voice records are gone with their memory: no entry may point into it.
    BOOL level = OSDisableInterrupts();
    ClearEntries();
    OSRestoreInterrupts(level);
}

_AXVPB* AudioManager::AcquireVoice(UInt32 priority, wii::AudioVoice* owner) {
    AXVPB* voice = AXAcquireVoice(priority, &DropHandler,
                                  static_cast<u32>(reinterpret_cast<uintptr_t>(owner)));
    if (!voice)
        return nullptr;
    BOOL level = OSDisableInterrupts();
    if (voice->index < 96) {
        // Command and state need no reset here: DropHandler, the free command and ClearEntries all
        // leave an emptied entry at none and initial.
        s_VoiceInfos[voice->index].voice = voice;
        ForgetPausedState(voice->index);
    }
    OSRestoreInterrupts(level);
    return voice;
}

void AudioManager::DropVoicesReading(const void* data, UInt32 bytes) {
    if (!data || bytes == 0)
        return;
    // Voice addresses are physical, so the block is converted to match: 0x800 bytes at 0x90001000
    // become the range 0x10001000 up to, but not including, 0x10001800.
    const UInt64 begin = UInt32(reinterpret_cast<uintptr_t>(data)) - 0x80000000u;
    const UInt64 end = begin + bytes;
    BOOL level = OSDisableInterrupts();
    for (int i = 0; i < s_MaxVoices; ++i) {
        AXVPB* voice = s_VoiceInfos[i].voice;
        if (!voice)
            continue;
        const AXPBADDR& addr = voice->pb.addr;
        const UInt64 current = ByteAddress(addr.currentAddress, addr.format);
        const UInt64 last = ByteAddress(addr.endAddress, addr.format);
        // A voice is kept only if both its current and its end address lie outside the block. One
        // positioned before the block but ending inside it would still read into it.
        if ((current < begin || current >= end) && (last < begin || last >= end))
            continue;
        // Stopped at once, not at the next frame: the data goes before the mixer runs again.
        AXSetVoiceState(voice, AX_PB_STATE_STOP);
        // Runs before AXFreeVoice because it takes the owner and the index from the voice record.
        DropHandler(voice);
        AXFreeVoice(voice);
    }
    OSRestoreInterrupts(level);
}

// An entry holds a single command, so the last one posted before the next audio frame wins:
// StopVoice followed by RunVoice just runs the voice.
void AudioManager::RunVoice(_AXVPB* voice) {
    BOOL level = OSDisableInterrupts();
    if (VoiceInfo* info = EntryOf(voice))
        info->command = kCommandRun;
    OSRestoreInterrupts(level);
}

void AudioManager::StopVoice(_AXVPB* voice) {
    BOOL level = OSDisableInterrupts();
    if (VoiceInfo* info = EntryOf(voice))
        info->command = kCommandStop;
    OSRestoreInterrupts(level);
}

// The voice must not be used after this call: a RunVoice or StopVoice before the next frame would
// replace the free command.
void AudioManager::FreeVoice(_AXVPB* voice) {
    BOOL level = OSDisableInterrupts();
    if (VoiceInfo* info = EntryOf(voice)) {
        info->command = kCommandFree;
        // The owner lets go of the voice now (it may be destroyed before the next frame).
        voice->userContext = 0;
    }
    OSRestoreInterrupts(level);
}

// False for a voice that no longer holds its entry, as is IsPlaying, so two false answers do not
// mean the voice is about to start.
bool AudioManager::IsStopped(_AXVPB* voice) {
    BOOL level = OSDisableInterrupts();
    VoiceInfo* info = EntryOf(voice);
    // A stopped voice with a run posted is about to play: not stopped.
    bool stopped = info && info->state == kStateStopped && info->command != kCommandRun;
    OSRestoreInterrupts(level);
    return stopped;
}

bool AudioManager::IsPlaying(_AXVPB* voice) {
    BOOL level = OSDisableInterrupts();
    VoiceInfo* info = EntryOf(voice);
    bool playing = info && info->state == kStatePlaying;
    OSRestoreInterrupts(level);
    return playing;
}

// Goes by the index alone, without comparing the voice, so an emptied entry, which is back at
// initial, also gives true.
bool AudioManager::IsInitializing(_AXVPB* voice) {
    if (!voice || voice->index >= 96)
        return false;
    const UInt16 state = s_VoiceInfos[voice->index].state;
    return state == kStateInitial || state == kStateStarted;
}

int AudioManager::CountAllocatedVoices() {
    int count = 0;
    for (int i = 0; i < s_MaxVoices; ++i)
        count += s_VoiceInfos[i].voice != nullptr;
    return count;
}

void AudioManager::GraduallyMute() { s_VoiceDecreaseStart = UInt64(OSGetTime()); }
void AudioManager::GraduallyUnmute() { s_VoiceIncreaseStart = UInt64(OSGetTime()); }

// Full volume is 32768, and a ramp counts for 5000 ms after its start. With up at 2500 ms the
// volume is 2500 * 32768 / 5000 = 16384; with down at 1000 ms as well, it is scaled by 4000 / 5000
// to 13107.
UInt16 AudioManager::EffectReturnVolume(UInt64 now) {
    const UInt64 up = (now - s_VoiceIncreaseStart) / kTicksPerMillisecond;
    const UInt64 down = (now - s_VoiceDecreaseStart) / kTicksPerMillisecond;
    UInt64 volume = up < kRampMilliseconds ? up * 32768 / kRampMilliseconds : 32768;
    if (down < kRampMilliseconds)
        volume = volume * (kRampMilliseconds - down) / kRampMilliseconds;
    return UInt16(volume);
}

void axFrameCallback() {
    const UInt16 volume = AudioManager::EffectReturnVolume(UInt64(OSGetTime()));
    AXSetAuxAReturnVolume(volume);
    AXSetAuxBReturnVolume(volume);
    AXSetAuxCReturnVolume(volume);

    AXARTServiceSounds();
    SEQRunAudioFrame();
    SYNRunAudioFrame();
    MIXUpdateSettings();

    // Runs before the loop below, so a command the streaming code posts here is applied in this
    // same frame.
    wii::StreamingSoundCallback();

    for (int i = 0; i < AudioManager::s_MaxVoices; ++i) {
        AudioManager::VoiceInfo& info = AudioManager::s_VoiceInfos[i];
        AXVPB* voice = info.voice;
        if (!voice)
            continue;
        switch (info.command) {
        case AudioManager::kCommandRun:
            AXSetVoiceState(voice, AX_PB_STATE_RUN);
            info.state = AudioManager::kStateStarted;
            break;
        case AudioManager::kCommandStop:
            AXSetVoiceState(voice, AX_PB_STATE_STOP);
            // Set directly, so a requested stop does not reach the VoiceStoppedPlaying call below,
            // which is for voices that end by themselves.
            info.state = AudioManager::kStateStopped;
            break;
        case AudioManager::kCommandFree:
            AXSetVoiceState(voice, AX_PB_STATE_STOP);
            AXFreeVoice(voice);
            info.voice = nullptr;
            info.state = AudioManager::kStateInitial;
            ForgetPausedState(UInt32(i));
            break;
        default:
            break;
        }
        // Cleared before the owner is called below, so a command posted from VoiceStoppedPlaying
        // survives until the next frame.
        info.command = AudioManager::kCommandNone;
        if (!info.voice)
            continue;
        // A voice run above becomes playing in this same pass. The else branch is skipped this
        // time, so its end is first looked for in the next frame.
        if (info.state == AudioManager::kStateStarted) {
            info.state = AudioManager::kStatePlaying;
        } else if (info.state == AudioManager::kStatePlaying && voice->pb.state == AX_PB_STATE_STOP) {
            if (wii::AudioVoice* owner = OwnerOf(voice))
                owner->VoiceStoppedPlaying(voice);
            info.state = AudioManager::kStateStopped;
        }
    }
}

// Nested pauses are counted: of pause, pause, resume, resume, the first call saves and stops the
// voices, the middle two just change the depth from 1 to 2 and back, and the last one restores
// them.
void PauseAxVoices(bool pause) {
    BOOL level = OSDisableInterrupts();
    UInt8& nesting = AudioManager::s_VoicesStateSaved;
    if (nesting != 0 && pause) {
        ++nesting;
    } else if (nesting >= 2 && !pause) {
        --nesting;
    } else if (nesting == 0 && !pause) {
        // A resume without a pause: restoring would restart voices from stale saved states.
        static bool s_Reported;
        if (!s_Reported)
            printf_console("PauseAxVoices: a resume without a pause is ignored\n");
        s_Reported = true;
    } else {
        for (int i = 0; i < AudioManager::s_MaxVoices; ++i) {
            AudioManager::VoiceInfo& info = AudioManager::s_VoiceInfos[i];
            if (pause) {
                AudioManager::s_PausedVoices[i] = UInt8(info.command << 4 | info.state);
                if (info.voice)
                    AXSetVoiceState(info.voice, AX_PB_STATE_STOP);
                // With the entry at none and initial, the frame callback leaves it alone and does
                // not mistake the stop for the end of the sound, which would notify the owner.
                info.command = AudioManager::kCommandNone;
                info.state = AudioManager::kStateInitial;
            } else if (info.command == AudioManager::kCommandNone &&
                       info.state == AudioManager::kStateInitial) {
                // Reached only for entries still as the pause left them; one that was given a
                // command or state in the meantime keeps it. An entry cleared by ForgetPausedState
                // has 0 saved and restarts nothing.
                const UInt8 saved = AudioManager::s_PausedVoices[i];
                info.command = UInt16(saved >> 4);
                info.state = UInt16(saved & 15);
                // A voice that was playing is restarted directly. A command that was still waiting
                // at the pause is back in the entry, and the next audio frame applies it.
                if (info.state == AudioManager::kStatePlaying && info.voice)
                    AXSetVoiceState(info.voice, AX_PB_STATE_RUN);
            }
        }
        nesting = UInt8(pause ? nesting + 1 : nesting - 1);
    }
    OSRestoreInterrupts(level);
}
