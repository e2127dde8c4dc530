#pragma once
// Host control of the audio stand-in (AI, AX, AXART, MIX, SYN, SEQ). Only the host entry
// point and tests include it (through sdkctl.h).
//
// The audio frame is an event of the scheduler every AX_FRAME_TICKS from AXInitSpecifyMem to
// AXQuit (it counts in sdkctl_pending_events); tests mix frames by moving the clock. Within a
// frame the registered callback runs first, then the voices are mixed. With --audio-out the
// TV mix goes to a WAV file as it is mixed: RIFF, 32,000 Hz, 2 channels, 16-bit little-endian,
// from the first frame on; its sizes are written when the process ends through an exit.
#include "sdk/ax.h"

#ifdef __cplusplus
extern "C" {
#endif

// Quits the library and forgets everything: voices, callback, volumes (back to 0x8000), the
// captures, the call log and the ready-poll setting. The WAV file stays open.
void sdkctl_ax_reset(void);

// AICheckInit and AXIsInit report ready from their (polls + 1)th call after their start
// (default polls 1: the first poll reports not ready).
void sdkctl_ax_set_ready_polls(int polls);
// Calls of AICheckInit and AXIsInit since their start.
void sdkctl_ax_polls(int* ai_polls, int* ax_polls);

// ---- The TV mix -------------------------------------------------------------------------------
// Stereo samples mixed since the process started or the last sdkctl_ax_reset (96 per frame).
u64 sdkctl_ax_mixed(void);
// Audio frames mixed since then.
u64 sdkctl_ax_frames(void);
// Copies stereo samples first .. first + count - 1 (left, right interleaved) that are still
// kept (the newest 60 s); returns how many were copied from first on (0 when first is gone or
// not mixed yet).
u32 sdkctl_ax_read(u64 first, s16* out, u32 count);

// The aux return and master volumes are read with AXGetAuxAReturnVolume, AXGetAuxBReturnVolume,
// AXGetAuxCReturnVolume and AXGetMasterVolume (ax.h).

// ---- The remote mixes (6,000 Hz, mono, one per remote) ---------------------------------------
u64 sdkctl_ax_remote_mixed(void);
// As sdkctl_ax_read, for remote chan (0 to 3); the newest 60 s are kept.
u32 sdkctl_ax_remote_read(s32 chan, u64 first, s16* out, u32 count);

// ---- Voices ------------------------------------------------------------------------------------
typedef struct sdk_ax_voice {
    int acquired;
    u32 index;
    u32 priority;
    u32 owner; // the user context
    u16 state;
    u16 type;
    u16 format;
    u16 loop;
    u32 loopAddress, endAddress, currentAddress;
    u16 volume;
    AXPBMIX mix;
    u32 ratio; // 16.16
    u16 srcSelect;
    u16 predScale, yn1, yn2; // decoder state
    u16 remote;
    u16 rmtMixerCtrl;
    AXPBRMTMIX rmtMix;
    // The articulation sound serving the voice, when there is one.
    int articulated;
    f32 pan;         // the 3D articulator's, 0 without one
    f32 amplitude;   // volume articulators times distance
    s32 attenuation; // the first volume articulator's, 0 without one
    s32 pitch;       // the first pitch articulator's, AXART_PITCH_UNCHANGED without one
    f32 doppler;
    // The mixer channel attached to the voice, when there is one.
    int mixChannel;
    int mixInput, mixAuxA, mixAuxB, mixAuxC, mixPan, mixSpan, mixFader;
} sdk_ax_voice;
// FALSE when the library is not running or index is not a voice.
int sdkctl_ax_voice(int index, sdk_ax_voice* out);
// Voices held now.
int sdkctl_ax_voices_acquired(void);
// The voice records (null when the library is not running).
AXVPB* sdkctl_ax_voice_record(int index);

// ---- The library calls -------------------------------------------------------------------------
// The start, stop and set-up calls of the six libraries in order (not the per-frame ones or
// the voice calls): name ("AIInit", "AXInitSpecifyMem", ...), the memory or callback passed
// (null for none), the number passed (voices, mode) and the scale passed (the 3D scales).
typedef struct sdk_ax_call {
    s64 tick;
    const char* name;
    const void* pointer;
    s32 value;
    f32 scale;
} sdk_ax_call;
const sdk_ax_call* sdkctl_ax_calls(int* count);
void sdkctl_ax_clear_calls(void);

#ifdef __cplusplus
}
#endif
