#include "gfx/TextureFormat.h"

#include <sdk/gx.h>

#include <climits>

namespace {

// Bytes per pixel of the row formats 0 to 12 and of the native formats 13 to 20 (I4 counts as
// one byte; CMPR, like DXT, as 0).
const int kTextureByteTable[13] = {0, 1, 2, 3, 4, 4, 16, 2, 3, 2, 0, 0, 0};
const int kWiiTextureByteTable[8] = {1, 1, 1, 2, 2, 2, 4, 0};

struct Tile {
    int width, height;
};

Tile GetGxTileSize(int gxFormat) {
    switch (gxFormat) {
    case GX_TF_I8:
    case GX_TF_IA4:
        return Tile{8, 4};
    case GX_TF_IA8:
    case GX_TF_RGB565:
    case GX_TF_RGB5A3:
    case GX_TF_RGBA8:
        return Tile{4, 4};
    default: // I4, CMPR and every other number
        return Tile{8, 8};
    }
}

// d rounded up to a multiple of the power of two t; 0 stays 0.
SInt64 RoundUp(SInt64 d, SInt64 t) { return d <= 0 ? 0 : ((d - 1) | (t - 1)) + 1; }

// Anything above this is beyond a 32-bit count; capping keeps the sums below from wrapping.
const UInt64 kBytesCap = UInt64(1) << 33;

UInt64 LevelBytes(int gxFormat, SInt64 width, SInt64 height) {
    Tile tile = GetGxTileSize(gxFormat);
    UInt64 texels = UInt64(RoundUp(width, tile.width)) * UInt64(RoundUp(height, tile.height));
    if (texels >= kBytesCap)
        return kBytesCap;
    UInt64 bytes = (texels * UInt64(wii::GetGxTexFmtSize(gxFormat))) >> 3;
    return UInt64(RoundUp(SInt64(bytes), 32));
}

UInt32 Saturate32(UInt64 n) { return n > 0xFFFFFFFFull ? 0xFFFFFFFFul : UInt32(n); }

} // namespace

namespace wii {
namespace {
const int s_TextureFormat[20] = {
    GX_TF_I8,     GX_TF_RGB5A3, GX_TF_RGBA8,  GX_TF_RGBA8,  GX_TF_RGBA8,
    GX_TF_RGBA8,  GX_TF_RGB565, GX_TF_RGBA8,  GX_TF_I8,     GX_TF_CMPR,
    GX_TF_RGB5A3, GX_TF_RGB5A3, GX_TF_I4,     GX_TF_I8,     GX_TF_IA4,
    GX_TF_IA8,    GX_TF_RGB565, GX_TF_RGB5A3, GX_TF_RGBA8,  GX_TF_CMPR,
};
const int s_GxTextureFormat[8] = {GX_TF_I4,     GX_TF_I8,     GX_TF_IA4,   GX_TF_IA8,
                                  GX_TF_RGB565, GX_TF_RGB5A3, GX_TF_RGBA8, GX_TF_CMPR};
} // namespace
} // namespace wii

int GetBytesFromTextureFormat(TextureFormat format) {
    if (format <= kTexFormatDXT5)
        return kTextureByteTable[format];
    if (format <= kTexFormatWiiCMPR)
        return kWiiTextureByteTable[format - kTexFormatWiiI4];
    return 0;
}

int GetRowBytesFromWidthAndFormat(int width, TextureFormat format) {
    if (width <= 0)
        return 0;
    SInt64 bytes;
    if (format >= kTexFormatWiiI4 && format <= kTexFormatWiiCMPR)
        bytes = (SInt64(width) * wii::GetGxTexFmtSize(wii::GetNativeGxFormat(format))) >> 3;
    else
        bytes = SInt64(width) * GetBytesFromTextureFormat(format);
    return bytes > INT_MAX ? INT_MAX : int(bytes);
}

bool IsValidTextureFormat(TextureFormat format) {
    return format >= kTexFormatAlpha8 && format <= kTexFormatWiiCMPR;
}

namespace wii {

int GetNativeGxFormat(TextureFormat format) {
    if (format < kTexFormatWiiI4 || format > kTexFormatWiiCMPR)
        return kGxFormatInvalid;
    return s_GxTextureFormat[format - kTexFormatWiiI4];
}

int GetGxCompatibleFormat(TextureFormat format) {
    if (!IsValidTextureFormat(format))
        return kGxFormatInvalid;
    return s_TextureFormat[format - 1];
}

int GetGxTexFmtSize(int gxFormat) {
    switch (gxFormat) {
    case GX_TF_I4:
    case GX_TF_CMPR:
    case 32:
    case 48:
        return 4;
    case GX_TF_IA8:
    case GX_TF_RGB565:
    case GX_TF_RGB5A3:
    case 19:
    case 35:
    case 43:
    case 44:
    case 60:
        return 16;
    case GX_TF_RGBA8:
    case 22:
    case 38:
        return 32;
    default:
        return 8;
    }
}

std::pair<int, int> RoundGxTextureDimensionsToBlocks(int gxFormat, int width, int height) {
    Tile tile = GetGxTileSize(gxFormat);
    // Sides within a tile of the largest int stay where they are rather than wrap.
    SInt64 w = RoundUp(width, tile.width), h = RoundUp(height, tile.height);
    return std::make_pair(w > INT_MAX ? INT_MAX & ~(tile.width - 1) : int(w),
                          h > INT_MAX ? INT_MAX & ~(tile.height - 1) : int(h));
}

UInt32 GetGxTextureSize(int gxFormat, int width, int height) {
    return Saturate32(LevelBytes(gxFormat, width, height));
}

UInt32 GetGxTextureSize(int gxFormat, int width, int height, int levels) {
    UInt64 total = 0;
    SInt64 w = width, h = height;
    for (int i = 0; i < levels; ++i) {
        if (w == 1 && h == 1) {
            // Every further level is another 1x1 level: count them at once, so a level count
            // read from a file cannot make this loop run for billions of rounds.
            total += LevelBytes(gxFormat, w, h) * UInt64(levels - i);
            break;
        }
        total += LevelBytes(gxFormat, w, h);
        w = w >> 1 > 1 ? w >> 1 : 1;
        h = h >> 1 > 1 ? h >> 1 : 1;
    }
    return Saturate32(total);
}

} // namespace wii
