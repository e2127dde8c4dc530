/*
 * Checks the prcore pixel kit from the bottom up: bit indices and channel sizes, layout equality,
 * the shifts that carry one channel into another, then clearing and flipping of whole surfaces,
 * and last the string and array helpers. The clear and flip tests wrap a local byte buffer in a
 * Surface, run one operation on it and look at the bytes again. Expected pixels are therefore
 * written in memory order, with a pixel's high byte first. The tests hand no results to each other
 * and can run in any order.
 */
#include "ImageFixtures.h"

#include "gfx/prcore/PixelFormat.h"
#include "gfx/prcore/RefCount.h"
#include "gfx/prcore/Surface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace prcore;

using gfxtest::kAlpha8;
using gfxtest::kARGB4444;
using gfxtest::kRGB565;
const PixelFormat kARGB32 = gfxtest::kARGB8888;
const PixelFormat kRGB24 = gfxtest::kRGB888;
const PixelFormat kIntensityAlpha16(16, 0xFF00, 0x00FF, PIXELFORMAT_INTEGER);

TEST(ImageKit, BitIndices) {
    EXPECT_EQ(HighestBit(0), -1);
    EXPECT_EQ(LowestBit(0), -1);
    EXPECT_EQ(HighestBit(1), 0);
    EXPECT_EQ(HighestBit(0x80000000u), 31);
    EXPECT_EQ(HighestBit(0x00010000u), 16);
    EXPECT_EQ(LowestBit(0x0F00), 8);
    EXPECT_EQ(LowestBit(0x80000000u), 31);
}

TEST(ImageKit, ChannelSizesAndTops) {
    // Both outputs start at 1, so the 0 and the 0xFF that marks a missing channel can only come
    // from ComputeMask.
    uint8 size = 1, top = 1;
    PixelFormat::ComputeMask(0, size, top);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(top, 0xFF);
    // Alpha, red, green, blue.
    const uint8 sizes[4] = {0, 5, 6, 5}, tops[4] = {0xFF, 15, 10, 4};
    // A top is the index of the mask's highest bit: green 0x07E0 covers bits 5 to 10, so its size
    // is 6 and its top 10.
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(kRGB565.GetSize(c), sizes[c]) << c;
        EXPECT_EQ(kRGB565.GetTop(c), tops[c]) << c;
    }
    EXPECT_EQ(kRGB24.GetBytes(), 3);
    EXPECT_EQ(kIntensityAlpha16.GetIntensityMask(), 0xFF00u);
    EXPECT_EQ(kIntensityAlpha16.GetRedMask(), 0u);
}

TEST(ImageKit, LayoutsWithTheSameMasksDiffer) {
    // The bits are split as in kIntensityAlpha16, but the high byte is blue here and intensity
    // there, so comparing bit positions alone would not be enough.
    PixelFormat colour(16, 0, 0, 0xFF00, 0x00FF, PIXELFORMAT_INTEGER);
    EXPECT_FALSE(colour == kIntensityAlpha16);
    EXPECT_TRUE(kRGB565 == PixelFormat(16, 0xF800, 0x07E0, 0x001F, 0, PIXELFORMAT_INTEGER));
}

TEST(ImageKit, ChannelMoves) {
    struct Case {
        uint32 source, destination, left, right, mask;
    };
    const Case cases[] = {
        {0xF800, 0xFF0000, 8, 0, 0xF80000}, // widening leaves zeros below
        {0xFF, 0x0F, 0, 4, 0x0F},           // narrowing drops low bits
        {0xFF000000, 0xF000, 0, 16, 0xF000},
        {0x8000, 0xFF000000, 16, 0, 0x80000000},
        {0, 0xFF, 0, 0, 0},
        {0xFF, 0, 0, 0, 0},
    };
    // The shift lines up the highest bits of the two masks, and the mask is the shifted source cut
    // to the destination. From 0xF800 (top 15) to 0xFF0000 (top 23) that is 8 to the left, which
    // leaves 0xF80000. A channel missing on either side gives zeros throughout.
    for (const Case& c : cases) {
        BlitMask m;
        MakeBlitMask(m, c.source, c.destination);
        EXPECT_EQ(m.left, c.left) << std::hex << c.source << " " << c.destination;
        EXPECT_EQ(m.right, c.right);
        EXPECT_EQ(m.mask, c.mask);
    }
    BlitMask empty{0, 32, 0};
    EXPECT_EQ(empty.Apply(0xFFFFFFFFu), 0u); // no shift by 32 reaches the processor
}

TEST(ImageKit, LuminanceTable) {
    EXPECT_EQ(palmono[255].GetValue(), 0x004C951Du); // (0, 76, 149, 29)
    EXPECT_EQ(palmono[0].GetValue(), 0u);
    // The three parts of white, 76, 149 and 29, are rounded down one by one and add up to 254, so
    // white ends one short of 255.
    EXPECT_EQ(Luminance(255, 255, 255), 254u);
    EXPECT_EQ(palformat.GetAlphaMask(), 0xFF000000u);
}

// One pixel before and after a clear, as bytes in memory order. Both vectors must be exactly one
// pixel of the format long, since that many bytes are copied from before and compared with after.
struct ClearCase {
    const char* name;
    PixelFormat format;
    std::vector<uint8> before;
    ClearMode mode;
    std::vector<uint8> after;
};

TEST(ImageKit, ClearWritesTheNamedChannels) {
    const color32 c(0xC0, 0x40, 0x20, 0x80);
    // In 4-bit channels the colour is 0x8C42, and CLEAR_COLOR keeps the old alpha digit 5. The
    // intensity 0x61 is 57 + 37 + 3, the rounded-down shares of 0xC0, 0x40 and 0x20 at weights
    // 0.299, 0.587 and 0.114.
    const ClearCase cases[] = {
        {"argb4444 all", kARGB4444, {0x5A, 0x5A}, CLEAR_ALL, {0x8C, 0x42}},
        {"argb4444 colour", kARGB4444, {0x5A, 0x5A}, CLEAR_COLOR, {0x5C, 0x42}},
        {"argb4444 alpha", kARGB4444, {0x5A, 0x5A}, CLEAR_ALPHA, {0x8A, 0x5A}},
        {"rgb565 alpha", kRGB565, {0x12, 0x34}, CLEAR_ALPHA, {0x12, 0x34}},
        {"ia16 all", kIntensityAlpha16, {0, 0}, CLEAR_ALL, {0x61, 0x80}},
        {"alpha8 alpha", kAlpha8, {0x11}, CLEAR_ALPHA, {0x80}},
        {"rgb24 all", kRGB24, {0, 0, 0}, CLEAR_ALL, {0xC0, 0x40, 0x20}},
        {"argb32 colour", kARGB32, {1, 2, 3, 4}, CLEAR_COLOR, {1, 0xC0, 0x40, 0x20}},
    };
    for (const ClearCase& k : cases) {
        SCOPED_TRACE(k.name);
        // Two rows of three pixels, a spare byte between the rows that must stay.
        const int bpp = k.format.GetBytes(), pitch = 3 * bpp + 1;
        std::vector<uint8> image(2 * pitch, 0xEE);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                memcpy(&image[y * pitch + x * bpp], k.before.data(), bpp);
        Surface(3, 2, pitch, k.format, image.data()).ClearImage(c, k.mode);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(std::vector<uint8>(&image[y * pitch + x * bpp],
                                             &image[y * pitch + (x + 1) * bpp]),
                          k.after);
            EXPECT_EQ(image[y * pitch + 3 * bpp], 0xEE);
        }
    }
}

TEST(ImageKit, ClearingAFloatImageChangesNothing) {
    uint8 pixel[16] = {7};
    // The refusal goes to standard output, so the capture has to start before the clear.
    testing::internal::CaptureStdout();
    Surface(1, 1, 16, PixelFormat(128, 2, 4, 8, 1, PIXELFORMAT_FLOAT32), pixel)
        .ClearImage(color32(1, 2, 3, 4), CLEAR_ALL);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Clearing float images not supported in player\n");
    EXPECT_EQ(pixel[0], 7);
}

TEST(ImageKit, FlipSwapsRowsAroundTheMiddle) {
    for (int height : {1, 2, 3, 4}) {
        std::vector<uint8> image(height * 4);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 3; ++x)
                image[y * 4 + x] = uint8(y * 10 + x);
        // With an odd height the middle row maps to itself: of 3 rows, row 1 is expected at row 1
        // again.
        std::vector<uint8> expected(image);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 3; ++x)
                expected[y * 4 + x] = uint8((height - 1 - y) * 10 + x);
        // One 24-bit pixel per row; the pitch byte past it stays.
        Surface(1, height, 4, kRGB24, image.data()).FlipImageY();
        EXPECT_EQ(image, expected) << height << " rows";
    }
    // Float layouts flip by their units; an integer layout wider than 4 bytes does not.
    uint8 halves[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Surface(1, 2, 4, PixelFormat(32, 0, 0, 0, 0, PIXELFORMAT_FLOAT16), halves).FlipImageY();
    EXPECT_EQ(halves[0], 5);
    EXPECT_EQ(halves[7], 4);
    // Rows are 5 bytes long, so the second one starts at index 5 with a 2. A flip would bring that
    // 2 to wide[0].
    uint8 wide[10] = {1, 0, 0, 0, 0, 2};
    Surface(1, 2, 5, PixelFormat(40, 0, 0, 0, 0, PIXELFORMAT_INTEGER), wide).FlipImageY();
    EXPECT_EQ(wide[0], 1);
}

TEST(ImageKit, NamesAndArrays) {
    Surface s(1, 1, 1, kAlpha8, nullptr);
    EXPECT_STREQ(s.GetName().c_str(), "");
    EXPECT_EQ(s.GetRefCount(), 1);
    s.SetName(String2<char>("lightmap"));
    EXPECT_STREQ(s.GetName().c_str(), "lightmap");
    EXPECT_EQ(s.GetName().GetLength(), 8);

    Array<char> a;
    for (int i = 0; i < 5; ++i)
        a.PushBack(char('a' + i));
    EXPECT_EQ(a.GetSize(), 5);
    EXPECT_EQ(a.GetCapacity(), 8); // 4, then doubled
    a.SetSize(3, true);
    // The array holds no terminating zero, so the length is passed along with the pointer.
    EXPECT_EQ(std::string(a.GetData(), 3), "abc");
    Array<char> b;
    b = a;
    EXPECT_EQ(std::string(b.GetData(), b.GetSize()), "abc");
}

} // namespace
