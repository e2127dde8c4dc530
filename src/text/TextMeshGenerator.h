#pragma once
// The layout engine of single-pass text without word wrap, for the text meshes and the GUI text
// element: a UTF-16 string laid out line by line in font units (y up) with an anchor, an
// alignment, tab stops and kerning pairs, four vertices per UTF-16 unit and six indices per
// glyph, and the box of the text block. Each user builds one on the stack and sets the
// configuration members directly.
#include "core/Types.h"
#include "core/math/AABB.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "mesh/QuantizedMesh.h"

#include <string>
#include <vector>

class Font;

class TextMeshGenerator {
public:
    // A vertex as the layout writes it: the position in host order and the texture coordinate
    // in 4.12 fixed point.
    struct Vertex {
        Vector3f position;
        quantized_mesh::WiiUV uv;
    };
    enum { kVerticesPerCharacter = 4, kIndicesPerCharacter = 6 };

    TextMeshGenerator();

    // Null stores the built-in default font (null itself while that is missing).
    void SetFont(Font* font);
    // The stored font, else the built-in default font.
    Font* GetFont() const;
    // UTF-8 in, kept as UTF-16 (up to an ill-formed sequence).
    void SetText(const std::string& text);
    const std::vector<UInt16>& GetUTF16Text() const { return m_UTF16Text; }
    int GetUTF16Length() const { return int(m_UTF16Text.size()); }

    // Lays the text out. The arrays hold 4 vertices and 6 indices per UTF-16 unit; the counts
    // written and the block's box come back.
    void Generate(Vertex* vertices, UInt16* indices, int& vertexCount, int& indexCount, AABB& bounds) const;
    // The box Generate gives, without laying out.
    void CalculateBoundingBox(AABB& bounds) const;

    // The width of the line starting at start, whitespace at its end not counted, and where
    // the next line starts.
    float CalculateLineLength(int start, int* nextStart) const;
    float CalculateLineHeight() const;
    // The first tab stop strictly right of x; x itself for a tab size that is not a positive
    // finite number.
    float CalculateTabPosition(float x) const;
    // x and y to whole numbers (halves away from zero) when round is set.
    static Vector3f RoundVertex(const Vector3f& v, bool round);

    float m_OffsetZ;
    SInt16 m_Alignment;
    SInt16 m_Anchor;
    float m_CharacterSize;
    float m_LineSpacing;
    float m_TabSize;
    bool m_PixelCorrect;
    std::vector<UInt16> m_UTF16Text;

private:
    // Widest line, line count and the origin of the first line.
    void CalculateBlock(const Font& font, float& width, float& height, Vector3f& origin) const;

    Font* m_Font;
};
static_assert(sizeof(TextMeshGenerator::Vertex) == 16, "a text vertex is 16 bytes");
