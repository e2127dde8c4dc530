// The call log keeps each call's arguments and makes its text when the log is read: the texts
// must be what formatting each call at once gave (checked here against that formatting, with
// values whose %g forms are long enough to reach the cuts at 100 and 119 characters), and the
// log keeps the newest 16384 calls in order however often it is read.
#include <gtest/gtest.h>
#include <sdk/gx.h>
#include <sdk/sdkctl.h>

#include <math.h>
#include <stdarg.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A call's text as formatting it at once made it: one vsnprintf into the record's 120 bytes.
std::string Formatted(const char* fmt, ...) {
    // Sized from the record's own text field, so the expected text is cut where the log's text is:
    // 119 characters and the terminator.
    char text[sizeof(sdk_gx_call::text)];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    return text;
}

std::string Color(GXColor c) {
    char t[32];
    snprintf(t, sizeof(t), "(%u, %u, %u, %u)", c.r, c.g, c.b, c.a);
    return t;
}

// A matrix call's text as it was made at once: the elements within 100 characters.
std::string MatrixText(const char* name, const f32* m, int rows, u32 id) {
    // The name and the elements share this buffer, so at most 99 characters of them survive. The
    // id is added afterwards, outside this cut, and then the 119-character cut applies to the
    // whole.
    char text[100];
    int n = snprintf(text, sizeof(text), "%s(", name);
    // snprintf returns the length the text would have had, so n can pass the buffer size. The loop
    // test then stops before size - n wraps around to a huge size.
    for (int i = 0; i < rows * 4 && n < int(sizeof(text)); ++i)
        n += snprintf(text + n, sizeof(text) - size_t(n), i ? " %g" : "%g", double(m[i]));
    return Formatted("%s, %u)", text, id);
}

std::string LastCall() {
    int n = 0;
    const sdk_gx_call* calls = sdkctl_gx_calls(&n);
    return n ? calls[n - 1].text : "";
}

class CallLog : public testing::Test {
protected:
    // The reset must leave the log empty, since a test below expects exactly one entry after its
    // first call. Pixel output is off because these tests look at the log alone, and TearDown
    // turns it on again.
    void SetUp() override {
        sdkctl_vi_reset();
        sdkctl_gx_reset();
        sdkctl_gx_set_pixels(0);
    }
    void TearDown() override { sdkctl_gx_set_pixels(1); }
};

TEST_F(CallLog, TextsAreThoseOfFormattingEachCallAtOnce) {
    const f32 nan = NAN, inf = INFINITY;
    // The values cover NaN, an infinity, negative zero, the smallest normal float and exponents in
    // both directions. A matrix case reads the leading 8, 12 or 16 of them as rows of four.
    const f32 longs[16] = {-1.2345678e-7f, 123456.789f,  -0.333333343f, 7.0e22f,     nan,
                           -inf,           0.1f,         -1.0f,         3.14159274f, 1.0e-38f,
                           65535.5f,       -2.71828175f, 0.0f,          -0.0f,       999999.9f,
                           1.17549435e-38f};
    const f32 shorts[16] = {1, 0, 0, 2, 0, 1, 0, 3, 0, 0, 1, 4, 0, 0, 0, 1};
    const GXColor col = {255, 0, 17, 128}, white = {255, 255, 255, 255};
    const double l0 = double(longs[0]);
    // Each of the six numbers prints as -1.23457e-07, 12 characters. The name and bracket take 18,
    // the colour 20, and with the separators 120 characters stand before the light's id, so the
    // cut falls before the id is reached.
    const std::string cutLight =
        Formatted("GXLoadLightObjImm(%s, %g %g %g, %g %g %g, %u)", Color(white).c_str(), l0, l0, l0,
                  l0, l0, l0, unsigned(GX_LIGHT7));
    ASSERT_EQ(cutLight.size(), 119u);
    // The cases share this one light and must run in their listed order: the colour, position and
    // direction set by three cases are what the GXLoadLightObjImm case after them prints.
    GXLightObj light;
    struct Case {
        std::function<void()> call;
        std::string expected;
    };
    const f32(*m34)[4] = reinterpret_cast<const f32(*)[4]>(longs);
    const f32(*m44)[4] = reinterpret_cast<const f32(*)[4]>(longs);
    const f32(*s34)[4] = reinterpret_cast<const f32(*)[4]>(shorts);
    const std::vector<Case> cases = {
        {[] { GXSetZMode(GX_TRUE, GX_LEQUAL, GX_FALSE); }, "GXSetZMode(1, 3, 0)"},
        {[] { GXBegin(GX_TRIANGLES, GX_VTXFMT3, 0); }, "GXBegin(0x90, 3, 0)"},
        {[] { GXEnd(); }, "GXEnd()"},
        {[] { GXSetArray(GX_VA_POS, reinterpret_cast<void*>(0x8012ab40), 12); },
         "GXSetArray(9, 0x8012ab40, 12)"},
        {[=] { GXSetViewport(longs[0], longs[1], longs[2], longs[3], longs[4], longs[5]); },
         Formatted("GXSetViewport(%g, %g, %g, %g, %g, %g)", double(longs[0]), double(longs[1]),
                   double(longs[2]), double(longs[3]), double(longs[4]), double(longs[5]))},
        {[=] { GXSetZScaleOffset(longs[9], longs[15]); },
         Formatted("GXSetZScaleOffset(%g, %g)", double(longs[9]), double(longs[15]))},
        {[=] { GXSetTevColor(GX_TEVREG1, col); }, "GXSetTevColor(2, " + Color(col) + ")"},
        {[=] { GXSetChanMatColor(GX_COLOR0A0, col); }, "GXSetChanMatColor(4, " + Color(col) + ")"},
        {[=] { GXSetChanAmbColor(GX_COLOR1, col); }, "GXSetChanAmbColor(1, " + Color(col) + ")"},
        {[=] { GXSetCopyClear(col, 0xFFFFFF); }, "GXSetCopyClear(" + Color(col) + ", 16777215)"},
        {[=] { GXSetFog(GX_FOG_LIN, col, longs[0], longs[1], longs[2], longs[3]); },
         Formatted("GXSetFog(%u, %s, %g, %g, %g, %g)", unsigned(GX_FOG_LIN), Color(col).c_str(),
                   double(longs[0]), double(longs[1]), double(longs[2]), double(longs[3]))},
        {[&] { GXInitLightColor(&light, col); }, "GXInitLightColor(" + Color(col) + ")"},
        {[&] { GXInitLightPos(&light, longs[0], longs[3], longs[5]); },
         Formatted("GXInitLightPos(%g, %g, %g)", double(longs[0]), double(longs[3]),
                   double(longs[5]))},
        {[&] { GXInitLightDir(&light, longs[6], longs[7], longs[8]); },
         Formatted("GXInitLightDir(%g, %g, %g)", double(longs[6]), double(longs[7]),
                   double(longs[8]))},
        {[&] { GXLoadLightObjImm(&light, GX_LIGHT3); },
         Formatted("GXLoadLightObjImm(%s, %g %g %g, %g %g %g, %u)", Color(col).c_str(),
                   double(longs[0]), double(longs[3]), double(longs[5]), double(longs[6]),
                   double(longs[7]), double(longs[8]), unsigned(GX_LIGHT3))},
        // Long enough to be cut at 119 characters.
        {[&] {
             // This case makes four calls and LastCall checks the fourth. It overwrites the shared
             // light, so the earlier load's entry must still show the older values when the log is
             // read again at the end.
             GXInitLightColor(&light, white);
             GXInitLightPos(&light, longs[0], longs[0], longs[0]);
             GXInitLightDir(&light, longs[0], longs[0], longs[0]);
             GXLoadLightObjImm(&light, GX_LIGHT7);
         },
         cutLight},
        {[=] { GXLoadPosMtxImm(m34, GX_PNMTX2); }, MatrixText("GXLoadPosMtxImm", longs, 3, 6)},
        {[=] { GXLoadPosMtxImm(s34, GX_PNMTX0); }, MatrixText("GXLoadPosMtxImm", shorts, 3, 0)},
        {[=] { GXLoadNrmMtxImm(m34, GX_PNMTX1); }, MatrixText("GXLoadNrmMtxImm", longs, 3, 3)},
        {[=] { GXSetProjection(m44, GX_PERSPECTIVE); },
         MatrixText("GXSetProjection", longs, 4, unsigned(GX_PERSPECTIVE))},
        {[=] { GXSetProjection(reinterpret_cast<const f32(*)[4]>(shorts), GX_ORTHOGRAPHIC); },
         MatrixText("GXSetProjection", shorts, 4, unsigned(GX_ORTHOGRAPHIC))},
        {[=] { GXLoadTexMtxImm(m34, GX_TEXMTX1, GX_MTX2x4); },
         MatrixText("GXLoadTexMtxImm[1]", longs, 2, GX_TEXMTX1)},
        {[=] { GXLoadTexMtxImm(s34, GX_PTTEXMTX2, GX_MTX3x4); },
         MatrixText("GXLoadTexMtxImm[0]", shorts, 3, GX_PTTEXMTX2)},
    };
    // The long matrices reach the cut of their elements at 100 characters.
    ASSERT_GT(MatrixText("GXSetProjection", longs, 4, 0).size(), 100u);
    // Positions are stored because a case can add several entries, so a case's number is not its
    // place in the log. They stay valid as long as nothing is dropped, and these few calls are far
    // below the 16384 kept.
    std::vector<int> last;
    for (const Case& c : cases) {
        c.call();
        // Reading after every call makes the texts one by one, with further calls following each
        // read.
        EXPECT_EQ(LastCall(), c.expected);
        int n = 0;
        sdkctl_gx_calls(&n);
        last.push_back(n - 1);
    }
    // Read again after all were made: the same texts.
    int n = 0;
    const sdk_gx_call* calls = sdkctl_gx_calls(&n);
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(calls[last[i]].text, cases[i].expected) << i;
}

TEST_F(CallLog, KeepsTheNewestCallsInOrderAcrossReads) {
    constexpr int kKept = 16384;
    GXSetScissor(0, 0, 1, 1);
    int n = 0;
    // Sequence numbers need not start at 0, so later ones are checked relative to this first
    // call's.
    const u32 firstSeq = sdkctl_gx_calls(&n)[0].seq;
    ASSERT_EQ(n, 1);
    // A thousand calls more than the log holds, so exactly the first 1000 must be gone at the end.
    const int total = kKept + 1000;
    for (int i = 1; i < total; ++i) {
        GXSetScissor(u32(i), 0, 1, 1);
        // A read in the middle, before the log is full: neither the entries already read nor those
        // added later may lose their place.
        if (i == 5000) {
            ASSERT_STREQ(sdkctl_gx_calls(&n)[n - 1].text, "GXSetScissor(5000, 0, 1, 1)");
        }
    }
    const sdk_gx_call* calls = sdkctl_gx_calls(&n);
    ASSERT_EQ(n, kKept);
    for (int k = 0; k < n; k += 997) {
        // Slot k holds call 1000 + k, and the x argument repeats the call's number. For k = 997
        // the text must be that of call 1997.
        const u32 i = u32(total - kKept + k);
        EXPECT_EQ(calls[k].seq, firstSeq + i);
        EXPECT_EQ(calls[k].text, Formatted("GXSetScissor(%u, 0, 1, 1)", i));
    }
    // The steps of 997 end at slot 15952, so the newest entry is checked separately.
    EXPECT_STREQ(calls[n - 1].text, Formatted("GXSetScissor(%u, 0, 1, 1)", u32(total - 1)).c_str());
    // The log is cleared after it has turned over, so the next call must land at index 0 and not
    // at the old position in the ring.
    sdkctl_gx_clear_calls();
    sdkctl_gx_calls(&n);
    EXPECT_EQ(n, 0);
    GXSetCullMode(GX_CULL_NONE);
    calls = sdkctl_gx_calls(&n);
    ASSERT_EQ(n, 1);
    EXPECT_STREQ(calls[0].text, "GXSetCullMode(0)");
}

} // namespace
