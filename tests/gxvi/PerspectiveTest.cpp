// Perspective drawing as the graphics device sets it up: depth remapped so that clip depth runs
// from -w at the near plane to 0 at the far plane. Fog by the pixel's eye depth, and geometry
// cut by the near plane.
#include <gtest/gtest.h>
#include <sdk/gx.h>
#include <sdk/sdkctl.h>

#include "ScreenQuad.h"

#include <math.h>

#include <vector>

namespace {

struct Rgba {
    int r, g, b, a;
};

// A 64 x 64 viewport, a 90 degree field of view, near 0.5 and far 50.
constexpr int kSize = 64;
constexpr f32 kNear = 0.5f, kFar = 50.0f;

Rgba Efb(int x, int y) {
    const u8* p = sdkctl_gx_efb() + (size_t(y) * SDK_GX_EFB_WIDTH + x) * 4;
    return Rgba{p[0], p[1], p[2], p[3]};
}

// The eye depth a pixel's stored depth stands for.
f32 EyeDepthAt(int x, int y) {
    const f64 z = f64(sdkctl_gx_efb_depth(u32(x), u32(y))) / 16777215.0;
    return f32(f64(kNear) * kFar / (kFar - z * (kFar - kNear)));
}

class Perspective : public testing::Test {
protected:
    alignas(32) static inline u8 s_fifo[0x10000];

    void SetUp() override {
        sdkctl_gx_reset();
        GXInit(s_fifo, sizeof(s_fifo));
        // The screen set-up with 3D positions, a perspective over a 64 x 64 viewport and the
        // depth test on. The engine's projection (depth -w..w) with row 2 replaced by
        // 0.5 row 2 - 0.5 row 3.
        gxvi_test::SetUpVertexColouredScreen();
        const f32 n = kNear, f = kFar;
        f32 proj[4][4] = {
            {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, n / (n - f), f * n / (n - f)}, {0, 0, -1, 0}};
        GXSetProjection(proj, GX_PERSPECTIVE);
        GXSetViewport(0, 0, kSize, kSize, 0, 1);
        GXSetScissor(0, 0, kSize, kSize);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
        GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
    }

    // A quad through four eye-space corners with a colour per corner.
    static void Quad(const f32 p[4][3], const u32 c[4]) {
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        for (int i = 0; i < 4; ++i) {
            GXPosition3f32(p[i][0], p[i][1], p[i][2]);
            GXColor1u32(c[i]);
        }
        GXEnd();
    }
    static void Quad(const f32 p[4][3], u32 color) {
        const u32 c[4] = {color, color, color, color};
        Quad(p, c);
    }
};

// ---- Fog ----

constexpr f32 kLn2 = 0.693147181f;
const GXColor kFogColor = {0, 100, 255, 0};
// Facing the viewer at eye depth 5, and a plane tilted away (from depth 4 at the bottom of the
// view to 12 above it), whose pixels each have a depth of their own.
const f32 kFacing[4][3] = {{-4, 4, -5}, {4, 4, -5}, {4, -4, -5}, {-4, -4, -5}};
const f32 kTilted[4][3] = {{-6, 6, -12}, {6, 6, -12}, {6, -6, -4}, {-6, -6, -4}};

// (200, 40, 0) fogged toward (0, 100, 255) by F.
void ExpectFogged(const Rgba& p, f64 F) {
    F = F < 0 ? 0 : F > 1 ? 1 : F;
    EXPECT_NEAR(p.r, 200 * (1 - F), 2);
    EXPECT_NEAR(p.g, 40 + (100 - 40) * F, 2);
    EXPECT_NEAR(p.b, 255 * F, 2);
}

TEST_F(Perspective, FogMovesTheColourTowardTheFogColourByEyeDepth) {
    // Every draw wins, and leaves its depth to read back.
    GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
    const f32 density = 0.1f;
    struct Case {
        const char* what;
        GXFogType type;
        f32 start, end;
        f64 (*factor)(f64 ze);
    };
    const Case cases[] = {
        {"linear", GX_FOG_LIN, 2, 12, [](f64 ze) { return (ze - 2) / 10; }},
        // The engine's exponential fog: end 8 ln 2 / density gives 1 - e^(-density ze).
        {"exponential", GX_FOG_EXP, 0, 8 * kLn2 / density,
         [](f64 ze) { return 1 - exp(-0.1 * ze); }},
        // End sqrt(8 ln 2) / density gives 1 - e^(-(density ze)^2).
        {"exponential squared", GX_FOG_EXP2, 0, sqrtf(8 * kLn2) / density,
         [](f64 ze) { return 1 - exp(-(0.1 * ze) * (0.1 * ze)); }},
        {"none", GX_FOG_NONE, 2, 12, [](f64) { return 0.0; }},
    };
    for (const Case& c : cases) {
        GXSetFog(c.type, kFogColor, c.start, c.end, kNear, kFar);
        for (bool tilted : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (tilted ? ", tilted" : ", facing"));
            Quad(tilted ? kTilted : kFacing, 0xC82800FF);
            const int x = 32, y = tilted ? 20 : 32;
            const f64 ze = EyeDepthAt(x, y);
            if (tilted)
                EXPECT_GT(ze, 8.0);
            else
                EXPECT_NEAR(ze, 5.0, 0.01);
            ExpectFogged(Efb(x, y), c.factor(ze));
        }
    }
    // By hand at depth 5: linear 0.3 gives (140, 58, 76.5).
    GXSetFog(GX_FOG_LIN, kFogColor, 2, 12, kNear, kFar);
    Quad(kFacing, 0xC82800FF);
    const Rgba p = Efb(32, 32);
    EXPECT_NEAR(p.r, 140, 1);
    EXPECT_NEAR(p.g, 58, 1);
    EXPECT_NEAR(p.b, 76, 1);
}

TEST_F(Perspective, FogNeedsNoDepthTestAndKeepsAlpha) {
    GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetFog(GX_FOG_EXP, kFogColor, 0, 8 * kLn2 / 0.1f, kNear, kFar);
    Quad(kFacing, 0xC82800C8); // alpha 200
    const Rgba p = Efb(32, 32);
    // 1 - e^-0.5 = 0.3935 at depth 5, within the 6-bit steps of this pixel format.
    EXPECT_NEAR(p.r, 200 * (1 - 0.3935), 4);
    EXPECT_NEAR(p.b, 255 * 0.3935, 4);
    EXPECT_NEAR(p.a, 200, 4);
}

// ---- Near-plane clipping ----

// A floor at height -1 from 5 behind the eye to 20 ahead of it, red at its near edge and blue
// at its far edge: what lies ahead of the near plane is drawn, colours and depth interpolated
// along the floor.
TEST_F(Perspective, AFloorReachingBehindTheEyeIsCutAtTheNearPlane) {
    const f32 floor[4][3] = {{-10, -1, 5}, {10, -1, 5}, {10, -1, -20}, {-10, -1, -20}};
    const u32 colours[4] = {0xFF0000FF, 0xFF0000FF, 0x0000FFFF, 0x0000FFFF};
    Quad(floor, colours);
    // Above the far edge's horizon (row 33.6): nothing.
    EXPECT_EQ(Efb(32, 20).r + Efb(32, 20).b, 0);
    EXPECT_EQ(Efb(32, 32).r + Efb(32, 32).b, 0);
    struct Case {
        int x, y;
    };
    for (Case c : {Case{32, 47}, Case{32, 63}, Case{0, 47}, Case{63, 40}}) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        // The view ray through the pixel centre meets the floor at eye z = 1 / ndc y, where
        // red weighs (z + 20) / 25: row 47 (ndc y -0.484375) at z -2.0645, red 0.7174.
        const f64 ndcY = 1.0 - (c.y + 0.5) / 32.0;
        const f64 z = 1.0 / ndcY;
        const f64 red = (z + 20.0) / 25.0;
        const Rgba p = Efb(c.x, c.y);
        EXPECT_NEAR(p.r, 255 * red, 2);
        EXPECT_EQ(p.g, 0);
        EXPECT_NEAR(p.b, 255 * (1 - red), 2);
        EXPECT_NEAR(EyeDepthAt(c.x, c.y), -z, 0.001 * -z);
    }
    EXPECT_NEAR(Efb(32, 47).r, 183, 1);
}

TEST_F(Perspective, WhatLiesWhollyBeforeTheNearPlaneIsDropped) {
    // Behind the eye, and between the eye and the near plane (0.5 ahead).
    const f32 behind[4][3] = {{-4, 4, 5}, {4, 4, 5}, {4, -4, 1}, {-4, -4, 1}};
    const f32 tooNear[4][3] = {{-4, 4, -0.25f}, {4, 4, -0.25f}, {4, -4, -0.4f}, {-4, -4, -0.4f}};
    Quad(behind, 0xFFFFFFFF);
    Quad(tooNear, 0xFFFFFFFF);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            ASSERT_EQ(Efb(x, y).r, 0) << x << ", " << y;
    int n = 0;
    const sdk_gx_draw* d = sdkctl_gx_draws(sdkctl_vi_frame_count(), &n);
    ASSERT_EQ(n, 2);
    EXPECT_TRUE(d[0].valid && d[1].valid);
    sdkctl_gx_problems(&n);
    EXPECT_EQ(n, 0);
}

TEST_F(Perspective, ALineAcrossTheNearPlaneIsCutThere) {
    GXBegin(GX_LINES, GX_VTXFMT0, 2);
    GXPosition3f32(0.01f, -1, 5);
    GXColor1u32(0xFF0000FF);
    GXPosition3f32(0.01f, -1, -20);
    GXColor1u32(0x0000FFFF);
    GXEnd();
    // Down column 32 from the far end's row 33 to the bottom, coloured as the floor above.
    EXPECT_EQ(Efb(32, 30).b, 0);
    const Rgba p = Efb(32, 47);
    EXPECT_NEAR(p.r, 183, 2);
    EXPECT_NEAR(p.b, 72, 2);
    EXPECT_NEAR(Efb(32, 63).r, 194, 2);
    EXPECT_EQ(Efb(31, 47).r + Efb(33, 47).r, 0);
}

// ---- Fixed-point interpolation ----

// What a draw left in the view: colours and depths.
struct Picture {
    std::vector<Rgba> color;
    std::vector<u32> depth;
};

Picture Snapshot() {
    Picture p;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            p.color.push_back(Efb(x, y));
            p.depth.push_back(sdkctl_gx_efb_depth(u32(x), u32(y)));
        }
    return p;
}

// A 16 x 16 RGBA8 texture of scattered texels (4 x 4 tiles of 64 bytes: AR rows, then GB).
u8* ScatteredTexture() {
    alignas(32) static u8 image[16 * 16 * 4];
    u32 seed = 12345;
    for (u8& b : image) {
        seed = seed * 1664525u + 1013904223u;
        b = u8(seed >> 24);
    }
    return image;
}

// Perspective triangles interpolate in fixed point; the float barycentric way they replaced
// gives the same picture: the same pixels covered, depth within 16 of its 2^24 units (what the
// float weights' rounding comes to), colours within
// two levels (a 1/256-texel step along each axis of a bilinear sample), but for the few pixels
// where nearest filtering meets a texel edge.
TEST_F(Perspective, FixedPointInterpolationAgreesWithTheFloatOne) {
    struct Case {
        const char* name;
        bool textured;
        GXTexFilter filter;
        bool projected; // coordinates from the position through a 3x4 matrix: q is the depth
    };
    const Case cases[] = {
        {"vertex colours", false, GX_NEAR, false},
        {"bilinear, repeated", true, GX_LINEAR, false},
        {"nearest, repeated", true, GX_NEAR, false},
        {"projected coordinates", true, GX_LINEAR, true},
    };
    const f32 steep[4][3] = {{-3, 2, -2}, {1, 2, -30}, {1, -2, -30}, {-3, -2, -2}};
    const u32 colours[4] = {0xFF2010FF, 0x20FF40C0, 0x1030FFFF, 0xF0F0F080};
    const f32 uv[4][2] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    auto draw = [&](const Case& c) {
        SetUp();
        if (c.textured) {
            GXTexObj obj;
            GXInitTexObj(&obj, ScatteredTexture(), 16, 16, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT,
                         GX_FALSE);
            GXInitTexObjLOD(&obj, c.filter, c.filter, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
            GXLoadTexObj(&obj, GX_TEXMAP0);
            if (c.projected)
                gxvi_test::SampleMap0FromPosition(GX_MODULATE);
            else
                gxvi_test::SampleMap0(GX_MODULATE);
        }
        for (const auto* quad : {&kTilted, &steep}) {
            GXBegin(GX_QUADS, GX_VTXFMT0, 4);
            for (int i = 0; i < 4; ++i) {
                GXPosition3f32((*quad)[i][0], (*quad)[i][1], (*quad)[i][2]);
                GXColor1u32(colours[i]);
                if (c.textured && !c.projected)
                    GXTexCoord2f32(uv[i][0], uv[i][1]);
            }
            GXEnd();
        }
        return Snapshot();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sdkctl_gx_set_fixed_perspective(0);
        const Picture floats = draw(c);
        sdkctl_gx_set_fixed_perspective(1);
        const Picture fixed = draw(c);
        int covered = 0, far = 0, most = 0;
        u32 depthApart = 0;
        for (size_t i = 0; i < fixed.color.size(); ++i) {
            const Rgba a = floats.color[i], b = fixed.color[i];
            const bool drawnA = floats.depth[i] != 0xFFFFFF, drawnB = fixed.depth[i] != 0xFFFFFF;
            ASSERT_EQ(drawnA, drawnB) << "pixel " << i % kSize << ", " << i / kSize;
            covered += drawnA;
            const u32 dz = floats.depth[i] > fixed.depth[i] ? floats.depth[i] - fixed.depth[i]
                                                            : fixed.depth[i] - floats.depth[i];
            depthApart = std::max(depthApart, dz);
            const int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g),
                                    std::abs(a.b - b.b), std::abs(a.a - b.a)});
            most = std::max(most, d);
            far += d > 2;
        }
        EXPECT_GT(covered, kSize * kSize / 3);
        EXPECT_LE(depthApart, 16u);
        // Nearest filtering turns a rounding on a texel edge into another texel.
        EXPECT_LE(far, c.filter == GX_NEAR && c.textured ? covered / 100 : 0) << most;
    }
}

} // namespace
