#pragma once
// The coverage of a triangle, row by row, and the values its rows start from: integer edges on
// the 1/16-pixel grid for screen-space triangles, float edges for perspective ones, and the
// depths (with fog's factors) of a row. The general fills (GXRaster.cpp) and the quick fill
// (GXQuick.cpp) share them.
#include "gx/GXRaster.h"

#include <math.h>

#include <algorithm>

namespace sdk::gx {

inline bool Raster::TopLeft(f32 px, f32 py, f32 qx, f32 qy) {
    f32 dy = qy - py, dx = qx - px;
    return (dy == 0 && dx > 0) || dy < 0;
}

// A screen-space triangle's edges on the 1/16-pixel grid in integers (exact, the top-left
// rule decided without rounding), and its values as planes in fixed point: colours x 255
// and depth x 16777215 in 1/65536, coordinates in 1/2^32 of the texture.
struct Raster::AffineEdges {
    enum { kClr = 0, kTex = 8, kZ = kTex + 16, kCount = kZ + 1 };
    s64 ex[3], ey[3], ec[3]; // edge i runs from corner i+1 to corner i+2, >= 0 inside
    bool tl[3];
    bool ok = false; // not collapsed on the grid
    bool used[kCount] = {};
    f64 ddx[kCount], ddy[kCount], dc[kCount];
    int live[kCount], nlive = 0; // the values in use, densely
    s64 step[kCount];            // per pixel along a row

    AffineEdges(const Raster& r, const Prim& prim) {
        const Out& A = prim.v[0];
        const Out* V[3] = {&prim.v[0], &prim.v[1], &prim.v[2]};
        s64 X[3], Y[3];
        for (int i = 0; i < 3; ++i) {
            X[i] = RoundToInt(V[i]->x * 16.0f);
            Y[i] = RoundToInt(V[i]->y * 16.0f);
        }
        for (int i = 0; i < 3; ++i) {
            const int p = (i + 1) % 3, q = (i + 2) % 3;
            ex[i] = -(Y[q] - Y[p]);
            ey[i] = X[q] - X[p];
            ec[i] = (Y[q] - Y[p]) * X[p] - (X[q] - X[p]) * Y[p];
            const s64 dy = Y[q] - Y[p], dx = X[q] - X[p];
            tl[i] = (dy == 0 && dx > 0) || dy < 0;
        }
        const s64 area2 = ex[0] * X[0] + ey[0] * Y[0] + ec[0];
        if (area2 <= 0)
            return; // collapsed on the grid
        ok = true;
        const f32 w = 1.0f / A.invW;
        const int ntex = int(r.st.numTexGens);
        f64 val[3][kCount];
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 4; ++k)
                used[kClr + c * 4 + k] = r.usesRas[c];
        for (int t = 0; t < ntex; ++t)
            used[kTex + t * 2] = used[kTex + t * 2 + 1] = true;
        used[kZ] = r.st.zEnable != 0 || r.fog.on;
        for (int i = 0; i < 3; ++i) {
            for (int k = 0; k < 8; ++k)
                val[i][kClr + k] = f64(V[i]->clr[k / 4][k % 4] * w) * 255.0 * 65536.0;
            for (int t = 0; t < ntex; ++t) {
                f64 sC = V[i]->tex[t][0] * w, tC = V[i]->tex[t][1] * w;
                const f32 q = V[i]->tex[t][2] * w;
                if (q != 0.0f && q != 1.0f) {
                    sC /= q;
                    tC /= q;
                }
                val[i][kTex + t * 2] = sC * 4294967296.0;
                val[i][kTex + t * 2 + 1] = tC * 4294967296.0;
            }
            val[i][kZ] = f64(Clampf(V[i]->z, 0.0f, 1.0f)) * 16777215.0 * 65536.0;
        }
        // Per value: the step from one pixel to the next, and the value at a pixel centre.
        const f64 inv = 1.0 / f64(area2);
        for (int k = 0; k < kCount; ++k) {
            if (!used[k])
                continue;
            ddx[k] = ddy[k] = dc[k] = 0;
            for (int i = 0; i < 3; ++i) {
                ddx[k] += f64(ex[i]) * val[i][k];
                ddy[k] += f64(ey[i]) * val[i][k];
                dc[k] += f64(ec[i]) * val[i][k];
            }
            ddx[k] *= inv;
            ddy[k] *= inv;
            dc[k] *= inv;
        }
        for (int k = 0; k < kCount; ++k)
            if (used[k])
                live[nlive++] = k;
        for (int j = 0; j < nlive; ++j)
            step[live[j]] = ToFixed(ddx[live[j]] * 16.0);
    }

    // The value k at the pixel centre (px, py) in 1/16 pixel.
    s64 At(int k, s64 px, s64 py) const { return ToFixed(ddx[k] * f64(px) + ddy[k] * f64(py) + dc[k]); }

    // Row y's pixels [x, runEnd) inside the triangle, and the values in use at x; false
    // where there are none. The pixels inside a row are one run (each edge is monotonic
    // along it).
    bool Row(const Prim& prim, int y, int& x, int& runEnd, s64 cur[kCount]) const {
        const int bx0 = prim.bx0, bx1 = prim.bx1;
        const s64 py = 16 * s64(y) + 8;
        // Columns where every edge can be non-negative, widened by a pixel each side.
        int xs = bx0, xe = bx1;
        bool none = false;
        for (int i = 0; i < 3; ++i) {
            const s64 rest = ey[i] * py + ec[i];
            if (ex[i] > 0) {
                // 16x + 8 >= -rest / ex
                const f64 at = (f64(-rest) / f64(ex[i]) - 8.0) / 16.0;
                if (at > f64(xs))
                    xs = at > f64(bx1) ? bx1 : int(at);
            } else if (ex[i] < 0) {
                const f64 at = (f64(-rest) / f64(ex[i]) - 8.0) / 16.0 + 2.0;
                if (at < f64(xe))
                    xe = at < f64(bx0) ? bx0 : int(at);
            } else if (rest < 0) {
                none = true;
            }
        }
        xs = std::max(bx0, xs - 1);
        if (none || xs >= xe)
            return false;
        const s64 px0 = 16 * s64(xs) + 8;
        s64 e[3];
        for (int i = 0; i < 3; ++i)
            e[i] = ex[i] * px0 + ey[i] * py + ec[i];
        for (int j = 0; j < nlive; ++j)
            cur[live[j]] = At(live[j], px0, py);
        // Step to the run's first pixel, then take its length from the edges that fall
        // along the row.
        auto inside = [&] {
            return e[0] >= 0 && e[1] >= 0 && e[2] >= 0 && (e[0] != 0 || tl[0]) &&
                   (e[1] != 0 || tl[1]) && (e[2] != 0 || tl[2]);
        };
        x = xs;
        for (; x < xe && !inside(); ++x) {
            for (int i = 0; i < 3; ++i)
                e[i] += ex[i] * 16;
            for (int j = 0; j < nlive; ++j)
                cur[live[j]] += step[live[j]];
        }
        if (x >= xe)
            return false;
        runEnd = xe;
        for (int i = 0; i < 3; ++i)
            if (ex[i] < 0) {
                // e + 16 ex k must stay >= 0 (> 0 off a top-left edge).
                const s64 room = tl[i] ? e[i] : e[i] - 1;
                const s64 last = s64(x) + room / (-16 * ex[i]);
                if (last + 1 < s64(runEnd))
                    runEnd = int(last + 1);
            }
        return true;
    }
};

// A screen-space colour from its four values in 1/65536 of a level.
inline Rgba Raster::AffineRas(const s64* p) {
    auto ch = [](s64 v) { return Clamp(int((v + 32768) >> 16), 0, 255); };
    return Rgba{ch(p[0]), ch(p[1]), ch(p[2]), ch(p[3])};
}

// A perspective triangle's coverage from its edge functions in floats: each row is walked
// only over the columns its edges can admit, found with a bound on the float rounding, and
// the run of pixels that pass is found at its two ends.
struct Raster::FloatEdges {
    // Edge i runs from p to q, opposite vertex i: (q.x - p.x)(y - p.y) - (q.y - p.y)(x - p.x),
    // its row part computed once a row (the same float value). Top-left edges own their
    // pixels.
    const Out* P[3];
    f32 dx[3], dy[3];
    bool tl[3];
    int bx0, bx1;
    f64 maxPx;

    explicit FloatEdges(const Prim& prim) : bx0(prim.bx0), bx1(prim.bx1) {
        const Out &A = prim.v[0], &B = prim.v[1], &C = prim.v[2];
        P[0] = &B, P[1] = &C, P[2] = &A;
        const Out* Q[3] = {&C, &A, &B};
        for (int i = 0; i < 3; ++i) {
            dx[i] = Q[i]->x - P[i]->x;
            dy[i] = Q[i]->y - P[i]->y;
        }
        tl[0] = TopLeft(B.x, B.y, C.x, C.y);
        tl[1] = TopLeft(C.x, C.y, A.x, A.y);
        tl[2] = TopLeft(A.x, A.y, B.x, B.y);
        maxPx = f64(bx1) + 1.0; // columns are never negative
    }

    // The pixels [xs, xe) of row y that the triangle covers, and the edges' row parts.
    void Span(int y, int& xs, int& xe, f32 row[3]) const {
        const f32 py = f32(y) + 0.5f;
        for (int i = 0; i < 3; ++i)
            row[i] = dx[i] * (py - P[i]->y);
        // e = row - dy (px - p.x) in floats is within err of the exact value, err a few
        // roundings of the terms' size: columns where the exact value is below -err cannot
        // pass, and the value is monotonic along the row.
        xs = bx0, xe = bx1;
        for (int i = 0; i < 3; ++i) {
            if (dy[i] == 0.0f)
                continue;
            const f64 d = dy[i], r = row[i], px0 = P[i]->x;
            const f64 err = 4.0 * (1.0 / 16777216.0) *
                                (std::fabs(d) * (maxPx + std::fabs(px0)) + std::fabs(r)) +
                            1e-30; // and what a product lost below the normal range
            // d (px - p.x) <= r + err.
            const f64 at = px0 + (r + err) / d - 0.5; // the limiting column, as x
            if (!std::isfinite(at))
                continue;
            if (d > 0) {
                if (at + 2.0 < f64(xe))
                    xe = at + 2.0 < f64(bx0) ? bx0 : int(at + 2.0);
            } else {
                if (at - 1.0 > f64(xs))
                    xs = at - 1.0 > f64(bx1) ? bx1 : int(at - 1.0);
            }
        }
        // Rounding keeps each edge's float value monotonic along the row, so the pixels
        // that pass are one run: find its ends.
        auto passes = [&](int x) {
            const f32 px = f32(x) + 0.5f;
            const f32 e0 = row[0] - dy[0] * (px - P[0]->x);
            const f32 e1 = row[1] - dy[1] * (px - P[1]->x);
            const f32 e2 = row[2] - dy[2] * (px - P[2]->x);
            if (e0 < 0 || e1 < 0 || e2 < 0)
                return false;
            return !((e0 == 0 && !tl[0]) || (e1 == 0 && !tl[1]) || (e2 == 0 && !tl[2]));
        };
        while (xs < xe && !passes(xs))
            ++xs;
        while (xe > xs && !passes(xe - 1))
            --xe;
    }
};

// A row's depths from the depth plane's value z at its first pixel, stepped by dz, and with
// fog the factors of each run of equal depths (a row across a wall facing the view has
// one); At gives pixel i's depth and puts its factor where Fogged finds it.
struct Raster::RowDepths {
    int run[kW];       // pixel i's run
    u32 zv[kW];        // the runs' depths
    f32 fog[kW];
    int fog22[kW];
    GX_PIXEL_INLINE u32 At(Band& band, const Fog& fogOf, int i) const {
        const int r = run[i];
        if (fogOf.on) {
            band.fogDepth = zv[r];
            band.fogFactor = fog[r];
            band.fogFixed = fog22[r];
        }
        return zv[r];
    }
};

GX_PIXEL_INLINE void Raster::RowDepth(s64 z, s64 dz, int n, RowDepths& out) const {
    int runs = 0;
    u32 last = ~0u; // no depth
    for (int i = 0; i < n; ++i, z += dz) {
        // Clamped to 0..2^24 - 1 by masks (a branch ends a translated block).
        const s64 zr = (z + 32768) >> 16;
        const u32 negative = u32(int(u64(zr) >> 32) >> 31);
        const u32 over = 0u - u32(zr > 16777215);
        const u32 zv = ((u32(u64(zr)) & ~over) | (16777215u & over)) & ~negative;
        out.zv[runs] = zv;
        runs += zv != last;
        out.run[i] = runs - 1;
        last = zv;
    }
    if (fog.on)
        fog.Factors(out.zv, runs, out.fog, out.fog22);
}

// Row y of a triangle on fixed-point planes, where this band holds it: the run [xs, xe) the
// triangle covers and the first n stepped values at its first pixel. False where there is
// nothing to fill.
inline bool Raster::FixedRow(const Band& band, const FloatEdges& edges, const FixedPersp& f,
                             const FixedSpan& span, int n, int y, int& xs, int& xe,
                             s64* cur) const {
    if (!band.Has(y))
        return false;
    f32 row[3];
    edges.Span(y, xs, xe, row);
    if (xs >= xe)
        return false;
    const f64 ox = f64(xs) + 0.5 - f.x0, oy = f64(y) + 0.5 - f.y0;
    cur[0] = 0;
    for (int k = span.useZ ? 0 : 1; k < n; ++k) {
        const Plane& p = f.plane[k];
        cur[k] = ToFixed(p.v + p.dx * ox + p.dy * oy);
    }
    return true;
}

} // namespace sdk::gx
