// GUI style drawing: the clip rectangle and texture, the materials, the state choice, and
// backgrounds, texts and selections drawn into the frame buffer in screen pixels (y down).
#include "GuiFixture.h"

#include "gfx/BuiltinTextures.h"
#include "gfx/GfxDeviceTypes.h"
#include "gfx/Texture2D.h"
#include "gfx/TextureFormat.h"
#include "gui/GUIStyle.h"
#include "serialize/PersistentManager.h"
#include "serialize/ResourceManager.h"
#include "shaders/FastPropertyName.h"
#include "shaders/Material.h"
#include "shaders/PropertySheet.h"
#include "shaders/TexEnv.h"
#include "support/LogCapture.h"
#include "text/Font.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using guitest::GuiTest;

// A view of a literal (which outlives every use).
UTF16String Text(const char16_t* s) {
    // The length counts UTF-16 units and leaves out the terminating zero, so u"AB\nAB" gives 5,
    // with the line break as one unit.
    return UTF16String(reinterpret_cast<const UInt16*>(s), int(std::char_traits<char16_t>::length(s)));
}

// The colours, the enabled flag, the clip rectangle and the default font are static in GUIStyle,
// so a value set by one test would reach the next. SetUp therefore gives each of them a known
// value before every test.
class GUIStyleTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // The resource manager is global and may still be filled from an earlier test, so it is
        // initialized only while it is empty.
        if (GetBuiltinResourceManager().GetResources().empty())
            GetBuiltinResourceManager().InitializeResources();
        builtintex::GenerateBuiltinTextures();
        const float black[4] = {0, 0, 0, 1};
        SetUpScreenDrawing(black);
        // White is neutral in the colour product, so a test that sets no colour sees the texture's
        // or the text's own colour.
        GUIStyle::SetColor(ColorRGBAf(1, 1, 1, 1));
        GUIStyle::SetBackgroundColor(ColorRGBAf(1, 1, 1, 1));
        GUIStyle::SetContentColor(ColorRGBAf(1, 1, 1, 1));
        GUIStyle::SetEnabled(true);
        // Later tests rely on this size: a clip width of 640 gives the 0.5 / 640 scale they expect
        // in the clip matrix.
        GUIStyle::SetGUIClipRect(Rectf(0, 0, 640, 456));
        // The device's blending as the GUI shaders ask for it.
        m_Red = MakeTexture(16, 16, ColorRGBA32(255, 0, 0, 255));
        m_Font = MakeFont(8, false);
        GUIStyle::SetDefaultFont(m_Font);
    }
    void TearDown() override {
        // The default font is static while m_Font is made anew for each test, so the reference
        // must not outlast the test.
        GUIStyle::SetDefaultFont(nullptr);
        GUIStyle::SetEnabled(true);
        GUIStyle::SetColor(ColorRGBAf(1, 1, 1, 1));
        // The next test's device starts with fresh texture memory.
        GUIStyle::ReleaseGUIResources();
        GuiTest::TearDown();
    }
    // Reads one frame buffer pixel, y down, and drops its alpha so that the result compares
    // directly with the three-part colour constants.
    std::vector<int> Pixel(int x, int y) {
        int rgba[4];
        EfbPixel(x, y, rgba);
        return {rgba[0], rgba[1], rgba[2]};
    }
    // Wipes the earlier draws of the same test. Without it a pixel expected to be black could
    // still show the previous step's drawing.
    void Clear() {
        const float black[4] = {0, 0, 0, 1};
        Device().Clear(true, true, black, 1.0f);
    }

    Texture2D* m_Red = nullptr;
    Font* m_Font = nullptr;
};

// Black is also the clear colour, so a black pixel means that nothing visible was drawn there.
const std::vector<int> kRed = {255, 0, 0}, kBlack = {0, 0, 0}, kWhite = {255, 255, 255};

// The matrix maps x to 0.25 + (x - left) * 0.5 / width, and y likewise with top and height. The
// rectangle thus covers the middle half of the texture, which is opaque, and points outside it
// fall on the transparent border.
TEST_F(GUIStyleTest, ClipRectMapsOntoTheClipTexturesInnerTexels) {
    GUIStyle::SetGUIClipRect(Rectf(10, 20, 100, 50));
    const Matrix4x4f& m = GUIStyle::GetGUIClipMatrix();
    // These are two opposite corners: (10, 20) goes to 0.25 on both axes, and (10 + 100, 20 + 50)
    // goes to 0.75. The differing z values must not disturb x and y.
    const Vector3f a = m.MultiplyPoint3(Vector3f(10, 20, 5)), b = m.MultiplyPoint3(Vector3f(110, 70, -3));
    EXPECT_FLOAT_EQ(a.x, 0.25f);
    EXPECT_FLOAT_EQ(a.y, 0.25f);
    EXPECT_FLOAT_EQ(b.x, 0.75f);
    EXPECT_FLOAT_EQ(b.y, 0.75f);
    EXPECT_FLOAT_EQ(a.z, 1.0f);
    // No area, or no finite size: every point lands on the transparent corner texel.
    for (const Rectf& empty : {Rectf(10, 20, 0, 50), Rectf(10, 20, 100, 0), Rectf(0, 0, 1e-45f, 1e-45f),
                               Rectf(std::nanf(""), 0, 10, 10)}) {
        // The tiny size is not zero, but 0.5 divided by it overflows to infinity, so testing for a
        // zero size alone would not be enough.
        GUIStyle::SetGUIClipRect(empty);
        // The first point is the corner of the first two rectangles. The far one would leave the
        // corner texel if any noticeable scale were left in the matrix.
        for (const Vector3f& p : {Vector3f(10, 20, 0), Vector3f(15, 30, 0), Vector3f(-1e30f, 1e30f, 0)}) {
            const Vector3f q = GUIStyle::GetGUIClipMatrix().MultiplyPoint3(p);
            // Finiteness needs its own check, because minus infinity would pass the two
            // comparisons below.
            EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y));
            EXPECT_LT(q.x, 0.25f);
            EXPECT_LT(q.y, 0.25f);
        }
    }
}

TEST_F(GUIStyleTest, TheClipTextureAndMaterials) {
    Kelvo::Material* material = GUIStyle::GetMaterial();
    Kelvo::Material* text = GUIStyle::GetTextMaterial();
    ASSERT_TRUE(material && text);
    EXPECT_EQ(material->GetHideFlags(), 13);
    EXPECT_EQ(text->GetHideFlags(), 13);
    EXPECT_EQ(material->GetPassCount(), 1);
    EXPECT_EQ(text->GetPassCount(), 1);
    // Comparing the pointers shows that a second call returns the same material instead of making
    // another.
    EXPECT_EQ(GUIStyle::GetMaterial(), material); // made once
    Texture2D* clip = GUIStyle::GetGUIClipTexture();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->GetHideFlags(), 13);
    EXPECT_EQ(clip->GetTextureFormat(), kTexFormatAlpha8);
    ASSERT_EQ(clip->GetDataWidth(), 4);
    ASSERT_EQ(clip->GetDataHeight(), 4);
    EXPECT_EQ(clip->GetSettings().m_FilterMode, 0);
    EXPECT_EQ(clip->GetSettings().m_WrapMode, 1);
    const UInt8* texels = clip->GetRawImageData();
    // Only the inner 2 by 2 texels are opaque, and they span 0.25 to 0.75, the range the clip
    // matrix maps the rectangle to. With one byte per texel, x 2 and y 1 is index 6 and holds 255,
    // while index 0 holds 0.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(texels[y * 4 + x], (x == 1 || x == 2) && (y == 1 || y == 2) ? 255 : 0) << x << "," << y;
    // The clip texture is bound by name in the global sheet. Its coordinates are generated from
    // object positions and go through the named matrix property, so a draw has to set that
    // property for its clip to take effect.
    Tintora::PropertySheet* global = Tintora::GetGlobalProperties(Tintora::kGlobalSheet);
    Tintora::TexEnv* stage = global->GetTexEnv(Tintora::Property("_GUIClipTexture"));
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->GetTexGen(), kTexGenObject);
    EXPECT_EQ(stage->GetMatrixName(), Tintora::Property("_GUIClipTextureMatrix"));
    // The text of the background material ends its clip line with a blank.
    EXPECT_NE(std::string(kGUIStyleShader).find("texture alpha } \n} }\n}"), std::string::npos);
    // The search is for the exact text, so a changed blank or line break in the shader source
    // fails here too.
    EXPECT_NE(std::string(kGUIStyleTextShader).find("ConstantColor [_Color] combine constant, constant * texture alpha}\n"),
              std::string::npos);
}

TEST_F(GUIStyleTest, StateChoice) {
    Texture2D* bg = m_Red;
    GUIStyle style;
    // This order is shared with the names and with the letters "nhafNHAF" below; all three are
    // indexed by the same i and must change together.
    GUIStyleState* states[] = {&style.m_Normal,   &style.m_Hover,   &style.m_Active,   &style.m_Focused,
                               &style.m_OnNormal, &style.m_OnHover, &style.m_OnActive, &style.m_OnFocused};
    const char* names[] = {"normal", "hover", "active", "focused", "on normal", "on hover", "on active", "on focused"};
    for (int i = 0; i < 8; ++i)
        states[i]->m_TextColor = ColorRGBAf(float(i), 0, 0, 1);
    // Finds the state by address, so the style must return a reference to one of its own members.
    // A copy with equal contents would come out as "?".
    auto name = [&](const GUIStyleState& s) {
        for (int i = 0; i < 8; ++i)
            if (&s == states[i])
                return std::string(names[i]);
        return std::string("?");
    };
    const struct Case {
        const char* backgrounds; // one letter per state with a background: n h a f N H A F
        // The first four are passed as arguments in this order; enabled goes through the static
        // flag instead.
        bool hover, active, on, focus, enabled;
        const char* want;
    } cases[] = {
        {"n", true, false, false, false, true, "normal"},    // hover without background
        {"nh", true, false, false, false, true, "hover"},
        {"nh", false, false, false, true, true, "hover"},    // focus without background, hover with
        {"nf", false, false, false, true, true, "focused"},
        {"n", false, false, false, true, true, "normal"},
        {"na", false, true, false, false, true, "normal"},   // active needs hover
        {"nha", true, true, false, false, true, "active"},
        {"nha", true, true, false, false, false, "normal"},  // disabled
        {"nNH", true, false, true, false, true, "on hover"},
        {"nN", true, false, true, false, true, "on normal"},
        {"n", true, false, true, false, true, "normal"},     // on, no on-normal
        {"nNH", true, false, true, false, false, "on normal"},
        {"nHA", true, true, true, false, true, "on active"},
    };
    const std::string letters = "nhafNHAF";
    for (const Case& c : cases) {
        // Sets or clears all eight backgrounds for every case, so nothing carries over from the
        // case before. The letter search is case-sensitive: "nN" fills normal and on normal and
        // leaves the other six empty.
        for (int i = 0; i < 8; ++i)
            states[i]->m_Background = PPtr<Texture2D>(std::string(c.backgrounds).find(letters[i]) != std::string::npos
                                                          ? bg
                                                          : nullptr);
        GUIStyle::SetEnabled(c.enabled);
        // A state counts only if it has a background, and the choice falls back until one fits.
        // With "nha", hover and active give active; disabling the GUI ignores both and gives
        // normal. With "nNH" disabled, on is still honoured and gives on normal.
        const GUIStyleState& got = style.GetGuiStyleState(c.hover, c.active, c.on, c.focus);
        EXPECT_EQ(name(got), c.want) << c.backgrounds << " h" << c.hover << " a" << c.active << " on" << c.on
                                     << " f" << c.focus << " e" << c.enabled;
    }
    GUIStyle::SetEnabled(true);
}

TEST_F(GUIStyleTest, BackgroundsAreDrawnGrownAndColoured) {
    GUIStyle style;
    style.m_Normal.m_Background = PPtr<Texture2D>(m_Red);
    // Halves round away from zero: 24.5 is 25.
    style.Draw(Rectf(24.5f, 24, 160, 48), UTF16String(), nullptr, false, false, false, false);
    // The rounded rectangle covers x 25 to 184 (25 + 160 - 1) and y 24 to 71 (24 + 48 - 1). The
    // checks take the last pixel inside and the first one outside.
    EXPECT_EQ(Pixel(25, 30), kRed);
    EXPECT_EQ(Pixel(24, 30), kBlack);
    EXPECT_EQ(Pixel(184, 71), kRed);
    EXPECT_EQ(Pixel(185, 71), kBlack);
    EXPECT_EQ(Pixel(100, 72), kBlack);

    // A fixed width replaces the rectangle's; the overflow grows the background.
    Clear();
    // The 100 pixels from x 24 end at 123, although the rectangle asks for 300. The overflow then
    // moves only the left edge, from 24 to 20.
    style.m_FixedWidth = 100;
    style.m_Overflow.left = 4;
    style.Draw(Rectf(24, 24, 300, 48), UTF16String(), nullptr, false, false, false, false);
    EXPECT_EQ(Pixel(20, 30), kRed);
    EXPECT_EQ(Pixel(19, 30), kBlack);
    EXPECT_EQ(Pixel(123, 30), kRed);
    EXPECT_EQ(Pixel(124, 30), kBlack);

    // GUI colour times background colour; disabled halves the alpha (blended over black).
    Clear();
    // Zero means that no width is fixed, so the rectangle's own width counts again.
    style.m_FixedWidth = 0;
    style.m_Overflow.left = 0;
    GUIStyle::SetColor(ColorRGBAf(1, 1, 0, 1));
    GUIStyle::SetBackgroundColor(ColorRGBAf(0.5f, 1, 1, 1));
    // Red times (1, 1, 0) times (0.5, 1, 1) is (0.5, 0, 0), about 128. The disabled draw blends
    // the same colour at half alpha over black, which gives about 64. The two squares lie apart,
    // so no clear is needed between them.
    style.Draw(Rectf(0, 0, 50, 50), UTF16String(), nullptr, false, false, false, false);
    GUIStyle::SetEnabled(false);
    style.Draw(Rectf(100, 0, 50, 50), UTF16String(), nullptr, false, false, false, false);
    const std::vector<int> half = Pixel(10, 10), quarter = Pixel(110, 10);
    EXPECT_NEAR(half[0], 128, 3);
    EXPECT_NEAR(quarter[0], 64, 3);
    // Channel values cannot be negative, so a zero sum means that all four are zero.
    EXPECT_EQ(half[1] + half[2] + quarter[1] + quarter[2], 0);
    // The draw set the clip matrix property.
    const Matrix4x4f* clip = Tintora::GetGlobalProperties(0)->GetMatrix(Tintora::Property("_GUIClipTextureMatrix"));
    ASSERT_NE(clip, nullptr);
    EXPECT_FLOAT_EQ(clip->Get(0, 0), 0.5f / 640.0f);
}

TEST_F(GUIStyleTest, TheClipRectangleCutsBackgroundsAndAnEmptyOneHidesThem) {
    GUIStyle style;
    style.m_Normal.m_Background = PPtr<Texture2D>(m_Red);
    // The background covers x 24 to 183 but the clip ends at 50, so x 45 shows and x 60, although
    // inside the background, does not.
    GUIStyle::SetGUIClipRect(Rectf(0, 0, 50, 456));
    style.Draw(Rectf(24, 24, 160, 48), UTF16String(), nullptr, false, false, false, false);
    EXPECT_EQ(Pixel(45, 30), kRed);
    EXPECT_EQ(Pixel(60, 30), kBlack);
    Clear();
    GUIStyle::SetGUIClipRect(Rectf(30, 30, 0, 0));
    style.Draw(Rectf(24, 24, 160, 48), UTF16String(), nullptr, false, false, false, false);
    // This pixel is the empty rectangle's own corner, which must be hidden like the rest of the
    // background.
    EXPECT_EQ(Pixel(30, 30), kBlack);
    EXPECT_EQ(Pixel(100, 50), kBlack);
}

TEST_F(GUIStyleTest, TextIsDrawnInTheStateColourAndClipped) {
    GUIStyle style;
    style.m_Normal.m_TextColor = ColorRGBAf(1, 1, 1, 1);
    // "AB": two 8-pixel glyphs at the upper left of (100, 100, 64, 32). Text only is drawn one
    // pixel left (x 99 to 114, y 100 to 107); image left without an image starts one pixel
    // after the (empty) image, which the move undoes.
    for (int position : {3, 0}) {
        Clear();
        style.m_ImagePosition = position;
        // The position without an image is one pixel further right, so both layouts are held to
        // their exact edges: 99 to 114 and 100 to 115.
        const int left = position == 3 ? 99 : 100;
        style.Draw(Rectf(100, 100, 64, 32), Text(u"AB"), nullptr, false, false, false, false);
        EXPECT_EQ(Pixel(left, 103), kWhite) << position;
        EXPECT_EQ(Pixel(left + 15, 107), kWhite) << position;
        EXPECT_EQ(Pixel(left - 1, 103), kBlack) << position;
        EXPECT_EQ(Pixel(left + 16, 103), kBlack) << position;
        // The line is 8 pixels high from y 100, so row 107 is its last and row 108 is already
        // empty.
        EXPECT_EQ(Pixel(105, 108), kBlack) << position;
    }
    // The style had no font: the default one was written into it.
    EXPECT_EQ(static_cast<Font*>(style.m_Font), m_Font);

    // Half of it outside the clip rectangle: only the inside half shows.
    Clear();
    // The image position is still 0 from the loop, so the glyphs cover x 100 to 115 and the clip
    // leaves 100 to 106.
    GUIStyle::SetGUIClipRect(Rectf(0, 0, 107, 456));
    style.Draw(Rectf(100, 100, 64, 32), Text(u"AB"), nullptr, false, false, false, false);
    EXPECT_EQ(Pixel(106, 103), kWhite);
    EXPECT_EQ(Pixel(108, 103), kBlack);
}

TEST_F(GUIStyleTest, TheBuiltinFontDrawsWhenNoOtherResolves) {
    // Without any font: each failed load of the built-in one logs.
    GUIStyle::SetDefaultFont(nullptr);
    {
        // The capture lives only in this block, so the checks see just the messages of the calls
        // made here.
        testsupport::LogCapture log;
        GUIStyle bare;
        // With no font to ask, the line height is zero.
        EXPECT_EQ(bare.GetLineHeight(), 0.0f);
        bare.DrawTextSelection(Rectf(10, 10, 64, 32), Text(u"A"), nullptr, 0, 0, ColorRGBAf(1, 1, 1, 1),
                               ColorRGBAf(1, 1, 1, 1));
        const std::string all = log.All();
        const std::string message = "Couldn't load default font or font material!";
        // This has to be an assertion that stops the test: if nothing were found, the position
        // plus one would wrap to 0 and the next search would start over. That search begins one
        // character past the first hit, so it can succeed only on a second message.
        ASSERT_NE(all.find(message), std::string::npos) << all;
        EXPECT_NE(all.find(message, all.find(message) + 1), std::string::npos) << all;
    }
    std::unique_ptr<PersistentManager> files(new PathNamePersistentManager(0, 2));
    Font* builtin = MakeFont(8, false);
    // Puts the font under the file ID and path where the default font lookup finds it, as the
    // check two lines down confirms.
    files->MakeObjectPersistentAtFileID(builtin->GetInstanceID(), 10102, kResourcePath);
    // Clears the default again after the failed lookups, so the next request has to resolve the
    // font anew.
    GUIStyle::SetDefaultFont(nullptr);
    EXPECT_EQ(GUIStyle::GetDefaultFont(), builtin);
    GUIStyle style;
    style.m_Normal.m_TextColor = ColorRGBAf(1, 1, 1, 1);
    style.Draw(Rectf(10, 10, 64, 32), Text(u"A"), nullptr, false, false, false, false);
    EXPECT_EQ(static_cast<Font*>(style.m_Font), builtin);
    EXPECT_EQ(Pixel(12, 14), kWhite);
    files.reset();
}

// Equal indices draw a cursor one pixel wide; different ones draw a selection, in either order. A
// piece's width is the distance between its two cursor positions plus one: indices 0 and 2 give 2
// * 8 + 1 = 17.
TEST_F(GUIStyleTest, CursorAndSelectionPieces) {
    GUIStyle style;
    style.m_Font = PPtr<Font>(m_Font);
    GUIStyle::GetMaterial();
    const UTF16String text = Text(u"AB\nAB");
    const Rectf rect(100, 100, 64, 32);
    const ColorRGBAf cursor(1, 0, 0, 1), selection(1, 1, 1, 1);
    const struct Case {
        int first, last;
        // One rectangle per expected draw, in drawing order. For 4 and 1, index 1 sits at x 108,
        // so the first line runs 56 pixels to the edge at 164. Index 4 is also at 108, on the
        // second line, giving 8 + 1 = 9.
        std::vector<Rectf> pieces;
    } cases[] = {
        {1, 1, {Rectf(108, 100, 1, 8)}},
        {0, 2, {Rectf(100, 100, 17, 8)}},
        // Two lines: the first line to the right edge, the zero-height middle, the last line.
        {4, 1, {Rectf(108, 100, 56, 8), Rectf(100, 108, 64, 0), Rectf(100, 108, 9, 8)}},
    };
    for (const Case& c : cases) {
        // The list of draws keeps growing during a test, so each case looks only at those added
        // after this point.
        const std::vector<sdk_gx_draw> start = Draws();
        style.DrawTextSelection(rect, text, nullptr, c.first, c.last, cursor, selection);
        const std::vector<sdk_gx_draw> all = Draws();
        // Stops on a wrong count, since the loop below indexes the new draws by piece. The middle
        // piece of zero height counts as a draw as well.
        ASSERT_EQ(all.size() - start.size(), c.pieces.size()) << c.first << "-" << c.last;
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            const sdk_gx_draw& d = all[start.size() + i];
            // Starting from extremes of the opposite sign lets the first vertex set all four
            // bounds. The result is the piece's rectangle in screen pixels.
            float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
            for (u32 v = 0; v < d.n; ++v) {
                minX = std::min(minX, d.v[v].pos[0]);
                maxX = std::max(maxX, d.v[v].pos[0]);
                minY = std::min(minY, d.v[v].pos[1]);
                maxY = std::max(maxY, d.v[v].pos[1]);
            }
            EXPECT_FLOAT_EQ(minX, c.pieces[i].x) << c.first << "-" << c.last << " piece " << i;
            EXPECT_FLOAT_EQ(minY, c.pieces[i].y) << c.first << "-" << c.last << " piece " << i;
            EXPECT_FLOAT_EQ(maxX - minX, c.pieces[i].width) << c.first << "-" << c.last << " piece " << i;
            EXPECT_FLOAT_EQ(maxY - minY, c.pieces[i].height) << c.first << "-" << c.last << " piece " << i;
        }
    }
    // Disabled: nothing.
    GUIStyle::SetEnabled(false);
    // The range 0 to 3 would draw pieces if the GUI were enabled, so an unchanged count shows that
    // the flag stops the call early.
    const size_t before = Draws().size();
    style.DrawTextSelection(rect, text, nullptr, 0, 3, cursor, selection);
    EXPECT_EQ(Draws().size(), before);
}

} // namespace

namespace {

// The translation of the first model-view load that is not the identity (the text's).
bool TextOrigin(const std::vector<std::string>& calls, float& x, float& y) {
    // The matrix is logged row by row, four values to a row, so m[3] and m[7] are the x and y
    // translations. All eight numbers must parse, which skips other calls. A text origin of
    // exactly (0, 0) could not be told from the identity, so the cases below avoid it.
    for (const std::string& c : calls) {
        float m[8];
        if (std::sscanf(c.c_str(), "GXLoadPosMtxImm(%f %f %f %f %f %f %f %f", &m[0], &m[1], &m[2], &m[3], &m[4],
                        &m[5], &m[6], &m[7]) == 8 &&
            (m[3] != 0.0f || m[7] != 0.0f)) {
            x = m[3];
            y = m[7];
            return true;
        }
    }
    // Here x and y keep the caller's values, so they mean something only after a true result.
    return false;
}

// The style has no background, so each draw is either the image or the text. The expected places
// follow from a 16 by 8 text, a 32 by 32 image and a 40 by 20 rectangle.
TEST_F(GUIStyleTest, ContentPlacement) {
    Texture2D* image = MakeTexture(32, 32, ColorRGBA32(0, 255, 0, 255));
    const Rectf rect(100, 100, 40, 20);
    const struct Case {
        // Image left: 40 - 16 leaves 24 pixels across and 20 down, so the square image becomes 20.
        // Image above: 20 - 8 leaves 12, and the image is centred over the text at 100 + (16 - 12)
        // / 2 = 102. Lower right, text only: x is 140 - 1 and y is 120 - 8.
        int position, alignment;
        // Added to the text's place: (99, 100) with (3, -2) becomes (102, 98).
        Vector2f offset;
        Rectf image;  // empty: no image drawn
        bool text;
        Vector2f origin; // the text layout's origin
    } cases[] = {
        // Image left, shrunk to fit beside the 16-pixel text (never grown); text one pixel after it.
        {0, 0, Vector2f(0, 0), Rectf(100, 100, 20, 20), true, Vector2f(120, 106)},
        // Image above, shrunk to the height the text leaves.
        {1, 0, Vector2f(0, 0), Rectf(102, 100, 12, 12), true, Vector2f(99, 112)},
        {2, 0, Vector2f(0, 0), Rectf(100, 100, 20, 20), false, Vector2f()},
        {3, 0, Vector2f(0, 0), Rectf(), true, Vector2f(99, 100)},
        // Lower right: the line ends at the layout's origin.
        {3, 8, Vector2f(0, 0), Rectf(), true, Vector2f(139, 112)},
        {3, 4, Vector2f(0, 0), Rectf(), true, Vector2f(119, 106)},
        {3, 0, Vector2f(3, -2), Rectf(), true, Vector2f(102, 98)},
    };
    GUIStyle style;
    style.m_Normal.m_TextColor = ColorRGBAf(1, 0, 1, 1);
    for (const Case& c : cases) {
        style.m_ImagePosition = c.position;
        style.m_Alignment = c.alignment;
        style.m_ContentOffset = c.offset;
        // TextOrigin returns the first match, so the calls of the case before must be gone. The
        // draws are not cleared and are compared by count instead.
        ClearCalls();
        const size_t before = Draws().size();
        style.Draw(rect, Text(u"AB"), image, false, false, false, false);
        const std::vector<sdk_gx_draw> draws = Draws();
        const size_t expected = (c.image.width > 0 ? 1 : 0) + (c.text ? 1 : 0);
        ASSERT_EQ(draws.size() - before, expected) << c.position << "/" << c.alignment;
        if (c.image.width > 0) {
            // The image is the last draw; when there is a text as well, it is drawn before the
            // image.
            const sdk_gx_draw& d = draws.back();
            float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
            for (u32 v = 0; v < d.n; ++v) {
                minX = std::min(minX, d.v[v].pos[0]);
                maxX = std::max(maxX, d.v[v].pos[0]);
                minY = std::min(minY, d.v[v].pos[1]);
                maxY = std::max(maxY, d.v[v].pos[1]);
            }
            EXPECT_EQ(Rectf(minX, minY, maxX - minX, maxY - minY).x, c.image.x) << c.position;
            EXPECT_EQ(minY, c.image.y) << c.position;
            EXPECT_EQ(maxX - minX, c.image.width) << c.position;
            EXPECT_EQ(maxY - minY, c.image.height) << c.position;
        }
        float x = 0, y = 0;
        EXPECT_EQ(TextOrigin(Calls(), x, y), c.text) << c.position;
        if (c.text) {
            EXPECT_EQ(x, c.origin.x) << c.position << "/" << c.alignment;
            EXPECT_EQ(y, c.origin.y) << c.position << "/" << c.alignment;
        }
    }
    // The text material got the state colour, and the clip matrix the layout's model matrix.
    const Tintora::PropertySheet* text = GUIStyle::GetTextMaterial()->GetProperties();
    // The components are red, green and blue in order, so (1, 0, 1, 1) shows as y 0 and z 1.
    EXPECT_EQ(text->GetVector(Tintora::Property("_Color")).y, 0.0f);
    EXPECT_EQ(text->GetVector(Tintora::Property("_Color")).z, 1.0f);
    const Matrix4x4f* clip = Tintora::GetGlobalProperties(0)->GetMatrix(Tintora::Property("_GUIClipTextureMatrix"));
    ASSERT_NE(clip, nullptr);
    // The text's vertices are relative to the layout's origin, so the matrix must add that origin
    // before it scales. The 102 is the x of the last case in the table and has to follow if
    // another case is put at the end.
    EXPECT_FLOAT_EQ(clip->Get(0, 3), 0.25f + 102.0f * 0.5f / 640.0f);
}

TEST_F(GUIStyleTest, ContentThatDoesNotFitIsClippedToThePaddingAndTheClipComesBack) {
    GUIStyle style;
    style.m_Clipping = 1;
    style.m_ImagePosition = 3;
    // The padding takes 2 + 2 pixels off the width: a rectangle of 40 leaves 36 for the 16-pixel
    // text, one of 14 leaves only 10.
    style.m_Padding = RectOffset{2, 2, 0, 0};
    style.m_ContentOffset = Vector2f(1, 0);
    const Rectf saved(0, 0, 300, 200);
    GUIStyle::SetGUIClipRect(saved);
    // Fits: the text is drawn with the screen's clip.
    style.Draw(Rectf(100, 100, 40, 20), Text(u"AB"), nullptr, false, false, false, false);
    const Tintora::FastPropertyName name = Tintora::Property("_GUIClipTextureMatrix");
    EXPECT_FLOAT_EQ(Tintora::GetGlobalProperties(0)->GetMatrix(name)->Get(0, 0), 0.5f / 300.0f);
    // Wider than the padded 10 pixels: clipped to (103, 100, 10, 20), then the clip comes back.
    style.Draw(Rectf(100, 100, 14, 20), Text(u"AB"), nullptr, false, false, false, false);
    // The property keeps the narrow clip the text was drawn with, where 103 is 100 + 2 of padding
    // + 1 of content offset. The style's own rectangle and matrix, checked next, are already the
    // saved ones.
    EXPECT_FLOAT_EQ(Tintora::GetGlobalProperties(0)->GetMatrix(name)->Get(0, 0), 0.5f / 10.0f);
    EXPECT_EQ(GUIStyle::GetGUIClipRect().x, saved.x);
    EXPECT_EQ(GUIStyle::GetGUIClipRect().width, saved.width);
    EXPECT_EQ(GUIStyle::GetGUIClipMatrix().Get(0, 0), 0.5f / 300.0f);
}

} // namespace

namespace {

// Script rectangles of any value round with saturation and draw nothing undefined.
TEST_F(GUIStyleTest, RectanglesOfAnyValueAreSafe) {
    // No pixel is checked here: the test passes when every call returns and the clamped values and
    // heights are usable numbers.
    GUIStyle style;
    style.m_Normal.m_Background = PPtr<Texture2D>(m_Red);
    style.m_Clipping = 1;
    // The large value is close to the greatest float, so adding a position and a width of this
    // size overflows to infinity.
    const float nan = std::nanf(""), huge = 3e38f;
    for (const Rectf& r : {Rectf(nan, nan, nan, nan), Rectf(huge, -huge, huge, huge), Rectf(-huge, 0, 1e30f, 5)}) {
        const Rectf clamped = style.ClampRect(r);
        EXPECT_TRUE(std::isfinite(clamped.x) && std::isfinite(clamped.width));
        style.Draw(r, Text(u"AB"), m_Red, true, true, false, true);
        style.DrawWithTextSelection(r, Text(u"AB"), nullptr, false, false, false, true, 0, 2, ColorRGBAf(1, 1, 1, 1),
                                    ColorRGBAf(1, 1, 1, 1));
        // A NaN height would fail as well, since every comparison with NaN is false.
        EXPECT_GE(style.CalcHeight(Text(u"AB"), nullptr, r.width), 0.0f);
    }
    // NaN becomes 0, while 2.5 and -2.5 round away from zero to 3 and -3. A negative width stays
    // negative instead of being raised to zero.
    EXPECT_EQ(style.ClampRect(Rectf(nan, 2.5f, -2.5f, huge)).x, 0.0f);
    EXPECT_EQ(style.ClampRect(Rectf(nan, 2.5f, -2.5f, huge)).y, 3.0f);
    EXPECT_EQ(style.ClampRect(Rectf(nan, 2.5f, -2.5f, huge)).width, -3.0f);
}

} // namespace
