/*
 * Checks the 4x4 and 3x3 matrices against hand-computed values, against each other and against
 * quaternions. Small builders make the operands, and shortcuts such as SetTRS or Scale are
 * compared with the plain product they stand for. The inversion tests multiply back to the
 * identity, repeat the call in place and pin down what the output holds after a failure. A
 * tolerance of 0 marks results that must match exactly, not just closely.
 */
#include "MathExpect.h"

#include "core/math/FloatConversion.h"
#include "core/math/Matrix3x3.h"
#include "core/math/Matrix4x4.h"
#include "core/math/Quaternion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Takes the matrix as it is written on paper. Going through Get(r, c) keeps the storage order out
// of the tests: rows[1][0] ends up in m[1], not in m[4].
Matrix4x4f FromRows(const float rows[4][4]) {
    Matrix4x4f m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.Get(r, c) = rows[r][c];
    return m;
}

Matrix4x4f Translation(const Vector3f& t) {
    Matrix4x4f m;
    return m.SetTranslate(t);
}
Matrix4x4f Scaling(const Vector3f& s) {
    Matrix4x4f m;
    return m.SetScale(s);
}
Matrix4x4f Rotation(const Quaternionf& q) {
    Matrix4x4f m;
    QuaternionToMatrix(q, m);
    return m;
}

// The raw components have a squared length of 1.02, so they must be normalised before they can
// serve as a rotation.
const Quaternionf kSomeRotation = NormalizeSafe(Quaternionf(0.3f, -0.5f, 0.2f, 0.8f));

// A matrix with every element set and no special structure.
const float kGeneralRows[4][4] = {
    {2, -1, 0.5f, 3}, {0.25f, 4, 1, -2}, {1, 0, -3, 0.5f}, {0.5f, 0.25f, 0.125f, 1}};

TEST(Matrix4x4, StorageIsColumnMajorWithTranslationAt12) {
    const Matrix4x4f t = Translation(Vector3f(1, 2, 3));
    EXPECT_EQ(t[12], 1.0f);
    EXPECT_EQ(t[13], 2.0f);
    EXPECT_EQ(t[14], 3.0f);
    EXPECT_EQ(t.Get(1, 3), 2.0f);
    EXPECT_EQ(t.GetPosition(), Vector3f(1, 2, 3));
    EXPECT_TRUE(Matrix4x4f::identity.IsIdentity());
    Matrix4x4f m = FromRows(kGeneralRows);
    EXPECT_EQ(m[1], 0.25f); // row 1, column 0
    // The axis is column 2. Only its first three elements change, so the 0.125 in row 3 must
    // survive; after the transpose the 7 moves from (0, 2) to (2, 0).
    m.SetAxisZ(Vector3f(7, 8, 9));
    EXPECT_EQ(m.Get(2, 2), 9.0f);
    EXPECT_EQ(m.Get(3, 2), 0.125f);
    m.Transpose();
    EXPECT_EQ(m.Get(0, 1), 0.25f);
    EXPECT_EQ(m.Get(2, 0), 7.0f);
}

TEST(Matrix4x4, ProductAppliesTheRightOperandFirst) {
    const Matrix4x4f t = Translation(Vector3f(1, 2, 3));
    const Matrix4x4f s = Scaling(Vector3f(2, 2, 2));
    // Scaling first gives (2, 2, 2), and moving by (1, 2, 3) gives (3, 4, 5). In the other order
    // (2, 3, 4) is doubled to (4, 6, 8).
    EXPECT_EQ((t * s).MultiplyPoint3(Vector3f(1, 1, 1)), Vector3f(3, 4, 5));
    EXPECT_EQ((s * t).MultiplyPoint3(Vector3f(1, 1, 1)), Vector3f(4, 6, 8));
    Matrix4x4f ts = t;
    ts *= s;
    EXPECT_TRUE(MatricesNear(ts, t * s, 0));
    // A vector is a direction, so the translation is left out and only the doubling remains.
    EXPECT_EQ((t * s).MultiplyVector3(Vector3f(1, 1, 1)), Vector3f(2, 2, 2));
}

TEST(Matrix4x4, ScaleAndTranslateMultiplyOnTheRight) {
    const Matrix4x4f general = FromRows(kGeneralRows);
    const Vector3f s(2, -0.5f, 3), t(1, -2, 0.5f);
    Matrix4x4f scaled = general;
    scaled.Scale(s);
    // The general matrix does not commute with a scale or a translation, so multiplying on the
    // left would fail here.
    EXPECT_TRUE(MatricesNear(scaled, general * Scaling(s)));
    Matrix4x4f translated = general;
    translated.Translate(t);
    EXPECT_TRUE(MatricesNear(translated, general * Translation(t)));
}

TEST(Matrix4x4, TranslationRotationScale) {
    const Vector3f p(1, -2, 3), s(2, 0.5f, -1);
    Matrix4x4f trs;
    trs.SetTRS(p, kSomeRotation, s);
    // Read from the right: scale, then rotate, then translate. The negative z scale also makes
    // this matrix a mirroring one.
    EXPECT_TRUE(MatricesNear(trs, Translation(p) * Rotation(kSomeRotation) * Scaling(s)));
    Matrix4x4f tr;
    tr.SetTR(p, kSomeRotation);
    EXPECT_TRUE(MatricesNear(tr, Translation(p) * Rotation(kSomeRotation)));

    Matrix4x4f inverse;
    inverse.SetTRInverse(p, kSomeRotation);
    // tr has no scale, so its inverse consists of the transposed rotation and the translation
    // rotated back.
    EXPECT_TRUE((inverse * tr).IsIdentity());
    const Vector3f v(0.3f, 4, -1);
    EXPECT_TRUE(VectorsNear(tr.InverseMultiplyPoint3Affine(tr.MultiplyPoint3(v)), v));
    EXPECT_TRUE(VectorsNear(tr.InverseMultiplyVector3Affine(tr.MultiplyVector3(v)), v));
}

TEST(Matrix4x4, BasesAndConversionFrom3x3) {
    // The axes are a cyclic swap: x goes to y, y to z and z to x. All elements are 0 or 1, so the
    // results below are exact.
    const Vector3f x(0, 1, 0), y(0, 0, 1), z(1, 0, 0);
    Matrix4x4f basis;
    basis.SetPositionAndOrthoNormalBasis(Vector3f(5, 6, 7), x, y, z);
    // 1 * x + 2 * y + 3 * z is (3, 1, 2), and adding the position (5, 6, 7) gives (8, 7, 9).
    EXPECT_EQ(basis.MultiplyPoint3(Vector3f(1, 2, 3)), Vector3f(8, 7, 9));
    Matrix4x4f inverse;
    inverse.SetOrthoNormalBasisInverse(x, y, z);
    EXPECT_EQ(inverse.MultiplyVector3(basis.MultiplyVector3(Vector3f(1, 2, 3))), Vector3f(1, 2, 3));
    EXPECT_EQ(inverse[15], 1.0f);
    EXPECT_EQ(inverse[12], 0.0f);

    Matrix3x3f m3;
    m3.SetOrthoNormalBasis(x, y, z);
    Matrix4x4f wide(m3);
    // Widening must fill in the bottom row and the translation column, which the 3x3 matrix does
    // not have.
    for (int i : {3, 7, 11, 12, 13, 14})
        EXPECT_EQ(wide[i], 0.0f) << i;
    EXPECT_EQ(wide[15], 1.0f);
    EXPECT_TRUE(MatricesNear(Matrix3x3f(wide), m3, 0));
    Matrix3x3f m3Inverse;
    m3Inverse.SetOrthoNormalBasisInverse(x, y, z);
    m3Inverse *= m3;
    Matrix3x3f identity3;
    EXPECT_TRUE(MatricesNear(m3Inverse, identity3.SetIdentity(), 0));
}

TEST(Matrix4x4, IsIdentityUsesTheTolerance) {
    Matrix4x4f m = Matrix4x4f::identity;
    // The default tolerance accepts a deviation of 0.5e-5 but not the 1e-4 tried on the last
    // element below.
    m[13] = 0.5e-5f;
    EXPECT_TRUE(m.IsIdentity());
    EXPECT_FALSE(m.IsIdentity(1e-6f));
    m[13] = 0;
    m[15] = 1.0001f;
    EXPECT_FALSE(m.IsIdentity());
}

TEST(Matrix4x4, Perspective) {
    Matrix4x4f m;
    m.SetPerspective(90, 1, 1, 3);
    // The cotangent of half of 90 degrees is 1. With near 1 and far 3, the depth terms are -(3 +
    // 1) / (3 - 1) = -2 and -2 * 3 * 1 / (3 - 1) = -3. The -1 in element 11 makes w equal to -z.
    EXPECT_NEAR(m[0], 1.0f, 1e-6f);
    EXPECT_NEAR(m[5], 1.0f, 1e-6f);
    EXPECT_EQ(m[10], -2.0f);
    EXPECT_EQ(m[14], -3.0f);
    EXPECT_EQ(m[11], -1.0f);
    EXPECT_EQ(m[15], 0.0f);
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13})
        EXPECT_EQ(m[i], 0.0f) << i;

    // View depths -near and -far land on -1 and +1.
    m.SetPerspective(60, 16.0f / 9.0f, 0.5f, 100);
    Vector3f out;
    ASSERT_TRUE(m.PerspectiveMultiplyPoint3(Vector3f(0, 0, -0.5f), out));
    EXPECT_NEAR(out.z, -1.0f, 1e-5f);
    ASSERT_TRUE(m.PerspectiveMultiplyPoint3(Vector3f(0, 0, -100), out));
    EXPECT_NEAR(out.z, 1.0f, 1e-5f);
    // The top edge of the field of view maps to y = 1.
    ASSERT_TRUE(m.PerspectiveMultiplyPoint3(Vector3f(0, std::tan(30 * kDeg) * 10, -10), out));
    // Half of the 60 degree field is 30 degrees, so at depth 10 the edge lies at a height of 10 *
    // tan(30 degrees).
    EXPECT_NEAR(out.y, 1.0f, 1e-5f);
}

TEST(Matrix4x4, PerspectiveMultiplyPoint3RefusesASmallW) {
    Matrix4x4f m;
    m.SetPerspective(90, 1, 1, 3);
    // Starting from nines shows that a refused call still writes the output, setting it to zero.
    Vector3f out(9, 9, 9);
    EXPECT_FALSE(m.PerspectiveMultiplyPoint3(Vector3f(1, 2, 0), out)); // w = -z = 0
    EXPECT_EQ(out, Vector3f::zero);
    // The limit lies between these two calls: a w of 1e-7 is refused, while 1e-6 is still divided
    // by.
    EXPECT_FALSE(m.PerspectiveMultiplyPoint3(Vector3f(1, 2, -1e-7f), out));
    EXPECT_TRUE(m.PerspectiveMultiplyPoint3(Vector3f(1, 2, -1e-6f), out));
}

TEST(Matrix4x4, OrthoMapsTheBoxToTheUnitCube) {
    Matrix4x4f m;
    m.SetOrtho(-2, 6, 1, 5, 0.5f, 10.5f);
    // The view looks down -z, so the near distance 0.5 is the plane z = -0.5 and maps to -1, and
    // the far one at z = -10.5 maps to +1. x runs from -2 to 6 and y from 1 to 5.
    EXPECT_TRUE(VectorsNear(m.MultiplyPoint3(Vector3f(-2, 1, -0.5f)), Vector3f(-1, -1, -1)));
    EXPECT_TRUE(VectorsNear(m.MultiplyPoint3(Vector3f(6, 5, -10.5f)), Vector3f(1, 1, 1)));
    EXPECT_EQ(m[3] + m[7] + m[11], 0.0f);
    EXPECT_EQ(m[15], 1.0f);
}

TEST(Matrix4x4, FullInverse) {
    Matrix4x4f trs;
    trs.SetTRS(Vector3f(1, 2, 3), kSomeRotation, Vector3f(2, 3, 0.5f));
    Matrix4x4f projection;
    projection.SetPerspective(70, 1.5f, 0.3f, 50);
    // Zero diagonal: needs row swaps at every step.
    const float permutationRows[4][4] = {{0, 0, 0, 2}, {0, 0, 3, 0}, {0, 4, 0, 0}, {5, 0, 0, 0}};
    // Eliminating with 1e-6 as the pivot needs factors of 1e6, which drown the other terms in
    // float rounding. Swapping in the row with the larger element avoids that.
    const float smallPivotRows[4][4] = {
        {1e-6f, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1e-6f, 1}, {0, 0, 1, 1}};
    const Matrix4x4f cases[] = {Matrix4x4f::identity,
                                trs,
                                projection,
                                FromRows(kGeneralRows),
                                FromRows(permutationRows),
                                FromRows(smallPivotRows),
                                Scaling(Vector3f(1e-5f, 1e-5f, 1e-5f))};
    for (const Matrix4x4f& m : cases) {
        Matrix4x4f inverse;
        ASSERT_TRUE(InvertMatrix4x4_Full(m.GetPtr(), inverse.GetPtr()));
        // Both orders are checked, so the result has to work as a right and as a left inverse.
        EXPECT_TRUE(MatricesNear(m * inverse, Matrix4x4f::identity, 1e-4f));
        EXPECT_TRUE(MatricesNear(inverse * m, Matrix4x4f::identity, 1e-4f));
        // In place gives the same result.
        Matrix4x4f inPlace = m;
        // Source and destination are the same memory here, so no element may be overwritten while
        // its old value is still needed. The tolerance of 0 below demands exactly the result of
        // the separate output.
        ASSERT_TRUE(InvertMatrix4x4_Full(inPlace.GetPtr(), inPlace.GetPtr()));
        EXPECT_TRUE(MatricesNear(inPlace, inverse, 0));
    }
    Matrix4x4f identityInverse;
    InvertMatrix4x4_Full(Matrix4x4f::identity.GetPtr(), identityInverse.GetPtr());
    // The loop allows 1e-4 for rounding, but the identity must invert to itself exactly.
    EXPECT_TRUE(MatricesNear(identityInverse, Matrix4x4f::identity, 0));
}

TEST(Matrix4x4, FullInverseOfASingularMatrixIsAllZeros) {
    const float zeroRow[4][4] = {{1, 2, 3, 4}, {0, 0, 0, 0}, {5, 6, 7, 8}, {9, 1, 2, 3}};
    const float zeroColumn[4][4] = {{1, 0, 3, 4}, {2, 0, 7, 8}, {5, 0, 7, 1}, {9, 0, 2, 3}};
    const float equalRows[4][4] = {{1, 2, 3, 4}, {2, 1, 0, 5}, {1, 2, 3, 4}, {0, 0, 1, 0}};
    // The arrays decay to pointers to their rows, which is the parameter type FromRows takes.
    for (const auto* rows : {zeroRow, zeroColumn, equalRows}) {
        const Matrix4x4f m = FromRows(rows);
        // Starts as the identity, so the zeros checked below can only come from the failed call.
        Matrix4x4f out = Matrix4x4f::identity;
        EXPECT_FALSE(InvertMatrix4x4_Full(m.GetPtr(), out.GetPtr()));
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(out[i], 0.0f) << i;
    }
}

TEST(Matrix4x4, General3DInverse) {
    Matrix4x4f trs;
    trs.SetTRS(Vector3f(1, 2, 3), kSomeRotation, Vector3f(2, -3, 0.5f));
    // All cases are affine, with the bottom row 0, 0, 0, 1 that the results are checked for below.
    // The last has a determinant of 1e-12, small but still accepted.
    const Matrix4x4f cases[] = {Matrix4x4f::identity, trs, Translation(Vector3f(-4, 5, 6)),
                                Scaling(Vector3f(1e-4f, 1e-4f, 1e-4f))};
    for (const Matrix4x4f& m : cases) {
        Matrix4x4f full, general;
        ASSERT_TRUE(InvertMatrix4x4_Full(m.GetPtr(), full.GetPtr()));
        // The output starts out as garbage: every element, the bottom row included, is written.
        for (float& e : general.m_Data)
            e = std::nanf("");
        ASSERT_TRUE(InvertMatrix4x4_General3D(m.GetPtr(), general.GetPtr()));
        // The tolerance grows with the size of the inverse. For the 1e-4 scale, full[0] is about
        // 1e4 and the allowance about 1; for the identity it is about 1.1e-4.
        EXPECT_TRUE(MatricesNear(general, full, 1e-4f * std::fabs(full[0]) + 1e-5f));
        EXPECT_EQ(general[3], 0.0f);
        EXPECT_EQ(general[7], 0.0f);
        EXPECT_EQ(general[11], 0.0f);
        EXPECT_EQ(general[15], 1.0f);
        Matrix4x4f inPlace = m;
        ASSERT_TRUE(InvertMatrix4x4_General3D(inPlace.GetPtr(), inPlace.GetPtr()));
        EXPECT_TRUE(MatricesNear(inPlace, general, 0));
    }
}

TEST(Matrix4x4, General3DInverseRefusesATinyDeterminant) {
    // det 1e-15: too small for the adjugate route, still fine for elimination.
    const Matrix4x4f tiny = Scaling(Vector3f(1e-5f, 1e-5f, 1e-5f));
    Matrix4x4f out = Matrix4x4f::identity;
    EXPECT_FALSE(InvertMatrix4x4_General3D(tiny.GetPtr(), out.GetPtr()));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(out[i], 0.0f) << i;
    EXPECT_TRUE(InvertMatrix4x4_Full(tiny.GetPtr(), out.GetPtr()));
    // The inverse of 1e-5 is 1e5, where an error of 1 is only one part in 100000.
    EXPECT_NEAR(out[0], 1e5f, 1.0f);

    // In the 3x3 part the second row is twice the first, so the determinant is 0 whatever the
    // translation column holds.
    const float flatRows[4][4] = {{1, 2, 3, 4}, {2, 4, 6, 5}, {0, 1, 1, 6}, {0, 0, 0, 1}};
    EXPECT_FALSE(InvertMatrix4x4_General3D(FromRows(flatRows).GetPtr(), out.GetPtr()));
}

TEST(Matrix4x4, TransformPointsMayWorkInPlace) {
    Matrix4x4f m;
    m.SetTRS(Vector3f(1, 2, 3), kSomeRotation, Vector3f(2, 2, 2));
    const Vector3f source[3] = {{1, 0, 0}, {0, 2, 0}, {-1, 1, 3}};
    Vector3f points[3] = {source[0], source[1], source[2]};
    // Input and output overlap, so x, y and z of a point must all be read before its x is
    // overwritten. The untouched source array supplies the expected values.
    TransformPoints3x4(m, points, points, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(points[i], m.MultiplyPoint3(source[i])) << i;
    Vector3f directions[3] = {source[0], source[1], source[2]};
    // The 3x3 variant treats the elements as directions and ignores the translation, like
    // MultiplyVector3.
    TransformPoints3x3(m, directions, directions, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(directions[i], m.MultiplyVector3(source[i])) << i;
}

TEST(Matrix3x3, AxisAngleIsARightHandedRotation) {
    Matrix3x3f m;
    // A positive quarter turn takes x to y about z, y to z about x and z to x about y. A wrong
    // sign would give the negated axis.
    m.SetAxisAngle(Vector3f::zAxis, kPI / 2);
    EXPECT_TRUE(VectorsNear(m.MultiplyVector3(Vector3f::xAxis), Vector3f::yAxis, 1e-6f));
    m.SetAxisAngle(Vector3f::xAxis, kPI / 2);
    EXPECT_TRUE(VectorsNear(m.MultiplyVector3(Vector3f::yAxis), Vector3f::zAxis, 1e-6f));
    m.SetAxisAngle(Vector3f::yAxis, kPI / 2);
    EXPECT_TRUE(VectorsNear(m.MultiplyVector3(Vector3f::zAxis), Vector3f::xAxis, 1e-6f));

    // Agrees with the quaternion of the same axis and angle.
    const struct {
        Vector3f axis;
        float angle;
    } cases[] = {{NormalizeSafe({1, 2, 3}), 0.7f},
                 {NormalizeSafe({-1, 0, 1}), -2.5f},
                 {Vector3f::yAxis, 3.0f}};
    for (const auto& c : cases) {
        m.SetAxisAngle(c.axis, c.angle);
        // A quaternion holds half the angle: the unit axis times sin(angle / 2), with cos(angle /
        // 2) as w.
        const float s = std::sin(c.angle / 2);
        const Quaternionf q(c.axis.x * s, c.axis.y * s, c.axis.z * s, std::cos(c.angle / 2));
        EXPECT_TRUE(MatricesNear(m, RotationOf(q), 1e-6f)) << c.axis;
    }
}

TEST(Matrix3x3, FromToRotation) {
    Matrix3x3f m, identity;
    identity.SetIdentity();
    const Vector3f unit = NormalizeSafe({1, -2, 0.5f});
    // Equal directions must give the exact identity, with no rounding left over.
    m.SetFromToRotation(unit, unit);
    EXPECT_TRUE(MatricesNear(m, identity, 0));

    const struct {
        Vector3f from, to;
    } cases[] = {
        {{1, 0, 0}, {0, 1, 0}},
        {NormalizeSafe({1, 1, 0}), NormalizeSafe({-1, 0, 2})},
        {{1, 0, 0}, {-1, 0, 0}}, // opposite
        {{0, 0, 1}, {0, 0, -1}},
        {{1, 0, 0}, NormalizeSafe({-1, 0.01f, 0})}, // nearly opposite
        {NormalizeSafe({0, 1, 1e-4f}), NormalizeSafe({0, -1, -1e-4f})},
    };
    for (const auto& c : cases) {
        // For opposite directions the cross product is zero and any perpendicular axis gives a
        // valid half turn. So the loop expects no particular matrix, only the properties a correct
        // rotation must have.
        m.SetFromToRotation(c.from, c.to);
        EXPECT_TRUE(VectorsNear(m.MultiplyVector3(c.from), c.to, 2e-5f)) << c.from << c.to;
        // An orthogonal matrix can also be a mirroring one, with determinant -1, so the product
        // with the transpose is not enough on its own.
        EXPECT_NEAR(Determinant(m), 1.0f, 1e-5f) << c.from << c.to;
        Matrix3x3f product = m;
        product *= Matrix3x3f(m).Transpose();
        EXPECT_TRUE(MatricesNear(product, identity, 1e-5f)) << c.from << c.to;
    }
    // A half turn: trace -1.
    m.SetFromToRotation(Vector3f(0, 0, 1), Vector3f(0, 0, -1));
    // The trace of a rotation is 1 + 2 * cos(angle), which is -1 for 180 degrees.
    EXPECT_NEAR(m[0] + m[4] + m[8], -1.0f, 1e-6f);
}

TEST(Matrix3x3, LookRotation) {
    Matrix3x3f m, identity;
    identity.SetIdentity();
    ASSERT_TRUE(LookRotationToMatrix(Vector3f(0, 0, 1), Vector3f(0, 1, 0), &m));
    EXPECT_TRUE(MatricesNear(m, identity, 0));

    ASSERT_TRUE(LookRotationToMatrix(Vector3f(3, 0, 3), Vector3f(0, 5, 0), &m));
    // The view direction becomes the third axis, stored at offset 6, and up the second, at offset
    // 3. Neither input has unit length, but the axes must.
    EXPECT_TRUE(VectorsNear(Vector3f(m.GetPtr() + 6), NormalizeSafe({1, 0, 1})));
    EXPECT_TRUE(VectorsNear(Vector3f(m.GetPtr() + 3), Vector3f::yAxis));
    EXPECT_NEAR(Determinant(m), 1.0f, 1e-6f);

    // Failures leave the output untouched.
    const struct {
        Vector3f view, up;
    } failures[] = {{{0, 2, 0}, {0, 1, 0}},
                    {{0, 0, 0}, {0, 1, 0}},
                    {{1, 0, 0}, {-3, 0, 0}},
                    {{1, 0, 0}, {0, 0, 0}}};
    // No basis can be built when view or up is zero, or when the two are parallel or point in
    // opposite directions.
    for (const auto& f : failures) {
        m.SetScale(Vector3f(7, 7, 7));
        EXPECT_FALSE(LookRotationToMatrix(f.view, f.up, &m)) << f.view << f.up;
        EXPECT_EQ(m[0], 7.0f);
        EXPECT_EQ(m[1], 0.0f);
    }
}

TEST(Matrix3x3, Invert) {
    Matrix4x4f trs;
    // The scale has a determinant of -3, so a negative determinant must not be mistaken for a
    // singular matrix.
    trs.SetTRS(Vector3f::zero, kSomeRotation, Vector3f(2, -3, 0.5f));
    const Matrix3x3f m(trs);
    Matrix3x3f inverse = m;
    ASSERT_TRUE(inverse.Invert());
    Matrix3x3f product = m, identity;
    product *= inverse;
    EXPECT_TRUE(MatricesNear(product, identity.SetIdentity(), 1e-5f));

    // The normal matrix of a scale is the inverse scale.
    Matrix3x3f normal;
    // For a diagonal matrix the transpose changes nothing, which leaves the reciprocals 1/2, 1/4
    // and -2.
    normal.SetScale(Vector3f(2, 4, -0.5f)).InvertTranspose();
    EXPECT_TRUE(VectorsNear(normal.MultiplyVector3(Vector3f(1, 1, 1)), Vector3f(0.5f, 0.25f, -2)));
}

TEST(Matrix3x3, InvertOfASingularMatrixIsAllZeros) {
    Matrix3x3f singular;
    singular.SetScale(Vector3f(1, 0, 2));
    EXPECT_FALSE(singular.Invert());
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(singular[i], 0.0f) << i;

    Matrix3x3f rankTwo;
    // These axes are not orthonormal: the second is twice the first, so the three span only a
    // plane and the determinant is 0.
    rankTwo.SetOrthoNormalBasis(Vector3f(1, 2, 3), Vector3f(2, 4, 6), Vector3f(0, 1, 0));
    EXPECT_FALSE(rankTwo.Invert());
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(rankTwo[i], 0.0f) << i;
}

} // namespace
