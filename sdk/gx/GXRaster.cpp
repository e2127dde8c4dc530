// The fills of the queued draws, one band of rows at a time: screen-space triangles on integer
// edges with fixed-point values, perspective triangles on fixed-point planes or, where their
// values do not fit, in floats, and lines; every pixel through the pixel stage (GXShade.h). The
// quick fill of the triangles it can take is in GXQuick.cpp.
#include "gx/GXEdges.h"
#include "gx/GXShade.h"

#include <math.h>
#include <string.h>

#include <algorithm>

namespace sdk::gx {

// The primitives' pixels in one band's rows; the band counts its pixels and texels. A
// triangle none of whose rows are the band's is passed over without its set-up.
void Raster::FillBand(Band& band) const {
    memcpy(band.tev, tevStart, sizeof(band.tev));
    const auto meets = [&](const Prim& p) {
        if (band.count == 1)
            return true;
        const int b0 = p.by0 >> kBandShift, b1 = (p.by1 - 1) >> kBandShift;
        if (b1 - b0 + 1 >= band.count)
            return true;
        const int r0 = b0 % band.count, r1 = b1 % band.count;
        return r0 <= r1 ? band.index >= r0 && band.index <= r1
                        : band.index >= r0 || band.index <= r1;
    };
    for (const Prim& p : prims) {
        if (p.area > 0 && !meets(p))
            continue;
        if (p.area <= 0)
            FillLine(band, p);
        else if (p.affine)
            AffineTriangle(band, p);
        else if (p.fixed >= 0)
            FixedTriangle(band, p);
        else
            PerspectiveTriangle(band, p);
    }
}

// Colours, coordinates and depth stepped across each row of the integer edges in fixed
// point. A triangle the quick fill takes goes there.
void Raster::AffineTriangle(Band& band, const Prim& prim) const {
    const int by0 = prim.by0, by1 = prim.by1;
    const LevelPick* picks = prim.picks;
    const AffineEdges edges(*this, prim);
    if (!edges.ok)
        return;
    if (QuickAffine(band, prim, edges))
        return;
    enum { kClr = AffineEdges::kClr, kTex = AffineEdges::kTex, kZ = AffineEdges::kZ,
           kCount = AffineEdges::kCount };
    const bool* used = edges.used;
    const s64* step = edges.step;
    // Along the run only the values that change are stepped; a colour channel that does
    // not change along rows is converted once a row.
    int moving[kCount], nmoving = 0;
    for (int j = 0; j < edges.nlive; ++j)
        if (step[edges.live[j]] != 0)
            moving[nmoving++] = edges.live[j];
    bool rowColour[2] = {false, false};
    for (int c = 0; c < 2; ++c) {
        rowColour[c] = usesRas[c];
        for (int k = 0; k < 4; ++k)
            rowColour[c] = rowColour[c] && step[kClr + c * 4 + k] == 0;
    }
    s64 cur[kCount];
    auto toRas = [&](int c) { return AffineRas(cur + kClr + c * 4); };

    for (int y = by0; y < by1; ++y) {
        if (!band.Has(y))
            continue;
        int x, runEnd;
        if (!edges.Row(prim, y, x, runEnd, cur))
            continue;
        // Without textures a pixel's result depends only on its colours, its depth and what
        // the EFB holds there: a run of equal inputs (a flat fill) is shaded once.
        bool havePrevious = false;
        Rgba prevRas[2] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
        u32 prevZ = 0, prevColor = 0, prevDepth = 0, outColor = 0, outDepth = 0;
        Rgba rowRas[2] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
        for (int c = 0; c < 2; ++c)
            if (rowColour[c])
                rowRas[c] = toRas(c);
        for (; x < runEnd; ++x) {
            {
                Rgba ras[2] = {rowRas[0], rowRas[1]};
                for (int c = 0; c < 2; ++c)
                    if (usesRas[c] && !rowColour[c])
                        ras[c] = toRas(c);
                u32 zv = 0;
                if (used[kZ]) {
                    const s64 z = (cur[kZ] + 32768) >> 16;
                    zv = u32(z < 0 ? 0 : z > 16777215 ? 16777215 : z);
                }
                u32& color = ctx.efbColor[size_t(y) * kW + x];
                u32& depth = ctx.efbDepth[size_t(y) * kW + x];
                if (!samplesTexture) {
                    auto same = [](const Rgba& p, const Rgba& q) {
                        return p.r == q.r && p.g == q.g && p.b == q.b && p.a == q.a;
                    };
                    if (havePrevious && zv == prevZ && color == prevColor &&
                        depth == prevDepth && same(ras[0], prevRas[0]) &&
                        same(ras[1], prevRas[1])) {
                        ++band.counters.pixels;
                        color = outColor;
                        depth = outDepth;
                    } else {
                        havePrevious = true;
                        prevRas[0] = ras[0];
                        prevRas[1] = ras[1];
                        prevZ = zv;
                        prevColor = color;
                        prevDepth = depth;
                        ShadeWith(band, x, y, zv, ras, [](const sdk_gx_tev_stage&) {
                            return Rgba{0, 0, 0, 0};
                        });
                        outColor = color;
                        outDepth = depth;
                    }
                } else {
                    ShadeWith(band, x, y, zv, ras, [&](const sdk_gx_tev_stage& t) {
                        // Texel position x 256: coordinate x size / 2^24.
                        const s64 sC = cur[kTex + t.coord * 2];
                        const s64 tC = cur[kTex + t.coord * 2 + 1];
                        return SampleMip(samplers[t.map], picks[&t - st.tev],
                                         [&](u32 size, int axis) {
                                             return TexelPosition(Scale(axis ? tC : sC, size));
                                         },
                                         band.counters);
                    });
                }
            }
            for (int j = 0; j < nmoving; ++j)
                cur[moving[j]] += step[moving[j]];
        }
    }
}

// v / 2^32 x size x 256, rounded down, without overflowing 64 bits.
inline s64 Raster::Scale(s64 v, u32 size) {
    if (!(size & (size - 1))) // a power of two: the same floor as one shift
        return v >> (24 - __builtin_ctz(size));
    const s64 hi = v >> 24;               // in 1/256
    const s64 lo = v & 0xFFFFFF;          // the rest, in 1/2^32
    return hi * s64(size) + ((lo * s64(size)) >> 24);
}

// A vertex's attributes over w as Shade takes them: two colours, then the generated
// texture coordinates. Returns their number.
inline int Raster::Attributes(const Out& v, f32 attr[8 + 24]) const {
    memcpy(attr, v.clr, sizeof(f32) * 8);
    for (u32 t = 0; t < st.numTexGens; ++t)
        memcpy(attr + 8 + 3 * t, v.tex[t], sizeof(f32) * 3);
    return 8 + 3 * int(st.numTexGens);
}

// The attributes Shade reads: the colour channels in use and the coordinates of stages
// that sample. Returns their number; the others are left as they are.
// A coordinate whose q over w is 1/w at every corner (q = 1, as 2x4 matrices give)
// interpolates to 1/w itself: those are in qIsInvW and not in idx.
inline int Raster::UsedAttributes(int idx[8 + 24], u8 fixed, const bool qIsInvW[8]) const {
    int n = 0;
    for (int c = 0; c < 2; ++c)
        if (usesRas[c] && !(fixed & (1u << c)))
            for (int k = 0; k < 4; ++k)
                idx[n++] = c * 4 + k;
    bool coord[8] = {};
    for (u32 s = 0; s < st.numTevStages; ++s)
        if (tevStages[s].samples)
            coord[st.tev[s].coord] = true;
    for (u32 t = 0; t < st.numTexGens; ++t)
        if (coord[t])
            for (int k = 0; k < (qIsInvW[t] ? 2 : 3); ++k)
                idx[n++] = 8 + 3 * int(t) + k;
    return n;
}

// A pixel of a perspective triangle: attributes divided by w, and 1/w, interpolated.
// 'fixed' holds the colour channels known for the whole primitive (bit c for channel c,
// its value in known[c]); their attributes are not read.
void Raster::Shade(Band& band, const LevelPick* picks, int px, int py, f32 z, const f32 attr[],
                   f32 invW, u8 fixed, const Rgba* known) const {
    const u32 zv = st.zEnable || fog.on ? RoundToDepth(z) : 0;
    const f32 w = invW > 0 ? 1.0f / invW : 0.0f;
    Rgba ras[2] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    for (int c = 0; c < 2; ++c) {
        if (!usesRas[c])
            continue;
        if (fixed & (1u << c)) {
            ras[c] = known[c];
            continue;
        }
        const f32* a = attr + c * 4;
        const f32 k = w * 255.0f;
        ras[c] = Rgba{RoundToByte(a[0] * k), RoundToByte(a[1] * k), RoundToByte(a[2] * k),
                      RoundToByte(a[3] * k)};
    }
    ShadeWith(band, px, py, zv, ras, [&](const sdk_gx_tev_stage& t) {
        const f32* tc = attr + 8 + t.coord * 3;
        f32 q = tc[2] * w;
        f32 sC = tc[0] * w, tC = tc[1] * w;
        if (q != 0.0f && q != 1.0f) {
            sC /= q;
            tC /= q;
        }
        return SampleMip(samplers[t.map], picks[&t - st.tev],
                         [&](u32 size, int axis) {
                             return FloorToInt((axis ? tC : sC) * f32(size) * 256.0f);
                         },
                         band.counters);
    });
}

// A perspective triangle whose values would not fit the fixed-point planes: barycentric
// weights from the edge functions in floats at every pixel, and the values that are read
// interpolated from them.
inline void Raster::PerspectiveTriangle(Band& band, const Prim& prim) const {
    const Out &A = prim.v[0], &B = prim.v[1], &C = prim.v[2];
    const int by0 = prim.by0, by1 = prim.by1;
    const f32 area = prim.area;
    const Out* v[3] = {&A, &B, &C};
    f32 attr[3][8 + 24];
    for (int i = 0; i < 3; ++i)
        Attributes(*v[i], attr[i]);
    u8 fixed = 0;
    Rgba known[2];
    for (int c = 0; c < 2; ++c)
        if (usesRas[c] && KnownChannel(A, B, C, c, known[c]))
            fixed |= u8(1u << c);
    bool qIsInvW[8] = {};
    int qSlots[8], nq = 0;
    for (u32 t = 0; t < st.numTexGens; ++t) {
        qIsInvW[t] = A.tex[t][2] == A.invW && B.tex[t][2] == B.invW && C.tex[t][2] == C.invW;
        if (qIsInvW[t])
            qSlots[nq++] = 8 + 3 * int(t) + 2;
    }
    int idx[8 + 24];
    const int nused = UsedAttributes(idx, fixed, qIsInvW);
    const FloatEdges edges(prim);
    const f32 inv = 1.0f / area;
    f32 pix[8 + 24];
    for (int y = by0; y < by1; ++y) {
        if (!band.Has(y))
            continue;
        int xs, xe;
        f32 row[3];
        edges.Span(y, xs, xe, row);
        const Out* const* P = edges.P;
        const f32* dy = edges.dy;
        f32 px = f32(xs) + 0.5f;
        for (int x = xs; x < xe; ++x, px += 1.0f) {
            const f32 e0 = row[0] - dy[0] * (px - P[0]->x);
            const f32 e1 = row[1] - dy[1] * (px - P[1]->x);
            const f32 e2 = row[2] - dy[2] * (px - P[2]->x);
            f32 l0 = e0 * inv, l1 = e1 * inv, l2 = e2 * inv;
            f32 z = l0 * A.z + l1 * B.z + l2 * C.z;
            f32 invW = l0 * A.invW + l1 * B.invW + l2 * C.invW;
            for (int j = 0; j < nused; ++j) {
                const int k = idx[j];
                pix[k] = l0 * attr[0][k] + l1 * attr[1][k] + l2 * attr[2][k];
            }
            for (int j = 0; j < nq; ++j)
                pix[qSlots[j]] = invW;
            Shade(band, prim.picks, x, y, z, pix, invW, fixed, known);
        }
    }
}

// A perspective triangle from its fixed-point planes: the same coverage as in floats, and
// per pixel integer steps along the row and one division per value read.
inline void Raster::FixedTriangle(Band& band, const Prim& prim) const {
    const FixedPersp& f = fixeds[size_t(prim.fixed)];
    if (f.span.nclr == 0 && f.ncoord == 1 && !f.coord[0].ownDiv)
        FixedRowsOneCoord(band, prim, f.span);
    else
        FixedRowsGeneral(band, prim, f.span);
}

// Any perspective triangle with fixed-point planes: colours divided per pixel, each
// coordinate by its own divisor. The usual vertex-coloured draws (one colour channel's
// four components, untextured or with one coordinate over 1/w) take a fill with those
// counts fixed, whose loops the compiler unrolls (each branch ends a block of translated
// code under the emulator).
inline void Raster::FixedRowsGeneral(Band& band, const Prim& prim,
                                     const FixedSpan& span) const {
    const FixedPersp& f = fixeds[size_t(prim.fixed)];
    const int channel = span.channel;
    if (channel >= 0 && f.ncoord == 0)
        FixedRows<4, 0>(band, prim, span, channel);
    else if (channel >= 0 && f.ncoord == 1 && !f.coord[0].ownDiv)
        FixedRows<4, 1>(band, prim, span, channel);
    else
        FixedRows<-1, -1>(band, prim, span, -1);
}

// A coordinate's texel position at a pixel from its quotients q (in 1/2^shift of the
// texture) for a level size texels wide or high. The set-up keeps shift >= 8 + log2 of
// every size sampled, so a power of two is a right shift of the quotient.
struct Raster::CoordPosition {
    const int* q;
    int shift;
    CoordPosition(const int* quotients, int s) : q(quotients), shift(s) {}
    GX_PIXEL_INLINE int operator()(u32 size, int axis) const {
        if (!(size & (size - 1))) {
            const int v = q[axis] >> (shift - 8 - __builtin_ctz(size));
            const int kMax = 1 << 30;
            return v < -kMax ? -kMax : v > kMax ? kMax : v;
        }
        return TexelPosition((s64(q[axis]) * s64(size * 256)) >> shift);
    }
};

// The rows of FixedRowsGeneral, with kClr colour planes (those of 'channel' in order) and
// kCoord coordinates over 1/w, or (-1) the counts of the span.
//
// A colour's level at a pixel is Clamp(floor((n + 32768 d) / (65536 d)), 0, 255) for its
// numerator n and divisor d (what dividing and rounding the quotient's 1/65536 gives), so
// the level L of the pixel before is the pixel's again exactly when
// 0 <= n - (65536 L - 32768) d < 65536 d: a multiplication checks it, and only where a
// level changes (or stays at a clamp) does the colour take the division.
template <int kClr, int kCoord>
void Raster::FixedRows(Band& band, const Prim& prim, const FixedSpan& span,
                       int channel) const {
    const FixedPersp& f = fixeds[size_t(prim.fixed)];
    const FloatEdges edges(prim);
    const int nclr = kClr >= 0 ? kClr : span.nclr;
    const int ncoord = kCoord >= 0 ? kCoord : f.ncoord;
    const int n = kClr >= 0 ? 2 + kClr + 2 * kCoord : span.n;
    s64 cur[FixedSpan::kMaxValues];
    int pos[8][2]; // the coordinates' quotients at the pixel
    int lv[8] = {}, below[8]; // the colours' last levels, and 65536 level - 32768
    for (int j = 0; j < nclr; ++j)
        below[j] = -32768;
    Rgba base[2] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    for (int c = 0; c < 2; ++c)
        if (span.fixed & (1u << c))
            base[c] = span.known[c];
    RowDepths depths;
    for (int y = prim.by0; y < prim.by1; ++y) {
        int xs, xe;
        if (!FixedRow(band, edges, f, span, n, y, xs, xe, cur))
            continue;
        RowDepth(cur[0], span.step[0], xe - xs, depths);
        for (int x = xs; x < xe; ++x) {
            const s64 w = cur[1];
            const u32 zv = depths.At(band, fog, x - xs);
            Rgba ras[2] = {base[0], base[1]};
            if (nclr) {
                const int d = std::max(1, int(w >> 8));
                const u64 range = u64(d) << 16;
                u32 miss = 0;
                for (int j = 0; j < nclr; ++j)
                    miss |= u32(u64(cur[2 + j] - s64(below[j]) * d) >= range) << j;
                if (__builtin_expect(miss != 0, 0)) {
                    for (int j = 0; j < nclr; ++j) {
                        if (!(miss & (1u << j)))
                            continue;
                        const int q = DivFloor(cur[2 + j], d);
                        lv[j] = q >= 0 ? std::min(255, int((s64(q) + 32768) >> 16)) : 0;
                        below[j] = lv[j] * 65536 - 32768;
                    }
                }
                if (kClr == 4) {
                    ras[channel] = Rgba{lv[0], lv[1], lv[2], lv[3]};
                } else {
                    for (int j = 0; j < nclr; ++j) {
                        const int slot = span.clrSlot[j];
                        int* c = &ras[slot / 4].r;
                        c[slot % 4] = lv[j];
                    }
                }
            }
            for (int j = 0; j < ncoord; ++j) {
                const int at = span.coordAt[j];
                const int d = std::max(1, int(cur[span.divAt[j]] >> 8));
                pos[j][0] = QuickDivFloor(cur[at], d);
                pos[j][1] = QuickDivFloor(cur[at + 1], d);
            }
            ShadeWith(band, x, y, zv, ras, [&](const sdk_gx_tev_stage& t) {
                const int j = f.coordOf[t.coord];
                return SampleMip(samplers[t.map], prim.picks[&t - st.tev],
                                 CoordPosition(pos[j], f.coord[j].shift), band.counters);
            });
            for (int k = 1; k < n; ++k)
                cur[k] += span.step[k];
        }
    }
}

// The usual perspective triangle: one coordinate over 1/w and no colour to divide, its
// four values stepped without a loop.
void Raster::FixedRowsOneCoord(Band& band, const Prim& prim, const FixedSpan& span) const {
    if (QuickFill(band, prim, span))
        return;
    const FixedPersp& f = fixeds[size_t(prim.fixed)];
    const FloatEdges edges(prim);
    Rgba ras[2] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    if (span.fixed & 1)
        ras[0] = span.known[0];
    if (span.fixed & 2)
        ras[1] = span.known[1];
    const int shift = f.coord[0].shift;
    const s64 dw = span.step[1], ds = span.step[2], du = span.step[3];
    RowDepths depths;
    for (int y = prim.by0; y < prim.by1; ++y) {
        int xs, xe;
        s64 cur[4];
        if (!FixedRow(band, edges, f, span, 4, y, xs, xe, cur))
            continue;
        RowDepth(cur[0], span.step[0], xe - xs, depths);
        s64 w = cur[1], sv = cur[2], uv = cur[3];
        for (int x = xs; x < xe; ++x) {
            const u32 zv = depths.At(band, fog, x - xs);
            const int d = std::max(1, int(w >> 8));
            const int pos[2] = {QuickDivFloor(sv, d), QuickDivFloor(uv, d)};
            ShadeWith(band, x, y, zv, ras, [&](const sdk_gx_tev_stage& t) {
                return SampleMip(samplers[t.map], prim.picks[&t - st.tev],
                                 CoordPosition(pos, shift), band.counters);
            });
            w += dw;
            sv += ds;
            uv += du;
        }
    }
}

// Where a line's pixels lie: the ends snapped, the major axis, the centres along it from
// the lower end up to the higher within the scissor box. False when there is nothing to draw.
bool Raster::LineAlong(const Out& A, const Out& B, LineGeometry& g) const {
    auto snap = [](f32 v) {
        return std::fabs(v) < 1048576.0f ? f32(RoundToInt(v * 16.0f)) * (1.0f / 16) : v;
    };
    const f32 ax = snap(A.x), ay = snap(A.y), bx = snap(B.x), by = snap(B.y);
    const f32 dx = bx - ax, dy = by - ay;
    g.xMajor = std::fabs(dx) >= std::fabs(dy);
    g.len = g.xMajor ? dx : dy;
    if (!(g.len != 0.0f) || !std::isfinite(g.len) || !std::isfinite(g.xMajor ? dy : dx))
        return false;
    g.from = g.xMajor ? ax : ay;
    const f32 to = g.xMajor ? bx : by;
    g.minorFrom = g.xMajor ? ay : ax;
    g.minorStep = (g.xMajor ? dy : dx) / g.len;
    // Centres i + 0.5 from the lower end up to the higher: i from ceil(lo - 0.5) on.
    const f32 lo = std::min(g.from, to), hi = std::max(g.from, to);
    g.first = std::max(-FloorToInt(0.5f - lo), g.xMajor ? x0 : y0);
    g.end = std::min(-FloorToInt(0.5f - hi), g.xMajor ? x1 : y1);
    g.minorLo = g.xMajor ? y0 : x0;
    g.minorHi = g.xMajor ? y1 : x1;
    return true;
}

inline void Raster::FillLine(Band& band, const Prim& prim) const {
    const Out &A = prim.v[0], &B = prim.v[1];
    LineGeometry g;
    if (!LineAlong(A, B, g))
        return;
    f32 a[8 + 24], b[8 + 24], pix[8 + 24];
    const int nattr = Attributes(A, a);
    Attributes(B, b);
    for (int i = g.first; i < g.end; ++i) {
        const f32 c = f32(i) + 0.5f;
        const f32 t = (c - g.from) / g.len;
        const int m = FloorToInt(g.minorFrom + (c - g.from) * g.minorStep);
        if (m < g.minorLo || m >= g.minorHi || !band.Has(g.xMajor ? m : i))
            continue;
        for (int k = 0; k < nattr; ++k)
            pix[k] = a[k] + t * (b[k] - a[k]);
        const f32 z = A.z + t * (B.z - A.z), invW = A.invW + t * (B.invW - A.invW);
        Shade(band, prim.picks, g.xMajor ? i : m, g.xMajor ? m : i, z, pix, invW);
    }
}

} // namespace sdk::gx
