// The remote library stand-in: scripted connections, probing, the information request, motor and
// speaker commands (logged with their tick) and the speaker data stream.
#include "wpad/WPADInternal.h"
#include "sdk/sdkctl_speaker.h"
#include "wpad/RumbleOut.h"
#include "wpad/SpeakerOut.h"

#include <stddef.h>
#include <string.h>

// The engine's status records hold this one whole, in their first 24 bytes.
static_assert(sizeof(WPADInfo) == 24);
static_assert(offsetof(WPADInfo, batteryLevel) == 20 && offsetof(WPADInfo, ledPattern) == 21 &&
              offsetof(WPADInfo, firmwareRevision) == 23);

namespace sdk {
namespace wpad {

namespace {

// A completion in flight. The scheduler passes it back to Complete, which frees it.
struct Reply {
    // The State's generation when the request was made. A reset raises that number, so Complete
    // drops replies from before it without a callback.
    u32 generation;
    s32 chan;
    bool isInfo;
    u32 command; // speaker command
    // The caller's record, filled only when the reply completes, so it must live until then; null
    // for speaker commands.
    WPADInfo* info;
    WPADCallback callback;
};

// The answer for a channel whose information the host has not set. The LED pattern has one bit per
// channel: channel 2 gives 1 << 2 = 4.
WPADInfo DefaultInfo(s32 chan, const Channel& c) {
    WPADInfo info;
    memset(&info, 0, sizeof(info));
    info.pointerOn = Get().tuning.chan[chan].pointerEnabled ? TRUE : FALSE;
    info.speakerOn = c.speaker != WPAD_SPEAKER_OFF ? TRUE : FALSE;
    info.extensionAttached = c.devType == WPAD_DEV_NUNCHUK || c.devType == WPAD_DEV_CLASSIC;
    info.batteryLevel = 4;
    info.ledPattern = static_cast<u8>(1u << chan);
    info.protocolRevision = 1;
    info.firmwareRevision = 1;
    return info;
}

// A speaker that is off ignores mute, unmute and play; it has to be switched on first. Switching
// on one that is already on leaves its state alone, so a muted speaker stays muted.
void ApplySpeakerCommand(Channel& c, u32 command) {
    switch (command) {
    case WPAD_SPEAKER_OFF: c.speaker = WPAD_SPEAKER_OFF; break;
    case WPAD_SPEAKER_ON:
        if (c.speaker == WPAD_SPEAKER_OFF)
            c.speaker = WPAD_SPEAKER_ON;
        break;
    case WPAD_SPEAKER_MUTE:
    case WPAD_SPEAKER_UNMUTE:
    case WPAD_SPEAKER_PLAY:
        if (c.speaker != WPAD_SPEAKER_OFF)
            c.speaker = command;
        break;
    default: break;
    }
}

void Complete(void* arg) {
    Reply* reply = static_cast<Reply*>(arg);
    State& s = Get();
    if (reply->generation == s.generation) {
        Channel& c = s.channels[reply->chan];
        // The connection is judged now, not at the request: a remote that left in between gives
        // WPAD_ERR_NO_CONTROLLER, and the caller's info record stays untouched.
        s32 result = c.connected ? WPAD_ERR_NONE : WPAD_ERR_NO_CONTROLLER;
        if (reply->isInfo) {
            // Cleared before the callback runs, and on failure too, so the callback can already
            // ask for information again.
            c.infoPending = false;
            if (result == WPAD_ERR_NONE)
                *reply->info = c.hasInfo ? c.info : DefaultInfo(reply->chan, c);
        } else if (result == WPAD_ERR_NONE) {
            ApplySpeakerCommand(c, reply->command);
        }
        if (reply->callback)
            reply->callback(reply->chan, result);
    }
    delete reply;
}

void Schedule(Reply* reply) {
    sdkctl_at(Now() + SDK_WPAD_REPLY_TICKS, &Complete, reply);
}

// On a channel that is already connected this only changes the device type; sample position and
// held words carry on.
void Connect(s32 chan, u8 devType) {
    Channel& c = Get().channels[chan];
    if (!c.connected) {
        c.connected = true;
        // Sampling starts at the current index, so the first KPADRead returns nothing from the
        // time before the connection. If this index is 500 and the read comes at 503, the timeline
        // gives samples 501 to 503.
        c.lastSampleIndex = Now() / SDK_KPAD_SAMPLE_TICKS;
        // With no earlier held word, a button already down in the first sample reads as pressed.
        c.prevHeld = 0;
        c.prevClassicHeld = 0;
    }
    // An extension plugged in (or taken out) reads released and centred until a state names it.
    if (c.devType != devType)
        c.extensionSince = Now();
    c.devType = devType;
}

// The motor has to be looked at before it is set to stop, or the rumble file would miss the
// switch; a motor already at rest adds no line. An information request still in flight is left to
// Complete, which reports the missing remote.
void Disconnect(s32 chan) {
    Channel& c = Get().channels[chan];
    // A remote that goes away stops its motor.
    if (c.motor != WPAD_MOTOR_STOP)
        NoteMotorSwitch(chan, false);
    c.connected = false;
    // Because the type is forgotten here, plugging the same extension in again counts as a change
    // in Connect and moves extensionSince.
    c.devType = WPAD_DEV_NOT_FOUND;
    c.speaker = WPAD_SPEAKER_OFF;
    c.motor = WPAD_MOTOR_STOP;
}

} // namespace

// Built on the first call, with the tuning defaults put in before anyone sees the state.
State& Get() {
    static State s_State = [] {
        State s;
        ResetTuning(s.tuning);
        return s;
    }();
    return s_State;
}

// Everything is zero except the pointer, which starts enabled on each channel.
void ResetTuning(sdk_kpad_tuning& tuning) {
    memset(&tuning, 0, sizeof(tuning));
    for (sdk_kpad_channel_tuning& t : tuning.chan)
        t.pointerEnabled = 1;
}

} // namespace wpad
} // namespace sdk

using sdk::wpad::Get;
using sdk::wpad::Lock;
using sdk::wpad::ValidChannel;

extern "C" {

void WPADRegisterAllocator(WPADAlloc alloc, WPADFree free) {
    Lock lock;
    Get().alloc = alloc;
    Get().free = free;
}

s32 WPADGetStatus(void) {
    Lock lock;
    return Get().initialized ? WPAD_STATUS_ENABLED : WPAD_STATUS_DISABLED;
}

u8 WPADGetSensorBarPosition(void) {
    Lock lock;
    return Get().sensorBar;
}

s32 WPADProbe(s32 chan, u32* type) {
    if (!ValidChannel(chan))
        return WPAD_ERR_INVALID;
    Lock lock;
    const sdk::wpad::Channel& c = Get().channels[chan];
    // The type is written even when the probe fails, while an invalid channel leaves it untouched.
    // A set probe result shows only while the remote is connected.
    if (type)
        *type = c.connected ? c.devType : WPAD_DEV_NOT_FOUND;
    return c.connected ? c.probeResult : WPAD_ERR_NO_CONTROLLER;
}

void WPADDisconnect(s32 chan) {
    if (!ValidChannel(chan))
        return;
    Lock lock;
    sdk::wpad::Disconnect(chan);
}

s32 WPADGetInfoAsync(s32 chan, WPADInfo* info, WPADCallback callback) {
    if (!ValidChannel(chan) || !info)
        return WPAD_ERR_INVALID;
    Lock lock;
    sdk::wpad::State& s = Get();
    sdk::wpad::Channel& c = s.channels[chan];
    if (!c.connected)
        return WPAD_ERR_NO_CONTROLLER;
    // One information request per channel at a time; the channel is free again when Complete has
    // handled the first.
    if (c.infoPending)
        return WPAD_ERR_BUSY;
    c.infoPending = true;
    sdk::wpad::Schedule(new sdk::wpad::Reply{s.generation, chan, true, 0, info, callback});
    return WPAD_ERR_NONE;
}

void WPADControlMotor(s32 chan, u32 command) {
    if (!ValidChannel(chan))
        return;
    Lock lock;
    sdk::wpad::State& s = Get();
    sdk::wpad::Channel& c = s.channels[chan];
    const s32 result = c.connected ? WPAD_ERR_NONE : WPAD_ERR_NO_CONTROLLER;
    if (c.connected) {
        // Any command other than stop counts as rumble. The log keeps the command as given, while
        // c.motor holds only one of the two states.
        const u32 motor = command == WPAD_MOTOR_STOP ? WPAD_MOTOR_STOP : WPAD_MOTOR_RUMBLE;
        // Only a change reaches the rumble file: rumble, rumble, stop gives two lines there but
        // three log entries. A command to a missing remote is logged with its error and changes
        // nothing.
        if (motor != c.motor)
            sdk::wpad::NoteMotorSwitch(chan, motor == WPAD_MOTOR_RUMBLE);
        c.motor = motor;
    }
    sdk::wpad::AppendLog(s.motorLog, sdk_wpad_command{sdk::Now(), chan, command, result});
}

BOOL WPADIsMotorEnabled(void) {
    Lock lock;
    return Get().motorEnabled;
}

s32 WPADControlSpeaker(s32 chan, u32 command, WPADCallback callback) {
    if (!ValidChannel(chan))
        return WPAD_ERR_INVALID;
    Lock lock;
    sdk::wpad::State& s = Get();
    const sdk::wpad::Channel& c = s.channels[chan];
    s32 result = WPAD_ERR_NONE;
    if (command > WPAD_SPEAKER_PLAY)
        result = WPAD_ERR_INVALID;
    else if (!c.connected)
        result = WPAD_ERR_NO_CONTROLLER;
    // Logged before the outcome is acted on, so refused commands appear too, with their error.
    // Those get no callback; the return value is their only answer.
    sdk::wpad::AppendLog(s.speakerLog, sdk_wpad_command{sdk::Now(), chan, command, result});
    // Set at once rather than in Complete, so a block sent before the reply arrives already starts
    // the decoder afresh. The speaker state itself changes only with the reply.
    if (result == WPAD_ERR_NONE && command == WPAD_SPEAKER_PLAY)
        s.channels[chan].decoderRestart = true;
    if (result == WPAD_ERR_NONE)
        sdk::wpad::Schedule(new sdk::wpad::Reply{s.generation, chan, false, command, nullptr,
                                                 callback});
    return result;
}

BOOL WPADCanSendStreamData(s32 chan) {
    if (!ValidChannel(chan))
        return FALSE;
    Lock lock;
    const sdk::wpad::Channel& c = Get().channels[chan];
    return c.connected && !c.streamBlocked ? TRUE : FALSE;
}

s32 WPADSendStreamData(s32 chan, const void* data, u32 size) {
    if (!ValidChannel(chan) || !data || size > WPAD_STREAM_BLOCK_SIZE)
        return WPAD_ERR_INVALID;
    Lock lock;
    sdk::wpad::State& s = Get();
    sdk::wpad::Channel& c = s.channels[chan];
    if (!c.connected)
        return WPAD_ERR_NO_CONTROLLER;
    if (c.streamBlocked)
        return WPAD_ERR_BUSY;
    // What the remote plays: the block decoded onto the channel's log.
    s16 pcm[2 * WPAD_STREAM_BLOCK_SIZE];
    // The decoder carries its state from block to block, so blocks must be decoded in the order
    // sent; only the first one after a play command starts anew.
    const s32 n = sdk_wenc_decode(&c.decoder, c.decoderRestart ? WENC_FLAG_FIRST : WENC_FLAG_CONT,
                                  static_cast<const u8*>(data), static_cast<s32>(size), pcm);
    c.decoderRestart = false;
    // Keeps the log bounded: when a block would take it past 2097152 samples, the oldest 1048576
    // go in one step, so the costly move is rare.
    if (c.decoded.size() + static_cast<size_t>(n) > (1u << 21))
        c.decoded.erase(c.decoded.begin(), c.decoded.begin() + static_cast<long>(1u << 20));
    c.decoded.insert(c.decoded.end(), pcm, pcm + n);
    // Not lowered by trimming or clearing, so decodedTotal minus the size of decoded is the stream
    // position of the first sample still held.
    c.decodedTotal += static_cast<u64>(n);
    sdk::wpad::AppendSpeakerOut(chan, pcm, n);
    sdk_wpad_stream_block block;
    // A block shorter than the maximum leaves zeros behind its data in the log.
    memset(&block, 0, sizeof(block));
    block.tick = sdk::Now();
    block.chan = chan;
    block.size = size;
    memcpy(block.data, data, size);
    sdk::wpad::AppendLog(s.streamLog, block);
    return WPAD_ERR_NONE;
}

// ---- Host control ----

void sdkctl_wpad_reset(void) {
    Lock lock;
    sdk::wpad::State& s = Get();
    // The number has to outlive the state it belongs to: the fresh State is given the old
    // generation plus one, which makes replies still in flight stale.
    const u32 generation = s.generation + 1;
    s = sdk::wpad::State();
    s.generation = generation;
    sdk::wpad::ResetTuning(s.tuning);
}

void sdkctl_wpad_connect(s32 chan, u8 devtype) {
    if (!ValidChannel(chan))
        return;
    Lock lock;
    sdk::wpad::Connect(chan, devtype);
}

void sdkctl_wpad_disconnect(s32 chan) {
    if (!ValidChannel(chan))
        return;
    Lock lock;
    sdk::wpad::Disconnect(chan);
}

int sdkctl_wpad_connected(s32 chan) {
    if (!ValidChannel(chan))
        return 0;
    Lock lock;
    return Get().channels[chan].connected ? 1 : 0;
}

void sdkctl_wpad_set_probe_result(s32 chan, s32 result) {
    if (!ValidChannel(chan))
        return;
    Lock lock;
    Get().channels[chan].probeResult = result;
}

// While blocked, WPADCanSendStreamData says no and WPADSendStreamData returns WPAD_ERR_BUSY
// without decoding or logging the block.
void sdkctl_wpad_block_stream(s32 chan, int blocked) {
    if (!ValidChannel(chan))
        return;
    Lock lock;
    Get().channels[chan].streamBlocked = blocked != 0;
}

// From here on Complete hands out this record unchanged instead of DefaultInfo, also for a request
// already in flight.
void sdkctl_wpad_info(s32 chan, const WPADInfo* info) {
    if (!ValidChannel(chan) || !info)
        return;
    Lock lock;
    Get().channels[chan].info = *info;
    Get().channels[chan].hasInfo = true;
}

void sdkctl_wpad_set_motor_enabled(int enabled) {
    Lock lock;
    Get().motorEnabled = enabled ? TRUE : FALSE;
}

void sdkctl_wpad_set_sensor_bar(u8 position) {
    Lock lock;
    Get().sensorBar = position;
}

// The pointer leads into the live log, so it holds only until the log next changes; copy what is
// needed for longer. The speaker and stream logs work the same way.
const sdk_wpad_command* sdkctl_wpad_motor_log(int* count) {
    Lock lock;
    *count = static_cast<int>(Get().motorLog.size());
    return Get().motorLog.data();
}

const sdk_wpad_command* sdkctl_wpad_speaker_log(int* count) {
    Lock lock;
    *count = static_cast<int>(Get().speakerLog.size());
    return Get().speakerLog.data();
}

const sdk_wpad_stream_block* sdkctl_wpad_stream_log(int* count) {
    Lock lock;
    *count = static_cast<int>(Get().streamLog.size());
    return Get().streamLog.data();
}

// Requests in flight, the decoder's state and decodedTotal are left alone, so a stream can go on
// across a clear.
void sdkctl_wpad_clear_logs(void) {
    Lock lock;
    Get().motorLog.clear();
    Get().speakerLog.clear();
    Get().streamLog.clear();
    for (sdk::wpad::Channel& c : Get().channels)
        c.decoded.clear();
}

// Gives the samples still held, oldest first. Sending another block can move or trim them, which
// ends the pointer's use.
const s16* sdkctl_wpad_speaker_samples(s32 chan, int* count) {
    if (!ValidChannel(chan)) {
        *count = 0;
        return nullptr;
    }
    Lock lock;
    *count = static_cast<int>(Get().channels[chan].decoded.size());
    return Get().channels[chan].decoded.data();
}

// Counts samples already trimmed or cleared as well, so a difference between two calls tells how
// many were decoded in between, unless a reset came between them.
u64 sdkctl_wpad_speaker_total(s32 chan) {
    if (!ValidChannel(chan))
        return 0;
    Lock lock;
    return Get().channels[chan].decodedTotal;
}

u32 sdkctl_wpad_motor(s32 chan) {
    if (!ValidChannel(chan))
        return WPAD_MOTOR_STOP;
    Lock lock;
    return Get().channels[chan].motor;
}

void* sdkctl_wpad_work_memory(void) {
    Lock lock;
    return Get().workMemory;
}

} // extern "C"
