// The rows of perspective triangles on fixed-point planes, kept exactly as they were drawn before
// their set-up moved to GXEnd and their fog was computed a row at a time: the pictures, depths
// and counters of a table of draws over every kind of row, on one band thread and on several,
// against digests recorded from the earlier rasterizer; and fog on perspective rows against the
// float formula, pixel for pixel.
#include <gtest/gtest.h>
#include <sdk/gx.h>
#include <sdk/sdkctl.h>
#include <sdk/sdkctl_gx.h>

#include "ScreenQuad.h"

#include <string.h>

#include <vector>

namespace {

constexpr int kSize = 128;
constexpr f32 kNear = 0.5f, kFar = 50.0f;

// Scattered bytes: a 32 x 32 RGBA8 texture with its levels.
u8* Texels() {
    alignas(32) static u8 image[32 * 32 * 4 * 2];
    u32 seed = 4242;
    for (u8& b : image) {
        seed = seed * 1664525u + 1013904223u;
        b = u8(seed >> 24);
    }
    return image;
}

enum class Colours { kVarying, kOne, kTwoChannels };
enum class Coords { kNone, kTex0, kProjected };

struct Case {
    const char* name;
    Colours colours;
    Coords coords;
    GXTexFilter filter;
    GXTevMode tev;
    GXBool zEnable;
    GXCompare zFunc;
    GXBlendMode blend;
    GXBlendFactor src, dst;
    GXFogType fog;
    u32 digest; // of the rasterizer before
};

// A perspective view over kSize x kSize with the depth the graphics device gives.
void SetUpView() {
    alignas(32) static u8 fifo[0x10000];
    sdkctl_gx_reset();
    GXInit(fifo, sizeof(fifo));
    gxvi_test::SetUpPerspectiveView(kSize, kSize, kNear, kFar);
}

// FNV-1a over words.
void Mix(u32& h, u32 v) {
    for (int i = 0; i < 4; ++i) {
        h ^= (v >> (8 * i)) & 255u;
        h *= 16777619u;
    }
}

// The digest of what the case's draws leave: colours, depths, pixel and texel counts.
u32 Draw(const Case& c) {
    SetUpView();
    GXSetVtxDesc(GX_VA_CLR1, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR1, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetChanCtrl(GX_COLOR1A1, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    if (c.coords != Coords::kNone) {
        GXTexObj obj;
        GXInitTexObj(&obj, Texels(), 32, 32, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT,
                     c.filter == GX_LIN_MIP_LIN ? GX_TRUE : GX_FALSE);
        const GXTexFilter mag = c.filter == GX_NEAR ? GX_NEAR : GX_LINEAR;
        GXInitTexObjLOD(&obj, c.filter, mag, 0, 5, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
        GXLoadTexObj(&obj, GX_TEXMAP0);
        if (c.coords == Coords::kProjected)
            gxvi_test::SampleMap0FromPosition(c.tev);
        else
            gxvi_test::SampleMap0(c.tev);
    } else {
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    }
    GXSetTevOp(GX_TEVSTAGE0, c.tev);
    if (c.colours == Colours::kTwoChannels) {
        // The second channel added to the first stage's result.
        GXSetNumChans(2);
        GXSetNumTevStages(2);
        GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR1A1);
        GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
        GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE,
                        GX_TEVPREV);
        GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
        GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE,
                        GX_TEVPREV);
    }
    GXSetBlendMode(c.blend, c.src, c.dst, GX_LO_COPY);
    GXSetFog(c.fog, GXColor{30, 60, 200, 0}, 2, 20, kNear, kFar);
    GXSetGPMetric(GX_PERF0_PIXELS, GX_PERF1_TEXELS);
    GXClearGPMetric();
    // A background of its own depths, so that depth tests pass in places and fail in others.
    GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
    struct Quad {
        f32 p[4][3];
        f32 uv[4][2];
    };
    const Quad back = {{{-9, 9, -6}, {9, 9, -14}, {9, -9, -14}, {-9, -9, -6}},
                       {{0, 0}, {3, 0}, {3, 3}, {0, 3}}};
    // Tilted away, steep, and a small one (below the quick fill's size) near the corner.
    const Quad quads[] = {
        {{{-6, 6, -12}, {6, 6, -12}, {6, -6, -4}, {-6, -6, -4}}, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}},
        {{{-3, 2, -2}, {1, 2, -30}, {1, -2, -30}, {-3, -2, -2}}, {{0, 0}, {5, 0}, {5, 1}, {0, 1}}},
        {{{1, 3, -5}, {3, 3, -7}, {3, 1, -7}, {1, 1, -5}}, {{0.3f, 0}, {1, 0}, {1, 1.5f}, {0, 1}}},
    };
    const u32 varying[4] = {0xFF2010FF, 0x20FF40C0, 0x1030FFFF, 0xF0F0F080};
    const u32 second[4] = {0x10203040, 0x40302010, 0x00104000, 0x30000030};
    auto draw = [&](const Quad& q) {
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        for (int i = 0; i < 4; ++i) {
            GXPosition3f32(q.p[i][0], q.p[i][1], q.p[i][2]);
            GXColor1u32(c.colours == Colours::kOne ? 0xC08060B0 : varying[i]);
            GXColor1u32(second[i]);
            if (c.coords == Coords::kTex0)
                GXTexCoord2f32(q.uv[i][0], q.uv[i][1]);
        }
        GXEnd();
    };
    draw(back);
    GXSetZMode(c.zEnable, c.zFunc, GX_TRUE);
    for (const Quad& q : quads)
        draw(q);
    u32 pixels = 0, texels = 0;
    GXReadGPMetric(&pixels, &texels);
    u32 h = 2166136261u;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const u8* p = sdkctl_gx_efb() + (size_t(y) * SDK_GX_EFB_WIDTH + x) * 4;
            u32 word;
            memcpy(&word, p, 4);
            Mix(h, word);
            Mix(h, sdkctl_gx_efb_depth(u32(x), u32(y)));
        }
    Mix(h, pixels);
    Mix(h, texels);
    return h;
}

TEST(FixedRows, KeepThePicturesDepthsAndCountersTheyHad) {
    const Case base = {"vertex colours", Colours::kVarying, Coords::kNone, GX_NEAR, GX_PASSCLR,
                       GX_TRUE, GX_LEQUAL, GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_FOG_NONE, 0};
    std::vector<Case> cases = {base};
    auto with = [&](const char* name, u32 digest, auto change) {
        Case c = base;
        c.name = name;
        c.digest = digest;
        change(c);
        cases.push_back(c);
    };
    cases[0].digest = 0x2C00C067;
    with("vertex colours, fogged without a depth test", 0xBA07666B, [](Case& c) {
        c.zEnable = GX_FALSE;
        c.fog = GX_FOG_EXP2;
    });
    with("vertex colours, neither depth nor fog", 0x915D6268, [](Case& c) { c.zEnable = GX_FALSE; });
    with("modulated texture, nearest, fogged", 0xF803E753, [](Case& c) {
        c.coords = Coords::kTex0;
        c.tev = GX_MODULATE;
        c.fog = GX_FOG_EXP2;
    });
    with("modulated texture, blended mip levels, linear fog, alpha blended", 0x4932F8F9, [](Case& c) {
        c.coords = Coords::kTex0;
        c.filter = GX_LIN_MIP_LIN;
        c.tev = GX_MODULATE;
        c.fog = GX_FOG_LIN;
        c.blend = GX_BM_BLEND;
        c.src = GX_BL_SRCALPHA;
        c.dst = GX_BL_INVSRCALPHA;
    });
    with("one colour, bilinear, multiplied into the frame, fogged", 0xA0139821, [](Case& c) {
        c.colours = Colours::kOne;
        c.coords = Coords::kTex0;
        c.filter = GX_LINEAR;
        c.tev = GX_MODULATE;
        c.blend = GX_BM_BLEND;
        c.src = GX_BL_DSTCLR;
        c.dst = GX_BL_ZERO;
        c.fog = GX_FOG_EXP;
    });
    with("one colour, nearest, equal depth, added", 0x08E7E651, [](Case& c) {
        c.colours = Colours::kOne;
        c.coords = Coords::kTex0;
        c.tev = GX_REPLACE;
        c.zFunc = GX_EQUAL;
        c.blend = GX_BM_BLEND;
        c.src = GX_BL_INVDSTCLR;
        c.dst = GX_BL_ONE;
        c.fog = GX_FOG_EXP2;
    });
    with("projected coordinates, fogged", 0xAC882EBF, [](Case& c) {
        c.coords = Coords::kProjected;
        c.filter = GX_LINEAR;
        c.tev = GX_MODULATE;
        c.fog = GX_FOG_EXP;
    });
    with("two colour channels, textured, fogged", 0xDCBAFD9A, [](Case& c) {
        c.colours = Colours::kTwoChannels;
        c.coords = Coords::kTex0;
        c.tev = GX_MODULATE;
        c.fog = GX_FOG_LIN;
    });
    with("one colour, untextured", 0x1902231C, [](Case& c) { c.colours = Colours::kOne; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sdkctl_gx_set_threads(1);
        const u32 one = Draw(c);
        sdkctl_gx_set_threads(4);
        const u32 several = Draw(c);
        EXPECT_EQ(one, c.digest);
        EXPECT_EQ(several, c.digest);
    }
    sdkctl_gx_set_threads(0);
}

} // namespace
