// The 3D layout engine: quads, indices and texture coordinates, the block and its anchors,
// alignment, tab stops, kerning, whitespace and the pixel-correct rounding.
#include "TextFixture.h"

#include "text/Font.h"
#include "text/TextMeshGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace texttest;

struct Layout {
    std::vector<TextMeshGenerator::Vertex> vertices;
    std::vector<UInt16> indices;
    int vertexCount = 0, indexCount = 0;
    AABB bounds;
    Vector3f Min() const { return bounds.GetCenter() - bounds.GetExtent(); }
    Vector3f Max() const { return bounds.GetCenter() + bounds.GetExtent(); }
    const Vector3f& P(int i) const { return vertices[size_t(i)].position; }
};

class TextMeshGeneratorTest : public TextTest {
protected:
    TextMeshGenerator Generator(Font* font, const std::string& text) {
        TextMeshGenerator generator;
        generator.SetFont(font);
        generator.SetText(text);
        generator.m_LineSpacing = 1;
        return generator;
    }
    static Layout Run(const TextMeshGenerator& generator) {
        Layout out;
        const size_t n = size_t(generator.GetUTF16Length());
        out.vertices.resize(n * 4);
        out.indices.resize(n * 6);
        generator.Generate(out.vertices.data(), out.indices.data(), out.vertexCount, out.indexCount, out.bounds);
        AABB box;
        generator.CalculateBoundingBox(box);
        EXPECT_EQ(box.GetCenter(), out.bounds.GetCenter()) << "the measured box is the laid-out one";
        EXPECT_EQ(box.GetExtent(), out.bounds.GetExtent());
        for (int i = 0; i < out.indexCount; ++i)
            EXPECT_LT(out.indices[size_t(i)], out.vertexCount);
        return out;
    }
};

TEST_F(TextMeshGeneratorTest, TwoGridGlyphs) {
    Layout l = Run(Generator(GridFont(), "AB"));
    ASSERT_EQ(l.vertexCount, 8);
    ASSERT_EQ(l.indexCount, 12);
    EXPECT_EQ(l.P(0), Vector3f(0, 0, 0));
    EXPECT_EQ(l.P(1), Vector3f(1, 0, 0));
    EXPECT_EQ(l.P(2), Vector3f(1, -1, 0));
    EXPECT_EQ(l.P(3), Vector3f(0, -1, 0));
    EXPECT_EQ(l.P(4), Vector3f(1, 0, 0));
    EXPECT_EQ(l.P(6), Vector3f(2, -1, 0));
    EXPECT_EQ(l.Min(), Vector3f(0, -1, 0));
    EXPECT_EQ(l.Max(), Vector3f(2, 0, 0));
    // Indices and texture coordinates of one glyph ('A' is glyph 65: row 4, column 1).
    const std::vector<UInt16> first(l.indices.begin(), l.indices.begin() + 6);
    EXPECT_EQ(first, (std::vector<UInt16>{1, 2, 0, 2, 3, 0}));
    EXPECT_EQ(std::vector<UInt16>(l.indices.begin() + 6, l.indices.end()), (std::vector<UInt16>{5, 6, 4, 6, 7, 4}));
    const float u0 = 0.0625f, u1 = 0.125f, v0 = 1 - 5 * 0.0625f, v1 = 1 - 4 * 0.0625f;
    const Vector2f uv[4] = {{u0, v1}, {u1, v1}, {u1, v0}, {u0, v0}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(l.vertices[size_t(k)].uv.GetU(), SInt16(uv[k].x * 4096)) << k;
        EXPECT_EQ(l.vertices[size_t(k)].uv.GetV(), SInt16(uv[k].y * 4096)) << k;
    }
}

// The block of two lines (widths 2 and 1, line height 3) against each anchor; anchors outside
// 0 to 8 place it as anchor 0.
TEST_F(TextMeshGeneratorTest, Anchors) {
    Font* font = GridFont();
    font->SetLineSpacing(3);
    const struct Case {
        int anchor;
        float x, y; // block origin: left edge and top
    } cases[] = {
        {0, 0, 0}, {1, -1, 0}, {2, -2, 0}, {3, 0, 3}, {4, -1, 3}, {5, -2, 3}, {6, 0, 6}, {7, -1, 6}, {8, -2, 6},
        {9, 0, 0}, {-1, 0, 0},
    };
    for (const Case& c : cases) {
        TextMeshGenerator generator = Generator(font, "AB\nA");
        generator.m_Anchor = SInt16(c.anchor);
        generator.m_OffsetZ = 0.5f;
        Layout l = Run(generator);
        SCOPED_TRACE("anchor " + std::to_string(c.anchor));
        EXPECT_EQ(l.Min(), Vector3f(c.x, c.y - 6, 0.5f));
        EXPECT_EQ(l.Max(), Vector3f(c.x + 2, c.y, 0.5f));
        EXPECT_EQ(l.P(0), Vector3f(c.x, c.y, 0.5f)) << "the first pen";
        EXPECT_EQ(l.P(12), Vector3f(c.x, c.y - 3, 0.5f)) << "the second line";
    }
}

// Centre and right alignment place each line inside the block's width; right-aligned lines end
// at the block's right edge, whitespace at their end not counted.
TEST_F(TextMeshGeneratorTest, Alignment) {
    Font* font = GridFont();
    const struct Case {
        int alignment;
        float secondLineStart;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {7, 0}};
    for (const Case& c : cases) {
        TextMeshGenerator generator = Generator(font, "ABC\nA  ");
        generator.m_Alignment = SInt16(c.alignment);
        generator.m_Anchor = 2;
        Layout l = Run(generator);
        SCOPED_TRACE("alignment " + std::to_string(c.alignment));
        EXPECT_EQ(l.P(0).x, -3.0f);
        EXPECT_EQ(l.P(16).x, -3.0f + c.secondLineStart) << "the second line's 'A'";
    }
}

// Tab stops lie every tab size from the block's left edge; a tab exactly on a stop goes to the
// next one. A tab size that is not a positive finite number leaves the pen where it is.
TEST_F(TextMeshGeneratorTest, TabStops) {
    Font* font = GridFont();
    const struct Case {
        const char* text;
        float tab;
        float x; // of the glyph after the tab
    } cases[] = {
        {"A\tB", 2, 2}, {"AB\tA", 2, 4}, {"\tA", 2, 2}, {"ABC\tA", 1.5f, 4.5f},
        {"A\tB", 0, 1}, {"A\tB", -2, 1}, {"A\tB", NAN, 1}, {"A\tB", INFINITY, 1},
    };
    for (const Case& c : cases) {
        TextMeshGenerator generator = Generator(font, c.text);
        generator.m_TabSize = c.tab;
        Layout l = Run(generator);
        const int last = l.vertexCount - 4;
        EXPECT_EQ(l.P(last).x, c.x) << c.text << " tab " << c.tab;
    }
    // The line measure takes a tab to the layout's stop: the tabbed line is the block's width.
    TextMeshGenerator generator = Generator(font, "A\tB\nA");
    generator.m_TabSize = 2;
    EXPECT_EQ(generator.CalculateLineLength(0, nullptr), 3.0f);
    Layout l = Run(generator);
    EXPECT_EQ(l.P(9).x, 3.0f) << "B's right edge";
    EXPECT_EQ(l.Max().x, 3.0f);
}

// Kerning shifts the pen by the pair's value times the character size, also after a space or a
// newline; the line measure leaves it out.
TEST_F(TextMeshGeneratorTest, Kerning) {
    Font* font = RectFont();
    font->GetKerningValues().insert(std::make_pair(Font::KerningPair('\n', 'A'), 3.0f));
    font->GetKerningValues().insert(std::make_pair(Font::KerningPair(' ', 'A'), 4.0f));
    TextMeshGenerator generator = Generator(font, "AB A\nA");
    generator.m_CharacterSize = 0.5f;
    Layout l = Run(generator);
    EXPECT_FLOAT_EQ(l.P(4).x, (7 - 2) * 0.5f) << "'B' after 'A'";
    EXPECT_FLOAT_EQ(l.P(12).x, (7 - 2 + 8 + 5 + 4) * 0.5f) << "'A' after a space";
    EXPECT_FLOAT_EQ(l.P(20).x, 3 * 0.5f) << "'A' after a newline";
    EXPECT_FLOAT_EQ(2 * l.bounds.GetExtent().x, (7 + 8 + 5 + 7) * 0.5f);
}

// Spaces, tabs and newlines take four unindexed vertices at the pen; a newline's sit one line
// lower, and a text ending in one has no further line in its block.
TEST_F(TextMeshGeneratorTest, WhitespaceAndNewlines) {
    Font* font = GridFont();
    font->SetLineSpacing(2);
    Layout l = Run(Generator(font, "a\n"));
    ASSERT_EQ(l.vertexCount, 8);
    EXPECT_EQ(l.indexCount, 6);
    for (int k = 4; k < 8; ++k)
        EXPECT_EQ(l.P(k), Vector3f(0, -2, 0));
    EXPECT_EQ(l.Min(), Vector3f(0, -2, 0));

    l = Run(Generator(font, "A B"));
    EXPECT_EQ(l.vertexCount, 12);
    EXPECT_EQ(l.indexCount, 12);
    for (int k = 4; k < 8; ++k)
        EXPECT_EQ(l.P(k), Vector3f(1, 0, 0));
    EXPECT_EQ(l.P(8).x, 2.0f);

    // Runs of spaces and spaces at a line's end: the measure agrees with the layout.
    TextMeshGenerator generator = Generator(font, "A   B  \nAB");
    EXPECT_EQ(generator.CalculateLineLength(0, nullptr), 5.0f);
    int next = 0;
    EXPECT_EQ(generator.CalculateLineLength(8, &next), 2.0f);
    EXPECT_EQ(next, 11);
    EXPECT_EQ(generator.CalculateLineLength(7, &next), 0.0f);
    EXPECT_EQ(next, 8);

    l = Run(Generator(font, ""));
    EXPECT_EQ(l.vertexCount, 0);
    EXPECT_EQ(l.indexCount, 0);
    TextMeshGenerator empty = Generator(font, "");
    empty.m_OffsetZ = 2;
    l = Run(empty);
    EXPECT_EQ(l.bounds.GetCenter(), Vector3f(0, 0, 2));
    EXPECT_EQ(l.bounds.GetExtent(), Vector3f(0, 0, 0));
}

// Pixel-correct layout rounds positions (halves away from zero) and the pen after each glyph,
// for rect fonts only.
TEST_F(TextMeshGeneratorTest, PixelCorrectRounding) {
    Font* rect = RectFont();
    rect->GetCharacterRects()[2].vert = Rectf(-0.5f, 0.5f, 6.4f, -10.5f);
    rect->GetCharacterRects()[2].width = 6.5f;
    rect->AwakeFromLoad(true);
    const struct Case {
        bool pixelCorrect, grid;
        Vector3f a0, a2, b0;
    } cases[] = {
        {true, false, {-1, 1, 0}, {6, -10, 0}, {5, 0, 0}},
        {false, false, {-0.5f, 0.5f, 0}, {5.9f, -10, 0}, {4.5f, 0, 0}},
        {true, true, {0, 0, 0}, {1, -1, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        TextMeshGenerator generator = Generator(c.grid ? GridFont() : rect, "AB");
        generator.m_PixelCorrect = c.pixelCorrect;
        Layout l = Run(generator);
        SCOPED_TRACE(std::string(c.grid ? "grid" : "rect") + (c.pixelCorrect ? " pixel-correct" : ""));
        EXPECT_EQ(l.P(0), c.a0);
        EXPECT_EQ(l.P(2), c.a2);
        EXPECT_EQ(l.P(4), c.b0);
    }
    EXPECT_EQ(TextMeshGenerator::RoundVertex(Vector3f(-2.5f, 2.5f, 0.25f), true), Vector3f(-3, 3, 0.25f));
    EXPECT_EQ(TextMeshGenerator::RoundVertex(Vector3f(-2.5f, 2.4f, 0.25f), false), Vector3f(-2.5f, 2.4f, 0.25f));
}

// The default font stands in for none; without it nothing is laid out.
TEST_F(TextMeshGeneratorTest, DefaultFont) {
    TextMeshGenerator generator = Generator(nullptr, "AB");
    Layout l = Run(generator);
    EXPECT_EQ(l.vertexCount, 0);
    Font* font = GridFont();
    InstallDefaultFont(font);
    generator.SetFont(nullptr);
    EXPECT_EQ(generator.GetFont(), font);
    EXPECT_EQ(Run(generator).vertexCount, 8);
}

} // namespace
