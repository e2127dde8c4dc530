#pragma once
// 4x4 float matrix, column-major: the element in row r and column c is at index c * 4 + r, the
// translation at indices 12, 13 and 14. Points are columns, and A * B applies B first.
#include "core/math/Vector3.h"

class Matrix3x3f;
class Quaternionf;

class Matrix4x4f {
public:
    float m_Data[16];

    Matrix4x4f() = default; // elements left unset
    explicit Matrix4x4f(const float data[16]);
    explicit Matrix4x4f(const Matrix3x3f& m);

    float& Get(int row, int column) { return m_Data[column * 4 + row]; }
    float Get(int row, int column) const { return m_Data[column * 4 + row]; }
    float& operator[](int index) { return m_Data[index]; }
    float operator[](int index) const { return m_Data[index]; }
    float* GetPtr() { return m_Data; }
    const float* GetPtr() const { return m_Data; }

    Matrix4x4f& SetIdentity();
    bool IsIdentity(float epsilon = Vector3f::epsilon) const;

    // this = this * other
    Matrix4x4f& operator*=(const Matrix4x4f& other);

    void SetPosition(const Vector3f& v) {
        m_Data[12] = v.x;
        m_Data[13] = v.y;
        m_Data[14] = v.z;
    }
    Vector3f GetPosition() const { return {m_Data[12], m_Data[13], m_Data[14]}; }
    void SetAxisZ(const Vector3f& v) {
        m_Data[8] = v.x;
        m_Data[9] = v.y;
        m_Data[10] = v.z;
    }

    Matrix4x4f& SetScale(const Vector3f& s);
    // this = this * scale(s)
    Matrix4x4f& Scale(const Vector3f& s);
    Matrix4x4f& SetTranslate(const Vector3f& t);
    // this = this * translation(t)
    Matrix4x4f& Translate(const Vector3f& t);
    Matrix4x4f& SetOrthoNormalBasisInverse(const Vector3f& x, const Vector3f& y, const Vector3f& z);
    Matrix4x4f& SetPositionAndOrthoNormalBasis(const Vector3f& p, const Vector3f& x,
                                               const Vector3f& y, const Vector3f& z);
    Matrix4x4f& SetTR(const Vector3f& p, const Quaternionf& q);
    Matrix4x4f& SetTRS(const Vector3f& p, const Quaternionf& q, const Vector3f& s);
    // The inverse of SetTR(p, q).
    Matrix4x4f& SetTRInverse(const Vector3f& p, const Quaternionf& q);

    Matrix4x4f& Transpose();
    Matrix4x4f& SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar);
    // Right-handed projection taking view depths -zNear and -zFar to -1 and +1; fovY in degrees.
    Matrix4x4f& SetPerspective(float fovY, float aspect, float zNear, float zFar);

    // M * (v, 1) without the division by w.
    Vector3f MultiplyPoint3(const Vector3f& v) const {
        return {((m_Data[0] * v.x + m_Data[4] * v.y) + m_Data[8] * v.z) + m_Data[12],
                ((m_Data[1] * v.x + m_Data[5] * v.y) + m_Data[9] * v.z) + m_Data[13],
                ((m_Data[2] * v.x + m_Data[6] * v.y) + m_Data[10] * v.z) + m_Data[14]};
    }
    void MultiplyPoint3(const Vector3f& v, Vector3f& out) const { out = MultiplyPoint3(v); }
    Vector3f MultiplyVector3(const Vector3f& v) const {
        return {(m_Data[0] * v.x + m_Data[4] * v.y) + m_Data[8] * v.z,
                (m_Data[1] * v.x + m_Data[5] * v.y) + m_Data[9] * v.z,
                (m_Data[2] * v.x + m_Data[6] * v.y) + m_Data[10] * v.z};
    }
    void MultiplyVector3(const Vector3f& v, Vector3f& out) const { out = MultiplyVector3(v); }
    // M * (v, 1) divided by w; false and zero when |w| is at most 1e-7.
    bool PerspectiveMultiplyPoint3(const Vector3f& v, Vector3f& out) const;
    // Inverse transforms that transpose the rotation block: correct for rigid matrices only.
    Vector3f InverseMultiplyPoint3Affine(const Vector3f& v) const;
    Vector3f InverseMultiplyVector3Affine(const Vector3f& v) const;

    static const char* GetTypeString() { return "Matrix4x4f"; }
    // Elements "e<row><column>", visited row by row.
    template <class TransferFunction> void Transfer(TransferFunction& transfer) {
        static const char* const kNames[16] = {"e00", "e01", "e02", "e03", "e10", "e11",
                                               "e12", "e13", "e20", "e21", "e22", "e23",
                                               "e30", "e31", "e32", "e33"};
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                transfer.Transfer(Get(row, column), kNames[row * 4 + column]);
    }

    static const Matrix4x4f identity;
};

constexpr Matrix4x4f MakeIdentityMatrix4x4() {
    Matrix4x4f m{};
    m.m_Data[0] = m.m_Data[5] = m.m_Data[10] = m.m_Data[15] = 1.0f;
    return m;
}
inline constexpr Matrix4x4f Matrix4x4f::identity = MakeIdentityMatrix4x4();

static_assert(sizeof(Matrix4x4f) == 64);

Matrix4x4f operator*(const Matrix4x4f& a, const Matrix4x4f& b);

// General inverse by Gauss-Jordan elimination with partial pivoting. in and out may be the
// same array. On a singular matrix out is all zeros and the result is false.
bool InvertMatrix4x4_Full(const float* in, float* out);
// Inverse of an affine matrix (bottom row 0, 0, 0, 1) through the adjugate of its 3x3 block.
// On a (nearly) singular block out is all zeros and the result is false.
bool InvertMatrix4x4_General3D(const float* in, float* out);

// out[i] = upper-left block of m times in[i]; in and out may be the same array.
void TransformPoints3x3(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, int count);
// out[i] = m.MultiplyPoint3(in[i]); in and out may be the same array.
void TransformPoints3x4(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, int count);
