#pragma once
// The numbers the rasterizer's stages work in at every pixel: a colour of int channels, clamps,
// and float-to-int conversions and divisions without the C library.
#include "gx/GXInternal.h"

#include <string.h>

namespace sdk::gx {

// For the helpers every pixel calls: under the emulator each call's return is a lookup of
// where to go on.
#define GX_PIXEL_INLINE inline __attribute__((always_inline))

struct Rgba {
    int r, g, b, a;
};

GX_PIXEL_INLINE int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
inline f32 Clampf(f32 v, f32 lo, f32 hi) { return v < lo ? lo : v > hi ? hi : v; }

// Float to int per pixel without the C library, whose rounding goes through the x87 unit (slow
// under emulation): saturated to +/-2^30, NaN gives 0.
inline int FloorToInt(f32 v) {
    if (!(v > -1073741824.0f))
        return v != v ? 0 : -1073741824;
    if (v > 1073741824.0f)
        return 1073741824;
    const int i = int(v);
    return f32(i) > v ? i - 1 : i;
}
inline int RoundToInt(f32 v) { return FloorToInt(v + 0.5f); }
// Clamp(RoundToInt(v), 0, 255) with fewer float operations (each costs a call under emulation).
inline int RoundToByte(f32 v) {
    const f32 y = v + 0.5f;
    return y >= 0.0f ? (y < 256.0f ? int(y) : 255) : 0;
}
// u32(RoundToInt(Clampf(z, 0, 1) x 16777215)) likewise (a NaN depth gives 0).
inline u32 RoundToDepth(f32 z) {
    const f32 y = (z < 0.0f ? 0.0f : z > 1.0f ? 1.0f : z) * 16777215.0f + 0.5f;
    return y >= 0.0f ? u32(int(y)) : 0;
}

// floor(n / d) for 0 < d < 2^31 and |n| < 2^61, saturated to +/-(2^31 - 1) where it does not
// fit in 32 bits: one 64-by-32-bit division (the 64-bit one of the C library is many times
// slower under emulation). The quotient fits when -d <= floor(n / 2^31) < d.
GX_PIXEL_INLINE int DivFloor(s64 n, int d) {
    const int high = int(n >> 31);
    if (u32(high + d) >= 2 * u32(d))
        return high < 0 ? -0x7FFFFFFF : 0x7FFFFFFF;
#if defined(__i386__)
    int q, r;
    __asm__("idivl %4" : "=a"(q), "=d"(r) : "a"(int(u32(u64(n)))), "d"(int(n >> 32)), "rm"(d) : "cc");
#else
    const int q = int(n / d), r = int(n % d);
#endif
    return q + (r >> 31); // truncated toward zero: one less where the remainder is negative
}

// A value in fixed point from a finite double, s64(v) with v clamped to +/-4e18, through its
// bits: the 32-bit conversion of a double to 64 bits goes through the x87 unit (slow under
// emulation).
inline s64 ToFixed(f64 v) {
    u64 bits;
    memcpy(&bits, &v, sizeof(bits));
    const u64 kMaxBits = 0x43CBC16D674EC800ull; // 4e18
    const u64 magnitude = bits & ~(u64(1) << 63);
    const u64 m = magnitude > kMaxBits ? kMaxBits : magnitude;
    const int e = int(m >> 52) - 1075; // |v| = mantissa x 2^e, e <= 9 after the clamp
    const u64 mantissa = (m & ((u64(1) << 52) - 1)) | (u64(1) << 52);
    const u64 whole = e >= 0 ? mantissa << e : e > -53 ? mantissa >> -e : 0;
    return bits >> 63 ? -s64(whole) : s64(whole);
}

// DivFloor with its saturation selected by masks rather than branched to (the compiler
// would branch round the division).
GX_PIXEL_INLINE int QuickDivFloor(s64 n, int d) {
    const int high = int(n >> 31);
    const u32 fits = 0u - u32(u32(high + d) < 2 * u32(d));
    const u32 lo = u32(u64(n)) & fits, hi = u32(u64(n) >> 32) & fits;
    int q, r;
#if defined(__i386__)
    __asm__("idivl %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d) : "cc");
#else
    const s64 safe = s64(u64(hi) << 32 | lo);
    q = int(safe / d), r = int(safe % d);
#endif
    const u32 saturated = 0x7FFFFFFFu + (u32(high >> 31) & 2u); // +/-(2^31 - 1)
    return int((u32(q + (r >> 31)) & fits) | (saturated & ~fits));
}

} // namespace sdk::gx
