#pragma once
// Lays a text out as one quad per drawn character, for the GUI text and the text meshes. The
// generator holds the settings of one layout; the layout itself is an installable engine, so
// the font code can bring the real one. With none installed no character is drawn and the
// bounds are empty.
#include "core/Types.h"
#include "core/math/AABB.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"

#include <string>
#include <vector>

class Font;

class TextMeshGenerator {
public:
    // One drawn character: its four corners (counter-clockwise from the lower left) and their
    // texture coordinates.
    struct Glyph {
        Vector3f position[4];
        Vector2f uv[4];
    };
    // The engine that places the characters.
    class Layout {
    public:
        virtual ~Layout() {}
        // Appends the characters of the generator's text as its settings place them.
        virtual void Generate(const TextMeshGenerator& generator, std::vector<Glyph>& glyphs) = 0;
        // Centre and half size of the laid-out block.
        virtual void CalculateBoundingBox(const TextMeshGenerator& generator, AABB& bounds) = 0;
    };
    // Null: no layout.
    static void SetLayout(Layout* layout);
    static Layout* GetLayout();

    // Bytes per vertex in a chunk: position as three floats, then the texture coordinate as two
    // SInt16 in 1/4096; big-endian, as the hardware reads them.
    enum { kVertexStride = 16, kVerticesPerCharacter = 4, kIndicesPerCharacter = 6 };

    TextMeshGenerator();
    ~TextMeshGenerator();

    // Null selects the built-in font (which may be missing).
    void SetFont(Font* font);
    Font* GetFont() const { return m_Font; }
    // UTF-8 in, kept as UTF-16 (up to an ill-formed sequence).
    void SetText(const std::string& text);
    const std::vector<UInt16>& GetUTF16Text() const { return m_Text; }
    int GetUTF16Length() const { return int(m_Text.size()); }

    float m_OffsetZ;
    SInt16 m_Alignment;
    SInt16 m_Anchor;
    float m_CharacterSize;
    float m_LineSpacing;
    float m_TabSize;
    bool m_PixelCorrect;

    // Writes 4 vertices and 6 16-bit indices per drawn character, at most maxCharacters of
    // them, and gives the counts written and the block's bounds.
    void Generate(void* vertices, void* indices, int maxCharacters, int& vertexCount, int& indexCount,
                  AABB& bounds) const;
    void CalculateBoundingBox(AABB& bounds) const;

private:
    Font* m_Font;
    std::vector<UInt16> m_Text;
};
