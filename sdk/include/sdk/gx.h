#pragma once
// Graphics processor: texture formats and texture buffer sizes.
#include "sdk/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef u8 GXBool;
#define GX_TRUE 1
#define GX_FALSE 0

// Texture formats the graphics processor samples. Each level is stored in tiles of 32 bytes
// (64 for RGBA8), tiles row by row from the top; all multi-byte texels are big-endian.
typedef enum _GXTexFmt {
    GX_TF_I4 = 0x0,     // 4-bit intensity, 8x8 tiles
    GX_TF_I8 = 0x1,     // 8-bit intensity, 8x4 tiles
    GX_TF_IA4 = 0x2,    // 4-bit alpha (high nibble), 4-bit intensity, 8x4 tiles
    GX_TF_IA8 = 0x3,    // alpha byte, intensity byte, 4x4 tiles
    GX_TF_RGB565 = 0x4, // 4x4 tiles
    GX_TF_RGB5A3 = 0x5, // opaque 1:5:5:5 or translucent 0:3:4:4:4, 4x4 tiles
    GX_TF_RGBA8 = 0x6,  // 4x4 tiles of 64 bytes: 16 (A, R) pairs, then 16 (G, B) pairs
    GX_TF_CMPR = 0xE,   // 8x8 tiles of 2x2 compressed 4x4 blocks
} GXTexFmt;

// Bytes of a texture of that format: one level, or with mipmap set a chain of max_lod levels
// (at least one) whose sides halve down to 1 and stay there. 0 for a format the graphics
// processor cannot sample.
u32 GXGetTexBufferSize(u16 width, u16 height, u32 format, GXBool mipmap, u8 max_lod);

#ifdef __cplusplus
}
#endif
