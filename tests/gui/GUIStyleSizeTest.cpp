// GUI style sizing and cursor queries, with the tests' rect font: 10-pixel glyphs 'A' to 'D', a
// 25-pixel space, lines 10 pixels apart.
#include "GuiFixture.h"

#include "gfx/Texture2D.h"
#include "gui/GUIStyle.h"
#include "text/Font.h"
#include "text/TextMeshGenerator2.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using guitest::GuiTest;

// A view of a literal (which outlives every use).
UTF16String Text(const char16_t* s) {
    return UTF16String(reinterpret_cast<const UInt16*>(s), int(std::char_traits<char16_t>::length(s)));
}

class GUIStyleSizeTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        m_Font = MakeFont(10, false, false);
        m_Style.m_Font = PPtr<Font>(m_Font);
    }
    Font* m_Font = nullptr;
    GUIStyle m_Style;
};

TEST_F(GUIStyleSizeTest, AnEmptyLabelIsOneLineHighPlusPadding) {
    m_Font->SetLineSpacing(13);
    m_Style.m_Padding = RectOffset{4, 4, 2, 2};
    const Vector2f size = m_Style.CalcSize(UTF16String(), nullptr);
    EXPECT_EQ(size.x, 8.0f);
    EXPECT_EQ(size.y, 17.0f);
    EXPECT_EQ(m_Style.GetLineHeight(), 13.0f);
}

TEST_F(GUIStyleSizeTest, SizeByImagePosition) {
    Texture2D* image = MakeTexture(16, 16, ColorRGBA32(255, 0, 0, 255));
    m_Style.m_Padding = RectOffset{1, 2, 3, 4};
    const struct Case {
        int position;
        Vector2f size;
    } cases[] = {{0, Vector2f(36, 16)}, {1, Vector2f(20, 26)}, {2, Vector2f(16, 16)}, {3, Vector2f(20, 10)},
                 {7, Vector2f(0, 0)}};
    for (const Case& c : cases) {
        m_Style.m_ImagePosition = c.position;
        const Vector2f size = m_Style.CalcSize(Text(u"AB"), image);
        EXPECT_EQ(size.x, c.size.x + 3) << c.position;
        EXPECT_EQ(size.y, c.size.y + 7) << c.position;
    }
}

TEST_F(GUIStyleSizeTest, FixedSizesReplaceTheMeasuredOnes) {
    m_Style.m_FixedWidth = 70;
    Vector2f size = m_Style.CalcSize(Text(u"AB"), nullptr);
    EXPECT_EQ(size.x, 70.0f);
    EXPECT_EQ(size.y, 10.0f);
    float lo = 0, hi = 0;
    m_Style.CalcMinMaxWidth(Text(u"ABCD"), nullptr, lo, hi);
    EXPECT_EQ(lo, 70.0f);
    EXPECT_EQ(hi, 70.0f);
    // With both sizes fixed nothing is laid out.
    m_Style.m_FixedHeight = 30;
    const size_t layouts = TextMeshGenerator2::GetGenerators().size();
    size = m_Style.CalcSize(Text(u"never measured"), nullptr);
    EXPECT_EQ(size.x, 70.0f);
    EXPECT_EQ(size.y, 30.0f);
    EXPECT_EQ(m_Style.CalcHeight(Text(u"never measured"), nullptr, 5), 30.0f);
    EXPECT_EQ(TextMeshGenerator2::GetGenerators().size(), layouts);
}

TEST_F(GUIStyleSizeTest, MinAndMaxWidths) {
    const UTF16String twenty = Text(u"AAAAAAAAAAAAAAAAAAAA"); // 200 pixels
    m_Style.m_Padding = RectOffset{3, 5, 0, 0};
    float lo = 0, hi = 0;
    m_Style.m_WordWrap = true;
    m_Style.CalcMinMaxWidth(twenty, nullptr, lo, hi);
    EXPECT_EQ(lo, 40.0f);
    EXPECT_EQ(hi, 208.0f);
    m_Style.m_WordWrap = false;
    m_Style.CalcMinMaxWidth(twenty, nullptr, lo, hi);
    EXPECT_EQ(lo, 208.0f);
    EXPECT_EQ(hi, 208.0f);
    // An image wider than both, above the text.
    Texture2D* image = MakeTexture(300, 4, ColorRGBA32(255, 0, 0, 255));
    m_Style.m_ImagePosition = 1;
    m_Style.CalcMinMaxWidth(twenty, image, lo, hi);
    EXPECT_EQ(lo, 308.0f);
    EXPECT_EQ(hi, 308.0f);
}

TEST_F(GUIStyleSizeTest, WrappedHeightGrowsByWholeLines) {
    m_Style.m_WordWrap = true;
    m_Style.m_Padding = RectOffset{0, 0, 1, 2};
    // "AA" and a space take 45 pixels; at 50 each further "AA" goes to a line of its own.
    EXPECT_EQ(m_Style.CalcHeight(Text(u"AA"), nullptr, 50), 13.0f);
    EXPECT_EQ(m_Style.CalcHeight(Text(u"AA AA"), nullptr, 50), 23.0f);
    EXPECT_EQ(m_Style.CalcHeight(Text(u"AA AA AA AA"), nullptr, 50), 43.0f);
}

TEST_F(GUIStyleSizeTest, AWrappedStyleWithHorizontalPaddingMeasuresAtANegativeWidth) {
    m_Style.m_WordWrap = true;
    // Without horizontal padding the wrap width is 0: no wrapping.
    Vector2f size = m_Style.CalcSize(Text(u"AB"), nullptr);
    EXPECT_EQ(size.x, 20.0f);
    EXPECT_EQ(size.y, 10.0f);
    // With it the width is negative: an empty first line, then a glyph per line.
    m_Style.m_Padding = RectOffset{2, 2, 0, 0};
    size = m_Style.CalcSize(Text(u"AB"), nullptr);
    EXPECT_EQ(size.x, 14.0f);
    EXPECT_EQ(size.y, 30.0f);
}

TEST_F(GUIStyleSizeTest, CursorQueries) {
    // Image only with word wrap has no layout.
    m_Style.m_WordWrap = true;
    m_Style.m_ImagePosition = 2;
    const Rectf rect(100, 100, 64, 32);
    const Vector2f none = m_Style.GetCursorPixelPosition(rect, Text(u"AB"), nullptr, 1);
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.y, 0.0f);
    EXPECT_EQ(m_Style.GetCursorStringIndex(rect, Text(u"AB"), nullptr, Vector2f(120, 105)), 0);

    // Positions and indices round-trip on two lines, padding and content offset included.
    m_Style.m_WordWrap = false;
    m_Style.m_ImagePosition = 0;
    m_Style.m_Padding = RectOffset{2, 0, 3, 0};
    m_Style.m_ContentOffset = Vector2f(5, 1);
    const UTF16String text = Text(u"AB\nAB");
    const Vector2f expected[] = {Vector2f(107, 104), Vector2f(117, 104), Vector2f(127, 104),
                                 Vector2f(107, 114), Vector2f(117, 114), Vector2f(127, 114)};
    for (int i = 0; i <= 5; ++i) {
        const Vector2f p = m_Style.GetCursorPixelPosition(rect, text, nullptr, i);
        EXPECT_EQ(p.x, expected[i].x) << i;
        EXPECT_EQ(p.y, expected[i].y) << i;
        EXPECT_EQ(m_Style.GetCursorStringIndex(rect, text, nullptr, Vector2f(p.x + 2, p.y + 3)), i) << i;
    }
}

} // namespace
