#pragma once
// Remote-speaker ADPCM (WENC): 40 signed 16-bit samples at a time into 20 bytes of 4-bit codes,
// with the encoder's state carried between calls in a 32-byte record.
//
// The stand-in's codec is a plain step-table ADPCM of its own: per sample the difference from
// the predicted value is coded as a sign bit and three magnitude bits in units of the current
// step, the prediction moves by the decoded difference, and the step index moves by the code's
// magnitude (down by 1 for 0 to 3, up by 2, 4, 6, 8 for 4 to 7) within an 89-entry table of
// steps growing by about 10% from 7 to 32,767. Two codes per byte, the earlier sample in the
// high nibble. A new stream starts from prediction 0 and step index 0.
#include "sdk/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define WENC_FLAG_FIRST 0 // a new stream: the state record is started over
#define WENC_FLAG_CONT 1  // a continuation of the stream the record holds
#define WENC_SAMPLES_PER_BLOCK 40
#define WENC_BYTES_PER_BLOCK 20

typedef struct WENCInfo {
    s32 predictor; // the last decoded sample
    s32 stepIndex; // 0 to 88
    u8 reserved[24];
} WENCInfo;

#ifdef __cplusplus
static_assert(sizeof(WENCInfo) == 32, "the encoder's state record is 32 bytes");
#endif

// Encodes samples (even, at most 40 for one 20-byte block; more give more bytes) into
// samples / 2 bytes at adpcmData; returns the bytes written, 0 for a bad argument.
s32 WENCGetEncodeData(WENCInfo* info, u32 flag, const s16* pcmData, s32 samples, u8* adpcmData);

// The stand-in's matching decoder (the remote's side, for the WPAD stand-in and tests): bytes
// of codes into 2 × bytes samples; returns the samples written.
s32 sdk_wenc_decode(WENCInfo* info, u32 flag, const u8* adpcmData, s32 bytes, s16* pcmOut);

#ifdef __cplusplus
}
#endif
