#pragma once
// The interface to the embedded frame buffer (EFB): fog, blending by factors, subtraction and
// logic operations, and the write of a pixel's packed colour through the update masks and the
// EFB's format. Forced inline where every pixel calls them. A row's fog factors are defined
// here too, not in a .cpp file: where a fill calls them the compiler then sees that they
// touch nothing of the fill's (a call it cannot see into makes it load the fill's state again
// at every pixel).
#include "gx/GXPixel.h"

#include <emmintrin.h>
#include <string.h>

namespace sdk::gx {

// The EFB's size in pixels.
constexpr int kW = SDK_GX_EFB_WIDTH;
constexpr int kH = SDK_GX_EFB_HEIGHT;

// ---- Blending ----
// The colour factor of the source is the destination's colour ('other'), and the other way
// round.
// A factor (GX_BL_ZERO 0 ... GX_BL_INVDSTALPHA 7, later codes as 7) is k + other x o +
// sa x s + da x d, so that blending takes no branch.
struct BlendFactor {
    int k, o, s, d;
};
constexpr BlendFactor kBlendFactors[8] = {{0, 0, 0, 0},  {255, 0, 0, 0},  {0, 1, 0, 0},
                                          {255, -1, 0, 0}, {0, 0, 1, 0},   {255, 0, -1, 0},
                                          {0, 0, 0, 1},  {255, 0, 0, -1}};
GX_PIXEL_INLINE int Factor(const BlendFactor& f, int other, int sa, int da) {
    return f.k + f.o * other + f.s * sa + f.d * da;
}

// A logic operation (GX_LO_CLEAR ... GX_LO_SET) of a source and a destination channel.
// Const (it reads nothing but its arguments): a fill that calls it keeps what it holds in
// registers; out of line, as it is not on the common path.
[[gnu::const]] u8 Logic(u8 op, u8 s, u8 d);

// How a pixel's packed colour goes into the EFB: the channels written replace those of the
// EFB; an RGBA6 EFB keeps 6 bits a channel (the top two repeated below them), another format
// has no alpha (read as 255).
struct EfbWrite {
    u32 written, keep, repeat, fill;
    explicit EfbWrite(const sdk_gx_state& st) {
        const bool hasAlpha = st.pixelFmt == GX_PF_RGBA6_Z24;
        written = (st.colorUpdate ? 0xFFFFFF00u : 0u) | (hasAlpha && st.alphaUpdate ? 0xFFu : 0u);
        keep = hasAlpha ? 0xFCFCFCFCu : ~0u;
        repeat = hasAlpha ? 0x03030303u : 0u;
        fill = hasAlpha ? 0u : 0xFFu;
    }
    GX_PIXEL_INLINE u32 Merge(u32 out, u32 old) const {
        const u32 v = (out & written) | (old & ~written);
        return (v & keep) | ((v >> 6) & repeat) | fill;
    }
};

GX_PIXEL_INLINE void WritePixel(const sdk_gx_state& st, u32& dst, Rgba s) {
    Rgba d = {int(dst >> 24), int((dst >> 16) & 255), int((dst >> 8) & 255), int(dst & 255)};
    Rgba o = s;
    if (st.blendMode == GX_BM_BLEND) {
        int* out[4] = {&o.r, &o.g, &o.b, &o.a};
        const int sv[4] = {s.r, s.g, s.b, s.a}, dv[4] = {d.r, d.g, d.b, d.a};
        const BlendFactor& fs = kBlendFactors[st.blendSrc > 7 ? 7 : st.blendSrc];
        const BlendFactor& fd = kBlendFactors[st.blendDst > 7 ? 7 : st.blendDst];
        for (int c = 0; c < 4; ++c) {
            const int sf = Factor(fs, dv[c], s.a, d.a);
            const int df = Factor(fd, sv[c], s.a, d.a);
            // Both products are at least 0: an unsigned division by 255 is a multiplication.
            const int v = int(u32(sv[c] * sf + dv[c] * df + 127) / 255u);
            *out[c] = v > 255 ? 255 : v;
        }
    } else if (st.blendMode == GX_BM_SUBTRACT) {
        o = Rgba{Clamp(d.r - s.r, 0, 255), Clamp(d.g - s.g, 0, 255), Clamp(d.b - s.b, 0, 255),
                 Clamp(d.a - s.a, 0, 255)};
    } else if (st.blendMode == GX_BM_LOGIC) {
        o = Rgba{Logic(st.logicOp, u8(s.r), u8(d.r)), Logic(st.logicOp, u8(s.g), u8(d.g)),
                 Logic(st.logicOp, u8(s.b), u8(d.b)), Logic(st.logicOp, u8(s.a), u8(d.a))};
    }
    dst = EfbWrite(st).Merge(u32(o.r) << 24 | u32(o.g) << 16 | u32(o.b) << 8 | u32(o.a), dst);
}

// ---- Fog ----
// 2^-x for x >= 0 without the C library (its exponentials go through the x87 unit, slow under
// emulation): the whole part through the exponent bits, the fraction by a series good to 2e-5.
GX_PIXEL_INLINE f32 Exp2Neg(f32 x) {
    if (!(x > 0.0f))
        return 1.0f;
    if (!(x < 126.0f))
        return 0.0f;
    // The whole part i and f32(i) without conversions: x + 2^23 rounds x to an integer r in
    // the low mantissa bits, one less where r lies above x.
    const f32 t = x + 8388608.0f;
    u32 tBits;
    memcpy(&tBits, &t, sizeof(tBits));
    f32 whole = t - 8388608.0f;
    const bool over = whole > x;
    const int i = int(tBits - 0x4B000000u) - int(over);
    whole -= over ? 1.0f : 0.0f;
    const f32 y = (x - whole) * 0.693147181f; // 2^-f = e^-y
    const f32 e =
        1.0f +
        y * (-1.0f +
             y * (0.5f + y * (-1.0f / 6 + y * (1.0f / 24 + y * (-1.0f / 120 + y * (1.0f / 720))))));
    const u32 bits = u32(127 - i) << 23;
    f32 scale;
    memcpy(&scale, &bits, sizeof(scale));
    return e * scale;
}

// The fog of GXSetFog: the eye depth ze of a pixel from its depth z with the fog's near and far
// (ze = near far / (far - z (far - near))), z' = (ze - start) / (end - start), and the factor
// F = z' (linear), 1 - 2^(-8 z') (exponential) or 1 - 2^(-8 z'^2) (exponential squared), with
// z' taken from 0 on and F clamped to 0..1. The colour moves toward the fog colour by F.
struct Fog {
    bool on = false;
    u8 type = GX_FOG_NONE;
    bool step = false; // start == end: no fog before start, all fog from there
    f32 nearFar = 0, far = 0, farMinusNear = 0, start = 0, invRange = 0;
    int color[3] = {0, 0, 0};

    explicit Fog(const sdk_gx_state& st) {
        type = st.fogType;
        on = type == GX_FOG_LIN || type == GX_FOG_EXP || type == GX_FOG_EXP2;
        if (!on)
            return;
        nearFar = st.fogNear * st.fogFar;
        far = st.fogFar;
        farMinusNear = st.fogFar - st.fogNear;
        start = st.fogStart;
        step = st.fogEnd == st.fogStart;
        invRange = step ? 0.0f : 1.0f / (st.fogEnd - st.fogStart);
        color[0] = st.fogColor.r;
        color[1] = st.fogColor.g;
        color[2] = st.fogColor.b;
    }

    // zv is a 24-bit depth.
    GX_PIXEL_INLINE f32 Factor(u32 zv) const {
        // f32(zv) without a conversion: the float whose mantissa bits are zv's low 23 is
        // 2^23 + those bits, which is zv itself where its bit 23 is set.
        static const f32 kLess[2] = {8388608.0f, 0.0f};
        const u32 bits = 0x4B000000u | (zv & 0x7FFFFFu);
        f32 zf;
        memcpy(&zf, &bits, sizeof(zf));
        const f32 z = (zf - kLess[(zv >> 23) & 1]) * (1.0f / 16777215.0f);
        const f32 denom = far - z * farMinusNear;
        const f32 ze = denom > 0.0f ? nearFar / denom : 3.0e38f;
        const f32 zp = step ? (ze >= start ? 3.0e38f : 0.0f) : (ze - start) * invRange;
        if (!(zp > 0.0f))
            return 0.0f;
        f32 f = type == GX_FOG_LIN  ? zp
                : type == GX_FOG_EXP ? 1.0f - Exp2Neg(8.0f * zp)
                                     : 1.0f - Exp2Neg(8.0f * zp * zp);
        return f > 1.0f ? 1.0f : f;
    }

    // Clamp(RoundToInt(c + f (fog - c)), 0, 255) per channel, in floats: c + f (fog - c) lies
    // between c and the fog colour (0..255), so rounding is a truncation of it plus 0.5. As
    // that is computed in integers first from f22 = f in 2^-22 (truncated), t = c 2^22 +
    // f22 (fog - c) + 2^21 is within 2^-14 of the exact c + f (fog - c) + 0.5 (in 2^-22), and
    // the three float roundings within 2^-14 of it too: where t lies 2^-13 or more from a
    // whole number, its whole part is the float's result. Only the channels of a pixel where
    // one lies closer take the floats (their small integers as floats from a table: each
    // conversion costs a call under emulation).
    GX_PIXEL_INLINE Rgba Apply(Rgba c, f32 f, int f22) const {
        if (f <= 0.0f)
            return c;
        auto mix = [&](int v, int fogValue, bool& unsure) {
            const int t = (v << 22) + f22 * (fogValue - v) + (1 << 21);
            unsure |= u32((t & 0x3FFFFF) - 512) >= u32(0x400000 - 1024);
            return t >> 22;
        };
        bool unsure = false;
        const Rgba out = {mix(c.r, color[0], unsure), mix(c.g, color[1], unsure),
                          mix(c.b, color[2], unsure), c.a};
        if (__builtin_expect(!unsure, 1))
            return out;
        const f32* small = SmallFloats();
        auto mixFloat = [&](int v, int fogValue) {
            const int i = int(small[v] + f * small[fogValue - v] + 0.5f);
            return i < 0 ? 0 : i > 255 ? 255 : i;
        };
        return Rgba{mixFloat(c.r, color[0]), mixFloat(c.g, color[1]), mixFloat(c.b, color[2]),
                    c.a};
    }

    // f as Apply's f22 (f lies in 0..1).
    static int Fixed22(f32 f) { return int(f * 4194304.0f); }

    // Factor and Fixed22 of n depths, four at a time in vector registers: the same float
    // operations in the same order, with a selection where Factor branches (under the emulator
    // a vector operation costs about what its four scalar ones do, but it sets no flags and
    // ends no block); the last n % 4 one at a time.
    void Factors(const u32* zv, int n, f32* f, int* f22) const;

    // f32(i) for i from -255 to 255, at [i].
    static const f32* SmallFloats() {
        static const struct Table {
            f32 v[511];
            Table() {
                for (int i = -255; i <= 255; ++i)
                    v[i + 255] = f32(i);
            }
        } table;
        return table.v + 255;
    }
};

inline void Fog::Factors(const u32* zv, int n, f32* f, int* f22) const {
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
