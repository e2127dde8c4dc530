// What the rasterizer leaves in the embedded frame buffer, and the display copy as the video
// interface presents it.
#include <gtest/gtest.h>
#include <sdk/gx.h>
#include <sdk/sdkctl.h>
#include <sdk/vi.h>
#include <sdk/gxtexdecode.h>

#include "ScreenQuad.h"

#include <string.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

using gxvi_test::Efb;
using gxvi_test::Pixel;

// Reads one pixel of a presented frame, whose rows are f->width pixels apart. The caller keeps x
// and y inside the frame, as nothing here checks them.
Pixel FramePixel(const sdk_vi_frame* f, int x, int y) {
    const u8* p = f->rgba + (size_t(y) * f->width + x) * 4;
    return Pixel{p[0], p[1], p[2], p[3]};
}

// Starts each test from reset VI and GX state with a screen on which positions are pixels. The
// tests then change state freely, as nothing is carried into the next one.
class Raster : public testing::Test {
protected:
    alignas(32) static inline u8 s_fifo[0x20000];

    void SetUp() override {
        // Frame numbers start again from 0, which the tests rely on when they ask for frame 0 or
        // expect a count of 1.
        sdkctl_vi_reset();
        sdkctl_gx_reset();
        GXInit(s_fifo, sizeof(s_fifo));
        gxvi_test::SetUpVertexColouredScreen();
    }

    // A quad with corners clockwise from the top left; per-corner colours; texture coordinates
    // from (0, 0) to (span, span).
    static void Quad(f32 x0, f32 y0, f32 x1, f32 y1, const u32 c[4], bool textured = false,
                     f32 span = 1) {
        const f32 xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
        const f32 s[4] = {0, span, span, 0}, t[4] = {0, 0, span, span};
        // The attributes go out in GX's fixed order of position, colour, texture coordinate.
        // 'textured' must agree with whether GX_VA_TEX0 is enabled, or the vertices would be
        // misread.
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        for (int i = 0; i < 4; ++i) {
            GXPosition2f32(xs[i], ys[i]);
            GXColor1u32(c[i]);
            if (textured)
                GXTexCoord2f32(s[i], t[i]);
        }
        GXEnd();
    }
    // Sends no texture coordinates, so it fits only while GX_VA_TEX0 is off.
    static void Quad(f32 x0, f32 y0, f32 x1, f32 y1, u32 color) {
        const u32 c[4] = {color, color, color, color};
        Quad(x0, y0, x1, y1, c);
    }
};

// Pixel centres lie at halves: from 10 to 50 the centres 10.5 to 49.5 are inside, so columns 10 to
// 49 and rows 10 to 29 are filled, and the right and bottom bounds are left out.
TEST_F(Raster, ColouredQuadCoversItsPixelsByTheTopLeftRule) {
    Quad(10, 10, 50, 30, 0xFF0000FF);
    const Pixel red = {255, 0, 0, 255}, black = {0, 0, 0, 255};
    EXPECT_EQ(Efb(10, 10), red);
    EXPECT_EQ(Efb(49, 29), red);
    EXPECT_EQ(Efb(30, 20), red);
    EXPECT_EQ(Efb(50, 20), black);
    EXPECT_EQ(Efb(30, 30), black);
    EXPECT_EQ(Efb(9, 10), black);
    EXPECT_EQ(Efb(10, 9), black);
    int n = 0;
    sdkctl_gx_problems(&n);
    EXPECT_EQ(n, 0);
}

// Red, green and blue rise from 0 at the left to 255 at x = 256. Sampled at its centre, pixel 128
// gets 128.5 / 256 * 255 = 128, and the last pixel 254.5 rather than 255.
TEST_F(Raster, VertexColoursAreInterpolated) {
    const u32 c[4] = {0x000000FF, 0xFFFFFFFF, 0xFFFFFFFF, 0x000000FF};
    Quad(0, 0, 256, 8, c);
    EXPECT_NEAR(Efb(0, 4).r, 0, 1);
    EXPECT_NEAR(Efb(128, 4).g, 128, 1);
    EXPECT_NEAR(Efb(255, 4).b, 254, 1);
}

TEST_F(Raster, WithPixelsOffDrawsAreRecordedButNothingIsWritten) {
    sdkctl_gx_set_pixels(0);
    Quad(10, 10, 50, 30, 0xFF0000FF);
    sdkctl_gx_set_pixels(1);
    int n = 0;
    // No frame has been presented yet, so the frame count is also the number of the frame now
    // being drawn, and the draws are looked up under it.
    const sdk_gx_draw* d = sdkctl_gx_draws(sdkctl_vi_frame_count(), &n);
    ASSERT_EQ(n, 1);
    // Corner 2 is the bottom right one, so its x is the quad's x1.
    EXPECT_EQ(d[0].v[2].pos[0], 50.0f);
    EXPECT_EQ(Efb(20, 20), (Pixel{0, 0, 0, 255}));
    Quad(10, 10, 50, 30, 0xFF0000FF);
    EXPECT_EQ(Efb(20, 20), (Pixel{255, 0, 0, 255}));
}

TEST_F(Raster, CullingFollowsTheWinding) {
    GXSetCullMode(GX_CULL_BACK);
    Quad(0, 0, 8, 8, 0xFFFFFFFF);  // clockwise: front
    // With x0 greater than x1 the same corner order runs anticlockwise on the screen.
    Quad(28, 0, 20, 8, 0xFFFFFFFF); // mirrored: back
    EXPECT_EQ(Efb(4, 4).r, 255);
    EXPECT_EQ(Efb(24, 4).r, 0);
    GXSetCullMode(GX_CULL_FRONT);
    Quad(40, 0, 48, 8, 0xFFFFFFFF);
    EXPECT_EQ(Efb(44, 4).r, 0);
}

// A 4 x 4 RGBA8 texture (one tile): texel (x, y) has red 40x + 10, green 40y + 10.
std::vector<u8> MakeTexture() {
    // An RGBA8 tile is 64 bytes: sixteen alpha and red pairs, then sixteen green and blue pairs.
    // Texel (3, 1) has i = 14, so its red of 130 is at byte 15 and its green of 50 at byte 46.
    std::vector<u8> tile(64, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            int i = (y * 4 + x) * 2;
            tile[i] = 255;                   // A
            tile[i + 1] = u8(40 * x + 10);   // R
            tile[32 + i] = u8(40 * y + 10);  // G
            tile[32 + i + 1] = 200;          // B
        }
    return tile;
}

TEST_F(Raster, TexturedQuadSamplesTheDecodedTexture) {
    // GX wants images on 32-byte boundaries, which a vector's storage does not promise, so the
    // tile is copied into an aligned array.
    alignas(32) static u8 image[64];
    std::vector<u8> tex = MakeTexture();
    memcpy(image, tex.data(), 64);
    GXTexObj obj;
    GXInitTexObj(&obj, image, 4, 4, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
    GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(&obj, GX_TEXMAP0);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetNumTexGens(1);
    GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, GX_FALSE, GX_PTIDENTITY);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
    const u32 white[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    // Four texels over 40 pixels give ten pixels to a texel: pixel (35, 15) falls in texel (3, 1),
    // with red 40 * 3 + 10 = 130 and green 50.
    Quad(0, 0, 40, 40, white, true);
    EXPECT_EQ(Efb(5, 5), (Pixel{10, 10, 200, 255}));
    EXPECT_EQ(Efb(35, 15), (Pixel{130, 50, 200, 255}));
    EXPECT_EQ(Efb(15, 39), (Pixel{50, 130, 200, 255}));

    // Modulated by a half-grey vertex colour; a second stage adds register 0 (as a, with c 0).
    GXSetNumTevStages(2);
    // The second stage works on registers alone, so it names no coordinate, map or vertex colour.
    GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
    GXSetTevColor(GX_TEVREG0, GXColor{20, 0, 0, 0});
    GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_C0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV);
    GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    // Hands the first stage's alpha on unchanged; the last stage's output is what reaches the
    // frame, so it has to set alpha too.
    GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
    GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    const u32 grey[4] = {0x808080FF, 0x808080FF, 0x808080FF, 0x808080FF};
    Quad(100, 0, 140, 40, grey, true);
    Pixel p = Efb(105, 5);
    // Texel (0, 0) is (10, 10, 200). Halved by the grey it is about (5, 5, 100), and the second
    // stage lifts red alone to 25.
    EXPECT_NEAR(p.r, 10 * 128 / 255 + 20, 1);
    EXPECT_NEAR(p.g, 10 * 128 / 255, 1);
    EXPECT_NEAR(p.b, 200 * 128 / 255, 1);
}

// A 16 x 16 RGB565 texture whose five levels are solid red, green, blue, white and black.
const u16 kLevelColour[5] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000};
// The same five colours widened to eight bits a channel, in the same order: index n is level n in
// both arrays.
const Pixel kLevelPixel[5] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255},
                              {255, 255, 255, 255}, {0, 0, 0, 255}};

// Lays the five levels end to end, as GX finds them from the address of level 0. They take 512,
// 128, 32, 32 and 32 bytes, 736 in all: the 2 x 2 and 1 x 1 levels still fill a whole 4 x 4 tile.
u8* MipChain() {
    alignas(32) static u8 chain[1024];
    u8* at = chain;
    for (int level = 0, side = 16; level < 5; ++level, side /= 2) {
        const u32 bytes = GXGetTexBufferSize(u16(side), u16(side), GX_TF_RGB565, GX_FALSE, 0);
        for (u32 i = 0; i < bytes; i += 2) {
            // Texture data is big-endian, so the high byte goes first whatever the host's order.
            at[i] = u8(kLevelColour[level] >> 8);
            at[i + 1] = u8(kLevelColour[level]);
        }
        at += bytes;
    }
    // Checks that the sum of the separate levels agrees with the size given for the whole chain.
    EXPECT_EQ(size_t(at - chain), GXGetTexBufferSize(16, 16, GX_TF_RGB565, GX_TRUE, 5));
    return chain;
}

TEST_F(Raster, TheLevelOfDetailFollowsTheCoordinatesRateOfChangeOnTheScreen) {
    u8* chain = MipChain();
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetNumTexGens(1);
    GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, GX_FALSE, GX_PTIDENTITY);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    // An 8 x 8 quad over span texture widths: level 0 moves 16 x span / 8 texels a pixel, so
    // the level of detail is log2(2 span).
    const struct Case {
        const char* what;
        // Sets the level: a span of 4 moves 16 * 4 / 8 = 8 texels a pixel, which is LOD 3. The odd
        // spans aim between levels: 1.3195 gives log2(2.639) = 1.4 and 1.5157 gives 1.6, on either
        // side of the point where the nearest level changes.
        f32 span;
        // At LOD 1.5 with the levels blended, half of level 1's green and half of level 2's blue
        // make (0, 128, 128).
        Pixel expected;
        GXTexFilter minFilter = GX_LIN_MIP_NEAR;
        // The default range of 0 to 4 takes in all five levels; a bias is added to the computed
        // LOD, so bias 1 turns LOD 1 into level 2.
        f32 bias = 0, minLod = 0, maxLod = 4;
        GXBool mipmap = GX_TRUE;
    } cases[] = {
        {"magnified", 0.25f, kLevelPixel[0]},
        {"one to one", 0.5f, kLevelPixel[0]},
        {"LOD 1", 1, kLevelPixel[1]},
        {"LOD 2", 2, kLevelPixel[2]},
        {"LOD 3", 4, kLevelPixel[3]},
        {"LOD 5, clamped to the last level", 16, kLevelPixel[4]},
        {"LOD 1.4, nearest level", 1.3195f, kLevelPixel[1]},
        {"LOD 1.6, nearest level", 1.5157f, kLevelPixel[2]},
        {"LOD 1.6, point mip point", 1.5157f, kLevelPixel[2], GX_NEAR_MIP_NEAR},
        {"bias 1", 1, kLevelPixel[2], GX_LIN_MIP_NEAR, 1},
        {"maximum LOD 1", 4, kLevelPixel[1], GX_LIN_MIP_NEAR, 0, 0, 1},
        {"minimum LOD 2", 0.5f, kLevelPixel[2], GX_LIN_MIP_NEAR, 0, 2, 4},
        {"LOD 1.5, two levels blended", 1.41421356f, {0, 128, 128, 255}, GX_LIN_MIP_LIN},
        {"LOD 1.5, point filtered", 1.41421356f, {0, 128, 128, 255}, GX_NEAR_MIP_LIN},
        {"no mip filter", 4, kLevelPixel[0], GX_LINEAR},
        {"no mipmap", 4, kLevelPixel[0], GX_LIN_MIP_NEAR, 0, 0, 0, GX_FALSE},
        // A range of one LOD, or a minimum above the maximum, gives that minimum whatever the
        // coordinates do (here beyond the chain the maximum leaves: its last level).
        {"LOD range 2 to 2, magnified", 0.25f, kLevelPixel[2], GX_LIN_MIP_NEAR, 0, 2, 2},
        {"LOD range 2 to 2, minified", 16, kLevelPixel[2], GX_LIN_MIP_NEAR, 0, 2, 2},
        {"LOD range 3 to 1", 0.25f, kLevelPixel[1], GX_LIN_MIP_NEAR, 0, 3, 1},
    };
    const u32 white[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    for (const Case& c : cases) {
        GXTexObj obj;
        GXInitTexObj(&obj, chain, 16, 16, GX_TF_RGB565, GX_REPEAT, GX_REPEAT, c.mipmap);
        GXInitTexObjLOD(&obj, c.minFilter, GX_LINEAR, c.minLod, c.maxLod, c.bias, GX_FALSE,
                        GX_FALSE, GX_ANISO_1);
        GXLoadTexObj(&obj, GX_TEXMAP0);
        // Each case draws over the same 8 x 8 pixels, so what the previous case left there is
        // replaced.
        Quad(0, 0, 8, 8, white, true, c.span);
        // Corners, edges and middle: whichever way the quad is split, both of its triangles are
        // sampled, and the level has to be the same throughout.
        for (int y : {0, 3, 7})
            for (int x : {0, 4, 7}) {
                const Pixel p = Efb(x, y);
                EXPECT_NEAR(p.r, c.expected.r, 1) << c.what << " at " << x << ", " << y;
                EXPECT_NEAR(p.g, c.expected.g, 1) << c.what;
                EXPECT_NEAR(p.b, c.expected.b, 1) << c.what;
            }
    }
    // Checked once for the whole table: even a minimum LOD above the maximum is no reported
    // problem.
    int n = 0;
    sdkctl_gx_problems(&n);
    EXPECT_EQ(n, 0);
}

// Runs good and bad texture objects through GXInitTexObj and GXLoadTexObj and compares the
// reported text. Each bad one must give exactly one problem, so loading an object whose set-up was
// already reported must not add a second.
TEST_F(Raster, TextureObjectsGxCannotSampleAreReported) {
    alignas(32) static u8 image[2048];
    // The last 512 bytes of MEM2: room for level 0 of 16 x 16 RGB565, not for its chain.
    void* arenaEnd = reinterpret_cast<void*>(uintptr_t(0x94000000u - 512));
    GXTexObj obj;
    const struct Case {
        const char* what;
        void* image;
        u16 width, height;
        // A plain number rather than GXTexFmt, so that the table can hold a value that is no
        // texture format; it is cast at the call.
        u32 format;
        // Decides between the last two cases. Level 0 takes 16 * 16 * 2 = 512 bytes and just fits
        // before the arena's end, while the chain of 736 bytes runs 224 past it.
        GXBool mipmap;
        const char* problem; // null: none
    } cases[] = {
        {"a good one", image, 1024, 1, GX_TF_I8, GX_TRUE, nullptr},
        {"misaligned", image + 8, 4, 4, GX_TF_RGBA8, GX_FALSE, "GXInitTexObj: image 0x"},
        {"no width", image, 0, 4, GX_TF_RGBA8, GX_FALSE, "GXInitTexObj: 0x4 is no texture size"},
        {"too high", image, 4, 1025, GX_TF_RGBA8, GX_FALSE, "GXInitTexObj: 4x1025 is no"},
        {"unknown format", image, 4, 4, 7, GX_FALSE, "GXInitTexObj: format 7 cannot be sampled"},
        {"level 0 at the arena's end", arenaEnd, 16, 16, GX_TF_RGB565, GX_FALSE, nullptr},
        {"its chain past the end", arenaEnd, 16, 16, GX_TF_RGB565, GX_TRUE,
         "GXLoadTexObj: the levels from 0x93fffe00 (736 bytes) do not lie in one arena"},
    };
    for (const Case& c : cases) {
        // Problems add up until cleared, and the count below is meant for this case alone.
        sdkctl_gx_clear_problems();
        GXInitTexObj(&obj, c.image, c.width, c.height, GXTexFmt(c.format), GX_CLAMP, GX_CLAMP,
                     c.mipmap);
        GXLoadTexObj(&obj, GX_TEXMAP1);
        int n = 0;
        const sdk_gx_problem* p = sdkctl_gx_problems(&n);
        if (!c.problem) {
            // The text is read only when there is a problem, as an empty list has no first entry.
            EXPECT_EQ(n, 0) << c.what << ": " << (n ? p[0].text : "");
            continue;
        }
        ASSERT_EQ(n, 1) << c.what;
        // Matches the start of the message only, so the table can leave out what follows, such as
        // the address of the misaligned image.
        EXPECT_EQ(std::string(p[0].text).find(c.problem), 0u) << c.what << ": " << p[0].text;
    }
    // Anisotropy is recorded only.
    GXInitTexObjMaxAniso(&obj, GX_ANISO_4);
    // The object is still the one from the last case, whose load was reported; its state is
    // expected to be recorded all the same.
    GXLoadTexObj(&obj, GX_TEXMAP1);
    EXPECT_EQ(sdkctl_gx_current_state()->texmap[1].aniso, GX_ANISO_4);
}

TEST_F(Raster, AlphaBlendAndAlphaCompare) {
    Quad(0, 0, 64, 64, 0x0000FFFF);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
    // Alpha 0x80 is 128 / 255, so red becomes 128 and the blue below keeps 127 / 255 of its value.
    Quad(0, 0, 32, 64, 0xFF000080);
    Pixel p = Efb(10, 10);
    EXPECT_NEAR(p.r, 128, 1);
    EXPECT_EQ(p.g, 0);
    EXPECT_NEAR(p.b, 127, 1);
    // The second comparison never passes, so the first decides alone.
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
    GXSetAlphaCompare(GX_GREATER, 200, GX_AOP_OR, GX_NEVER, 0);
    // Alpha 128 is not above 200, so this quad leaves the blue in place; the next one, at 240,
    // passes and is written without blending.
    Quad(32, 0, 48, 64, 0x00FF0080);
    Quad(48, 0, 64, 64, 0x00FF00F0);
    EXPECT_EQ(Efb(40, 10), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(Efb(56, 10), (Pixel{0, 255, 0, 255}));
}

// A flat colour blended over a gradient: each pixel blends with what lies under it.
TEST_F(Raster, FlatColourBlendsWithEachPixelBelowIt) {
    const u32 ramp[4] = {0x000000FF, 0xFF0000FF, 0xFF0000FF, 0x000000FF};
    Quad(0, 0, 256, 4, ramp);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
    Quad(0, 0, 256, 4, 0x0000FF80);
    for (int x : {0, 64, 128, 255}) {
        SCOPED_TRACE(x);
        // The flat colour has no red, so what remains is 127 / 255 of the ramp below: at x = 128
        // the ramp holds 127 and 63 is left. Reusing one blended result along the row would fail
        // at the other columns.
        EXPECT_NEAR(Efb(x, 2).r, (x * 255 / 256) * 127 / 255, 2);
        EXPECT_NEAR(Efb(x, 2).b, 128, 1);
    }
}

TEST_F(Raster, ScissorLimitsThePixelsWritten) {
    // Left, top, width and height: columns 20 to 29 and rows 30 to 34 stay writable.
    GXSetScissor(20, 30, 10, 5);
    Quad(0, 0, 640, 456, 0xFFFFFFFF);
    EXPECT_EQ(Efb(20, 30).r, 255);
    EXPECT_EQ(Efb(29, 34).r, 255);
    EXPECT_EQ(Efb(30, 34).r, 0);
    EXPECT_EQ(Efb(29, 35).r, 0);
    EXPECT_EQ(Efb(19, 30).r, 0);
    u32 l, t, w, h;
    GXGetScissor(&l, &t, &w, &h);
    EXPECT_EQ(w, 10u);
    // The six values are left, top, width, height, near and far. The scissor must not have changed
    // the width and height.
    f32 vp[6];
    GXGetViewportv(vp);
    EXPECT_EQ(vp[2], 640.0f);
    EXPECT_EQ(vp[3], 456.0f);
}

// A triangle seen in perspective (its corners at depths 1, 2 and 3) covers the pixels of the
// same triangle drawn flat on the screen, and its colours are interpolated in depth.
TEST_F(Raster, PerspectiveTrianglesCoverAsFlatOnesAndInterpolateInDepth) {
    // On the 1/16-pixel grid that screen positions are snapped to.
    const f32 px[3] = {12.3125f, 57.6875f, 30.0625f}, py[3] = {9.625f, 15.1875f, 47.875f};
    // Draws the reference triangle at its screen positions. It needs the flat projection, so it
    // has to run before the perspective lambda, which replaces the projection and does not put it
    // back.
    auto flat = [&](u32 color) {
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
        for (int i = 0; i < 3; ++i) {
            GXPosition2f32(px[i], py[i]);
            GXColor1u32(color);
        }
        GXEnd();
    };
    auto perspective = [&](const u32 colors[3]) {
        f32 proj[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -0.5f, -1}, {0, 0, -1, 0}};
        GXSetProjection(proj, GX_PERSPECTIVE);
        // A second vertex format holds the three-component positions, so format 0 keeps the two
        // components that Quad and the flat triangle send.
        GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
        GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
        GXBegin(GX_TRIANGLES, GX_VTXFMT1, 3);
        for (int i = 0; i < 3; ++i) {
            const f32 d = f32(i + 1);
            // Undoes the projection and the 640 x 456 viewport: the divide by w = d cancels the
            // factor d. The third corner at d = 3 has x = (30.0625 / 320 - 1) * 3 = -2.718, which
            // divides back to -0.906 and lands on 30.0625 again.
            GXPosition3f32((px[i] / 320.0f - 1.0f) * d, (1.0f - py[i] / 228.0f) * d, -d);
            GXColor1u32(colors[i]);
        }
        GXEnd();
    };
    // Marks the pixels with any red in a region that holds the whole triangle. Black has none, so
    // the white and black drawn here are told apart.
    auto covered = [] {
        std::vector<bool> in;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 80; ++x)
                in.push_back(Efb(x, y).r != 0);
        return in;
    };
    flat(0xFFFFFFFF);
    const std::vector<bool> flatPixels = covered();
    // Blackens the region so that the second coverage owes nothing to the first. Quad sends flat
    // positions, so this must come before the projection changes.
    Quad(0, 0, 80, 64, 0x000000FF);
    const u32 white[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    perspective(white);
    EXPECT_EQ(covered(), flatPixels);

    // Red only at the nearest corner: at the centroid 255 / (1 + 1/2 + 1/3), not 255 / 3.
    const u32 red[3] = {0xFF0000FF, 0x000000FF, 0x000000FF};
    // The same pixels are covered again, so the red triangle replaces the white one entirely and
    // nothing has to be cleared between them.
    perspective(red);
    // The centroid (33.35, 24.23) falls in pixel (33, 24), which is sampled at its centre a little
    // way off; the tolerance of 4 allows for that. Interpolation without depth would give 85
    // instead of 139.
    const int cx = int((px[0] + px[1] + px[2]) / 3), cy = int((py[0] + py[1] + py[2]) / 3);
    EXPECT_NEAR(Efb(cx, cy).r, 139, 4);
}

TEST_F(Raster, LinesAreOnePixelWideWithColoursInterpolated) {
    const Pixel black = {0, 0, 0, 255};
    // Draws one primitive from a list of points. A colour is taken for each point, so the second
    // list must be at least as long as the first.
    auto line = [](GXPrimitive prim, std::initializer_list<std::pair<f32, f32>> points,
                   std::initializer_list<u32> colours) {
        GXBegin(prim, GX_VTXFMT0, u16(points.size()));
        auto c = colours.begin();
        for (auto [x, y] : points) {
            GXPosition2f32(x, y);
            GXColor1u32(*c++);
        }
        GXEnd();
    };
    // Along x: the pixels whose centres lie from the first end up to the last.
    line(GX_LINES, {{10.5f, 20.5f}, {50.5f, 20.5f}}, {0xFF0000FF, 0x0000FFFF});
    EXPECT_EQ(Efb(9, 20), black);
    EXPECT_EQ(Efb(10, 20), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(Efb(50, 20), black);
    EXPECT_EQ(Efb(30, 19), black);
    EXPECT_EQ(Efb(30, 21), black);
    // Half way: t = 20 / 40.
    EXPECT_NEAR(Efb(30, 20).r, 128, 1);
    EXPECT_NEAR(Efb(30, 20).b, 128, 1);
    // Pixel 49 is 39 of the 40 pixels along, so blue is 255 * 39 / 40 = 248.6.
    EXPECT_NEAR(Efb(49, 20).b, 249, 1);
    // Steep, and as a strip of two segments: exactly one pixel in each row they cross.
    line(GX_LINESTRIP, {{100.5f, 10.5f}, {110.5f, 50.5f}, {90.5f, 90.5f}},
         {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF});
    // Row 50 holds the joint of the two segments: the first leaves out its end and the second
    // takes in its start, so the pixel is lit once. The horizontal line drawn before ends at x =
    // 49, outside the columns searched.
    for (int y = 10; y < 90; ++y) {
        int lit = 0;
        for (int x = 80; x < 120; ++x)
            lit += Efb(x, y).r != 0;
        EXPECT_EQ(lit, 1) << "row " << y;
    }
    EXPECT_EQ(Efb(105, 30).r, 255); // x = 100.5 + 10 x 20 / 40
    int n = 0;
    sdkctl_gx_problems(&n);
    EXPECT_EQ(n, 0);
}

TEST_F(Raster, LinesTestAndWriteTheirInterpolatedDepthAndPointsAreNotDrawn) {
    // Positions gain a z here, so the two-component Quad helper no longer fits and the vertices
    // are sent directly.
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
    // Depth is -z here: a quad at depth 0.5, then a line from depth 0 to 1 through it.
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    const f32 qx[4] = {0, 64, 64, 0}, qy[4] = {60, 60, 70, 70};
    for (int i = 0; i < 4; ++i) {
        GXPosition3f32(qx[i], qy[i], -0.5f);
        GXColor1u32(0x0000FFFF);
    }
    GXEnd();
    GXBegin(GX_LINES, GX_VTXFMT0, 2);
    GXPosition3f32(0.5f, 65.5f, 0.0f);
    GXColor1u32(0xFF0000FF);
    GXPosition3f32(64.5f, 65.5f, -1.0f);
    GXColor1u32(0xFF0000FF);
    GXEnd();
    // Pixel 16 is 16 / 64 of the way along the line, at depth 0.25, in front of the quad at 0.5.
    // Pixel 48 is at 0.75, behind it, so the quad's blue and its depth stay.
    EXPECT_EQ(Efb(16, 65), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(Efb(48, 65), (Pixel{0, 0, 255, 255}));
    // Depths are 24-bit, so 1.0 is 16777215; a quarter and a half of that are the line's written
    // depth and the quad's kept one.
    EXPECT_NEAR(f64(sdkctl_gx_efb_depth(16, 65)), 0.25 * 16777215, 2);
    EXPECT_NEAR(f64(sdkctl_gx_efb_depth(48, 65)), 0.5 * 16777215, 2);

    GXBegin(GX_POINTS, GX_VTXFMT0, 1);
    GXPosition3f32(200.5f, 200.5f, 0.0f);
    GXColor1u32(0xFFFFFFFF);
    GXEnd();
    EXPECT_EQ(Efb(200, 200), (Pixel{0, 0, 0, 255}));
    int n = 0;
    const sdk_gx_draw* d = sdkctl_gx_draws(sdkctl_vi_frame_count(), &n);
    // The quad, the line and the point: a point leaves no pixel but is still recorded as a valid
    // draw.
    ASSERT_EQ(n, 3);
    EXPECT_EQ(d[2].prim, GX_POINTS);
    EXPECT_TRUE(d[2].valid);
}

// Adds the path from the EFB to the picture: Configure sets up the video mode and the display
// copy, a test draws and copies into s_xfb, and Show presents that buffer as the next frame.
class Present : public Raster {
protected:
    // Two bytes a pixel, with room for the tallest copy made here, the 542 lines of the PAL test.
    alignas(32) static inline u8 s_xfb[640 * 542 * 2];

    void Configure(const GXRenderModeObj& base, u16 xfbHeight) {
        // Changes a copy, so the library's mode object stays as it is for the other tests.
        mode = base;
        mode.efbHeight = 456;
        mode.xfbHeight = xfbHeight;
        VIInit();
        VIConfigure(&mode);
        GXSetDispCopySrc(0, 0, 640, 456);
        // The vertical scale decides how many lines the copy writes, and the call returns that
        // number. It must come out as the height asked for, as it also sets the destination's
        // size.
        u32 lines = GXSetDispCopyYScale(GXGetYScaleFactor(456, xfbHeight));
        EXPECT_EQ(lines, xfbHeight);
        GXSetDispCopyDst(640, u16(lines));
        GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
    }
    void Show() {
        // The buffer and the blanking are only requests until VIFlush, and they take effect at the
        // retrace after it, so the flush follows both and the wait comes last.
        VISetNextFrameBuffer(s_xfb);
        VISetBlack(FALSE);
        VIFlush();
        VIWaitForRetrace();
    }
    GXRenderModeObj mode;
};

TEST_F(Present, DisplayCopyIsPresentedAsRgbaAndClearsTheEfb) {
    Configure(GXNtsc480IntDf, 456);
    // Its colour has three different channels, so a swapped order would show in the presented
    // pixel.
    Quad(100, 100, 200, 150, 0x3366CCFF);
    GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
    GXCopyDisp(s_xfb, GX_TRUE);
    s64 before = sdkctl_now();
    Show();
    s64 field = sdkctl_now() - before;
    EXPECT_GT(field, 0);
    EXPECT_LE(field, 1013513);
    ASSERT_EQ(sdkctl_vi_frame_count(), 1u);
    const sdk_vi_frame* f = sdkctl_vi_frame(0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->width, 640u);
    EXPECT_EQ(f->height, 456u);
    EXPECT_FALSE(f->black);
    EXPECT_EQ(FramePixel(f, 150, 120), (Pixel{0x33, 0x66, 0xCC, 255}));
    EXPECT_EQ(FramePixel(f, 99, 120), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(Efb(150, 120), (Pixel{0, 0, 0, 255})); // cleared by the copy
    int n = 0;
    const sdk_gx_copy* copies = sdkctl_gx_copies(0, &n);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(copies[0].kind, SDK_GX_COPY_DISP);
    EXPECT_EQ(copies[0].dst, s_xfb);
    EXPECT_TRUE(copies[0].clear);

    // The XFB itself holds YUYV: changed behind the copy's back, it is decoded.
    for (size_t i = 0; i < sizeof(s_xfb); i += 4) {
        // Each group of four bytes is two pixels that share their colour: brightness 235 is white
        // in the video range, and 128 in both colour bytes means no tint. It decodes to 255 in
        // each channel.
        s_xfb[i] = 235, s_xfb[i + 1] = 128, s_xfb[i + 2] = 235, s_xfb[i + 3] = 128;
    }
    // No copy was made in between, so the second frame can have turned white only by reading the
    // buffer itself.
    Show();
    EXPECT_EQ(FramePixel(sdkctl_vi_frame(1), 3, 3), (Pixel{255, 255, 255, 255}));
    // Draws are counted in the frame they were made in.
    sdkctl_gx_draws(0, &n);
    EXPECT_EQ(n, 1);
    sdkctl_gx_draws(1, &n);
    EXPECT_EQ(n, 0);
}

TEST_F(Present, PalCopyScalesToTheTallerFrameBuffer) {
    Configure(GXPal528IntDf, 542);
    Quad(0, 0, 640, 228, 0xFF0000FF); // the top half of the EFB
    GXCopyDisp(s_xfb, GX_TRUE);
    s64 before = sdkctl_now();
    Show();
    // At 50 fields a second this makes 60,750,000 ticks a second.
    EXPECT_EQ(sdkctl_now() - before, 1215000); // one 50 Hz field
    const sdk_vi_frame* f = sdkctl_vi_frame(0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->height, 542u);
    EXPECT_EQ(FramePixel(f, 10, 269).r, 255);
    EXPECT_EQ(FramePixel(f, 10, 272).r, 0);
}

TEST_F(Present, BlackPicturesAndRetracesWithoutFlush) {
    Configure(GXNtsc480IntDf, 456);
    Quad(0, 0, 640, 456, 0xFFFFFFFF);
    GXCopyDisp(s_xfb, GX_TRUE);
    // The steps of Show without VISetBlack(FALSE), so the white buffer is presented as a black
    // picture.
    VISetNextFrameBuffer(s_xfb);
    VIFlush();
    VIWaitForRetrace(); // still blanked since VIInit
    VIWaitForRetrace(); // nothing flushed: no new frame
    ASSERT_EQ(sdkctl_vi_frame_count(), 1u);
    EXPECT_TRUE(sdkctl_vi_frame(0)->black);
    EXPECT_EQ(FramePixel(sdkctl_vi_frame(0), 5, 5), (Pixel{0, 0, 0, 255}));
    // Both retraces are counted though only the first presented a frame: the second had no flush
    // before it.
    EXPECT_EQ(VIGetRetraceCount(), 2u);
    Show();
    EXPECT_FALSE(sdkctl_vi_frame(1)->black);
    EXPECT_EQ(FramePixel(sdkctl_vi_frame(1), 5, 5), (Pixel{255, 255, 255, 255}));
}

TEST_F(Present, TextureCopyEncodesTheEfb) {
    // Exactly the area copied below, so each texel of the copy should be white.
    Quad(0, 0, 8, 4, 0xFFFFFFFF);
    alignas(32) static u8 tex[8 * 4 * 2];
    memset(tex, 0, sizeof(tex));
    GXSetTexCopySrc(0, 0, 8, 4);
    GXSetTexCopyDst(8, 4, GX_TF_RGB5A3, GX_FALSE);
    GXCopyTex(tex, GX_FALSE);
    GXColor c;
    // Texel (7, 3) is the last one of the second 4 x 4 tile, and the first two bytes below are
    // texel (0, 0), so both ends of the copy are checked. In RGB5A3 a set top bit means an opaque
    // colour, which makes opaque white 0xFFFF.
    ASSERT_TRUE(GXHostDecodeTexel(tex, 8, 4, GX_TF_RGB5A3, 7, 3, &c));
    EXPECT_EQ(c.r, 255);
    EXPECT_EQ(c.a, 255);
    EXPECT_EQ(tex[0], 0xFF);
    EXPECT_EQ(tex[1], 0xFF);
}

TEST_F(Present, TextureCopiesLayTheirTilesAtTheDestinationWidth) {
    // A 1024 x 256 copy is wider than the EFB: only its part on the EFB is read, the tiles
    // follow the destination's width, and the rest of the texture keeps what it held.
    Quad(600, 0, 640, 8, 0xFF0000FF);
    Quad(0, 8, 16, 16, 0x00FF00FF);
    const u32 size = GXGetTexBufferSize(1024, 256, GX_TF_RGB5A3, GX_FALSE, 0);
    // The 32 spare bytes allow the start to be moved up to the next 32-byte boundary. The filler
    // 0x12 shows later which texels the copy left alone.
    std::vector<u8> memory(size + 32, 0x12);
    u8* tex = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(memory.data()) + 31) & ~uintptr_t(31));
    sdkctl_gx_clear_problems();
    GXSetTexCopySrc(0, 0, 1024, 256);
    GXSetTexCopyDst(1024, 256, GX_TF_RGB5A3, GX_FALSE);
    GXCopyTex(tex, GX_FALSE);
    struct Texel {
        u32 x, y;
        u8 r, g;
    };
    // These tell the tile layout apart. A destination 1024 wide has 256 tiles in a row, so texel
    // (8, 12), in tile row 3 and column 2, lies in the tile at byte (3 * 256 + 2) * 32 = 24640;
    // rows of the EFB's 160 tiles would put it at 15424.
    for (const Texel& t : {Texel{620, 4, 255, 0}, Texel{8, 12, 0, 255}, Texel{100, 100, 0, 0},
                           Texel{639, 255, 0, 0}})
    {
        GXColor c;
        ASSERT_TRUE(GXHostDecodeTexel(tex, 1024, 256, GX_TF_RGB5A3, t.x, t.y, &c));
        EXPECT_EQ(c.r, t.r) << t.x << "," << t.y;
        EXPECT_EQ(c.g, t.g) << t.x << "," << t.y;
    }
    GXColor beyond, before;
    // Column 700 lies past the EFB's 640, so this texel must still decode as the filler does. The
    // expected value comes from a separate tile of the same bytes.
    ASSERT_TRUE(GXHostDecodeTexel(tex, 1024, 256, GX_TF_RGB5A3, 700, 4, &beyond));
    std::vector<u8> untouched(64, 0x12);
    ASSERT_TRUE(GXHostDecodeTexel(untouched.data(), 4, 4, GX_TF_RGB5A3, 0, 0, &before));
    EXPECT_EQ(beyond.r, before.r) << "beyond the EFB nothing is written";
    EXPECT_EQ(beyond.a, before.a);
    int n = 0;
    const sdk_gx_problem* problems = sdkctl_gx_problems(&n);
    // The copy that overruns is reported once, and the part on the EFB is still made.
    ASSERT_EQ(n, 1);
    EXPECT_EQ(std::string(problems[0].text),
              "GXCopyTex: the source (0, 0, 1024, 256) leaves the EFB; only its part on it is copied");
}

} // namespace
