/*
 * Lets the math tests print vectors and quaternions and compare math values within a tolerance.
 * The comparisons return a gtest assertion result, so a failing EXPECT_TRUE shows the values that
 * differ. Tolerances are absolute, per component and inclusive: 0 demands equal values, and a NaN
 * on either side fails.
 */
#pragma once
// Comparisons of math values for the tests of this folder.
#include "core/math/Matrix3x3.h"
#include "core/math/Matrix4x4.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

inline std::ostream& operator<<(std::ostream& os, const Vector3f& v) {
    return os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}
inline std::ostream& operator<<(std::ostream& os, const Quaternionf& q) {
    return os << "(" << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ")";
}

inline ::testing::AssertionResult VectorsNear(const Vector3f& a, const Vector3f& b,
                                              float tolerance = 1e-5f) {
    if (std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
        std::fabs(a.z - b.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " is not within " << tolerance << " of " << b;
}

inline ::testing::AssertionResult QuaternionsNear(const Quaternionf& a, const Quaternionf& b,
                                                  float tolerance = 1e-5f) {
    if (std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
        std::fabs(a.z - b.z) <= tolerance && std::fabs(a.w - b.w) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " is not within " << tolerance << " of " << b;
}

// The same rotation: q or -q.
inline ::testing::AssertionResult SameRotation(const Quaternionf& a, const Quaternionf& b,
                                               float tolerance = 1e-5f) {
    // Negating all four components leaves the rotation unchanged, so (0, 0, 0, 1) and (0, 0, 0,
    // -1) count as equal here but not in QuaternionsNear.
    if (QuaternionsNear(a, b, tolerance) || QuaternionsNear(a, -b, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " and " << b << " are different rotations";
}

template <int N>
::testing::AssertionResult ElementsNear(const float* a, const float* b, float tolerance) {
    // The negated <= is deliberate: a NaN difference makes the comparison false and so reports a
    // failure, where a plain > would let it pass.
    for (int i = 0; i < N; ++i)
        if (!(std::fabs(a[i] - b[i]) <= tolerance))
            return ::testing::AssertionFailure()
                   << "element " << i << ": " << a[i] << " vs " << b[i];
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult MatricesNear(const Matrix4x4f& a, const Matrix4x4f& b,
                                               float tolerance = 1e-5f) {
    return ElementsNear<16>(a.GetPtr(), b.GetPtr(), tolerance);
}
inline ::testing::AssertionResult MatricesNear(const Matrix3x3f& a, const Matrix3x3f& b,
                                               float tolerance = 1e-5f) {
    return ElementsNear<9>(a.GetPtr(), b.GetPtr(), tolerance);
}

// Scalar triple product of the three consecutive triples in storage. Transposing does not change a
// determinant, so the storage order does not matter. A rotation gives +1, a mirrored basis -1.
inline float Determinant(const Matrix3x3f& m) {
    return Dot(Vector3f(m.GetPtr()), Cross(Vector3f(m.GetPtr() + 3), Vector3f(m.GetPtr() + 6)));
}

// Rotation matrix of a quaternion, for comparing rotations through their matrices.
inline Matrix3x3f RotationOf(const Quaternionf& q) {
    Matrix3x3f m;
    QuaternionToMatrix(q, m);
    return m;
}

constexpr float kDeg = 3.14159265358979323846f / 180.0f;
