/*
 * Checks the image layer on small byte arrays: which views are accepted, then clearing, clipping,
 * owned buffers, size arithmetic, mip chains, border padding and copies of compressed blocks. An
 * ImageReference points into pixels that the test owns, while an Image brings its own block. Both
 * report a rejected size or format by a null GetImageData, not by an error. Several buffers are
 * filled with 0xEE beforehand, so that bytes written by mistake, or left unwritten, show up. Sizes
 * near INT_MAX probe the arithmetic for overflow.
 */
#include "gfx/DXTDecompression.h"
#include "gfx/Image.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(ImageReference, HoldsPixelsOnlyForValidViews) {
    UInt8 pixels[256] = {};
    EXPECT_EQ(ImageReference(4, 4, 16, kTexFormatDXT1, pixels).GetImageData(), nullptr);
    // Four RGBA32 pixels take 16 bytes, so 16 is the smallest row size this view accepts.
    EXPECT_EQ(ImageReference(4, 4, 16, kTexFormatRGBA32, pixels).GetImageData(), pixels);
    EXPECT_EQ(ImageReference(4, 4, 16, kTexFormatRGBA32, nullptr).GetImageData(), nullptr);
    EXPECT_EQ(ImageReference(0, 4, 16, kTexFormatRGBA32, pixels).GetImageData(), nullptr);
    EXPECT_EQ(ImageReference(4, -1, 16, kTexFormatRGBA32, pixels).GetImageData(), nullptr);
    EXPECT_EQ(ImageReference(4, 4, 16, 0, pixels).GetImageData(), nullptr);
    EXPECT_EQ(ImageReference(4, 4, 16, 9, pixels).GetImageData(), nullptr);
    // Rows shorter than their pixels would overlap.
    EXPECT_EQ(ImageReference(4, 4, 15, kTexFormatRGBA32, pixels).GetImageData(), nullptr);
    EXPECT_EQ(ImageReference(4, 4, -16, kTexFormatRGBA32, pixels).GetImageData(), nullptr);

    // A default view has no pixels, so the flip and the clear must return without touching memory.
    ImageReference empty;
    empty.FlipImageY();
    empty.ClearImage(ColorRGBA32(1, 2, 3, 4));
    EXPECT_EQ(empty.ClipImage(0, 0, 1, 1).GetImageData(), nullptr);
}

TEST(ImageReference, ClearTakesTheColourBytesInOrder) {
    UInt8 rgba[8] = {}, argb4444[4] = {0x5A, 0x5A, 0x5A, 0x5A};
    ImageReference(2, 1, 8, kTexFormatRGBA32, rgba).ClearImage(ColorRGBA32(1, 2, 3, 4));
    EXPECT_EQ(std::vector<UInt8>(rgba, rgba + 8), (std::vector<UInt8>{1, 2, 3, 4, 1, 2, 3, 4}));
    ImageReference(2, 1, 4, kTexFormatARGB4444, argb4444)
        .ClearImage(ColorRGBA32(0xC0, 0x40, 0x20, 0x80), prcore::CLEAR_COLOR);
    EXPECT_EQ(std::vector<UInt8>(argb4444, argb4444 + 4),
              (std::vector<UInt8>{0x5C, 0x42, 0x5C, 0x42}));
}

TEST(ImageReference, Clipping) {
    UInt8 pixels[8 * 4 * 4];
    ImageReference r(4, 4, 16, kTexFormatRGBA32, pixels);
    // What remains is 4 - 2 columns and 4 - 3 rows. The clip looks into the same pixels, so it
    // keeps the 16-byte rows and starts at byte 3 * 16 + 2 * 4 = 56.
    ImageReference c = r.ClipImage(2, 3, 10, 10);
    EXPECT_EQ(c.GetWidth(), 2);
    EXPECT_EQ(c.GetHeight(), 1);
    EXPECT_EQ(c.GetRowBytes(), 16);
    EXPECT_EQ(c.GetImageData(), pixels + 3 * 16 + 2 * 4);
    EXPECT_EQ(r.ClipImage(5, 0, 1, 1).GetImageData(), nullptr);
    EXPECT_EQ(r.ClipImage(1, 1, 0, 2).GetImageData(), nullptr);

    // A start left of the image keeps its width from column 0.
    ImageReference wide(8, 4, 32, kTexFormatRGBA32, pixels);
    ImageReference left = wide.ClipImage(-2, 0, 5, 1);
    EXPECT_EQ(left.GetWidth(), 5);
    EXPECT_EQ(left.GetImageData(), pixels);
    ImageReference all = wide.ClipImage(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    EXPECT_EQ(all.GetWidth(), 8);
    EXPECT_EQ(all.GetHeight(), 4);
    // 7 + INT_MAX does not fit an int, so the width must be limited to 8 - 7 = 1 without forming
    // that sum as an int.
    EXPECT_EQ(wide.ClipImage(7, 3, INT_MAX, INT_MAX).GetWidth(), 1);
}

TEST(Image, OwnsTightRowsAndOneSparePixel) {
    Image a(3, 2, kTexFormatRGB24);
    ASSERT_NE(a.GetImageData(), nullptr);
    EXPECT_EQ(a.GetRowBytes(), 9);
    memset(a.GetImageData(), 1, 3 + 9 * 2); // the whole block is there
    EXPECT_EQ(Image(3, 2, kTexFormatDXT5).GetImageData(), nullptr);
    EXPECT_EQ(Image(0, 2, kTexFormatRGB24).GetImageData(), nullptr);
    // The byte size is beyond an int here; the image must stay empty instead of owning a block of
    // some wrapped, smaller size.
    EXPECT_EQ(Image(INT_MAX, INT_MAX, kTexFormatRGBA32).GetImageData(), nullptr);
}

TEST(Image, MipCountsAndImageSizes) {
    struct MipCase {
        int w, h, d, count;
    };
    const MipCase mips[] = {{256, 64, 1, 9}, {1, 1, 1, 1},   {640, 480, 1, 10}, {1024, 1, 1, 11},
                            {3, 5, 1, 3},    {7, 9, 1, 4},   {1, 1, 16, 5},     {0, 0, 0, 1},
                            {-8, 4, 1, 3},   {INT_MAX, 1, 1, 31}};
    // The largest dimension decides: it is halved, rounding down, until it is 1, and the start
    // counts as a level. 3x5 goes 5, 2, 1 and has 3 levels. Zero and negative dimensions add
    // nothing, so -8x4 has the 3 levels of its 4, and 0x0x0 still counts 1.
    for (const MipCase& m : mips)
        EXPECT_EQ(CalculateMipMapCount3D(m.w, m.h, m.d), m.count) << m.w << "x" << m.h << "x" << m.d;

    struct SizeCase {
        int w, h;
        TextureFormat format;
        int bytes;
    };
    const SizeCase sizes[] = {
        {5, 5, kTexFormatDXT1, 32},     {5, 5, kTexFormatDXT5, 64},
        {5, 5, kTexFormatDXT3, 64},     {1, 1, kTexFormatDXT1, 8},
        {3, 2, kTexFormatRGB24, 18},    {7, 3, 6, 336},
        {1, 1, kTexFormatWiiRGBA8, 64}, {7, 1, kTexFormatWiiI4, 32},
        {640, 480, kTexFormatWiiCMPR, 153600},
        {0, 5, kTexFormatRGB24, 0},     {5, 5, 0, 0},
        {INT_MAX, INT_MAX, kTexFormatDXT1, INT_MAX},
        {INT_MAX, 2, kTexFormatRGBA32, INT_MAX},
    };
    // Block formats round up to whole blocks: 5x5 in DXT1 is 2x2 blocks of 8 bytes, 32 in all, and
    // a single WiiRGBA8 pixel takes a full 64-byte tile. An empty image or format 0 gives 0, and a
    // size too large for an int stops at INT_MAX.
    for (const SizeCase& s : sizes)
        EXPECT_EQ(CalculateImageSize(s.w, s.h, s.format), s.bytes)
            << s.w << "x" << s.h << " format " << s.format;
}

TEST(Image, MipChainsHalveBilinearly) {
    // 4x2 RGB24: level 1 is 2x1 at 24 bytes, level 2 1x1 at 30.
    std::vector<UInt8> chain(24 + 6 + 3 + 1, 0xEE);
    std::fill(chain.begin(), chain.begin() + 24, 0);
    const UInt8 red[8] = {0, 100, 40, 60, 50, 150, 80, 120};
    for (int i = 0; i < 8; ++i)
        chain[i * 3] = red[i];
    // The smaller levels are written right behind level 0, so the caller's buffer must have room
    // for the whole chain. The first red value of level 1 is (0 + 100 + 50 + 150) / 4 = 75. Level
    // 2 comes from a single row, whose two pixels are averaged.
    CreateMipMap(chain.data(), 4, 2, 1, 3, kTexFormatRGB24);
    EXPECT_EQ(chain[24], 75);  // (0, 100 | 50, 150)
    EXPECT_EQ(chain[27], 75);  // (40, 60 | 80, 120)
    EXPECT_EQ(chain[30], 75);
    EXPECT_EQ(chain[25], 0);
    EXPECT_EQ(chain[33], 0xEE); // nothing past the chain

    // Other formats keep their levels; the float format says so once per level.
    std::vector<UInt8> dxt(64, 0xAB);
    CreateMipMap(dxt.data(), 8, 8, 1, 0, kTexFormatDXT1);
    EXPECT_EQ(dxt, std::vector<UInt8>(64, 0xAB));
    std::vector<UInt8> floats(16 * (16 + 4 + 1), 0);
    testing::internal::CaptureStdout();
    // A 4x4 image has two smaller levels, 2x2 and 1x1, hence two lines of output.
    CreateMipMap(floats.data(), 4, 4, 1, 16, 6);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Float blitting is not supported in the standalone player\n"
                   "Float blitting is not supported in the standalone player\n");
}

TEST(Image, PadBorderRepeatsTheLastUsedPixels) {
    auto make = [] {
        std::vector<UInt8> p(4 * 3);
        for (int i = 0; i < 12; ++i)
            p[i] = UInt8(i + 1);
        return p;
    };
    std::vector<UInt8> p = make();
    ImageReference r(4, 3, 4, kTexFormatAlpha8, p.data());
    // Only the 2x1 corner counts as used: its last pixel, 2, is repeated to the right, and the
    // resulting row in both rows below.
    PadImageBorder(r, 2, 1);
    EXPECT_EQ(p, (std::vector<UInt8>{1, 2, 2, 2, 1, 2, 2, 2, 1, 2, 2, 2}));

    // A fully used image has no border to fill, and a used size of zero or less has no pixel to
    // repeat, so the bytes stay as they were.
    for (auto used : {std::make_pair(4, 3), std::make_pair(0, 0), std::make_pair(0, 3),
                      std::make_pair(3, -1)}) {
        std::vector<UInt8> q = make();
        ImageReference s(4, 3, 4, kTexFormatAlpha8, q.data());
        PadImageBorder(s, used.first, used.second);
        EXPECT_EQ(q, make()) << used.first << "x" << used.second;
    }
    // A used size beyond the image counts as the whole image.
    std::vector<UInt8> q = make();
    ImageReference s(4, 3, 4, kTexFormatAlpha8, q.data());
    PadImageBorder(s, 9, 2);
    EXPECT_EQ(q, (std::vector<UInt8>{1, 2, 3, 4, 5, 6, 7, 8, 5, 6, 7, 8}));
}

TEST(Image, CompressedCopies) {
    // A 5x5 DXT1 image (2x2 blocks) into 9x9 (3x3 blocks).
    std::vector<UInt8> source(32);
    for (int i = 0; i < 32; ++i)
        source[i] = UInt8(i + 1);
    std::vector<UInt8> filled(72, 0xEE), kept(72, 0xEE);
    BlitCopyCompressedImage(kTexFormatDXT1, source.data(), 5, 5, filled.data(), 9, 9, true);
    BlitCopyCompressedImage(kTexFormatDXT1, source.data(), 5, 5, kept.data(), 9, 9, false);
    for (int row = 0; row < 3; ++row)
        for (int i = 0; i < 24; ++i) {
            // The source has 2 block rows of 16 bytes, the destination 3 of 24. The last argument
            // decides whether the blocks the source does not reach are zeroed or kept.
            bool copied = row < 2 && i < 16;
            UInt8 want = copied ? source[row * 16 + i] : 0;
            EXPECT_EQ(filled[row * 24 + i], want) << row << " " << i;
            EXPECT_EQ(kept[row * 24 + i], copied ? want : 0xEE) << row << " " << i;
        }

    testsupport::LogCapture log;
    std::vector<UInt8> small(16, 0xEE);
    // The source is two blocks wide and small holds one, so the copy is refused as a whole; a
    // clipped copy would have changed some of the 0xEE bytes.
    BlitCopyCompressedImage(kTexFormatDXT5, source.data(), 8, 4, small.data(), 4, 4, true);
    EXPECT_EQ(small, std::vector<UInt8>(16, 0xEE));
    EXPECT_TRUE(log.Contains("Cannot copy a compressed 8x4 image into 4x4"));
}

TEST(Image, DXT1CopiedAsDXT5DecodesOpaque) {
    // Two DXT1 blocks across, a destination three blocks wide.
    const UInt8 dxt1[16] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4,
                            0xE0, 0x07, 0x00, 0x00, 0x1B, 0x1B, 0x1B, 0x1B};
    std::vector<UInt8> dxt5(48, 0xEE);
    BlitCopyCompressedDXT1ToDXT5(dxt1, 8, 4, dxt5.data(), 12);
    // Eight bytes of 0xFF make both alpha endpoints 255 and each index 7, which DXT5 reads as 255
    // when the first endpoint is not the larger.
    EXPECT_EQ(std::vector<UInt8>(dxt5.begin(), dxt5.begin() + 8), std::vector<UInt8>(8, 0xFF));
    EXPECT_EQ(std::vector<UInt8>(dxt5.begin() + 8, dxt5.begin() + 16),
              std::vector<UInt8>(dxt1, dxt1 + 8));
    // The third block lies beyond the source's width and is left alone.
    EXPECT_EQ(dxt5[32], 0xEE);

    std::vector<UInt8> a(8 * 4 * 4), b(8 * 4 * 4);
    // DXT5 colour blocks have no three-colour mode, so the colours agree only for DXT1 blocks in
    // four-colour mode. Keep the first endpoint above the second when changing the sample data.
    DecompressDXT(kTexFormatDXT1, 8, 4, dxt1, 8, 4, a.data());
    DecompressDXT(kTexFormatDXT5, 8, 4, dxt5.data(), 8, 4, b.data());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(b[i], i % 4 == 3 ? 255 : a[i]) << i;
}

TEST(Image, ErrorImageIsARedQuestionMark) {
    // Top row first, as the image shows.
    const char* picture[8] = {"..####..", ".##..##.", ".##..##.", "....##..",
                              "...##...", "........", "...##...", "...##..."};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // The image is stored bottom row first with 3 bytes per pixel, so the picture's row 0
            // is read from stored row 7.
            const UInt8* p = kDummyErrorImage + ((7 - y) * 8 + x) * 3;
            bool red = picture[y][x] == '#';
            // Red is full in both the mark and the white background; only green and blue tell them
            // apart.
            EXPECT_EQ(p[0], 255);
            EXPECT_EQ(p[1], red ? 0 : 255) << x << "," << y;
            EXPECT_EQ(p[2], red ? 0 : 255) << x << "," << y;
        }
}

} // namespace
