// The graphics processor stand-in's fill rate: full-screen quads as the console screens draw
// them (one colour, also fogged, depth-tested; a texture, nearest and bilinear, also blended),
// a perspective floor and a grid of small triangles as a level draws them, and the display copy,
// beside a plain fill of the same number of pixels.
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

struct QuadOptions {
    bool fog = false, blend = false, depth = false;
};

void Quad(benchmark::State& state, bool textured, GXTexFilter filter, QuadOptions o = {}) {
    Setup(textured, filter);
    // Exponential fog as the engine sets it (depth 0 of the screen quad is eye depth 1).
    if (o.fog)
        GXSetFog(GX_FOG_EXP, GXColor{128, 128, 160, 255}, 0, 8 * 0.693147f / 0.5f, 1, 10);
    if (o.blend)
        GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
    if (o.depth)
        GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
    for (auto _ : state) {
        FullScreenQuad(textured);
        GXDrawDone(); // draws are queued until something waits for them
        // Keep the draw log from growing across iterations.
        if (state.iterations() % 64 == 0)
            sdkctl_gx_clear_calls();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_QuadOneColour(benchmark::State& state) { Quad(state, false, GX_NEAR); }
void BM_QuadOneColourFogged(benchmark::State& state) {
    Quad(state, false, GX_NEAR, {.fog = true});
}
void BM_QuadOneColourDepthTested(benchmark::State& state) {
    Quad(state, false, GX_NEAR, {.depth = true});
}
void BM_QuadTextureNearest(benchmark::State& state) { Quad(state, true, GX_NEAR); }
void BM_QuadTextureBilinear(benchmark::State& state) { Quad(state, true, GX_LINEAR); }
void BM_QuadTextureBlended(benchmark::State& state) {
    Quad(state, true, GX_NEAR, {.blend = true});
}

// A perspective set-up over the whole screen with the depth test on: the engine's projection
// (depth -w..w) with row 2 replaced by 0.5 row 2 - 0.5 row 3, 60 degrees high.
void SetUpPerspective() {
    const f32 n = 0.3f, f = 1000.0f, cot = 1.7320508f, aspect = f32(kWidth) / kHeight;
    f32 proj[4][4] = {{cot / aspect, 0, 0, 0},
                      {0, cot, 0, 0},
                      {0, 0, n / (n - f), f * n / (n - f)},
                      {0, 0, -1, 0}};
    GXSetProjection(proj, GX_PERSPECTIVE);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
}

// A bilinear, repeating checker floor from under the eye to the horizon: the lower half of the
// screen, perspective-correct, depth-tested.
void BM_PerspectiveFloor(benchmark::State& state) {
    Setup(true, GX_LINEAR);
    SetUpPerspective();
    GXTexObj obj;
    GXInitTexObj(&obj, s_texture, 64, 64, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, GX_FALSE);
    GXInitTexObjLOD(&obj, GX_LINEAR, GX_LINEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(&obj, GX_TEXMAP0);
    const f32 p[4][3] = {{-40, -1, -0.5f}, {40, -1, -0.5f}, {40, -1, -200}, {-40, -1, -200}};
    const f32 uv[4][2] = {{0, 0}, {16, 0}, {16, 40}, {0, 40}};
    for (auto _ : state) {
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        for (int i = 0; i < 4; ++i) {
            GXPosition3f32(p[i][0], p[i][1], p[i][2]);
            GXColor1u32(0xFFFFFFFF);
            GXTexCoord2f32(uv[i][0], uv[i][1]);
        }
        GXEnd();
        GXDrawDone();
        if (state.iterations() % 64 == 0)
            sdkctl_gx_clear_calls();
    }
}

// A wall of small vertex-coloured triangles facing the eye (40 x 30 quads over the screen, one
// draw), as a mesh of many faces is drawn: per-triangle set-up against fill.
void BM_PerspectiveTriangleGrid(benchmark::State& state) {
    Setup(false, GX_NEAR);
    SetUpPerspective();
    constexpr int kCols = 40, kRows = 30;
    const f32 z = -10, halfH = 10 / 1.7320508f, halfW = halfH * kWidth / kHeight;
    for (auto _ : state) {
        GXBegin(GX_QUADS, GX_VTXFMT0, kCols * kRows * 4);
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) {
                const f32 x0 = -halfW + 2 * halfW * c / kCols, x1 = -halfW + 2 * halfW * (c + 1) / kCols;
                const f32 y0 = halfH - 2 * halfH * r / kRows, y1 = halfH - 2 * halfH * (r + 1) / kRows;
                const f32 xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
                for (int i = 0; i < 4; ++i) {
                    GXPosition3f32(xs[i], ys[i], z);
                    GXColor1u32(0x204080FFu + u32(r * kCols + c) * 0x01010100u);
                }
            }
        GXEnd();
        GXDrawDone();
        if (state.iterations() % 64 == 0)
            sdkctl_gx_clear_calls();
    }
}

// A tower wall as the sample level draws it: a grid of vertex-coloured quads tilted away from
// the eye (every pixel has a depth of its own), lit colours varying per corner, exponential
// squared fog, one draw over about a quarter of the screen.
void BM_PerspectiveFoggedColours(benchmark::State& state) {
    Setup(false, GX_NEAR);
    SetUpPerspective();
    GXSetFog(GX_FOG_EXP2, GXColor{90, 100, 130, 255}, 0, 2.3548f / 0.04f, 0.3f, 1000.0f);
    constexpr int kCols = 8, kRows = 6;
    auto corner = [](int c, int r, f32 out[3]) {
        out[0] = -4.0f + 8.0f * c / kCols;
        out[1] = -3.0f + 6.0f * r / kRows;
        out[2] = -6.0f - 10.0f * r / kRows - 2.0f * c / kCols;
    };
    for (auto _ : state) {
        GXBegin(GX_QUADS, GX_VTXFMT0, kCols * kRows * 4);
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) {
                const int cs[4] = {c, c + 1, c + 1, c}, rs[4] = {r + 1, r + 1, r, r};
                for (int i = 0; i < 4; ++i) {
                    f32 p[3];
                    corner(cs[i], rs[i], p);
                    GXPosition3f32(p[0], p[1], p[2]);
                    const u32 k = u32(cs[i] * 23 + rs[i] * 37);
                    GXColor1u32(0x40302000u + (k & 0x7F) * 0x01010100u + 0xFFu);
                }
            }
        GXEnd();
        GXDrawDone();
        if (state.iterations() % 64 == 0)
            sdkctl_gx_clear_calls();
    }
}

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
BENCHMARK(BM_QuadOneColourDepthTested);
BENCHMARK(BM_QuadTextureNearest);
BENCHMARK(BM_QuadTextureBilinear);
BENCHMARK(BM_QuadTextureBlended);
BENCHMARK(BM_PerspectiveFloor);
BENCHMARK(BM_PerspectiveTriangleGrid);
BENCHMARK(BM_PerspectiveFoggedColours);
BENCHMARK(BM_DisplayCopy);

} // namespace

namespace {

// The full-screen textured quad over 1, 2, 4 and 8 band threads.
void BM_QuadTextureNearestThreads(benchmark::State& state) {
    sdkctl_gx_set_threads(int(state.range(0)));
    Quad(state, true, GX_NEAR);
    sdkctl_gx_set_threads(0);
}
BENCHMARK(BM_QuadTextureNearestThreads)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();

} // namespace
