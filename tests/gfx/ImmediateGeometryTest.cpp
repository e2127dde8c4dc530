// Immediate-mode batches: what is drawn, how the vertices reach GX, and the picture of one.
#include "GfxDeviceFixture.h"

#include "gfx/GraphicsCaps.h"
#include "platform/wii/WiiDeviceContext.h"

#include <sdk/os.h>

namespace gfxtest {
namespace {

// Drives immediate-mode batches and checks them by what reached GX: the logged calls, the decoded
// draws with their register state, or the pixels. Colour and texture coordinates are current
// values that later vertices pick up, so they have to be set before the vertex they belong to.
class ImmediateTest : public GfxDeviceTest {
protected:
    // A batch of n vertices along x, each with its own colour.
    void Batch(GfxPrimitiveType type, int n) {
        // The batch is left open. Callers end it themselves, so they can clear the call log first
        // and see only the calls made by the draw.
        Device().ImmediateBegin(type);
        for (int i = 0; i < n; ++i) {
            Device().ImmediateColor(float(i % 4) / 3.0f, 0.5f, 1.0f, 1.0f);
            Device().ImmediateVertex(float(i), float(i * 2), -1.0f);
        }
    }
    // Vertex counts of the draws made since the last ClearCalls, by the GXBegin log.
    std::vector<std::string> Begins() { return CallsOf("GXBegin"); }
};

TEST_F(ImmediateTest, TrailingVerticesOfAnUnfinishedPrimitiveAreDropped) {
    struct Case {
        GfxPrimitiveType type;
        int vertices;
        const char* begin; // empty: nothing drawn
    };
    const Case cases[] = {
        {kPrimitiveTriangles, 7, "GXBegin(0x90, 1, 6)"},
        {kPrimitiveTriangles, 2, ""},
        {kPrimitiveQuads, 3, ""},
        {kPrimitiveQuads, 9, "GXBegin(0x80, 1, 8)"},
        {kPrimitiveTriangleStrip, 5, "GXBegin(0x98, 1, 4)"},
        {kPrimitiveTriangleStrip, 6, "GXBegin(0x98, 1, 6)"},
        // Trimmed to two vertices a strip holds no triangle.
        {kPrimitiveTriangleStrip, 3, ""},
        {kPrimitiveTriangleStrip, 2, ""},
        {kPrimitiveLines, 5, "GXBegin(0xA8, 1, 4)"},
        {kPrimitiveTriangles, 0, ""},
        {GfxPrimitiveType(7), 6, ""},
    };
    // Counts are cut to whole primitives: 7 triangle vertices to 6, 9 quad vertices to 8, 5 line
    // vertices to 4. Strips are cut to an even count, so 5 becomes 4, while 3 becomes 2 and draws
    // nothing. An unknown type draws nothing either.
    for (const Case& c : cases) {
        Batch(c.type, c.vertices);
        ClearCalls();
        Device().ImmediateEnd();
        const std::vector<std::string> expected =
            *c.begin ? std::vector<std::string>{c.begin} : std::vector<std::string>{};
        EXPECT_EQ(Begins(), expected) << c.type << " " << c.vertices;
    }
    int count = 0;
    sdkctl_gx_problems(&count);
    EXPECT_EQ(count, 0);
}

TEST_F(ImmediateTest, DecodedVerticesCarryPositionZeroNormalAndColour) {
    // Colour material is switched off, yet the end of the test still expects the vertex colours as
    // the material: an immediate batch does not follow this setting.
    Device().SetColorMaterial(kColorMatDisabled);
    Device().ImmediateBegin(kPrimitiveTriangles);
    Device().ImmediateColor(1.0f, 0.5f, 0.0f, 0.25f);
    Device().ImmediateVertex(1, 2, 3);
    Device().ImmediateColor(0.0f, 0.0f, 1.0f, 1.0f);
    Device().ImmediateVertex(4, 5, 6);
    Device().ImmediateVertex(7, 8, 9);
    Device().ImmediateEnd();
    const std::vector<sdk_gx_draw> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    const sdk_gx_draw& d = draws[0];
    EXPECT_TRUE(d.valid);
    EXPECT_EQ(d.prim, GX_TRIANGLES);
    EXPECT_EQ(d.vtxfmt, GX_VTXFMT1);
    ASSERT_EQ(d.n, 3u);
    for (u32 i = 0; i < 3; ++i) {
        for (int a = 0; a < 3; ++a) {
            // The positions simply count from 1 to 9, so vertex 1 holds 4, 5, 6. No call sets a
            // normal, but the vertex descriptor declares one, so zeros have to be sent for it to
            // keep the fields behind it in place.
            EXPECT_EQ(d.v[i].pos[a], float(i * 3 + a + 1));
            EXPECT_EQ(d.v[i].nrm[a], 0.0f);
        }
    }
    EXPECT_EQ(d.v[0].clr[0].r, 255);
    // Channels are rounded to the nearest value: 0.5 * 255 = 127.5 becomes 128, and 0.25 * 255 =
    // 63.75 becomes 64.
    EXPECT_EQ(d.v[0].clr[0].g, 128);
    EXPECT_EQ(d.v[0].clr[0].b, 0);
    EXPECT_EQ(d.v[0].clr[0].a, 64);
    EXPECT_EQ(d.v[1].clr[0].b, 255);
    EXPECT_EQ(d.v[2].clr[0].b, 255); // the colour stays for later vertices
    // Position, normal, colour and one texture coordinate, all direct.
    const sdk_gx_state* state = sdkctl_gx_state(d.state_id);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->vtxDesc[GX_VA_POS], GX_DIRECT);
    EXPECT_EQ(state->vtxDesc[GX_VA_NRM], GX_DIRECT);
    EXPECT_EQ(state->vtxDesc[GX_VA_CLR0], GX_DIRECT);
    EXPECT_EQ(state->vtxDesc[GX_VA_TEX0], GX_DIRECT);
    EXPECT_EQ(state->vtxDesc[GX_VA_TEX1], GX_NONE);
    EXPECT_EQ(state->vtxFmt[GX_VTXFMT1][GX_VA_NRM].type, GX_F32);
    EXPECT_EQ(state->vtxFmt[GX_VTXFMT1][GX_VA_CLR0].type, GX_RGBA8);
    // The vertex colours are the material.
    EXPECT_EQ(state->chan[GX_COLOR0].matSrc, GX_SRC_VTX);
}

TEST_F(ImmediateTest, TextureCoordinatesOfUnitsZeroAndOne) {
    Device().ImmediateBegin(kPrimitiveTriangles);
    Device().ImmediateTexCoord(2, 9.0f, 9.0f, 0.0f); // no such unit: nothing
    // Had either call been stored in a valid unit, the first vertex would carry a 9 where 0 is
    // expected below.
    Device().ImmediateTexCoord(-1, 9.0f, 9.0f, 0.0f);
    Device().ImmediateVertex(0, 0, 0);
    // Unit 1 is first set when a vertex is already in the batch, so the number of coordinates sent
    // must hold for the whole batch, earlier vertices included.
    Device().ImmediateTexCoord(1, 0.25f, 0.75f, 0.0f);
    Device().ImmediateVertex(1, 0, 0);
    Device().ImmediateTexCoord(0, 0.5f, 0.125f, 0.0f);
    Device().ImmediateTexCoord(1, 1.0f, 2.0f, 0.0f);
    Device().ImmediateVertex(0, 1, 0);
    Device().ImmediateEnd();
    std::vector<sdk_gx_draw> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].n, 3u);
    const sdk_gx_vertex* v = draws[0].v;
    // Both coordinates in every vertex of the batch; the first vertex had none set.
    EXPECT_EQ(v[0].tex[0][0], 0.0f);
    EXPECT_EQ(v[0].tex[1][0], 0.0f);
    EXPECT_EQ(v[1].tex[1][0], 0.25f);
    EXPECT_EQ(v[1].tex[1][1], 0.75f);
    EXPECT_EQ(v[2].tex[0][0], 0.5f);
    EXPECT_EQ(v[2].tex[0][1], 0.125f);
    EXPECT_EQ(v[2].tex[1][1], 2.0f);
    const sdk_gx_state* state = sdkctl_gx_state(draws[0].state_id);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->vtxDesc[GX_VA_TEX1], GX_DIRECT);

    // All coordinates at once: both units, as the capability record allows up to 8.
    Device().ImmediateBegin(kPrimitiveTriangles);
    Device().ImmediateTexCoordAll(0.5f, 0.25f, 0.0f);
    for (int i = 0; i < 3; ++i)
        Device().ImmediateVertex(float(i), 0, 0);
    // This batch is never ended. The next ImmediateBegin discards its vertices, which is why two
    // draws and not three are expected below.
    EXPECT_EQ(State().immediate.texCoordChannels, 2);
    // A later single-coordinate batch sends one coordinate again; the second one's descriptor
    // is gone, so the stream still matches.
    Device().ImmediateBegin(kPrimitiveTriangles);
    for (int i = 0; i < 3; ++i)
        Device().ImmediateVertex(float(i), 0, 0);
    Device().ImmediateEnd();
    draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_TRUE(draws[1].valid);
    state = sdkctl_gx_state(draws[1].state_id);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->vtxDesc[GX_VA_TEX1], GX_NONE);
}

TEST_F(ImmediateTest, BatchHoldsAtMost1024VerticesAndDrawsAgain) {
    // 1024 is even, so no line vertex is trimmed and the logged count shows the buffer's limit
    // itself.
    Batch(kPrimitiveLines, 1025);
    ClearCalls();
    Device().ImmediateEnd();
    // Ending a batch does not empty it, so a second end draws the same vertices again.
    Device().ImmediateEnd();
    EXPECT_EQ(Begins(), (std::vector<std::string>{"GXBegin(0xA8, 1, 1024)", "GXBegin(0xA8, 1, 1024)"}));
    const std::vector<sdk_gx_draw> draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    // A vertex's x is its index, so 1023 here also shows that the extra vertex did not overwrite
    // the last slot.
    EXPECT_EQ(draws[1].v[1023].pos[0], 1023.0f); // the 1025th was dropped
}

TEST_F(ImmediateTest, BeginZeroesTheBufferInMem1) {
    Batch(kPrimitiveTriangles, 3);
    const void* vertices = State().immediate.vertices;
    const uintptr_t at = reinterpret_cast<uintptr_t>(vertices);
    // The range is the Wii's 24 MB of MEM1 at its cached addresses, and 32 bytes is the size of a
    // cache line.
    EXPECT_GE(at, 0x80000000u);
    EXPECT_LT(at, 0x81800000u);
    EXPECT_EQ(at % 32, 0u);
    Device().ImmediateBegin(kPrimitiveQuads);
    EXPECT_EQ(State().immediate.vertexCount, 0);
    // Batch had given this vertex a y of 2, so 0 shows that the contents were cleared and not just
    // the count.
    EXPECT_EQ(State().immediate.vertices[1].position[1], 0.0f);
    EXPECT_EQ(State().immediate.primitive, GX_QUADS);
}

TEST_F(ImmediateTest, UnlitVertexColouredTriangleShowsInterpolatedColours) {
    const float black[4] = {0, 0, 0, 1};
    // After this setup vertices are given in screen pixels, the same coordinates that EfbPixel
    // takes.
    SetUpScreenDrawing(black);

    Device().ImmediateBegin(kPrimitiveTriangles);
    Device().ImmediateColor(1, 0, 0, 1);
    Device().ImmediateVertex(100, 100, 0);
    Device().ImmediateColor(0, 1, 0, 1);
    Device().ImmediateVertex(400, 100, 0);
    Device().ImmediateColor(0, 0, 1, 1);
    Device().ImmediateVertex(100, 400, 0);
    Device().ImmediateEnd();

    struct Probe {
        int x, y;
        int r, g, b;
    };
    // Barycentric weights of each probe give the expected colour.
    const Probe probes[] = {
        {102, 102, 252, 2, 2},  {395, 102, 2, 251, 2}, {102, 395, 2, 2, 251},
        {200, 200, 85, 85, 85}, {250, 102, 125, 128, 2}, {150, 150, 169, 43, 43},
    };
    // The weights are taken at the pixel's centre. At (150, 150) green and blue each get 50.5 /
    // 300 * 255, about 43, and red the remaining 169. The margin of 3 leaves room for rounding.
    for (const Probe& p : probes) {
        int rgba[4];
        EfbPixel(p.x, p.y, rgba);
        EXPECT_NEAR(rgba[0], p.r, 3) << p.x << "," << p.y;
        EXPECT_NEAR(rgba[1], p.g, 3) << p.x << "," << p.y;
        EXPECT_NEAR(rgba[2], p.b, 3) << p.x << "," << p.y;
    }
    int outside[4];
    EfbPixel(420, 420, outside);
    // The point lies well past the slanted edge x + y = 500. No channel is negative, so a sum of 0
    // means that all three are 0.
    EXPECT_EQ(outside[0] + outside[1] + outside[2], 0);
}

} // namespace
} // namespace gfxtest
