#pragma once
// 3x3 float matrix, column-major: the element in row r and column c is at index c * 3 + r, and
// the columns are the images of the x, y and z axes.
#include "core/math/Vector3.h"

class Matrix4x4f;

class Matrix3x3f {
public:
    float m_Data[9];

    Matrix3x3f() = default; // elements left unset
    explicit Matrix3x3f(const Matrix4x4f& m);
    Matrix3x3f& operator=(const Matrix4x4f& m);

    float& Get(int row, int column) { return m_Data[column * 3 + row]; }
    float Get(int row, int column) const { return m_Data[column * 3 + row]; }
    float& operator[](int index) { return m_Data[index]; }
    float operator[](int index) const { return m_Data[index]; }
    float* GetPtr() { return m_Data; }
    const float* GetPtr() const { return m_Data; }

    Matrix3x3f& SetIdentity();
    Matrix3x3f& SetScale(const Vector3f& s);
    // Columns x, y, z.
    Matrix3x3f& SetOrthoNormalBasis(const Vector3f& x, const Vector3f& y, const Vector3f& z);
    // Rows x, y, z: the inverse of the basis for an orthonormal one.
    Matrix3x3f& SetOrthoNormalBasisInverse(const Vector3f& x, const Vector3f& y, const Vector3f& z);
    // Rotation by angle radians about a unit axis, right-handed.
    Matrix3x3f& SetAxisAngle(const Vector3f& axis, float angle);
    // Rotation taking the unit vector from onto the unit vector to.
    Matrix3x3f& SetFromToRotation(const Vector3f& from, const Vector3f& to);

    Matrix3x3f& Transpose();
    // In place; a singular matrix becomes all zeros and false is returned.
    bool Invert();
    // The normal matrix: inverse, then transpose.
    Matrix3x3f& InvertTranspose();

    // this = this * other
    Matrix3x3f& operator*=(const Matrix3x3f& other);

    Vector3f MultiplyVector3(const Vector3f& v) const {
        return {(m_Data[0] * v.x + m_Data[3] * v.y) + m_Data[6] * v.z,
                (m_Data[1] * v.x + m_Data[4] * v.y) + m_Data[7] * v.z,
                (m_Data[2] * v.x + m_Data[5] * v.y) + m_Data[8] * v.z};
    }
};

static_assert(sizeof(Matrix3x3f) == 36);

// A rotation whose z column is view and whose y column lies in the plane of view and up. False,
// with out untouched, when view is too short or parallel to up.
bool LookRotationToMatrix(const Vector3f& view, const Vector3f& up, Matrix3x3f* out);

// Euler angles (radians, rotation z first, then x, then y) of a rotation matrix, each folded
// into [0, 2*pi). False at the poles, where z is 0 and the heading goes into y.
bool MatrixToEuler(const Matrix3x3f& m, Vector3f& angles);
