// Decoded texture levels kept between draws are used only while the texture's bytes and
// reading are still those they were decoded from.
#include <gtest/gtest.h>
#include <sdk/gx.h>
#include <sdk/sdkctl.h>

#include "ScreenQuad.h"

#include <string.h>

namespace {

using gxvi_test::Efb;
using gxvi_test::Pixel;

class DecodedTexture : public testing::Test {
protected:
    alignas(32) static inline u8 s_fifo[0x10000];
    alignas(32) static inline u8 s_texture[8 * 8 * 4]; // 8 x 8 RGBA8, or 8 x 8 RGB565 in half

    void SetUp() override {
        sdkctl_gx_reset();
        GXInit(s_fifo, sizeof(s_fifo));
        Textured();
    }

    // Screen-space drawing of the texture on map 0 as it is.
    static void Textured() {
        gxvi_test::SetUpVertexColouredScreen();
        gxvi_test::SampleMap0(GX_REPLACE);
    }

    static void Load(u32 format, u16 side = 8) {
        GXTexObj obj;
        GXInitTexObj(&obj, s_texture, side, side, GXTexFmt(format), GX_CLAMP, GX_CLAMP, GX_FALSE);
        GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
        GXLoadTexObj(&obj, GX_TEXMAP0);
    }

    // Every texel of an RGBA8 texture one colour (its 4 x 4 tiles: AR pairs, then GB pairs).
    static void FillRgba8(u8 r, u8 g, u8 b, u8 a) {
        for (size_t tile = 0; tile < sizeof(s_texture); tile += 64)
            for (int i = 0; i < 16; ++i) {
                s_texture[tile + 2 * i] = a;
                s_texture[tile + 2 * i + 1] = r;
                s_texture[tile + 32 + 2 * i] = g;
                s_texture[tile + 32 + 2 * i + 1] = b;
            }
    }

    // The texture over a 16 x 16 square at (x, y).
    static void Draw(f32 x, f32 y) {
        const f32 xs[4] = {x, x + 16, x + 16, x}, ys[4] = {y, y, y + 16, y + 16};
        const f32 s[4] = {0, 1, 1, 0}, t[4] = {0, 0, 1, 1};
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        for (int i = 0; i < 4; ++i) {
            GXPosition2f32(xs[i], ys[i]);
            GXColor1u32(0xFFFFFFFF);
            GXTexCoord2f32(s[i], t[i]);
        }
        GXEnd();
    }
};

TEST_F(DecodedTexture, RewrittenBytesCopiesAndOtherFormatsAreDecodedAgain) {
    FillRgba8(200, 10, 20, 255);
    Load(GX_TF_RGBA8);
    Draw(0, 0);
    EXPECT_EQ(Efb(8, 8), (Pixel{200, 10, 20, 255}));

    // The same texture drawn again, then rewritten by the CPU with no call in between.
    Draw(20, 0);
    EXPECT_EQ(Efb(28, 8), (Pixel{200, 10, 20, 255}));
    FillRgba8(30, 220, 40, 255);
    Draw(40, 0);
    EXPECT_EQ(Efb(48, 8), (Pixel{30, 220, 40, 255}));

    // A texture copy into it: the copied pixels are sampled.
    gxvi_test::DrawScreenQuad(100, 100, 108, 108, GXColor{10, 20, 250, 255});
    Textured();
    GXSetTexCopySrc(100, 100, 8, 8);
    GXSetTexCopyDst(8, 8, GX_TF_RGBA8, GX_FALSE);
    GXCopyTex(s_texture, GX_FALSE);
    Load(GX_TF_RGBA8);
    Draw(60, 0);
    EXPECT_EQ(Efb(68, 8), (Pixel{10, 20, 250, 255}));

    // The same bytes read as another format and size.
    memset(s_texture, 0, sizeof(s_texture));
    for (size_t i = 0; i < 4 * 4 * 2; i += 2) {
        s_texture[i] = 0xF8; // RGB565 red
        s_texture[i + 1] = 0x00;
    }
    Load(GX_TF_RGB565, 4);
    Draw(80, 0);
    EXPECT_EQ(Efb(88, 8), (Pixel{255, 0, 0, 255}));
    Load(GX_TF_RGBA8, 4);
    Draw(100, 0);
    EXPECT_EQ(Efb(108, 8), (Pixel{0, 0, 0, 255}));
}

} // namespace
