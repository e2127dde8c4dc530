#pragma once
// Rotation quaternion (x, y, z, w), w the scalar part. A unit quaternion
// (axis * sin(angle / 2), cos(angle / 2)) turns by angle about axis, right-handed.
#include "core/math/Vector3.h"

#include <cmath>

class Matrix3x3f;
class Matrix4x4f;

class Quaternionf {
public:
    float x, y, z, w;

    Quaternionf() = default; // members left unset
    constexpr Quaternionf(float inX, float inY, float inZ, float inW)
        : x(inX), y(inY), z(inZ), w(inW) {}

    void Set(float inX, float inY, float inZ, float inW) {
        x = inX;
        y = inY;
        z = inZ;
        w = inW;
    }
    Quaternionf& operator+=(const Quaternionf& q) {
        x += q.x;
        y += q.y;
        z += q.z;
        w += q.w;
        return *this;
    }
    Quaternionf& operator-=(const Quaternionf& q) {
        x -= q.x;
        y -= q.y;
        z -= q.z;
        w -= q.w;
        return *this;
    }
    Quaternionf& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        w *= s;
        return *this;
    }
    Quaternionf& operator/=(float s) {
        x /= s;
        y /= s;
        z /= s;
        w /= s;
        return *this;
    }
    // this = this * q: q is applied first.
    Quaternionf& operator*=(const Quaternionf& q);

    float* GetPtr() { return &x; }
    const float* GetPtr() const { return &x; }

    static const char* GetTypeString() { return "Quaternionf"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) {
        transfer.AddMetaFlag(0x2000);
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(z, "z");
        transfer.Transfer(w, "w");
    }
};

static_assert(sizeof(Quaternionf) == 16);

// Hamilton product: a * b applies b first, then a.
inline Quaternionf operator*(const Quaternionf& a, const Quaternionf& b) {
    return {((a.w * b.x + a.x * b.w) + a.y * b.z) - a.z * b.y,
            ((a.w * b.y + a.y * b.w) + a.z * b.x) - a.x * b.z,
            ((a.w * b.z + a.z * b.w) + a.x * b.y) - a.y * b.x,
            ((a.w * b.w - a.x * b.x) - a.y * b.y) - a.z * b.z};
}
inline Quaternionf& Quaternionf::operator*=(const Quaternionf& q) {
    return *this = *this * q;
}

inline Quaternionf operator+(const Quaternionf& a, const Quaternionf& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
inline Quaternionf operator-(const Quaternionf& a, const Quaternionf& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
inline Quaternionf operator*(const Quaternionf& q, float s) {
    return {q.x * s, q.y * s, q.z * s, q.w * s};
}
inline Quaternionf operator*(float s, const Quaternionf& q) {
    return q * s;
}
// The same rotation.
inline Quaternionf operator-(const Quaternionf& q) {
    return {-q.x, -q.y, -q.z, -q.w};
}

inline float Dot(const Quaternionf& a, const Quaternionf& b) {
    return ((a.x * b.x + a.y * b.y) + a.z * b.z) + a.w * b.w;
}
// The inverse of a unit quaternion.
inline Quaternionf Conjugate(const Quaternionf& q) {
    return {-q.x, -q.y, -q.z, q.w};
}

// q divided by its length, or the identity when the length is below epsilon.
inline Quaternionf NormalizeSafe(const Quaternionf& q) {
    const float length = std::sqrt(Dot(q, q));
    if (length < Vector3f::epsilon)
        return {0.0f, 0.0f, 0.0f, 1.0f};
    Quaternionf r = q;
    r /= length;
    return r;
}

// Normalised component-wise blend along the shorter arc.
Quaternionf Lerp(const Quaternionf& a, const Quaternionf& b, float t);
// Spherical interpolation along the shorter arc; falls back to Lerp for close rotations.
Quaternionf Slerp(const Quaternionf& a, const Quaternionf& b, float t);

// v rotated by q (the same numbers as QuaternionToMatrix).
inline Vector3f operator*(const Quaternionf& q, const Vector3f& v) {
    const float x2 = q.x * 2.0f, y2 = q.y * 2.0f, z2 = q.z * 2.0f;
    const float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
    const float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
    const float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
    return {((1.0f - (yy + zz)) * v.x + (xy - wz) * v.y) + (xz + wy) * v.z,
            ((xy + wz) * v.x + (1.0f - (xx + zz)) * v.y) + (yz - wx) * v.z,
            ((xz - wy) * v.x + (yz + wx) * v.y) + (1.0f - (xx + yy)) * v.z};
}

// Rotation matrix of a unit quaternion (not normalised first); the 4x4 form is affine with no
// translation.
void QuaternionToMatrix(const Quaternionf& q, Matrix3x3f& m);
void QuaternionToMatrix(const Quaternionf& q, Matrix4x4f& m);
// Unit quaternion of the rotation block of m.
void MatrixToQuaternion(const Matrix3x3f& m, Quaternionf& q);
void MatrixToQuaternion(const Matrix4x4f& m, Quaternionf& q);

// Euler angles in radians, applied z first, then x, then y, about the fixed axes.
Quaternionf EulerToQuaternion(const Vector3f& angles);
// Each angle folded into [0, 2*pi); at the poles z is 0 and the heading goes into y.
Vector3f QuaternionToEuler(const Quaternionf& q);

// Rotation taking the unit vector from onto the unit vector to.
Quaternionf FromToQuaternion(const Vector3f& from, const Vector3f& to);
// As FromToQuaternion for vectors of any length; the identity when either is shorter than
// epsilon.
Quaternionf FromToQuaternionSafe(const Vector3f& from, const Vector3f& to);
// False, with out untouched, where LookRotationToMatrix fails.
bool LookRotationToQuaternion(const Vector3f& view, const Vector3f& up, Quaternionf* out);
