// The logic operations and fog's factors of a row (see GXEfb.h).
#include "gx/GXEfb.h"

#include <emmintrin.h>
#include <string.h>

namespace sdk::gx {

u8 Logic(u8 op, u8 s, u8 d) {
    switch (op) {
    case GX_LO_CLEAR: return 0;
    case GX_LO_AND: return s & d;
    case GX_LO_REVAND: return s & u8(~d);
    case GX_LO_COPY: return s;
    case GX_LO_INVAND: return u8(~s) & d;
    case GX_LO_NOOP: return d;
    case GX_LO_XOR: return s ^ d;
    case GX_LO_OR: return s | d;
    case GX_LO_NOR: return u8(~(s | d));
    case GX_LO_EQUIV: return u8(~(s ^ d));
    case GX_LO_INV: return u8(~d);
    case GX_LO_REVOR: return s | u8(~d);
    case GX_LO_INVCOPY: return u8(~s);
    case GX_LO_INVOR: return u8(~s) | d;
    case GX_LO_NAND: return u8(~(s & d));
    default: return 0xFF;
    }
}

void Fog::Factors(const u32* zv, int n, f32* f, int* f22) const {
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 big = _mm_set1_ps(3.0e38f);
    auto select = [](__m128 mask, __m128 a, __m128 b) {
        return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
    };
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i zi;
        memcpy(&zi, zv + i, sizeof(zi));
        const __m128 z = _mm_mul_ps(_mm_cvtepi32_ps(zi), _mm_set1_ps(1.0f / 16777215.0f));
        const __m128 denom = _mm_sub_ps(_mm_set1_ps(far), _mm_mul_ps(z, _mm_set1_ps(farMinusNear)));
        const __m128 ze = select(_mm_cmpgt_ps(denom, zero),
                                 _mm_div_ps(_mm_set1_ps(nearFar), denom), big);
        const __m128 startV = _mm_set1_ps(start);
        const __m128 zp = step ? select(_mm_cmpge_ps(ze, startV), big, zero)
                               : _mm_mul_ps(_mm_sub_ps(ze, startV), _mm_set1_ps(invRange));
        __m128 r = zp;
        if (type != GX_FOG_LIN) {
            const __m128 x8 = _mm_mul_ps(_mm_set1_ps(8.0f), zp);
            const __m128 x = type == GX_FOG_EXP ? x8 : _mm_mul_ps(x8, zp);
            // Exp2Neg, its whole part by truncation (x >= 0 where it is used); at x = 0 the
            // series gives 1 exactly, as Exp2Neg's test of x > 0 does.
            const __m128i i32 = _mm_cvttps_epi32(x);
            const __m128 whole = _mm_cvtepi32_ps(i32);
            const __m128 y = _mm_mul_ps(_mm_sub_ps(x, whole), _mm_set1_ps(0.693147181f));
            __m128 e = _mm_add_ps(_mm_set1_ps(-1.0f / 120),
                                  _mm_mul_ps(y, _mm_set1_ps(1.0f / 720)));
            e = _mm_add_ps(_mm_set1_ps(1.0f / 24), _mm_mul_ps(y, e));
            e = _mm_add_ps(_mm_set1_ps(-1.0f / 6), _mm_mul_ps(y, e));
            e = _mm_add_ps(_mm_set1_ps(0.5f), _mm_mul_ps(y, e));
            e = _mm_add_ps(_mm_set1_ps(-1.0f), _mm_mul_ps(y, e));
            e = _mm_add_ps(one, _mm_mul_ps(y, e));
            const __m128i scale =
                _mm_slli_epi32(_mm_sub_epi32(_mm_set1_epi32(127), i32), 23);
            __m128 p = _mm_mul_ps(e, _mm_castsi128_ps(scale));
            p = select(_mm_cmplt_ps(x, _mm_set1_ps(126.0f)), p, zero);
            r = _mm_sub_ps(one, p);
        }
        r = select(_mm_cmpgt_ps(r, one), one, r);
        r = _mm_and_ps(_mm_cmpgt_ps(zp, zero), r);
        const __m128i r22 = _mm_cvttps_epi32(_mm_mul_ps(r, _mm_set1_ps(4194304.0f)));
        memcpy(f + i, &r, sizeof(r));
        memcpy(f22 + i, &r22, sizeof(r22));
    }
    for (; i < n; ++i) {
        f[i] = Factor(zv[i]);
        f22[i] = Fixed22(f[i]);
    }
}

} // namespace sdk::gx
