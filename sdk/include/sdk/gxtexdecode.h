#pragma once
// Host only, not a console interface: reads GX texture data the way the graphics processor
// samples it. The rasterizer fetches texels through it; tests decode whole levels with it.
#include "sdk/gx.h"

#ifdef __cplusplus
extern "C" {
#endif

// The colour of texel (x, y) of one level of width x height in that format. Intensity formats
// give the intensity in red, green and blue (and in alpha for I4 and I8). FALSE, and nothing
// written, for a format the decoder does not know or a texel outside the level.
BOOL GXHostDecodeTexel(const void* data, u16 width, u16 height, u32 format, u32 x, u32 y,
                       GXColor* texel);

// Decodes the whole level into rows of width pixels of bytes R, G, B, A, row_bytes apart.
// FALSE, and nothing written, for an unknown format.
BOOL GXHostDecodeTexture(const void* data, u16 width, u16 height, u32 format, u8* rgba,
                         u32 row_bytes);

#ifdef __cplusplus
}
#endif
