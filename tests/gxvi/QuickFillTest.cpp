// Perspective and screen-space triangles with one texture stage take a quicker fill than the
// general pixel stage; for every state it takes, the pixels, depths and counters are the general
// stage's.
#include <gtest/gtest.h>
#include <sdk/gx.h>
#include <sdk/sdkctl.h>
#include <sdk/sdkctl_gx.h>

#include "ScreenQuad.h"

#include <vector>

namespace {

// A 128 x 128 viewport (large enough for the quick fill over every band), 90 degrees wide.
constexpr int kSize = 128;

// The colours and depths of the 128 x 128 viewport in row order, so entry i of both vectors is
// pixel (i % 128, i / 128). The counters cover the tested quad only.
struct Result {
    std::vector<u32> color, depth;
    u32 pixels = 0, texels = 0;
    bool operator==(const Result&) const = default;
};

// Scattered bytes: a 64 x 64 RGBA8 texture with all its levels (alpha varies too).
u8* Texels() {
    // Twice the size of level 0 leaves room for the chain: the seven levels from 64 x 64 down to 1
    // x 1 take 21952 of the 32768 bytes, as the smallest still fill a whole 64-byte tile each.
    alignas(32) static u8 image[64 * 64 * 4 * 2];
    u32 seed = 777;
    for (u8& b : image) {
        // A linear congruential step, wrapping modulo 2^32. The seed starts afresh at each call,
        // so both draws of a case sample the same bytes; the top byte is taken because the low
        // bits repeat after short periods.
        seed = seed * 1664525u + 1013904223u;
        b = u8(seed >> 24);
    }
    return image;
}

// One combination of state for Draw. The base case fills these fields by position and stops before
// the defaulted ones, so a new field belongs at the end with a default that leaves the existing
// cases as they are.
struct Case {
    const char* name;
    GXTexFilter minFilter, magFilter;
    GXTexWrapMode wrap;
    GXTevMode tev;
    GXTevScale scale;
    GXBool zEnable;
    GXCompare zFunc;
    GXBool zUpdate, zBeforeTex;
    GXCompare alphaFunc; // against 100
    GXBlendMode blend;
    GXBlendFactor src, dst;
    GXFogType fog;
    GXPixelFmt format;
    GXBool colorUpdate, alphaUpdate;
    f32 uvScale; // texture repeats over the quad
    bool screen = false;      // an orthographic draw (its triangles screen-space)
    bool shaded = false;      // a colour per corner rather than one for the quad
    bool alphaColour = false; // the colour is the vertex colour times the texel's alpha
    f32 size = 8;             // half the quad's side
};

// A tilted quad across the view (its depth changes along both axes), over a background of its
// own depths so that depth tests pass in places and fail in others.
Result Draw(const Case& c) {
    alignas(32) static u8 fifo[0x10000];
    sdkctl_gx_reset();
    GXInit(fifo, sizeof(fifo));
    gxvi_test::SetUpVertexColouredScreen();
    GXSetPixelFmt(c.format, GX_ZC_LINEAR);
    const f32 n = 0.5f, f = 50.0f;
    // With n = 0.5 and f = 50, clip z over w runs from -1 at z = -0.5 to 0 at z = -50, the range
    // GX clips to. The x and y scales of 1 make the view as wide as it is deep: at z = -14 it
    // spans x from -14 to 14.
    f32 proj[4][4] = {
        {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, n / (n - f), f * n / (n - f)}, {0, 0, -1, 0}};
    // Orthographic: x and y over -9..9, depth 0.55 at z = -5 to 0.1 at z = -14.
    f32 ortho[4][4] = {{1.0f / 9, 0, 0, 0}, {0, 1.0f / 9, 0, 0}, {0, 0, 0.05f, -0.2f}, {0, 0, 0, 1}};
    // Depth runs opposite ways in the two projections: the quad's near edge (z = -5) has the
    // smaller depth in perspective and the larger one in the orthographic draw.
    if (c.screen)
        GXSetProjection(ortho, GX_ORTHOGRAPHIC);
    else
        GXSetProjection(proj, GX_PERSPECTIVE);
    GXSetViewport(0, 0, kSize, kSize, 0, 1);
    GXSetScissor(0, 0, kSize, kSize);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    // The background: a plane tilted the other way, writing its depth.
    GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
    // This plane recedes from left (-6) to right (-14), while the tested quad comes nearer from
    // top (-14) to bottom (-5). The two therefore cross on the screen, and a depth test changes
    // its answer along that line.
    const f32 back[4][3] = {{-9, 9, -6}, {9, 9, -14}, {9, -9, -14}, {-9, -9, -6}};
    const u32 backColours[4] = {0x80402010, 0x10408080, 0xF0A05040, 0x205090C0};
    // Drawn before GX_VA_TEX0 is enabled below: these vertices carry a position and a colour only,
    // and what is sent must match the vertex description.
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    for (int i = 0; i < 4; ++i) {
        GXPosition3f32(back[i][0], back[i][1], back[i][2]);
        GXColor1u32(backColours[i]);
    }
    GXEnd();

    GXTexObj obj;
    GXInitTexObj(&obj, Texels(), 64, 64, GX_TF_RGBA8, c.wrap, c.wrap, GX_TRUE);
    // The maximum LOD of 6 is the 1 x 1 level of a 64 x 64 texture (six halvings).
    GXInitTexObjLOD(&obj, c.minFilter, c.magFilter, 0, 6, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(&obj, GX_TEXMAP0);
    GXSetNumTexGens(1);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, GX_FALSE,
                      GX_PTIDENTITY);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, c.tev);
    // GXSetTevOp sets the whole stage, its scale included, so the scale and the inputs below have
    // to be changed after it. Only the colour is scaled, and the result is clamped.
    if (c.scale != GX_CS_SCALE_1)
        GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, c.scale, GX_TRUE, GX_TEVPREV);
    if (c.alphaColour) {
        // The stage computes d + (1 - c) * a + c * b. With a and d zero this leaves the vertex
        // colour times the texel's alpha, and the alpha stage passes the texel's alpha on through
        // d.
        GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_RASC, GX_CC_TEXA, GX_CC_ZERO);
        GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
    }
    GXSetZMode(c.zEnable, c.zFunc, c.zUpdate);
    GXSetZCompLoc(c.zBeforeTex);
    // The second comparison lets everything through, so with AND the first one against 100 decides
    // alone. The texels' alphas are scattered, so a GREATER or LESS test keeps some pixels and
    // drops others.
    GXSetAlphaCompare(c.alphaFunc, 100, GX_AOP_AND, GX_ALWAYS, 0);
    GXSetBlendMode(c.blend, c.src, c.dst, GX_LO_COPY);
    GXSetColorUpdate(c.colorUpdate);
    GXSetAlphaUpdate(c.alphaUpdate);
    // The linear range from 2 to 20 encloses the quad's distances of 5 to 14, so fog changes
    // across the quad without reaching either end.
    GXSetFog(c.fog, GXColor{30, 60, 200, 0}, 2, 20, n, f);
    GXSetGPMetric(GX_PERF0_PIXELS, GX_PERF1_TEXELS);
    // Cleared after the background, so that its pixels do not count towards the quad's.
    GXClearGPMetric();
    // One colour for the whole quad, as a lit face gets (or one per corner).
    const f32 quad[4][3] = {{-1, 1, -14}, {1, 1, -14}, {1, -1, -5}, {-1, -1, -5}};
    const f32 uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const u32 shades[4] = {0xC08060B0, 0x40C0A0FF, 0xFF204080, 0x80808020};
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    for (int i = 0; i < 4; ++i) {
        // The size scales x and y but not z, so a small quad keeps the full range of depths. At
        // size 8 in perspective the near edge reaches 8 / 5 = 1.6 times the half view, past both
        // sides of the screen.
        GXPosition3f32(quad[i][0] * c.size, quad[i][1] * c.size, quad[i][2]);
        GXColor1u32(c.shaded ? shades[i] : 0xC08060B0);
        // The offsets push the coordinates outside 0..1 even at a scale of 1 (s from -0.3 to 0.7,
        // t from 0.2 to 1.2), so the wrap mode matters in each case.
        GXTexCoord2f32(uv[i][0] * c.uvScale - 0.3f, uv[i][1] * c.uvScale + 0.2f);
    }
    GXEnd();
    Result r;
    GXReadGPMetric(&r.pixels, &r.texels);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            // Rows lie a full EFB width apart, not kSize, at four bytes a pixel.
            const u8* p = sdkctl_gx_efb() + (size_t(y) * SDK_GX_EFB_WIDTH + x) * 4;
            r.color.push_back(u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]);
            r.depth.push_back(sdkctl_gx_efb_depth(u32(x), u32(y)));
        }
    return r;
}

// Each case is drawn twice with the same state, first with the quick fill switched off and then
// with it on, and the results must match exactly. Cases marked as the general stage's must match
// as well: the switch may not change them.
TEST(QuickFill, GivesTheGeneralPixelStagesPixelsDepthsAndCounters) {
    const Case base = {"sky: replace, bilinear, clamped, depth tested without update",
                       GX_LINEAR, GX_LINEAR, GX_CLAMP, GX_REPLACE, GX_CS_SCALE_1, GX_TRUE,
                       GX_LEQUAL, GX_FALSE, GX_TRUE, GX_ALWAYS, GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO,
                       GX_FOG_NONE, GX_PF_RGBA6_Z24, GX_TRUE, GX_TRUE, 1.0f};
    std::vector<Case> cases = {base};
    // Starts each case from a fresh copy of the base, so changes do not carry over from one case
    // to the next and a case lists only what differs.
    auto with = [&](const char* name, auto change) {
        cases.push_back(base);
        cases.back().name = name;
        change(cases.back());
    };
    with("modulated by the vertex colour, mipmapped, repeated, fogged", [](Case& c) {
        c.tev = GX_MODULATE;
        c.minFilter = GX_LIN_MIP_NEAR;
        c.wrap = GX_REPEAT;
        // Twelve repeats are 768 texels; over the far edge, about 73 pixels wide in perspective,
        // that is some 10 texels a pixel, so smaller levels get sampled.
        c.uvScale = 12;
        c.fog = GX_FOG_EXP2;
        c.zUpdate = GX_TRUE;
    });
    with("doubled, multiplied into the frame", [](Case& c) {
        c.tev = GX_MODULATE;
        c.scale = GX_CS_SCALE_2;
        c.blend = GX_BM_BLEND;
        // Source times destination colour plus nothing: the frame is multiplied by the texture.
        c.src = GX_BL_DSTCLR;
        c.dst = GX_BL_ZERO;
    });
    with("nearest, repeated, alpha tested, depth after the texture", [](Case& c) {
        c.minFilter = c.magFilter = GX_NEAR;
        c.wrap = GX_REPEAT;
        c.uvScale = 3;
        c.alphaFunc = GX_GREATER;
        c.zUpdate = GX_TRUE;
        // With the depth compare after texturing, a pixel dropped by the alpha test leaves the old
        // depth in place; in the next case the depth is written before that test.
        c.zBeforeTex = GX_FALSE;
    });
    with("alpha tested, depth before the texture and updated", [](Case& c) {
        c.alphaFunc = GX_LESS;
        c.zUpdate = GX_TRUE;
        c.tev = GX_MODULATE;
    });
    with("greater depth", [](Case& c) { c.zFunc = GX_GREATER; });
    with("no depth test", [](Case& c) { c.zEnable = GX_FALSE; });
    with("RGB8 frame, alpha blended", [](Case& c) {
        c.format = GX_PF_RGB8_Z24;
        c.blend = GX_BM_BLEND;
        c.src = GX_BL_SRCALPHA;
        c.dst = GX_BL_INVSRCALPHA;
    });
    with("colour kept, alpha written", [](Case& c) { c.colorUpdate = GX_FALSE; });
    with("alpha kept, mirrored (the general stage)", [](Case& c) {
        c.alphaUpdate = GX_FALSE;
        c.wrap = GX_MIRROR;
        c.uvScale = 3;
    });
    with("the texel's alpha in the colour (the general stage)", [](Case& c) { c.tev = GX_DECAL; });
    with("blended mip levels (the general stage)", [](Case& c) {
        c.minFilter = GX_LIN_MIP_LIN;
        c.uvScale = 12;
    });
    with("modulated, alpha blended, scaled, repeated (the badge of a screen overlay)", [](Case& c) {
        c.screen = true;
        c.tev = GX_MODULATE;
        c.scale = GX_CS_SCALE_2;
        c.wrap = GX_REPEAT;
        c.zFunc = GX_ALWAYS;
        c.blend = GX_BM_BLEND;
        c.src = GX_BL_SRCALPHA;
        c.dst = GX_BL_INVSRCALPHA;
    });
    with("screen-space, modulated, added (a lens flare)", [](Case& c) {
        c.screen = true;
        c.tev = GX_MODULATE;
        c.zFunc = GX_ALWAYS;
        c.blend = GX_BM_BLEND;
        c.src = GX_BL_ONE;
        c.dst = GX_BL_ONE;
    });
    with("screen-space, nearest, repeated, alpha tested, depth after the texture, fogged",
         [](Case& c) {
             c.screen = true;
             c.minFilter = c.magFilter = GX_NEAR;
             c.wrap = GX_REPEAT;
             c.uvScale = 3;
             c.alphaFunc = GX_GREATER;
             c.zUpdate = GX_TRUE;
             c.zBeforeTex = GX_FALSE;
             c.fog = GX_FOG_LIN;
         });
    with("screen-space, depth before the texture, multiplied into an RGB8 frame", [](Case& c) {
        c.screen = true;
        c.format = GX_PF_RGB8_Z24;
        c.zUpdate = GX_TRUE;
        c.tev = GX_MODULATE;
        c.blend = GX_BM_BLEND;
        c.src = GX_BL_DSTCLR;
        c.dst = GX_BL_ZERO;
    });
    with("screen-space, subtracted", [](Case& c) {
        c.screen = true;
        // Subtraction takes the source from the frame and ignores the blend factors, so the base's
        // are left.
        c.blend = GX_BM_SUBTRACT;
    });
    with("screen-space, a colour per corner (the general stage)", [](Case& c) {
        c.screen = true;
        c.shaded = true;
        c.tev = GX_MODULATE;
    });
    with("the texel's alpha times the colour, fogged, added where the frame is dark", [](Case& c) {
        c.alphaColour = true;
        c.fog = GX_FOG_EXP2;
        c.alphaFunc = GX_GREATER;
        c.blend = GX_BM_BLEND;
        // The less bright the frame, the more is added: all of the source over 0, nothing over
        // 255.
        c.src = GX_BL_INVDSTCLR;
        c.dst = GX_BL_ONE;
    });
    with("small triangles, modulated, multiplied, fogged", [](Case& c) {
        c.size = 1.5f;
        c.tev = GX_MODULATE;
        c.zUpdate = GX_TRUE;
        c.fog = GX_FOG_EXP2;
        c.blend = GX_BM_BLEND;
        c.src = GX_BL_DSTCLR;
        c.dst = GX_BL_ZERO;
    });
    with("a colour per corner (the general stage)", [](Case& c) {
        c.shaded = true;
        c.tev = GX_MODULATE;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before Draw, which resets GX: the comparison has a meaning only while this switch
        // outlives that reset. The last pass leaves the quick fill on.
        sdkctl_gx_set_quick_fill(0);
        const Result general = Draw(c);
        sdkctl_gx_set_quick_fill(1);
        const Result quick = Draw(c);
        // Keeps two empty pictures from passing as equal. Full-size quads must fill over half the
        // viewport (8192 pixels); the small one covers under 700 before the depth test, hence its
        // floor of 200.
        EXPECT_GT(general.pixels, c.size < 8 ? 200u : u32(kSize * kSize / 2));
        EXPECT_EQ(general.pixels, quick.pixels);
        EXPECT_EQ(general.texels, quick.texels);
        // Differences are counted and checked once, since a failure for each of 16384 pixels would
        // bury the case's name.
        int colours = 0, depths = 0;
        for (size_t i = 0; i < general.color.size(); ++i) {
            colours += general.color[i] != quick.color[i];
            depths += general.depth[i] != quick.depth[i];
        }
        EXPECT_EQ(colours, 0);
        EXPECT_EQ(depths, 0);
    }
}

} // namespace
