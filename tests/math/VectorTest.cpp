/*
 * Checks vector arithmetic, normalisation, orthonormal bases and interpolation, mainly through
 * tables of inputs and expected results. Comparisons are exact where the arithmetic has no
 * rounding or where the result must be a particular input bit for bit, and use a tolerance where
 * roots or trigonometry round. The tables lean on degenerate input such as zero, parallel and
 * opposite vectors, since the functions take another path there. The tests share no state, and
 * functions that work in place are given copies of the table rows.
 */
#include "MathExpect.h"

#include "core/math/FloatConversion.h"
#include "core/math/Ray.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "core/math/Vector4.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Vector, BasicArithmetic) {
    // By components: 2*6 - 3*5 = -3, 3*4 - 1*6 = 6 and 1*5 - 2*4 = -3.
    EXPECT_EQ(Cross(Vector3f(1, 2, 3), Vector3f(4, 5, 6)), Vector3f(-3, 6, -3));
    EXPECT_EQ(Cross(Vector3f::xAxis, Vector3f::yAxis), Vector3f::zAxis); // right-handed
    EXPECT_EQ(Dot(Vector3f(1, 2, 3), Vector3f(4, -5, 6)), 12.0f);
    EXPECT_EQ(Abs(Vector3f(-1, 2, -0.5f)), Vector3f(1, 2, 0.5f));
    EXPECT_EQ(-Vector3f(1, -2, 3), Vector3f(-1, 2, -3));
    EXPECT_EQ(2.0f * Vector3f(1, 2, 3) - Vector3f(1, 1, 1) * 0.5f, Vector3f(1.5f, 3.5f, 5.5f));
    Vector3f scaled(1, 2, 3);
    scaled.Scale(Vector3f(2, 0, -1));
    EXPECT_EQ(scaled, Vector3f(2, 0, -3));
    const float xyz[3] = {7, 8, 9};
    EXPECT_EQ(Vector3f(xyz), Vector3f(7, 8, 9));
    EXPECT_EQ(Vector3f(), Vector3f::zero); // value-initialised

    // Division by a scalar is a true division per component, not a multiply by 1/s.
    Vector3f divided(5, 7, 10);
    // A third has no exact float, so multiplying by a rounded reciprocal can differ in the last
    // bit. The exact comparisons below depend on the true division.
    divided /= 3.0f;
    EXPECT_EQ(divided.x, 5.0f / 3.0f);
    EXPECT_EQ(divided.y, 7.0f / 3.0f);
    EXPECT_EQ(divided.z, 10.0f / 3.0f);

    // The sum is (4, 6) and the difference (1, -1), so the dot product is 4 - 6 = -2.
    EXPECT_EQ(Dot(Vector2f(1, 2) + Vector2f(3, 4), Vector2f(1, 1) - Vector2f(0, 2)), -2.0f);
    Vector2f v2 = Vector2f::xAxis * 3.0f;
    v2 *= 2.0f;
    EXPECT_EQ(v2.x, 6.0f);
    EXPECT_EQ(v2.y, 0.0f);

    const float xyzw[4] = {1, 2, 3, 4};
    const Vector4f v4(xyzw);
    EXPECT_EQ(v4.w, 4.0f);

    Ray ray(Vector3f(1, 2, 3), Vector3f::zAxis);
    Ray copy;
    // Assigning to an existing ray exercises the assignment operator; an initialiser would use the
    // copy constructor.
    copy = ray;
    EXPECT_EQ(copy.origin, Vector3f(1, 2, 3));
    EXPECT_EQ(copy.direction, Vector3f::zAxis);
}

TEST(Vector, MinAndMaxTakeTheFirstArgumentOnTies) {
    EXPECT_EQ(min(Vector3f(1, 5, -2), Vector3f(3, 4, -2)), Vector3f(1, 4, -2));
    EXPECT_EQ(max(Vector3f(1, 5, -2), Vector3f(3, 4, -2)), Vector3f(3, 5, -2));
    // +0 and -0 compare equal, so the sign shows whose component was taken.
    EXPECT_TRUE(std::signbit(min(Vector3f(-0.0f, 0, 0), Vector3f(0, 0, 0)).x));
    // With the arguments swapped the first one holds +0, so the sign bit must now be clear.
    // Comparing the vectors themselves could not show this.
    EXPECT_FALSE(std::signbit(min(Vector3f(0, 0, 0), Vector3f(-0.0f, 0, 0)).x));
    EXPECT_TRUE(std::signbit(max(Vector3f(0, -0.0f, 0), Vector3f(0, 0, 0)).y));
    EXPECT_FALSE(std::signbit(max(Vector3f(0, 0, 0), Vector3f(0, -0.0f, 0)).y));
}

TEST(Vector, NormalizeSafe) {
    const struct {
        Vector3f in, expected;
    } cases[] = {
        {{3, 0, 4}, {0.6f, 0, 0.8f}},
        {{0, -2, 0}, {0, -1, 0}},
        {{1e-6f, 0, 0}, {0, 0, 0}},
        {{0, 0, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(VectorsNear(NormalizeSafe(c.in), c.expected, 1e-6f)) << c.in;
    // The table's tolerance is as large as this input, so returning it unchanged could pass there.
    // The exact comparison insists on the zero vector.
    EXPECT_EQ(NormalizeSafe(Vector3f(1e-6f, 0, 0)), Vector3f::zero);
}

TEST(Vector, OrthoNormalVectorFastIsAPerpendicularUnitVector) {
    EXPECT_EQ(OrthoNormalVectorFast(Vector3f::zAxis), Vector3f(0, -1, 0));
    EXPECT_EQ(OrthoNormalVectorFast(Vector3f::xAxis), Vector3f(0, 1, 0));
    // The last normal has y and z both near 0.7071, so neither component dominates, unlike in the
    // axis cases.
    const Vector3f normals[] = {Vector3f::yAxis,
                                -Vector3f::zAxis,
                                NormalizeSafe({1, 1, 1}),
                                NormalizeSafe({0.1f, -0.2f, 0.97f}),
                                NormalizeSafe({-5, 1, 0.2f}),
                                NormalizeSafe({0, 0.7071f, 0.7072f})};
    for (const Vector3f& n : normals) {
        const Vector3f p = OrthoNormalVectorFast(n);
        EXPECT_NEAR(Magnitude(p), 1.0f, 1e-6f) << n;
        EXPECT_NEAR(Dot(p, n), 0.0f, 1e-6f) << n;
    }
}

TEST(Vector, OrthoNormalizeTwo) {
    const struct {
        Vector3f a, b, expectedA, expectedB;
    } cases[] = {
        {{2, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}},
        {{0, 0, 0}, {0, 0, 5}, {1, 0, 0}, {0, 0, 1}},   // a degenerate: the x axis
        {{0, 3, 0}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}}, // b parallel: a perpendicular
        {{1e-6f, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
    };
    // Row 1 takes a's share out of b: (1, 1, 0) less 1 along x leaves (0, 1, 0). In row 3 that
    // leaves nothing, so b becomes a perpendicular of a. In the last row a first becomes the x
    // axis, and b then gets the perpendicular of it, (0, 1, 0).
    for (const auto& c : cases) {
        // OrthoNormalize rewrites its arguments, so it works on copies and the row stays intact
        // for the failure message.
        Vector3f a = c.a, b = c.b;
        OrthoNormalize(a, b);
        EXPECT_TRUE(VectorsNear(a, c.expectedA)) << c.a << c.b;
        EXPECT_TRUE(VectorsNear(b, c.expectedB)) << c.a << c.b;
    }
}

TEST(Vector, OrthoNormalizeThreeGivesAnOrthonormalBasis) {
    const struct {
        Vector3f a, b, c, expectedC;
    } cases[] = {
        {{1, 0, 0}, {1, 1, 0}, {3, 2, 1}, {0, 0, 1}},
        {{1, 0, 0}, {0, 1, 0}, {0, 0, -2}, {0, 0, -1}},
        {{1, 0, 0}, {0, 1, 0}, {4, -3, 0}, {0, 0, 1}}, // c in the plane: Cross(a, b)
        {{0, 0, 2}, {0, 0, 1}, {0, 0, 0}, {1, 0, 0}},  // all degenerate
    };
    // In row 1, c loses 3 along x and 2 along y, which leaves (0, 0, 1). Row 2 keeps the side c
    // was on, so the basis may be left-handed. In the last row a is z and b falls back to (0, -1,
    // 0), whose cross product gives c = (1, 0, 0).
    for (const auto& k : cases) {
        Vector3f a = k.a, b = k.b, c = k.c;
        OrthoNormalize(a, b, c);
        EXPECT_TRUE(VectorsNear(c, k.expectedC)) << k.a << k.b << k.c;
        EXPECT_NEAR(Dot(a, b), 0.0f, 1e-6f);
        EXPECT_NEAR(Dot(a, c), 0.0f, 1e-6f);
        EXPECT_NEAR(Dot(b, c), 0.0f, 1e-6f);
        EXPECT_NEAR(Magnitude(b), 1.0f, 1e-6f);
    }
}

TEST(Vector, MoveTowards) {
    const struct {
        Vector3f current, target;
        float maxDelta;
        Vector3f expected;
    } cases[] = {
        {{0, 0, 0}, {10, 0, 0}, 3, {3, 0, 0}},
        {{1, 1, 1}, {1, 1, -3}, 1, {1, 1, 0}},
        {{0, 0, 0}, {0.1f, 0.2f, 0.3f}, 1, {0.1f, 0.2f, 0.3f}},
        {{0.3f, 0.7f, 0.1f}, {0.3f, 0.7f, 0.1f}, 0, {0.3f, 0.7f, 0.1f}},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(VectorsNear(MoveTowards(c.current, c.target, c.maxDelta), c.expected))
            << c.current << c.target;
    // Within reach the result is the target itself, bit for bit.
    const Vector3f target(0.1f, 0.2f, 0.3f);
    // The distance is the root of 3 * 0.05 squared, about 0.087, which is under 0.1. Adding the
    // step to the start could round away from the target, so the target has to be returned.
    EXPECT_EQ(MoveTowards(Vector3f(0.05f, 0.15f, 0.25f), target, 0.1f), target);
    // A zero distance has no direction: dividing by it would give 0/0.
    EXPECT_EQ(MoveTowards(target, target, 0.0f), target);
}

TEST(Vector, ClampedMove) {
    const struct {
        float from, to, maxDelta, expected;
    } cases[] = {{0, 10, 3, 3}, {0, -10, 3, -3}, {0, 2, 3, 2}, {0, -2, 3, -2}, {5, 5, 1, 5}};
    // maxDelta is a size without a sign; the direction comes from the two ends. From 0 to -10 by 3
    // gives -3, and from 0 to -2 stops at -2 without passing it.
    for (const auto& c : cases)
        EXPECT_EQ(ClampedMove(c.from, c.to, c.maxDelta), c.expected) << c.from << " " << c.to;
}

TEST(Vector, RotateTowards) {
    const float s = std::sqrt(0.5f);
    const struct {
        Vector3f from, to;
        float maxAngle, maxMagnitudeDelta;
        Vector3f expected;
    } cases[] = {
        {{1, 0, 0}, {0, 1, 0}, kPI / 4, 0, {s, s, 0}},   // limited by the angle
        {{1, 0, 0}, {0, 3, 0}, kPI, 1, {0, 2, 0}},       // reaches the direction
        {{2, 0, 0}, {0, 0, 1}, kPI / 2, 10, {0, 0, 1}},  // and the length
        {{0, 0, 0}, {3, 0, 0}, kPI, 1, {1, 0, 0}},       // zero length: MoveTowards
        {{1, 0, 0}, {1.000001f, 0, 0}, 0, 0, {1, 0, 0}}, // parallel: MoveTowards
        {{1, 0, 0}, {4, 0, 0}, 0, 1, {2, 0, 0}},
    };
    // Angle and length are limited separately. In row 2 the quarter turn fits within kPI, so the
    // direction is reached, while the length goes from 1 towards 3 by at most 1 and stops at 2.
    for (const auto& c : cases)
        EXPECT_TRUE(
            VectorsNear(RotateTowards(c.from, c.to, c.maxAngle, c.maxMagnitudeDelta), c.expected))
            << c.from << c.to;

    // Opposite vectors turn by maxAngle about some perpendicular axis.
    const Vector3f from(0, 0, 2);
    const Vector3f r = RotateTowards(from, Vector3f(0, 0, -2), kPI / 3, 0);
    EXPECT_NEAR(Magnitude(r), 2.0f, 1e-5f);
    // Both vectors have length 2, so dividing the dot product by 4 gives the cosine of the turn,
    // 0.5 for kPI / 3. The axis is left open, so no component is compared.
    EXPECT_NEAR(std::acos(Dot(r, from) / 4.0f), kPI / 3, 1e-5f);
}

TEST(Vector, Slerp) {
    const float s = std::sqrt(0.5f);
    const struct {
        Vector3f from, to;
        float t;
        Vector3f expected;
    } cases[] = {
        {{1, 0, 0}, {0, 2, 0}, 0.5f, {1.5f * s, 1.5f * s, 0}},
        {{1, 0, 0}, {0, 2, 0}, 0.0f, {1, 0, 0}},
        {{1, 0, 0}, {0, 2, 0}, 1.0f, {0, 2, 0}},
        {{1, 0, 0}, {3, 0, 0}, 0.5f, {2, 0, 0}},  // parallel: linear
        {{0, 0, 0}, {0, 4, 0}, 0.25f, {0, 1, 0}}, // zero length: linear
        {{1, 0, 0}, {0, 0, 1}, 2.0f, {-1, 0, 0}}, // t is not clamped
    };
    // The length is interpolated linearly and the direction by angle. Row 1 has length 1.5 at 45
    // degrees, hence 1.5 * s twice. In the last row t = 2 doubles the quarter turn into a half
    // turn.
    for (const auto& c : cases)
        EXPECT_TRUE(VectorsNear(Slerp(c.from, c.to, c.t), c.expected)) << c.from << c.to << c.t;

    // Opposite vectors: half way is a perpendicular of the interpolated length.
    const Vector3f half = Slerp(Vector3f(0, 1, 0), Vector3f(0, -3, 0), 0.5f);
    // The lengths 1 and 3 average to 2. Which perpendicular is passed through is left open, so
    // only the length and y are checked.
    EXPECT_NEAR(Magnitude(half), 2.0f, 1e-5f);
    EXPECT_NEAR(half.y, 0.0f, 1e-5f);
}

} // namespace
