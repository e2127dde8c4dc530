// Per-vertex lighting of the colour channel, read back from the EFB: ambient plus clamped
// diffuse, the cosine spot cut-off, distance attenuation, light masks and the material taken
// from the vertex colour. Each expected value is worked out by hand in its comment.
#include <gtest/gtest.h>
#include <sdk/gx.h>
#include <sdk/sdkctl.h>

#include "ScreenQuad.h"

#include <string.h>

#include <string>

namespace {

struct Rgb {
    int r, g, b;
};

void ExpectNear(const Rgb& got, const Rgb& want) {
    EXPECT_NEAR(got.r, want.r, 1) << "red";
    EXPECT_NEAR(got.g, want.g, 1) << "green";
    EXPECT_NEAR(got.b, want.b, 1) << "blue";
}

// Eye space is the screen's pixel space (identity position matrix, orthographic projection);
// the lit quad is centred on (kCx, kCy) at z 0 and faces the viewer (+z).
constexpr f32 kCx = 100.0f, kCy = 100.0f;

class Lighting : public testing::Test {
protected:
    alignas(32) static inline u8 s_fifo[0x10000];

    void SetUp() override {
        sdkctl_gx_reset();
        GXInit(s_fifo, sizeof(s_fifo));
        // The screen set-up, with 3D positions and a normal beside the colour.
        gxvi_test::SetUpVertexColouredScreen();
        f32 id[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
        GXLoadNrmMtxImm(id, GX_PNMTX0);
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
        GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
        GXSetChanAmbColor(GX_COLOR0A0, GXColor{0, 0, 0, 255});
    }

    // A directional light the way the engine loads one: far along the direction it comes from,
    // with no angle or distance attenuation.
    static void LoadDirectional(GXLightID id, GXColor c, f32 x, f32 y, f32 z) {
        GXLightObj light;
        memset(&light, 0, sizeof(light));
        GXInitLightColor(&light, c);
        GXInitLightPos(&light, x * 1e18f, y * 1e18f, z * 1e18f);
        GXInitLightAttn(&light, 1, 0, 0, 1, 0, 0);
        GXLoadLightObjImm(&light, id);
    }

    // A white light at height 100 above the quad's centre, a spot pointing down at the quad
    // when cutoff > 0, attenuated with distance by 1 / (1 + k2 d^2).
    static void LoadOverhead(f32 cutoff, f32 k2) {
        GXLightObj light;
        memset(&light, 0, sizeof(light));
        GXInitLightColor(&light, GXColor{255, 255, 255, 255});
        GXInitLightPos(&light, kCx, kCy, 100.0f);
        if (cutoff > 0) {
            GXInitLightDir(&light, 0, 0, -1);
            GXInitLightSpot(&light, cutoff, GX_SP_COS);
        } else {
            GXInitLightAttnA(&light, 1, 0, 0);
        }
        GXInitLightAttnK(&light, 1, 0, k2);
        GXLoadLightObjImm(&light, GX_LIGHT0);
    }

    // A quad of half-size h around the centre with one normal and one vertex colour; the EFB
    // pixel at the centre. Lights that treat the four corners alike give every pixel the same
    // colour.
    static Rgb DrawQuad(f32 h, const f32 n[3], u32 vertexColour = 0xFFFFFFFF) {
        const f32 xs[4] = {kCx - h, kCx + h, kCx + h, kCx - h};
        const f32 ys[4] = {kCy - h, kCy - h, kCy + h, kCy + h};
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        for (int i = 0; i < 4; ++i) {
            GXPosition3f32(xs[i], ys[i], 0.0f);
            GXNormal3f32(n[0], n[1], n[2]);
            GXColor1u32(vertexColour);
        }
        GXEnd();
        const u8* p = sdkctl_gx_efb() + (size_t(kCy) * SDK_GX_EFB_WIDTH + size_t(kCx)) * 4;
        return Rgb{p[0], p[1], p[2]};
    }
};

TEST_F(Lighting, AmbientPlusClampedDiffuseTimesMaterial) {
    GXSetChanMatColor(GX_COLOR0A0, GXColor{200, 120, 60, 255});
    GXSetChanAmbColor(GX_COLOR0A0, GXColor{40, 40, 40, 255});
    LoadDirectional(GX_LIGHT0, GXColor{160, 80, 255, 255}, 0, 0, 1);
    GXSetChanCtrl(GX_COLOR0A0, GX_TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_CLAMP, GX_AF_SPOT);
    struct Case {
        const char* what;
        f32 n[3];
        Rgb want;
    };
    const Case cases[] = {
        // r 200 (40 + 160) / 255 = 156.9; g 120 (40 + 80) / 255 = 56.5; b 40 + 255 clamps: 60.
        {"facing the light", {0, 0, 1}, {157, 56, 60}},
        // cos 60 = 0.5: r 200 (40 + 80) / 255 = 94.1; g 120 (40 + 40) / 255 = 37.6;
        // b 60 (40 + 127.5) / 255 = 39.4.
        {"tilted by 60 degrees", {0.8660254f, 0, 0.5f}, {94, 38, 39}},
        // The diffuse term clamps at 0: ambient only, r 200 x 40 / 255 = 31.4, g 18.8, b 9.4.
        {"facing away", {0, 0, -1}, {31, 19, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectNear(DrawQuad(10, c.n), c.want);
    }
}

TEST_F(Lighting, CosineSpotCutOffAndDistanceAttenuation) {
    GXSetChanMatColor(GX_COLOR0A0, GXColor{255, 255, 255, 255});
    GXSetChanAmbColor(GX_COLOR0A0, GXColor{30, 30, 30, 255});
    GXSetChanCtrl(GX_COLOR0A0, GX_TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_CLAMP, GX_AF_SPOT);
    const f32 up[3] = {0, 0, 1};
    // Corners of a quad of half-size 20 lie 20 sqrt 2 = 28.28 off the light's axis: distance
    // sqrt(100^2 + 800) = 103.92, cosine to the axis (and to the normal) 100 / 103.92 = 0.96225.
    // The cut-off at 30 degrees (cos 0.86603) lets (0.96225 - 0.86603) / (1 - 0.86603) =
    // 0.71823 through.
    struct Case {
        const char* what;
        f32 cutoff, k2, h;
        int want;
    };
    const Case cases[] = {
        // 30 + 255 x 0.96225 x 0.71823 = 30 + 176.2
        {"spot, inside the cone", 30, 0, 20, 206},
        // half-size 50: cosine 100 / sqrt(100^2 + 5000) = 0.8165, outside: ambient only
        {"spot, outside the cone", 30, 0, 50, 30},
        // 1 / (1 + 1e-4 x 10800) = 0.48077: 30 + 255 x 0.96225 x 0.48077 = 30 + 118.0
        {"point light, attenuated with distance", 0, 1e-4f, 20, 148},
        // both: 30 + 255 x 0.96225 x 0.71823 x 0.48077 = 30 + 84.7
        {"spot, attenuated with distance", 30, 1e-4f, 20, 115},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadOverhead(c.cutoff, c.k2);
        ExpectNear(DrawQuad(c.h, up), Rgb{c.want, c.want, c.want});
    }
    // The light object was built from these calls, which the log shows.
    int n = 0;
    const sdk_gx_call* calls = sdkctl_gx_calls(&n);
    bool sawSpot = false;
    for (int i = 0; i < n; ++i)
        sawSpot |= std::string(calls[i].text) == "GXInitLightSpot(30, 2)";
    EXPECT_TRUE(sawSpot);
}

TEST_F(Lighting, LightMasksAndMaterialFromTheVertexColour) {
    const f32 up[3] = {0, 0, 1};
    GXSetChanMatColor(GX_COLOR0A0, GXColor{255, 255, 255, 255});
    GXSetChanAmbColor(GX_COLOR0A0, GXColor{128, 128, 128, 255});
    LoadDirectional(GX_LIGHT0, GXColor{60, 0, 0, 255}, 0, 0, 1);
    LoadDirectional(GX_LIGHT3, GXColor{0, 90, 0, 255}, 0, 0, 1);
    struct Case {
        const char* what;
        GXBool lit;
        GXColorSrc mat;
        u32 mask;
        Rgb want;
    };
    const Case cases[] = {
        // The vertex colour (100, 200, 50) as it is.
        {"unlit, material from the vertex", GX_FALSE, GX_SRC_VTX, 0, {100, 200, 50}},
        {"unlit, material from the register", GX_FALSE, GX_SRC_REG, GX_LIGHT0, {255, 255, 255}},
        // Lit with no light: vertex colour x ambient 128 / 255: 50.2, 100.4, 25.1.
        {"lit, no light, material from the vertex", GX_TRUE, GX_SRC_VTX, 0, {50, 100, 25}},
        // Light 3 only: ambient 128 plus (0, 90, 0): r 128, g 218, b 128 (white material).
        {"lit by the light the mask names", GX_TRUE, GX_SRC_REG, GX_LIGHT3, {128, 218, 128}},
        // Both lights add: (128 + 60, 128 + 90, 128).
        {"lit by two lights", GX_TRUE, GX_SRC_REG, GX_LIGHT0 | GX_LIGHT3, {188, 218, 128}},
        // A mask naming a light that was never loaded adds nothing.
        {"lit by an empty slot", GX_TRUE, GX_SRC_REG, GX_LIGHT5, {128, 128, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GXSetChanCtrl(GX_COLOR0A0, c.lit, GX_SRC_REG, c.mat, c.mask, GX_DF_CLAMP, GX_AF_SPOT);
        ExpectNear(DrawQuad(10, up, 0x64C832FF), c.want);
    }
}

} // namespace
