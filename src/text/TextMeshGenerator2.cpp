/*
 * Lays out text with optional word wrap, y running down and glyph sizes rounded to whole units,
 * and keeps the results for reuse. Get looks for a generator with the same text, font, anchor,
 * wrap width and tab size, and builds one when none matches. Generate then fills the mesh, the
 * extent and a cursor position for each unit plus the end. Lines are aligned around x 0, and
 * GetTextOffset later moves them into a rectangle, so one layout serves many rectangles.
 * GarbageCollect and Flush delete generators, so a reference from Get must not be kept across
 * either.
 */
#include "text/TextMeshGenerator2.h"

#include "core/math/FloatConversion.h"
#include "mesh/DrawUtil.h"
#include "mesh/Mesh.h"
#include "settings/TimeManager.h"
#include "serialize/ResourceManager.h"
#include "text/Font.h"
#include "text/GUIFixedPoint.h"

#include <algorithm>
#include <cmath>

// Owns its generators.
std::vector<TextMeshGenerator2*> TextMeshGenerator2::s_Generators;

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

// The column of each anchor: 0 left, 1 centre, 2 right.
const int kTextAnchorToAlignment[9] = {0, 1, 2, 0, 1, 2, 0, 1, 2};

// While there is no time manager the count is 0, so nothing ages.
int FrameCount() {
    TimeManager* time = GetTimeManagerPtr();
    return time ? time->GetFrameCount() : 0;
}

// Nearest integer, halves away from zero (saturating), as a float.
float Round(float x) { return float(SaturatedRoundfToInt(x)); }
} // namespace

TextMeshGenerator2& TextMeshGenerator2::Get(const UTF16String& text, Font* font, int anchor, float wrapWidth,
                                            float tabSize) {
    // Resolved before the search, so a null font and the default font passed explicitly find the
    // same entry.
    if (!font)
        font = GetDefaultFont();
    const SInt32 fontID = font ? font->GetInstanceID() : 0;
    for (TextMeshGenerator2* generator : s_Generators) {
        // Anchor 9 accepts a layout of whatever anchor; when none is found, the new one is built
        // with anchor 0.
        if (generator->m_Font.GetInstanceID() == fontID && (anchor == 9 || generator->m_Anchor == anchor) &&
            generator->m_WrapWidth == wrapWidth && generator->m_TabSize == tabSize &&
            generator->m_UTF16Text == text) {
            generator->m_LastUsedFrame = FrameCount();
            return *generator;
        }
    }
    TextMeshGenerator2* generator = new TextMeshGenerator2(text, font, anchor == 9 ? 0 : anchor, wrapWidth, tabSize);
    generator->Generate();
    s_Generators.push_back(generator);
    return *generator;
}

void TextMeshGenerator2::GarbageCollect() {
    const int frame = FrameCount();
    // Runs from the back, so an erase moves only entries already visited. One last used in frame
    // 10 stays through frame 15 and goes in frame 16.
    for (size_t i = s_Generators.size(); i-- > 0;) {
        if (frame - s_Generators[i]->m_LastUsedFrame > 5) {
            delete s_Generators[i];
            s_Generators.erase(s_Generators.begin() + std::ptrdiff_t(i));
        }
    }
}

void TextMeshGenerator2::Flush() {
    for (TextMeshGenerator2* generator : s_Generators)
        delete generator;
    s_Generators.clear();
}

// Only stores the key; the cursors and the mesh do not exist until Generate runs.
TextMeshGenerator2::TextMeshGenerator2(const UTF16String& text, Font* font, int anchor, float wrapWidth,
                                       float tabSize)
    : m_WrapWidth(wrapWidth), m_Anchor(anchor), m_TabSize(tabSize), m_Font(font), m_Extent(0, 0, 0, 0),
      m_UTF16Text(text), m_LastUsedFrame(0) {}

TextMeshGenerator2::~TextMeshGenerator2() { DestroyObject(m_Mesh); }

Mesh* TextMeshGenerator2::GetMesh() const { return m_Mesh; }

Font* TextMeshGenerator2::GetFont() const {
    if (Font* font = m_Font)
        return font;
    return GetDefaultFont();
}

int TextMeshGenerator2::GetAlignment() const {
    // An anchor outside the table aligns as anchor 0.
    return m_Anchor >= 0 && m_Anchor <= 8 ? kTextAnchorToAlignment[m_Anchor] : 0;
}

// Moves count units and their cursors from a line that starts at x 0, so that its middle or its
// right edge lies at x 0. The centred shift is rounded to keep glyphs on whole units: a width of 5
// moves by -3.
void TextMeshGenerator2::FixLineOffset(float width, int start, int count, std::vector<Vector3f>& vertices) {
    const int alignment = GetAlignment();
    if (alignment == 0 || count <= 0)
        return;
    const float dx = alignment == 2 ? -width : Round(-width / 2.0f);
    for (int j = start; j < start + count; ++j) {
        for (int k = 0; k < 4; ++k)
            vertices[size_t(4 * j + k)].x += dx;
        m_CursorPositions[size_t(j)].x += dx;
    }
}

void TextMeshGenerator2::Generate() {
    const int n = m_UTF16Text.length;
    const UInt16* text = m_UTF16Text.text;
    // One more than the units, so the position after the last one can be asked for; without a font
    // all stay at 0.
    m_CursorPositions.assign(size_t(n) + 1, Vector2f(0, 0));
    Font* font = GetFont();
    Mesh* mesh = m_Mesh;
    if (!mesh) {
        mesh = new Mesh();
        mesh->SetHideFlags(13);
        m_Mesh = PPtr<Mesh>(mesh);
    }
    mesh->Clear();
    if (!font) {
        m_Extent = Rectf(0, 0, 0, 0);
        return;
    }

    const float h = Round(font->GetLineSpacing());
    // The four extra vertices take the newline that closes the text at i == n.
    std::vector<Vector3f> vertices(4 * size_t(n) + 4, Vector3f(0, 0, 0));
    std::vector<Vector2f> uvs(4 * size_t(n) + 4, Vector2f(0, 0));
    std::vector<UInt16> indices(6 * size_t(n));
    const int alignment = GetAlignment();
    const bool wrap = m_WrapWidth != 0.0f;
    const bool kerning = !font->GetKerningValues().empty();
    const bool validTab = m_TabSize > 0.0f && std::isfinite(m_TabSize);

    Vector2f pen(0, 0);
    // s is the first unit of the line and w that of the current word. L is the line's width so far
    // and M the widest; P holds spaces not yet counted in L. K is the word's width, X the pen
    // position where it starts, and E the pen position where the last run of whitespace began.
    int s = 0, w = 0;
    float M = 0, L = 0, P = 0, K = 0, X = 0, E = 0;
    size_t indexCount = 0;
    auto placeholders = [&](int i) {
        for (int k = 0; k < 4; ++k)
            vertices[size_t(4 * i + k)] = Vector3f(pen.x, pen.y, 0);
    };
    for (int i = 0; i <= n; ++i) {
        // The added newline ends the last line through the same branch as the others. An empty
        // text is therefore one line high, and "a\n" two, with a cursor on the second.
        const UInt16 c = i < n ? text[i] : UInt16('\n');
        m_CursorPositions[size_t(i)] = pen;
        if (c == '\n') {
            placeholders(i);
            // The count includes the newline itself, so its placeholder and cursor shift with the
            // line. Spaces still in P were not added to L and do not affect alignment.
            FixLineOffset(L, s, i - s + 1, vertices);
            pen = Vector2f(0, pen.y + h);
            M = std::max(M, L);
            s = w = i + 1;
            P = 0;
            L = 0;
        } else if (c == ' ') {
            placeholders(i);
            const float space = font->GetCharacterWidth(' ');
            // Only the first space of a run sets E, which keeps it at the end of the visible text.
            if (P == 0)
                E = pen.x;
            P += space;
            K = 0;
            w = i + 1;
            X = pen.x + space;
            pen.x = X;
        } else if (c == '\t') {
            if (P == 0)
                E = pen.x;
            P = 0;
            // A tab size that is not a positive finite number leaves the pen where it is.
            const float t = validTab ? (float(FloorfToInt(pen.x / m_TabSize)) + 1.0f) * m_TabSize : pen.x;
            // With a wrap width of 100 and stops every 40, a tab at 85 would reach 120, so a new
            // line begins with the pen at 40.
            if (wrap && validTab && t > m_WrapWidth) {
                FixLineOffset(L, s, i - s, vertices);
                s = w = i + 1;
                pen = Vector2f(m_TabSize, pen.y + h);
                // The finished line's width counts in the block's, as at any other break.
                M = std::max(M, std::max(L, m_TabSize));
                L = m_TabSize;
            } else {
                pen.x = t;
                // The width now reaches the stop, which already covers the spaces cleared from P.
                L = t;
            }
            placeholders(i);
            K = 0;
            w = i + 1;
            X = pen.x;
        } else {
            Rectf vert, uv;
            font->GetCharacterRenderInfo(c, vert, uv);
            vert = Rectf(Round(vert.x), Round(vert.y), Round(vert.width), Round(vert.height));
            const float A = Round(font->GetCharacterWidth(c));
            float offset;
            if (kerning && i > 0 && font->GetKerningOffset(text[i - 1], c, offset))
                pen.x += offset;
            Vector3f* v = &vertices[size_t(4 * i)];
            v[0] = Vector3f(pen.x + vert.x, pen.y - vert.y, 0);
            v[1] = Vector3f(pen.x + vert.x + vert.width, pen.y - vert.y, 0);
            v[2] = Vector3f(pen.x + vert.x + vert.width, pen.y - (vert.y + vert.height), 0);
            v[3] = Vector3f(pen.x + vert.x, pen.y - (vert.y + vert.height), 0);
            Vector2f* t = &uvs[size_t(4 * i)];
            t[0] = Vector2f(uv.x, uv.y + uv.height);
            t[1] = Vector2f(uv.x + uv.width, uv.y + uv.height);
            t[2] = Vector2f(uv.x + uv.width, uv.y);
            t[3] = Vector2f(uv.x, uv.y);
            // Vertices are placed by unit but indices are packed, so whitespace leaves no gap in
            // the triangle list. The casts can wrap for a text above kMaxMeshUnits, whose indices
            // are not uploaded.
            const UInt32 b = UInt32(4 * i);
            const UInt16 quad[6] = {UInt16(b + 1), UInt16(b + 2), UInt16(b), UInt16(b + 2), UInt16(b + 3), UInt16(b)};
            std::copy(quad, quad + 6, indices.begin() + std::ptrdiff_t(indexCount));
            indexCount += 6;
            // Tested after the quad is written, so this glyph moves with its word. With advances
            // of 10, a space of 5 and a wrap width of 30, "ab cd" overflows at c (25 + 10): E is
            // 20 and X is 25, so c moves to x 0 one line down, and d follows at 10.
            if (wrap && pen.x + A > m_WrapWidth) {
                // No space or tab on the line to break at: break right before this glyph.
                if (w == s) {
                    // With advances of 10 and a wrap width of 25, the c of "abc" would start at
                    // 20; X is then 20, and c alone moves down to x 0.
                    X = pen.x;
                    K = 0;
                    E = pen.x;
                    w = i;
                }
                FixLineOffset(E, s, w - s, vertices);
                // The word moves to the start of the next line.
                for (int j = w; j <= i; ++j) {
                    for (int k = 0; k < 4; ++k) {
                        vertices[size_t(4 * j + k)].x -= X;
                        vertices[size_t(4 * j + k)].y += h;
                    }
                    // The cursors move with their glyphs, or a caret in the moved word would stay
                    // on the old line.
                    m_CursorPositions[size_t(j)] = m_CursorPositions[size_t(j)] + Vector2f(-X, h);
                }
                M = std::max(M, L);
                s = w;
                pen.x -= X;
                pen.y += h;
                X = 0;
                P = 0;
                // The new line already holds the part of the word before this glyph; the glyph's
                // own advance is added below.
                L = K;
            }
            // Pending spaces join the line's width only now that a glyph follows them.
            L += A + P;
            K += A;
            pen.x += A;
            P = 0;
        }
    }

    const float width = Round(M);
    // The left edge matches the shift of FixLineOffset: a centred width of 5 starts at -3. The pen
    // has moved down once per line, so its y is the height.
    m_Extent = Rectf(alignment == 1 ? -Round(M / 2.0f) : alignment == 2 ? -width : 0.0f, 0, width, pen.y);

    // A longer text needs more vertices than a mesh takes: its extent and cursors stand, but
    // nothing is drawn.
    if (n == 0 || n > kMaxMeshUnits)
        return;
    // Leaves out the four vertices of the closing newline.
    mesh->SetVertices(vertices.data(), UInt32(4 * n));
    mesh->SetUV(uvs.data(), 4 * n);
    mesh->SetTriangles(indices.data(), UInt32(indexCount), 0, false);
}

Vector2f TextMeshGenerator2::GetTextOffset(const Rectf& r) const {
    const int anchor = m_Anchor >= 0 && m_Anchor <= 8 ? m_Anchor : 0;
    const int column = anchor % 3, row = anchor / 3;
    // Gives the rectangle's left, middle or right x without subtracting the text's width, because
    // the lines are already aligned around 0. The height is subtracted in y, as the layout starts
    // at its top: 32 in a rectangle of 40 leaves 4 above when centred.
    const float x = column == 0 ? Round(r.x) : column == 1 ? Round(r.x + r.width / 2.0f) : Round(r.x + r.width);
    const float height = m_Extent.height;
    const float y = row == 0   ? Round(r.y)
                    : row == 1 ? Round(r.y + (r.height - height) / 2.0f)
                               : Round(r.y + r.height - height);
    Vector2f offset(x, y);
    if (const Font* font = GetFont())
        offset = offset + font->GetHackedOffset();
    return offset;
}

Vector2f TextMeshGenerator2::GetCursorPosition(const Rectf& rect, int index) const {
    const int last = int(m_CursorPositions.size()) - 1;
    // The inner max keeps the bounds in order when there are no cursors yet, as clamp needs a low
    // bound not above the high one.
    index = std::clamp(index, 0, std::max(last, 0));
    const Vector2f position = last >= 0 ? m_CursorPositions[size_t(index)] : Vector2f(0, 0);
    return position + GetTextOffset(rect);
}

// A binary search that relies on the cursors being ordered by line, then by x. It picks the cursor
// nearest to the point on its line: with cursors at 0, 10 and 20, x 4 gives index 0 and x 6 gives
// 1.
int TextMeshGenerator2::GetCursorIndexAtPosition(const Rectf& rect, const Vector2f& position) const {
    const Vector2f q = position - GetTextOffset(rect);
    const Font* font = GetFont();
    const float h = font ? Round(font->GetLineSpacing()) : 0.0f;
    const int n = int(m_CursorPositions.size()) - 1;
    int lo = 0, hi = n;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const Vector2f& c = m_CursorPositions[size_t(mid)];
        // A cursor's y is the top of its line: with h 16, a line at 16 takes points from 16 up to,
        // but not including, 32.
        if (c.y <= q.y - h) {
            lo = mid + 1;
            continue;
        }
        if (c.y > q.y) {
            hi = mid - 1;
            continue;
        }
        // At the end of a line the neighbour counts as 10000 away from the origin, so a point
        // right of the text stays on this line instead of going to the next.
        const float next = mid == n ? c.x : m_CursorPositions[size_t(mid + 1)].y == c.y ? m_CursorPositions[size_t(mid + 1)].x : 10000.0f;
        if (q.x > (c.x + next) / 2.0f) {
            lo = mid + 1;
            continue;
        }
        const float previous = mid == 0 ? c.x : m_CursorPositions[size_t(mid - 1)].y == c.y ? m_CursorPositions[size_t(mid - 1)].x : -10000.0f;
        if (q.x < (c.x + previous) / 2.0f) {
            hi = mid - 1;
            continue;
        }
        return mid;
    }
    // Reached when no cursor matched: a point above the text gives 0, one below it the last index.
    return hi < 0 ? 0 : hi;
}

void TextMeshGenerator2::RenderRaw() {
    if (Mesh* mesh = m_Mesh)
        DrawUtil::DrawMeshRaw(*mesh, 0);
    // Drawing counts as use, which keeps the generator from GarbageCollect.
    m_LastUsedFrame = FrameCount();
}
