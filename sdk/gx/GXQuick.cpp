// The quick fill of a triangle whose single stage reads one level (power-of-two sized,
// clamped or repeated) and otherwise constants: the stage's result is looked up per channel
// from the texel channel it reads (a table made at set-up, QuickSetUp), and depth and alpha
// tests select the values written instead of branching (every branch is costly under the
// emulator). Perspective triangles with one coordinate over 1/w (QuickFill) and
// screen-space ones (QuickAffine) take it; the results are those of the pixel stage
// (GXShade.h).
#include "gx/GXEdges.h"
#include "gx/GXShade.h"

#include <string.h>

#include <algorithm>

namespace sdk::gx {
namespace {

bool s_quickFill = true; // sdkctl_gx_set_quick_fill

} // namespace

// WrapBy for a plain rule, with conditional moves only.
GX_PIXEL_INLINE int Raster::QuickWrap(int i, int mask, int last) {
    int m = i & mask;
    m = m > last ? last : m;
    return m < 0 ? 0 : m;
}

GX_PIXEL_INLINE int Raster::QuickClampPosition(int v) {
    const int kMax = 1 << 30;
    v = v > kMax ? kMax : v;
    return v < -kMax ? -kMax : v;
}

// The walks are this file's own: the rows made with them are then local to it too, and the
// compiler passes their arguments in registers.
namespace {

// The rows of a perspective triangle on its fixed-point planes: per pixel its depth (in
// 1/65536) and texel position (in 1/256 of a texel of the level), then the next pixel's.
struct QuickPersp {
    const Raster& r;
    const Band& band;
    const FixedPersp& f;
    const Raster::FloatEdges edges;
    const FixedSpan& span;
    int sx, sy;
    s64 dz, dw, ds, du, z = 0, w = 0, sv = 0, uv = 0;
    QuickPersp(const Raster& raster, const Band& b, const Prim& prim, const FixedSpan& sp,
               const Level& l)
        : r(raster), band(b), f(raster.fixeds[size_t(prim.fixed)]), edges(prim), span(sp) {
        const int shift = f.coord[0].shift;
        sx = shift - 8 - __builtin_ctz(l.w);
        sy = shift - 8 - __builtin_ctz(l.h);
        dz = span.step[0], dw = span.step[1], ds = span.step[2], du = span.step[3];
    }
    bool Row(int y, int& xs, int& xe) {
        s64 cur[4];
        if (!r.FixedRow(band, edges, f, span, 4, y, xs, xe, cur))
            return false;
        z = cur[0], w = cur[1], sv = cur[2], uv = cur[3];
        return true;
    }
    GX_PIXEL_INLINE void Pixel(s64& depth, int& fx, int& fy) {
        depth = z; // without depth the plane is 0 throughout
        const int d = std::max(1, int(w >> 8));
        fx = Raster::QuickClampPosition(QuickDivFloor(sv, d) >> sx);
        fy = Raster::QuickClampPosition(QuickDivFloor(uv, d) >> sy);
        z += dz;
        w += dw;
        sv += ds;
        uv += du;
    }
};

// The rows of a screen-space triangle on its integer edges, the same per pixel.
struct QuickScreen {
    const Prim& prim;
    const Band& band;
    const Raster::AffineEdges& edges;
    int coord, sx, sy;
    s64 dz = 0, ds, du, z = 0, sv = 0, uv = 0;
    QuickScreen(const Raster& r, const Band& b, const Prim& p, const Raster::AffineEdges& e,
                const Level& l)
        : prim(p), band(b), edges(e) {
        coord = Raster::AffineEdges::kTex + r.st.tev[0].coord * 2;
        sx = 24 - __builtin_ctz(l.w);
        sy = 24 - __builtin_ctz(l.h);
        if (edges.used[Raster::AffineEdges::kZ])
            dz = edges.step[Raster::AffineEdges::kZ];
        ds = edges.step[coord];
        du = edges.step[coord + 1];
    }
    bool Row(int y, int& xs, int& xe) {
        if (!band.Has(y))
            return false;
        s64 cur[Raster::AffineEdges::kCount];
        if (!edges.Row(prim, y, xs, xe, cur))
            return false;
        z = edges.used[Raster::AffineEdges::kZ] ? cur[Raster::AffineEdges::kZ] : 0;
        sv = cur[coord];
        uv = cur[coord + 1];
        return true;
    }
    // Texel positions as the general stage's: coordinate x size / 2^24, cut to +/-2^30
    // (in 32-bit selections: each 64-bit comparison would branch).
    static GX_PIXEL_INLINE int Position(s64 v, int shift) {
        const u64 p = u64(v >> shift);
        const int hi = int(p >> 32), lo = int(u32(p));
        const u32 fits = 0u - u32(hi == (lo >> 31)); // p fits in 32 bits
        const int kMax = 1 << 30;
        const int saturated = kMax ^ (hi >> 31 & (kMax ^ -kMax));
        return Raster::QuickClampPosition(int((u32(lo) & fits) | (u32(saturated) & ~fits)));
    }
    GX_PIXEL_INLINE void Pixel(s64& depth, int& fx, int& fy) {
        depth = z;
        fx = Position(sv, sx);
        fy = Position(uv, sy);
        z += dz;
        sv += ds;
        uv += du;
    }
};

} // namespace

// At set-up: the table of a triangle the quick fill can take, shared by the draw's
// triangles with the same known colours; -1 where the general stage fills it.
int Raster::QuickSetUp(const Prim& p) {
    if (!s_quickFill || !quickStage || p.picks[0].weight)
        return -1;
    const Level& l = QuickLevel(p);
    const bool pot = !(l.w & (l.w - 1)) && !(l.h & (l.h - 1));
    if (!pot || !l.s.plain || !l.t.plain || !l.rgba)
        return -1;
    Rgba ras[2] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    if (p.affine) {
        // A colour the same at the three corners (the fill checks that its planes are flat).
        const f32 w = 1.0f / p.v[0].invW;
        for (int c = 0; c < 2; ++c) {
            if (!usesRas[c])
                continue;
            s64 at[4];
            for (int k = 0; k < 4; ++k) {
                const f32 v = p.v[0].clr[c][k] * w;
                if (!(v == p.v[1].clr[c][k] * w && v == p.v[2].clr[c][k] * w))
                    return -1;
                at[k] = ToFixed(f64(v) * 255.0 * 65536.0);
            }
            ras[c] = AffineRas(at);
        }
    } else {
        if (p.fixed < 0)
            return -1;
        // The rows of FixedRowsOneCoord: no colour to divide.
        const FixedPersp& f = fixeds[size_t(p.fixed)];
        if (f.ncoord != 1 || f.coord[0].ownDiv || f.span.nclr != 0)
            return -1;
        for (int c = 0; c < 2; ++c)
            if (usesRas[c])
                ras[c] = f.span.known[c];
    }
    for (size_t i = 0; i < quickLuts.size(); ++i)
        if (SameRas(quickLuts[i].ras[0], ras[0]) && SameRas(quickLuts[i].ras[1], ras[1]))
            return int(i);
    const u64 pixels = u64(p.bx1 - p.bx0) * u64(p.by1 - p.by0);
    if (pixels < kQuickPixels || quickLuts.size() >= kQuickLuts)
        return -1;
    // The stage over each texel value, with the primitive's known colours.
    QuickLut& lut = quickLuts.emplace_back();
    lut.ras[0] = ras[0];
    lut.ras[1] = ras[1];
    int in[kTevRows][3];
    memcpy(in, tevStart, sizeof(in));
    for (int v = 0; v < 256; ++v) {
        StageInputs(in, 0, ras, [v](const sdk_gx_tev_stage&) { return Rgba{v, v, v, v}; });
        int out[4];
        CombineSingle(in, out);
        for (int c = 0; c < 4; ++c)
            lut.v[c][v] = u8(out[c]);
    }
    lut.identity = true;
    for (int c = 0; c < 4; ++c)
        for (int v = 0; v < 256; ++v)
            lut.identity = lut.identity && lut.v[c][v] == v;
    return int(quickLuts.size()) - 1;
}

inline bool Raster::SameRas(const Rgba& p, const Rgba& q) {
    return p.r == q.r && p.g == q.g && p.b == q.b && p.a == q.a;
}

inline const Level& Raster::QuickLevel(const Prim& p) const {
    return samplers[st.tev[0].map].Get(p.picks[0].level);
}

// A perspective triangle with one coordinate over 1/w and no colour to divide.
bool Raster::QuickFill(Band& band, const Prim& prim, const FixedSpan& span) const {
    if (!s_quickFill || prim.quick < 0)
        return false;
    const QuickLut& lut = quickLuts[size_t(prim.quick)];
    for (int c = 0; c < 2; ++c)
        if (usesRas[c] && !SameRas(span.known[c], lut.ras[c]))
            return false;
    QuickPersp walk(*this, band, prim, span, QuickLevel(prim));
    QuickWith(band, prim, lut, walk);
    return true;
}

// A screen-space triangle whose colours are flat (the same value at every pixel).
bool Raster::QuickAffine(Band& band, const Prim& prim, const AffineEdges& edges) const {
    if (!s_quickFill || prim.quick < 0)
        return false;
    const QuickLut& lut = quickLuts[size_t(prim.quick)];
    for (int c = 0; c < 2; ++c) {
        if (!usesRas[c])
            continue;
        s64 at[4];
        for (int k = 0; k < 4; ++k) {
            const int j = AffineEdges::kClr + c * 4 + k;
            if (edges.ddx[j] != 0.0 || edges.ddy[j] != 0.0)
                return false;
            at[k] = edges.At(j, 0, 0); // every pixel's value, the planes being flat
        }
        if (!SameRas(AffineRas(at), lut.ras[c]))
            return false;
    }
    QuickScreen walk(*this, band, prim, edges, QuickLevel(prim));
    QuickWith(band, prim, lut, walk);
    return true;
}

// Multiplying into the frame: the source's factor the destination's colour, the
// destination's zero.
template <class Walk>
void Raster::QuickWith(Band& band, const Prim& prim, const QuickLut& lut, Walk& walk) const {
    const Level& l = QuickLevel(prim);
    const bool blends = st.blendMode == GX_BM_BLEND || st.blendMode == GX_BM_SUBTRACT ||
                        st.blendMode == GX_BM_LOGIC;
    const bool multiplies = st.blendMode == GX_BM_BLEND && st.blendSrc == GX_BL_DSTCLR &&
                            st.blendDst == GX_BL_ZERO;
    // The texel itself, every alpha passing, no depth written and no fog (a sky).
    const bool copies = lut.identity && quickAlphaPasses && !quickAlphaColour &&
                        !(st.zEnable && st.zUpdate) && !fog.on;
    const QuickWrite write = !blends                       ? copies ? kQuickCopy : kQuickPlain
                             : multiplies                  ? kQuickMultiply
                             : st.blendMode == GX_BM_BLEND ? kQuickBlend
                                                           : kQuickOther;
    if (prim.picks[0].linear)
        QuickRowsBy<true>(write, band, prim, lut, l, walk);
    else
        QuickRowsBy<false>(write, band, prim, lut, l, walk);
}

template <bool kLinear, class Walk>
void Raster::QuickRowsBy(QuickWrite write, Band& band, const Prim& prim, const QuickLut& lut,
                         const Level& l, Walk& walk) const {
    write == kQuickCopy       ? QuickRows<kLinear, kQuickCopy>(band, prim, lut, l, walk)
    : write == kQuickPlain    ? QuickRows<kLinear, kQuickPlain>(band, prim, lut, l, walk)
    : write == kQuickMultiply ? QuickRows<kLinear, kQuickMultiply>(band, prim, lut, l, walk)
    : write == kQuickBlend    ? QuickRows<kLinear, kQuickBlend>(band, prim, lut, l, walk)
                              : QuickRows<kLinear, kQuickOther>(band, prim, lut, l, walk);
}

template <bool kLinear, Raster::QuickWrite kWrite, class Walk>
void Raster::QuickRows(Band& band, const Prim& prim, const QuickLut& lut, const Level& l,
                       Walk& walk) const {
    const int sMask = l.s.mask, sLast = l.s.last, tMask = l.t.mask, tLast = l.t.last;
    const u8* texels = l.rgba;
    const size_t pitch = size_t(l.w) * 4;
    const u8 *lr = lut.v[0], *lg = lut.v[1], *lb = lut.v[2], *la = lut.v[3];
    // The texel channels the result's colour channels read: their own, or all alpha.
    const int alphaColour = quickAlphaColour ? -1 : 0;
    // Depth: the compare's bits (always without a depth test), the depth written where the
    // test passed (early) or where both tests did (late), and texels counted as the pixel
    // stage counts them (not after an early depth test fails).
    const u32 zfunc = st.zEnable && st.zFunc <= GX_ALWAYS ? u32(st.zFunc) : u32(GX_ALWAYS);
    const bool early = st.zEnable && st.zCompBeforeTex;
    const u32 late = early ? 0u : 1u;
    const u32 zWrites = st.zEnable && st.zUpdate ? 1u : 0u;
    const EfbWrite efb(st);
    // A blend factor is k + other x o + sa x s + da x d: the part of the alphas is the
    // same for the three colour channels.
    const BlendFactor& fs = kBlendFactors[st.blendSrc > 7 ? 7 : st.blendSrc];
    const BlendFactor& fd = kBlendFactors[st.blendDst > 7 ? 7 : st.blendDst];
    u32 pixels = 0, texelCount = 0;
    RowDepths depths;
    for (int y = prim.by0; y < prim.by1; ++y) {
        int xs, xe;
        if (!walk.Row(y, xs, xe))
            continue;
        u32* colorRow = &ctx.efbColor[size_t(y) * kW];
        u32* depthRow = &ctx.efbDepth[size_t(y) * kW];
        pixels += u32(xe - xs);
        // With fog, a row of more than one depth takes its depths and their factors at
        // once (see RowDepth); in a row of one (along a level floor, its ends' depth, as
        // depths are monotonic along it) Fogged keeps the one factor.
        bool rowFog = false;
        if (fog.on) {
            auto depthOf = [](s64 z) {
                const s64 zr = (z + 32768) >> 16;
                return zr < 0 ? 0 : zr > 16777215 ? 16777215 : zr;
            };
            rowFog = depthOf(walk.z) != depthOf(walk.z + walk.dz * (xe - xs - 1));
            if (rowFog)
                RowDepth(walk.z, walk.dz, xe - xs, depths);
        }
        for (int x = xs; x < xe; ++x) {
            s64 z;
            int fx, fy;
            walk.Pixel(z, fx, fy);
            const s64 zr = (z + 32768) >> 16;
            const u32 negative = u32(int(u64(zr) >> 32) >> 31);
            const u32 over = 0u - u32(zr > 16777215);
            const u32 zv = ((u32(u64(zr)) & ~over) | (16777215u & over)) & ~negative;
            const u32 oldDepth = depthRow[x];
            const u32 zPass = (zfunc >> (u32(zv >= oldDepth) + u32(zv > oldDepth))) & 1u;
            int t[4];
            if (kLinear) {
                const int fxi = fx - 128, fyi = fy - 128;
                const int x0 = fxi >> 8, y0 = fyi >> 8, ax = fxi & 255, ay = fyi & 255;
                const int xa = QuickWrap(x0, sMask, sLast), xb = QuickWrap(x0 + 1, sMask, sLast);
                const u8* rowA = texels + size_t(QuickWrap(y0, tMask, tLast)) * pitch;
                const u8* rowB = texels + size_t(QuickWrap(y0 + 1, tMask, tLast)) * pitch;
                u32 w0, w1, w2, w3;
                memcpy(&w0, rowA + xa * 4, 4);
                memcpy(&w1, rowA + xb * 4, 4);
                memcpy(&w2, rowB + xa * 4, 4);
                memcpy(&w3, rowB + xb * 4, 4);
                // Two channels at a time in 16-bit lanes across (each lane stays below
                // 2^16), then each channel down.
                const u32 bx = u32(256 - ax), ux = u32(ax);
                const u32 by = u32(256 - ay), uy = u32(ay);
                const u32 m = 0x00FF00FFu;
                const u32 topRB = (w0 & m) * bx + (w1 & m) * ux;
                const u32 topGA = ((w0 >> 8) & m) * bx + ((w1 >> 8) & m) * ux;
                const u32 botRB = (w2 & m) * bx + (w3 & m) * ux;
                const u32 botGA = ((w2 >> 8) & m) * bx + ((w3 >> 8) & m) * ux;
                auto down = [&](u32 top, u32 bottom) {
                    return int((top * by + bottom * uy + 32768u) >> 16);
                };
                t[0] = down(topRB & 0xFFFFu, botRB & 0xFFFFu);
                t[2] = down(topRB >> 16, botRB >> 16);
                t[1] = down(topGA & 0xFFFFu, botGA & 0xFFFFu);
                t[3] = down(topGA >> 16, botGA >> 16);
            } else {
                const int xc = QuickWrap(fx >> 8, sMask, sLast);
                const int yc = QuickWrap(fy >> 8, tMask, tLast);
                u32 w0;
                memcpy(&w0, texels + size_t(yc) * pitch + size_t(xc) * 4, 4);
                t[0] = int(w0 & 255), t[1] = int((w0 >> 8) & 255);
                t[2] = int((w0 >> 16) & 255), t[3] = int(w0 >> 24);
            }
            texelCount += (zPass | late) * (kLinear ? 4u : 1u);
            if (kWrite == kQuickCopy) {
                const u32 packed = u32(t[0]) << 24 | u32(t[1]) << 16 | u32(t[2]) << 8 | u32(t[3]);
                u32& color = colorRow[x];
                const u32 old = color;
                color = old ^ ((old ^ efb.Merge(packed, old)) & (0u - zPass));
                continue;
            }
            const u32 a = la[t[3]];
            const u32 pass = zPass & u32(alphaPasses[a]);
            // Selected by masks rather than branches.
            const u32 depthMask = 0u - ((early ? zPass : pass) & zWrites);
            depthRow[x] = oldDepth ^ ((oldDepth ^ zv) & depthMask);
            const u32 r = lr[t[0] ^ ((t[0] ^ t[3]) & alphaColour)];
            const u32 g = lg[t[1] ^ ((t[1] ^ t[3]) & alphaColour)];
            const u32 b = lb[t[2] ^ ((t[2] ^ t[3]) & alphaColour)];
            u32& color = colorRow[x];
            if (kWrite != kQuickOther) {
                u32 packed = r << 24 | g << 16 | b << 8 | a;
                if (fog.on) {
                    // (A pixel that fails still fogs: the factor depends on its depth alone.)
                    if (rowFog)
                        depths.At(band, fog, x - xs); // the factor where Fogged finds it
                    const Rgba c = Fogged(band, zv, Rgba{int(r), int(g), int(b), int(a)});
                    packed = u32(c.r) << 24 | u32(c.g) << 16 | u32(c.b) << 8 | a;
                }
                const u32 old = color;
                if (kWrite == kQuickMultiply) {
                    // Each channel (s d + 127) / 255, as the general blend gives it.
                    auto mul = [&](int at) {
                        const u32 v = ((packed >> at) & 255u) * ((old >> at) & 255u) + 127u;
                        return (v / 255u) << at;
                    };
                    packed = mul(24) | mul(16) | mul(8) | mul(0);
                }
                if (kWrite == kQuickBlend) {
                    // Each channel (s sf + d df + 127) / 255, at most 255, as WritePixel.
                    const int sa = int(packed & 255u), da = int(old & 255u);
                    const int sAlphas = fs.k + fs.s * sa + fs.d * da;
                    const int dAlphas = fd.k + fd.s * sa + fd.d * da;
                    auto mix = [&](int at) {
                        const int sv = int((packed >> at) & 255u), dv = int((old >> at) & 255u);
                        const int sf = sAlphas + fs.o * dv, df = dAlphas + fd.o * sv;
                        const u32 v = u32(sv * sf + dv * df + 127) / 255u;
                        return ((v | (0u - u32(v > 255u))) & 255u) << at;
                    };
                    packed = mix(24) | mix(16) | mix(8) | mix(0);
                }
                const u32 out = efb.Merge(packed, old);
                color = old ^ ((old ^ out) & (0u - pass));
            } else if (pass) {
                Rgba src{int(r), int(g), int(b), int(a)};
                if (fog.on) {
                    if (rowFog)
                        depths.At(band, fog, x - xs);
                    src = Fogged(band, zv, src);
                }
                WritePixel(st, color, src);
            }
        }
    }
    band.counters.pixels += pixels;
    band.counters.texels += texelCount;
}

} // namespace sdk::gx

extern "C" void sdkctl_gx_set_quick_fill(int on) { sdk::gx::s_quickFill = on != 0; }
