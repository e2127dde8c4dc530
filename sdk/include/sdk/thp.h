#pragma once
// The movie player (THP) stand-in: opens a movie file of the disc, decodes its frames and the
// selected audio track on demand at the movie's time (the virtual clock while playing, not
// while paused), draws the current frame into the embedded frame buffer and mixes the track
// into the TV output as a fixed input of the mixer (not one of its voices), from the first
// audio frame after the start to the track's last sample (the picture's end, state 3, does not
// cut the sound's last audio frame). No decode threads.
//
// File format (the stand-in's own; every number big-endian):
//   header, 48 bytes:
//     0 magic "KTHP", 4 version (1), 8 frame count (1 to 100,000), 12 frames per second × 1000
//     (1,000 to 240,000), 16 width, 20 height (1 to 1024 each), 24 audio tracks (0 to 8),
//     28 channels per track (1 or 2; 0 without tracks), 32 frequency (Hz, 1,000 to 48,000;
//     0 without tracks), 36 offset of the frame table, 40 and 44 zero;
//   frame table: per frame its offset and size (8 bytes), inside the file;
//   frame: 4 bytes the JPEG size, a baseline JPEG image of width × height, then per track and
//     channel 4 bytes the block size and one DSP-ADPCM block (the 96-byte header, then frames
//     of 14 samples) of that frame's samples. Frame k's sound starts at movie sample
//     floor(k × frequency × 1000 / fps1000). A block's header carries the decoder's state at
//     its first sample: the initial history (64 and 66) is the last two samples the track's
//     previous block decodes to (0 in frame 0), so the blocks decode into one continuous track
//     and each block decodes on its own (a seek or a loop needs no earlier block).
// A header or frame table that breaks these rules fails the open. A frame that cannot be decoded
// (a damaged JPEG, a size that leaves the frame) puts the player in its error state (5).
//
// Memory (THPPlayerCalcNeedMemory, all within the buffer given to THPPlayerSetBuffer; the
// stand-in allocates no MEM2 of its own):
//   R32(largest frame) + R32(width × height × 3) + R32(channels × 2 × (S + 14)) × 1
//   with R32 rounding up to 32 and S = ceil(frequency × 1000 / fps1000) samples of a frame
//   (the audio part is 0 without tracks).
#include "sdk/gx.h"
#include "sdk/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define THP_STATE_STOP 0
#define THP_STATE_PREPARED 1
#define THP_STATE_PLAYING 2
#define THP_STATE_PLAYED 3 // the last frame has been shown and the movie does not loop
#define THP_STATE_PAUSED 4
#define THP_STATE_ERROR 5

#define THP_PLAY_ONCE 0
#define THP_PLAY_LOOP 1

typedef struct THPVideoInfo {
    u32 xSize;
    u32 ySize;
    u32 videoType;
} THPVideoInfo;

typedef struct THPAudioInfo {
    u32 sndChannels;
    u32 sndFrequency;
    u32 sndNumSamples; // of the whole movie, per track
    u32 sndNumTracks;
} THPAudioInfo;

// audioSystem 1: the movie's sound goes into the TV mix. FALSE when already initialised.
BOOL THPPlayerInit(s32 audioSystem);
void THPPlayerQuit(void);
// onMemory must be FALSE (the stand-in reads frames from the disc). FALSE for a missing or
// damaged file, or while a movie is open.
BOOL THPPlayerOpen(const char* path, BOOL onMemory);
BOOL THPPlayerClose(void);
u32 THPPlayerCalcNeedMemory(void);
// The 32-byte aligned buffer of THPPlayerCalcNeedMemory bytes the player works in.
BOOL THPPlayerSetBuffer(u8* buffer);
BOOL THPPlayerGetVideoInfo(THPVideoInfo* info);
BOOL THPPlayerGetAudioInfo(THPAudioInfo* info);
// Prepares playback from a frame; playFlag THP_PLAY_ONCE or THP_PLAY_LOOP. FALSE without an
// open movie or buffer, or for a frame or track out of range.
BOOL THPPlayerPrepare(s32 frameNum, s32 playFlag, s32 audioTrack);
// Starts (or resumes) the movie's time.
BOOL THPPlayerPlay(void);
void THPPlayerStop(void);
BOOL THPPlayerPause(void);
s32 THPPlayerGetState(void);
// Draws the frame due now into the EFB at (x, y, w, h) from the frame's top-left corner,
// scaled and clipped to rmode's frame buffer; the frame number drawn, or -1.
s32 THPPlayerDrawCurrentFrame(const GXRenderModeObj* rmode, u32 x, u32 y, u32 polygonW, u32 polygonH);
void THPPlayerDrawDone(void);

#ifdef __cplusplus
}
#endif
