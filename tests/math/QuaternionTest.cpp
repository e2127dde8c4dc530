/*
 * Checks quaternion arithmetic, interpolation and the conversions to and from matrices, Euler
 * angles and direction pairs. Expected rotations are built from an axis and an angle, then
 * compared by their effect on vectors, through their matrices or component by component. Since q
 * and -q rotate alike, SameRotation is used where the sign of a result is not fixed.
 */
#include "MathExpect.h"

#include "core/math/FloatConversion.h"
#include "core/math/Matrix3x3.h"
#include "core/math/Quaternion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const Quaternionf kIdentity(0, 0, 0, 1);

// Normalises the axis, so callers can pass one such as {1, 2, 3}. The half angle is what a
// quaternion stores: a quarter turn about z gives about (0, 0, 0.7071, 0.7071).
Quaternionf AxisAngle(const Vector3f& axis, float angle) {
    const Vector3f a = NormalizeSafe(axis) * std::sin(angle / 2);
    return {a.x, a.y, a.z, std::cos(angle / 2)};
}

Matrix3x3f AxisAngleMatrix(const Vector3f& axis, float angle) {
    Matrix3x3f m;
    return m.SetAxisAngle(axis, angle);
}

// Brings an angle into [0, 2*pi).
float Folded(float angle) {
    // std::fmod keeps the sign of its first argument, so -0.5 stays -0.5 and needs a full turn
    // added, giving about 5.783.
    float a = std::fmod(angle, kTwoPI);
    return a < 0 ? a + kTwoPI : a;
}

TEST(Quaternion, ArithmeticIsComponentWise) {
    // The steps give (2, 3, 4, 5), (2, 3, 4, 3), (4, 6, 8, 6) and then (1, 1.5, 2, 1.5). Floats
    // hold all of these exactly, hence the tolerance of 0.
    Quaternionf q(1, 2, 3, 4);
    q += Quaternionf(1, 1, 1, 1);
    q -= Quaternionf(0, 0, 0, 2);
    q *= 2.0f;
    q /= 4.0f;
    EXPECT_TRUE(QuaternionsNear(q, Quaternionf(1, 1.5f, 2, 1.5f), 0));
    EXPECT_TRUE(QuaternionsNear(-q, Quaternionf(-1, -1.5f, -2, -1.5f), 0));
    EXPECT_EQ(Dot(Quaternionf(1, 2, 3, 4), Quaternionf(4, 3, 2, 1)), 20.0f);
    EXPECT_TRUE(QuaternionsNear(Conjugate(Quaternionf(1, 2, 3, 4)), Quaternionf(-1, -2, -3, 4), 0));
}

TEST(Quaternion, ProductAppliesTheRightOperandFirst) {
    const Quaternionf a = AxisAngle(Vector3f::zAxis, kPI / 2);
    const Quaternionf b = AxisAngle(Vector3f::xAxis, kPI / 2);
    EXPECT_TRUE(VectorsNear(a * Vector3f::xAxis, Vector3f::yAxis, 1e-6f)); // right-handed
    const Vector3f v(0.3f, -1, 2);
    // Rotating by the product must equal rotating by b and then by a.
    EXPECT_TRUE(VectorsNear((a * b) * v, a * (b * v)));
    Quaternionf ab = a;
    ab *= b;
    EXPECT_TRUE(QuaternionsNear(ab, a * b, 0));
    // b first: y goes to z, then z stays.
    EXPECT_TRUE(VectorsNear((a * b) * Vector3f::yAxis, Vector3f::zAxis, 1e-6f));
    // The conjugate is the inverse only for unit quaternions, which AxisAngle supplies.
    EXPECT_TRUE(QuaternionsNear(Conjugate(a) * a, kIdentity, 1e-6f));
}

TEST(Quaternion, RotatingAVectorMatchesTheMatrix) {
    // Covers no rotation, ordinary angles and a half turn, where w is practically zero.
    const Quaternionf cases[] = {kIdentity, AxisAngle({1, 2, 3}, 0.7f), AxisAngle({0, -1, 1}, 3),
                                 AxisAngle({1, 0, 0}, kPI)};
    const Vector3f v(1, -2, 0.5f);
    for (const Quaternionf& q : cases)
        EXPECT_TRUE(VectorsNear(q * v, RotationOf(q).MultiplyVector3(v))) << q;
}

TEST(Quaternion, MatrixToQuaternionRoundTrips) {
    // Each branch: positive trace, and a largest diagonal element at 0, 1 and 2.
    const Quaternionf cases[] = {AxisAngle({1, 2, 3}, 0.7f),    AxisAngle({1, 0.1f, 0.2f}, 3.0f),
                                 AxisAngle({0.1f, 1, 0.2f}, 3), AxisAngle({0.2f, 0.1f, 1}, -3),
                                 AxisAngle({0, 1, 0}, kPI),     AxisAngle({1, 1, 1}, 2.5f)};
    // The trace is 1 + 2 * cos(angle), so 0.7 radians gives about 2.5 and 3 radians about -1. In
    // the last case the trace is negative and the diagonal elements are equal apart from rounding,
    // so any of them may be picked as the largest.
    for (const Quaternionf& q : cases) {
        Quaternionf back;
        MatrixToQuaternion(RotationOf(q), back);
        // The matrix is the same for q and -q, so the original sign cannot be recovered.
        EXPECT_TRUE(SameRotation(back, q)) << q;
        EXPECT_NEAR(Dot(back, back), 1.0f, 1e-6f);
    }
}

TEST(Quaternion, MatrixToQuaternionOfAHalfTurnAboutX) {
    Matrix3x3f m;
    // Two negated axes make a proper rotation, 180 degrees about x. The exact comparison below
    // also fixes the sign of the result.
    m.SetScale(Vector3f(1, -1, -1)); // trace -1
    Quaternionf q;
    MatrixToQuaternion(m, q);
    EXPECT_TRUE(QuaternionsNear(q, Quaternionf(1, 0, 0, 0), 0));
}

TEST(Quaternion, EulerAnglesRotateZThenXThenY) {
    const struct {
        Vector3f angles, from, to;
    } cases[] = {
        {{0, kPI / 2, 0}, {0, 0, 1}, {1, 0, 0}},
        {{kPI / 2, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 0, kPI / 2}, {1, 0, 0}, {0, 1, 0}},
        // z first takes x to y, then x takes y to z, then y takes z to x.
        {{kPI / 2, kPI / 2, kPI / 2}, {1, 0, 0}, {1, 0, 0}},
        {{kPI / 2, kPI / 2, 0}, {0, 1, 0}, {1, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(VectorsNear(EulerToQuaternion(c.angles) * c.from, c.to, 1e-6f)) << c.angles;

    const Vector3f e(0.4f, -1.1f, 2.3f);
    // The matrix product is written Y * X * Z because the rightmost factor acts first. The three
    // unequal angles make a wrong order show up.
    Matrix3x3f expected = AxisAngleMatrix(Vector3f::yAxis, e.y);
    expected *= AxisAngleMatrix(Vector3f::xAxis, e.x);
    expected *= AxisAngleMatrix(Vector3f::zAxis, e.z);
    EXPECT_TRUE(MatricesNear(RotationOf(EulerToQuaternion(e)), expected, 1e-6f));
}

TEST(Quaternion, QuaternionToEuler) {
    EXPECT_EQ(QuaternionToEuler(kIdentity), Vector3f::zero);
    const Vector3f minusTen = QuaternionToEuler(AxisAngle(Vector3f::zAxis, -10 * kDeg));
    // Negative angles come back with a full turn added, so -10 degrees is reported as 350.
    EXPECT_TRUE(VectorsNear(minusTen, Vector3f(0, 0, kTwoPI - 0.17453292f)));
    // Within 0.0001 below zero an angle is left as it is.
    const Vector3f nearlyZero = QuaternionToEuler(AxisAngle(Vector3f::yAxis, -0.00005f));
    // Had a full turn been added, the angle would be near 6.283, far outside this tolerance.
    EXPECT_NEAR(nearlyZero.y, -0.00005f, 1e-6f);
}

TEST(Quaternion, EulerRoundTripsAwayFromThePoles) {
    // Every x stays within a quarter turn of zero, because an x beyond that would come back as a
    // different triple for the same rotation. The values of +-1.49 come close to that limit of
    // about 1.5708.
    const Vector3f cases[] = {{0.1f, 0.2f, 0.3f},   {-0.5f, 2.0f, -3.0f}, {1.49f, -0.3f, 0.7f},
                              {-1.49f, 3.0f, 1.0f}, {0.0f, -2.5f, 4.0f},  {1.2f, 5.0f, -1.0f}};
    for (const Vector3f& e : cases) {
        const Vector3f back = QuaternionToEuler(EulerToQuaternion(e));
        EXPECT_TRUE(VectorsNear(back, Vector3f(Folded(e.x), Folded(e.y), Folded(e.z)), 1e-4f)) << e;
        Matrix3x3f m = RotationOf(EulerToQuaternion(e));
        Vector3f angles;
        // True reports that the angles are unambiguous; the test at the poles expects false.
        EXPECT_TRUE(MatrixToEuler(m, angles));
    }
}

TEST(Quaternion, EulerRoundTripsAtThePoles) {
    // At x = +-pi/2 the z and y rotations share an axis: z comes back as 0 and the heading is
    // folded into y (y - z at +pi/2, y + z at -pi/2), the same rotation.
    const struct {
        Vector3f angles, expected;
    } cases[] = {
        {{kHalfPI, 0.3f, 0.2f}, {kHalfPI, 0.1f, 0}},
        {{kHalfPI, 0, 0}, {kHalfPI, 0, 0}},
        {{kHalfPI, 1.0f, 2.0f}, {kHalfPI, kTwoPI - 1.0f, 0}},
        {{-kHalfPI, 0.3f, 0.2f}, {kTwoPI - kHalfPI, 0.5f, 0}},
        {{-kHalfPI, -2.0f, 0.5f}, {kTwoPI - kHalfPI, kTwoPI - 1.5f, 0}},
    };
    for (const auto& c : cases) {
        const Quaternionf q = EulerToQuaternion(c.angles);
        Vector3f angles;
        EXPECT_FALSE(MatrixToEuler(RotationOf(q), angles)) << c.angles;
        const Vector3f back = QuaternionToEuler(q);
        EXPECT_TRUE(VectorsNear(back, c.expected, 1e-4f)) << c.angles;
        // z must be exactly zero, not just small, as all of the heading goes into y.
        EXPECT_EQ(back.z, 0.0f);
        // The angles differ from those put in, so the matrices are what shows that the rotation
        // survived.
        EXPECT_TRUE(MatricesNear(RotationOf(EulerToQuaternion(back)), RotationOf(q), 1e-3f))
            << c.angles;
    }
}

TEST(Quaternion, NormalizeSafe) {
    // A length of zero cannot be divided by, so the result falls back to the identity, and a
    // length of 1e-6 is treated the same way.
    EXPECT_TRUE(QuaternionsNear(NormalizeSafe(Quaternionf(0, 0, 0, 0)), kIdentity, 0));
    EXPECT_TRUE(QuaternionsNear(NormalizeSafe(Quaternionf(1e-6f, 0, 0, 0)), kIdentity, 0));
    // The length is 5, so 3 and 4 become 0.6 and 0.8.
    EXPECT_TRUE(
        QuaternionsNear(NormalizeSafe(Quaternionf(0, 3, 0, 4)), Quaternionf(0, 0.6f, 0, 0.8f)));
}

TEST(Quaternion, LerpTakesTheShorterArc) {
    const Quaternionf q = AxisAngle({1, 2, 3}, 0.7f);
    // The dot product of q and -q is -1. Without flipping one end, the blend would shrink to zero
    // at t = 0.5 and have no direction to normalise.
    for (float t : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f})
        EXPECT_TRUE(QuaternionsNear(Lerp(q, -q, t), q, 1e-6f)) << t;
    // Halfway is the one point between the ends where a normalised linear blend gives the exact
    // angle, by symmetry.
    const Quaternionf half = Lerp(kIdentity, AxisAngle(Vector3f::zAxis, kPI / 2), 0.5f);
    EXPECT_TRUE(SameRotation(half, AxisAngle(Vector3f::zAxis, kPI / 4)));
    // The plain average of these two is only about 0.92 long, so this fails if the result is not
    // normalised.
    EXPECT_NEAR(Dot(half, half), 1.0f, 1e-6f);
}

TEST(Quaternion, Slerp) {
    const Quaternionf a = AxisAngle({1, 0, 0}, 0.3f);
    const Quaternionf b = AxisAngle({0, 1, 1}, 2.0f);
    EXPECT_TRUE(QuaternionsNear(Slerp(a, b, 0), a));
    EXPECT_TRUE(SameRotation(Slerp(a, b, 1), b));
    EXPECT_TRUE(SameRotation(Slerp(a, -b, 0.3f), Slerp(a, b, 0.3f))); // shorter arc either way

    // Constant angular speed: a third of the way is a third of the angle.
    const Quaternionf third = Slerp(kIdentity, AxisAngle(Vector3f::zAxis, 2.4f), 1.0f / 3);
    EXPECT_TRUE(SameRotation(third, AxisAngle(Vector3f::zAxis, 0.8f)));

    // Close rotations (dot 0.96) blend with the normalised Lerp.
    const float angle = 2 * std::acos(0.96f);
    const Quaternionf close = AxisAngle(Vector3f::yAxis, angle);
    ASSERT_NEAR(Dot(kIdentity, close), 0.96f, 1e-6f);
    // The tolerance of 0 demands the very values of Lerp, not just a similar rotation.
    EXPECT_TRUE(QuaternionsNear(Slerp(kIdentity, close, 0.3f), Lerp(kIdentity, close, 0.3f), 0));
}

TEST(Quaternion, FromToRotation) {
    EXPECT_TRUE(
        QuaternionsNear(FromToQuaternionSafe(Vector3f::zero, Vector3f::xAxis), kIdentity, 0));
    EXPECT_TRUE(QuaternionsNear(FromToQuaternionSafe(Vector3f::yAxis, Vector3f(0, 1e-6f, 0)),
                                kIdentity, 0));

    // Any axis perpendicular to x would do for this half turn, so only w = cos(90 degrees) = 0 and
    // the effect on x are checked.
    const Quaternionf halfTurn = FromToQuaternionSafe(Vector3f::xAxis, -Vector3f::xAxis);
    EXPECT_NEAR(halfTurn.w, 0.0f, 1e-6f);
    EXPECT_TRUE(VectorsNear(halfTurn * Vector3f::xAxis, -Vector3f::xAxis, 1e-6f));

    const struct {
        Vector3f from, to;
    } cases[] = {{{2, 0, 0}, {0, 0, 3}}, {{1, 1, 0}, {0, -1, 5}}, {{0, 4, 0}, {0, 1, 0}}};
    for (const auto& c : cases) {
        const Quaternionf q = FromToQuaternionSafe(c.from, c.to);
        // The inputs have different lengths and a rotation keeps length, so only the directions
        // can be compared.
        EXPECT_TRUE(VectorsNear(q * NormalizeSafe(c.from), NormalizeSafe(c.to))) << c.from << c.to;
        // The plain version gets normalised inputs here and must then agree with the safe one.
        EXPECT_TRUE(SameRotation(FromToQuaternion(NormalizeSafe(c.from), NormalizeSafe(c.to)), q));
    }
}

TEST(Quaternion, LookRotation) {
    // The nines show that a failed call leaves the output alone. View and up are parallel here, so
    // no sideways axis can be derived.
    Quaternionf q(9, 9, 9, 9);
    EXPECT_FALSE(LookRotationToQuaternion(Vector3f(0, 3, 0), Vector3f::yAxis, &q));
    EXPECT_TRUE(QuaternionsNear(q, Quaternionf(9, 9, 9, 9), 0));
    ASSERT_TRUE(LookRotationToQuaternion(Vector3f::zAxis, Vector3f::yAxis, &q));
    EXPECT_TRUE(QuaternionsNear(q, kIdentity, 0));
    ASSERT_TRUE(LookRotationToQuaternion(Vector3f(-2, 0, 0), Vector3f::yAxis, &q));
    // The z axis turns towards the view direction, whose length of 2 has no influence. Up is
    // already perpendicular to it, so y stays in place.
    EXPECT_TRUE(VectorsNear(q * Vector3f::zAxis, -Vector3f::xAxis, 1e-6f));
    EXPECT_TRUE(VectorsNear(q * Vector3f::yAxis, Vector3f::yAxis, 1e-6f));
}

} // namespace
