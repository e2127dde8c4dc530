/*
 * Pins down the rounding, flooring, comparison and bit helpers at the inputs where a shortcut
 * would go wrong: halves, negative fractions, denormals, the ends of the int range, infinities and
 * NaN. Flooring is also compared with std::floor over a sweep of magnitudes. The constants are
 * compared by their bits, since a decimal comparison would hide the last digit.
 */
#include "core/math/FloatConversion.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <limits>

namespace {

// Rounding has to follow the sign: adding 0.5 and flooring would turn -2.5 into -2, not -3.
TEST(FloatConversion, RoundfToIntTakesHalvesAwayFromZero) {
    const struct {
        float x;
        int expected;
    } cases[] = {{2.5f, 3},  {-2.5f, -3}, {0.5f, 1},    {-0.5f, -1},     {0.0f, 0},
                 {-0.0f, 0}, {1.49f, 1},  {-1.49f, -1}, {1000.7f, 1001}, {-1000.7f, -1001}};
    for (const auto& c : cases)
        EXPECT_EQ(RoundfToInt(c.x), c.expected) << c.x;
}

TEST(FloatConversion, FloorfToIntEdgeCases) {
    // A plain cast cuts towards zero and would give 0 for -0.5. The smallest negative denormal
    // still has to reach -1, and -8388607.5 is the last value before -2^23 where a float can hold
    // a fraction.
    const struct {
        float x;
        int expected;
    } cases[] = {
        {-0.5f, -1},
        {-1.0f, -1},
        {-1.5f, -2},
        {1.99f, 1},
        {0.0f, 0},
        {-0.0f, 0},
        {std::numeric_limits<float>::denorm_min(), 0},
        {-std::numeric_limits<float>::denorm_min(), -1},
        {16777216.0f, 16777216},
        {-8388607.5f, -8388608},
        {2147483520.0f, 2147483520}, // largest float below 2^31
        {-2147483648.0f, INT_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloorfToInt(c.x), c.expected) << c.x;
}

TEST(FloatConversion, FloorfToIntMatchesFloorAcrossTheRange) {
    // Powers of two and their neighbours, fractions of every size, both signs.
    for (int exponent = -30; exponent <= 30; ++exponent) {
        const float base = std::ldexp(1.0f, exponent);
        // With exponents up to 30 the largest value is 1.75 * 2^30, still below 2^31, so the cast
        // to int is defined. For large bases the added quarters are rounded away and the base
        // itself is tested again.
        for (float x : {base, std::nextafter(base, 0.0f), std::nextafter(base, 1e10f), base * 1.75f,
                        base + 0.25f, base + 0.75f}) {
            EXPECT_EQ(FloorfToInt(x), static_cast<int>(std::floor(x))) << x;
            EXPECT_EQ(FloorfToInt(-x), static_cast<int>(std::floor(-x))) << -x;
        }
    }
}

TEST(FloatConversion, CompareApproximatelyIsStrict) {
    EXPECT_TRUE(CompareApproximately(1.0f, 1.0f, 1e-5f));
    EXPECT_TRUE(CompareApproximately(1.0f, 1.25f, 0.5f));
    EXPECT_FALSE(CompareApproximately(1.0f, 1.5f, 0.5f)); // exactly epsilon apart
    // The signed difference is -2, which would pass as less than 1 if its absolute value were not
    // taken.
    EXPECT_FALSE(CompareApproximately(-1.0f, 1.0f, 1.0f));
    EXPECT_TRUE(CompareApproximately(1.0f, 1.000001f)); // default tolerance 1e-5
    EXPECT_FALSE(CompareApproximately(1.0f, 1.0001f));
}

TEST(FloatConversion, HighestBit) {
    // Zero has no set bit, so it gets -1, a value that no real bit index can have.
    EXPECT_EQ(HighestBit(0), -1);
    EXPECT_EQ(HighestBit(1), 0);
    EXPECT_EQ(HighestBit(0x80000000u), 31);
    EXPECT_EQ(HighestBit(0x00010000u), 16);
    for (int bit = 0; bit < 32; ++bit) {
        const UInt32 single = UInt32(1) << bit;
        EXPECT_EQ(HighestBit(single), bit);
        // For bit 4 this is 16 | 15 = 31, whose highest bit is still 4: lower bits must not
        // influence the result.
        EXPECT_EQ(HighestBit(single | (single - 1)), bit); // all lower bits set too
    }
}

TEST(FloatConversion, FastNormalizedToByteClampsAndRounds) {
    // NaN compares false with everything, so the result of 0 depends on how the clamp's
    // comparisons are written. Reordering them can change this case alone.
    const struct {
        float value;
        int expected;
    } cases[] = {{-1.0f, 0},
                 {0.0f, 0},
                 {0.5f, 128},
                 {1.0f, 255},
                 {2.0f, 255},
                 {0.1f, 26},
                 {0.998f, 254},
                 {std::numeric_limits<float>::infinity(), 255},
                 {-std::numeric_limits<float>::infinity(), 0},
                 {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(FastNormalizedToByte(c.value), c.expected) << c.value;
}

TEST(FloatConversion, ConstantsHaveTheirExactBits) {
    EXPECT_EQ(std::bit_cast<UInt32>(Vector3f::epsilon), 0x3727C5ACu);
    EXPECT_EQ(std::bit_cast<UInt32>(Vector2f::epsilon), 0x3727C5ACu);
    // Pi, its half and its double share their mantissa bits and differ by one exponent step each.
    EXPECT_EQ(std::bit_cast<UInt32>(kPI), 0x40490FDBu);
    EXPECT_EQ(std::bit_cast<UInt32>(kHalfPI), 0x3FC90FDBu);
    EXPECT_EQ(std::bit_cast<UInt32>(kTwoPI), 0x40C90FDBu);
    // std::isinf accepts either sign, so the sign is checked separately.
    EXPECT_TRUE(std::isinf(Vector3f::infinity) && Vector3f::infinity > 0);
    EXPECT_EQ(Vector3f::infinityVec.z, Vector3f::infinity);
    EXPECT_EQ(Vector2f::infinityVec.y, Vector2f::infinity);
}

} // namespace
