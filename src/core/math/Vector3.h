#pragma once
// Three-component float vector: positions, directions, scales and Euler angles.
#include <cmath>
#include <limits>

class Vector3f {
public:
    float x, y, z;

    Vector3f() = default; // members left unset; Vector3f() value-initialises to zero
    constexpr Vector3f(float inX, float inY, float inZ) : x(inX), y(inY), z(inZ) {}
    explicit Vector3f(const float* v) : x(v[0]), y(v[1]), z(v[2]) {}

    void Set(float inX, float inY, float inZ) {
        x = inX;
        y = inY;
        z = inZ;
    }
    Vector3f& operator+=(const Vector3f& v) {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    Vector3f& operator-=(const Vector3f& v) {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }
    Vector3f& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    // Three divisions rather than one reciprocal, so results match a component-wise divide.
    Vector3f& operator/=(float s) {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }
    Vector3f operator-() const { return {-x, -y, -z}; }
    bool operator==(const Vector3f& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const Vector3f& v) const { return !(*this == v); }
    // Component-wise product in place.
    void Scale(const Vector3f& v) {
        x *= v.x;
        y *= v.y;
        z *= v.z;
    }

    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }
    float* GetPtr() { return &x; }
    const float* GetPtr() const { return &x; }

    static const char* GetTypeString() { return "Vector3f"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) {
        transfer.AddMetaFlag(0x2000);
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(z, "z");
    }

    static const Vector3f zero;
    static const Vector3f one;
    static const Vector3f xAxis;
    static const Vector3f yAxis;
    static const Vector3f zAxis;
    static const float infinity;
    static const Vector3f infinityVec;
    static const float epsilon;
};

inline constexpr Vector3f Vector3f::zero{0.0f, 0.0f, 0.0f};
inline constexpr Vector3f Vector3f::one{1.0f, 1.0f, 1.0f};
inline constexpr Vector3f Vector3f::xAxis{1.0f, 0.0f, 0.0f};
inline constexpr Vector3f Vector3f::yAxis{0.0f, 1.0f, 0.0f};
inline constexpr Vector3f Vector3f::zAxis{0.0f, 0.0f, 1.0f};
inline constexpr float Vector3f::infinity = std::numeric_limits<float>::infinity();
inline constexpr Vector3f Vector3f::infinityVec{Vector3f::infinity, Vector3f::infinity,
                                                Vector3f::infinity};
inline constexpr float Vector3f::epsilon = 1e-5f;

static_assert(sizeof(Vector3f) == 12);

inline Vector3f operator+(const Vector3f& a, const Vector3f& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vector3f operator-(const Vector3f& a, const Vector3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vector3f operator*(const Vector3f& v, float s) {
    return {v.x * s, v.y * s, v.z * s};
}
inline Vector3f operator*(float s, const Vector3f& v) {
    return {v.x * s, v.y * s, v.z * s};
}
inline Vector3f operator/(const Vector3f& v, float s) {
    return {v.x / s, v.y / s, v.z / s};
}

inline float Dot(const Vector3f& a, const Vector3f& b) {
    return (a.x * b.x + a.y * b.y) + a.z * b.z;
}
inline float SqrMagnitude(const Vector3f& v) {
    return Dot(v, v);
}
inline float Magnitude(const Vector3f& v) {
    return std::sqrt(Dot(v, v));
}

inline Vector3f Cross(const Vector3f& a, const Vector3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Vector3f Abs(const Vector3f& v) {
    return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)};
}

// Component-wise minimum and maximum; on a tie the component of a is taken.
inline Vector3f min(const Vector3f& a, const Vector3f& b) {
    return {a.x <= b.x ? a.x : b.x, a.y <= b.y ? a.y : b.y, a.z <= b.z ? a.z : b.z};
}
inline Vector3f max(const Vector3f& a, const Vector3f& b) {
    return {a.x >= b.x ? a.x : b.x, a.y >= b.y ? a.y : b.y, a.z >= b.z ? a.z : b.z};
}

// v divided by its length, or zero when the length is at most epsilon.
inline Vector3f NormalizeSafe(const Vector3f& v) {
    const float length = Magnitude(v);
    return length > Vector3f::epsilon ? v / length : Vector3f::zero;
}

// A unit vector perpendicular to the unit vector n.
inline Vector3f OrthoNormalVectorFast(const Vector3f& n) {
    if (std::fabs(n.z) > 0.70710677f) {
        const float k = 1.0f / std::sqrt(n.y * n.y + n.z * n.z);
        return {0.0f, -n.z * k, n.y * k};
    }
    const float k = 1.0f / std::sqrt(n.x * n.x + n.y * n.y);
    return {-n.y * k, n.x * k, 0.0f};
}

// Gram-Schmidt in place; degenerate inputs are replaced by a valid basis.
void OrthoNormalize(Vector3f& a, Vector3f& b);
void OrthoNormalize(Vector3f& a, Vector3f& b, Vector3f& c);

// Moves current towards target by at most maxDelta; lands exactly on target when within reach.
Vector3f MoveTowards(const Vector3f& current, const Vector3f& target, float maxDelta);
// Moves the scalar from towards to by at most maxDelta.
float ClampedMove(float from, float to, float maxDelta);
// Turns from towards to by at most maxAngle radians while moving its length towards that of
// to by at most maxMagnitudeDelta.
Vector3f RotateTowards(const Vector3f& from, const Vector3f& to, float maxAngle,
                       float maxMagnitudeDelta);
// Spherical interpolation of direction and linear interpolation of length; t is not clamped.
Vector3f Slerp(const Vector3f& from, const Vector3f& to, float t);
