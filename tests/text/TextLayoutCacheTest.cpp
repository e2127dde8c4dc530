// The GUI text layout cache: keys, collection by frame, word wrap, alignment around x 0, the
// extent, cursor positions and indices, drawing, and the text views it keeps.
#include "TextFixture.h"

#include "core/ManagerContext.h"
#include "mesh/Mesh.h"
#include "settings/TimeManager.h"
#include "shaders/Material.h"
#include "shaders/Shader.h"
#include "text/Font.h"
#include "text/TextMeshGenerator2.h"
#include "text/UTF16String.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

static bool operator==(const Vector2f& a, const Vector2f& b) { return a.x == b.x && a.y == b.y; }
static bool operator==(const Rectf& a, const Rectf& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
static std::ostream& operator<<(std::ostream& out, const Vector2f& v) { return out << "(" << v.x << ", " << v.y << ")"; }
static std::ostream& operator<<(std::ostream& out, const Rectf& r) {
    return out << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

namespace {

using namespace texttest;

class TextLayoutCacheTest : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        m_Time = new TimeManager();
        SetManagerPtrInContext(ManagerContext::kTimeManager, m_Time);
        m_Font = RectFont();
    }
    void TearDown() override {
        TextTest::TearDown();
        SetManagerPtrInContext(ManagerContext::kTimeManager, nullptr);
        delete m_Time;
    }
    // Advances the time manager to that frame count.
    void ToFrame(int frame) {
        while (m_Time->GetFrameCount() < frame)
            m_Time->Update();
    }
    TextMeshGenerator2& Get(const std::string& text, int anchor = 0, float wrap = 0, float tab = 20) {
        m_Units.assign(text.begin(), text.end());
        return TextMeshGenerator2::Get(UTF16String(m_Units.data(), int(m_Units.size())), m_Font, anchor, wrap, tab);
    }
    static bool Alive(SInt32 id) { return Object::GetIDToPointerMap().count(id) != 0; }
    // The layout's vertex 4i (a glyph's upper left corner).
    static Vector3f Corner(TextMeshGenerator2& layout, int i) {
        return layout.GetMesh()->GetVertices()[size_t(4 * i)].Get();
    }

    TimeManager* m_Time = nullptr;
    Font* m_Font = nullptr;
    std::vector<UInt16> m_Units;
};

// One layout per key: text, font, anchor, wrap width and tab size, compared exactly; an anchor
// of 9 matches any and is kept as 0.
TEST_F(TextLayoutCacheTest, Keys) {
    TextMeshGenerator2& first = Get("AB", 2, 100, 20);
    EXPECT_EQ(&Get("AB", 2, 100, 20), &first);
    EXPECT_EQ(&Get("AB", 9, 100, 20), &first);
    EXPECT_NE(&Get("AB", 2, 100, 21), &first);
    EXPECT_NE(&Get("AB", 2, std::nextafter(100.0f, 200.0f), 20), &first);
    EXPECT_NE(&Get("AC", 2, 100, 20), &first);
    EXPECT_NE(&Get("AB", 1, 100, 20), &first);
    EXPECT_EQ(TextMeshGenerator2::GetGenerators().size(), 5u);
    EXPECT_EQ(first.GetText().length, 2);
    EXPECT_TRUE(first.GetText().owns) << "the cache keeps its own copy";

    TextMeshGenerator2::Flush();
    EXPECT_TRUE(TextMeshGenerator2::GetGenerators().empty());
    TextMeshGenerator2& any = Get("AB", 9);
    EXPECT_EQ(any.GetTextOffset(Rectf(10, 20, 100, 50)), Vector2f(10, 20)) << "anchor 0";
    EXPECT_EQ(&Get("AB", 0), &any);
}

// A layout made and never used again goes with the next collection (its last use is frame 0);
// one last used in frame f goes in frame f + 6. Its mesh goes with it.
TEST_F(TextLayoutCacheTest, Collection) {
    ToFrame(10);
    const SInt32 unused = Get("A").GetMesh()->GetInstanceID();
    TextMeshGenerator2& used = Get("B");
    Get("B");
    EXPECT_EQ(used.GetLastUsedFrame(), 10);
    const SInt32 usedMesh = used.GetMesh()->GetInstanceID();
    ToFrame(11);
    TextMeshGenerator2::GarbageCollect();
    EXPECT_FALSE(Alive(unused));
    ASSERT_EQ(TextMeshGenerator2::GetGenerators().size(), 1u);
    ToFrame(15);
    used.RenderRaw();
    EXPECT_EQ(used.GetLastUsedFrame(), 15);
    ToFrame(20);
    TextMeshGenerator2::GarbageCollect();
    EXPECT_EQ(TextMeshGenerator2::GetGenerators().size(), 1u);
    ToFrame(21);
    TextMeshGenerator2::GarbageCollect();
    EXPECT_TRUE(TextMeshGenerator2::GetGenerators().empty());
    EXPECT_FALSE(Alive(usedMesh));

    Get("C");
    Get("D");
    TextMeshGenerator2::Flush();
    EXPECT_TRUE(TextMeshGenerator2::GetGenerators().empty());
}

// Glyph widths: 'A' 7, 'B' 8, ' ' 5; line height 12.
TEST_F(TextLayoutCacheTest, WordWrap) {
    {
        // "A B" wider than 15: 'B' starts the second line; the first aligns on the width of 'A'.
        TextMeshGenerator2& layout = Get("A B", 2, 15);
        EXPECT_EQ(Corner(layout, 0), Vector3f(-7, 0, 0));
        EXPECT_EQ(Corner(layout, 2), Vector3f(-8, 12, 0));
        EXPECT_EQ(layout.GetExtent(), Rectf(-8, 0, 8, 24));
        EXPECT_EQ(Get("A B", 0, 15).GetCursorPositions()[2], Vector2f(0, 12));
    }
    {
        // A word wider than the wrap width breaks before the first glyph that does not fit.
        TextMeshGenerator2& layout = Get("AAAA", 0, 15);
        EXPECT_EQ(Corner(layout, 1), Vector3f(7, 0, 0));
        EXPECT_EQ(Corner(layout, 2), Vector3f(0, 12, 0));
        EXPECT_EQ(Corner(layout, 3), Vector3f(7, 12, 0));
        EXPECT_EQ(layout.GetExtent().height, 24.0f);
    }
    {
        // A negative wrap width: an empty first line, then a glyph per line.
        TextMeshGenerator2& layout = Get("AAA", 0, -1);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Corner(layout, i), Vector3f(0, 12.0f * float(i + 1), 0)) << i;
        EXPECT_EQ(layout.GetExtent().height, 48.0f);
    }
    {
        // A tab past the wrap width starts a new line at one tab width.
        TextMeshGenerator2& layout = Get("AB\tA", 0, 18, 10);
        EXPECT_EQ(Corner(layout, 3), Vector3f(10, 12, 0));
        EXPECT_EQ(layout.GetCursorPositions()[3], Vector2f(10, 12));
        EXPECT_EQ(layout.GetExtent(), Rectf(0, 0, 17, 24)) << "the second line, 10 + 7";
    }
    {
        // The line that a tab breaks counts in the extent: "AB" (15) is wider than the tab (10).
        // The second line (the tab's 10) aligns on its own.
        const struct {
            int anchor;
            Rectf extent;
            float end; // the cursor after the tab
        } cases[] = {{0, Rectf(0, 0, 15, 24), 10}, {1, Rectf(-8, 0, 15, 24), 5}, {2, Rectf(-15, 0, 15, 24), 0}};
        for (const auto& c : cases) {
            TextMeshGenerator2& layout = Get("AB\t", c.anchor, 18, 10);
            EXPECT_EQ(layout.GetExtent(), c.extent) << c.anchor;
            EXPECT_EQ(layout.GetCursorPositions()[3], Vector2f(c.end, 12)) << c.anchor;
        }
        // A line narrower than the tab leaves the tab's width.
        EXPECT_EQ(Get("A\t", 0, 8, 10).GetExtent(), Rectf(0, 0, 10, 24));
    }
    {
        // Wrap width 0 does not wrap; an invalid tab size leaves the pen where it is.
        TextMeshGenerator2& layout = Get("AAAA\tA", 0, 0, 0);
        EXPECT_EQ(Corner(layout, 3), Vector3f(21, 0, 0));
        EXPECT_EQ(Corner(layout, 5), Vector3f(28, 0, 0));
        EXPECT_EQ(Corner(Get("A\tA", 0, 0, NAN), 2), Vector3f(7, 0, 0));
    }
}

// Right anchors end every line at x 0, centre anchors shift by round(-L / 2); the extent
// follows. A text ending in a newline has one more line.
TEST_F(TextLayoutCacheTest, AlignmentAndExtent) {
    TextMeshGenerator2& right = Get("A A\nB", 5);
    EXPECT_EQ(Corner(right, 0), Vector3f(-19, 0, 0));
    EXPECT_EQ(right.GetMesh()->GetVertices()[9].Get(), Vector3f(0, 0, 0)) << "the second 'A' ends at 0";
    EXPECT_EQ(Corner(right, 4), Vector3f(-8, 12, 0));
    EXPECT_EQ(right.GetExtent(), Rectf(-19, 0, 19, 24));
    TextMeshGenerator2& centre = Get("A A\nB", 7);
    EXPECT_EQ(Corner(centre, 0), Vector3f(-10, 0, 0));
    EXPECT_EQ(Corner(centre, 4), Vector3f(-4, 12, 0));
    EXPECT_EQ(centre.GetExtent(), Rectf(-10, 0, 19, 24));
    EXPECT_EQ(Get("A\n").GetExtent().height, 24.0f);
    EXPECT_EQ(Get("A").GetExtent().height, 12.0f);
    EXPECT_EQ(Get("").GetExtent(), Rectf(0, 0, 0, 12));
    // An anchor outside the table aligns and places as anchor 0.
    TextMeshGenerator2& odd = Get("A A", -3);
    EXPECT_EQ(Corner(odd, 0), Vector3f(0, 0, 0));
    EXPECT_EQ(odd.GetTextOffset(Rectf(10.4f, 20.6f, 100, 50)), Vector2f(10, 21));
}

// A wrapped line aligns on where its trailing whitespace starts, not on its measured width:
// after 'A' (7) and a tab the line measures the stop (16), yet a right anchor ends it at the end
// of 'A' and a centre anchor shifts it by round(-7 / 2). 'B' (8) moves to the next line, which
// aligns on its own width; the extent takes the measured 16.
TEST_F(TextLayoutCacheTest, AWrappedLineAlignsWhereItsWhitespaceStarts) {
    const struct Case {
        int anchor;
        float a, b;  // x of 'A' and of 'B'
        Rectf extent;
    } cases[] = {{2, -7, -8, Rectf(-16, 0, 16, 24)}, {1, -4, -4, Rectf(-8, 0, 16, 24)}, {0, 0, 0, Rectf(0, 0, 16, 24)}};
    for (const Case& c : cases) {
        TextMeshGenerator2& layout = Get("A\tB", c.anchor, 20, 16);
        EXPECT_EQ(Corner(layout, 0), Vector3f(c.a, 0, 0)) << c.anchor;
        EXPECT_EQ(layout.GetCursorPositions()[1], Vector2f(c.a + 7, 0)) << c.anchor;
        EXPECT_EQ(layout.GetMesh()->GetVertices()[4].Get(), Vector3f(c.a + 16, 0, 0)) << "the tab, " << c.anchor;
        EXPECT_EQ(Corner(layout, 2), Vector3f(c.b, 12, 0)) << c.anchor;
        EXPECT_EQ(layout.GetCursorPositions()[2], Vector2f(c.b, 12)) << c.anchor;
        EXPECT_EQ(layout.GetExtent(), c.extent) << c.anchor;
    }
}

// Glyph boxes, advances and the line height are rounded to whole units, a kerning value is
// added as it is: 'A' advances 7.4 (7) with the box (0.4, 0.2, 6.6, -9.6), that is (0, 0, 7,
// -10); line spacing 11.5 (12); the pair ('A', 'A') 0.25. The measured width leaves the
// kerning out.
TEST_F(TextLayoutCacheTest, AdvancesAndLineHeightRoundedKerningNot) {
    Font* font = Keep(new Font());
    font->Reset();
    font->SetGridFont(false);
    font->SetLineSpacing(11.5f);
    Font::CharacterInfo info;
    info.index = 'A';
    info.vert = Rectf(0.4f, 0.2f, 6.6f, -9.6f);
    info.uv = Rectf(0, 0, 0.25f, 0.25f);
    info.width = 7.4f;
    font->GetCharacterRects().push_back(info);
    font->GetKerningValues().get_vector().push_back(std::make_pair(Font::KerningPair('A', 'A'), 0.25f));
    font->AwakeFromLoad(true);
    m_Font = font;

    TextMeshGenerator2& layout = Get("AAA\nA");
    const float x[] = {0, 7.25f, 14.5f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Corner(layout, i), Vector3f(x[i], 0, 0)) << i;
        EXPECT_EQ(layout.GetMesh()->GetVertices()[size_t(4 * i + 2)].Get(), Vector3f(x[i] + 7, 10, 0)) << i;
    }
    EXPECT_EQ(layout.GetCursorPositions()[2], Vector2f(14.25f, 0)) << "the pen before the pair's kerning";
    EXPECT_EQ(layout.GetCursorPositions()[3], Vector2f(21.5f, 0));
    EXPECT_EQ(Corner(layout, 4), Vector3f(0, 12, 0));
    EXPECT_EQ(layout.GetExtent(), Rectf(0, 0, 21, 24));
    TextMeshGenerator2& right = Get("AAA", 2);
    EXPECT_EQ(Corner(right, 0), Vector3f(-21, 0, 0));
    EXPECT_EQ(right.GetMesh()->GetVertices()[9].Get(), Vector3f(0.5f, 0, 0)) << "past 0 by the kerning";
    EXPECT_EQ(right.GetExtent(), Rectf(-21, 0, 21, 12));
}

// Placement by anchor, the font's hacked offset added; cursors are the pen before each unit
// and after the last, clamped and placed; the index nearest a point.
TEST_F(TextLayoutCacheTest, PlacementAndCursors) {
    const Rectf r(100, 50, 200, 40);
    const struct Case {
        int anchor;
        Vector2f offset;
    } cases[] = {{0, {100, 50}}, {4, {200, 64}}, {8, {300, 78}}, {2, {300, 50}}, {6, {100, 78}}};
    for (const Case& c : cases)
        EXPECT_EQ(Get("AB", c.anchor).GetTextOffset(r), c.offset) << c.anchor;

    TextMeshGenerator2& layout = Get("AB\nA");
    ASSERT_EQ(layout.GetCursorPositions().size(), 5u);
    EXPECT_EQ(layout.GetCursorPositions()[1], Vector2f(7, 0)) << "before the kerning";
    EXPECT_EQ(layout.GetCursorPositions()[2], Vector2f(13, 0));
    EXPECT_EQ(layout.GetCursorPositions()[4], Vector2f(7, 12));
    m_Font->SetHackedOffset(Vector2f(3, 4));
    EXPECT_EQ(layout.GetCursorPosition(r, -5), Vector2f(103, 54));
    EXPECT_EQ(layout.GetCursorPosition(r, 99), Vector2f(110, 66));
    const struct Point {
        Vector2f at;
        int index;
    } points[] = {
        {{50, 5}, 2},  // right of the first line's last glyph: the index after it
        {{3, 40}, 4},  // below the last line
        {{3, -5}, 0},  // above the first line
        {{2, 14}, 3},  // at the start of the second line
        {{6, 5}, 1},   // nearer the boundary after 'A'
        {{2, 5}, 0},
    };
    for (const Point& p : points)
        EXPECT_EQ(layout.GetCursorIndexAtPosition(r, p.at + Vector2f(103, 54)), p.index) << p.at.x << ", " << p.at.y;
}

// The mesh holds the glyphs (placeholders unindexed) and is drawn with the current pass; a text
// longer than a mesh takes keeps its extent and cursors and draws nothing.
TEST_F(TextLayoutCacheTest, MeshAndDrawing) {
    TextMeshGenerator2& layout = Get("A B");
    Mesh& mesh = *layout.GetMesh();
    EXPECT_EQ(mesh.GetHideFlags(), 13);
    EXPECT_EQ(mesh.GetVertexCount(), 12);
    EXPECT_EQ(mesh.GetSubMeshFast(0).indexCount, 12u);
    std::vector<UInt32> triangles;
    mesh.GetTriangles(triangles, 0);
    EXPECT_EQ(std::vector<UInt32>(triangles.begin(), triangles.begin() + 6), (std::vector<UInt32>{1, 2, 0, 2, 3, 0}));
    EXPECT_EQ(triangles[6], 9u);
    // Font y up, layout y down: the first vertex takes the glyph's top, y 0.
    EXPECT_EQ(mesh.GetVertices()[3].Get(), Vector3f(0, 10, 0));
    EXPECT_EQ(mesh.GetUV()[0].GetVector2f(), Vector2f(7 / 64.0f, 0.75f));

    Kelvo::Material* material = Keep(Kelvo::Material::CreateMaterial(
        "Shader \"LayoutTest\" { Properties { _MainTex (\"T\", 2D) = \"white\" { } } SubShader { Pass { Cull Off ZTest Always SetTexture [_MainTex] { combine texture } } } }",
        0));
    Keep(material->GetShader());
    ToFrame(3);
    ClearCalls();
    ASSERT_TRUE(material->SetPass(0));
    layout.RenderRaw();
    size_t drawn = 0;
    for (const sdk_gx_draw& draw : Draws())
        drawn += draw.n;
    EXPECT_EQ(drawn, 12u);
    EXPECT_EQ(layout.GetLastUsedFrame(), 3);

    TextMeshGenerator2& huge = Get(std::string(TextMeshGenerator2::kMaxMeshUnits + 1, 'B'));
    EXPECT_EQ(huge.GetMesh()->GetVertexCount(), 0);
    EXPECT_EQ(huge.GetCursorPositions().size(), size_t(TextMeshGenerator2::kMaxMeshUnits + 2));
    EXPECT_EQ(huge.GetExtent().width, 8.0f * (TextMeshGenerator2::kMaxMeshUnits + 1));
    EXPECT_EQ(Get(std::string(TextMeshGenerator2::kMaxMeshUnits, 'B')).GetMesh()->GetVertexCount(),
              4 * TextMeshGenerator2::kMaxMeshUnits);
}

// Views point at the units, copies own theirs; equal when the lengths agree and, when the
// second has units, the units do.
TEST_F(TextLayoutCacheTest, UTF16StringViewsAndCopies) {
    const UInt16 units[] = {'h', 'i', '!'};
    UTF16String view(units, 2);
    EXPECT_EQ(view.text, units);
    EXPECT_FALSE(view.owns);
    UTF16String copy(view);
    EXPECT_NE(copy.text, units);
    EXPECT_TRUE(copy.owns);
    EXPECT_EQ(copy.length, 2);
    EXPECT_TRUE(copy == view);
    UTF16String empty(units, 0), none;
    UTF16String emptyCopy(empty);
    EXPECT_FALSE(emptyCopy.owns);
    EXPECT_EQ(emptyCopy.text, nullptr);
    EXPECT_TRUE(empty == none);
    EXPECT_FALSE(view == UTF16String(units, 3));
    const UInt16 other[] = {'h', 'o'};
    EXPECT_FALSE(view == UTF16String(other, 2));
    UTF16String counted;
    counted.length = 2;
    EXPECT_TRUE(view == counted) << "no units to compare";
    EXPECT_TRUE(UTF16String(static_cast<MonoString*>(nullptr)) == none);
}

} // namespace
