// The voice mixer stand-in: the library's life, its voices, the audio frame and the remote
// speaker read-out. The sample work is in AXMix.cpp.
#include "ax/AXInternal.h"
#include "ax/AXInput.h"

#include <math.h>
#include <string.h>

#include <vector>

namespace sdk {
namespace ax {
namespace {

constexpr u32 kRmtKeep = 1152; // remote samples kept for AXRmtGetSamples: 64 frames

// One instance holds the whole state of the mixer. AXQuit clears only running, callback, memory
// and count, so the volumes, the mode and the ready polls outlast a quit and a new init;
// sdkctl_ax_reset puts those back to their defaults.
struct Library {
    bool running = false;
    // The caller's block, not owned: it must stay valid until AXQuit. Voice i lies at i *
    // AX_VOICE_RECORD_SIZE.
    u8* memory = nullptr;
    int count = 0;
    AXCallback callback = nullptr;
    u32 mode = 0;
    s64 nextFrame = 0;
    // 0x8000 is full volume, since the mixer multiplies and shifts right by 15; 0x4000 halves.
    u16 auxReturn[3] = {0x8000, 0x8000, 0x8000};
    u16 master = 0x8000;
    int readyPolls = 1;
    int aiPolls = 0;
    bool aiRunning = false;
    int axPolls = 0;
    // The remote speaker read-out: absolute sample counts and a ring per remote.
    s16 remote[4][kRmtKeep];
    // Both counts only grow during a run and are reduced modulo kRmtKeep just for indexing, so
    // written minus read is the number of unread samples. One read count serves all four remotes.
    u64 remoteWritten = 0;
    u64 remoteRead = 0;
};
Library s_lib;
std::vector<sdk_ax_call> s_calls;

void FrameEvent(void*);

// Scheduling and cancelling must name the same target, or AXQuit would leave a frame pending.
void* FrameTarget() { return reinterpret_cast<void*>(&FrameEvent); }

// Clears a voice for a new owner: stopped, its own mix and volume full, samples passing
// through at ratio 1.0.
void ClearVoice(AXVPB* v) {
    // Only the parameter block is wiped: index, priority, callback and userContext are left to the
    // caller.
    memset(&v->pb, 0, sizeof(v->pb));
    v->pb.mix.vL = 0x8000;
    v->pb.mix.vR = 0x8000;
    v->pb.ve.currentVolume = 0x8000;
    v->pb.srcSelect = AX_PB_SRCSEL_NONE;
    v->pb.src.ratioHi = 1;
    v->sync = 0;
    v->depop = 0;
    Restart(v);
}

FixedInput s_fixedInput; // the movie player's sound

// One audio frame: schedule the next, let the program's callback change voices, mix, finish, then
// hand the result to the captures and the remote ring.
void FrameEvent(void*) {
    Library& L = s_lib;
    if (!L.running)
        return;
    // Counted from the last due time, not from Now(), so a late frame does not shift the later
    // ones. It is scheduled before the callback runs so that an AXQuit in there cancels it too.
    L.nextFrame += AX_FRAME_TICKS;
    ScheduleEvent(L.nextFrame, kEventAction, FrameTarget(), nullptr);
    if (L.callback)
        L.callback();
    // The callback may have called AXQuit, after which there are no voice records to mix.
    if (!L.running)
        return;
    static Buses buses;
    // The buses are static and the voices add to them, so without this the last frame would sound
    // again.
    memset(&buses, 0, sizeof(buses));
    for (int i = 0; i < L.count; ++i) {
        AXVPB* v = Voice(i);
        // A program that writes the record itself and sets only the sync bits gets the same
        // restart as one using the setters.
        if (v->sync & (AX_SYNC_USER_ADDR | AX_SYNC_USER_CURRADDR | AX_SYNC_USER_SRC))
            Restart(v);
        if (v->priority != AX_PRIORITY_FREE)
            MixVoice(v, buses);
        v->sync = 0;
    }
    if (FixedInput input = s_fixedInput)
        input(buses.mainL, buses.mainR, AX_SAMPLES_PER_FRAME);
    s16 tv[AX_SAMPLES_PER_FRAME * 2];
    s16 remote[4][AX_RMT_SAMPLES_PER_FRAME];
    FinishFrame(buses, L.auxReturn[0], L.auxReturn[1], L.auxReturn[2], L.master, tv, remote);
    CaptureFrame(tv, remote);
    for (u32 i = 0; i < AX_RMT_SAMPLES_PER_FRAME; ++i) {
        // With 1152 samples written, the next frame lands at 0 to 17, over the oldest.
        u32 at = u32((L.remoteWritten + i) % kRmtKeep);
        for (int c = 0; c < 4; ++c)
            L.remote[c][at] = remote[c][i];
    }
    L.remoteWritten += AX_RMT_SAMPLES_PER_FRAME;
    // Unread samples that were overwritten are dropped: written 1170 and read 0 move read to 18.
    if (L.remoteWritten - L.remoteRead > kRmtKeep)
        L.remoteRead = L.remoteWritten - kRmtKeep;
}

// Keeps the latest 4096 calls, dropping the oldest.
void AppendCall(const sdk_ax_call& call) {
    if (s_calls.size() >= 4096)
        s_calls.erase(s_calls.begin());
    s_calls.push_back(call);
}

} // namespace

void LogCall(const char* name, const void* pointer, s32 value) {
    AppendCall(sdk_ax_call{Now(), name, pointer, value, 0.0f});
}

void LogScaleCall(const char* name, f32 scale) {
    AppendCall(sdk_ax_call{Now(), name, nullptr, 0, scale});
}

// Counts first, then compares: with readyPolls 1 the first poll gives 1 > 1, false, and the second
// 2 > 1, true. Each library passes its own counter.
bool PollReady(int* polls) {
    ++*polls;
    return *polls > s_lib.readyPolls;
}
int ReadyPolls() { return s_lib.readyPolls; }

bool Running() { return s_lib.running; }
int VoiceCount() { return s_lib.running ? s_lib.count : 0; }
AXVPB* Voice(int index) {
    if (!s_lib.running || index < 0 || index >= s_lib.count)
        return nullptr;
    return reinterpret_cast<AXVPB*>(s_lib.memory + size_t(index) * AX_VOICE_RECORD_SIZE);
}

int& AiPolls() { return s_lib.aiPolls; }
bool& AiRunning() { return s_lib.aiRunning; }

void SetFixedInput(FixedInput input) {
    InterruptsOff off;
    s_fixedInput = input;
}

} // namespace ax
} // namespace sdk

static_assert(sizeof(AXVPB) <= AX_VOICE_RECORD_SIZE, "a voice record fits its share of memory");

using namespace sdk;
using namespace sdk::ax;

extern "C" {

// A second init quits the running library first, so its pending frame cannot go on beside the new
// one. Null memory or a count of 0 leaves the library stopped.
void AXInitSpecifyMem(u32 num, void* mem) {
    Boot();
    InterruptsOff off;
    LogCall("AXInitSpecifyMem", mem, s32(num));
    if (s_lib.running)
        AXQuit();
    if (!mem || num == 0)
        return;
    s_lib.memory = static_cast<u8*>(mem);
    s_lib.count = num > AX_MAX_VOICES ? AX_MAX_VOICES : int(num);
    for (int i = 0; i < s_lib.count; ++i) {
        // Worked out here because Voice() gives null until running is set.
        AXVPB* v = reinterpret_cast<AXVPB*>(s_lib.memory + size_t(i) * AX_VOICE_RECORD_SIZE);
        memset(v, 0, sizeof(*v));
        v->index = u32(i);
        ClearVoice(v);
    }
    s_lib.running = true;
    s_lib.callback = nullptr;
    OpenAudioOut();
    s_lib.axPolls = 0;
    s_lib.nextFrame = Now() + AX_FRAME_TICKS;
    // The ring keeps its old samples, but equal counts make them unreachable.
    s_lib.remoteWritten = s_lib.remoteRead = 0;
    ScheduleEvent(s_lib.nextFrame, kEventAction, FrameTarget(), nullptr);
}

// Polls made while the library is stopped are not counted.
BOOL AXIsInit(void) { return s_lib.running && PollReady(&s_lib.axPolls) ? TRUE : FALSE; }

void AXQuit(void) {
    InterruptsOff off;
    LogCall("AXQuit");
    CancelEvents(FrameTarget());
    s_lib.running = false;
    s_lib.callback = nullptr;
    s_lib.memory = nullptr;
    s_lib.count = 0;
    UpdateAudioOutHeader();
}

void AXSetMode(u32 mode) {
    LogCall("AXSetMode", nullptr, s32(mode));
    s_lib.mode = mode;
}
u32 AXGetMode(void) { return s_lib.mode; }

// Init and quit both clear the callback, so it has to be registered after init. The previous one
// is returned so that the caller can restore or chain it.
AXCallback AXRegisterCallback(AXCallback callback) {
    InterruptsOff off;
    LogCall("AXRegisterCallback", reinterpret_cast<const void*>(callback));
    AXCallback previous = s_lib.callback;
    s_lib.callback = callback;
    return previous;
}

// Takes the first free voice, else steals one of strictly lower priority. With priorities 5, 3, 3
// a request at 4 takes index 1, and a request at 3 gets null.
AXVPB* AXAcquireVoice(u32 priority, AXVoiceCallback callback, u32 userContext) {
    InterruptsOff off;
    if (!s_lib.running || priority == AX_PRIORITY_FREE)
        return nullptr;
    AXVPB* pick = nullptr;
    for (int i = 0; i < s_lib.count && !pick; ++i)
        if (Voice(i)->priority == AX_PRIORITY_FREE)
            pick = Voice(i);
    if (!pick) {
        // The weakest voice below the request; the lowest index among equals.
        for (int i = 0; i < s_lib.count; ++i) {
            AXVPB* v = Voice(i);
            if (v->priority < priority && (!pick || v->priority < pick->priority))
                pick = v;
        }
        if (!pick)
            return nullptr;
        // The owner is told while the record still holds its priority, userContext and parameters;
        // ClearVoice wipes the block only afterwards.
        AXVoiceCallback drop = pick->callback;
        pick->pb.state = AX_PB_STATE_STOP;
        if (drop)
            drop(pick);
        ReleaseMixChannel(pick);
    }
    ClearVoice(pick);
    pick->priority = priority;
    pick->callback = callback;
    pick->userContext = userContext;
    return pick;
}

// Unlike a steal, this does not call the voice's callback.
void AXFreeVoice(AXVPB* voice) {
    if (!voice)
        return;
    InterruptsOff off;
    voice->pb.state = AX_PB_STATE_STOP;
    voice->priority = AX_PRIORITY_FREE;
    voice->callback = nullptr;
    voice->userContext = 0;
    ReleaseMixChannel(voice);
}

// AX_PRIORITY_FREE is refused: giving a voice up goes through AXFreeVoice, which also stops it and
// releases its mixer channel.
void AXSetVoicePriority(AXVPB* voice, u32 priority) {
    if (voice && priority != AX_PRIORITY_FREE)
        voice->priority = priority;
}

// The setters write the block at once, and MixVoice reads it at the next frame. The sync bits
// record what changed; FrameEvent acts on just the address, current address and SRC bits.
void AXSetVoiceState(AXVPB* voice, u16 state) {
    if (!voice)
        return;
    voice->pb.state = state;
    voice->sync |= AX_SYNC_USER_STATE;
}

void AXSetVoiceType(AXVPB* voice, u16 type) {
    if (!voice)
        return;
    voice->pb.type = type;
    voice->sync |= AX_SYNC_USER_TYPE;
}

void AXSetVoiceAddr(AXVPB* voice, const AXPBADDR* addr) {
    if (!voice || !addr)
        return;
    voice->pb.addr = *addr;
    voice->sync |= AX_SYNC_USER_ADDR;
    // Drops the interpolation samples and the past-end mark of the old data; otherwise a voice
    // that had run out would go on fetching zeros.
    Restart(voice);
}

void AXSetVoiceCurrentAddr(AXVPB* voice, u32 address) {
    if (!voice)
        return;
    voice->pb.addr.currentAddress = address;
    voice->sync |= AX_SYNC_USER_CURRADDR;
    Restart(voice);
}

void AXSetVoiceLoopAddr(AXVPB* voice, u32 address) {
    if (!voice)
        return;
    voice->pb.addr.loopAddress = address;
    voice->sync |= AX_SYNC_USER_LOOPADDR;
}

// Does not restart: a voice already past its end stays there until it gets a new address.
void AXSetVoiceEndAddr(AXVPB* voice, u32 address) {
    if (!voice)
        return;
    voice->pb.addr.endAddress = address;
    voice->sync |= AX_SYNC_USER_ENDADDR;
}

void AXSetVoiceLoop(AXVPB* voice, u16 loop) {
    if (!voice)
        return;
    voice->pb.addr.loopFlag = loop;
    voice->sync |= AX_SYNC_USER_LOOP;
}

// PCM voices need this too, as their gain lies in this block and ClearVoice leaves it 0, which is
// silence. A gain of 2048 passes PCM16 unchanged; 256 brings PCM8 to the 16-bit range.
void AXSetVoiceAdpcm(AXVPB* voice, const AXPBADPCM* adpcm) {
    if (!voice || !adpcm)
        return;
    voice->pb.adpcm = *adpcm;
    voice->sync |= AX_SYNC_USER_ADPCM;
}

// Read when a normal ADPCM voice loops; a stream voice keeps its history instead.
void AXSetVoiceAdpcmLoop(AXVPB* voice, const AXPBADPCMLOOP* loop) {
    if (!voice || !loop)
        return;
    voice->pb.adpcmLoop = *loop;
    voice->sync |= AX_SYNC_USER_ADPCMLOOP;
}

void AXSetVoiceSrc(AXVPB* voice, const AXPBSRC* src) {
    if (!voice || !src)
        return;
    voice->pb.src = *src;
    voice->sync |= AX_SYNC_USER_SRC;
    // The mixer then fetches two new samples and starts at fraction 0, so of the block given here
    // the ratio is what takes effect.
    Restart(voice);
}

void AXSetVoiceSrcType(AXVPB* voice, u32 type) {
    if (!voice)
        return;
    voice->pb.srcSelect = type == AX_SRC_TYPE_NONE ? AX_PB_SRCSEL_NONE : AX_PB_SRCSEL_LINEAR;
    voice->sync |= AX_SYNC_USER_SRCSELECT;
}

// Stored as 16.16 fixed point: 1.5 becomes 0x18000, so ratioHi 1 and ratioLo 0x8000. There is no
// restart, so the pitch can change while the voice plays.
void AXSetVoiceSrcRatio(AXVPB* voice, f32 ratio) {
    if (!voice)
        return;
    // NaN and ratios at or below 0 hold the voice (ratio 0); nothing converts a NaN.
    double fixed = floor(double(ratio) * 65536.0);
    // The upper limit is tested before the cast, because converting a double out of range to u32
    // is undefined.
    u32 r = !(fixed > 0.0) ? 0u : fixed >= 4294967295.0 ? 0xFFFFFFFFu : u32(fixed);
    voice->pb.src.ratioHi = u16(r >> 16);
    voice->pb.src.ratioLo = u16(r);
    voice->sync |= AX_SYNC_USER_SRCRATIO;
}

void AXSetVoiceVe(AXVPB* voice, const AXPBVE* ve) {
    if (!voice || !ve)
        return;
    voice->pb.ve = *ve;
    voice->sync |= AX_SYNC_USER_VE;
}

void AXSetVoiceMix(AXVPB* voice, const AXPBMIX* mix) {
    if (!voice || !mix)
        return;
    voice->pb.mix = *mix;
    voice->sync |= AX_SYNC_USER_MIX;
}

void AXSetVoiceRmtOn(AXVPB* voice, u16 on) {
    if (!voice)
        return;
    voice->pb.remote = on;
    voice->sync |= AX_SYNC_USER_REMOTE;
}

// A level counts only where the remote's four bits in rmtMixerCtrl select it: for remote 1, 0x10
// takes the main level and 0x40 the aux level.
void AXSetVoiceRmtMix(AXVPB* voice, const AXPBRMTMIX* mix) {
    if (!voice || !mix)
        return;
    voice->pb.rmtMix = *mix;
    voice->sync |= AX_SYNC_USER_RMTMIX;
}

void AXSetAuxAReturnVolume(u16 volume) { s_lib.auxReturn[0] = volume; }
void AXSetAuxBReturnVolume(u16 volume) { s_lib.auxReturn[1] = volume; }
void AXSetAuxCReturnVolume(u16 volume) { s_lib.auxReturn[2] = volume; }
u16 AXGetAuxAReturnVolume(void) { return s_lib.auxReturn[0]; }
u16 AXGetAuxBReturnVolume(void) { return s_lib.auxReturn[1]; }
u16 AXGetAuxCReturnVolume(void) { return s_lib.auxReturn[2]; }
u16 AXGetMasterVolume(void) { return s_lib.master; }
void AXSetMasterVolume(u16 volume) { s_lib.master = volume; }

u32 AXRmtGetSamplesLeft(void) {
    InterruptsOff off;
    return u32(s_lib.remoteWritten - s_lib.remoteRead);
}

// Copies without consuming, so all four remotes can be read before one AXRmtAdvancePtr. Returns
// fewer than asked for when fewer are unread.
u32 AXRmtGetSamples(s32 chan, s16* buffer, u32 samples) {
    if (chan < 0 || chan > 3 || !buffer)
        return 0;
    InterruptsOff off;
    u32 left = u32(s_lib.remoteWritten - s_lib.remoteRead);
    u32 n = samples < left ? samples : left;
    for (u32 i = 0; i < n; ++i)
        buffer[i] = s_lib.remote[chan][(s_lib.remoteRead + i) % kRmtKeep];
    return n;
}

// Moves the read position for all four remotes at once, never past what was written.
u32 AXRmtAdvancePtr(u32 samples) {
    InterruptsOff off;
    u32 left = u32(s_lib.remoteWritten - s_lib.remoteRead);
    u32 n = samples < left ? samples : left;
    s_lib.remoteRead += n;
    return n;
}

// ---- Host control ----

void sdkctl_ax_reset(void) {
    InterruptsOff off;
    // AXQuit logs itself, so the call log is cleared last.
    if (s_lib.running)
        AXQuit();
    ResetArticulation();
    ResetMixChannels();
    s_lib.auxReturn[0] = s_lib.auxReturn[1] = s_lib.auxReturn[2] = 0x8000;
    s_lib.master = 0x8000;
    s_lib.mode = 0;
    s_lib.readyPolls = 1;
    s_lib.aiPolls = s_lib.axPolls = 0;
    s_lib.aiRunning = false;
    ResetCaptures();
    s_calls.clear();
}

// 0 makes the first poll succeed; negative counts are taken as 0.
void sdkctl_ax_set_ready_polls(int polls) { s_lib.readyPolls = polls < 0 ? 0 : polls; }

void sdkctl_ax_polls(int* ai_polls, int* ax_polls) {
    if (ai_polls)
        *ai_polls = s_lib.aiPolls;
    if (ax_polls)
        *ax_polls = s_lib.axPolls;
}

int sdkctl_ax_voice(int index, sdk_ax_voice* out) {
    AXVPB* v = Voice(index);
    if (!v || !out)
        return FALSE;
    InterruptsOff off;
    memset(out, 0, sizeof(*out));
    out->acquired = v->priority != AX_PRIORITY_FREE;
    out->index = v->index;
    out->priority = v->priority;
    out->owner = v->userContext;
    out->state = v->pb.state;
    out->type = v->pb.type;
    out->format = v->pb.addr.format;
    out->loop = v->pb.addr.loopFlag;
    out->loopAddress = v->pb.addr.loopAddress;
    out->endAddress = v->pb.addr.endAddress;
    out->currentAddress = v->pb.addr.currentAddress;
    out->volume = v->pb.ve.currentVolume;
    out->mix = v->pb.mix;
    // Joins the halves that AXSetVoiceSrcRatio splits, so 0x10000 is ratio 1.0.
    out->ratio = u32(v->pb.src.ratioHi) << 16 | v->pb.src.ratioLo;
    out->srcSelect = v->pb.srcSelect;
    out->predScale = v->pb.adpcm.pred_scale;
    out->yn1 = v->pb.adpcm.yn1;
    out->yn2 = v->pb.adpcm.yn2;
    out->remote = v->pb.remote;
    out->rmtMixerCtrl = v->pb.rmtMixerCtrl;
    out->rmtMix = v->pb.rmtMix;
    // Neutral values for a voice without articulation, where the zeroed 0 would mislead. The two
    // views run last so that what they fill in stands.
    out->pitch = AXART_PITCH_UNCHANGED;
    out->amplitude = 1.0f;
    out->doppler = 1.0f;
    ArticulationView(v, out);
    MixChannelView(v, out);
    return TRUE;
}

int sdkctl_ax_voices_acquired(void) {
    int n = 0;
    for (int i = 0; i < VoiceCount(); ++i)
        n += Voice(i)->priority != AX_PRIORITY_FREE;
    return n;
}

AXVPB* sdkctl_ax_voice_record(int index) { return Voice(index); }

// Points into the growing log: the next logged call or a clear can invalidate it, so read or copy
// it before then.
const sdk_ax_call* sdkctl_ax_calls(int* count) {
    if (count)
        *count = int(s_calls.size());
    return s_calls.data();
}

void sdkctl_ax_clear_calls(void) { s_calls.clear(); }

} // extern "C"
