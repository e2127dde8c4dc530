#pragma once
// State shared by the remote stand-in's files. Everything here is guarded by the interrupt
// lock: the public calls take it, and scheduled completions already hold it.
#include "core/Core.h"
#include "sdk/kpad.h"
#include "sdk/wenc.h"

#include <vector>

namespace sdk {
namespace wpad {

struct TimedState {
    s64 tick;
    KPADStatus state;
};

struct Channel {
    bool connected = false;
    u8 devType = WPAD_DEV_NOT_FOUND;
    s32 probeResult = WPAD_ERR_NONE; // what WPADProbe reports for a connected remote
    s64 lastSampleIndex = 0;         // clock tick / sample period of the last sample handed out
    u32 prevHeld = 0;                // held word of that sample
    u32 prevClassicHeld = 0;
    s64 extensionSince = 0;          // clock tick of the last change of the device type
    std::vector<TimedState> timeline; // sorted by tick
    std::vector<KPADStatus> queue;    // exact samples, oldest first
    bool infoPending = false;
    bool hasInfo = false;
    WPADInfo info{};
    u32 motor = WPAD_MOTOR_STOP;
    u32 speaker = WPAD_SPEAKER_OFF;
    bool streamBlocked = false;
    // The speaker's decoder: it starts over at each play command.
    WENCInfo decoder{};
    bool decoderRestart = true;
    std::vector<s16> decoded; // 6,000 Hz
    u64 decodedTotal = 0;
};

struct State {
    Channel channels[WPAD_MAX_CONTROLLERS];
    // Bumped by a reset, so completions scheduled before it do nothing.
    u32 generation = 0;
    bool initialized = false;
    WPADAlloc alloc = nullptr;
    WPADFree free = nullptr;
    void* workMemory = nullptr;
    BOOL motorEnabled = TRUE;
    u8 sensorBar = WPAD_SENSOR_BAR_BOTTOM;
    sdk_kpad_tuning tuning{};
    std::vector<sdk_wpad_command> motorLog;
    std::vector<sdk_wpad_command> speakerLog;
    std::vector<sdk_wpad_stream_block> streamLog;
};

State& Get();

// Holds the interrupt lock for a scope.
class Lock {
public:
    Lock() : m_Level(OSDisableInterrupts()) {}
    ~Lock() { OSRestoreInterrupts(m_Level); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    BOOL m_Level;
};

inline bool ValidChannel(s32 chan) { return chan >= 0 && chan < WPAD_MAX_CONTROLLERS; }

// The default tuning: the pointer on, everything else 0.
void ResetTuning(sdk_kpad_tuning& tuning);

// Appends to a log, dropping the older half once it holds kMaxLogEntries.
template <class T> void AppendLog(std::vector<T>& log, const T& entry) {
    constexpr size_t kMaxLogEntries = 1 << 16;
    if (log.size() >= kMaxLogEntries)
        log.erase(log.begin(), log.begin() + static_cast<long>(kMaxLogEntries / 2));
    log.push_back(entry);
}

// Reads the input file named by the configuration; ends the process on a bad file.
void LoadConfiguredInput();

} // namespace wpad
} // namespace sdk
