// The pixel work of large draws shared by band threads: the EFB and the counters come out the
// same whatever the number of threads.
#include <gtest/gtest.h>
#include <sdk/gx.h>
#include <sdk/sdkctl.h>

#include "ScreenQuad.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 456;

struct Result {
    std::vector<u8> color;
    std::vector<u32> depth;
    u32 pixels, texels, triangles;
};

class Bands : public testing::Test {
protected:
    alignas(32) static inline u8 s_fifo[0x40000];
    alignas(32) static inline u8 s_texture[32 * 32 * 4];

    void TearDown() override { sdkctl_gx_set_threads(0); }

    static void Texture(GXTexFilter filter, GXTexWrapMode wrap) {
        for (size_t i = 0; i < sizeof(s_texture); ++i)
            s_texture[i] = u8(i * 13 + (i >> 7));
        GXTexObj obj;
        GXInitTexObj(&obj, s_texture, 32, 32, GX_TF_RGBA8, wrap, wrap, GX_FALSE);
        GXInitTexObjLOD(&obj, filter, filter, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
        GXLoadTexObj(&obj, GX_TEXMAP0);
        gxvi_test::SampleMap0(GX_MODULATE);
    }

    // Screen-space, perspective, blended, depth-tested, fogged, many-triangle and line draws
    // over the whole screen, then what they left.
    static Result Draw(int threads) {
        sdkctl_gx_set_threads(threads);
        sdkctl_gx_reset();
        GXInit(s_fifo, sizeof(s_fifo));
        gxvi_test::SetUpVertexColouredScreen();
        GXSetGPMetric(GX_PERF0_PIXELS, GX_PERF1_TEXELS);
        GXClearGPMetric();

        // A textured, vertex-coloured screen-space triangle pair with odd corners.
        Texture(GX_LINEAR, GX_REPEAT);
        const f32 sx[4] = {3.3f, 631.7f, 600.2f, 20.9f}, sy[4] = {7.1f, 2.4f, 450.6f, 430.3f};
        const u32 sc[4] = {0xFF2040FF, 0x20FF40C0, 0x4020FF80, 0xFFFFFF40};
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        for (int i = 0; i < 4; ++i) {
            GXPosition2f32(sx[i], sy[i]);
            GXColor1u32(sc[i]);
            GXTexCoord2f32(sx[i] / 97.0f, sy[i] / 61.0f);
        }
        GXEnd();

        // Blended over it: a flat quad and a fan.
        GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
        GXSetNumTexGens(0);
        GXSetVtxDesc(GX_VA_TEX0, GX_NONE);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
        GXBegin(GX_TRIANGLEFAN, GX_VTXFMT0, 6);
        const f32 fx[6] = {320, 100, 540, 600, 320, 40}, fy[6] = {228, 20, 60, 400, 450, 300};
        for (int i = 0; i < 6; ++i) {
            GXPosition2f32(fx[i], fy[i]);
            GXColor1u32(0x10203080u + u32(i) * 0x20100804u);
        }
        GXEnd();
        GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);

        // Perspective, depth-tested and fogged: a textured floor and a wall of small triangles.
        const f32 n = 0.3f, f = 100.0f;
        f32 proj[4][4] = {{1.3f, 0, 0, 0}, {0, 1.7f, 0, 0}, {0, 0, n / (n - f), f * n / (n - f)},
                          {0, 0, -1, 0}};
        GXSetProjection(proj, GX_PERSPECTIVE);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
        GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
        GXSetFog(GX_FOG_EXP, GXColor{90, 100, 130, 255}, 0, 30, n, f);
        Texture(GX_NEAR, GX_MIRROR);
        const f32 p[4][3] = {{-30, -1, -0.1f}, {30, -1, -0.1f}, {30, -1, -80}, {-30, -1, -80}};
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        for (int i = 0; i < 4; ++i) {
            GXPosition3f32(p[i][0], p[i][1], p[i][2]);
            GXColor1u32(0xE0E0E0FF);
            GXTexCoord2f32(p[i][0] / 3, p[i][2] / 5);
        }
        GXEnd();
        GXSetNumTexGens(0);
        GXSetVtxDesc(GX_VA_TEX0, GX_NONE);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
        constexpr int kCols = 23, kRows = 17;
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, kCols * kRows * 3);
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) {
                const f32 x = -6 + 12.0f * c / kCols, y = -4 + 8.0f * r / kRows;
                const f32 z = -5 - 0.37f * f32((r * 7 + c * 3) % 11);
                const f32 tx[3] = {x, x + 0.9f, x + 0.2f}, ty[3] = {y, y + 0.3f, y + 0.7f};
                for (int k = 0; k < 3; ++k) {
                    GXPosition3f32(tx[k], ty[k], z - 0.3f * k);
                    GXColor1u32(0x30507090u + u32(r * kCols + c) * 0x03050709u);
                }
            }
        GXEnd();

        // Lines across the bands, both ways.
        GXBegin(GX_LINES, GX_VTXFMT0, 4);
        GXPosition3f32(-5, -3, -4);
        GXColor1u32(0xFF0000FF);
        GXPosition3f32(4, 3.5f, -6);
        GXColor1u32(0x00FF00FF);
        GXPosition3f32(-1, -4, -3);
        GXColor1u32(0x0000FFFF);
        GXPosition3f32(-0.5f, 4, -7);
        GXColor1u32(0xFFFF00FF);
        GXEnd();

        Result out;
        out.color.assign(sdkctl_gx_efb(), sdkctl_gx_efb() + size_t(SDK_GX_EFB_WIDTH) * kHeight * 4);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                out.depth.push_back(sdkctl_gx_efb_depth(u32(x), u32(y)));
        GXReadGPMetric(&out.pixels, &out.texels);
        GXSetGPMetric(GX_PERF0_TRIANGLES, GX_PERF1_TEXELS);
        u32 unused;
        GXReadGPMetric(&out.triangles, &unused);
        return out;
    }
};

TEST_F(Bands, AnyNumberOfThreadsLeavesTheSameEfbAndCounts) {
    const Result one = Draw(1);
    // The scene reaches every part of the pipeline it is meant to.
    ASSERT_GT(one.pixels, u32(kWidth * kHeight));
    ASSERT_GT(one.texels, u32(kWidth * kHeight));
    ASSERT_GT(one.triangles, 390u);
    for (int threads : {3, 8}) {
        SCOPED_TRACE(threads);
        const Result many = Draw(threads);
        EXPECT_EQ(sdkctl_gx_threads(), threads);
        EXPECT_TRUE(many.color == one.color);
        EXPECT_TRUE(many.depth == one.depth);
        EXPECT_EQ(many.pixels, one.pixels);
        EXPECT_EQ(many.texels, one.texels);
        EXPECT_EQ(many.triangles, one.triangles);
    }
}

// A child made by fork() (as a death test is) has none of the parent's band threads: it fills
// the bands itself instead of waiting for them.
TEST_F(Bands, AForkedChildFillsTheBandsItself) {
    const Result parent = Draw(4);
    EXPECT_EXIT(
        {
            const Result child = Draw(4);
            exit(child.color == parent.color && child.pixels == parent.pixels ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(Bands, ThreadCountSetting) {
    sdkctl_gx_set_threads(3);
    EXPECT_EQ(sdkctl_gx_threads(), 3);
    sdkctl_gx_reset(); // a host setting, not processor state
    EXPECT_EQ(sdkctl_gx_threads(), 3);
    sdkctl_gx_set_threads(100);
    EXPECT_EQ(sdkctl_gx_threads(), 8);
    sdkctl_gx_set_threads(0);
    EXPECT_GE(sdkctl_gx_threads(), 1);
    EXPECT_LE(sdkctl_gx_threads(), 8);
}

} // namespace
