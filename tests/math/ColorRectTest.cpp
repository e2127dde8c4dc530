/*
 * Checks the float colour, the 8-bit colour and the float rectangle against values worked out by
 * hand or by a simple formula per channel. The 8-bit results go through BytesAre, which looks at
 * memory, so channel order is tested along with the arithmetic. Scale and Lerp are run over pairs
 * drawn from the colour table and a list of factors, with LerpChannel as the reference for the
 * latter. The rectangle tests fix the border rules, the emptiness threshold and what clamping
 * leaves of a rectangle outside the bounds.
 */
#include "core/math/Color.h"
#include "core/math/Rect.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace {

::testing::AssertionResult BytesAre(const ColorRGBA32& c, int r, int g, int b, int a) {
    // Reading the object's bytes instead of its members catches a storage order that the
    // constructor and the members would agree on between themselves.
    unsigned char bytes[4];
    std::memcpy(bytes, &c, 4); // memory order
    if (bytes[0] == r && bytes[1] == g && bytes[2] == b && bytes[3] == a)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << int(bytes[0]) << " " << int(bytes[1]) << " " << int(bytes[2]) << " " << int(bytes[3]);
}

// A spread of colours: extremes, equal channels and mixed values.
const ColorRGBA32 kColours[] = {{0, 0, 0, 0},      {255, 255, 255, 255}, {255, 0, 255, 0},
                                {0, 255, 0, 255},  {1, 128, 254, 127},   {200, 13, 77, 255},
                                {17, 240, 129, 3}, {128, 128, 128, 128}, {254, 1, 2, 253}};

TEST(ColorRGBAf, ArithmeticCoversAllFourChannels) {
    const ColorRGBAf a(0.5f, 0.25f, 1.0f, 0.5f);
    const ColorRGBAf b(0.5f, 2.0f, 0.0f, 4.0f);
    const ColorRGBAf sum = a + b, product = a * b, scaled = 2.0f * a, scaled2 = a * 2.0f;
    // Alpha gets no special treatment: it is added, 0.5 + 4 = 4.5, and multiplied, 0.5 * 4 = 2,
    // like the other channels.
    EXPECT_EQ(sum.a, 4.5f);
    EXPECT_EQ(product.g, 0.5f);
    EXPECT_EQ(product.a, 2.0f);
    EXPECT_EQ(scaled.a, 1.0f);
    EXPECT_EQ(scaled2.b, 2.0f);
    ColorRGBAf c = a;
    c += b;
    c *= ColorRGBAf(2, 2, 2, 0.5f);
    // Sum first, then product: red is (0.5 + 0.5) * 2 = 2 and alpha (0.5 + 4) * 0.5 = 2.25.
    EXPECT_EQ(c.r, 2.0f);
    EXPECT_EQ(c.a, 2.25f);
    const float rgba[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    EXPECT_EQ(ColorRGBAf(rgba).a, 0.4f);
}

TEST(ColorRGBAf, GreyScaleAndAverage) {
    EXPECT_EQ(ColorRGBAf(1, 0, 0, 0).GreyScaleValue(), 0.3f);
    EXPECT_EQ(ColorRGBAf(0, 1, 0, 0).GreyScaleValue(), 0.59f);
    EXPECT_EQ(ColorRGBAf(0, 0, 1, 0).GreyScaleValue(), 0.11f);
    // The three weights add up to 1 on paper, but their rounded float values need not, hence the
    // tolerance here and not above.
    EXPECT_NEAR(ColorRGBAf(1, 1, 1, 0).GreyScaleValue(), 1.0f, 1e-6f);
    // A multiplication by 0.33333334, which rounds differently from a division by 3 here.
    EXPECT_EQ(std::bit_cast<UInt32>(ColorRGBAf(2, 2, 1, 0).AverageRGB()), 0x3FD55556u);
    // The product lands one float step above the quotient, so swapping the multiplication for a
    // division would change results bit for bit.
    EXPECT_NE(ColorRGBAf(2, 2, 1, 0).AverageRGB(), 5.0f / 3.0f);
}

TEST(ColorRGBA32, ConvertsFromAndToFloat) {
    ColorRGBA32 c;
    // Values are clamped to 0 to 1, scaled by 255 and rounded to the nearest: 0.5 gives 127.5 and
    // so 128, 0.998 gives 254.49 and so 254.
    c.Set(ColorRGBAf(-1.0f, 0.5f, 2.0f, 1.0f));
    EXPECT_TRUE(BytesAre(c, 0, 128, 255, 255));
    EXPECT_TRUE(BytesAre(ColorRGBA32(ColorRGBAf(0.1f, 0.0f, 0.998f, 0.5f)), 26, 0, 254, 128));

    const ColorRGBAf f = ColorRGBA32(255, 0, 51, 1);
    EXPECT_EQ(f.r, 1.0f);
    EXPECT_EQ(f.g, 0.0f);
    EXPECT_EQ(f.b, 0.2f);
    EXPECT_EQ(f.a, 1.0f / 255.0f);
    // Every byte survives the round trip through float.
    for (int v = 0; v < 256; ++v) {
        ColorRGBA32 back;
        // Alpha runs against red, so the two differ at each step and an exchange of the channels
        // would show.
        back.Set(ColorRGBA32(UInt8(v), 0, 0, UInt8(255 - v)));
        EXPECT_TRUE(BytesAre(back, v, 0, 0, 255 - v)) << v;
    }
}

TEST(ColorRGBA32, KeepsItsBytesInMemoryOrder) {
    ColorRGBA32 c(1, 2, 3, 4);
    EXPECT_TRUE(BytesAre(c, 1, 2, 3, 4));
    c.Set(9, 8, 7, 6);
    EXPECT_TRUE(BytesAre(c, 9, 8, 7, 6));
    // The first and third bytes change places; green and alpha stay where they are.
    EXPECT_TRUE(BytesAre(ColorRGBA32(10, 20, 30, 40).SwizzeToBGRA(), 30, 20, 10, 40));
}

TEST(ColorRGBA32, ScaleMatchesThePerChannelResult) {
    for (const ColorRGBA32& c : kColours) {
        EXPECT_TRUE(BytesAre(c * 256, c.r, c.g, c.b, c.a));
        EXPECT_TRUE(BytesAre(c * 0, 0, 0, 0, 0));
        // The factor counts in 256ths, so 256 is one, and the fraction is cut off: 200 * 129 =
        // 25800, shifted right by 8, is 100. A product such as 255 * 255 needs 16 bits and must
        // not spill into a neighbouring channel.
        for (int s : {1, 2, 7, 64, 127, 128, 129, 200, 255}) {
            EXPECT_TRUE(
                BytesAre(c * s, (c.r * s) >> 8, (c.g * s) >> 8, (c.b * s) >> 8, (c.a * s) >> 8))
                << s;
        }
    }
}

// The reference for Lerp, with t in 256ths. Integer division in C++ cuts towards zero, so a
// falling channel needs its own branch: from 200 to 13 with t = 1, d is -187, the step is -((187 +
// 255) / 256) = -1 and the result 199, where plain division would leave 200.
int LerpChannel(int a, int b, int t) {
    const int d = (b - a) * t;
    return a + (d >= 0 ? d / 256 : -((-d + 255) / 256)); // rounded towards minus infinity
}

TEST(ColorRGBA32, LerpMatchesThePerChannelResult) {
    // Pairs are taken in both orders, so each channel is tested rising as well as falling.
    for (const ColorRGBA32& a : kColours)
        for (const ColorRGBA32& b : kColours) {
            EXPECT_TRUE(BytesAre(Lerp(a, b, 0), a.r, a.g, a.b, a.a));
            EXPECT_TRUE(BytesAre(Lerp(a, b, 256), b.r, b.g, b.b, b.a));
            for (int t : {1, 3, 64, 100, 128, 129, 200, 255}) {
                EXPECT_TRUE(BytesAre(Lerp(a, b, t), LerpChannel(a.r, b.r, t),
                                     LerpChannel(a.g, b.g, t), LerpChannel(a.b, b.b, t),
                                     LerpChannel(a.a, b.a, t)))
                    << t;
            }
        }
}

TEST(Rectf, ContainsIsHalfOpen) {
    const Rectf r(1, 2, 3, 4);
    // The rectangle covers x from 1 to 4 and y from 2 to 6. The lower borders belong to it and the
    // upper ones do not, so rectangles laid side by side never share a point.
    const struct {
        float x, y;
        bool inside;
    } cases[] = {{1, 2, true},       {4, 2, false},      {1, 6, false},  {3.999f, 5.999f, true},
                 {0.999f, 3, false}, {2, 1.999f, false}, {2.5f, 4, true}};
    for (const auto& c : cases)
        EXPECT_EQ(r.Contains(c.x, c.y), c.inside) << c.x << ", " << c.y;
    EXPECT_FALSE(Rectf(0, 0, -1, 1).Contains(-0.5f, 0.5f)); // negative width contains nothing
}

TEST(Rectf, IsEmpty) {
    // One side of 0.00001 or less is enough to make a rectangle empty, negative sizes included;
    // two sides of 0.00002 are not.
    const struct {
        Rectf r;
        bool empty;
    } cases[] = {{{0, 0, 0.00001f, 5}, true},
                 {{0, 0, 5, 0.00001f}, true},
                 {{0, 0, 0.00002f, 0.00002f}, false},
                 {{0, 0, -3, 5}, true},
                 {{}, true},
                 {{5, 5, 1, 1}, false}};
    for (const auto& c : cases)
        EXPECT_EQ(c.r.IsEmpty(), c.empty) << c.r.width << " x " << c.r.height;
}

TEST(Rectf, Clamp) {
    const Rectf bounds(0, 0, 10, 10);
    // The overlapping case spans -2 to 4 by -3 to 17 and is cut to 0 to 4 by 0 to 10. Outside the
    // bounds the two sides differ: a position below the minimum is raised to it, but one beyond
    // the maximum stays, 20 here, and just the size drops to 0.
    const struct {
        Rectf r, expected;
    } cases[] = {
        {{2, 3, 4, 5}, {2, 3, 4, 5}},       // inside: unchanged
        {{-2, -3, 6, 20}, {0, 0, 4, 10}},   // overlapping
        {{20, 2, 5, 5}, {20, 2, 0, 5}},     // wholly right of the bounds
        {{2, -30, 5, 5}, {2, 0, 5, 0}},     // wholly below
        {{-5, -5, 30, 30}, {0, 0, 10, 10}}, // covering
    };
    for (const auto& c : cases) {
        Rectf r = c.r;
        r.Clamp(bounds);
        EXPECT_EQ(r.x, c.expected.x);
        EXPECT_EQ(r.y, c.expected.y);
        EXPECT_EQ(r.width, c.expected.width);
        EXPECT_EQ(r.height, c.expected.height);
    }
}

TEST(Rectf, MoveScaleAndBottom) {
    const Rectf zero;
    EXPECT_EQ(zero.x + zero.y + zero.width + zero.height, 0.0f);
    Rectf r(1, 2, 3, 4);
    r.Move(1, -1);
    r.Scale(2, 0.5f);
    // Scale multiplies position as well as size: after the move to (2, 1), x is 2 * 2 = 4 and y 1
    // * 0.5 = 0.5.
    EXPECT_EQ(r.x, 4.0f);
    EXPECT_EQ(r.y, 0.5f);
    EXPECT_EQ(r.width, 6.0f);
    EXPECT_EQ(r.height, 2.0f);
    r.SetBottom(10);
    // SetBottom moves the edge at y + height and leaves y alone, so the height is 10 - 0.5 = 9.5.
    EXPECT_EQ(r.height, 9.5f);
}

} // namespace
