/*
 * Converts linear engine images to tiled GX textures, and RGB5A3 textures back to linear pixels.
 * The public ConvertImage looks up the pair of formats in kMembers and runs a tile walk built from
 * one unpacker and one packer; DXT sources without a direct pair may be decoded to a scratch image
 * first and converted as RGBA32. Where no conversion can be made, a visible pattern is written
 * instead. FlipImageVertically makes the whole round trip: it unpacks, crops, swaps rows and
 * converts again. Scratch images come from MEM1 and are freed before the function that took them
 * returns.
 */
#include "gfx/WiiTextureConversion.h"

#include "core/Endian.h"
#include "core/Logging.h"
#include "core/StringHelpers.h"
#include "gfx/DXTDecompression.h"
#include "gfx/Image.h"
#include "platform/wii/WiiMemory.h"

#include <sdk/gx.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace wii {

namespace {

// ---- Unpackers: engine pixels to a working colour -----------------------------------------

inline void SetColor(GXColor& c, UInt32 r, UInt32 g, UInt32 b, UInt32 a) {
    c.r = UInt8(r);
    c.g = UInt8(g);
    c.b = UInt8(b);
    c.a = UInt8(a);
}

// Single pixels into one colour. kBytes is the source unit, kGroup the pixels read at once.
template <int Bytes> struct PixelUnpacker {
    typedef GXColor Value;
    static constexpr int kBytes = Bytes, kGroup = 1;
};
// Alpha goes into all four channels, so a packer that wants intensity gets the same value: with
// weights summing to 256, a grey of x has intensity x.
struct UnpackA8 : PixelUnpacker<1> {
    static void Unpack(const UInt8* p, Value& c, int) { SetColor(c, p[0], p[0], p[0], p[0]); }
};
struct UnpackRGB24 : PixelUnpacker<3> {
    static void Unpack(const UInt8* p, Value& c, int) { SetColor(c, p[0], p[1], p[2], 255); }
};
struct UnpackBGR24 : PixelUnpacker<3> {
    static void Unpack(const UInt8* p, Value& c, int) { SetColor(c, p[2], p[1], p[0], 255); }
};
struct UnpackRGBA32 : PixelUnpacker<4> {
    static void Unpack(const UInt8* p, Value& c, int) { SetColor(c, p[0], p[1], p[2], p[3]); }
};
struct UnpackARGB32 : PixelUnpacker<4> {
    static void Unpack(const UInt8* p, Value& c, int) { SetColor(c, p[1], p[2], p[3], p[0]); }
};
// Big-endian words; every 4-bit value x becomes x * 17.
struct UnpackARGB4444 : PixelUnpacker<2> {
    static void Unpack(const UInt8* p, Value& c, int) {
        // For example 0x8F40 gives alpha 136, red 255, green 68 and blue 0.
        UInt32 v = ReadBE16(p);
        SetColor(c, ((v >> 8) & 0xF) * 17, ((v >> 4) & 0xF) * 17, (v & 0xF) * 17,
                 (v >> 12) * 17);
    }
};
// Big-endian words; every channel widened by replicating its top bits, so 31 gives 255.
struct UnpackRGB565 : PixelUnpacker<2> {
    static void Unpack(const UInt8* p, Value& c, int) {
        UInt32 v = ReadBE16(p);
        UInt32 r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
        // Red and blue of 16 become 128 | 4 = 132; a green of 63 becomes 252 | 3 = 255.
        SetColor(c, r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2, 255);
    }
};

// Groups. A group cut short by the image's right edge reads only its n pixels; the other slots
// are padding.
struct UnpackA8x4 {
    // The I4 and I8 tiles are 8 pixels wide, so two of these groups make a tile row.
    struct Value {
        UInt8 a[4];
    };
    static constexpr int kBytes = 1, kGroup = 4;
    static void Unpack(const UInt8* p, Value& v, int n) {
        for (int i = 0; i < 4; ++i)
            v.a[i] = i < n ? p[i] : 0;
    }
};
struct UnpackRGB24x2 {
    struct Value {
        GXColor c[2];
    };
    static constexpr int kBytes = 3, kGroup = 2;
    static void Unpack(const UInt8* p, Value& v, int n) {
        UnpackRGB24::Unpack(p, v.c[0], 1);
        if (n > 1)
            UnpackRGB24::Unpack(p + 3, v.c[1], 1);
        else
            SetColor(v.c[1], 0, 0, 0, 0);
    }
};
// Here the unit is a whole 8-byte block rather than a pixel, which lets the same tile walk move
// blocks around without decoding them.
struct UnpackDXT1 {
    struct Value {
        UInt8 block[8];
    };
    static constexpr int kBytes = 8, kGroup = 1;
    static void Unpack(const UInt8* p, Value& v, int) { memcpy(v.block, p, 8); }
};

// ---- Packers: a working colour to GX texels -----------------------------------------------

// The intensity weights sum to 256, so white gives 255.
inline UInt32 IntensitySum(const GXColor& c) { return 77u * c.r + 150u * c.g + 29u * c.b; }
inline UInt32 Intensity8(const GXColor& c) { return IntensitySum(c) >> 8; }
// The sum is at most 255 * 256 = 65280, and 65280 >> 12 is 15, so the result always fits four
// bits.
inline UInt32 Intensity4(const GXColor& c) { return IntensitySum(c) >> 12; }

// A 16-bit unit in console order, or with its bytes exchanged.
template <bool Swap> inline void Store16(UInt8* p, UInt32 v) {
    if (Swap)
        WriteLE16(p, v);
    else
        WriteBE16(p, v);
}

// kStore is the bytes one group writes.
template <bool Swap> struct PackA4x4 {
    static constexpr int kStore = 2;
    static void Pack(UInt8* d, const UnpackA8x4::Value& v) {
        // The leftmost pixel lands in the top four bits: alphas 0x12, 0x34, 0x56 and 0x78 give
        // 0x1357.
        Store16<Swap>(d, UInt32(v.a[0] >> 4) << 12 | UInt32(v.a[1] >> 4) << 8 |
                             UInt32(v.a[2] >> 4) << 4 | UInt32(v.a[3] >> 4));
    }
};
// The output is a single byte, so the swap parameter is left unnamed and both forms write the
// same.
template <bool> struct PackI4x2 {
    static constexpr int kStore = 1;
    static void Pack(UInt8* d, const UnpackRGB24x2::Value& v) {
        d[0] = UInt8(Intensity4(v.c[0]) << 4 | Intensity4(v.c[1]));
    }
};
template <bool> struct PackA8x4 {
    static constexpr int kStore = 4;
    static void Pack(UInt8* d, const UnpackA8x4::Value& v) { memcpy(d, v.a, 4); }
};
template <bool Swap> struct PackI8x2 {
    static constexpr int kStore = 2;
    static void Pack(UInt8* d, const UnpackRGB24x2::Value& v) {
        Store16<Swap>(d, Intensity8(v.c[0]) << 8 | Intensity8(v.c[1]));
    }
};
template <bool> struct PackIA4 {
    static constexpr int kStore = 1;
    static void Pack(UInt8* d, const GXColor& c) { d[0] = UInt8((c.a >> 4) << 4 | Intensity4(c)); }
};
template <bool Swap> struct PackIA8 {
    static constexpr int kStore = 2;
    static void Pack(UInt8* d, const GXColor& c) { Store16<Swap>(d, UInt32(c.a) << 8 | Intensity8(c)); }
};
template <bool Swap> struct PackGxColorR5G6B5 {
    static constexpr int kStore = 2;
    static void Pack(UInt8* d, const GXColor& c) {
        Store16<Swap>(d, UInt32(c.r >> 3) << 11 | UInt32(c.g >> 2) << 5 | UInt32(c.b >> 3));
    }
};
// Opaque 1:5:5:5 from alpha 224 up, else 0:3:4:4:4.
template <bool Swap> struct PackGxColorRGB5A3 {
    static constexpr int kStore = 2;
    static void Pack(UInt8* d, const GXColor& c) {
        // From 224 up the 3-bit alpha would be 7, its maximum, so the opaque form loses only the
        // difference from 255 and gains a fifth bit per colour. Below that a >> 5 is at most 6,
        // which leaves bit 15 clear; UnpackGxRGB5A3 tells the two forms apart by that bit.
        if (c.a >= 224)
            Store16<Swap>(d, 0x8000u | UInt32(c.r >> 3) << 10 | UInt32(c.g >> 3) << 5 |
                                 UInt32(c.b >> 3));
        else
            Store16<Swap>(d, UInt32(c.a >> 5) << 12 | UInt32(c.r >> 4) << 8 |
                                 UInt32(c.g >> 4) << 4 | UInt32(c.b >> 4));
    }
};
// (A, R) in the tile's first half, (G, B) 32 bytes further on.
template <bool Swap> struct PackGxColorRGBA8 {
    // kStore counts only the step within the first half. Sixteen texels of 2 bytes take d over
    // bytes 0 to 31, and the store at d + 32 fills bytes 32 to 63 alongside, which is why this
    // format's tile is 64 bytes.
    static constexpr int kStore = 2;
    static void Pack(UInt8* d, const GXColor& c) {
        Store16<Swap>(d, UInt32(c.a) << 8 | c.r);
        Store16<Swap>(d + 32, UInt32(c.g) << 8 | c.b);
    }
};

// Reverses the order of the four 2-bit fields of a byte.
inline UInt8 reverse_byte(UInt8 b) {
    // For example 0x1B, with the fields 0, 1, 2, 3 from the top, becomes 0xE4, with 3, 2, 1, 0.
    return UInt8((b & 0x03) << 6 | (b & 0x0C) << 2 | (b & 0x30) >> 2 | (b & 0xC0) >> 6);
}

// An 8-byte DXT1 block: two little-endian RGB565 colours and four index rows with the leftmost
// texel in the low bits. reverse makes the CMPR form: big-endian colours, leftmost texel in the
// top bits.
struct DXTBlock {
    UInt8 bytes[8];
    // out must not overlap bytes, since out[0] is written before bytes[0] is read. The two colours
    // keep their places and only swap bytes within themselves, because their order selects how a
    // DXT1 block's indices are interpreted. The index rows stay in order from top to bottom.
    void reverse(UInt8* out) const {
        out[0] = bytes[1];
        out[1] = bytes[0];
        out[2] = bytes[3];
        out[3] = bytes[2];
        for (int i = 4; i < 8; ++i)
            out[i] = reverse_byte(bytes[i]);
    }
};
static_assert(sizeof(DXTBlock) == 8, "DXT1 blocks are 8 bytes");

template <bool> struct PackDXT1 {
    static constexpr int kStore = 8;
    static void Pack(UInt8* d, const UnpackDXT1::Value& v) {
        DXTBlock block;
        memcpy(block.bytes, v.block, 8);
        block.reverse(d);
    }
};

// ---- The conversion family ----------------------------------------------------------------

// One tile: rows of the source at stride, written row by row. The partial form writes only
// the valid columns and rows.
template <int TileW, int TileH, int TileBytes, class Unpacker, class Packer>
void convertTile(UInt8* d, const UInt8* s, size_t stride) {
    // The full form can let d run straight on from row to row, because every group is written and
    // a row therefore ends where the next begins. It needs TileH whole rows and TileW whole
    // columns in the source.
    constexpr int groups = TileW / Unpacker::kGroup;
    for (int y = 0; y < TileH; ++y, s += stride) {
        const UInt8* p = s;
        for (int g = 0; g < groups; ++g, p += Unpacker::kGroup * Unpacker::kBytes,
                 d += Packer::kStore) {
            typename Unpacker::Value v;
            Unpacker::Unpack(p, v, Unpacker::kGroup);
            Packer::Pack(d, v);
        }
    }
}

template <int TileW, int TileH, int TileBytes, class Unpacker, class Packer>
void convertTile(UInt8* tile, const UInt8* s, size_t stride, int cols, int rows) {
    // A cut row stops before the tile's row does, so d is worked out afresh for each row. Whatever
    // lies in the skipped columns and rows keeps the destination's old contents.
    constexpr int rowBytes = TileW / Unpacker::kGroup * Packer::kStore;
    for (int y = 0; y < rows; ++y, s += stride) {
        UInt8* d = tile + y * rowBytes;
        // x steps by groups, so with 5 valid columns and groups of 4 the second group is unpacked
        // with n = 1. Without that limit the unpacker would read into the next row, or past the
        // end of the image on the last one.
        for (int x = 0; x < cols; x += Unpacker::kGroup, d += Packer::kStore) {
            typename Unpacker::Value v;
            Unpacker::Unpack(s + x * Unpacker::kBytes, v, std::min(Unpacker::kGroup, cols - x));
            Packer::Pack(d, v);
        }
    }
}

// Walks the tiles row by row. A width of 10 with 4-wide tiles gives two full tiles and one of 2
// columns, so across is 3. Source rows must be packed without gaps, as the stride is derived from
// width alone; width and height count units of the unpacker, which for DXT1 are blocks.
template <int TileW, int TileH, int TileBytes, class Unpacker, class Packer>
void ConvertImage(UInt8* destination, const UInt8* source, int width, int height) {
    const int fullX = width / TileW, fullY = height / TileH;
    const int rw = width % TileW, rh = height % TileH;
    const int across = fullX + (rw > 0), down = fullY + (rh > 0);
    const size_t stride = size_t(width) * Unpacker::kBytes;
    for (int i = 0; i < down; ++i) {
        const int rows = i < fullY ? TileH : rh;
        for (int j = 0; j < across; ++j) {
            const int cols = j < fullX ? TileW : rw;
            const UInt8* s = source + (size_t(i) * TileH * size_t(width) + size_t(j) * TileW) *
                                          Unpacker::kBytes;
            // Cut tiles still take a full TileBytes, so the destination must have room for across
            // * down whole tiles.
            UInt8* d = destination + (size_t(i) * across + j) * TileBytes;
            if (rows == TileH && cols == TileW)
                convertTile<TileW, TileH, TileBytes, Unpacker, Packer>(d, s, stride);
            else
                convertTile<TileW, TileH, TileBytes, Unpacker, Packer>(d, s, stride, cols, rows);
        }
    }
}

typedef void (*Converter)(UInt8* destination, const UInt8* source, int width, int height);

// One supported pair of formats with its two converters: plain stores 16-bit units big-endian,
// swapped stores them with their bytes exchanged.
struct Member {
    int gxFormat;
    TextureFormat source;
    Converter plain, swapped;
};

// PACK is passed as a template name, so one entry instantiates the walk for both byte orders.
#define KELVO_MEMBER(GX, SOURCE, TW, TH, TB, UNPACK, PACK)                                        \
    {GX, SOURCE, ConvertImage<TW, TH, TB, UNPACK, PACK<false>>,                                    \
     ConvertImage<TW, TH, TB, UNPACK, PACK<true>>}
// The seven one-pixel sources of IA4, IA8 and RGB565, and the six of RGB5A3 and RGBA8.
#define KELVO_MEMBERS_6(GX, TW, TH, TB, PACK)                                                      \
    KELVO_MEMBER(GX, kTexFormatARGB4444, TW, TH, TB, UnpackARGB4444, PACK),                        \
        KELVO_MEMBER(GX, kTexFormatRGB24, TW, TH, TB, UnpackRGB24, PACK),                          \
        KELVO_MEMBER(GX, kTexFormatARGB32, TW, TH, TB, UnpackARGB32, PACK),                        \
        KELVO_MEMBER(GX, kTexFormatRGB565, TW, TH, TB, UnpackRGB565, PACK),                        \
        KELVO_MEMBER(GX, kTexFormatBGR24, TW, TH, TB, UnpackBGR24, PACK),                          \
        KELVO_MEMBER(GX, kTexFormatRGBA32, TW, TH, TB, UnpackRGBA32, PACK)
#define KELVO_MEMBERS_7(GX, TW, TH, TB, PACK)                                                      \
    KELVO_MEMBER(GX, kTexFormatAlpha8, TW, TH, TB, UnpackA8, PACK),                                \
        KELVO_MEMBERS_6(GX, TW, TH, TB, PACK)

// In dispatch order.
const Member kMembers[] = {
    KELVO_MEMBER(GX_TF_I4, kTexFormatAlpha8, 8, 8, 32, UnpackA8x4, PackA4x4),
    KELVO_MEMBER(GX_TF_I4, kTexFormatRGB24, 8, 8, 32, UnpackRGB24x2, PackI4x2),
    KELVO_MEMBER(GX_TF_I8, kTexFormatAlpha8, 8, 4, 32, UnpackA8x4, PackA8x4),
    KELVO_MEMBER(GX_TF_I8, kTexFormatRGB24, 8, 4, 32, UnpackRGB24x2, PackI8x2),
    KELVO_MEMBERS_7(GX_TF_IA4, 8, 4, 32, PackIA4),
    KELVO_MEMBERS_7(GX_TF_IA8, 4, 4, 32, PackIA8),
    KELVO_MEMBERS_7(GX_TF_RGB565, 4, 4, 32, PackGxColorR5G6B5),
    KELVO_MEMBERS_6(GX_TF_RGB5A3, 4, 4, 32, PackGxColorRGB5A3),
    KELVO_MEMBERS_6(GX_TF_RGBA8, 4, 4, 64, PackGxColorRGBA8),
    // CMPR on the grid of DXT1 blocks: a tile is 2x2 blocks.
    KELVO_MEMBER(GX_TF_CMPR, kTexFormatDXT1, 2, 2, 32, UnpackDXT1, PackDXT1),
};
static_assert(sizeof(kMembers) / sizeof(kMembers[0]) == 38, "38 pairs, each swapped and plain");

// Returns the first match, and no pair stands in the table twice. The pointer refers to the static
// table, so nobody frees it; null means there is no direct conversion.
const Member* FindMember(int gxFormat, TextureFormat source) {
    for (const Member& m : kMembers)
        if (m.gxFormat == gxFormat && m.source == source)
            return &m;
    return nullptr;
}

// Blocks across or down of a DXT1 image: at least one.
int DXTBlocks(int side) { return (std::max(side, 4) + 3) / 4; }

// Whole 32-byte blocks of the padded level (never more than the level holds): 0xFF, then 0x80,
// in turn.
void FillErrorPattern(UInt8* destination, int gxFormat, int width, int height, int paddedWidth,
                      int paddedHeight) {
    // The product is in bits until the shift by 3. It is formed in 64 bits, and negative padded
    // sizes count as 0, so it can neither wrap in 32 bits nor go negative.
    SInt64 bytes = (SInt64(std::max(paddedWidth, 0)) * std::max(paddedHeight, 0) *
                    GetGxTexFmtSize(gxFormat)) >> 3;
    bytes = std::min<SInt64>(bytes, GetGxTextureSize(gxFormat, width, height));
    // A tail shorter than 32 bytes is left alone: 100 bytes would get three blocks, 96 bytes in
    // all.
    for (SInt64 k = 0; k < bytes / 32; ++k)
        memset(destination + k * 32, (k & 1) ? 0x80 : 0xFF, 32);
}

// Memory for a scratch image of 32-bit pixels, or null (logged).
UInt8* AllocScratch(int width, int height) {
    // Widening the first factor makes the whole product 64-bit, so an oversized image is caught by
    // the INT_MAX test instead of wrapping to a small allocation. The caller owns the block and
    // must release it with FreeMem1.
    SInt64 bytes = SInt64(width) * height * 4;
    void* p = bytes > 0 && bytes <= INT_MAX ? AllocMem1(size_t(bytes), 32) : nullptr;
    if (!p)
        DebugStringToFile(
            Format("Could not allocate a %dx%d scratch image for texture conversion", width, height)
                .c_str(),
            0, "WiiTextureConversion", __LINE__, kLogError);
    return static_cast<UInt8*>(p);
}

// Sizes a file may claim but no heap could hold would overflow the offsets of the walks: such a
// level is refused before anything is written.
bool LevelFits(int gxFormat, TextureFormat sourceFormat, int width, int height) {
    // Three sizes are tested: the source, the GX level, and the level at 4 bytes a pixel whatever
    // its formats. The last one already refuses 16384x16384, which is 1073741824 bytes and one
    // more than INT_MAX / 2.
    if (CalculateImageSize(width, height, sourceFormat) < INT_MAX &&
        GetGxTextureSize(gxFormat, width, height) <= UInt32(INT_MAX) &&
        SInt64(width) * height * 4 <= INT_MAX / 2)
        return true;
    DebugStringToFile(Format("Texture of %dx%d is too large to convert", width, height).c_str(), 0,
                      "WiiTextureConversion", __LINE__, kLogError);
    return false;
}

} // namespace

// True means destination holds the converted image. False has two meanings: bad arguments or an
// oversized level leave destination untouched, while a missing conversion or a failed scratch
// allocation leaves the error pattern in it.
bool ConvertImage(bool swap, UInt8* destination, const UInt8* source, int gxFormat,
                  TextureFormat sourceFormat, int width, int height, int paddedWidth,
                  int paddedHeight) {
    if (!destination || !source || width <= 0 || height <= 0 ||
        !LevelFits(gxFormat, sourceFormat, width, height))
        return false;

    // The direct pair is tried first, so DXT1 to CMPR rearranges blocks and never goes through the
    // decoder.
    if (const Member* m = FindMember(gxFormat, sourceFormat)) {
        Converter convert = swap ? m->swapped : m->plain;
        // The CMPR entry counts in blocks, so pixel sizes must be divided first: 10x10 pixels are
        // 3x3 blocks, which the walk puts into 2x2 tiles.
        if (gxFormat == GX_TF_CMPR)
            convert(destination, source, DXTBlocks(width), DXTBlocks(height));
        else
            convert(destination, source, width, height);
        return true;
    }

    bool dxt = sourceFormat == kTexFormatDXT1 || sourceFormat == kTexFormatDXT3 ||
               sourceFormat == kTexFormatDXT5;
    const Member* viaRGBA = dxt ? FindMember(gxFormat, kTexFormatRGBA32) : nullptr;
    // IA4 and IA8 have an RGBA32 entry as well but are not accepted here, so DXT sources for them
    // end in the error pattern.
    if (viaRGBA && (gxFormat == GX_TF_RGB565 || gxFormat == GX_TF_RGB5A3 ||
                    gxFormat == GX_TF_RGBA8)) {
        // Decode to 32-bit pixels and convert those; the scratch size stays within the tiles
        // the destination holds.
        std::pair<int, int> tiles = RoundGxTextureDimensionsToBlocks(gxFormat, width, height);
        // Smaller than width, the scratch could not hold the image; larger than the tile extent,
        // the conversion would write past the destination. With a width of 10 and a tile extent of
        // 12, a padded width of 0 becomes 10 and 16 becomes 12.
        int pw = std::clamp(paddedWidth, width, tiles.first);
        int ph = std::clamp(paddedHeight, height, tiles.second);
        if (UInt8* scratch = AllocScratch(pw, ph)) {
            // The converter derives its source stride from the width it is given, so the decoder
            // and the converter must get the same pw.
            DecompressDXT(sourceFormat, width, height, source, pw, ph, scratch);
            (swap ? viaRGBA->swapped : viaRGBA->plain)(destination, scratch, pw, ph);
            FreeMem1(scratch);
            return true;
        }
    }
    // No conversion: a pattern that shows on screen instead of stale memory.
    FillErrorPattern(destination, gxFormat, width, height, paddedWidth, paddedHeight);
    return false;
}

// ---- Back from GX -------------------------------------------------------------------------

namespace {

// The inverse of PackGxColorRGB5A3, writing R, G, B, A bytes. Bit 15 selects the opaque form.
void UnpackGxRGB5A3(UInt32 v, UInt8* out) {
    if (v & 0x8000) {
        UInt32 r = (v >> 10) & 0x1F, g = (v >> 5) & 0x1F, b = v & 0x1F;
        out[0] = UInt8(r << 3 | r >> 2);
        out[1] = UInt8(g << 3 | g >> 2);
        out[2] = UInt8(b << 3 | b >> 2);
        out[3] = 255;
    } else {
        UInt32 a = (v >> 12) & 7;
        out[0] = UInt8(((v >> 8) & 0xF) * 17);
        out[1] = UInt8(((v >> 4) & 0xF) * 17);
        out[2] = UInt8((v & 0xF) * 17);
        // Repeats the three alpha bits to fill eight: 5 gives 160 | 20 | 2 = 182, and 7 gives 255.
        out[3] = UInt8(a << 5 | a << 2 | a >> 1);
    }
}

// Decodes the texels of one tile into rows of TileW pixels.
template <int TileW, int TileH> void UnpackBlockImpl(const UInt8* tile, UInt8* pixels) {
    for (int i = 0; i < TileW * TileH; ++i)
        UnpackGxRGB5A3(ReadBE16(tile + 2 * i), pixels + 4 * i);
}

} // namespace

// Handles RGB5A3 in big-endian order only. The output is the padded image, so destination needs
// padded width * padded height * 4 bytes, which can be more than width * height * 4, and its rows
// are spaced by the padded width.
bool UnpackImage(const UInt8* data, int gxFormat, int width, int height, UInt8* destination) {
    if (gxFormat != GX_TF_RGB5A3 || !data || !destination || width <= 0 || height <= 0 ||
        !LevelFits(gxFormat, kTexFormatRGBA32, width, height))
        return false;
    const int tw = 4, th = 4, tileBytes = tw * th * 2;
    std::pair<int, int> padded = RoundGxTextureDimensionsToBlocks(gxFormat, width, height);
    const size_t stride = size_t(padded.first) * 4;
    for (int i = 0; i < padded.second / th; ++i)
        for (int j = 0; j < padded.first / tw; ++j, data += tileBytes) {
            UInt8 tile[tw * th * 4];
            UnpackBlockImpl<tw, th>(data, tile);
            // Spreads the tile's four 16-byte rows over the image. With a padded width of 12, the
            // tile at i = 1, j = 2 starts at 4 * 48 + 2 * 16 = 224.
            for (int k = 0; k < th; ++k)
                memcpy(destination + size_t(i * th + k) * stride + size_t(j) * tw * 4,
                       tile + k * tw * 4, tw * 4);
        }
    return true;
}

// On the successful path data is read completely before destination is written, so both may be the
// same buffer. A texel in the 3:4:4:4 form with alpha 7 unpacks to 255 and is therefore stored
// back in the opaque form; the others keep their bits.
bool FlipImageVertically(const UInt8* data, int gxFormat, int width, int height,
                         UInt8* destination) {
    if (!data || !destination || width <= 0 || height <= 0 ||
        !LevelFits(gxFormat, kTexFormatRGBA32, width, height))
        return false;
    std::pair<int, int> padded = RoundGxTextureDimensionsToBlocks(gxFormat, width, height);
    // For any other format pixels stays null, which leads straight to the error pattern.
    UInt8* pixels = gxFormat == GX_TF_RGB5A3 ? AllocScratch(padded.first, padded.second) : nullptr;
    if (!pixels || !UnpackImage(data, gxFormat, width, height, pixels)) {
        if (pixels)
            FreeMem1(pixels);
        FillErrorPattern(destination, gxFormat, width, height, padded.first, padded.second);
        return false;
    }
    const size_t row = size_t(width) * 4;
    // Padding has to go before the flip. Swapping rows of a 6-row image padded to 8 would bring
    // the two padding rows to the top, and the final conversion expects rows of exactly width
    // pixels.
    if (padded.first != width || padded.second != height) {
        UInt8* cropped = AllocScratch(width, height);
        if (!cropped) {
            FreeMem1(pixels);
            FillErrorPattern(destination, gxFormat, width, height, padded.first, padded.second);
            return false;
        }
        for (int y = 0; y < height; ++y)
            memcpy(cropped + y * row, pixels + size_t(y) * padded.first * 4, row);
        // From here pixels owns the cropped image, so the one FreeMem1 at the end serves both
        // cases.
        FreeMem1(pixels);
        pixels = cropped;
    }
    // With an odd height the middle row stays: for 5 rows, 0 trades with 4 and 1 with 3.
    for (int y = 0; y < height / 2; ++y)
        std::swap_ranges(pixels + y * row, pixels + (y + 1) * row,
                         pixels + (height - 1 - y) * row);
    // The result can be ignored: RGB5A3 from RGBA32 is in the table, and the same sizes passed
    // LevelFits above.
    ConvertImage(false, destination, pixels, gxFormat, kTexFormatRGBA32, width, height, width,
                 height);
    FreeMem1(pixels);
    return true;
}

} // namespace wii
