// The copies out of the EFB over a picture of pseudo-random pixels: the display copy of a whole
// frame (YUYV and the RGBA picture beside it) on one and on all band threads, the same with the
// clear after it, texture copies in three formats (one mipmapped), the video interface's
// present of a copied frame buffer, and a frame's copy and present in turn into two frame
// buffers; beside a plain copy of the same number of pixels.
#include <benchmark/benchmark.h>
#include <sdk/gx.h>
#include <sdk/sdkctl.h>
#include <sdk/vi.h>

#include "gx/GXInternal.h"

#include <string.h>

#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 456;
alignas(32) u8 s_fifo[0x20000];
alignas(32) u8 s_xfb[kWidth * kHeight * 2];
alignas(32) u8 s_texture[kWidth * kHeight * 4];

void Setup() {
    sdkctl_gx_reset();
    GXInit(s_fifo, sizeof(s_fifo));
    sdk::gx::Context& c = sdk::gx::Ctx();
    u32 seed = 12345;
    for (size_t i = 0; i < c.efbColor.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        c.efbColor[i] = seed | 0xFF;
        c.efbDepth[i] = (seed >> 5) & 0xFFFFFF;
    }
    GXSetDispCopySrc(0, 0, kWidth, kHeight);
    GXSetDispCopyDst(kWidth, kHeight);
}

// state.range(0): band threads (0: the default).
void DisplayCopy(benchmark::State& state, bool clear) {
    sdkctl_gx_set_threads(int(state.range(0)));
    Setup();
    for (auto _ : state) {
        GXCopyDisp(s_xfb, clear ? GX_TRUE : GX_FALSE);
        if (state.iterations() % 64 == 0)
            sdkctl_gx_clear_calls();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    sdkctl_gx_set_threads(0);
}
void BM_DisplayCopy(benchmark::State& state) { DisplayCopy(state, false); }
// After the first clear the EFB holds one colour, as a frame's first copy finds it.
void BM_DisplayCopyAndClear(benchmark::State& state) { DisplayCopy(state, true); }

// state.range(0): GXTexFmt; state.range(1): mipmapped.
void BM_TextureCopy(benchmark::State& state) {
    Setup();
    const bool mipmap = state.range(1) != 0;
    const u16 w = mipmap ? kWidth / 2 : kWidth, h = mipmap ? kHeight / 2 : kHeight;
    GXSetTexCopySrc(0, 0, kWidth, kHeight);
    GXSetTexCopyDst(w, h, GXTexFmt(state.range(0)), mipmap ? GX_TRUE : GX_FALSE);
    for (auto _ : state) {
        GXCopyTex(s_texture, GX_FALSE);
        if (state.iterations() % 64 == 0)
            sdkctl_gx_clear_calls();
    }
    state.SetItemsProcessed(state.iterations() * w * h);
}

void StartVideo() {
    sdkctl_vi_reset();
    Setup();
    GXRenderModeObj mode = GXNtsc480IntDf;
    mode.efbHeight = kHeight;
    mode.xfbHeight = kHeight;
    VIInit();
    VIConfigure(&mode);
    VISetBlack(FALSE);
}

// A retrace showing a frame buffer the display copy wrote: the XFB checked against the copy's
// bytes and its picture kept.
void BM_Present(benchmark::State& state) {
    StartVideo();
    GXCopyDisp(s_xfb, GX_FALSE);
    VISetNextFrameBuffer(s_xfb);
    for (auto _ : state) {
        VIFlush();
        VIWaitForRetrace();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// A frame's end as the player makes it: the display copy (without a clear, so the EFB keeps its
// pixels) into one of two frame buffers in turn, and the retrace that presents it; timed once
// the 64 kept frames are there (before that each takes new memory).
void BM_CopyAndPresent(benchmark::State& state) {
    alignas(32) static u8 other[kWidth * kHeight * 2];
    StartVideo();
    int frame = 0;
    const auto present = [&] {
        u8* xfb = (frame++ & 1) ? other : s_xfb;
        GXCopyDisp(xfb, GX_FALSE);
        VISetNextFrameBuffer(xfb);
        VIFlush();
        VIWaitForRetrace();
        if (frame % 64 == 0)
            sdkctl_gx_clear_calls();
    };
    while (frame < 66)
        present();
    for (auto _ : state)
        present();
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// The peer: copying the same number of RGBA pixels.
void BM_PlainCopy(benchmark::State& state) {
    std::vector<u32> from(size_t(kWidth) * kHeight, 7), to(from.size());
    for (auto _ : state) {
        memcpy(to.data(), from.data(), to.size() * 4);
        benchmark::DoNotOptimize(to.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

BENCHMARK(BM_PlainCopy);
BENCHMARK(BM_DisplayCopy)->ArgName("threads")->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_DisplayCopyAndClear)->ArgName("threads")->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_TextureCopy)
    ->ArgNames({"fmt", "mipmap"})
    ->Args({GX_TF_RGBA8, 0})
    ->Args({GX_TF_RGB565, 1})
    ->Args({GX_TF_I4, 0})
    ->UseRealTime();
BENCHMARK(BM_Present)->UseRealTime();
BENCHMARK(BM_CopyAndPresent)->UseRealTime();

} // namespace
