#include "ImageFixtures.h"

#include "gfx/DXTDecompression.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Decodes one 4x4 block into 64 bytes R, G, B, A.
std::vector<UInt8> DecodeBlock(TextureFormat format, const UInt8* block) {
    std::vector<UInt8> out(64, 0xEE);
    DecompressDXT(format, 4, 4, block, 4, 4, out.data());
    return out;
}

std::vector<UInt8> Pixel(const std::vector<UInt8>& image, int i) {
    return std::vector<UInt8>(image.begin() + 4 * i, image.begin() + 4 * i + 4);
}

// A row's index byte: leftmost pixel in the lowest two bits.
UInt8 Row(int a, int b, int c, int d) { return UInt8(a | b << 2 | c << 4 | d << 6); }

TEST(DXT, ColourPalettes) {
    // Four colours: white, black and the thirds between.
    const UInt8 four[8] = {0xFF, 0xFF, 0x00, 0x00, Row(0, 1, 2, 3), 0, 0, 0};
    std::vector<UInt8> a = DecodeBlock(kTexFormatDXT1, four);
    EXPECT_EQ(Pixel(a, 0), (std::vector<UInt8>{255, 255, 255, 255}));
    EXPECT_EQ(Pixel(a, 1), (std::vector<UInt8>{0, 0, 0, 255}));
    EXPECT_EQ(Pixel(a, 2), (std::vector<UInt8>{170, 170, 170, 255}));
    EXPECT_EQ(Pixel(a, 3), (std::vector<UInt8>{85, 85, 85, 255}));
    // Colour 0 not above colour 1: the mean and transparent black.
    const UInt8 three[8] = {0x00, 0x00, 0xFF, 0xFF, Row(0, 1, 2, 3), 0, 0, 0};
    std::vector<UInt8> b = DecodeBlock(kTexFormatDXT1, three);
    EXPECT_EQ(Pixel(b, 2), (std::vector<UInt8>{127, 127, 127, 255}));
    EXPECT_EQ(Pixel(b, 3), (std::vector<UInt8>{0, 0, 0, 0}));
    // 5:6:5 expands by replicating the top bits.
    const UInt8 pure[8] = {0x00, 0xF8, 0xE0, 0x07, Row(0, 1, 0, 1), 0, 0, 0};
    std::vector<UInt8> c = DecodeBlock(kTexFormatDXT1, pure);
    EXPECT_EQ(Pixel(c, 0), (std::vector<UInt8>{255, 0, 0, 255}));
    EXPECT_EQ(Pixel(c, 1), (std::vector<UInt8>{0, 255, 0, 255}));
}

TEST(DXT, AlphaBlocks) {
    // DXT5, a0 = 0 and a1 = 255: the six-value table with 0 and 255 at indices 6 and 7.
    const int indices[16] = {6, 7, 2, 0, 1, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0, 7};
    UInt8 dxt5[16] = {0, 255};
    for (int i = 0; i < 16; ++i) {
        int bit = 3 * (i % 8), byte = 2 + 3 * (i / 8) + bit / 8;
        int value = indices[i] << (bit % 8);
        dxt5[byte] |= UInt8(value);
        dxt5[byte + 1] |= UInt8(value >> 8);
    }
    memcpy(dxt5 + 8, "\xFF\xFF\x00\x00\x00\x00\x00\x00", 8);
    std::vector<UInt8> a = DecodeBlock(kTexFormatDXT5, dxt5);
    const UInt8 alphas[16] = {0, 255, 51, 0, 255, 102, 153, 204, 0, 0, 0, 0, 0, 0, 0, 255};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(a[4 * i + 3], alphas[i]) << i;
    EXPECT_EQ(Pixel(a, 0), (std::vector<UInt8>{255, 255, 255, 0}));

    // DXT3: explicit 4-bit alphas, leftmost pixel in the low nibble, times 17.
    UInt8 dxt3[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
    memcpy(dxt3 + 8, "\x00\x00\xFF\xFF\x00\x00\x00\x00", 8); // colour 0 below colour 1
    std::vector<UInt8> b = DecodeBlock(kTexFormatDXT3, dxt3);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(b[4 * i + 3], 17 * i) << i;
}

// Random blocks against libsquish, an independent decoder. DXT1 takes both palette modes;
// the colour blocks of DXT3 and DXT5 always have four colours.
TEST(DXT, AgreesWithReferenceDecoderOnRandomBlocks) {
    struct Format {
        TextureFormat engine;
        int squish;
        int bytes;
    };
    const Format formats[] = {{kTexFormatDXT1, squish::kDxt1, 8},
                              {kTexFormatDXT3, squish::kDxt3, 16},
                              {kTexFormatDXT5, squish::kDxt5, 16}};
    for (const Format& f : formats) {
        std::vector<UInt8> blocks = gfxtest::RandomBytes(size_t(f.bytes) * 3000, 11 + f.squish);
        int threeColour = 0;
        for (size_t k = 0; k < blocks.size(); k += f.bytes) {
            const UInt8* block = &blocks[k];
            if (f.engine == kTexFormatDXT1 && (k / 8) % 16 == 0)
                memcpy(&blocks[k + 2], block, 2); // equal colours: three-colour mode
            const UInt8* colour = block + f.bytes - 8;
            threeColour += (colour[0] | colour[1] << 8) <= (colour[2] | colour[3] << 8);
            UInt8 expected[64];
            squish::Decompress(expected, block, f.squish);
            std::vector<UInt8> actual = DecodeBlock(f.engine, block);
            ASSERT_EQ(memcmp(actual.data(), expected, 64), 0)
                << "format " << f.engine << " block " << k / f.bytes;
        }
        EXPECT_GT(threeColour, 1000) << f.engine;
    }
}

TEST(DXT, WholeImagesAgreeAndStayInTheDestination) {
    // 13 x 7 pixels: 4 x 2 blocks, the last column and row of blocks partly outside.
    std::vector<UInt8> blocks = gfxtest::RandomBytes(4 * 2 * 16, 5);
    for (auto f : {std::make_pair(kTexFormatDXT1, squish::kDxt1),
                   std::make_pair(kTexFormatDXT5, squish::kDxt5)}) {
        std::vector<UInt8> expected(13 * 7 * 4, 0);
        squish::DecompressImage(expected.data(), 13, 7, blocks.data(), f.second);
        // A destination of exactly the image: nothing beyond it is written.
        std::vector<UInt8> actual(13 * 7 * 4 + 64, 0xEE);
        DecompressDXT(f.first, 13, 7, blocks.data(), 13, 7, actual.data());
        EXPECT_EQ(std::vector<UInt8>(actual.begin(), actual.begin() + 13 * 7 * 4), expected);
        EXPECT_EQ(std::vector<UInt8>(actual.begin() + 13 * 7 * 4, actual.end()),
                  std::vector<UInt8>(64, 0xEE));
    }
    // Smaller than the blocks in both directions.
    std::vector<UInt8> tiny(3 * 2 * 4 + 16, 0xEE);
    DecompressDXT(kTexFormatDXT1, 13, 7, blocks.data(), 3, 2, tiny.data());
    EXPECT_EQ(std::vector<UInt8>(tiny.end() - 16, tiny.end()), std::vector<UInt8>(16, 0xEE));

    // Not a DXT format, or no size: nothing written.
    std::vector<UInt8> untouched(64, 0xEE);
    for (TextureFormat other : {TextureFormat(0), TextureFormat(kTexFormatRGBA32),
                                TextureFormat(kTexFormatWiiCMPR), TextureFormat(0xFFFFFFFF)})
        DecompressDXT(other, 4, 4, blocks.data(), 4, 4, untouched.data());
    DecompressDXT(kTexFormatDXT1, 4, 4, blocks.data(), 0, 4, untouched.data());
    DecompressDXT(kTexFormatDXT1, -4, 4, blocks.data(), 4, 4, untouched.data());
    EXPECT_EQ(untouched, std::vector<UInt8>(64, 0xEE));
}

} // namespace
