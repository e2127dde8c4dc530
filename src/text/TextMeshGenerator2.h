#pragma once
// One laid-out GUI text, and the process-wide cache of them. Immediate-mode GUI code asks for
// the same strings every frame, in several queries; the cache hands back the layout made for
// the same text, font, anchor, wrap width and tab size while it keeps being used, and frees it
// a few frames after its last use. The layout works in whole font units (pixels for GUI fonts),
// lays lines downwards from y 0, aligns each line around x 0 and wraps words at spaces and
// tabs. Callers never keep a layout across frames.
#include "core/PPtr.h"
#include "core/math/Rect.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "text/UTF16String.h"

#include <vector>

class Font;
class Mesh;

class TextMeshGenerator2 {
public:
    // The layout for these inputs, found or made; a null font is the built-in default font, an
    // anchor of 9 matches any layout.
    static TextMeshGenerator2& Get(const UTF16String& text, Font* font, int anchor, float wrapWidth, float tabSize);
    // Frees the layouts not found or drawn for more than 5 frames (once per frame).
    static void GarbageCollect();
    // Frees every layout (after a level load).
    static void Flush();
    static const std::vector<TextMeshGenerator2*>& GetGenerators() { return s_Generators; }

    // Where the layout's origin goes for a rectangle, the font's hacked offset added.
    Vector2f GetTextOffset(const Rectf& rect) const;
    // The cursor's pixel position before the character at index (clamped to 0..length).
    Vector2f GetCursorPosition(const Rectf& rect, int index) const;
    // The string index nearest to a pixel position.
    int GetCursorIndexAtPosition(const Rectf& rect, const Vector2f& position) const;
    // Draws the glyph mesh with the current shader pass and counts as a use.
    void RenderRaw();
    // The layout's font, else the built-in default font.
    Font* GetFont() const;

    const Rectf& GetExtent() const { return m_Extent; }
    Mesh* GetMesh() const;
    const std::vector<Vector2f>& GetCursorPositions() const { return m_CursorPositions; }
    int GetLastUsedFrame() const { return m_LastUsedFrame; }
    const UTF16String& GetText() const { return m_UTF16Text; }

    // The most UTF-16 units the mesh takes: 4 vertices each within its 65,535.
    enum { kMaxMeshUnits = 16383 };

private:
    TextMeshGenerator2(const UTF16String& text, Font* font, int anchor, float wrapWidth, float tabSize);
    ~TextMeshGenerator2();
    TextMeshGenerator2(const TextMeshGenerator2&) = delete;
    TextMeshGenerator2& operator=(const TextMeshGenerator2&) = delete;

    void Generate();
    // Moves the vertices and cursor positions of count characters from start so the line of
    // that width aligns around x 0 as the anchor says.
    void FixLineOffset(float width, int start, int count, std::vector<Vector3f>& vertices);
    int GetAlignment() const;

    float m_WrapWidth;
    int m_Anchor;
    float m_TabSize;
    PPtr<Font> m_Font;
    Rectf m_Extent;
    UTF16String m_UTF16Text;
    PPtr<Mesh> m_Mesh;
    std::vector<Vector2f> m_CursorPositions;
    int m_LastUsedFrame;

    static std::vector<TextMeshGenerator2*> s_Generators;
};
