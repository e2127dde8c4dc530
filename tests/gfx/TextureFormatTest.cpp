/*
 * Checks the arithmetic that turns a texture format and a size into bytes per texel and row, a GX
 * format, sides rounded to tiles and the size of a whole chain. Tables of literal results cover
 * ordinary input as well as unknown formats, negative sides and numbers near INT_MAX. The last
 * test compares the same size function with GXGetTexBufferSize over many shapes. The functions are
 * called directly, with no device and nothing carried over between cases.
 */
#include "gfx/Image.h"
#include "gfx/TextureFormat.h"

#include <sdk/gx.h>

#include <gtest/gtest.h>

#include <climits>

namespace {

using wii::kGxFormatInvalid;

TEST(TextureFormat, TablesForEveryNumberAFileCanHold) {
    struct Case {
        TextureFormat format;
        // 0 for compressed formats as well as for numbers that are no format, so a caller needs
        // `valid` to tell the two apart.
        int bytes;
        bool valid;
        int uploadedAs;
        // Set only for formats whose data is already laid out for GX. The others are invalid here
        // and have to be converted to `uploadedAs`.
        int native;
    };
    const Case cases[] = {
        {0, 0, false, kGxFormatInvalid, kGxFormatInvalid},
        {kTexFormatAlpha8, 1, true, GX_TF_I8, kGxFormatInvalid},
        {kTexFormatARGB4444, 2, true, GX_TF_RGB5A3, kGxFormatInvalid},
        {kTexFormatRGB24, 3, true, GX_TF_RGBA8, kGxFormatInvalid},
        {kTexFormatRGBA32, 4, true, GX_TF_RGBA8, kGxFormatInvalid},
        {kTexFormatARGB32, 4, true, GX_TF_RGBA8, kGxFormatInvalid},
        {6, 16, true, GX_TF_RGBA8, kGxFormatInvalid},
        {kTexFormatRGB565, 2, true, GX_TF_RGB565, kGxFormatInvalid},
        {kTexFormatBGR24, 3, true, GX_TF_RGBA8, kGxFormatInvalid},
        {9, 2, true, GX_TF_I8, kGxFormatInvalid},
        {kTexFormatDXT1, 0, true, GX_TF_CMPR, kGxFormatInvalid},
        {kTexFormatDXT3, 0, true, GX_TF_RGB5A3, kGxFormatInvalid},
        {kTexFormatDXT5, 0, true, GX_TF_RGB5A3, kGxFormatInvalid},
        {kTexFormatWiiI4, 1, true, GX_TF_I4, GX_TF_I4},
        {kTexFormatWiiI8, 1, true, GX_TF_I8, GX_TF_I8},
        {kTexFormatWiiIA4, 1, true, GX_TF_IA4, GX_TF_IA4},
        {kTexFormatWiiIA8, 2, true, GX_TF_IA8, GX_TF_IA8},
        {kTexFormatWiiRGB565, 2, true, GX_TF_RGB565, GX_TF_RGB565},
        {kTexFormatWiiRGB5A3, 2, true, GX_TF_RGB5A3, GX_TF_RGB5A3},
        {kTexFormatWiiRGBA8, 4, true, GX_TF_RGBA8, GX_TF_RGBA8},
        {kTexFormatWiiCMPR, 0, true, GX_TF_CMPR, GX_TF_CMPR},
        {21, 0, false, kGxFormatInvalid, kGxFormatInvalid},
        {1000, 0, false, kGxFormatInvalid, kGxFormatInvalid},
        {0xFFFFFFFFul, 0, false, kGxFormatInvalid, kGxFormatInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(GetBytesFromTextureFormat(c.format), c.bytes);
        EXPECT_EQ(IsValidTextureFormat(c.format), c.valid);
        EXPECT_EQ(wii::GetGxCompatibleFormat(c.format), c.uploadedAs);
        EXPECT_EQ(wii::GetNativeGxFormat(c.format), c.native);
    }
}

TEST(TextureFormat, RowBytes) {
    // I4 packs two texels into a byte and an odd width rounds down, so 7 gives 3, even though the
    // bytes-per-texel table says 1 for this format.
    EXPECT_EQ(GetRowBytesFromWidthAndFormat(7, kTexFormatWiiI4), 3);
    EXPECT_EQ(GetRowBytesFromWidthAndFormat(7, kTexFormatDXT1), 0);
    EXPECT_EQ(GetRowBytesFromWidthAndFormat(5, kTexFormatRGB24), 15);
    EXPECT_EQ(GetRowBytesFromWidthAndFormat(3, kTexFormatWiiRGBA8), 12);
    EXPECT_EQ(GetRowBytesFromWidthAndFormat(3, 6), 48);
    EXPECT_EQ(GetRowBytesFromWidthAndFormat(-4, kTexFormatRGBA32), 0);
    // 16 bytes times INT_MAX does not fit an int, so the result stops at INT_MAX and does not wrap
    // to a negative row.
    EXPECT_EQ(GetRowBytesFromWidthAndFormat(INT_MAX, 6), INT_MAX);
    EXPECT_EQ(GetRowBytesFromWidthAndFormat(100, 0xFFFFFFFFul), 0);
}

TEST(TextureFormat, GxBitsPerTexel) {
    const int fours[] = {GX_TF_I4, GX_TF_CMPR, 32, 48};
    const int sixteens[] = {GX_TF_IA8, GX_TF_RGB565, GX_TF_RGB5A3, 19, 35, 43, 44, 60};
    const int thirtyTwos[] = {GX_TF_RGBA8, 22, 38};
    // The default is 8 bits: numbers that are no GX format, negative ones included, end up here
    // beside the real 8-bit formats.
    const int eights[] = {GX_TF_I8, GX_TF_IA4, 7, 8, 9, 61, 1000, -1, INT_MIN};
    for (int f : fours)
        EXPECT_EQ(wii::GetGxTexFmtSize(f), 4) << f;
    for (int f : sixteens)
        EXPECT_EQ(wii::GetGxTexFmtSize(f), 16) << f;
    for (int f : thirtyTwos)
        EXPECT_EQ(wii::GetGxTexFmtSize(f), 32) << f;
    for (int f : eights)
        EXPECT_EQ(wii::GetGxTexFmtSize(f), 8) << f;
}

TEST(TextureFormat, RoundingToTiles) {
    struct Case {
        int format, width, height, roundedWidth, roundedHeight;
    };
    // Sides round up to whole tiles, so CMPR 9x1 with its 8x8 tiles becomes 16x8. Unknown formats
    // round as 8x8 and a negative side counts as 0. INT_MAX cannot be rounded up without overflow,
    // so it goes down to the largest multiple of the tile side.
    const Case cases[] = {
        {GX_TF_I4, 1, 1, 8, 8},      {GX_TF_I8, 1, 1, 8, 4},      {GX_TF_IA4, 6, 3, 8, 4},
        {GX_TF_IA8, 1, 1, 4, 4},     {GX_TF_RGB565, 5, 4, 8, 4},  {GX_TF_RGB5A3, 4, 9, 4, 12},
        {GX_TF_RGBA8, 1, 1, 4, 4},   {GX_TF_CMPR, 9, 1, 16, 8},   {99, 1, 1, 8, 8},
        {GX_TF_RGBA8, 0, 0, 0, 0},   {GX_TF_I8, -5, 3, 0, 4},
        {GX_TF_I4, INT_MAX, INT_MAX, INT_MAX & ~7, INT_MAX & ~7},
    };
    for (const Case& c : cases) {
        std::pair<int, int> r = wii::RoundGxTextureDimensionsToBlocks(c.format, c.width, c.height);
        EXPECT_EQ(r, std::make_pair(c.roundedWidth, c.roundedHeight))
            << c.format << " " << c.width << "x" << c.height;
    }
}

TEST(TextureFormat, LevelAndChainSizes) {
    // Even one texel costs a whole tile: 4x4 texels of 4 bytes make 64 bytes for RGBA8, and 8x8
    // texels of half a byte make 32 for I4.
    EXPECT_EQ(wii::GetGxTextureSize(GX_TF_RGBA8, 1, 1), 64u);
    EXPECT_EQ(wii::GetGxTextureSize(GX_TF_I4, 1, 1), 32u);
    EXPECT_EQ(wii::GetGxTextureSize(GX_TF_CMPR, 1, 1), 32u);
    EXPECT_EQ(wii::GetGxTextureSize(GX_TF_IA4, 6, 3), 32u);
    EXPECT_EQ(wii::GetGxTextureSize(GX_TF_RGB565, 640, 480), 614400u);
    EXPECT_EQ(wii::GetGxTextureSize(GX_TF_RGBA8, 0, 0), 0u);
    EXPECT_EQ(wii::GetGxTextureSize(GX_TF_RGBA8, -3, 4), 0u);

    // The levels shrink by a factor of four until the tile size stops them: 4x4, 2x2 and 1x1 take
    // 64 bytes each.
    EXPECT_EQ(wii::GetGxTextureSize(GX_TF_RGBA8, 256, 256, 9),
              262144u + 65536 + 16384 + 4096 + 1024 + 256 + 64 + 64 + 64);
    // Levels past 1x1 keep adding 1x1 levels.
    EXPECT_EQ(wii::GetGxTextureSize(GX_TF_RGBA8, 2, 1, 5), 5 * 64u);
    EXPECT_EQ(wii::GetGxTextureSize(GX_TF_RGBA8, 16, 16, 0), 0u);
    EXPECT_EQ(wii::GetGxTextureSize(GX_TF_RGBA8, 16, 16, -7), 0u);

    // Counts no heap could hold saturate instead of wrapping to something small.
    EXPECT_EQ(wii::GetGxTextureSize(GX_TF_RGBA8, 1, 1, INT_MAX), 0xFFFFFFFFu);
    EXPECT_EQ(wii::GetGxTextureSize(GX_TF_RGBA8, INT_MAX, INT_MAX), 0xFFFFFFFFu);
    EXPECT_EQ(wii::GetGxTextureSize(GX_TF_RGBA8, INT_MAX, INT_MAX, INT_MAX), 0xFFFFFFFFu);
    // 65536 x 65536 one-byte texels are 2 to the 32nd, one more than 32 bits hold. The I4 case
    // below is half of that and still fits, so it must come out exact.
    EXPECT_EQ(wii::GetGxTextureSize(GX_TF_I8, 65536, 65536), 0xFFFFFFFFu);
    EXPECT_EQ(wii::GetGxTextureSize(GX_TF_I4, 65536, 65536), 0x80000000u);
}

TEST(TextureFormat, SizesAgreeWithTheGraphicsProcessor) {
    const int formats[] = {GX_TF_I4,     GX_TF_I8,     GX_TF_IA4,   GX_TF_IA8,
                           GX_TF_RGB565, GX_TF_RGB5A3, GX_TF_RGBA8, GX_TF_CMPR};
    const int sides[][2] = {{1, 1},   {3, 5},    {7, 9},    {8, 8},      {12, 4},
                            {640, 480}, {1024, 1024}, {1023, 17}, {1, 1024}, {65535, 3}};
    for (int format : formats)
        for (const auto& side : sides) {
            // GX takes the sides as u16, so 65535 is the largest usable here; a bigger one would
            // be cut by the casts and the comparison would mean nothing.
            int w = side[0], h = side[1];
            SCOPED_TRACE(testing::Message() << format << " " << w << "x" << h);
            EXPECT_EQ(wii::GetGxTextureSize(format, w, h),
                      GXGetTexBufferSize(u16(w), u16(h), u32(format), GX_FALSE, 0));
            int full = CalculateMipMapCount3D(w, h, 1);
            // full + 3 asks for more levels than the chain has, to check that both sides go on
            // counting 1x1 levels in the same way.
            for (int levels : {1, 2, full, full + 3})
                EXPECT_EQ(wii::GetGxTextureSize(format, w, h, levels),
                          GXGetTexBufferSize(u16(w), u16(h), u32(format), GX_TRUE, u8(levels)))
                    << levels << " levels";
        }
}

} // namespace
