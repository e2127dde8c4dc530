// The text mesh: when it rebuilds, what its mesh holds, how it configures the layout, its mesh
// renderer, the default font, and the stored form with its upgrades.
#include "TextFixture.h"

#include "mesh/Mesh.h"
#include "mesh/MeshRenderer.h"
#include "support/StoredObject.h"
#include "text/Font.h"
#include "text/TextMesh.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace texttest;

class TextMeshTest : public TextTest {
protected:
    TextMesh& MakeText(Font* font, bool active = true, bool withRenderer = true) {
        Kelvo::GameObject& go = MakeObject("Text", false);
        TextMesh* text = new TextMesh(); // destroyed with its game object
        text->Reset();
        go.AddComponent(*text);
        if (withRenderer) {
            MeshRenderer* renderer = new MeshRenderer(); // destroyed with its game object
            renderer->Reset();
            go.AddComponent(*renderer);
        }
        if (active)
            go.Activate();
        text->SetFont(PPtr<Font>(font));
        return *text;
    }
    static float X(Mesh& mesh, int vertex) { return mesh.GetVertices()[size_t(vertex)].Get().x; }
};

// The stored text does not rebuild; another one does: 4 vertices per UTF-16 unit, 6 indices per
// glyph in one triangle list, the layout's box as bounds.
TEST_F(TextMeshTest, RebuildsForANewText) {
    TextMesh& text = MakeText(GridFont());
    text.SetText("AB");
    Mesh& mesh = *text.GetMesh();
    EXPECT_EQ(mesh.GetHideFlags(), 13);
    mesh.Clear();
    text.SetText("AB");
    EXPECT_EQ(mesh.GetVertexCount(), 0) << "the same text";
    text.SetText("A \xC3\xA9\n\xF0\x9F\x98\x80");
    EXPECT_EQ(mesh.GetVertexCount(), 4 * 6) << "a surrogate pair is two units";
    ASSERT_EQ(mesh.GetSubMeshCount(), 1);
    EXPECT_EQ(mesh.GetSubMeshFast(0).isTriStrip, 0u);
    EXPECT_EQ(mesh.GetSubMeshFast(0).indexCount, 6u * 4);
    EXPECT_EQ(mesh.GetUV().size(), size_t(4 * 6));
    // Lines of 3 ('A', a space, 'e' acute) and 2 units, one unit high each.
    EXPECT_EQ(mesh.GetBounds().GetCenter(), Vector3f(1.5f, -1.0f, 0));
    EXPECT_EQ(mesh.GetBounds().GetExtent(), Vector3f(1.5f, 1.0f, 0));
    EXPECT_EQ(mesh.GetVertices()[2].Get(), Vector3f(1, -1, 0));
    EXPECT_FLOAT_EQ(mesh.GetUV()[3].GetVector2f().y, 1 - 5 * 0.0625f) << "'A' is in row 4";
}

// A rect font lays out at a tenth of the character size; the tab stops are the component's
// tab size in font tab widths at that size.
TEST_F(TextMeshTest, RectFontSizeAndTabs) {
    TextMesh& text = MakeText(RectFont());
    text.m_CharacterSize = 2;
    text.m_TabSize = 3;
    text.SetText("\tA");
    Mesh& mesh = *text.GetMesh();
    // A tab of 3 x 5 x 0.2 = 3.
    EXPECT_FLOAT_EQ(X(mesh, 4), 3.0f);
    EXPECT_FLOAT_EQ(X(mesh, 5), 3.0f + 7 * 0.2f);
    text.m_CharacterSize = 1;
    text.SetText("AB");
    EXPECT_FLOAT_EQ(X(mesh, 4), (7 - 2) * 0.1f) << "kerning at the scaled size";
}

// A mesh renderer added after the text mesh gets its mesh; the rebuild hands it over also on an
// inactive object, the wake-up only on an active one.
TEST_F(TextMeshTest, MeshRenderer) {
    TextMesh& text = MakeText(GridFont(), true, false);
    MeshRenderer* renderer = new MeshRenderer(); // destroyed with its game object
    renderer->Reset();
    text.GetGameObject().AddComponent(*renderer);
    EXPECT_EQ(renderer->GetSharedMesh(), PPtr<Mesh>(text.GetMesh()));

    TextMesh& inactive = MakeText(GridFont(), false);
    MeshRenderer& other = inactive.GetGameObject().GetComponent<MeshRenderer>();
    inactive.AwakeFromLoad(false);
    EXPECT_EQ(other.GetSharedMesh(), PPtr<Mesh>(inactive.GetMesh())) << "ApplyToMesh sets it";
    other.SetSharedMesh(PPtr<Mesh>());
    inactive.SetupMeshRenderer();
    EXPECT_EQ(other.GetSharedMesh(), PPtr<Mesh>()) << "inactive: left alone";
}

// No font: the built-in one, kept once found; setting the reference alone does not rebuild.
TEST_F(TextMeshTest, DefaultFont) {
    Font* fallback = GridFont();
    InstallDefaultFont(fallback);
    TextMesh& text = MakeText(nullptr);
    EXPECT_EQ(text.GetFont(), fallback);
    text.SetText("AB");
    Mesh& mesh = *text.GetMesh();
    EXPECT_EQ(X(mesh, 4), 1.0f);
    // Found once: the resource file may go, the font stays.
    m_Files.reset(new PathNamePersistentManager(0, 2));
    EXPECT_EQ(text.GetFont(), fallback);
    text.SetFont(PPtr<Font>(RectFont()));
    EXPECT_EQ(X(mesh, 4), 1.0f) << "not rebuilt";
    text.ApplyToMesh();
    EXPECT_FLOAT_EQ(X(mesh, 4), 0.5f);
}

// A text longer than the mesh's vertices reach lays out its first 16,383 units.
TEST_F(TextMeshTest, LongTextIsCut) {
    TextMesh& text = MakeText(GridFont());
    text.SetText(std::string(20000, 'A'));
    Mesh& mesh = *text.GetMesh();
    EXPECT_EQ(mesh.GetVertexCount(), 4 * 16383);
    EXPECT_EQ(mesh.GetSubMeshFast(0).indexCount, 6u * 16383);
    EXPECT_TRUE(mesh.ValidateVertexCount(UInt32(mesh.GetVertexCount()), nullptr, 0, 0));
}

TypeTree* Child(TypeTree& tree, const std::string& name) {
    for (TypeTree& child : tree.m_Children)
        if (child.m_Name == name)
            return &child;
    return nullptr;
}

// Version 3 in the listed order; version 1 named the font "m_Settings"; versions 1 and 2 stored
// the spacing added to the font's.
TEST_F(TextMeshTest, StoredForm) {
    Font* font = GridFont();
    font->SetLineSpacing(1.1f);
    TextMesh& text = MakeText(font);
    text.SetText("Hi");
    text.m_LineSpacing = 0.1f;
    text.m_Anchor = 4;
    text.m_Alignment = 2;
    text.m_OffsetZ = -1;
    testsupport::StoredObject stored = testsupport::StoreObject(text);
    EXPECT_EQ(stored.tree.m_Version, 3);
    std::vector<std::string> names;
    for (const TypeTree& child : stored.tree.m_Children)
        names.push_back(child.m_Name + ":" + child.m_Type);
    EXPECT_EQ(names, (std::vector<std::string>{"m_GameObject:PPtr<GameObject>", "m_Text:string", "m_OffsetZ:float",
                                               "m_CharacterSize:float", "m_LineSpacing:float", "m_Anchor:SInt16",
                                               "m_Alignment:SInt16", "m_TabSize:float", "m_Font:PPtr<Font>"}));
    EXPECT_EQ(stored.bytes.size() % 4, 0u);

    const struct Case {
        int version;
        const char* fontName;
        float spacing;
    } cases[] = {{3, "m_Font", 0.1f}, {2, "m_Font", (0.1f + 1.1f) / 1.1f}, {1, "m_Settings", (0.1f + 1.1f) / 1.1f}};
    for (const Case& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version));
        testsupport::StoredObject old = stored;
        old.tree.m_Version = c.version;
        Child(old.tree, "m_Font")->m_Name = c.fontName;
        TextMesh* copy = Keep(new TextMesh());
        copy->Reset();
        ASSERT_TRUE(testsupport::ReadStoredTolerant(old, *copy));
        EXPECT_EQ(copy->GetText(), "Hi");
        EXPECT_EQ(copy->GetFontPPtr(), PPtr<Font>(font));
        EXPECT_FLOAT_EQ(copy->m_LineSpacing, c.spacing);
        EXPECT_EQ(copy->m_Anchor, 4);
        EXPECT_EQ(copy->m_Alignment, 2);
        EXPECT_EQ(copy->m_OffsetZ, -1.0f);
    }
    // Without a font to divide by, the stored value stays.
    font->SetLineSpacing(0);
    testsupport::StoredObject old = stored;
    old.tree.m_Version = 2;
    TextMesh* copy = Keep(new TextMesh());
    copy->Reset();
    ASSERT_TRUE(testsupport::ReadStoredTolerant(old, *copy));
    EXPECT_FLOAT_EQ(copy->m_LineSpacing, 0.1f);
}

} // namespace
