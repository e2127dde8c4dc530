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
    // The span and the sum wrap as 32-bit words, so any pair a script passes stays defined; a
    // span that wraps past INT_MAX is taken as the signed word it became. v is never negative,
    // so the remainder never meets the one overflowing division (INT_MIN % -1).
    const int v = r.Get15();
    if (min < max) {
        const SInt32 span =
            static_cast<SInt32>(static_cast<UInt32>(max) - static_cast<UInt32>(min));
        return static_cast<int>(static_cast<UInt32>(min) + static_cast<UInt32>(v % span));
    }
    const SInt32 span = static_cast<SInt32>(static_cast<UInt32>(min) - static_cast<UInt32>(max));
    return static_cast<int>(static_cast<UInt32>(min) - static_cast<UInt32>(v % span));
}

Vector3f RandomUnitVector(Rand& r) {
    const float z = RangedRandom(r, -1.0f, 1.0f);
    const float a = RangedRandom(r, 0.0f, kTwoPI);
    const float radius = std::sqrt(1.0f - z * z);
    return Vector3f(radius * std::cos(a), radius * std::sin(a), z);
}
