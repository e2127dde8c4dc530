/*
 * Checks copying, format conversion, nearest sampling and bilinear scaling of pixels between
 * surfaces, with exact expected values that pin down the rounding. Most tests write pixels as
 * plain numbers: Pack turns them into bytes, Blit runs one transfer into a destination filled with
 * 0xCD, and Unpack turns the result back into numbers. Pixels that the transfer leaves alone
 * therefore come back as repeated 0xCD bytes. Tests that depend on row alignment, engine formats,
 * logging or refusal build their surfaces or images directly.
 */
#include "ImageFixtures.h"

#include "gfx/Image.h"
#include "gfx/prcore/Blitter.h"
#include "gfx/prcore/Surface.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace prcore;

using namespace gfxtest;
const uint32 I = kInteger;

// Pixel values are big-endian numbers of the format's bytes.
std::vector<uint8> Pack(const PixelFormat& f, const std::vector<uint32>& values) {
    int bpp = f.GetBytes();
    std::vector<uint8> bytes(values.size() * bpp);
    // The highest byte goes first: for a 3-byte format the shifts are 16, 8 and 0, so 0x123456
    // becomes 12 34 56.
    for (size_t i = 0; i < values.size(); ++i)
        for (int k = 0; k < bpp; ++k)
            bytes[i * bpp + k] = uint8(values[i] >> (8 * (bpp - 1 - k)));
    return bytes;
}

std::vector<uint32> Unpack(const PixelFormat& f, const uint8* bytes, size_t count) {
    int bpp = f.GetBytes();
    // The values must start at zero, because the loop shifts each one left by 8 and adds a byte at
    // a time; this is the inverse of Pack.
    std::vector<uint32> values(count);
    for (size_t i = 0; i < count; ++i)
        for (int k = 0; k < bpp; ++k)
            values[i] = values[i] << 8 | bytes[i * bpp + k];
    return values;
}

// Blits a width x height image of values into one of the destination size.
std::vector<uint32> Blit(const PixelFormat& df, int dw, int dh, const PixelFormat& sf, int sw,
                         int sh, const std::vector<uint32>& values, BlitMode mode) {
    std::vector<uint8> source = Pack(sf, values);
    std::vector<uint8> destination(size_t(dw) * dh * df.GetBytes(), 0xCD);
    // Both surfaces have rows without padding, pitch = width * bytes per pixel, so one Unpack over
    // dw * dh pixels reads the whole destination.
    Surface d(dw, dh, dw * df.GetBytes(), df, destination.data());
    d.BlitImage(Surface(sw, sh, sw * sf.GetBytes(), sf, source.data()), mode);
    return Unpack(df, destination.data(), size_t(dw) * dh);
}

uint32 Convert(const PixelFormat& df, const PixelFormat& sf, uint32 value) {
    return Blit(df, 1, 1, sf, 1, 1, {value}, BLIT_COPY)[0];
}

TEST(Blitter, ListedConversions) {
    struct Case {
        const char* name;
        // The formats are references, and one row of the table binds a temporary PixelFormat.
        // Brace initialisation of this plain aggregate keeps that temporary alive as long as the
        // array; giving Case a constructor would end its life with the declaration.
        const PixelFormat& source;
        uint32 value;
        const PixelFormat& destination;
        uint32 expected;
    };
    // Narrowing drops low bits: 0x123456 to rgb565 gives 0x12 >> 3 = 2, 0x34 >> 2 = 13 and 0x56 >>
    // 3 = 10, packed as 0x11AA. Widened colours get zero low bits, so rgb565 white becomes F8FCF8.
    // Alpha depends on the pair: A from argb4444 becomes AA in argb8888, but F becomes F0 in
    // rgba8888. A source without alpha gives FF in argb8888, and white turned into intensity gives
    // 254, not 255.
    const Case cases[] = {
        {"rgb565 to rgb888", kRGB565, 0xFFFF, kRGB888, 0xF8FCF8},
        {"rgb888 to rgb565", kRGB888, 0x123456, kRGB565, 0x11AA},
        {"argb1555 to argb4444", kARGB1555, 0x9234, kARGB4444, 0xF28A},
        {"argb1555 to argb4444", kARGB1555, 0x4321, kARGB4444, 0x08C0},
        {"argb1555 to argb4444", kARGB1555, 0x1111, kARGB4444, 0x0248},
        {"argb1555 to argb4444", kARGB1555, 0xA222, kARGB4444, 0xF481},
        {"argb1555 to argb8888", kARGB1555, 0x8000, kARGB8888, 0xFF000000},
        {"argb4444 to argb8888", kARGB4444, 0xA123, kARGB8888, 0xAA102030},
        {"intensity to rgb565", kIntensity8, 0x80, kRGB565, 0x8410},
        {"rgb888 to argb8888", kRGB888, 0x123456, kARGB8888, 0xFF123456},
        {"argb4444 to rgba8888", kARGB4444, 0xF123, kRGBA8888, 0x102030F0},
        {"bgr888 to rgb888", kBGR888, 0x123456, kRGB888, 0x563412},
        {"alpha8 to rgba8888", kAlpha8, 0x7F, kRGBA8888, 0x0000007F},
        {"rgba8888 to alpha8", kRGBA8888, 0x11223344, kAlpha8, 0x44},
        {"rgba8888 to intensity", kRGBA8888, 0xFFFFFFFF, kIntensity8, 254},
        {"intensity to intensity", kIntensity8, 255, PixelFormat(16, 0xFF00, 0, I), 0xFE00},
        {"rgb332 to rgb888", kRGB332, 0xFF, kRGB888, 0xE0E0C0},
        {"argb8888 to rgb332", kARGB8888, 0xFF804020, kRGB332, 0x88},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Convert(c.destination, c.source, c.value), c.expected)
            << c.name << " " << std::hex << c.value;
}

// The same through image references, which map the engine's formats to the kit's layouts.
TEST(Blitter, EngineFormatsThroughImageReferences) {
    // Pixels are listed as bytes in memory order here, so the table does not rely on Pack.
    struct Case {
        TextureFormat source;
        std::vector<UInt8> pixel;
        TextureFormat destination;
        std::vector<UInt8> expected;
    };
    const Case cases[] = {
        {kTexFormatRGB565, {0xFF, 0xFF}, kTexFormatRGB24, {0xF8, 0xFC, 0xF8}},
        {kTexFormatRGB24, {0x12, 0x34, 0x56}, kTexFormatRGB565, {0x11, 0xAA}},
        {kTexFormatRGB24, {0x12, 0x34, 0x56}, kTexFormatARGB32, {0xFF, 0x12, 0x34, 0x56}},
        {kTexFormatARGB4444, {0xF1, 0x23}, kTexFormatRGBA32, {0x10, 0x20, 0x30, 0xF0}},
        {kTexFormatBGR24, {0x12, 0x34, 0x56}, kTexFormatRGB24, {0x56, 0x34, 0x12}},
        {kTexFormatAlpha8, {0x7F}, kTexFormatRGBA32, {0, 0, 0, 0x7F}},
        {kTexFormatRGBA32, {0x11, 0x22, 0x33, 0x44}, kTexFormatAlpha8, {0x44}},
        {kTexFormatARGB32, {0x44, 0x11, 0x22, 0x33}, kTexFormatRGBA32, {0x11, 0x22, 0x33, 0x44}},
    };
    for (const Case& c : cases) {
        // The destination takes its size from the expected bytes; since the images are 1x1, a
        // pixel's byte count is also the row pitch.
        std::vector<UInt8> source(c.pixel), destination(c.expected.size(), 0xCD);
        ImageReference d(1, 1, int(destination.size()), c.destination, destination.data());
        d.BlitImage(ImageReference(1, 1, int(source.size()), c.source, source.data()));
        EXPECT_EQ(destination, c.expected) << c.source << " to " << c.destination;
    }
}

TEST(Blitter, BilinearMovesNormaliseToAByte) {
    struct Case {
        uint32 mask, left, right, moved;
    };
    // Each non-empty mask gets the shift that brings its top bit to bit 7: 0xF800 >> 8 and 0x001F
    // << 3 both give 0xF8, and 0x8000 >> 8 gives 0x80. The mask field itself keeps the unshifted
    // value. An empty mask yields a right shift of 32.
    const Case cases[] = {{0, 0, 32, 0}, {0xF800, 0, 8, 0xF800}, {0x001F, 3, 0, 0x1F},
                          {0xFF000000, 0, 24, 0xFF000000}, {0x8000, 0, 8, 0x8000}};
    for (const Case& c : cases) {
        BlitMask m;
        MakeBlitMaskBilinear(m, c.mask);
        EXPECT_EQ(m.left, c.left) << std::hex << c.mask;
        EXPECT_EQ(m.right, c.right) << std::hex << c.mask;
        EXPECT_EQ(m.mask, c.moved) << std::hex << c.mask;
    }
}

TEST(Blitter, PairedSixteenBitConversionsAgreeWithSingleOnes) {
    // These are the four argb1555 to argb4444 pairs of ListedConversions, so agreement here means
    // that position in the row does not change a pixel's result.
    const uint32 values[4] = {0x9234, 0x4321, 0x1111, 0xA222};
    const uint32 expected[4] = {0xF28A, 0x08C0, 0x0248, 0xF481};
    // The alignment makes so and dOff the true row addresses modulo 4. The longest row ends at 2 +
    // 2 * 7 = 16, which leaves room for the guard byte checked after it.
    alignas(4) uint8 source[32];
    alignas(4) uint8 destination[32];
    // Row starts on 0 or 2 modulo 4 on each side, so both the paired and the single path run.
    for (int so : {0, 2})
        for (int dOff : {0, 2})
            for (int count = 1; count <= 7; ++count) {
                // Counts 1 to 7 give odd and even rows, so a row can have a single pixel left over
                // at either end. The four values repeat, and each is stored high byte first.
                for (int i = 0; i < count; ++i) {
                    source[so + 2 * i] = uint8(values[i % 4] >> 8);
                    source[so + 2 * i + 1] = uint8(values[i % 4]);
                }
                memset(destination, 0xCD, sizeof(destination));
                Surface(count, 1, 2 * count, kARGB4444, destination + dOff)
                    .BlitImage(Surface(count, 1, 2 * count, kARGB1555, source + so), BLIT_COPY);
                for (int i = 0; i < count; ++i)
                    EXPECT_EQ(uint32(destination[dOff + 2 * i] << 8 | destination[dOff + 2 * i + 1]),
                              expected[i % 4])
                        << "offsets " << so << "/" << dOff << " count " << count << " pixel " << i;
                EXPECT_EQ(destination[dOff + 2 * count], 0xCD); // nothing past the row
            }
}

TEST(Blitter, SameFormatCopiesTheOverlap) {
    const std::vector<uint32> src = {1, 2, 3, 4, 5, 6};
    // With equal sizes the scaling modes must reproduce the source exactly, without shifting or
    // blending pixels.
    for (BlitMode mode : {BLIT_COPY, BLIT_SCALE, BLIT_BILINEAR_SCALE})
        EXPECT_EQ(Blit(kRGB888, 3, 2, kRGB888, 3, 2, src, mode), src) << mode;
    // A larger destination without scaling gets the source's top-left area only.
    EXPECT_EQ(Blit(kRGB565, 4, 3, kRGB565, 3, 2, src, BLIT_COPY),
              (std::vector<uint32>{1, 2, 3, 0xCDCD, 4, 5, 6, 0xCDCD, 0xCDCD, 0xCDCD, 0xCDCD,
                                   0xCDCD}));
    // Converting without scaling does the same.
    EXPECT_EQ(Blit(kRGB888, 2, 1, kRGB565, 3, 2, {0xF800, 0x001F, 0, 0, 0, 0}, BLIT_COPY),
              (std::vector<uint32>{0xF80000, 0x0000F8}));
}

TEST(Blitter, NearestSampling) {
    // Expected values match sampling at the centres of the destination pixels. Going from 4 to 2,
    // the step is 2 and the positions are 1 and 3, giving 20 and 40; from 2 to 4 they are 0.25,
    // 0.75, 1.25 and 1.75, giving each source pixel twice.
    EXPECT_EQ(Blit(kRGB888, 2, 1, kRGB888, 4, 1, {10, 20, 30, 40}, BLIT_SCALE),
              (std::vector<uint32>{20, 40}));
    EXPECT_EQ(Blit(kAlpha8, 4, 1, kAlpha8, 2, 1, {10, 20}, BLIT_SCALE),
              (std::vector<uint32>{10, 10, 20, 20}));
    // Between different formats a bilinear request samples the nearest pixel.
    EXPECT_EQ(Blit(kRGB565, 4, 1, kRGB888, 2, 1, {0xFF0000, 0x0000FF}, BLIT_BILINEAR_SCALE),
              (std::vector<uint32>{0xF800, 0xF800, 0x001F, 0x001F}));
    Blitter* b = GetBlitter(kRGB565, kRGB888, BLIT_KIND_REMAP | BLIT_KIND_STRETCH |
                                                  BLIT_KIND_BILINEAR);
    ASSERT_NE(b, nullptr);
    // The returned blitter has dropped the bilinear flag, and the next lookup without that flag
    // must find the same object, so both requests share one blitter.
    EXPECT_EQ(b->m_Kind, BLIT_KIND_REMAP | BLIT_KIND_STRETCH);
    EXPECT_EQ(GetBlitter(kRGB565, kRGB888, BLIT_KIND_REMAP | BLIT_KIND_STRETCH), b);
}

TEST(Blitter, BilinearHalvingAveragesPairs) {
    // Dedicated (argb8888) and generic (rgba8888) routines give the truncated mean.
    EXPECT_EQ(Blit(kARGB8888, 1, 1, kARGB8888, 2, 1, {0xFF103163, 0x01214000}, BLIT_BILINEAR_SCALE),
              (std::vector<uint32>{0x80183831}));
    // The same channel values as above with alpha moved to the end: 0x10 and 0x21 give 0x18, 0x31
    // and 0x40 give 0x38, 0x63 and 0 give 0x31, 0xFF and 1 give 0x80.
    EXPECT_EQ(Blit(kRGBA8888, 1, 1, kRGBA8888, 2, 1, {0x103163FF, 0x21400001}, BLIT_BILINEAR_SCALE),
              (std::vector<uint32>{0x18383180}));
    // 2x2 to 1x1: rows, then the two row results.
    EXPECT_EQ(Blit(kRGB888, 1, 1, kRGB888, 2, 2, {0x000000, 0x640000, 0x320000, 0x960000},
                   BLIT_BILINEAR_SCALE),
              (std::vector<uint32>{0x4B0000}));
    // Each channel in its own width: 5-, 4- and 1-bit channels.
    EXPECT_EQ(Blit(kRGB565, 1, 1, kRGB565, 2, 1, {0xF800, 0x0000}, BLIT_BILINEAR_SCALE),
              (std::vector<uint32>{0x7800}));
    // Alpha and green are both 15 against 0, and 15 / 2 is cut to 7. Averaging the pixel as one
    // number would carry bits between neighbouring channels.
    EXPECT_EQ(Blit(kARGB4444, 1, 1, kARGB4444, 2, 1, {0xF0F0, 0x0000}, BLIT_BILINEAR_SCALE),
              (std::vector<uint32>{0x7070}));
    EXPECT_EQ(Blit(kARGB1555, 1, 1, kARGB1555, 2, 1, {0xFC00, 0x0000}, BLIT_BILINEAR_SCALE),
              (std::vector<uint32>{0xBC00})); // alpha of the top-left sample, red 31 -> 15
    // The reverse of the previous case: the first sample has alpha 0 and the second alpha 1. The
    // result keeps 0, so the two alphas are not combined with an OR either.
    EXPECT_EQ(Blit(kARGB1555, 1, 1, kARGB1555, 2, 1, {0x7C00, 0x8000}, BLIT_BILINEAR_SCALE),
              (std::vector<uint32>{0x3C00}));
}

TEST(Blitter, BilinearEnlargingHitsBothEnds) {
    // 2 to 5: samples at 0, 1/4, 1/2, 3/4 and exactly the second pixel.
    const std::vector<uint32> expected = {0x00000000, 0x1020303F, 0x2040607F, 0x306090BF,
                                          0x4080C0FF};
    EXPECT_EQ(Blit(kARGB8888, 5, 1, kARGB8888, 2, 1, {0, 0x4080C0FF}, BLIT_BILINEAR_SCALE),
              expected);
    EXPECT_EQ(Blit(kRGBA8888, 5, 1, kRGBA8888, 2, 1, {0, 0x4080C0FF}, BLIT_BILINEAR_SCALE),
              expected);
    // Vertically the last row uses the last source row twice.
    EXPECT_EQ(Blit(kRGB888, 1, 3, kRGB888, 1, 2, {0x000000, 0x0000C8}, BLIT_BILINEAR_SCALE),
              (std::vector<uint32>{0x000000, 0x000064, 0x0000C8}));
}

// With one destination pixel there is no second end to hit, and a step of (source - 1) /
// (destination - 1) would divide by zero, so the middle of the source is sampled instead. Halving
// a pair follows the same formula: u = 1 - 0.5 = 0.5, the mean of both.
TEST(Blitter, BilinearToOnePixelSamplesTheCentre) {
    // du = 4 << 16 and u = du / 2 - 0x8000: halfway between pixels 1 and 2.
    EXPECT_EQ(Blit(kAlpha8, 1, 1, kAlpha8, 4, 1, {0, 100, 200, 50}, BLIT_BILINEAR_SCALE),
              (std::vector<uint32>{150}));
    // Five pixels put u at 2.5 - 0.5 = 2.0, exactly on pixel 2, so no neighbour is mixed in.
    EXPECT_EQ(Blit(kIntensity8, 1, 1, kIntensity8, 5, 1, {0, 0, 90, 0, 0}, BLIT_BILINEAR_SCALE),
              (std::vector<uint32>{90}));
}

TEST(Blitter, FloatImagesAreNotBlitted) {
    Image rgba(2, 2, kTexFormatARGB32);
    Image floats(2, 2, 6);
    ASSERT_NE(rgba.GetImageData(), nullptr);
    ASSERT_NE(floats.GetImageData(), nullptr);
    memset(rgba.GetImageData(), 0x11, 16);
    // The 2x2 image in format 6 takes 16 bytes per pixel, 64 in total, against 16 in total for the
    // ARGB32 one.
    memset(floats.GetImageData(), 0x22, 64);
    testing::internal::CaptureStdout();
    rgba.BlitImage(floats);
    floats.BlitImage(rgba, prcore::BLIT_SCALE);
    // Both directions are refused, and the message appears per call, unlike the missing-blitter
    // message, which is logged once per format pair.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Float blitting is not supported in the standalone player\n"
              "Float blitting is not supported in the standalone player\n");
    // The last byte of each image must still hold its own fill.
    EXPECT_EQ(rgba.GetImageData()[15], 0x11);
    EXPECT_EQ(floats.GetImageData()[63], 0x22);
}

TEST(Blitter, RefusesWhatItCannotDo) {
    testsupport::LogCapture log;
    // Pixels wider than 4 bytes have no routine: logged once for the combination.
    const PixelFormat wide(40, 0xFF000000, 0xFF00, 0xFF, 0, I);
    // Two pixels of 5 bytes fill a, and two of 4 bytes fill b; b starts with known values so that
    // a write would show.
    uint8 a[10] = {}, b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Surface(2, 1, 8, kARGB8888, b).BlitImage(Surface(2, 1, 10, wide, a), BLIT_COPY);
    Surface(2, 1, 8, kARGB8888, b).BlitImage(Surface(2, 1, 10, wide, a), BLIT_COPY);
    EXPECT_EQ(log.Entries().size(), 1u);
    EXPECT_TRUE(log.Contains("No blitter for 32-bit pixels from 40-bit pixels"));
    EXPECT_EQ(b[0], 1);

    // Sides beyond 16.16 stepping are refused, not wrapped.
    log.Clear();
    // In 16.16 form a width of 40000 is 40000 * 65536 = 2621440000, above the signed 32-bit limit
    // of 2147483647.
    std::vector<uint8> row(40000, 9);
    uint8 out[2] = {0, 0};
    Surface(2, 1, 2, kAlpha8, out).BlitImage(Surface(40000, 1, 40000, kAlpha8, row.data()),
                                             BLIT_BILINEAR_SCALE);
    EXPECT_TRUE(log.Contains("Cannot scale an image of 40000x1 to 2x1"));
    EXPECT_EQ(out[0], 0);
    // Unscaled it is fine.
    Surface(2, 1, 2, kAlpha8, out).BlitImage(Surface(40000, 1, 40000, kAlpha8, row.data()),
                                             BLIT_COPY);
    // A plain copy needs no stepping, so the width does not matter: the overlap of two pixels is
    // copied.
    EXPECT_EQ(out[1], 9);
}

} // namespace
