// Draws are queued at GXEnd and filled together when something reads or writes the EFB or the
// counters: whatever is read in between, and whatever the caller does to texture memory after
// GXEnd, comes out as when every draw is filled at once on one thread.
#include <gtest/gtest.h>
#include <sdk/gx.h>
#include <sdk/sdkctl.h>

#include "ScreenQuad.h"
#include "gx/GXInternal.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

namespace {

using gxvi_test::Efb;
using gxvi_test::Pixel;

constexpr int kWidth = 640, kHeight = 456;

// How the draws are filled: each at its GXEnd on one thread, or queued over 1 or 8 threads.
struct Mode {
    bool queue;
    int threads;
};

class QueuedDraws : public testing::Test {
protected:
    alignas(32) static inline u8 s_fifo[0x40000];
    alignas(32) static inline u8 s_texture[16 * 16 * 4];   // RGBA8, written by the caller
    alignas(32) static inline u8 s_copied[64 * 32 * 4];    // RGBA8, written by texture copies
    alignas(32) static inline u8 s_xfb[kWidth * kHeight * 2];

    void TearDown() override {
        sdk::gx::SetQueueDraws(true);
        sdkctl_gx_set_threads(0);
        sdkctl_gx_set_pixels(1);
    }

    static void Start(const Mode& m) {
        sdk::gx::SetQueueDraws(m.queue);
        sdkctl_gx_set_threads(m.threads);
        sdkctl_gx_reset();
        GXInit(s_fifo, sizeof(s_fifo));
        gxvi_test::SetUpVertexColouredScreen();
        GXSetGPMetric(GX_PERF0_PIXELS, GX_PERF1_TEXELS);
        GXClearGPMetric();
    }

    // Maps 'image' (w x h) to texture map 0, sampled by stage 0 with coordinate 0.
    static void Textured(void* image, u16 w, u16 h, GXTexFmt format = GX_TF_RGBA8) {
        GXTexObj obj;
        GXInitTexObj(&obj, image, w, h, format, GX_REPEAT, GX_REPEAT, GX_FALSE);
        GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
        GXLoadTexObj(&obj, GX_TEXMAP0);
        gxvi_test::SampleMap0(GX_MODULATE);
    }

    static void Untextured() {
        GXSetNumTexGens(0);
        GXSetVtxDesc(GX_VA_TEX0, GX_NONE);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    }

    // A quad with corners clockwise from (x, y), the texture repeated 'reps' times over it when
    // texturing is on; the corners' colours from rgba on by 'step'.
    static void Quad(f32 x, f32 y, f32 w, f32 h, u32 rgba, bool textured, f32 reps = 1,
                     u32 step = 0x10080400u) {
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        const f32 xs[4] = {x, x + w, x + w, x}, ys[4] = {y, y, y + h, y + h};
        const f32 ss[4] = {0, reps, reps, 0}, ts[4] = {0, 0, reps, reps};
        for (int i = 0; i < 4; ++i) {
            GXPosition2f32(xs[i], ys[i]);
            GXColor1u32(rgba + u32(i) * step);
            if (textured)
                GXTexCoord2f32(ss[i], ts[i]);
        }
        GXEnd();
    }

    static void FillTexture(u8 seed) {
        for (size_t i = 0; i < sizeof(s_texture); ++i)
            s_texture[i] = u8(i * 29 + seed + (i >> 5));
    }

    // Every value the scene reads back, in the order read.
    static std::vector<u32> Scene(const Mode& m) {
        Start(m);
        std::vector<u32> seen;
        auto counters = [&] {
            u32 pixels, texels;
            GXReadGPMetric(&pixels, &texels);
            seen.push_back(pixels);
            seen.push_back(texels);
        };
        auto pixel = [&](int x, int y) {
            const Pixel p = Efb(x, y);
            seen.push_back(u32(p.r) << 24 | u32(p.g) << 16 | u32(p.b) << 8 | u32(p.a));
            seen.push_back(sdkctl_gx_efb_depth(u32(x), u32(y)));
        };
        auto bytes = [&](const u8* p, size_t n) {
            for (size_t i = 0; i < n; i += 4) {
                u32 w;
                memcpy(&w, p + i, 4);
                seen.push_back(w);
            }
        };

        // Small overlapping draws, some blended and textured, the counters read now and then.
        FillTexture(0);
        GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
        for (int i = 0; i < 60; ++i) {
            const bool textured = i % 3 == 0;
            if (textured)
                Textured(s_texture, 16, 16);
            else
                Untextured();
            GXSetBlendMode(i % 4 == 1 ? GX_BM_BLEND : GX_BM_NONE, GX_BL_SRCALPHA,
                           GX_BL_INVSRCALPHA, GX_LO_COPY);
            const f32 x = f32((i * 53) % 600), y = f32((i * 37) % 420);
            Quad(x + 0.3f, y + 0.6f, 17.5f + f32(i % 7), 13.2f + f32(i % 5), 0x4060A0C0u + u32(i),
                 textured, 1.5f);
            if (i % 17 == 5)
                counters();
            if (i % 23 == 11)
                pixel(int(x) + 5, int(y) + 5);
        }
        counters();

        // A texture copy (with clear) of part of the EFB, then draws sampling what it wrote.
        GXSetTexCopySrc(0, 0, 64, 32);
        GXSetTexCopyDst(64, 32, GX_TF_RGBA8, GX_FALSE);
        GXCopyTex(s_copied, GX_TRUE);
        bytes(s_copied, sizeof(s_copied));
        Textured(s_copied, 64, 32);
        GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
        Quad(10, 40, 100, 50, 0xFFFFFFFFu, true, 2);
        Untextured();
        Quad(30, 10, 40, 100, 0x20C02080u, false);
        GXCopyTex(s_copied, GX_FALSE);
        bytes(s_copied, sizeof(s_copied));
        Textured(s_copied, 64, 32);
        Quad(200, 300, 90, 60, 0xC0C0C0FFu, true, 3);

        // The caller rewrites a texture after the draws that sampled it.
        Textured(s_texture, 16, 16);
        Quad(400, 20, 50, 50, 0xFFFFFFFFu, true);
        FillTexture(77);
        Quad(460, 20, 50, 50, 0xFFFFFFFFu, true);
        FillTexture(150);
        pixel(410, 30);
        pixel(470, 30);

        // The counters cleared between queued draws.
        Quad(300, 200, 30, 30, 0xFFFFFFFFu, true);
        GXClearGPMetric();
        Quad(320, 210, 30, 30, 0xFFFFFFFFu, true);
        counters();

        // Pixels switched off and on between draws: those drawn while on are filled.
        Untextured();
        Quad(100, 300, 40, 40, 0x11223344u, false);
        sdkctl_gx_set_pixels(0);
        Quad(110, 310, 40, 40, 0x55667788u, false);
        sdkctl_gx_set_pixels(1);
        pixel(105, 305);
        pixel(145, 345);

        // The thread count changed between draws, a draw sync and draw done, then a display copy
        // with clear between two draws.
        Quad(500, 400, 30, 30, 0x99AABBCCu, false);
        sdkctl_gx_set_threads(m.threads == 1 ? 1 : 3);
        Quad(510, 405, 30, 30, 0x12345678u, false);
        GXSetDrawSync(7);
        Quad(520, 410, 30, 30, 0x87654321u, false);
        GXDrawDone();
        GXSetDispCopySrc(0, 0, kWidth, kHeight);
        GXSetDispCopyDst(kWidth, kHeight);
        GXCopyDisp(s_xfb, GX_TRUE);
        bytes(s_xfb, sizeof(s_xfb));
        Quad(50, 50, 20, 20, 0xFF00FFFFu, false);
        counters();
        const u8* efb = sdkctl_gx_efb();
        bytes(efb, size_t(kWidth) * kHeight * 4);
        return seen;
    }
};

TEST_F(QueuedDraws, ReadsBetweenDrawsSeeWhatFillingEachDrawAtOnceGives) {
    const std::vector<u32> want = Scene(Mode{false, 1});
    // Three threads deal twelve bands, which do not divide the rows evenly; with more than one
    // thread the draws after the first few thousand pixels are filled in the background.
    for (const Mode m : {Mode{true, 1}, Mode{true, 3}, Mode{true, 8}}) {
        SCOPED_TRACE(m.threads);
        const std::vector<u32> got = Scene(m);
        ASSERT_EQ(got.size(), want.size());
        size_t first = 0;
        while (first < got.size() && got[first] == want[first])
            ++first;
        EXPECT_EQ(first, got.size()) << "first difference at value " << first;
    }
}

// The draws before a rewrite of their texture keep the texels they were drawn with, whether
// filled at once or later with the draws after it.
TEST_F(QueuedDraws, ATextureRewrittenAfterItsDrawKeepsTheOldTexelsInIt) {
    for (const bool queue : {false, true}) {
        SCOPED_TRACE(queue);
        Start(Mode{queue, 8});
        // Each 4x4 tile: the texels' alpha and red, then their green and blue.
        auto solid = [&](u8 r, u8 g, u8 b) {
            for (int tile = 0; tile < 16; ++tile) {
                u8* t = s_texture + tile * 64;
                for (int i = 0; i < 16; ++i) {
                    t[2 * i] = 0xFF, t[2 * i + 1] = r;
                    t[32 + 2 * i] = g, t[32 + 2 * i + 1] = b;
                }
            }
        };
        Textured(s_texture, 16, 16);
        solid(200, 10, 20);
        Quad(0, 0, 32, 32, 0xFFFFFFFFu, true, 1, 0);
        solid(10, 200, 20);
        Quad(40, 0, 32, 32, 0xFFFFFFFFu, true, 1, 0);
        solid(10, 20, 200);
        EXPECT_EQ(Efb(10, 10), (Pixel{200, 10, 20, 255}));
        EXPECT_EQ(Efb(50, 10), (Pixel{10, 200, 20, 255}));
    }
}

// Queued draws keep the levels they sample decoded while later draws decode more than the
// decoded-texture cache keeps: each large texture shows its own colour.
TEST_F(QueuedDraws, QueuedDrawsKeepTheirLevelsPastTheDecodedBudget) {
    constexpr int kSize = 1024, kTextures = 12;
    std::vector<u8*> images;
    for (int k = 0; k < kTextures; ++k) {
        auto* image = static_cast<u8*>(aligned_alloc(32, size_t(kSize) * kSize * 2));
        ASSERT_NE(image, nullptr);
        const u16 rgb565 = u16((k * 2) << 11 | (k * 5) << 5 | (31 - k * 2));
        for (size_t i = 0; i < size_t(kSize) * kSize; ++i) {
            image[2 * i] = u8(rgb565 >> 8);
            image[2 * i + 1] = u8(rgb565);
        }
        images.push_back(image);
    }
    Start(Mode{true, 8});
    for (int k = 0; k < kTextures; ++k) {
        Textured(images[k], kSize, kSize, GX_TF_RGB565);
        Quad(f32(k * 20), 0, 16, 16, 0xFFFFFFFFu, true, 0.01f, 0);
    }
    for (int k = 0; k < kTextures; ++k) {
        SCOPED_TRACE(k);
        const int r5 = k * 2, g6 = k * 5, b5 = 31 - k * 2;
        EXPECT_EQ(Efb(k * 20 + 8, 8),
                  (Pixel{r5 << 3 | r5 >> 2, g6 << 2 | g6 >> 4, b5 << 3 | b5 >> 2, 255}));
    }
    for (u8* image : images)
        free(image);
}

} // namespace
