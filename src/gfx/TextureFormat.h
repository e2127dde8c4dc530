#pragma once
// The engine's pixel formats: bytes per pixel and per row, validity, the GX format each one is
// uploaded as, and the sizes of GX texture levels and mip chains.
#include "core/Types.h"

#include <utility>

// 1 to 12 are stored in rows of pixels; 13 to 20 are GX data already in the console's tiles.
// 6 (16 bytes per pixel) and 9 (2 bytes per pixel) have no name and no converter.
typedef unsigned long TextureFormat;

enum {
    kTexFormatAlpha8 = 1,
    kTexFormatARGB4444 = 2,
    kTexFormatRGB24 = 3,
    kTexFormatRGBA32 = 4,
    kTexFormatARGB32 = 5,
    kTexFormatRGB565 = 7,
    kTexFormatBGR24 = 8,
    kTexFormatDXT1 = 10,
    kTexFormatDXT3 = 11,
    kTexFormatDXT5 = 12,
    kTexFormatWiiI4 = 13,
    kTexFormatWiiI8 = 14,
    kTexFormatWiiIA4 = 15,
    kTexFormatWiiIA8 = 16,
    kTexFormatWiiRGB565 = 17,
    kTexFormatWiiRGB5A3 = 18,
    kTexFormatWiiRGBA8 = 19,
    kTexFormatWiiCMPR = 20,
};

// Bytes per pixel; 0 for the block-compressed formats and for numbers that are no format.
int GetBytesFromTextureFormat(TextureFormat format);
// Bytes of one row of width pixels (0 for DXT; native formats by their GX bits per texel).
// Never negative; saturates at the largest int.
int GetRowBytesFromWidthAndFormat(int width, TextureFormat format);
bool IsValidTextureFormat(TextureFormat format);

namespace wii {

// GX format numbers are GXTexFmt values (sdk/gx.h); a number read from a file may be anything,
// so they travel as int. This one is none.
const int kGxFormatInvalid = -1;

// The GX format a native format (13 to 20) already is; kGxFormatInvalid for any other number.
int GetNativeGxFormat(TextureFormat format);
// The GX format a format (1 to 20) is converted to on upload; kGxFormatInvalid otherwise.
int GetGxCompatibleFormat(TextureFormat format);
// Bits per texel of a GX format number.
int GetGxTexFmtSize(int gxFormat);
// Width and height rounded up to whole tiles of the format (0 stays 0, negative counts as 0).
std::pair<int, int> RoundGxTextureDimensionsToBlocks(int gxFormat, int width, int height);
// Bytes of one GX level and of a chain of levels; saturate at 0xFFFFFFFF, which no heap grants.
UInt32 GetGxTextureSize(int gxFormat, int width, int height);
UInt32 GetGxTextureSize(int gxFormat, int width, int height, int levels);

} // namespace wii
