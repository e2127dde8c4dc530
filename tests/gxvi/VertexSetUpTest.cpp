// The set-up of a draw's vertices, read back from the EFB: each half of a colour channel (colour,
// alpha) is lit by its own settings, a channel no TEV stage reads leaves the one that is read
// as it was, the corners of culled, clipped and scissored-away primitives that others share are
// lit and given coordinates as when each primitive is drawn alone, and consecutive draws each
// keep their own alpha compare. Pixels and depths are compared exactly.
#include <gtest/gtest.h>
#include <sdk/gx.h>
#include <sdk/sdkctl.h>

#include "ScreenQuad.h"

#include <math.h>
#include <string.h>

#include <vector>

namespace {

using gxvi_test::Efb;
using gxvi_test::Pixel;

struct Vertex {
    f32 pos[3], nrm[3];
    u32 clr;
};

// The EFB's colours and depths.
struct Picture {
    std::vector<u8> rgba;
    std::vector<u32> depth;
};

// The EFB's colours, and with withDepth its depths (as many as the colours otherwise: 0).
Picture Take(bool withDepth = true) {
    Picture p;
    const u8* e = sdkctl_gx_efb();
    p.rgba.assign(e, e + SDK_GX_EFB_WIDTH * SDK_GX_EFB_HEIGHT * 4);
    p.depth.assign(SDK_GX_EFB_WIDTH * SDK_GX_EFB_HEIGHT, 0);
    if (withDepth)
        for (u32 y = 0; y < SDK_GX_EFB_HEIGHT; ++y)
            for (u32 x = 0; x < SDK_GX_EFB_WIDTH; ++x)
                p.depth[y * SDK_GX_EFB_WIDTH + x] = sdkctl_gx_efb_depth(x, y);
    return p;
}

// Counts the pixels that differ and names the first.
void ExpectSame(const Picture& got, const Picture& want) {
    int differ = 0, first = -1;
    for (size_t i = 0; i < want.depth.size(); ++i)
        if (memcmp(&got.rgba[i * 4], &want.rgba[i * 4], 4) != 0 || got.depth[i] != want.depth[i]) {
            if (first < 0)
                first = int(i);
            ++differ;
        }
    EXPECT_EQ(differ, 0) << "first at (" << first % SDK_GX_EFB_WIDTH << ", "
                         << first / SDK_GX_EFB_WIDTH << ")";
}

// How a channel half is lit.
struct ChanSettings {
    GXBool enable;
    GXColorSrc amb, mat;
    u32 lights;
    GXDiffuseFn diffFn;
    GXAttnFn attnFn;
};

const ChanSettings kSettings[] = {
    {GX_TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_CLAMP, GX_AF_SPOT},
    {GX_TRUE, GX_SRC_VTX, GX_SRC_REG, GX_LIGHT1 | GX_LIGHT2, GX_DF_SIGN, GX_AF_NONE},
    {GX_TRUE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT0 | GX_LIGHT2, GX_DF_NONE, GX_AF_SPOT},
    {GX_TRUE, GX_SRC_VTX, GX_SRC_VTX, GX_LIGHT1, GX_DF_CLAMP, GX_AF_SPEC},
    {GX_FALSE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT0, GX_DF_CLAMP, GX_AF_SPOT},
};

void SetChan(GXChannelID chan, const ChanSettings& s) {
    GXSetChanCtrl(chan, s.enable, s.amb, s.mat, s.lights, s.diffFn, s.attnFn);
}

class VertexSetUp : public testing::Test {
protected:
    alignas(32) static inline u8 s_fifo[0x20000];
    alignas(32) static inline u8 s_texture[32];

    void SetUp() override { Prepare(); }

    // A wide perspective view (near 1, far 20), positions, normals and both
    // colours sent directly, three lights near the mesh, one lit channel read by one TEV
    // stage, depth tested and written, back faces culled.
    static void Prepare() {
        sdkctl_gx_reset();
        GXInit(s_fifo, sizeof(s_fifo));
        gxvi_test::SetUpVertexColouredScreen();
        const f32 a = -1.0f / 19.0f, b = -20.0f / 19.0f;
        f32 proj[4][4] = {{0.5f, 0, 0, 0}, {0, 0.7f, 0, 0}, {0, 0, a, b}, {0, 0, -1, 0}};
        GXSetProjection(proj, GX_PERSPECTIVE);
        f32 id[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
        GXLoadNrmMtxImm(id, GX_PNMTX0);
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
        GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
        GXSetVtxDesc(GX_VA_CLR1, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
        GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
        GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
        GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_CLR1, GX_CLR_RGBA, GX_RGBA8, 0);
        for (GXChannelID c : {GX_COLOR0A0, GX_COLOR1A1}) {
            GXSetChanMatColor(c, GXColor{200, 150, 90, 180});
            GXSetChanAmbColor(c, GXColor{30, 60, 20, 40});
        }
        GXLightObj light;
        // A point light just before the mesh, dimmed with distance.
        memset(&light, 0, sizeof(light));
        GXInitLightColor(&light, GXColor{255, 200, 100, 120});
        GXInitLightPos(&light, 0.5f, 0.3f, -2.5f);
        GXInitLightAttn(&light, 1, 0, 0, 0.6f, 0.15f, 0.05f);
        GXLoadLightObjImm(&light, GX_LIGHT0);
        // A spot from the upper left.
        memset(&light, 0, sizeof(light));
        GXInitLightColor(&light, GXColor{90, 255, 160, 90});
        GXInitLightPos(&light, -2.0f, 2.0f, -1.0f);
        GXInitLightDir(&light, 0.45f, -0.45f, -0.77f);
        GXInitLightSpot(&light, 40, GX_SP_COS2);
        GXInitLightAttnK(&light, 1, 0.02f, 0);
        GXLoadLightObjImm(&light, GX_LIGHT1);
        // A far light from below.
        memset(&light, 0, sizeof(light));
        GXInitLightColor(&light, GXColor{120, 60, 255, 70});
        GXInitLightPos(&light, 0, -1e18f, 0);
        GXInitLightAttn(&light, 1, 0, 0, 1, 0, 0);
        GXLoadLightObjImm(&light, GX_LIGHT2);
        GXSetNumChans(1);
        SetChan(GX_COLOR0A0, kSettings[0]);
        GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
        GXSetCullMode(GX_CULL_BACK);
    }

    // The rasterized colour (0) or its alpha in all three channels (1) of colour channel c.
    static void ShowChannel(int c, bool alpha) {
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL,
                      c == 0 ? GX_COLOR0A0 : GX_COLOR1A1);
        GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO,
                        alpha ? GX_CC_RASA : GX_CC_RASC);
        GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    }

    // A wavy sheet 4 wide and 3 high some 4 to 6 before the eye, normals and colours varying
    // over it: vertex (i, j) of a 9 x 7 grid.
    static Vertex Sheet(int i, int j) {
        Vertex v;
        v.pos[0] = -2.0f + 0.5f * f32(i);
        v.pos[1] = -1.5f + 0.5f * f32(j);
        v.pos[2] = -5.0f + 0.8f * sinf(0.9f * f32(i) + 1.7f * f32(j));
        const f32 n[3] = {0.6f * cosf(1.3f * f32(i)), 0.5f * sinf(f32(i + 2 * j)), 1.0f};
        const f32 len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int k = 0; k < 3; ++k)
            v.nrm[k] = n[k] / len * (j == 3 ? -1.0f : 1.0f); // a row facing away
        v.clr = u32(40 + 25 * i) << 24 | u32(220 - 30 * j) << 16 | u32(90 + 20 * ((i + j) % 7)) << 8 |
                u32(30 + 12 * i + 5 * j);
        return v;
    }

    static void Send(const Vertex& v) {
        GXPosition3f32(v.pos[0], v.pos[1], v.pos[2]);
        GXNormal3f32(v.nrm[0], v.nrm[1], v.nrm[2]);
        GXColor1u32(v.clr);
        GXColor1u32(v.clr);
    }

    static void Draw(GXPrimitive kind, const std::vector<Vertex>& vs) {
        GXBegin(kind, GX_VTXFMT1, u16(vs.size()));
        for (const Vertex& v : vs)
            Send(v);
        GXEnd();
    }

    // The sheet as strips, one a row.
    static void DrawSheet() {
        for (int j = 0; j + 1 < 7; ++j) {
            std::vector<Vertex> strip;
            for (int i = 0; i < 9; ++i) {
                strip.push_back(Sheet(i, j));
                strip.push_back(Sheet(i, j + 1));
            }
            Draw(GX_TRIANGLESTRIP, strip);
        }
    }
};

TEST_F(VertexSetUp, EachHalfOfAChannelIsLitByItsOwnSettings) {
    // Colour lit one way and alpha another show the colour of a channel lit the first way
    // throughout, and the alpha of one lit the second way: each settings for the colour
    // beside the next ones for the alpha.
    const int n = int(sizeof(kSettings) / sizeof(kSettings[0]));
    for (int i = 0; i < n; ++i) {
        const ChanSettings& forColour = kSettings[i];
        {
            const ChanSettings& forAlpha = kSettings[(i + 1) % n];
            SCOPED_TRACE(testing::Message() << "colour " << i << ", alpha " << (i + 1) % n);
            Picture shown[2];
            for (bool alpha : {false, true}) {
                Prepare();
                SetChan(GX_COLOR0A0, alpha ? forAlpha : forColour);
                ShowChannel(0, alpha);
                DrawSheet();
                shown[alpha] = Take(false);
            }
            int lit = 0; // the sheet faces the viewer
            for (size_t k = 0; k < shown[0].rgba.size(); k += 4)
                lit += shown[0].rgba[k] != 0;
            EXPECT_GT(lit, 5000);
            for (bool alpha : {false, true}) {
                Prepare();
                SetChan(GX_COLOR0, forColour);
                SetChan(GX_ALPHA0, forAlpha);
                ShowChannel(0, alpha);
                DrawSheet();
                ExpectSame(Take(false), shown[alpha]);
            }
        }
    }
}

TEST_F(VertexSetUp, AChannelNoStageReadsLeavesTheOneReadAsItWas) {
    const ChanSettings& mine = kSettings[1];
    const ChanSettings& other = kSettings[2];
    SetChan(GX_COLOR0A0, mine);
    ShowChannel(0, false);
    DrawSheet();
    const Picture alone = Take(false);
    // Channel 1 lit as well, not read.
    Prepare();
    GXSetNumChans(2);
    SetChan(GX_COLOR0A0, mine);
    SetChan(GX_COLOR1A1, other);
    ShowChannel(0, false);
    DrawSheet();
    ExpectSame(Take(false), alone);
    // Channel 1 read with those settings, channel 0 lit otherwise (both have the same colours).
    Prepare();
    GXSetNumChans(2);
    SetChan(GX_COLOR0A0, other);
    SetChan(GX_COLOR1A1, mine);
    ShowChannel(1, false);
    DrawSheet();
    ExpectSame(Take(false), alone);
}

TEST_F(VertexSetUp, CornersSharedWithCulledClippedOrHiddenPrimitivesAreSetUpAsAlone) {
    // A texture read at coordinates generated from the position by a texture matrix, so that
    // the coordinates count as well as the colours: an 8 x 4 I8 map, bilinear, repeated.
    for (int i = 0; i < 32; ++i)
        s_texture[i] = u8(37 * i + 11);
    // Strips that fold back on themselves (their triangles face both ways), reach behind the
    // near plane and off the screen, in each primitive kind.
    auto at = [](f32 x, f32 y, f32 z, u32 c) {
        Vertex v;
        v.pos[0] = x, v.pos[1] = y, v.pos[2] = z;
        const f32 n[3] = {0.3f * x, 0.2f * y, 1.0f};
        const f32 len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int k = 0; k < 3; ++k)
            v.nrm[k] = n[k] / len;
        v.clr = c;
        return v;
    };
    std::vector<Vertex> zigzag;
    const f32 xs[] = {-2.5f, -1.5f, -2.0f, -0.5f, -1.0f, 0.5f, 1.5f, 1.0f, 2.5f, 40.0f, 41.0f, 2.0f};
    for (int i = 0; i < 12; ++i) {
        const f32 z = i == 6 || i == 7 ? -0.4f : -4.0f - 0.3f * f32(i % 3);
        zigzag.push_back(at(xs[i], i % 2 ? -1.2f : 1.1f, z, 0x30A0F0FFu + u32(i) * 0x12345600u));
        zigzag.push_back(at(xs[i] + 0.4f, i % 2 ? 0.9f : -0.8f, z - 0.5f,
                            0xF0602080u + u32(i) * 0x0B1D2F00u));
    }
    // The strip as a triangle list, which repeats the corners; a repeat differing from the
    // first in one byte only (the last colour's alpha) is a corner of its own.
    std::vector<Vertex> list;
    for (size_t i = 0; i + 2 < zigzag.size(); ++i)
        for (size_t k : {i & 1 ? i + 1 : i, i & 1 ? i : i + 1, i + 2}) {
            list.push_back(zigzag[k]);
            if (i % 4 == 3 && k == i + 2)
                list.back().clr ^= 1;
        }
    struct Case {
        const char* what;
        GXPrimitive kind;
        const std::vector<Vertex>& vertices;
    } cases[] = {
        {"strip", GX_TRIANGLESTRIP, zigzag},
        {"fan", GX_TRIANGLEFAN, zigzag},
        {"quads", GX_QUADS, zigzag},
        {"list", GX_TRIANGLES, list},
        {"line strip", GX_LINESTRIP, zigzag},
    };
    auto prepare = [] {
        Prepare();
        GXSetNumChans(2);
        SetChan(GX_COLOR0A0, kSettings[0]);
        SetChan(GX_COLOR1A1, kSettings[1]);
        GXTexObj obj;
        GXInitTexObj(&obj, s_texture, 8, 4, GX_TF_I8, GX_REPEAT, GX_REPEAT, GX_FALSE);
        GXInitTexObjLOD(&obj, GX_LINEAR, GX_LINEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
        GXLoadTexObj(&obj, GX_TEXMAP0);
        const f32 m[3][4] = {{0.7f, 0.2f, 0, 0.1f}, {-0.3f, 0.9f, 0.1f, 0.4f}, {0, 0, 1, 0}};
        GXLoadTexMtxImm(m, GX_TEXMTX0, GX_MTX2x4);
        GXSetNumTexGens(1);
        GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_POS, GX_TEXMTX0, GX_FALSE,
                          GX_PTIDENTITY);
        // Both channels and the texel: (texel x colour 0) + colour 1's alpha.
        GXSetNumTevStages(2);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
        GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
        GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR1A1);
        GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_RASA, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV);
        GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t n = c.kind == GX_QUADS ? c.vertices.size() / 4 * 4 : c.vertices.size();
        const std::vector<Vertex> vs(c.vertices.begin(), c.vertices.begin() + long(n));
        prepare();
        Draw(c.kind, vs);
        const Picture together = Take();
        // Each primitive drawn alone, its corners in the order the kind gives them.
        prepare();
        auto alone = [&](std::initializer_list<size_t> corners) {
            std::vector<Vertex> one;
            for (size_t k : corners)
                one.push_back(vs[k]);
            Draw(corners.size() == 2 ? GX_LINES : GX_TRIANGLES, one);
        };
        switch (c.kind) {
        case GX_TRIANGLESTRIP:
            for (size_t i = 0; i + 2 < n; ++i)
                i & 1 ? alone({i + 1, i, i + 2}) : alone({i, i + 1, i + 2});
            break;
        case GX_TRIANGLEFAN:
            for (size_t i = 1; i + 1 < n; ++i)
                alone({0, i, i + 1});
            break;
        case GX_QUADS:
            for (size_t i = 0; i + 3 < n; i += 4) {
                alone({i, i + 1, i + 2});
                alone({i, i + 2, i + 3});
            }
            break;
        case GX_TRIANGLES:
            for (size_t i = 0; i + 2 < n; i += 3)
                alone({i, i + 1, i + 2});
            break;
        default:
            for (size_t i = 0; i + 1 < n; ++i)
                alone({i, i + 1});
            break;
        }
        ExpectSame(together, Take());
        // Something was drawn, and for triangles culling left some out.
        int drawn = 0;
        for (size_t i = 0; i < together.depth.size(); ++i)
            drawn += together.depth[i] != 0xFFFFFF;
        EXPECT_GT(drawn, 1000);
        if (c.kind != GX_LINESTRIP) {
            prepare();
            GXSetCullMode(GX_CULL_NONE);
            Draw(c.kind, vs);
            EXPECT_NE(Take(false).rgba, together.rgba);
        }
    }
}

TEST_F(VertexSetUp, ConsecutiveDrawsEachKeepTheirAlphaCompare) {
    gxvi_test::SetUpVertexColouredScreen();
    auto quad = [](f32 x0, f32 y0, u32 color) {
        const f32 xs[4] = {x0, x0 + 8, x0 + 8, x0}, ys[4] = {y0, y0, y0 + 8, y0 + 8};
        for (int i = 0; i < 4; ++i) {
            GXPosition2f32(xs[i], ys[i]);
            GXColor1u32(color);
        }
    };
    struct Case {
        GXCompare comp0;
        u8 ref0;
        GXAlphaOp op;
        GXCompare comp1;
        u8 ref1;
        bool passes100, passes200;
    } cases[] = {
        {GX_GREATER, 150, GX_AOP_AND, GX_ALWAYS, 0, false, true},
        {GX_LESS, 150, GX_AOP_AND, GX_ALWAYS, 0, true, false},
        {GX_GREATER, 150, GX_AOP_AND, GX_ALWAYS, 0, false, true},
        {GX_GREATER, 50, GX_AOP_AND, GX_LESS, 150, true, false},
        {GX_GREATER, 50, GX_AOP_XOR, GX_LESS, 150, false, true},
        {GX_EQUAL, 100, GX_AOP_OR, GX_EQUAL, 200, true, true},
        {GX_NEVER, 0, GX_AOP_XNOR, GX_GEQUAL, 200, true, false},
    };
    // All queued before anything is read.
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        GXSetAlphaCompare(c.comp0, c.ref0, c.op, c.comp1, c.ref1);
        GXBegin(GX_QUADS, GX_VTXFMT0, 8);
        quad(0, f32(10 * i), 0xFF000064);
        quad(10, f32(10 * i), 0x00FF00C8);
        GXEnd();
    }
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Efb(4, int(10 * i) + 4).r, cases[i].passes100 ? 255 : 0);
        EXPECT_EQ(Efb(14, int(10 * i) + 4).g, cases[i].passes200 ? 255 : 0);
    }
}

} // namespace
