/*
 * Builds 4x4 transforms and projections, multiplies and inverts them, and applies them to points
 * and directions. The setters overwrite the matrix, while Scale and Translate multiply onto its
 * right side, so their effect comes before the existing transform. Transforms with a rotation
 * write it first and then set or derive the translation column. One inverse handles any invertible
 * matrix by elimination; the other assumes an affine one and needs only its 3x3 block and
 * translation. Both finish reading the input before they write the output.
 */
#include "core/math/Matrix4x4.h"

#include "core/math/FloatConversion.h"
#include "core/math/Matrix3x3.h"
#include "core/math/Quaternion.h"

#include <cmath>
#include <cstring>
#include <utility>

Matrix4x4f::Matrix4x4f(const float data[16]) {
    std::memcpy(m_Data, data, sizeof(m_Data));
}

Matrix4x4f::Matrix4x4f(const Matrix3x3f& m) {
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row)
            Get(row, column) = m.Get(row, column);
        Get(3, column) = 0.0f;
        Get(column, 3) = 0.0f;
    }
    m_Data[15] = 1.0f;
}

Matrix4x4f& Matrix4x4f::SetIdentity() {
    return *this = identity;
}

bool Matrix4x4f::IsIdentity(float epsilon) const {
    for (int i = 0; i < 16; ++i)
        if (!CompareApproximately(m_Data[i], identity.m_Data[i], epsilon))
            return false;
    return true;
}

Matrix4x4f operator*(const Matrix4x4f& a, const Matrix4x4f& b) {
    Matrix4x4f product;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            product.Get(row, column) =
                ((a.Get(row, 0) * b.Get(0, column) + a.Get(row, 1) * b.Get(1, column)) +
                 a.Get(row, 2) * b.Get(2, column)) +
                a.Get(row, 3) * b.Get(3, column);
    return product;
}

Matrix4x4f& Matrix4x4f::operator*=(const Matrix4x4f& other) {
    // The product is complete in a temporary before it is assigned, so other may be this matrix.
    return *this = *this * other;
}

Matrix4x4f& Matrix4x4f::SetScale(const Vector3f& s) {
    for (float& e : m_Data)
        e = 0.0f;
    m_Data[0] = s.x;
    m_Data[5] = s.y;
    m_Data[10] = s.z;
    m_Data[15] = 1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::Scale(const Vector3f& s) {
    for (int row = 0; row < 4; ++row) {
        // Scaling the first three columns, bottom row included, equals multiplying by a scale
        // matrix on the right. The translation column stays as it is.
        Get(row, 0) *= s.x;
        Get(row, 1) *= s.y;
        Get(row, 2) *= s.z;
    }
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTranslate(const Vector3f& t) {
    SetIdentity();
    SetPosition(t);
    return *this;
}

// Column 3 becomes this matrix times (t, 1), so t is measured along the matrix's own axes: after a
// scale of 2, translating by (1, 0, 0) moves the position by 2.
Matrix4x4f& Matrix4x4f::Translate(const Vector3f& t) {
    for (int row = 0; row < 4; ++row)
        Get(row, 3) = ((Get(row, 0) * t.x + Get(row, 1) * t.y) + Get(row, 2) * t.z) + Get(row, 3);
    return *this;
}

Matrix4x4f& Matrix4x4f::SetOrthoNormalBasisInverse(const Vector3f& x, const Vector3f& y,
                                                   const Vector3f& z) {
    const Vector3f* rows[3] = {&x, &y, &z};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            Get(row, column) = (*rows[row])[column];
        Get(row, 3) = 0.0f;
        Get(3, row) = 0.0f;
    }
    m_Data[15] = 1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetPositionAndOrthoNormalBasis(const Vector3f& p, const Vector3f& x,
                                                       const Vector3f& y, const Vector3f& z) {
    const Vector3f* columns[3] = {&x, &y, &z};
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row)
            Get(row, column) = (*columns[column])[row];
        Get(3, column) = 0.0f;
    }
    SetPosition(p);
    m_Data[15] = 1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTR(const Vector3f& p, const Quaternionf& q) {
    QuaternionToMatrix(q, *this);
    SetPosition(p);
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTRS(const Vector3f& p, const Quaternionf& q, const Vector3f& s) {
    QuaternionToMatrix(q, *this);
    // Scaling columns rather than rows makes the scale act before the rotation. The position is
    // set afterwards and stays unscaled.
    for (int row = 0; row < 3; ++row) {
        Get(row, 0) *= s.x;
        Get(row, 1) *= s.y;
        Get(row, 2) *= s.z;
    }
    SetPosition(p);
    return *this;
}

// Undoing a rotation followed by a move means moving back first, then rotating back, so -p goes
// through the conjugate rotation. The conjugate is the inverse only for a unit quaternion.
Matrix4x4f& Matrix4x4f::SetTRInverse(const Vector3f& p, const Quaternionf& q) {
    QuaternionToMatrix(Conjugate(q), *this);
    return Translate(-p);
}

Matrix4x4f& Matrix4x4f::Transpose() {
    for (int row = 0; row < 4; ++row)
        for (int column = row + 1; column < 4; ++column)
            std::swap(Get(row, column), Get(column, row));
    return *this;
}

Matrix4x4f& Matrix4x4f::SetOrtho(float left, float right, float bottom, float top, float zNear,
                                 float zFar) {
    SetIdentity();
    // Maps left..right to -1..1: for 0 and 10 the factor is 0.2 and the offset -1, so x = 10 lands
    // on 1. Equal bounds would divide by zero.
    m_Data[0] = 2.0f / (right - left);
    m_Data[5] = 2.0f / (top - bottom);
    m_Data[10] = -2.0f / (zFar - zNear);
    m_Data[12] = -(right + left) / (right - left);
    m_Data[13] = -(top + bottom) / (top - bottom);
    m_Data[14] = -(zFar + zNear) / (zFar - zNear);
    return *this;
}

Matrix4x4f& Matrix4x4f::SetPerspective(float fovY, float aspect, float zNear, float zFar) {
    // Half the field of view in radians: 90 degrees gives pi / 4 and a cotangent of 1.
    const float halfAngle = kPI * (2.0f * ((fovY * 0.5f) / 360.0f));
    const float cotangent = std::cos(halfAngle) / std::sin(halfAngle);
    for (float& e : m_Data)
        e = 0.0f;
    m_Data[0] = cotangent / aspect;
    m_Data[5] = cotangent;
    // With zNear = 1 and zFar = 3 this is -2 and the offset below is -3. A point at z = -3 gets
    // depth 3 and w = 3, which divides to 1.
    m_Data[10] = (zFar + zNear) / (zNear - zFar);
    m_Data[11] = -1.0f;
    m_Data[14] = ((2.0f * zNear) * zFar) / (zNear - zFar);
    return *this;
}

bool Matrix4x4f::PerspectiveMultiplyPoint3(const Vector3f& v, Vector3f& out) const {
    const float w = ((m_Data[3] * v.x + m_Data[7] * v.y) + m_Data[11] * v.z) + m_Data[15];
    // Just the size of w is tested, so a point with negative w is still divided and returns true.
    if (std::fabs(w) > 1e-7f) {
        const float invW = 1.0f / w;
        out = MultiplyPoint3(v) * invW;
        return true;
    }
    out = Vector3f::zero;
    return false;
}

Vector3f Matrix4x4f::InverseMultiplyPoint3Affine(const Vector3f& v) const {
    // The translation was applied last, so it is removed first, before the rotation is undone.
    return InverseMultiplyVector3Affine(v - GetPosition());
}

Vector3f Matrix4x4f::InverseMultiplyVector3Affine(const Vector3f& v) const {
    return {(m_Data[0] * v.x + m_Data[1] * v.y) + m_Data[2] * v.z,
            (m_Data[4] * v.x + m_Data[5] * v.y) + m_Data[6] * v.z,
            (m_Data[8] * v.x + m_Data[9] * v.y) + m_Data[10] * v.z};
}

bool InvertMatrix4x4_Full(const float* in, float* out) {
    // Each row of the working table: row i of the input, then row i of the identity.
    float table[4][8];
    // Rows are swapped through these pointers, so their identity halves move along with them.
    float* r[4];
    for (int i = 0; i < 4; ++i) {
        for (int c = 0; c < 4; ++c) {
            table[i][c] = in[c * 4 + i];
            table[i][4 + c] = i == c ? 1.0f : 0.0f;
        }
        r[i] = table[i];
    }

    // Brings the largest magnitude in column `col` among rows first..3 up to row `first` by
    // the pairwise swaps from the bottom.
    auto pivot = [&r](int first, int col) {
        // With first = 1 and magnitudes 1, 2, 3 in rows 1 to 3, the first swap gives 1, 3, 2 and
        // the second 3, 1, 2.
        for (int i = 2; i >= first; --i)
            if (std::fabs(r[i + 1][col]) > std::fabs(r[i][col]))
                std::swap(r[i + 1], r[i]);
    };
    // Clears column `col` in rows below `pivotRow`; the identity half is only touched where
    // the pivot row has a non-zero entry.
    auto eliminate = [&r](int pivotRow) {
        const int col = pivotRow;
        for (int i = pivotRow + 1; i < 4; ++i) {
            const float m = r[i][col] / r[pivotRow][col];
            // The entries in the pivot column are not set to zero; later steps read only the
            // diagonal and what lies right of it.
            for (int c = col + 1; c < 4; ++c)
                r[i][c] -= m * r[pivotRow][c];
            for (int c = 4; c < 8; ++c)
                if (r[pivotRow][c] != 0.0f)
                    r[i][c] -= m * r[pivotRow][c];
        }
    };
    auto fail = [out] {
        for (int i = 0; i < 16; ++i)
            out[i] = 0.0f;
        return false;
    };

    pivot(0, 0);
    // A zero here after pivoting means the whole remaining column is zero, so no inverse exists.
    // The test is exact: a nearly singular matrix goes through and can give very large values.
    if (r[0][0] == 0.0f)
        return fail();
    eliminate(0);
    pivot(1, 1);
    if (r[1][1] == 0.0f)
        return fail();
    eliminate(1);
    pivot(2, 2);
    if (r[2][2] == 0.0f)
        return fail();
    eliminate(2);
    if (r[3][3] == 0.0f)
        return fail();

    // Back substitution, bottom row first.
    for (int i = 3; i >= 0; --i) {
        // The rows below i already hold finished rows of the inverse, so subtracting their
        // multiples removes the entries right of the diagonal.
        for (int j = i + 1; j < 4; ++j) {
            const float m = r[i][j];
            for (int c = 4; c < 8; ++c)
                r[i][c] -= m * r[j][c];
        }
        const float s = 1.0f / r[i][i];
        for (int c = 4; c < 8; ++c)
            r[i][c] *= s;
    }

    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c)
            out[c * 4 + i] = r[i][4 + c];
    return true;
}

// Divides the transposed cofactors of the 3x3 block by its determinant, then derives the
// translation. The bottom row of the input is never read.
bool InvertMatrix4x4_General3D(const float* in, float* out) {
    auto e = [in](int row, int column) { return in[column * 4 + row]; };

    // Positive and negative triple products are summed apart to limit cancellation.
    const float terms[6] = {e(0, 0) * e(1, 1) * e(2, 2),  e(1, 0) * e(2, 1) * e(0, 2),
                            e(2, 0) * e(0, 1) * e(1, 2),  -e(2, 0) * e(1, 1) * e(0, 2),
                            -e(1, 0) * e(0, 1) * e(2, 2), -e(0, 0) * e(2, 1) * e(1, 2)};
    float positive = 0.0f, negative = 0.0f;
    for (float t : terms) {
        if (t >= 0.0f)
            positive += t;
        else
            negative += t;
    }
    const float det = positive + negative;

    // Rejects a determinant below about 3.2e-13 in size: a uniform scale of 0.0001 (1e-12) passes,
    // 0.00005 (1.25e-13) does not.
    if (static_cast<double>(det) * static_cast<double>(det) < 1e-25) {
        for (int i = 0; i < 16; ++i)
            out[i] = 0.0f;
        return false;
    }

    const float invDet = 1.0f / det;
    float result[16];
    auto o = [&result](int row, int column) -> float& { return result[column * 4 + row]; };
    o(0, 0) = (e(1, 1) * e(2, 2) - e(2, 1) * e(1, 2)) * invDet;
    o(1, 0) = -(e(1, 0) * e(2, 2) - e(2, 0) * e(1, 2)) * invDet;
    o(2, 0) = (e(1, 0) * e(2, 1) - e(2, 0) * e(1, 1)) * invDet;
    o(0, 1) = -(e(0, 1) * e(2, 2) - e(2, 1) * e(0, 2)) * invDet;
    o(1, 1) = (e(0, 0) * e(2, 2) - e(2, 0) * e(0, 2)) * invDet;
    o(2, 1) = -(e(0, 0) * e(2, 1) - e(2, 0) * e(0, 1)) * invDet;
    o(0, 2) = (e(0, 1) * e(1, 2) - e(1, 1) * e(0, 2)) * invDet;
    o(1, 2) = -(e(0, 0) * e(1, 2) - e(1, 0) * e(0, 2)) * invDet;
    o(2, 2) = (e(0, 0) * e(1, 1) - e(1, 0) * e(0, 1)) * invDet;
    // Needs the finished 3x3 block, since the new translation is minus that block times the old
    // one: scale 2 and offset 6 give 0.5 and -3.
    for (int row = 0; row < 3; ++row)
        o(row, 3) = -((o(row, 0) * e(0, 3) + o(row, 1) * e(1, 3)) + o(row, 2) * e(2, 3));
    // The bottom row of an affine inverse; written so that an unset output never keeps garbage.
    o(3, 0) = o(3, 1) = o(3, 2) = 0.0f;
    o(3, 3) = 1.0f;

    std::memcpy(out, result, sizeof(result));
    return true;
}

void TransformPoints3x3(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, int count) {
    for (int i = 0; i < count; ++i) {
        const Vector3f v = m.MultiplyVector3(in[i]);
        out[i] = v;
    }
}

// There is no division by w, so projected points need PerspectiveMultiplyPoint3 instead.
void TransformPoints3x4(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, int count) {
    for (int i = 0; i < count; ++i) {
        const Vector3f v = m.MultiplyPoint3(in[i]);
        out[i] = v;
    }
}
