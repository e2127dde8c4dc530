#include "core/math/Random.h"

#include "core/math/FloatConversion.h"

#include <cmath>

float RangedRandom(Rand& r, float min, float max) {
    const float t = r.GetFloat();
    return min * t + (1.0f - t) * max;
}

int RangedRandom(Rand& r, int min, int max) {
    if (min == max)
        return min;
    // The span is taken in 64 bits, so the widest pair a script passes (INT_MIN, INT_MAX) keeps
    // its true width; v is below 32768, so the result stays inside the range and the remainder
    // is the signed one of the span.
    const SInt64 v = r.Get15();
    if (min < max)
        return static_cast<int>(static_cast<SInt64>(min) + v % (static_cast<SInt64>(max) - min));
    return static_cast<int>(static_cast<SInt64>(min) - v % (static_cast<SInt64>(min) - max));
}

Vector3f RandomUnitVector(Rand& r) {
    const float z = RangedRandom(r, -1.0f, 1.0f);
    const float a = RangedRandom(r, 0.0f, kTwoPI);
    const float radius = std::sqrt(1.0f - z * z);
    return Vector3f(radius * std::cos(a), radius * std::sin(a), z);
}

Vector2f RandomUnitVector2(Rand& r) {
    const float a = RangedRandom(r, 0.0f, kTwoPI);
    return Vector2f(std::cos(a), std::sin(a));
}

Vector2f RandomPointInsideUnitCircle(Rand& r) {
    const Vector2f v = RandomUnitVector2(r);
    const float radius = RangedRandom(r, 0.0f, 1.0f);
    const float scale = std::pow(radius, 0.5f);
    return Vector2f(v.x * scale, v.y * scale);
}

Quaternionf RandomQuaternion(Rand& r) {
    Quaternionf q;
    q.x = RangedRandom(r, -1.0f, 1.0f);
    q.y = RangedRandom(r, -1.0f, 1.0f);
    q.z = RangedRandom(r, -1.0f, 1.0f);
    q.w = RangedRandom(r, -1.0f, 1.0f);
    q = NormalizeSafe(q);
    if (q.w < 0.0f)
        q = -q;
    return q;
}
