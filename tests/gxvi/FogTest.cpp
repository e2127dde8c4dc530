// Fog's integer colour mix and conversion-free factor against the float formula they replace:
// every pixel of a sweep of depths and colours comes out as the floats give it, for every fog
// type, a start equal to the end, a start past the end, and near and far set oddly.
#include <gtest/gtest.h>
#include <sdk/gx.h>
#include <sdk/sdkctl.h>

#include "ScreenQuad.h"

#include <string.h>

#include <vector>

namespace {

using gxvi_test::Efb;
using gxvi_test::Pixel;

constexpr int kWidth = 640, kStrips = 24, kStripRows = 3;

struct FogCase {
    const char* what;
    GXFogType type;
    f32 start, end, nearZ, farZ;
    GXColor color;
};

// The float formula: 2^-x by the exponent bits and a series, the eye depth from the 24-bit
// depth, the factor by type, then c + f (fog - c) rounded.
f32 Exp2NegFloat(f32 x) {
    if (!(x > 0.0f))
        return 1.0f;
    if (!(x < 126.0f))
        return 0.0f;
    const int i = int(x);
    const f32 y = (x - f32(i)) * 0.693147181f;
    const f32 e =
        1.0f +
        y * (-1.0f +
             y * (0.5f + y * (-1.0f / 6 + y * (1.0f / 24 + y * (-1.0f / 120 + y * (1.0f / 720))))));
    const u32 bits = u32(127 - i) << 23;
    f32 scale;
    memcpy(&scale, &bits, sizeof(scale));
    return e * scale;
}

f32 FactorFloat(const FogCase& c, u32 zv) {
    const bool step = c.end == c.start;
    const f32 invRange = step ? 0.0f : 1.0f / (c.end - c.start);
    const f32 z = f32(int(zv)) * (1.0f / 16777215.0f);
    const f32 denom = c.farZ - z * (c.farZ - c.nearZ);
    const f32 ze = denom > 0.0f ? c.nearZ * c.farZ / denom : 3.0e38f;
    const f32 zp = step ? (ze >= c.start ? 3.0e38f : 0.0f) : (ze - c.start) * invRange;
    if (!(zp > 0.0f))
        return 0.0f;
    const f32 f = c.type == GX_FOG_LIN  ? zp
                  : c.type == GX_FOG_EXP ? 1.0f - Exp2NegFloat(8.0f * zp)
                                         : 1.0f - Exp2NegFloat(8.0f * zp * zp);
    return f > 1.0f ? 1.0f : f;
}

Pixel FoggedFloat(const FogCase& c, Pixel p, u32 zv) {
    const f32 f = FactorFloat(c, zv);
    if (f <= 0.0f)
        return p;
    auto mix = [&](int v, int fogValue) {
        const int i = int(f32(v) + f * f32(fogValue - v) + 0.5f);
        return i < 0 ? 0 : i > 255 ? 255 : i;
    };
    return Pixel{mix(p.r, c.color.r), mix(p.g, c.color.g), mix(p.b, c.color.b), p.a};
}

// What a picture of width x rows drawn with fog c holds against the float formula applied to
// 'plain' at each pixel's depth: the pixels that differ (the first few reported), those the
// formula fogs and those compared (without the cleared depth where drawnOnly).
struct FogCheck {
    int wrong = 0, fogged = 0, compared = 0;
};
FogCheck CheckFogged(const FogCase& c, const std::vector<Pixel>& plain, int width, int rows,
                     bool drawnOnly) {
    FogCheck k;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x) {
            const u32 depth = sdkctl_gx_efb_depth(u32(x), u32(y));
            if (drawnOnly && depth == 0xFFFFFF)
                continue;
            ++k.compared;
            const Pixel before = plain[size_t(y) * width + x];
            const Pixel want = FoggedFloat(c, before, depth);
            const Pixel got = Efb(x, y);
            k.fogged += !(want == before);
            if (!(got == want) && ++k.wrong <= 3)
                ADD_FAILURE() << "pixel " << x << ", " << y << ": " << testing::PrintToString(got)
                              << " for " << testing::PrintToString(want);
        }
    return k;
}

const f32 kLn2 = 0.693147181f;
const FogCase kCases[] = {
    {"linear", GX_FOG_LIN, 2, 12, 0.5f, 50, {0, 100, 255, 0}},
    {"exponential", GX_FOG_EXP, 0, 8 * kLn2 / 0.1f, 0.5f, 50, {90, 100, 130, 255}},
    {"exponential squared, far 1000", GX_FOG_EXP2, 0, 2.3548f / 0.04f, 0.3f, 1000,
     {255, 0, 17, 255}},
    {"exponential squared, dense", GX_FOG_EXP2, 0, 2.3548f / 2.0f, 0.5f, 50, {1, 254, 128, 0}},
    {"start equal to end", GX_FOG_EXP2, 5, 5, 0.5f, 50, {200, 200, 200, 255}},
    {"linear, start equal to end", GX_FOG_LIN, 0.5f, 0.5f, 0.5f, 50, {0, 0, 0, 255}},
    {"start past the end", GX_FOG_LIN, 40, 3, 0.5f, 50, {255, 255, 255, 255}},
    {"near equal to far", GX_FOG_EXP, 0, 2, 4, 4, {30, 60, 90, 255}},
    {"far before near", GX_FOG_EXP, 0, 20, 50, 0.5f, {30, 60, 90, 255}},
    {"near 0", GX_FOG_LIN, -1, 1, 0, 50, {128, 128, 128, 255}},
};

class Fog : public testing::Test {
protected:
    alignas(32) static inline u8 s_fifo[0x10000];

    void SetUp() override {
        sdkctl_gx_reset();
        GXInit(s_fifo, sizeof(s_fifo));
        gxvi_test::SetUpVertexColouredScreen();
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
        GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
    }

    // Strips across the screen, each from one colour at its left to another at its right and
    // over a depth range of its own (some close to the far plane, where eye depth runs fast).
    static void Strips() {
        static const f32 kRanges[][2] = {{0.0f, 1.0f},     {0.2f, 0.6f},    {0.9f, 1.0f},
                                         {0.99f, 1.0f},    {0.999f, 1.0f},  {0.0f, 0.05f},
                                         {0.45f, 0.55f},   {0.7f, 0.999f}};
        constexpr int kRangeCount = sizeof(kRanges) / sizeof(kRanges[0]);
        GXBegin(GX_QUADS, GX_VTXFMT0, kStrips * 4);
        for (int s = 0; s < kStrips; ++s) {
            const f32 y0 = f32(s * kStripRows), y1 = y0 + kStripRows;
            const f32* range = kRanges[s % kRangeCount];
            const u32 left = 0x000000FFu + u32(s * 11) * 0x01000000u + u32(255 - s * 10) * 0x10000u +
                             u32(s * 97 % 256) * 0x100u;
            const u32 right = 0xFFFFFFFFu - (left & 0xFFFFFF00u);
            // Depth d at z = -d; the near end of the range a little lower on the strip's second
            // row, so that rows differ.
            const f32 xs[4] = {0, f32(kWidth), f32(kWidth), 0}, ys[4] = {y0, y0, y1, y1};
            const f32 ds[4] = {range[0], range[1], range[1], range[0] * 0.999f};
            const u32 cs[4] = {left, right, right, left};
            for (int i = 0; i < 4; ++i) {
                GXPosition3f32(xs[i], ys[i], -ds[i]);
                GXColor1u32(cs[i]);
            }
        }
        GXEnd();
    }
};

TEST_F(Fog, EveryPixelOfADepthAndColourSweepIsTheFloatFormulas) {
    const int rows = kStrips * kStripRows;
    std::vector<Pixel> plain(size_t(rows) * kWidth);
    GXSetFog(GX_FOG_NONE, GXColor{0, 0, 0, 0}, 0, 1, 0.1f, 1);
    Strips();
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < kWidth; ++x)
            plain[size_t(y) * kWidth + x] = Efb(x, y);
    for (const FogCase& c : kCases) {
        SCOPED_TRACE(c.what);
        GXSetFog(c.type, c.color, c.start, c.end, c.nearZ, c.farZ);
        Strips();
        const FogCheck k = CheckFogged(c, plain, kWidth, rows, false);
        EXPECT_EQ(k.wrong, 0);
        EXPECT_GT(k.fogged, kWidth) << "the sweep reaches the fog";
    }
}


// Perspective triangles take their fog factors a row at a time (per run of equal depths, four
// at once): over a floor running from the near plane almost to the far one, a wall turned away
// along the rows and a wall facing the view (one depth per row), vertex-coloured and textured,
// every pixel is the float formula at its depth.
TEST(FogPerspective, EveryPixelOfPerspectiveRowsIsTheFloatFormulas) {
    constexpr int kW = 256, kH = 128;
    alignas(32) static u8 fifo[0x10000];
    alignas(32) static u8 texels[8 * 8 * 4];
    for (size_t i = 0; i < sizeof(texels); ++i)
        texels[i] = u8(i * 37 + 11);
    auto draw = [&](bool textured, const FogCase* c) {
        sdkctl_gx_reset();
        GXInit(fifo, sizeof(fifo));
        gxvi_test::SetUpPerspectiveView(kW, kH, 0.5f, 50.0f);
        GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
        if (textured) {
            GXTexObj obj;
            GXInitTexObj(&obj, texels, 8, 8, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, GX_FALSE);
            GXInitTexObjLOD(&obj, GX_LINEAR, GX_LINEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
            GXLoadTexObj(&obj, GX_TEXMAP0);
            gxvi_test::SampleMap0(GX_MODULATE);
        }
        if (c)
            GXSetFog(c->type, c->color, c->start, c->end, c->nearZ, c->farZ);
        struct Quad {
            f32 p[4][3];
            u32 c[4];
        };
        // Textured, the quads are one colour each (their rows then divide no colour).
        const Quad quads[] = {
            {{{-50, -0.3f, -49.9f}, {50, -0.3f, -49.9f}, {0.6f, -0.3f, -0.51f}, {-0.6f, -0.3f, -0.51f}},
             {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFFFFFF}},
            {{{-3, 1.5f, -1}, {3, 1.5f, -40}, {3, 0.2f, -40}, {-3, 0.2f, -1}},
             {0x808080FF, 0x204060FF, 0xF0E0D0FF, 0x102030FF}},
            {{{-2, 2, -6}, {-0.5f, 2, -6}, {-0.5f, 0.5f, -6}, {-2, 0.5f, -6}},
             {0xC0C0C0FF, 0x40FF40FF, 0xFF4040FF, 0x4040FFFF}},
        };
        for (const Quad& q : quads) {
            GXBegin(GX_QUADS, GX_VTXFMT0, 4);
            for (int i = 0; i < 4; ++i) {
                GXPosition3f32(q.p[i][0], q.p[i][1], q.p[i][2]);
                GXColor1u32(textured ? q.c[0] : q.c[i]);
                if (textured)
                    GXTexCoord2f32(f32(i == 1 || i == 2) * 3.0f, f32(i >= 2) * 2.0f);
            }
            GXEnd();
        }
    };
    for (bool textured : {false, true}) {
        draw(textured, nullptr);
        std::vector<Pixel> plain;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                plain.push_back(Efb(x, y));
        for (const FogCase& c : kCases) {
            SCOPED_TRACE(testing::Message() << c.what << (textured ? ", textured" : ""));
            draw(textured, &c);
            const FogCheck k = CheckFogged(c, plain, kW, kH, true);
            EXPECT_EQ(k.wrong, 0);
            EXPECT_GT(k.compared, kW * kH / 3);
            EXPECT_GT(k.fogged, kW) << "the sweep reaches the fog";
        }
    }
}

} // namespace
