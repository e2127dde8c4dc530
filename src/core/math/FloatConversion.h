#pragma once
// Scalar helpers shared by the math types: rounding, flooring, approximate comparison, the
// highest set bit and the float-to-byte conversion of colours.
#include "core/Types.h"

#include <bit>
#include <cmath>

inline constexpr float kPI = 3.14159265358979323846f;     // 0x40490FDB
inline constexpr float kHalfPI = 1.57079632679489661923f; // 0x3FC90FDB
inline constexpr float kTwoPI = 6.28318530717958647692f;  // 0x40C90FDB
inline constexpr float kDefaultEpsilon = 1e-5f;           // 0x3727C5AC

// Nearest integer, halves away from zero.
inline int RoundfToInt(float x) {
    return x > 0.0f ? static_cast<int>(x + 0.5f) : -static_cast<int>(0.5f - x);
}

// Floor taken from the bits of the float, without a float-to-integer conversion. Valid for
// every x whose floor fits in a signed 32-bit integer.
inline int FloorfToInt(float x) {
    const UInt32 bits = std::bit_cast<UInt32>(x);
    const bool negative = (bits & 0x80000000u) != 0;
    const int exponent = static_cast<int>((bits >> 23) & 0xFF) - 127;
    const UInt32 significand = (bits << 8) | 0x80000000u; // implicit one at bit 31
    UInt32 magnitude = 0;
    bool fraction;
    if (exponent >= 0) {
        const int shift = 31 - exponent;
        magnitude = shift > 0 ? significand >> shift : significand;
        fraction = shift > 0 && (significand & ((1u << shift) - 1)) != 0;
    } else {
        fraction = (bits & 0x7FFFFFFFu) != 0; // anything but +-0 has a fraction
    }
    if (!negative)
        return static_cast<int>(magnitude);
    // Negate in unsigned arithmetic so that -2^31 does not overflow.
    return static_cast<int>(0u - magnitude - (fraction ? 1u : 0u));
}

inline bool CompareApproximately(float a, float b, float epsilon = kDefaultEpsilon) {
    return std::fabs(a - b) < epsilon;
}

// Index (0 to 31) of the most significant set bit, -1 for 0.
inline int HighestBit(UInt32 mask) {
    static const signed char kNibble[16] = {-1, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3};
    int n = 0;
    if (mask & 0xFFFF0000u) {
        n = 16;
        mask >>= 16;
    }
    if (mask & 0x0000FF00u) {
        n += 8;
        mask >>= 8;
    }
    if (mask & 0x000000F0u) {
        n += 4;
        mask >>= 4;
    }
    return n + kNibble[mask & 0xF];
}

// The power of two nearest to the value, the larger one when both are as near; 1 for 0 and
// 2^31 for anything above it.
inline UInt32 ClosestPowerOfTwo(UInt32 value) {
    if (value <= 1)
        return 1;
    if (value >= 0x80000000u)
        return 0x80000000u;
    const UInt32 lower = UInt32(1) << HighestBit(value);
    const UInt32 upper = lower << 1;
    return value - lower < upper - value ? lower : upper;
}

// A normalised value in [0, 1] to a byte; values outside are clamped (NaN gives 0).
inline UInt8 FastNormalizedToByte(float value) {
    if (!(value > 0.0f))
        value = 0.0f;
    else if (value > 1.0f)
        value = 1.0f;
    return static_cast<UInt8>(static_cast<int>(value * 255.0f + 0.5f));
}
