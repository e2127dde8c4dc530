// The sdk's texel decoder on hand-assembled tiles of every format.
#include "ImageFixtures.h"

#include <sdk/gx.h>
#include <sdk/gxtexdecode.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Texel {
    u32 x, y;
    u8 r, g, b, a;
};

// Each colour starts as 1, 2, 3, 4, so a decoder that reports success without writing a channel
// fails the comparison unless that channel happens to expect the same small value. A refused texel
// ends this helper at once, but the calling test goes on to its next step.
void ExpectTexels(const std::vector<u8>& data, u16 w, u16 h, u32 format,
                  std::initializer_list<Texel> texels) {
    for (const Texel& t : texels) {
        GXColor c = {1, 2, 3, 4};
        ASSERT_TRUE(GXHostDecodeTexel(data.data(), w, h, format, t.x, t.y, &c))
            << format << " " << t.x << "," << t.y;
        EXPECT_EQ(c.r, t.r) << format << " " << t.x << "," << t.y;
        EXPECT_EQ(c.g, t.g) << format << " " << t.x << "," << t.y;
        EXPECT_EQ(c.b, t.b) << format << " " << t.x << "," << t.y;
        EXPECT_EQ(c.a, t.a) << format << " " << t.x << "," << t.y;
    }
}

TEST(GXTextureDecode, IntensityFormats) {
    // I4, 16x8: two tiles; the left texel of a byte is its high nibble.
    std::vector<u8> i4(64, 0);
    // Four-bit values widen by a factor of 17: the high nibble 1 gives 17 for texel (0, 0) and the
    // low nibble F gives 255 for (1, 0).
    i4[0] = 0x1F;
    // A row of an I4 tile takes four bytes, so row 7 starts at byte 28; the low nibble A becomes
    // 170 at texel 7.
    i4[4 * 7 + 3] = 0x0A; // row 7, texels 6 and 7
    i4[32] = 0xC0;        // second tile, texel (8, 0)
    ExpectTexels(i4, 16, 8, GX_TF_I4,
                 {{0, 0, 17, 17, 17, 17}, {1, 0, 255, 255, 255, 255}, {7, 7, 170, 170, 170, 170},
                  {8, 0, 204, 204, 204, 204}});

    // I8, 12x8: tiles of 8x4, two across.
    std::vector<u8> i8(4 * 32, 0);
    i8[2 * 8 + 3] = 19;           // tile 0, (3, 2)
    // Width 12 rounds up to two tiles across, so (9, 5) lies in tile column 1 of tile row 1, which
    // is tile 1 * 2 + 1 = 3. Inside that tile it is texel (1, 1), at byte 1 * 8 + 1.
    i8[3 * 32 + 1 * 8 + 1] = 200; // tile 3, (9, 5)
    ExpectTexels(i8, 12, 8, GX_TF_I8, {{3, 2, 19, 19, 19, 19}, {9, 5, 200, 200, 200, 200}});

    std::vector<u8> ia4(32, 0);
    ia4[8 + 2] = 0xA5; // (2, 1): alpha 0xA, intensity 0x5
    ExpectTexels(ia4, 8, 4, GX_TF_IA4, {{2, 1, 0x55, 0x55, 0x55, 0xAA}});

    std::vector<u8> ia8(32, 0);
    // Two bytes a texel and four texels a row put (1, 3) at texel 13, bytes 26 and 27.
    ia8[2 * (3 * 4 + 1)] = 0x80; // (1, 3): alpha, then intensity
    ia8[2 * (3 * 4 + 1) + 1] = 0x40;
    ExpectTexels(ia8, 4, 4, GX_TF_IA8, {{1, 3, 0x40, 0x40, 0x40, 0x80}});
}

TEST(GXTextureDecode, ColourFormats) {
    // Texels are big-endian. The last one, 0x8410, holds 16, 32 and 16: five bits widen as 16 << 3
    // | 16 >> 2 = 132 and six bits as 32 << 2 | 32 >> 4 = 130.
    const std::vector<u8> rgb565 = {0xF8, 0x00, 0x07, 0xE0, 0x00, 0x1F, 0x84, 0x10};
    std::vector<u8> t565(rgb565);
    t565.resize(32);
    ExpectTexels(t565, 4, 4, GX_TF_RGB565,
                 {{0, 0, 255, 0, 0, 255}, {1, 0, 0, 255, 0, 255}, {2, 0, 0, 0, 255, 255},
                  {3, 0, 132, 130, 132, 255}});

    // The top bit selects the layout: set means opaque 5:5:5, clear means three bits of alpha and
    // 4:4:4 colour. So 0x3A5F splits into alpha 3, then A, 5 and F; the alpha bits 011 repeat to
    // 01101101, which is 109, and the colours become 170, 85 and 255.
    std::vector<u8> t5a3 = {0x80, 0x00, 0x7F, 0xFF, 0x00, 0x00, 0xFC, 0x00, 0x3A, 0x5F};
    t5a3.resize(32);
    ExpectTexels(t5a3, 4, 4, GX_TF_RGB5A3,
                 {{0, 0, 0, 0, 0, 255},
                  {1, 0, 255, 255, 255, 255},
                  {2, 0, 0, 0, 0, 0},
                  {3, 0, 255, 0, 0, 255},
                  {0, 1, 170, 85, 255, 109}});

    // RGBA8: (A, R) pairs, then (G, B) pairs 32 bytes on.
    std::vector<u8> rgba8(64, 0);
    // Texel (1, 1) is the sixth of the tile, so its alpha and red are at bytes 10 and 11, and its
    // green and blue at 42 and 43.
    rgba8[10] = 0x44;
    rgba8[11] = 0x11;
    rgba8[42] = 0x22;
    rgba8[43] = 0x33;
    ExpectTexels(rgba8, 4, 4, GX_TF_RGBA8, {{1, 1, 0x11, 0x22, 0x33, 0x44}});
}

TEST(GXTextureDecode, CompressedBlocks) {
    // One tile of four blocks; the bottom-right one is white over black with indices.
    std::vector<u8> cmpr(32, 0);
    // Blocks take eight bytes each and run left to right, then down, so the fourth starts at byte
    // 24 and covers x and y from 4 to 7.
    u8* block = &cmpr[24];
    block[0] = 0xFF, block[1] = 0xFF; // colour 0 above colour 1: four colours
    // The leftmost texel uses the highest two bits, the reverse of DXT1: 0x1B is 00 01 10 11.
    block[4 + 2] = 0x1B;              // row 2: indices 0, 1, 2, 3 from the left
    ExpectTexels(cmpr, 8, 8, GX_TF_CMPR,
                 {{4, 6, 255, 255, 255, 255},
                  {5, 6, 0, 0, 0, 255},
                  {6, 6, 170, 170, 170, 255},
                  {7, 6, 85, 85, 85, 255}});
    // Colour 0 not above colour 1: the mean and transparent black.
    block[0] = 0, block[1] = 0, block[2] = 0xFF, block[3] = 0xFF;
    // The mean of 255 and 0 is cut down to 127. Texel (0, 0) lies in an all-zero block, whose
    // equal colours also choose the three-colour mode, yet index 0 is still opaque black.
    ExpectTexels(cmpr, 8, 8, GX_TF_CMPR,
                 {{6, 6, 127, 127, 127, 255}, {7, 6, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 255}});
}

TEST(GXTextureDecode, RefusesWhatItDoesNotKnow) {
    std::vector<u8> data(64, 0);
    GXColor c = {9, 9, 9, 9};
    // Coordinates count from zero, so 4 is the first value outside a 4 x 4 texture in either
    // direction.
    EXPECT_FALSE(GXHostDecodeTexel(data.data(), 4, 4, GX_TF_RGBA8, 4, 0, &c));
    EXPECT_FALSE(GXHostDecodeTexel(data.data(), 4, 4, GX_TF_RGBA8, 0, 4, &c));
    EXPECT_FALSE(GXHostDecodeTexel(data.data(), 4, 4, 7, 0, 0, &c));
    EXPECT_FALSE(GXHostDecodeTexel(nullptr, 4, 4, GX_TF_I8, 0, 0, &c));
    EXPECT_EQ(c.r, 9);
    std::vector<u8> out(64, 0xEE);
    EXPECT_FALSE(GXHostDecodeTexture(data.data(), 4, 4, 0xFFFFFFFFu, out.data(), 16));
    EXPECT_EQ(out, std::vector<u8>(64, 0xEE));
}

TEST(GXTextureDecode, BufferSizes) {
    struct Case {
        u16 w, h;
        u32 format;
        GXBool mipmap;
        u8 levels;
        u32 bytes;
    };
    // Sizes are rounded up to whole tiles, so a single RGBA8 texel costs 64 bytes and 9 x 5 in Z8
    // costs 2 * 2 tiles of 32 bytes. The mip levels 4 x 4, 2 x 2 and 1 x 1 each fill one tile,
    // giving 3 * 64 = 192. The level count matters only with mipmaps on, where 0 still counts as
    // one level. A total that does not fit 32 bits stays at the largest value.
    const Case cases[] = {
        {1, 1, GX_TF_RGBA8, GX_FALSE, 0, 64},     {1, 1, GX_TF_I4, GX_FALSE, 0, 32},
        {1, 1, GX_TF_CMPR, GX_FALSE, 0, 32},      {6, 3, GX_TF_IA4, GX_FALSE, 0, 32},
        {640, 480, GX_TF_RGB565, GX_FALSE, 0, 614400},
        {4, 4, GX_TF_RGBA8, GX_TRUE, 3, 192},     {4, 4, GX_TF_RGBA8, GX_TRUE, 0, 64},
        {4, 4, GX_TF_RGBA8, GX_FALSE, 9, 64},     {0, 0, GX_TF_I8, GX_FALSE, 0, 0},
        {4, 4, 7, GX_FALSE, 0, 0},                {9, 5, GX_TF_Z8, GX_FALSE, 0, 128},
        {65535, 65535, GX_TF_RGBA8, GX_TRUE, 255, 0xFFFFFFFFu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GXGetTexBufferSize(c.w, c.h, c.format, c.mipmap, c.levels), c.bytes)
            << c.w << "x" << c.h << " format " << c.format << " levels " << int(c.levels);
}

} // namespace
