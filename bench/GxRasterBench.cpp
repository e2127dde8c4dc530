// The graphics processor stand-in's fill rate: full-screen quads as the console screens draw
// them (one colour, also fogged; a texture, nearest and bilinear), and the display copy, beside
// a plain fill of the same number of pixels.
#include <benchmark/benchmark.h>
#include <sdk/gx.h>
#include <sdk/sdkctl.h>

#include "ScreenQuad.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 456;
alignas(32) u8 s_fifo[0x20000];
alignas(32) u8 s_texture[64 * 64 * 4];
alignas(32) u8 s_xfb[kWidth * kHeight * 2];

// Screen-space drawing over the frame buffer, one colour channel, optionally one texture.
void Setup(bool textured, GXTexFilter filter) {
    sdkctl_gx_reset();
    GXInit(s_fifo, sizeof(s_fifo));
    gxvi_test::SetUpVertexColouredScreen();
    if (textured) {
        for (size_t i = 0; i < sizeof(s_texture); ++i)
            s_texture[i] = u8(i * 7);
        GXTexObj obj;
        GXInitTexObj(&obj, s_texture, 64, 64, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
        GXInitTexObjLOD(&obj, filter, filter, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
        GXLoadTexObj(&obj, GX_TEXMAP0);
        GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
        GXSetNumTexGens(1);
        GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, GX_FALSE,
                          GX_PTIDENTITY);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
    }
}

void FullScreenQuad(bool textured) {
    const f32 xs[4] = {0, kWidth, kWidth, 0}, ys[4] = {0, 0, kHeight, kHeight};
    const f32 s[4] = {0, 1, 1, 0}, t[4] = {0, 0, 1, 1};
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    for (int i = 0; i < 4; ++i) {
        GXPosition2f32(xs[i], ys[i]);
        GXColor1u32(0xC0C0C0FF);
        if (textured)
            GXTexCoord2f32(s[i], t[i]);
    }
    GXEnd();
}

void Quad(benchmark::State& state, bool textured, GXTexFilter filter, bool fog = false) {
    Setup(textured, filter);
    // Exponential fog as the engine sets it (depth 0 of the screen quad is eye depth 1).
    if (fog)
        GXSetFog(GX_FOG_EXP, GXColor{128, 128, 160, 255}, 0, 8 * 0.693147f / 0.5f, 1, 10);
    for (auto _ : state) {
        FullScreenQuad(textured);
        // Keep the draw log from growing across iterations.
        if (state.iterations() % 64 == 0)
            sdkctl_gx_clear_calls();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_QuadOneColour(benchmark::State& state) { Quad(state, false, GX_NEAR); }
void BM_QuadOneColourFogged(benchmark::State& state) { Quad(state, false, GX_NEAR, true); }
void BM_QuadTextureNearest(benchmark::State& state) { Quad(state, true, GX_NEAR); }
void BM_QuadTextureBilinear(benchmark::State& state) { Quad(state, true, GX_LINEAR); }

void BM_DisplayCopy(benchmark::State& state) {
    Setup(false, GX_NEAR);
    GXSetDispCopySrc(0, 0, kWidth, kHeight);
    GXSetDispCopyDst(kWidth, kHeight);
    for (auto _ : state)
        GXCopyDisp(s_xfb, GX_TRUE);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// The peer: writing the same number of pixels with a plain fill.
void BM_PlainFill(benchmark::State& state) {
    std::vector<u32> pixels(size_t(kWidth) * kHeight);
    u32 value = 0;
    for (auto _ : state) {
        std::fill(pixels.begin(), pixels.end(), ++value);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

BENCHMARK(BM_PlainFill);
BENCHMARK(BM_QuadOneColour);
BENCHMARK(BM_QuadOneColourFogged);
BENCHMARK(BM_QuadTextureNearest);
BENCHMARK(BM_QuadTextureBilinear);
BENCHMARK(BM_DisplayCopy);

} // namespace
