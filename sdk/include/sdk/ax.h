#pragma once
// The voice mixer (AX): 96 voices on memory the program provides, mixed every audio frame
// (3 ms: 96 output samples at 32,000 Hz) into the TV output, three aux buses and the four
// remote speakers' mixes.
//
// Addresses handed to a voice are physical (virtual - 0x80000000) in the unit of the format:
// nibbles for DSP-ADPCM, samples for PCM16 and PCM8. Sample data is read as big-endian, where
// it lies in MEM1 or MEM2; a voice whose current address leaves both stops with a report.
// Volumes are 0x8000 for 1.0.
#include "sdk/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AX_MAX_VOICES 96
#define AX_VOICE_RECORD_SIZE 744 // bytes of caller memory per voice
#define AX_SAMPLE_RATE 32000
#define AX_SAMPLES_PER_FRAME 96
#define AX_FRAME_TICKS 182250 // 3 ms of the console clock

// Sample formats.
#define AX_PB_FORMAT_ADPCM 0
#define AX_PB_FORMAT_PCM16 10
#define AX_PB_FORMAT_PCM8 25

// Voice states.
#define AX_PB_STATE_STOP 0
#define AX_PB_STATE_RUN 1

// Voice types: a normal voice reloads the loop context at its loop; a stream voice keeps its
// decoder history across the loop (the data goes on where the loop starts).
#define AX_PB_TYPE_NORMAL 0
#define AX_PB_TYPE_STREAM 1

// Sample-rate conversion: AXSetVoiceSrcType takes a type, the parameter block keeps a select.
#define AX_SRC_TYPE_NONE 0
#define AX_SRC_TYPE_LINEAR 1
#define AX_PB_SRCSEL_LINEAR 1
#define AX_PB_SRCSEL_NONE 2 // samples pass through, one per output sample

#define AX_PB_LOOP_OFF 0
#define AX_PB_LOOP_ON 1

#define AX_PB_REMOTE_OFF 0
#define AX_PB_REMOTE_ON 1

// Priorities: a larger number is stronger; 0 is not a priority any voice is held with.
#define AX_PRIORITY_FREE 0
#define AX_PRIORITY_MIN 1
#define AX_PRIORITY_MAX 31

// Sync flags: code that writes parameter-block fields directly (interrupts disabled) sets the
// matching flag in the voice's sync word. The mixer reads the parameter block every frame; it
// takes a new address or conversion set-up (ADDR, CURRADDR, SRC) as a restart of the voice's
// sample fetch, and clears the word at the end of the frame.
#define AX_SYNC_USER_SRCSELECT (1u << 0)
#define AX_SYNC_USER_MIXCTRL (1u << 1)
#define AX_SYNC_USER_STATE (1u << 2)
#define AX_SYNC_USER_TYPE (1u << 3)
#define AX_SYNC_USER_MIX (1u << 4)
#define AX_SYNC_USER_VE (1u << 5)
#define AX_SYNC_USER_ADDR (1u << 6)
#define AX_SYNC_USER_LOOP (1u << 7)
#define AX_SYNC_USER_LOOPADDR (1u << 8)
#define AX_SYNC_USER_ENDADDR (1u << 9)
#define AX_SYNC_USER_CURRADDR (1u << 10)
#define AX_SYNC_USER_ADPCM (1u << 11)
#define AX_SYNC_USER_SRC (1u << 12)
#define AX_SYNC_USER_SRCRATIO (1u << 13)
#define AX_SYNC_USER_ADPCMLOOP (1u << 14)
#define AX_SYNC_USER_REMOTE (1u << 15)
#define AX_SYNC_USER_RMTMIXCTRL (1u << 16)
#define AX_SYNC_USER_RMTMIX (1u << 17)

// TV mix of a voice: main left/right and the aux A, B, C sends (0x8000 = 1.0). The deltas are
// kept for the program and not applied: volumes change at once.
typedef struct AXPBMIX {
    u16 vL, vDeltaL;
    u16 vR, vDeltaR;
    u16 vAuxAL, vDeltaAuxAL;
    u16 vAuxAR, vDeltaAuxAR;
    u16 vAuxBL, vDeltaAuxBL;
    u16 vAuxBR, vDeltaAuxBR;
    u16 vAuxCL, vDeltaAuxCL;
    u16 vAuxCR, vDeltaAuxCR;
} AXPBMIX;

// The voice's own volume (0x8000 = 1.0); the delta is not applied.
typedef struct AXPBVE {
    u16 currentVolume;
    s16 currentDelta;
} AXPBVE;

typedef struct AXPBADDR {
    u16 loopFlag;
    u16 format;
    u32 loopAddress;
    u32 endAddress;     // the last sample played (inclusive)
    u32 currentAddress; // the next sample fetched
} AXPBADDR;

// DSP-ADPCM decoder state. gain scales PCM: PCM16 by gain / 2048, PCM8 by gain (2048 and 256
// are full scale); DSP-ADPCM ignores it.
typedef struct AXPBADPCM {
    u16 a[8][2]; // coefficient pairs, signed 16-bit in 1/2048
    u16 gain;
    u16 pred_scale; // bits 4 to 6 the pair, 0 to 3 the scale exponent
    u16 yn1;        // the last two samples
    u16 yn2;
} AXPBADPCM;

// What a normal voice's decoder restarts from at its loop.
typedef struct AXPBADPCMLOOP {
    u16 loop_pred_scale;
    u16 loop_yn1;
    u16 loop_yn2;
} AXPBADPCMLOOP;

// Sample-rate conversion: a 16.16 ratio of input samples per output sample, the fraction and
// the interpolation's last two input samples, kept across frames.
typedef struct AXPBSRC {
    u16 ratioHi;
    u16 ratioLo;
    u16 currentAddressFrac;
    u16 last_samples[4];
} AXPBSRC;

// Remote speaker mixes of a voice, one main and one aux volume per remote.
typedef struct AXPBRMTMIX {
    u16 vMain0, vDeltaMain0, vAux0, vDeltaAux0;
    u16 vMain1, vDeltaMain1, vAux1, vDeltaAux1;
    u16 vMain2, vDeltaMain2, vAux2, vDeltaAux2;
    u16 vMain3, vDeltaMain3, vAux3, vDeltaAux3;
} AXPBRMTMIX;

// The parameter block of a voice.
typedef struct AXPB {
    u16 state;
    u16 type;
    u16 srcSelect;
    u16 coefSelect;
    u32 mixerCtrl;
    AXPBMIX mix;
    AXPBVE ve;
    AXPBADDR addr;
    AXPBADPCM adpcm;
    AXPBSRC src;
    AXPBADPCMLOOP adpcmLoop;
    u16 remote; // AX_PB_REMOTE_ON: the voice also plays on the remotes
    // Per remote c, the nibble (rmtMixerCtrl >> (4 * c)) & 0xF: bit 0 sends the main mix,
    // bit 2 the aux mix (5 << (4 * c) turns both on).
    u16 rmtMixerCtrl;
    AXPBRMTMIX rmtMix;
} AXPB;

typedef void (*AXCallback)(void);
typedef void (*AXVoiceCallback)(void* voice);

// A voice record. The program reads index, priority and userContext, writes parameter-block
// fields with interrupts disabled and sets the matching sync flags. The rest belongs to the
// mixer.
typedef struct _AXVPB {
    void* next;
    void* prev;
    u32 priority;         // AX_PRIORITY_FREE while the voice is free
    AXVoiceCallback callback; // the drop function given to AXAcquireVoice
    u32 userContext;      // the owner given to AXAcquireVoice
    u32 index;            // 0 to AX_MAX_VOICES - 1
    u32 sync;             // AX_SYNC_USER_* flags
    u32 depop;
    AXPB pb;
    // The mixer's own fetch state.
    u32 mixerPrimed;   // the interpolation holds the voice's first two samples
    u32 mixerPastEnd;  // the newest sample fetched lies past the end of non-looping data
    u32 mixerReported; // the voice's address left memory once (reported)
} AXVPB;

// ---- Library --------------------------------------------------------------------------------
// Takes num voices (at most AX_MAX_VOICES) on mem, num * AX_VOICE_RECORD_SIZE bytes, and
// starts the audio frame.
void AXInitSpecifyMem(u32 num, void* mem);
// TRUE once the library is ready.
BOOL AXIsInit(void);
// Stops the audio frame; the voice records are no longer used.
void AXQuit(void);
void AXSetMode(u32 mode);
u32 AXGetMode(void);
// The function runs once per audio frame, before the frame is mixed; null removes it. Returns
// the one it replaces.
AXCallback AXRegisterCallback(AXCallback callback);

// ---- Voices ---------------------------------------------------------------------------------
// A free voice, else the voice of the lowest priority below this one (its drop function runs
// with it before this returns); null when every voice is held at this priority or above. The
// voice comes stopped, its parameter block cleared but for its own mix (main left and right
// full) and its volume (full), with conversion set to pass through at ratio 1.0.
AXVPB* AXAcquireVoice(u32 priority, AXVoiceCallback callback, u32 userContext);
void AXFreeVoice(AXVPB* voice);
void AXSetVoicePriority(AXVPB* voice, u32 priority);
void AXSetVoiceState(AXVPB* voice, u16 state);
void AXSetVoiceType(AXVPB* voice, u16 type);
void AXSetVoiceAddr(AXVPB* voice, const AXPBADDR* addr);
void AXSetVoiceCurrentAddr(AXVPB* voice, u32 address);
void AXSetVoiceLoopAddr(AXVPB* voice, u32 address);
void AXSetVoiceEndAddr(AXVPB* voice, u32 address);
void AXSetVoiceLoop(AXVPB* voice, u16 loop);
void AXSetVoiceAdpcm(AXVPB* voice, const AXPBADPCM* adpcm);
void AXSetVoiceAdpcmLoop(AXVPB* voice, const AXPBADPCMLOOP* loop);
void AXSetVoiceSrc(AXVPB* voice, const AXPBSRC* src);
// AX_SRC_TYPE_LINEAR interpolates; AX_SRC_TYPE_NONE passes samples through.
void AXSetVoiceSrcType(AXVPB* voice, u32 type);
void AXSetVoiceSrcRatio(AXVPB* voice, f32 ratio);
void AXSetVoiceVe(AXVPB* voice, const AXPBVE* ve);
void AXSetVoiceMix(AXVPB* voice, const AXPBMIX* mix);
void AXSetVoiceRmtOn(AXVPB* voice, u16 on);
void AXSetVoiceRmtMix(AXVPB* voice, const AXPBRMTMIX* mix);

// ---- Output ---------------------------------------------------------------------------------
// Aux returns: each bus comes back into the TV mix at its return volume (there are no
// effects); then the master volume; then a clamp to 16 bits.
void AXSetAuxAReturnVolume(u16 volume);
void AXSetAuxBReturnVolume(u16 volume);
void AXSetAuxCReturnVolume(u16 volume);
u16 AXGetAuxAReturnVolume(void);
u16 AXGetAuxBReturnVolume(void);
u16 AXGetAuxCReturnVolume(void);
u16 AXGetMasterVolume(void);
void AXSetMasterVolume(u16 volume);

// ---- Remote speaker mixes -------------------------------------------------------------------
// Each remote's mix is resampled to 6,000 Hz: 18 samples per frame. The four mixes share one
// read position.
#define AX_RMT_SAMPLE_RATE 6000
#define AX_RMT_SAMPLES_PER_FRAME 18
// Samples mixed and not yet passed with AXRmtAdvancePtr (the newest 1152 are kept).
u32 AXRmtGetSamplesLeft(void);
// Copies up to samples of the remote's mix from the read position; the count copied.
u32 AXRmtGetSamples(s32 chan, s16* buffer, u32 samples);
// Moves the read position on by up to samples; the count passed.
u32 AXRmtAdvancePtr(u32 samples);

#ifdef __cplusplus
}
#endif
