/*
 * Checks texture conversion to GX tile formats by comparing output bytes with fixed patterns, and
 * by decoding converted levels and comparing the pixels with colours computed here. Most tests go
 * through Convert, which fills a Level sized for the format and followed by guard bytes, so wrong
 * texels and writes past the end both show up. SourceColor and Expected form a separate model of
 * the arithmetic, which the round-trip test applies to the pairs from DirectPairs. The remaining
 * tests cover failure: some calls must leave the destination untouched, others must fill it with
 * an error pattern, and the guard must survive.
 */
#include "ImageFixtures.h"

#include "gfx/DXTDecompression.h"
#include "gfx/Image.h"
#include "gfx/WiiTextureConversion.h"
#include "support/LogCapture.h"

#include <sdk/gx.h>
#include <sdk/gxtexdecode.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

using gfxtest::BytesMatch;

// A pattern has two hex digits per byte, so n padding bytes take 2n dashes. They stand in tile
// positions outside the image, whose values these tests leave open.
std::string Pad(int bytes) { return std::string(2 * bytes, '-'); }

// A destination of the level's size and a guard after it.
struct Level {
    // Holds the level and its guard in one buffer, so comparing two of these vectors compares the
    // guards as well.
    std::vector<UInt8> bytes;
    UInt32 size;
    // The level itself starts as 0xCD too, not just the 64 guard bytes. Tests can therefore tell
    // that a rejected call wrote nothing by comparing the whole buffer with 0xCD.
    Level(int gx, int w, int h) : size(wii::GetGxTextureSize(gx, w, h)) {
        bytes.assign(size + 64, 0xCD);
    }
    UInt8* data() { return bytes.data(); }
    bool GuardIntact() const {
        // Starts at size, the first byte past the level. A stray write of 0xCD itself would not be
        // noticed.
        for (size_t i = size; i < bytes.size(); ++i)
            if (bytes[i] != 0xCD)
                return false;
        return true;
    }
};

// Converts with the tile-rounded padded size, as the texture upload does.
Level Convert(int gx, TextureFormat source, const UInt8* pixels, int w, int h, bool swap = false) {
    Level level(gx, w, h);
    // For example, 5x3 in a format with 4x4 tiles gives 8x4.
    std::pair<int, int> padded = wii::RoundGxTextureDimensionsToBlocks(gx, w, h);
    // The result is dropped here, so callers judge success from the bytes. Tests of the return
    // value call ConvertImage directly.
    wii::ConvertImage(swap, level.data(), pixels, gx, source, w, h, padded.first, padded.second);
    return level;
}

TEST(WiiTextureConversion, GoldenIntensityTiles) {
    // 12x4 Alpha8 to I4: two tiles, both partial; the low nibbles are dropped.
    std::vector<UInt8> alpha(12 * 4);
    // The high nibble counts x + y, so each row starts one higher than the row above and a
    // misplaced texel shows. In the second tile only x = 8 to 11 exist, which is why row 0 reads
    // 89AB and then four open digits.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 12; ++x)
            alpha[y * 12 + x] = UInt8(((x + y) & 15) << 4 | 0x0F);
    Level i4 = Convert(GX_TF_I4, kTexFormatAlpha8, alpha.data(), 12, 4);
    ASSERT_EQ(i4.size, 64u);
    EXPECT_TRUE(BytesMatch(i4.data(), ("01234567 12345678 23456789 3456789A" + Pad(16) +
                                       "89AB---- 9ABC---- ABCD---- BCDE----" + Pad(16))
                                          .c_str()));
    EXPECT_TRUE(i4.GuardIntact());

    // The luma weights 77, 150 and 29 add up to 256. White gives 256 * 255 = 65280, and its top
    // four bits are F. Red gives 77 * 255 = 19635, which is 4 after a shift by 12 and 76, or 0x4C,
    // after a shift by 8.
    std::vector<UInt8> white(8 * 8 * 3, 0xFF), red(8 * 8 * 3, 0);
    for (int i = 0; i < 64; ++i)
        red[3 * i] = 255;
    EXPECT_TRUE(BytesMatch(Convert(GX_TF_I4, kTexFormatRGB24, white.data(), 8, 8).data(),
                           std::string(64, 'F').c_str()));
    EXPECT_TRUE(BytesMatch(Convert(GX_TF_I4, kTexFormatRGB24, red.data(), 8, 8).data(),
                           std::string(64, '4').c_str()));
    std::string i8;
    for (int i = 0; i < 64; ++i)
        i8 += "4C";
    EXPECT_TRUE(BytesMatch(Convert(GX_TF_I8, kTexFormatRGB24, red.data(), 8, 8).data(), i8.c_str()));
}

TEST(WiiTextureConversion, GoldenColourTexels) {
    // The two alphas lie on either side of the RGB5A3 switch. At 224 the texel has its top bit set
    // and 5 bits per colour: 31, 16, 2 packs to FE02. At 223 the top bit is clear, alpha keeps 3
    // bits (6) and the colours 4 bits each (F, 8, 1), which packs to 6F81.
    const UInt8 opaque[4] = {0xFF, 0x80, 0x10, 224}, translucent[4] = {0xFF, 0x80, 0x10, 223};
    EXPECT_TRUE(BytesMatch(Convert(GX_TF_RGB5A3, kTexFormatRGBA32, opaque, 1, 1).data(),
                           ("FE02" + Pad(30)).c_str()));
    EXPECT_TRUE(BytesMatch(Convert(GX_TF_RGB5A3, kTexFormatRGBA32, translucent, 1, 1).data(),
                           ("6F81" + Pad(30)).c_str()));
    const UInt8 rgba[4] = {0x11, 0x22, 0x33, 0x44};
    // An RGBA8 tile takes 64 bytes: alpha and red pairs for its 16 texels in the first 32, green
    // and blue pairs in the last 32. One pixel thus lands at offsets 0 and 32.
    Level rgba8 = Convert(GX_TF_RGBA8, kTexFormatRGBA32, rgba, 1, 1);
    EXPECT_TRUE(BytesMatch(rgba8.data(), ("4411" + Pad(30) + "2233" + Pad(30)).c_str()));
    EXPECT_TRUE(rgba8.GuardIntact());
    // Big-endian 16-bit sources: ARGB4444 0xF8C4, RGB565 0xF81F.
    const UInt8 argb4444[2] = {0xF8, 0xC4}, rgb565[2] = {0xF8, 0x1F};
    // Nibbles widen by repetition, so A=F, R=8, G=C, B=4 become FF, 88, CC, 44.
    EXPECT_TRUE(BytesMatch(Convert(GX_TF_RGBA8, kTexFormatARGB4444, argb4444, 1, 1).data(),
                           ("FF88" + Pad(30) + "CC44" + Pad(30)).c_str()));
    EXPECT_TRUE(BytesMatch(Convert(GX_TF_RGBA8, kTexFormatRGB565, rgb565, 1, 1).data(),
                           ("FFFF" + Pad(30) + "00FF" + Pad(30)).c_str()));
    EXPECT_TRUE(BytesMatch(Convert(GX_TF_RGB565, kTexFormatRGB565, rgb565, 1, 1).data(),
                           ("F81F" + Pad(30)).c_str()));
    // IA8: alpha, then intensity; IA4: alpha nibble high.
    EXPECT_TRUE(BytesMatch(Convert(GX_TF_IA8, kTexFormatRGBA32, rgba, 1, 1).data(),
                           ("441E" + Pad(30)).c_str()));
    // The luma sum of 0x11, 0x22, 0x33 is 1309 + 5100 + 1479 = 7888. That is 0x1E after a shift by
    // 8, as in the IA8 texel above, and 1 after a shift by 12, giving 41 here.
    EXPECT_TRUE(BytesMatch(Convert(GX_TF_IA4, kTexFormatRGBA32, rgba, 1, 1).data(),
                           ("41" + Pad(31)).c_str()));
}

TEST(WiiTextureConversion, GoldenCompressedTiles) {
    // One DXT1 block: little-endian colours, leftmost texel in the low bits. In CMPR the
    // colours are big-endian and the leftmost texel is in the top bits.
    const UInt8 block[8] = {0x34, 0x12, 0x78, 0x56, 0xE4, 0x1B, 0x00, 0xFF};
    EXPECT_TRUE(BytesMatch(Convert(GX_TF_CMPR, kTexFormatDXT1, block, 2, 2).data(),
                           ("12345678 1BE400FF" + Pad(24)).c_str()));

    // 12x12: 3x3 blocks in 2x2 tiles of 2x2 blocks, top-left, top-right, bottom-left,
    // bottom-right.
    std::vector<UInt8> blocks(9 * 8, 0);
    // Each block is tagged with its number plus one in the low byte of its first colour. After the
    // byte swap that tag is the second byte, hence the leading "000" in b.
    for (int n = 0; n < 9; ++n)
        blocks[8 * n] = UInt8(n + 1);
    auto b = [](int n) { return "000" + std::to_string(n + 1) + "000000000000"; };
    // Source blocks are numbered row by row, three to a row, so the first tile takes 0, 1 from the
    // top row and 3, 4 from the next. The right and bottom tiles have gaps where the image has no
    // block.
    std::string expected = b(0) + b(1) + b(3) + b(4) +   //
                           b(2) + Pad(8) + b(5) + Pad(8) + //
                           b(6) + b(7) + Pad(16) +       //
                           b(8) + Pad(24);
    Level cmpr = Convert(GX_TF_CMPR, kTexFormatDXT1, blocks.data(), 12, 12);
    ASSERT_EQ(cmpr.size, 128u);
    EXPECT_TRUE(BytesMatch(cmpr.data(), expected.c_str()));
    EXPECT_TRUE(cmpr.GuardIntact());
}

// These pairs have no direct converter in DirectPairs. The result must equal decompressing to
// RGBA32 first and converting that.
TEST(WiiTextureConversion, CompressedSourcesPassThroughDecompression) {
    struct Case {
        TextureFormat source;
        int gx, w, h;
    };
    const Case cases[] = {{kTexFormatDXT5, GX_TF_RGB5A3, 8, 8},
                          {kTexFormatDXT3, GX_TF_RGBA8, 4, 4},
                          {kTexFormatDXT1, GX_TF_RGB565, 5, 3}};
    for (const Case& c : cases) {
        std::vector<UInt8> dxt = gfxtest::RandomBytes(size_t(CalculateImageSize(c.w, c.h, c.source)), 3);
        std::pair<int, int> padded = wii::RoundGxTextureDimensionsToBlocks(c.gx, c.w, c.h);
        std::vector<UInt8> decoded(size_t(padded.first) * padded.second * 4);
        // Decompresses to the padded size, 8x4 for the 5x3 case, because the comparison below
        // covers whole buffers, including the texels between the image edge and the tile edge.
        DecompressDXT(c.source, c.w, c.h, dxt.data(), padded.first, padded.second, decoded.data());
        Level expected = Convert(c.gx, kTexFormatRGBA32, decoded.data(), padded.first, padded.second);
        Level actual = Convert(c.gx, c.source, dxt.data(), c.w, c.h);
        EXPECT_EQ(actual.bytes, expected.bytes) << c.source << " to " << c.gx;
    }
}

TEST(WiiTextureConversion, UnsupportedPairsShowTheErrorPattern) {
    struct Case {
        int gx;
        TextureFormat source;
        int w, h;
    };
    // Each size is chosen to make a level of exactly 64 bytes, even for the unknown format 99, so
    // one expected string serves every case.
    const Case cases[] = {
        {GX_TF_CMPR, kTexFormatDXT3, 16, 8}, {GX_TF_RGBA8, 6, 4, 4},
        {GX_TF_I8, 9, 8, 8},                 {GX_TF_IA4, kTexFormatDXT1, 8, 8},
        {GX_TF_IA8, 9, 4, 8},                {GX_TF_IA4, kTexFormatWiiI8, 8, 8},
        {GX_TF_RGB565, 0, 4, 8},             {GX_TF_I4, kTexFormatARGB32, 16, 8},
        {99, kTexFormatRGB24, 8, 8},         {GX_TF_RGB5A3, 0xFFFFFFFFul, 4, 8},
    };
    std::vector<UInt8> source(4096, 0x5A);
    for (const Case& c : cases) {
        Level level(c.gx, c.w, c.h);
        ASSERT_EQ(level.size, 64u) << c.gx;
        std::pair<int, int> padded = wii::RoundGxTextureDimensionsToBlocks(c.gx, c.w, c.h);
        EXPECT_FALSE(wii::ConvertImage(false, level.data(), source.data(), c.gx, c.source, c.w,
                                       c.h, padded.first, padded.second));
        // The error pattern is 32 bytes of FF followed by 32 bytes of 80.
        std::string expected;
        for (int k = 0; k < 32; ++k)
            expected += "FF";
        for (int k = 0; k < 32; ++k)
            expected += "80";
        EXPECT_TRUE(BytesMatch(level.data(), expected.c_str())) << c.gx << " from " << c.source;
        EXPECT_TRUE(level.GuardIntact());
    }
}

// What a texel decodes to after conversion: the source pixel read as a colour, then narrowed
// to the GX format and widened again by the graphics processor.
struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// Reads 16-bit pixels high byte first, whatever the host's byte order. Alpha8 spreads its value
// over all four channels, so its luma is the value itself. A format not listed gives -1, which is
// outside the range of a byte.
Rgba SourceColor(TextureFormat f, const UInt8* p) {
    switch (f) {
    case kTexFormatAlpha8:
        return {p[0], p[0], p[0], p[0]};
    case kTexFormatARGB4444:
        return {(p[0] & 15) * 17, (p[1] >> 4) * 17, (p[1] & 15) * 17, (p[0] >> 4) * 17};
    case kTexFormatRGB24:
        return {p[0], p[1], p[2], 255};
    case kTexFormatBGR24:
        return {p[2], p[1], p[0], 255};
    case kTexFormatRGBA32:
        return {p[0], p[1], p[2], p[3]};
    case kTexFormatARGB32:
        return {p[1], p[2], p[3], p[0]};
    case kTexFormatRGB565: {
        int v = p[0] << 8 | p[1], r = v >> 11, g = (v >> 5) & 63, b = v & 31;
        return {r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2, 255};
    }
    }
    return {-1, -1, -1, -1};
}

// These widen a value of 3 to 6 bits to 8 by repeating its high bits, so zero stays 0 and the
// maximum becomes 255. For example E3(6) = 192 | 24 | 3 = 219. Inputs must already fit their
// width.
int E3(int v) { return v << 5 | v << 2 | v >> 1; }
int E4(int v) { return v * 17; }
int E5(int v) { return v << 3 | v >> 2; }
int E6(int v) { return v << 2 | v >> 4; }

Rgba Expected(int gx, Rgba c) {
    // At most 256 * 255 = 65280, so a shift by 8 yields 0 to 255 and a shift by 12 yields 0 to 15
    // without clamping.
    int sum = 77 * c.r + 150 * c.g + 29 * c.b;
    switch (gx) {
    case GX_TF_I4:
        // The intensity-only formats also return the intensity as alpha, unlike IA4 and IA8, which
        // carry their own.
        return {E4(sum >> 12), E4(sum >> 12), E4(sum >> 12), E4(sum >> 12)};
    case GX_TF_I8:
        return {sum >> 8, sum >> 8, sum >> 8, sum >> 8};
    case GX_TF_IA4:
        return {E4(sum >> 12), E4(sum >> 12), E4(sum >> 12), E4(c.a >> 4)};
    case GX_TF_IA8:
        return {sum >> 8, sum >> 8, sum >> 8, c.a};
    case GX_TF_RGB565:
        return {E5(c.r >> 3), E6(c.g >> 2), E5(c.b >> 3), 255};
    case GX_TF_RGB5A3:
        // Must use the same threshold as the converter: from 224 up, alpha is dropped and reads
        // back as 255.
        if (c.a >= 224)
            return {E5(c.r >> 3), E5(c.g >> 3), E5(c.b >> 3), 255};
        return {E4(c.r >> 4), E4(c.g >> 4), E4(c.b >> 4), E3(c.a >> 5)};
    default:
        return c;
    }
}

struct Pair {
    int gx;
    TextureFormat source;
};
const TextureFormat kOnePixelSources[] = {kTexFormatAlpha8, kTexFormatARGB4444, kTexFormatRGB24,
                                          kTexFormatARGB32, kTexFormatRGB565,   kTexFormatBGR24,
                                          kTexFormatRGBA32};
// Five pairs are listed, and the loop adds 5 * 7 = 35 less the two it skips, Alpha8 to RGB5A3 and
// to RGBA8. That makes the 38 the round-trip test asserts.
std::vector<Pair> DirectPairs() {
    std::vector<Pair> pairs = {{GX_TF_I4, kTexFormatAlpha8},
                               {GX_TF_I4, kTexFormatRGB24},
                               {GX_TF_I8, kTexFormatAlpha8},
                               {GX_TF_I8, kTexFormatRGB24},
                               {GX_TF_CMPR, kTexFormatDXT1}};
    for (int gx : {GX_TF_IA4, GX_TF_IA8, GX_TF_RGB565, GX_TF_RGB5A3, GX_TF_RGBA8})
        for (TextureFormat f : kOnePixelSources)
            if (f != kTexFormatAlpha8 || gx == GX_TF_IA4 || gx == GX_TF_IA8 || gx == GX_TF_RGB565)
                pairs.push_back({gx, f});
    return pairs;
}

TEST(WiiTextureConversion, EveryDirectPairRoundTripsThroughTheDecoder) {
    const std::vector<Pair> pairs = DirectPairs();
    ASSERT_EQ(pairs.size(), 38u);
    // The small sizes leave tiles partly filled in both directions; 640x480 fills whole tiles.
    const int sizes[][2] = {{1, 1}, {3, 5}, {7, 9}, {640, 480}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        // One random image of each source format, shared by its pairs.
        std::vector<UInt8> sources[kTexFormatDXT1 + 1];
        for (const Pair& p : pairs)
            if (sources[p.source].empty())
                sources[p.source] = gfxtest::RandomBytes(
                    size_t(CalculateImageSize(w, h, p.source)), UInt32(p.source * 1000 + w));
        for (const Pair& p : pairs) {
            SCOPED_TRACE(testing::Message() << "GX " << p.gx << " from " << p.source << ", " << w
                                            << "x" << h);
            const std::vector<UInt8>& source = sources[p.source];
            Level level = Convert(p.gx, p.source, source.data(), w, h);
            ASSERT_TRUE(level.GuardIntact());
            std::vector<UInt8> decoded(size_t(w) * h * 4);
            ASSERT_TRUE(GXHostDecodeTexture(level.data(), u16(w), u16(h), u32(p.gx),
                                            decoded.data(), u32(w) * 4));
            // CMPR has no per-pixel source to feed the colour model, so the decoder's output is
            // compared with DecompressDXT of the original blocks.
            if (p.gx == GX_TF_CMPR) {
                std::vector<UInt8> expected(decoded.size());
                DecompressDXT(kTexFormatDXT1, w, h, source.data(), w, h, expected.data());
                ASSERT_EQ(decoded, expected);
                continue;
            }
            const int bpp = GetBytesFromTextureFormat(p.source);
            int bad = -1;
            // Stops at the first mismatch, so a broken converter reports one pixel per pair and
            // size instead of up to 307200.
            for (int i = 0; i < w * h && bad < 0; ++i) {
                Rgba want = Expected(p.gx, SourceColor(p.source, &source[size_t(i) * bpp]));
                const UInt8* got = &decoded[size_t(i) * 4];
                if (got[0] != want.r || got[1] != want.g || got[2] != want.b || got[3] != want.a)
                    bad = i;
            }
            EXPECT_EQ(bad, -1) << "first wrong pixel at " << bad % w << "," << bad / w;
        }
    }
}

TEST(WiiTextureConversion, SwappedConvertersExchangeEverySixteenBitUnit) {
    for (const Pair& p : DirectPairs()) {
        std::vector<UInt8> source = gfxtest::RandomBytes(size_t(CalculateImageSize(7, 9, p.source)), 9);
        Level plain = Convert(p.gx, p.source, source.data(), 7, 9, false);
        Level swapped = Convert(p.gx, p.source, source.data(), 7, 9, true);
        // For these pairs the swap flag must change nothing. A new direct converter whose output
        // ignores the flag has to be added here.
        bool byteStores = (p.gx == GX_TF_I4 && p.source == kTexFormatRGB24) ||
                          (p.gx == GX_TF_I8 && p.source == kTexFormatAlpha8) ||
                          p.gx == GX_TF_IA4 || p.gx == GX_TF_CMPR;
        // SwapPairs runs over the guard too, which is harmless because its bytes are all equal.
        EXPECT_EQ(swapped.bytes, byteStores ? plain.bytes : gfxtest::SwapPairs(plain.bytes))
            << "GX " << p.gx << " from " << p.source;
    }
}

TEST(WiiTextureConversion, DecodesRGB5A3Back) {
    // Texels 0x8000, 0x7FFF and 0x0000, then padding of the 4x4 tile.
    UInt8 level[32] = {0x80, 0x00, 0x7F, 0xFF, 0x00, 0x00};
    std::vector<UInt8> pixels(4 * 4 * 4, 0xEE);
    ASSERT_TRUE(wii::UnpackImage(level, GX_TF_RGB5A3, 3, 1, pixels.data()));
    EXPECT_TRUE(BytesMatch(pixels.data(), "000000FF FFFFFFFF 00000000"));
    EXPECT_FALSE(wii::UnpackImage(level, GX_TF_RGBA8, 1, 1, pixels.data()));
}

TEST(WiiTextureConversion, FlipTurnsALevelUpsideDown) {
    std::vector<UInt8> rgba = gfxtest::RandomBytes(6 * 6 * 4, 21);
    // Six rows do not fill the second row of tiles. A flip of the padded level would bring rows 6
    // and 7 to the top, whereas row 0 must come from row 5.
    Level original = Convert(GX_TF_RGB5A3, kTexFormatRGBA32, rgba.data(), 6, 6);
    Level flipped(GX_TF_RGB5A3, 6, 6);
    ASSERT_TRUE(wii::FlipImageVertically(original.data(), GX_TF_RGB5A3, 6, 6, flipped.data()));
    EXPECT_TRUE(flipped.GuardIntact());
    // Both levels are compared after decoding, so the precision lost in going to RGB5A3 affects
    // them alike. The pitch of 24 is 6 pixels of 4 bytes.
    std::vector<UInt8> a(6 * 6 * 4), b(6 * 6 * 4);
    GXHostDecodeTexture(original.data(), 6, 6, GX_TF_RGB5A3, a.data(), 24);
    GXHostDecodeTexture(flipped.data(), 6, 6, GX_TF_RGB5A3, b.data(), 24);
    for (int y = 0; y < 6; ++y)
        EXPECT_EQ(std::vector<UInt8>(b.begin() + y * 24, b.begin() + y * 24 + 24),
                  std::vector<UInt8>(a.begin() + (5 - y) * 24, a.begin() + (5 - y) * 24 + 24))
            << "row " << y;

    // A format it cannot decode gives the error pattern.
    Level rgba8(GX_TF_RGBA8, 4, 4), out(GX_TF_RGBA8, 4, 4);
    EXPECT_FALSE(wii::FlipImageVertically(rgba8.data(), GX_TF_RGBA8, 4, 4, out.data()));
    EXPECT_EQ(out.bytes[0], 0xFF);
    EXPECT_EQ(out.bytes[32], 0x80);
    EXPECT_TRUE(out.GuardIntact());
}

TEST(WiiTextureConversion, BadSizesAndFormatsStayInBounds) {
    testsupport::LogCapture log;
    std::vector<UInt8> source = gfxtest::RandomBytes(4096, 1);
    const int gxFormats[] = {GX_TF_I4,   GX_TF_I8,    GX_TF_IA4, GX_TF_IA8, GX_TF_RGB565,
                             GX_TF_RGB5A3, GX_TF_RGBA8, GX_TF_CMPR, 7,       60, -1, INT_MAX};
    // Mixes valid and invalid pairs, so the return value is not checked, only the guard.
    for (int gx : gxFormats)
        for (TextureFormat f = 0; f <= 22; ++f) {
            Level level(gx, 5, 3);
            // Padded sizes larger or smaller than the tiles must not reach past the level.
            for (auto padded : {std::make_pair(5, 3), std::make_pair(64, 64), std::make_pair(0, 0),
                                std::make_pair(-8, INT_MAX)}) {
                wii::ConvertImage(false, level.data(), source.data(), gx, f, 5, 3, padded.first,
                                  padded.second);
                ASSERT_TRUE(level.GuardIntact()) << gx << " from " << f;
            }
        }

    // Sizes of zero or below are refused without a log entry and without the error pattern, so the
    // level must still be all 0xCD.
    Level level(GX_TF_RGBA8, 4, 4);
    for (auto size : {std::make_pair(0, 4), std::make_pair(4, -1), std::make_pair(INT_MIN, 4)})
        EXPECT_FALSE(wii::ConvertImage(false, level.data(), source.data(), GX_TF_RGBA8,
                                       kTexFormatRGB24, size.first, size.second, 4, 4));
    EXPECT_EQ(level.bytes, std::vector<UInt8>(level.bytes.size(), 0xCD));
    // Has to come before the oversized calls, which do log. It also covers the format loop above.
    EXPECT_TRUE(log.Entries().empty());

    // Oversized images are logged and refused before anything is written, as the final comparison
    // with 0xCD shows.
    EXPECT_FALSE(wii::ConvertImage(false, level.data(), source.data(), GX_TF_RGBA8,
                                   kTexFormatRGB24, INT_MAX, INT_MAX, INT_MAX, INT_MAX));
    EXPECT_FALSE(wii::FlipImageVertically(source.data(), GX_TF_RGB5A3, 65535, 65535, level.data()));
    EXPECT_FALSE(wii::UnpackImage(source.data(), GX_TF_RGB5A3, INT_MAX, 1, level.data()));
    EXPECT_TRUE(log.Contains("Texture of 2147483647x2147483647 is too large to convert"));
    EXPECT_TRUE(log.Contains("Texture of 65535x65535 is too large to convert"));
    EXPECT_EQ(level.bytes, std::vector<UInt8>(level.bytes.size(), 0xCD));
}

TEST(WiiTextureConversion, ScratchMemoryRunningOutShowsTheErrorPattern) {
    // 2560 x 2560 32-bit pixels need more scratch than MEM1 has.
    testsupport::LogCapture log;
    // At 4 bytes per pixel this comes to 26214400 bytes, or 25 MiB, against the 24 MiB of MEM1.
    const int side = 2560;
    std::vector<UInt8> dxt5(size_t(CalculateImageSize(side, side, kTexFormatDXT5)), 0);
    Level level(GX_TF_RGB5A3, side, side);
    EXPECT_FALSE(wii::ConvertImage(false, level.data(), dxt5.data(), GX_TF_RGB5A3, kTexFormatDXT5,
                                   side, side, side, side));
    EXPECT_TRUE(log.Contains("Could not allocate a 2560x2560 scratch image"));
    // Unlike a refused size, a failed allocation does fill the level. The level is a multiple of
    // 64 bytes long, so the pattern ends on a run of 80.
    EXPECT_EQ(level.bytes[0], 0xFF);
    EXPECT_EQ(level.bytes[32], 0x80);
    EXPECT_EQ(level.bytes[level.size - 1], 0x80);
    EXPECT_TRUE(level.GuardIntact());

    // Without this the message from the conversion would satisfy the check on the flip.
    log.Clear();
    Level flipped(GX_TF_RGB5A3, side, side);
    EXPECT_FALSE(wii::FlipImageVertically(level.data(), GX_TF_RGB5A3, side, side, flipped.data()));
    EXPECT_TRUE(log.Contains("Could not allocate"));
    EXPECT_EQ(flipped.bytes[32], 0x80);
    EXPECT_TRUE(flipped.GuardIntact());
}

} // namespace
