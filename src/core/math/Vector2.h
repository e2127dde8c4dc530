/*
 * Supplies a plain pair of floats with small arithmetic helpers, shared constants and a template
 * hook that hands both components to a transfer object.
 */
#pragma once
// Two-component float vector.
#include <limits>

class Vector2f {
public:
    float x, y;

    Vector2f() = default; // members left unset
    constexpr Vector2f(float inX, float inY) : x(inX), y(inY) {}

    void Set(float inX, float inY) {
        x = inX;
        y = inY;
    }
    Vector2f& operator*=(float s) {
        x *= s;
        y *= s;
        return *this;
    }

    // Callers may index the result as two floats, which relies on y directly following x.
    float* GetPtr() { return &x; }
    const float* GetPtr() const { return &x; }

    static const char* GetTypeString() { return "Vector2f"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
    }

    // The class is incomplete inside its own body, so constants of its own type can only be
    // declared here; their constexpr definitions follow the class.
    static const Vector2f zero;
    static const Vector2f xAxis;
    static const Vector2f yAxis;
    static const float infinity;
    static const Vector2f infinityVec;
    static const float epsilon;
};

inline constexpr Vector2f Vector2f::zero{0.0f, 0.0f};
inline constexpr Vector2f Vector2f::xAxis{1.0f, 0.0f};
inline constexpr Vector2f Vector2f::yAxis{0.0f, 1.0f};
inline constexpr float Vector2f::infinity = std::numeric_limits<float>::infinity();
inline constexpr Vector2f Vector2f::infinityVec{Vector2f::infinity, Vector2f::infinity};
inline constexpr float Vector2f::epsilon = 1e-5f;

// Guards the layout GetPtr depends on: two four-byte floats without padding.
static_assert(sizeof(Vector2f) == 8);

inline Vector2f operator+(const Vector2f& a, const Vector2f& b) {
    return {a.x + b.x, a.y + b.y};
}
inline Vector2f operator-(const Vector2f& a, const Vector2f& b) {
    return {a.x - b.x, a.y - b.y};
}
inline Vector2f operator*(const Vector2f& v, float s) {
    return {v.x * s, v.y * s};
}
inline float Dot(const Vector2f& a, const Vector2f& b) {
    return a.x * b.x + a.y * b.y;
}
