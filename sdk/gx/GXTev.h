#pragma once
// The TEV stages' arithmetic: an operation's sign, bias, scale and clamp, the combine itself, and
// the compare functions (the alpha compare's and the depth test's). Forced inline where every
// pixel calls them. The draw's TEV stages are set up with the rest of its state (GXSetup.cpp);
// the pixel stage runs them (GXShade.h).
#include "gx/GXPixel.h"

namespace sdk::gx {

inline int KFraction(u8 sel) { return (8 - (sel & 7)) * 255 / 8; }

// A TEV operation as the pixel stage applies it: the sign of the lerp, the bias, a shift or the
// halving of the scale, and the clamp's range.
struct TevOp {
    int sign = 1, bias = 0, shift = 0, lo = 0, hi = 255;
    bool half = false;
    explicit TevOp(const sdk_gx_tev_op& op = {}) {
        sign = op.op == GX_TEV_SUB ? -1 : 1;
        bias = op.bias == GX_TB_ADDHALF ? 128 : op.bias == GX_TB_SUBHALF ? -128 : 0;
        shift = op.scale == GX_CS_SCALE_2 ? 1 : op.scale == GX_CS_SCALE_4 ? 2 : 0;
        half = op.scale == GX_CS_DIVIDE_2;
        lo = op.clamp ? 0 : -1024;
        hi = op.clamp ? 255 : 1023;
    }
};

// (d +/- lerp(a, b, c) + bias) x scale, clamped, without branches.
GX_PIXEL_INLINE int CombineBy(int a, int b, int c, int d, const TevOp& op) {
    a = a < 0 ? 0 : a > 255 ? 255 : a;
    b = b < 0 ? 0 : b > 255 ? 255 : b;
    c = c < 0 ? 0 : c > 255 ? 255 : c;
    const int lerp = (a * (255 - c) + b * c + 127) / 255;
    int v = d + op.sign * lerp + op.bias;
    v = op.half ? v / 2 : v * (1 << op.shift);
    return v < op.lo ? op.lo : v > op.hi ? op.hi : v;
}

// The function's three bits pass on less, equal and greater (GX_NEVER 0 ... GX_ALWAYS 7).
GX_PIXEL_INLINE bool Compare(u8 func, u32 a, u32 b) {
    if (func > GX_ALWAYS)
        return true;
    const int bit = a < b ? 0 : a == b ? 1 : 2;
    return (func >> bit) & 1;
}

// Whether an alpha passes the two compares of the state and their operation.
inline bool AlphaTest(const sdk_gx_state& st, int alpha) {
    bool p0 = Compare(st.alphaComp0, u32(alpha), st.alphaRef0);
    bool p1 = Compare(st.alphaComp1, u32(alpha), st.alphaRef1);
    if (st.alphaOp == GX_AOP_AND)
        return p0 && p1;
    if (st.alphaOp == GX_AOP_OR)
        return p0 || p1;
    if (st.alphaOp == GX_AOP_XOR)
        return p0 != p1;
    return p0 == p1;
}

} // namespace sdk::gx
