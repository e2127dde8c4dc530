// The vertex stream as the graphics processor decodes it: attributes in descriptor order, direct
// or through arrays, in the formats set; malformed streams are refused and reported.
#include <gtest/gtest.h>
#include <sdk/gx.h>
#include <sdk/os.h>
#include <sdk/sdkctl.h>

#include <string.h>

#include <string>
#include <vector>

namespace {

// A fresh processor whose vertex format 0 is one direct XYZ float position.
void ResetWithFloatPositions() {
    // The reset comes first, so format 0 and the descriptor are set on a fresh state. The
    // descriptor says where an attribute comes from, the format how it is coded, and the decoder
    // needs both.
    sdkctl_gx_reset();
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
}

// Fixture that resets video and graphics before each test, then reads back what the processor
// recorded: problem texts through Problems, the newest draw through LastDraw.
class VertexStream : public testing::Test {
protected:
    void SetUp() override {
        sdkctl_vi_reset();
        sdkctl_gx_reset();
    }
    // Copies the texts into strings, so the result does not depend on the log after it returns.
    static std::vector<std::string> Problems() {
        int n = 0;
        const sdk_gx_problem* p = sdkctl_gx_problems(&n);
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i)
            out.push_back(p[i].text);
        return out;
    }
    static const sdk_gx_draw& LastDraw() {
        int n = 0;
        const sdk_gx_draw* d = sdkctl_gx_draws(0, &n);
        EXPECT_GT(n, 0);
        return d[n - 1];
    }
};

TEST_F(VertexStream, DirectAttributesInDescriptorOrder) {
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    // Four fraction bits divide each s16 by 16: 16 decodes to 1.0 and -32 to -2.0. The colour has
    // no fraction.
    GXSetVtxAttrFmt(GX_VTXFMT5, GX_VA_POS, GX_POS_XY, GX_S16, 4);
    GXSetVtxAttrFmt(GX_VTXFMT5, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT5, GX_VA_TEX0, GX_TEX_ST, GX_S16, 4);
    // Each vertex takes 4 bytes of position, 4 of colour and 4 of texture coordinate, sent in that
    // order; three vertices make 36 bytes.
    GXBegin(GX_TRIANGLES, GX_VTXFMT5, 3);
    GXPosition2s16(16, -32);
    // The packed form holds red in the top byte, so 0x11223344 gives r = 0x11 and a = 0x44. The
    // next vertex sends the same four bytes one by one.
    GXColor1u32(0x11223344);
    GXTexCoord2s16(8, 16);
    GXPosition2s16(160, 0);
    GXColor4u8(1, 2, 3, 4);
    GXTexCoord2s16(0, 0);
    GXPosition2s16(0, 160);
    GXColor1u32(0xFFFFFFFF);
    GXTexCoord2s16(16, 0);
    GXEnd();
    const sdk_gx_draw& d = LastDraw();
    ASSERT_TRUE(d.valid);
    ASSERT_EQ(d.n, 3u);
    EXPECT_EQ(d.prim, GX_TRIANGLES);
    EXPECT_EQ(d.vtxfmt, 5);
    EXPECT_FLOAT_EQ(d.v[0].pos[0], 1.0f);
    EXPECT_FLOAT_EQ(d.v[0].pos[1], -2.0f);
    // An XY position has no third component in the stream, and z decodes as 0.
    EXPECT_FLOAT_EQ(d.v[0].pos[2], 0.0f);
    EXPECT_EQ(d.v[0].clr[0].r, 0x11);
    EXPECT_EQ(d.v[0].clr[0].a, 0x44);
    EXPECT_EQ(d.v[1].clr[0].b, 3);
    EXPECT_FLOAT_EQ(d.v[0].tex[0][0], 0.5f);
    EXPECT_FLOAT_EQ(d.v[0].tex[0][1], 1.0f);
    EXPECT_FLOAT_EQ(d.v[1].pos[0], 10.0f);
    EXPECT_TRUE(Problems().empty());
}

TEST_F(VertexStream, MalformedStreamsAreReported) {
    // The lambdas capture nothing, so they convert to plain function pointers. The problem is a
    // part of the expected text, not the whole of it.
    struct Case {
        const char* name;
        void (*send)();
        const char* problem;
    };
    const Case cases[] = {
        {"missing bytes",
         [] {
             // Three vertices of 12 bytes need 36 bytes, but two positions bring 24.
             GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
             GXPosition3f32(0, 0, 0);
             GXPosition3f32(1, 0, 0);
             GXEnd();
         },
         "need 36 bytes, the stream holds 24"},
        {"extra bytes",
         [] {
             // Four positions are 48 bytes where three vertices take 36.
             GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
             for (int i = 0; i < 4; ++i)
                 GXPosition3f32(0, 0, 0);
             GXEnd();
         },
         "the stream holds 48"},
        {"wrong element size",
         [] {
             // 48 bytes, but in 8-byte pieces across 12-byte vertices.
             GXBegin(GX_QUADS, GX_VTXFMT0, 4);
             // Six pieces of 8 bytes equal four vertices of 12, so the byte count alone would
             // pass; the size of the single elements gives it away.
             for (int i = 0; i < 6; ++i)
                 GXPosition2f32(0, 0);
             GXEnd();
         },
         "does not match attribute POS"},
        {"data outside Begin", [] { GXPosition3f32(0, 0, 0); }, "outside GXBegin/GXEnd"},
        {"end without begin", [] { GXEnd(); }, "GXEnd: no GXBegin"},
        {"partial quads",
         [] {
             // The 36 bytes fit three vertices exactly, so what is left to report is the count: a
             // quad needs four.
             GXBegin(GX_QUADS, GX_VTXFMT0, 3);
             for (int i = 0; i < 3; ++i)
                 GXPosition3f32(0, 0, 0);
             GXEnd();
         },
         "do not make whole primitives"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case, or the problems and draws of the case before would be counted in
        // this one.
        ResetWithFloatPositions();
        c.send();
        std::vector<std::string> problems = Problems();
        // One fault gives one report. The check must also stop the test here, because the next
        // line reads problems[0].
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
        int n = 0;
        const sdk_gx_draw* d = sdkctl_gx_draws(0, &n);
        // A refused draw may be left out of the log or kept in it, as long as it is not marked
        // valid.
        for (int i = 0; i < n; ++i)
            EXPECT_FALSE(d[i].valid);
    }
}

TEST_F(VertexStream, IndexedAttributesReadBigEndianArrays) {
    // Positions as big-endian floats, 16 bytes apart; normals as s16 with 14 fraction bits.
    alignas(32) u8 positions[3 * 16] = {};
    // Writes the most significant byte first with shifts, so the layout is the same on a host of
    // either byte order. The memcpy takes the bits of the float without a pointer cast.
    auto putf = [](u8* p, float f) {
        u32 v;
        memcpy(&v, &f, 4);
        p[0] = u8(v >> 24), p[1] = u8(v >> 16), p[2] = u8(v >> 8), p[3] = u8(v);
    };
    // Component k of position i holds i * 10 + k, so position 2 is (20, 21, 22) and a wrong index
    // or component shows in the value.
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            putf(positions + 16 * i + 4 * k, float(i * 10 + k));
    // With 14 fraction bits the divisor is 16384: 0x4000 is 16384, 0xC000 is -16384 and 0x2000 is
    // 8192.
    alignas(32) u8 normals[6] = {0x40, 0x00, 0xC0, 0x00, 0x20, 0x00}; // 1, -1, 0.5
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
    GXSetVtxDesc(GX_VA_NRM, GX_INDEX16);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_S16, 14);
    // The stride is 4 bytes wider than a position. A decoder that stepped by 12 would start
    // position 1 in the padding and read 0 instead of 10.
    GXSetArray(GX_VA_POS, positions, 16);
    GXSetArray(GX_VA_NRM, normals, 6);
    GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, 3);
    // The indices differ from the vertex order, so v[0] must come from position 2, v[1] from
    // position 0 and v[2] from position 1.
    for (u16 i : {2, 0, 1}) {
        GXPosition1x16(i);
        GXNormal1x16(0);
    }
    GXEnd();
    const sdk_gx_draw& d = LastDraw();
    ASSERT_TRUE(d.valid);
    EXPECT_FLOAT_EQ(d.v[0].pos[0], 20.0f);
    EXPECT_FLOAT_EQ(d.v[0].pos[2], 22.0f);
    EXPECT_FLOAT_EQ(d.v[1].pos[1], 1.0f);
    EXPECT_FLOAT_EQ(d.v[2].pos[0], 10.0f);
    EXPECT_FLOAT_EQ(d.v[0].nrm[0], 1.0f);
    EXPECT_FLOAT_EQ(d.v[0].nrm[1], -1.0f);
    EXPECT_FLOAT_EQ(d.v[0].nrm[2], 0.5f);
}

TEST_F(VertexStream, TheLargestBeginDecodesEveryVertex) {
    sdkctl_gx_set_pixels(0);
    alignas(32) static u8 positions[3 * 12] = {};
    positions[12] = 0x3F, positions[13] = 0x80; // vertex 1: x = 1.0
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetArray(GX_VA_POS, positions, 12);
    // 65535 is the largest count that 16 bits hold, and it makes 21845 whole triangles.
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 65535);
    // The indices repeat 0, 1, 2. Vertex 65533 gets 65533 % 3 = 1, whose x is 1.0, and vertex
    // 65534 gets 2, whose x is 0.
    for (u32 i = 0; i < 65535; ++i)
        GXPosition1x16(u16(i % 3));
    GXEnd();
    // Put back before the assertions, because a failed ASSERT leaves the test at once.
    sdkctl_gx_set_pixels(1);
    const sdk_gx_draw& d = LastDraw();
    ASSERT_TRUE(d.valid);
    ASSERT_EQ(d.n, 65535u);
    EXPECT_EQ(d.v[65533].pos[0], 1.0f);
    EXPECT_EQ(d.v[65534].pos[0], 0.0f);
}

TEST_F(VertexStream, CallLogKeepsOrderAndArguments) {
    // Empties the log so that the count of four starts with the calls below.
    sdkctl_gx_clear_calls();
    GXClearVtxDesc();
    GXSetVtxAttrFmt(GX_VTXFMT4, GX_VA_POS, GX_POS_XY, GX_F32, 0);
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
    GXSetChanMatColor(GX_COLOR0A0, GXColor{255, 0, 0, 255});
    int n = 0;
    const sdk_gx_call* calls = sdkctl_gx_calls(&n);
    ASSERT_EQ(n, 4);
    EXPECT_STREQ(calls[0].text, "GXClearVtxDesc()");
    // Enumerators are logged by their numeric value: format 4, attribute 9 for the position, then
    // 0 for XY, 4 for F32 and no fraction bits.
    EXPECT_STREQ(calls[1].text, "GXSetVtxAttrFmt(4, 9, 0, 4, 0)");
    EXPECT_STREQ(calls[2].text, "GXSetZMode(1, 3, 1)");
    // A colour argument is logged as its four members in parentheses of their own.
    EXPECT_STREQ(calls[3].text, "GXSetChanMatColor(4, (255, 0, 0, 255))");
    EXPECT_LT(calls[0].seq, calls[3].seq);
}

} // namespace

namespace {

// Starts each case from a state that draws without a report, lets the setup spoil one thing, then
// draws a triangle and expects that one problem.
TEST(Validator, ReportsWhatADrawCannotUse) {
    struct Case {
        const char* name;
        void (*setup)();
        const char* problem; // null: nothing to report
    };
    const Case cases[] = {
        {"a clean draw", [] {}, nullptr},
        {"no TEV stage", [] { GXSetNumTevStages(0); }, "GXEnd: draw with no TEV stage"},
        {"an empty texture map",
         [] {
             // Nothing is loaded into map 3 after the reset, while the coordinate the stage reads
             // is generated.
             GXSetNumTexGens(1);
             GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP3, GX_COLOR0A0);
             GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
         },
         "samples texture map 3, which holds no texture"},
        {"a coordinate not generated",
         [] {
             // Static, because the draw comes after this lambda has returned. An 8 by 4 texture
             // with one byte per texel fills the 32 bytes.
             alignas(32) static u8 image[32];
             GXTexObj obj;
             GXInitTexObj(&obj, image, 8, 4, GX_TF_I8, GX_CLAMP, GX_CLAMP, GX_FALSE);
             GXLoadTexObj(&obj, GX_TEXMAP0);
             GXSetNumTexGens(1);
             // The texture itself is loaded, so the coordinate is the sole problem: with one
             // generated, just number 0 exists.
             GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD2, GX_TEXMAP0, GX_COLOR0A0);
             GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
         },
         "reads texture coordinate 2, but 1 are generated"},
        {"a texture matrix between slots",
         [] {
             // A texture matrix slot spans three rows, so slots start at 30, 33 and so on; 31
             // falls inside the first.
             f32 m[2][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}};
             GXLoadTexMtxImm(m, GX_TEXMTX0 + 1, GX_MTX2x4);
         },
         "31 is not a texture matrix slot"},
        {"a stride the register cannot hold",
         [] { GXSetArray(GX_VA_CLR0, "", 300); }, "stride 300 of attribute 11"},
        {"a copy into nothing", [] { GXCopyDisp(nullptr, GX_FALSE); }, "GXCopyDisp: no destination"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetWithFloatPositions();
        // The baseline: one colour channel, no texture coordinates, and a stage 0 that passes the
        // channel colour through.
        GXSetNumChans(1);
        GXSetNumTexGens(0);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
        // Runs after the baseline so that it can override it.
        c.setup();
        // Drawn even where the setup call is itself the problem, so the count of one also shows
        // that the draw adds no second report.
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
        for (int i = 0; i < 3; ++i)
            GXPosition3f32(f32(i), 0, 0);
        GXEnd();
        int n = 0;
        const sdk_gx_problem* p = sdkctl_gx_problems(&n);
        if (!c.problem) {
            EXPECT_EQ(n, 0) << (n ? p[0].text : "");
            continue;
        }
        ASSERT_EQ(n, 1);
        EXPECT_NE(std::string(p[0].text).find(c.problem), std::string::npos) << p[0].text;
    }
}

} // namespace

namespace {

TEST(Validator, ReadsAndWritesPastTheEndOfMemoryAreRefused) {
    ResetWithFloatPositions();
    // The last 4 bytes of MEM1: a 12-byte position there would run past its end.
    const void* end4 = reinterpret_cast<const void*>(uintptr_t(OS_MEM1_BASE + OS_MEM1_SIZE - 4));
    // Replaces the direct position set by the reset helper, while the format stays XYZ float.
    GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
    GXSetArray(GX_VA_POS, end4, 12);
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
    // Three vertices use the same index outside memory, yet the draw is expected to report it
    // once.
    for (int i = 0; i < 3; ++i)
        GXPosition1x16(0);
    GXEnd();
    // The address has room for 4 bytes, far less than a frame buffer, so the copy is refused too.
    GXCopyDisp(const_cast<void*>(end4), GX_FALSE);
    int n = 0;
    const sdk_gx_problem* p = sdkctl_gx_problems(&n);
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(p[0].text, "GXEnd: index 0 of attribute POS reads outside memory");
    EXPECT_STREQ(p[1].text, "GXCopyDisp: the frame buffer lies outside memory");
}

} // namespace
