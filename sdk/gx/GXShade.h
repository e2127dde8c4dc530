#pragma once
// The pixel stage every general fill ends in: early or late depth, the TEV stages over a table
// of inputs (a single stage combined without the registers), the alpha compare, fog and the
// write into the EFB. Forced inline into each fill, with the fill's way of fetching a texel.
#include "gx/GXRaster.h"

namespace sdk::gx {

// The pixel stage after rasterization: early or late depth, the TEV stages (texelOf
// gives a stage's texel), alpha compare, fog, blending.
template <class TexelOf>
GX_PIXEL_INLINE void Raster::ShadeWith(Band& band, int px, int py, u32 zv, const Rgba ras[2],
                                       TexelOf texelOf) const {
    u32& depth = ctx.efbDepth[size_t(py) * kW + px];
    u32& color = ctx.efbColor[size_t(py) * kW + px];
    ++band.counters.pixels;
    if (st.zEnable && st.zCompBeforeTex) {
        if (!Compare(st.zFunc, zv, depth))
            return;
        if (st.zUpdate)
            depth = zv;
    }
    // The inputs by selector number as rows of a table of three channels, the registers
    // first (those the stages write set again per pixel), then the stage's texel,
    // rasterized colour and constants (written by each stage before it reads them).
    int(*in)[3] = band.tev;
    Rgba src;
    if (st.numTevStages == 1) {
        // One stage reads the registers as they start (it writes them only after), so they
        // need no resetting, and its result is the pixel's.
        StageInputs(in, 0, ras, texelOf);
        int out[4];
        CombineSingle(in, out);
        src = Rgba{out[0], out[1], out[2], out[3]};
    } else {
        src = TevStagesWith(in, ras, texelOf);
    }
    if (!alphaPasses[src.a])
        return;
    if (st.zEnable && !st.zCompBeforeTex) {
        if (!Compare(st.zFunc, zv, depth))
            return;
        if (st.zUpdate)
            depth = zv;
    }
    if (fog.on)
        src = Fogged(band, zv, src);
    WritePixel(st, color, src);
}

// A colour fogged at depth zv. Neighbouring pixels often share a depth (along the rows of
// a level floor): the last factor is kept per band.
GX_PIXEL_INLINE Rgba Raster::Fogged(Band& band, u32 zv, Rgba src) const {
    if (zv != band.fogDepth) {
        band.fogDepth = zv;
        band.fogFactor = fog.Factor(zv);
        band.fogFixed = Fog::Fixed22(band.fogFactor);
    }
    return fog.Apply(src, band.fogFactor, band.fogFixed);
}

// The single stage's colour and alpha from its table of inputs (the registers as they
// start, its own rows written): one input, the product of two, or the general formula.
GX_PIXEL_INLINE void Raster::CombineSingle(int (*in)[3], int out[4]) const {
    const TevStage& t = tevStages[0];
    if (t.colorForm == kFormCopy) {
        const int* a = in[t.colorRows[0]];
        out[0] = a[0], out[1] = a[1], out[2] = a[2];
    } else if (t.colorForm == kFormProduct) {
        const int *b = in[t.colorRows[0]], *c = in[t.colorRows[1]];
        for (int ch = 0; ch < 3; ++ch) {
            const int v = ((b[ch] * c[ch] + 127) / 255) << t.colorOp.shift;
            out[ch] = v > 255 ? 255 : v;
        }
    } else {
        const int *c0 = in[t.color[0]], *c1 = in[t.color[1]], *c2 = in[t.color[2]],
                  *c3 = in[t.color[3]];
        for (int ch = 0; ch < 3; ++ch)
            out[ch] = Clamp(CombineBy(c0[ch], c1[ch], c2[ch], c3[ch], t.colorOp), 0, 255);
    }
    if (t.alphaForm == kFormCopy) {
        out[3] = in[t.alphaRows[0]][0];
    } else if (t.alphaForm == kFormProduct) {
        const int v = ((in[t.alphaRows[0]][0] * in[t.alphaRows[1]][0] + 127) / 255)
                      << t.alphaOp.shift;
        out[3] = v > 255 ? 255 : v;
    } else {
        out[3] = Clamp(CombineBy(in[t.alpha[0]][0], in[t.alpha[1]][0], in[t.alpha[2]][0],
                                 in[t.alpha[3]][0], t.alphaOp),
                       0, 255);
    }
}

// Stage s's own rows of the table: its texel (sampled whenever it samples, so the texel
// count holds), rasterized colour and constants, each written only when an input reads it.
template <class TexelOf>
GX_PIXEL_INLINE void Raster::StageInputs(int (*in)[3], u32 s, const Rgba ras[2],
                                         TexelOf texelOf) const {
    const TevStage& t = tevStages[s];
    Rgba tex = {0, 0, 0, 0};
    if (t.samples)
        tex = texelOf(st.tev[s]);
    if (t.readsTex) {
        in[kTexRow][0] = tex.r, in[kTexRow][1] = tex.g, in[kTexRow][2] = tex.b;
        in[kTexRow + 1][0] = in[kTexRow + 1][1] = in[kTexRow + 1][2] = tex.a;
    }
    if (t.readsRas) {
        const Rgba r = t.ras >= 0 ? ras[t.ras] : Rgba{0, 0, 0, 0};
        in[kRasRow][0] = r.r, in[kRasRow][1] = r.g, in[kRasRow][2] = r.b;
        in[kRasRow + 1][0] = in[kRasRow + 1][1] = in[kRasRow + 1][2] = r.a;
    }
    if (t.readsKonst) {
        in[kKonstRow][0] = in[kKonstRow][1] = in[kKonstRow][2] = t.kc;
        in[kKonstAlphaRow][0] = t.ka;
    }
}

// The TEV stages one after another over the table of inputs; the pixel's colour and alpha.
template <class TexelOf>
GX_PIXEL_INLINE Rgba Raster::TevStagesWith(int (*in)[3], const Rgba ras[2],
                                           TexelOf texelOf) const {
    for (int i = 0; i < nwritten; ++i) {
        const int* from = tevStart[writtenRows[i]];
        int* to = in[writtenRows[i]];
        to[0] = from[0], to[1] = from[1], to[2] = from[2];
    }
    for (u32 s = 0; s < st.numTevStages; ++s) {
        const TevStage& t = tevStages[s];
        StageInputs(in, s, ras, texelOf);
        const int *c0 = in[t.color[0]], *c1 = in[t.color[1]], *c2 = in[t.color[2]],
                  *c3 = in[t.color[3]];
        int out[3];
        for (int ch = 0; ch < 3; ++ch)
            out[ch] = CombineBy(c0[ch], c1[ch], c2[ch], c3[ch], t.colorOp);
        const int outA = CombineBy(in[t.alpha[0]][0], in[t.alpha[1]][0], in[t.alpha[2]][0],
                                   in[t.alpha[3]][0], t.alphaOp);
        int* cr = in[2 * t.colorReg];
        cr[0] = out[0], cr[1] = out[1], cr[2] = out[2];
        int* ar = in[2 * t.alphaReg + 1];
        ar[0] = ar[1] = ar[2] = outA;
    }
    const int* lc = in[2 * lastColorReg];
    return Rgba{Clamp(lc[0], 0, 255), Clamp(lc[1], 0, 255), Clamp(lc[2], 0, 255),
                Clamp(in[2 * lastAlphaReg + 1][0], 0, 255)};
}

} // namespace sdk::gx
