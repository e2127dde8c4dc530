/*
 * Lays text out in two passes over the same UTF-16 units. The first measures each line to find the
 * block's width, height and anchored origin; the second walks a pen from that origin, writes the
 * quads, and measures each line once more at its start to align it within the block. Both passes
 * take tab stops and line height from the same helpers, so a change to one pass's advances needs
 * the same change in the other. Nothing is cached: the settings are read afresh on each call.
 */
#include "text/TextMeshGenerator.h"

#include "core/PPtr.h"
#include "core/UTF8.h"
#include "core/math/FloatConversion.h"
#include "serialize/ResourceManager.h"
#include "text/Font.h"
#include "text/GUIFixedPoint.h"

#include <algorithm>
#include <cmath>

namespace {
// The built-in default font, looked up on first need and kept (by reference, so a font that
// goes away is looked up again rather than read freed).
PPtr<Font> gDefaultFont;

Font* GetDefaultFont() {
    Font* font = gDefaultFont;
    if (!font) {
        font = GetBuiltinResource<Font>("Arial Rounded Bold.ttf");
        gDefaultFont = PPtr<Font>(font);
    }
    return font;
}

void PutVertex(TextMeshGenerator::Vertex& vertex, const Vector3f& position, float u, float v) {
    vertex.position = position;
    vertex.uv.SetFloat(u, v);
}
} // namespace

// Line spacing starts at 0, which stacks all lines at one height until the user sets it; a tab
// size of 0 makes tabs advance nothing.
TextMeshGenerator::TextMeshGenerator()
    : m_OffsetZ(0.0f), m_Alignment(0), m_Anchor(0), m_CharacterSize(1.0f), m_LineSpacing(0.0f), m_TabSize(0.0f),
      m_PixelCorrect(false), m_Font(nullptr) {}

void TextMeshGenerator::SetFont(Font* font) { m_Font = font ? font : GetDefaultFont(); }

// The stored pointer is a plain one, so the font must outlive the generator. When SetFont could
// store only null, the lookup is tried again here.
Font* TextMeshGenerator::GetFont() const { return m_Font ? m_Font : GetDefaultFont(); }

void TextMeshGenerator::SetText(const std::string& text) {
    m_UTF16Text.clear();
    ConvertUTF8toUTF16(text, m_UTF16Text);
}

float TextMeshGenerator::CalculateLineHeight() const {
    const Font* font = GetFont();
    return m_CharacterSize * m_LineSpacing * (font ? font->GetLineSpacing() : 0.0f);
}

float TextMeshGenerator::CalculateTabPosition(float x) const {
    if (!(m_TabSize > 0.0f) || !std::isfinite(m_TabSize))
        return x;
    // Floor plus one moves an x that already lies on a stop to the next: with stops every 4, 3
    // gives 4, 4 gives 8 and -1 gives 0.
    return (float(FloorfToInt(x / m_TabSize)) + 1.0f) * m_TabSize;
}

Vector3f TextMeshGenerator::RoundVertex(const Vector3f& v, bool round) {
    if (!round)
        return v;
    return Vector3f(float(SaturatedRoundfToInt(v.x)), float(SaturatedRoundfToInt(v.y)), v.z);
}

// Whitespace counts only when a visible character follows it on the line; a space adds its
// scaled advance and a tab brings the pending amount to the layout's next stop, so the measure
// agrees with what the layout does (kerning aside: the measure leaves it out).
float TextMeshGenerator::CalculateLineLength(int start, int* nextStart) const {
    const int length = GetUTF16Length();
    if (start >= length || m_UTF16Text[size_t(start)] == '\n') {
        if (nextStart)
            *nextStart = start + 1;
        return 0.0f;
    }
    const Font* font = GetFont();
    // With glyph advances of 1, a space of 0.5 and size 1, "a b " goes to width 1, pending 0.5,
    // width 2.5, then pending 0.5, which is dropped: the result is 2.5.
    float width = 0.0f, pending = 0.0f;
    int i = start;
    for (; i < length && m_UTF16Text[size_t(i)] != '\n'; ++i) {
        const UInt16 c = m_UTF16Text[size_t(i)];
        if (c == ' ')
            pending += m_CharacterSize * (font ? font->GetCharacterWidth(' ') : 0.0f);
        else if (c == '\t')
            pending = CalculateTabPosition(width + pending) - width;
        else {
            width += pending + m_CharacterSize * (font ? font->GetCharacterWidth(c) : 0.0f);
            pending = 0.0f;
        }
    }
    // Steps over the newline, or to one past the length at the end of the text, which stops the
    // loop in CalculateBlock.
    if (nextStart)
        *nextStart = i + 1;
    return width;
}

void TextMeshGenerator::CalculateBlock(const Font&, float& width, float& height, Vector3f& origin) const {
    const int length = GetUTF16Length();
    width = 0.0f;
    int lines = 0;
    // A newline ends a line but opens none by itself: "a\n" counts one line, "a\n\nb" three. An
    // empty text has none, so its box has no size.
    for (int start = 0; start < length;) {
        int next = start + 1;
        width = std::max(width, CalculateLineLength(start, &next));
        ++lines;
        start = next;
    }
    height = float(lines) * CalculateLineHeight();
    // Lines run downwards: an upper anchor puts the block's top at y 0, a lower one its bottom.
    // An anchor outside 0 to 8 places the block as anchor 0 does.
    float x = 0.0f, y = 0.0f;
    // Anchor 5, for example, is column 2 and row 1: x is -width and y is height / 2, so the origin
    // lies at the middle of the block's right edge.
    if (m_Anchor >= 0 && m_Anchor <= 8) {
        const int column = m_Anchor % 3, row = m_Anchor / 3;
        x = column == 1 ? -width / 2.0f : column == 2 ? -width : 0.0f;
        y = row == 1 ? height / 2.0f : row == 2 ? height : 0.0f;
    }
    origin = Vector3f(x, y, m_OffsetZ);
}

void TextMeshGenerator::CalculateBoundingBox(AABB& bounds) const {
    const Font* font = GetFont();
    if (!font) {
        bounds = AABB(Vector3f(0, 0, m_OffsetZ), Vector3f(0, 0, 0));
        return;
    }
    float width, height;
    Vector3f origin;
    CalculateBlock(*font, width, height, origin);
    bounds.FromMinMaxAABB(MinMaxAABB(Vector3f(origin.x, origin.y - height, m_OffsetZ),
                                     Vector3f(origin.x + width, origin.y, m_OffsetZ)));
}

void TextMeshGenerator::Generate(Vertex* vertices, UInt16* indices, int& vertexCount, int& indexCount,
                                 AABB& bounds) const {
    vertexCount = 0;
    indexCount = 0;
    const Font* font = GetFont();
    if (!font) {
        bounds = AABB(Vector3f(0, 0, m_OffsetZ), Vector3f(0, 0, 0));
        return;
    }
    float width, height;
    Vector3f origin;
    CalculateBlock(*font, width, height, origin);
    bounds.FromMinMaxAABB(MinMaxAABB(Vector3f(origin.x, origin.y - height, m_OffsetZ),
                                     Vector3f(origin.x + width, origin.y, m_OffsetZ)));

    // A grid font's cell is one unit wide, so rounding to whole units would be far too coarse for
    // it.
    const bool round = m_PixelCorrect && !font->GetGridFont();
    const bool kerning = !font->GetKerningValues().empty();
    const float lineHeight = CalculateLineHeight();
    const float size = m_CharacterSize;
    Vector3f pen = origin;
    bool newLine = true;
    const int length = GetUTF16Length();
    for (int i = 0; i < length; ++i) {
        const UInt16 c = m_UTF16Text[size_t(i)];
        // The pen stands at the block's left edge here, so the line's shortfall is the whole
        // shift: a line of 4 in a block of 10 moves by 3 when centred and by 6 when right aligned.
        if (newLine) {
            const float line = CalculateLineLength(i, nullptr);
            if (m_Alignment == 1)
                pen.x += (width - line) / 2.0f;
            else if (m_Alignment == 2)
                pen.x += width - line;
            newLine = false;
        }
        // The base is taken before the count grows; as whitespace takes vertices too, unit i owns
        // vertices 4i to 4i + 3.
        Vertex* v = vertices + vertexCount;
        const UInt32 b = UInt32(vertexCount);
        vertexCount += 4;
        if (c == ' ' || c == '\t' || c == '\n') {
            // Whitespace takes its four vertices, never indexed.
            if (c == ' ') {
                const Vector3f at = RoundVertex(pen, round);
                pen.x += size * font->GetCharacterWidth(' ');
                for (int k = 0; k < 4; ++k)
                    PutVertex(v[k], at, 0, 0);
                continue;
            }
            if (c == '\t') {
                // Stops are counted from the block's left edge, not from where alignment put the
                // line's start.
                pen.x = origin.x + CalculateTabPosition(pen.x - origin.x);
            } else {
                pen.x = origin.x;
                pen.y -= lineHeight;
                newLine = true;
            }
            const Vector3f at = RoundVertex(pen, round);
            for (int k = 0; k < 4; ++k)
                PutVertex(v[k], at, 0, 0);
            continue;
        }
        Rectf vert, uv;
        font->GetCharacterRenderInfo(c, vert, uv);
        vert = Rectf(vert.x * size, vert.y * size, vert.width * size, vert.height * size);
        float offset;
        // The pair offset moves the pen before the quad is placed, so it shifts this glyph and
        // what follows on the line. The previous unit may be whitespace.
        if (kerning && i > 0 && font->GetKerningOffset(m_UTF16Text[size_t(i - 1)], c, offset))
            pen.x += offset * size;
        const float x0 = vert.x, x1 = vert.x + vert.width, y0 = vert.y, y1 = vert.y + vert.height;
        const float u0 = uv.x, u1 = uv.x + uv.width, v0 = uv.y, v1 = uv.y + uv.height;
        // Texture v runs against y: the corners at y0 take v1 and those at y1 take v0.
        PutVertex(v[0], RoundVertex(pen + Vector3f(x0, y0, 0), round), u0, v1);
        PutVertex(v[1], RoundVertex(pen + Vector3f(x1, y0, 0), round), u1, v1);
        PutVertex(v[2], RoundVertex(pen + Vector3f(x1, y1, 0), round), u1, v0);
        PutVertex(v[3], RoundVertex(pen + Vector3f(x0, y1, 0), round), u0, v0);
        // Two triangles share the edge from corner 2 to corner 0. The indices are 16-bit, so the
        // caller's text length has to keep b + 3 within 65,535.
        const UInt16 quad[6] = {UInt16(b + 1), UInt16(b + 2), UInt16(b), UInt16(b + 2), UInt16(b + 3), UInt16(b)};
        std::copy(quad, quad + 6, indices + indexCount);
        indexCount += 6;
        pen.x += size * font->GetCharacterWidth(c);
        // The fraction is dropped after each glyph instead of adding up: advances of 5.4 from 0
        // put the pen at 5, then 10.
        if (round)
            pen.x = float(SaturatedRoundfToInt(pen.x));
    }
}
