// The remote processing stand-in: samples from each channel's timeline or exact queue, newest
// first, with pressed and released derived from the held words; the tuning calls are stored.
#include "wpad/WPADInternal.h"

#include <algorithm>
#include <stddef.h>
#include <string.h>

// The engine keeps these samples and copies them field by field into script records.
static_assert(sizeof(KPADVec2) == 8 && sizeof(KPADVec3) == 12);
static_assert(sizeof(KPADNunchukStatus) == 28);
static_assert(sizeof(KPADClassicStatus) == 36);
static_assert(sizeof(KPADStatus) == 132);
static_assert(offsetof(KPADStatus, held) == 0 && offsetof(KPADStatus, pressed) == 4 &&
              offsetof(KPADStatus, released) == 8 && offsetof(KPADStatus, acc) == 12 &&
              offsetof(KPADStatus, accMagnitude) == 24 && offsetof(KPADStatus, accSpeed) == 28 &&
              offsetof(KPADStatus, pointer) == 32 && offsetof(KPADStatus, pointerMove) == 40 &&
              offsetof(KPADStatus, pointerSpeed) == 48 && offsetof(KPADStatus, horizon) == 52 &&
              offsetof(KPADStatus, horizonMove) == 60 && offsetof(KPADStatus, horizonSpeed) == 68 &&
              offsetof(KPADStatus, distance) == 72 && offsetof(KPADStatus, distanceMove) == 76 &&
              offsetof(KPADStatus, distanceSpeed) == 80 && offsetof(KPADStatus, accVertical) == 84 &&
              offsetof(KPADStatus, devType) == 92 && offsetof(KPADStatus, error) == 93 &&
              offsetof(KPADStatus, pointerValid) == 94 && offsetof(KPADStatus, dataFormat) == 95 &&
              offsetof(KPADStatus, ext) == 96);
static_assert(offsetof(KPADNunchukStatus, acc) == 8 && offsetof(KPADNunchukStatus, accSpeed) == 24);
static_assert(offsetof(KPADClassicStatus, leftStick) == 12 &&
              offsetof(KPADClassicStatus, rightStick) == 20 &&
              offsetof(KPADClassicStatus, leftTrigger) == 28 &&
              offsetof(KPADClassicStatus, rightTrigger) == 32);

namespace sdk {
namespace wpad {
namespace {

// The remote keeps this many samples for the next read; older ones are lost.
constexpr s64 kBacklog = KPAD_MAX_READ_BUFS;
// The library's work memory, taken through the registered allocator at KPADInit.
constexpr u32 kWorkMemorySize = 0x2000;

u8 PointerFormat(u8 devType) {
    switch (devType) {
    case WPAD_DEV_NUNCHUK: return WPAD_FMT_NUNCHUK_ACC_DPD;
    case WPAD_DEV_CLASSIC: return WPAD_FMT_CLASSIC_ACC_DPD;
    default: return WPAD_FMT_CORE_ACC_DPD;
    }
}

bool TickBefore(s64 tick, const TimedState& entry) { return tick < entry.tick; }

// What the remote reports at a sample tick: the timeline's state then, completed with what the
// channel itself knows.
KPADStatus TimelineSample(const Channel& c, s64 tick) {
    KPADStatus s;
    auto next = std::upper_bound(c.timeline.begin(), c.timeline.end(), tick, TickBefore);
    if (next == c.timeline.begin())
        memset(&s, 0, sizeof(s));
    else
        s = (next - 1)->state;
    if (next != c.timeline.begin() && (next - 1)->tick < c.extensionSince) {
        // A state from before the extension changed: the one plugged in now reads released and
        // centred (the nunchuk's buttons are bits of the remote's word).
        memset(&s.ext, 0, sizeof(s.ext));
        s.held &= ~static_cast<u32>(WPAD_BUTTON_Z | WPAD_BUTTON_C);
    }
    s.devType = c.devType;
    s.error = WPAD_ERR_NONE;
    s.dataFormat = PointerFormat(c.devType);
    return s;
}

// Pressed and released against the sample before; the classic block's words likewise while a
// classic controller reports.
void Derive(Channel& c, KPADStatus& s) {
    s.pressed = s.held & ~c.prevHeld;
    s.released = c.prevHeld & ~s.held;
    c.prevHeld = s.held;
    if (s.devType == WPAD_DEV_CLASSIC) {
        KPADClassicStatus& cl = s.ext.classic;
        cl.pressed = cl.held & ~c.prevClassicHeld;
        cl.released = c.prevClassicHeld & ~cl.held;
        c.prevClassicHeld = cl.held;
    } else {
        c.prevClassicHeld = 0;
    }
}

s32 ReadQueue(Channel& c, KPADStatus* samples, s64 limit) {
    const s64 n = static_cast<s64>(c.queue.size());
    const s64 m = std::min(n, limit);
    for (KPADStatus& s : c.queue)
        Derive(c, s);
    for (s64 i = 0; i < m; ++i)
        samples[i] = c.queue[static_cast<size_t>(n - 1 - i)];
    c.queue.clear();
    return static_cast<s32>(m);
}

s32 ReadTimeline(Channel& c, KPADStatus* samples, s64 limit, s64 nowIndex) {
    const s64 n = nowIndex - c.lastSampleIndex;
    if (n <= 0)
        return 0;
    const s64 m = std::min(n, limit);
    if (n > m) {
        // The samples before the ones handed out still set the held word they are compared with.
        KPADStatus before = TimelineSample(c, (nowIndex - m) * SDK_KPAD_SAMPLE_TICKS);
        Derive(c, before);
    }
    for (s64 index = nowIndex - m + 1; index <= nowIndex; ++index) {
        KPADStatus s = TimelineSample(c, index * SDK_KPAD_SAMPLE_TICKS);
        Derive(c, s);
        samples[nowIndex - index] = s;
    }
    return static_cast<s32>(m);
}

} // namespace
} // namespace wpad
} // namespace sdk

using sdk::wpad::Get;
using sdk::wpad::Lock;
using sdk::wpad::ValidChannel;

namespace {

typedef sdk_kpad_channel_tuning Tuning;

// Stores tuning values of a channel; a bad channel is ignored.
template <class V> void SetTuning(s32 chan, V Tuning::*field, V value) {
    if (!ValidChannel(chan))
        return;
    Lock lock;
    Get().tuning.chan[chan].*field = value;
}

void SetTuningPair(s32 chan, f32 Tuning::*first, f32 Tuning::*second, f32 a, f32 b) {
    SetTuning(chan, first, a);
    SetTuning(chan, second, b);
}

} // namespace

extern "C" {

void KPADInit(void) {
    sdk::Boot();
    {
        Lock lock;
        sdk::wpad::State& s = Get();
        if (s.initialized)
            return;
        s.initialized = true;
        if (s.alloc) {
            s.workMemory = s.alloc(sdk::wpad::kWorkMemorySize);
            if (!s.workMemory)
                OSReport("KPADInit: the registered allocator gave no work memory\n");
        }
    }
    sdk::wpad::LoadConfiguredInput();
}

void KPADReset(void) {
    Lock lock;
    for (sdk::wpad::Channel& c : Get().channels) {
        c.prevHeld = 0;
        c.prevClassicHeld = 0;
    }
}

s32 KPADRead(s32 chan, KPADStatus samples[], u32 length) {
    if (!ValidChannel(chan) || !samples || length == 0)
        return 0;
    Lock lock;
    sdk::wpad::Channel& c = Get().channels[chan];
    if (!c.connected)
        return 0;
    const s64 limit = std::min<s64>(length, sdk::wpad::kBacklog);
    const s64 nowIndex = sdk::Now() / SDK_KPAD_SAMPLE_TICKS;
    if (!c.queue.empty()) {
        // Exact samples stand for everything the remote sent up to now.
        c.lastSampleIndex = std::max(c.lastSampleIndex, nowIndex);
        return sdk::wpad::ReadQueue(c, samples, limit);
    }
    const s32 count = sdk::wpad::ReadTimeline(c, samples, limit, nowIndex);
    c.lastSampleIndex = std::max(c.lastSampleIndex, nowIndex);
    return count;
}

// ---- Tuning ----

void KPADSetPosParam(s32 chan, f32 playRadius, f32 sensitivity) {
    SetTuningPair(chan, &Tuning::posPlayRadius, &Tuning::posSensitivity, playRadius, sensitivity);
}

void KPADSetHoriParam(s32 chan, f32 playRadius, f32 sensitivity) {
    SetTuningPair(chan, &Tuning::horiPlayRadius, &Tuning::horiSensitivity, playRadius,
                  sensitivity);
}

void KPADSetDistParam(s32 chan, f32 playRadius, f32 sensitivity) {
    SetTuningPair(chan, &Tuning::distPlayRadius, &Tuning::distSensitivity, playRadius,
                  sensitivity);
}

void KPADSetAccParam(s32 chan, f32 playRadius, f32 sensitivity) {
    SetTuningPair(chan, &Tuning::accPlayRadius, &Tuning::accSensitivity, playRadius, sensitivity);
}

void KPADSetBtnRepeat(s32 chan, f32 delaySeconds, f32 pulseSeconds) {
    SetTuningPair(chan, &Tuning::repeatDelay, &Tuning::repeatPulse, delaySeconds, pulseSeconds);
}

void KPADSetSensorHeight(s32 chan, f32 level) { SetTuning(chan, &Tuning::sensorHeight, level); }
void KPADEnableDPD(s32 chan) { SetTuning(chan, &Tuning::pointerEnabled, 1); }
void KPADDisableDPD(s32 chan) { SetTuning(chan, &Tuning::pointerEnabled, 0); }
void KPADEnableAimingMode(s32 chan) { SetTuning(chan, &Tuning::aimingMode, 1); }
void KPADDisableAimingMode(s32 chan) { SetTuning(chan, &Tuning::aimingMode, 0); }

s32 KPADCalibrateDPD(s32 chan) {
    if (!ValidChannel(chan))
        return WPAD_ERR_INVALID;
    Lock lock;
    ++Get().tuning.chan[chan].calibrations;
    return Get().channels[chan].connected ? WPAD_ERR_NONE : WPAD_ERR_NO_CONTROLLER;
}

void KPADSetObjInterval(f32 interval) {
    Lock lock;
    Get().tuning.objInterval = interval;
}

void KPADSetFSStickClamp(u8 min, u8 max) {
    Lock lock;
    Get().tuning.stickClampMin = min;
    Get().tuning.stickClampMax = max;
}

void KPADEnableStickCrossClamp(void) {
    Lock lock;
    Get().tuning.stickCrossClamp = 1;
}

void KPADDisableStickCrossClamp(void) {
    Lock lock;
    Get().tuning.stickCrossClamp = 0;
}

// ---- Host control ----

void sdkctl_kpad_at(s64 tick, s32 chan, const KPADStatus* state) {
    if (!ValidChannel(chan) || !state)
        return;
    Lock lock;
    std::vector<sdk::wpad::TimedState>& timeline = Get().channels[chan].timeline;
    auto next = std::upper_bound(timeline.begin(), timeline.end(), tick, sdk::wpad::TickBefore);
    if (next != timeline.begin() && (next - 1)->tick == tick)
        (next - 1)->state = *state;
    else
        timeline.insert(next, sdk::wpad::TimedState{tick, *state});
}

void sdkctl_kpad_push(s32 chan, const KPADStatus* sample) {
    if (!ValidChannel(chan) || !sample)
        return;
    Lock lock;
    Get().channels[chan].queue.push_back(*sample);
}

const sdk_kpad_tuning* sdkctl_kpad_tuning(void) {
    Lock lock;
    return &Get().tuning;
}

} // extern "C"
