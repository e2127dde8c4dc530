// The font: glyph numbers and rectangles of both kinds, the glyph tables, widths, kerning keys,
// the pixel scale, the rebuild of text meshes, and the stored form with its upgrades.
#include "TextFixture.h"

#include "gfx/Texture2D.h"
#include "mesh/Mesh.h"
#include "serialize/TransferUtility.h"
#include "shaders/FastPropertyName.h"
#include "shaders/Material.h"
#include "shaders/Shader.h"
#include "support/LogCapture.h"
#include "support/StoredObject.h"
#include "text/Font.h"
#include "text/TextMesh.h"

#include <gtest/gtest.h>

#include <iterator>

#include <string>
#include <vector>

namespace {

using namespace texttest;

class FontTest : public TextTest {};

void ExpectRect(const Rectf& got, const Rectf& want, const std::string& what) {
    EXPECT_FLOAT_EQ(got.x, want.x) << what;
    EXPECT_FLOAT_EQ(got.y, want.y) << what;
    EXPECT_FLOAT_EQ(got.width, want.width) << what;
    EXPECT_FLOAT_EQ(got.height, want.height) << what;
}

// Glyph numbers run left to right, then top to bottom, from the top row of the texture; every
// grid quad is the unit square hanging below the pen.
TEST_F(FontTest, GridGlyphRectangles) {
    Font* font = GridFont();
    const struct Case {
        int character;
        Rectf uv;
    } cases[] = {
        {17, Rectf(0.0625f, 0.875f, 0.0625f, 0.0625f)},
        {0, Rectf(0, 0.9375f, 0.0625f, 0.0625f)},
        {15, Rectf(0.9375f, 0.9375f, 0.0625f, 0.0625f)},
        {255, Rectf(0.9375f, 0, 0.0625f, 0.0625f)},
    };
    for (const Case& c : cases) {
        Rectf vert, uv;
        font->GetCharacterRenderInfo(c.character, vert, uv);
        ExpectRect(vert, Rectf(0, 0, 1, -1), "vert of " + std::to_string(c.character));
        ExpectRect(uv, c.uv, "uv of " + std::to_string(c.character));
        EXPECT_TRUE(font->HasCharacter(c.character));
    }
    EXPECT_FALSE(font->HasCharacter(256));
    // The start offset moves glyph 0; characters below it are reported present in a grid.
    font->SetAsciiStartOffset(32);
    Rectf vert, uv;
    font->GetCharacterRenderInfo(32 + 17, vert, uv);
    ExpectRect(uv, Rectf(0.0625f, 0.875f, 0.0625f, 0.0625f), "glyph 17 at offset 32");
    EXPECT_TRUE(font->HasCharacter(10));
}

// Case conversion narrows to a signed byte first: characters above 127 become negative glyph
// numbers, which a rect font does not have.
TEST_F(FontTest, CaseConversion) {
    Font* font = GridFont();
    const struct Case {
        int convert, character, glyph;
    } cases[] = {
        {1, 'q', 'Q'}, {1, '1', '1'}, {1, 'Q', 'Q'}, {2, 'Q', 'q'}, {2, 'q', 'q'},
        {0, 'q', 'q'}, {1, 0xE9, -23}, {0, 0xE9, 0xE9}, {1, 0x141, 'A'},
    };
    for (const Case& c : cases) {
        font->SetConvertCase(c.convert);
        EXPECT_EQ(font->GetGlyphNo(c.character), c.glyph) << c.convert << " " << c.character;
    }
    Font* rect = RectFont();
    rect->SetConvertCase(1);
    EXPECT_FALSE(rect->HasCharacter(0xE9));
    EXPECT_EQ(rect->GetCharacterWidth(0xE9), 0.0f);
    Rectf vert, uv;
    rect->GetCharacterRenderInfo(0xE9, vert, uv);
    ExpectRect(vert, Rectf(0, 0, 0, 0), "negative glyph");
    EXPECT_EQ(rect->GetCharacterWidth('a'), 7.0f) << "'a' upper-cased";
}

// The tables: -1 becomes the list position, in the stored list too; the later of two entries
// below 256 wins, the earlier of two at 256 or more; a width of 0 is absent with its
// rectangles kept; a negative index has no place and is left out.
TEST_F(FontTest, CachedGlyphTables) {
    Font* font = RectFont();
    EXPECT_EQ(font->GetCharacterRects()[5].index, 5);
    const struct Case {
        int character;
        bool present;
        float width;
    } cases[] = {
        {'A', true, 7}, {'B', true, 8}, {' ', true, 5}, {kListedAtFive, true, 4}, {kWideGlyph, true, 10},
        {kFarGlyph, true, 6}, {kEmptyGlyph, false, 0}, {0x1000, false, 0}, {'C', false, 0}, {0xFFFF, false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(font->HasCharacter(c.character), c.present) << c.character;
        EXPECT_EQ(font->GetCharacterWidth(c.character), c.width) << c.character;
    }
    Rectf vert, uv;
    font->GetCharacterRenderInfo(kEmptyGlyph, vert, uv);
    ExpectRect(vert, Rectf(0, 0, 3, -3), "the empty glyph keeps its quad");
    font->GetCharacterRenderInfo(kFarGlyph, vert, uv);
    ExpectRect(vert, Rectf(0, 0, 6, -10), "far glyph");
    ExpectRect(uv, Rectf(6 / 64.0f, 0.5f, 0.125f, 0.25f), "far glyph");
    font->GetCharacterRenderInfo(0x1000, vert, uv);
    ExpectRect(uv, Rectf(0, 0, 0, 0), "missing glyph");

    Font::CharacterInfo negative;
    negative.index = -7;
    negative.width = 3;
    font->GetCharacterRects().push_back(negative);
    font->AwakeFromLoad(true);
    EXPECT_EQ(font->GetCharacterRects().back().index, -7);
    EXPECT_FALSE(font->HasCharacter(-7));
    font->SetAsciiStartOffset('B');
    EXPECT_FALSE(font->HasCharacter('A')) << "below the start offset";
    EXPECT_EQ(font->GetCharacterWidth('B' + 'A'), 7.0f);
}

// Widths: the global scale times the glyph's advance (rect) or its scale (grid, the first one
// stored for a key minus the start offset; 1 without); the tab unit is the width of '\t' in a
// grid and of ' ' in a rect font.
TEST_F(FontTest, WidthsAndTabWidth) {
    Font* grid = GridFont();
    grid->SetKerning(1.5f);
    EXPECT_EQ(grid->GetCharacterWidth('x'), 1.5f);
    EXPECT_EQ(grid->GetTabWidth(), 1.5f);
    grid->SetAsciiStartOffset(8);
    grid->GetPerCharacterKerning() = {{'x', 2}, {'\t', 4}, {'x', 3}};
    grid->AwakeFromLoad(true);
    EXPECT_EQ(grid->GetCharacterWidth('x'), 3.0f);
    EXPECT_EQ(grid->GetCharacterWidth('y'), 1.5f);
    EXPECT_EQ(grid->GetTabWidth(), 6.0f);

    Font* rect = RectFont();
    rect->SetKerning(2);
    EXPECT_EQ(rect->GetCharacterWidth('B'), 16.0f);
    EXPECT_EQ(rect->GetCharacterWidth(kWideGlyph), 20.0f);
    EXPECT_EQ(rect->GetTabWidth(), 10.0f);
}

// Kerning keys compare the low bytes as signed bytes, left first.
TEST_F(FontTest, KerningKeys) {
    Font::KerningCompare less;
    EXPECT_FALSE(less({0x141, 0x42}, {0x41, 0x42}));
    EXPECT_FALSE(less({0x41, 0x42}, {0x141, 0x42}));
    EXPECT_TRUE(less({0x80, 0x41}, {0x7F, 0x41})) << "0x80 is -128";
    EXPECT_TRUE(less({0x41, 0x41}, {0x41, 0x42}));
    EXPECT_TRUE(less({0x41, 0x7F}, {0x42, 0x00}));

    Font* font = RectFont();
    float offset = 0;
    EXPECT_TRUE(font->GetKerningOffset(0x141, 0x42, offset));
    EXPECT_EQ(offset, -2.0f);
    EXPECT_TRUE(font->GetKerningOffset('B', 'A', offset));
    EXPECT_EQ(offset, 1.0f);
    EXPECT_FALSE(font->GetKerningOffset('A', 'A', offset));
    EXPECT_FALSE(font->GetKerningOffset('B', 'B', offset));
}

// The pixel scale: 1 for rect fonts; one over the integer cell width in texels for grids, the
// material's "_MainTex" standing in for a missing texture; neither logs and gives 1, and so
// does a grid without columns or with cells narrower than a texel.
TEST_F(FontTest, PixelScale) {
    Font* grid = GridFont();
    EXPECT_EQ(grid->GetPixelScale(), 0.25f);
    grid->SetFontCount(24, 16);
    EXPECT_EQ(grid->GetPixelScale(), 0.5f) << "64 / 24 is 2";
    grid->SetFontCount(128, 16);
    EXPECT_EQ(grid->GetPixelScale(), 1.0f);
    grid->SetFontCount(0, 16);
    EXPECT_EQ(grid->GetPixelScale(), 1.0f);
    Rectf vert, uv;
    grid->GetCharacterRenderInfo('A', vert, uv);
    ExpectRect(uv, Rectf(0, 0, 0, 0), "no columns");
    grid->SetFontCount(16, 0);
    grid->GetCharacterRenderInfo('A', vert, uv);
    ExpectRect(vert, Rectf(0, 0, 0, 0), "no rows");
    EXPECT_EQ(RectFont()->GetPixelScale(), 1.0f);

    Font* bare = Keep(new Font());
    bare->Reset();
    Kelvo::Material* material = Keep(Kelvo::Material::CreateMaterial(
        "Shader \"FontTest\" { Properties { _MainTex (\"T\", 2D) = \"white\" { } } SubShader { Pass { "
        "SetTexture [_MainTex] { combine texture } } } }",
        0));
    Keep(material->GetShader());
    bare->SetDefaultMaterial(material);
    {
        testsupport::LogCapture log;
        EXPECT_EQ(bare->GetPixelScale(), 1.0f);
        EXPECT_TRUE(log.Contains("Unable to find texture for font")) << log.All();
    }
    material->SetTexture(Tintora::Property("_MainTex"), AlphaTexture(128, 8));
    EXPECT_EQ(bare->GetPixelScale(), 0.125f);
    bare->SetDefaultMaterial(nullptr);
    testsupport::LogCapture log;
    EXPECT_EQ(bare->GetPixelScale(), 1.0f);
    EXPECT_TRUE(log.Contains("Unable to find texture for font")) << log.All();
}

// A font changed at run time rebuilds every live text mesh; one read from a file does not.
TEST_F(FontTest, RuntimeChangeRebuildsTextMeshes) {
    Font* font = RectFont();
    Kelvo::GameObject& go = MakeObject("Text");
    TextMesh* text = new TextMesh(); // destroyed with its game object
    text->Reset();
    go.AddComponent(*text);
    text->SetFont(PPtr<Font>(font));
    text->SetText("AB");
    Mesh* mesh = text->GetMesh();
    const float before = mesh->GetBounds().GetExtent().x;
    font->GetCharacterRects()[1].width = 28;
    font->AwakeFromLoad(true);
    EXPECT_EQ(mesh->GetBounds().GetExtent().x, before);
    font->AwakeFromLoad(false);
    EXPECT_FLOAT_EQ(2 * mesh->GetBounds().GetExtent().x, (7 + 28) * 0.1f);
}

TypeTree& Nth(TypeTree& tree, int i) { return *std::next(tree.m_Children.begin(), i); }

TypeTree* Child(TypeTree& tree, const std::string& name) {
    for (TypeTree& child : tree.m_Children)
        if (child.m_Name == name)
            return &child;
    return nullptr;
}

// Version 3 round trip: the fields in the listed order, the lists with exactly their stored
// counts and the kerning pairs in stored order; version 1 stored the spacing less one line,
// and records of another version take the advance from the quad's width.
TEST_F(FontTest, StoredForm) {
    Font* font = RectFont();
    font->SetAsciiStartOffset(3);
    font->SetConvertCase(2);
    font->GetPerCharacterKerning() = {{'a', 0.5f}, {'b', 2}};
    testsupport::StoredObject stored = testsupport::StoreObject(*font);
    EXPECT_EQ(stored.tree.m_Version, 3);
    std::vector<std::string> names;
    for (const TypeTree& child : stored.tree.m_Children)
        names.push_back(child.m_Name + ":" + child.m_Type);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "m_Name:string", "m_AsciiStartOffset:int", "m_FontCountX:int", "m_FontCountY:int",
                         "m_Kerning:float", "m_LineSpacing:float", "m_PerCharacterKerning:vector",
                         "m_ConvertCase:int", "m_DefaultMaterial:PPtr<Material>", "m_CharacterRects:vector",
                         "m_Texture:PPtr<Texture>", "m_KerningValues:map", "m_GridFont:bool"}));
    TypeTree* rects = Child(stored.tree, "m_CharacterRects");
    ASSERT_NE(rects, nullptr);
    TypeTree& info = Nth(Nth(*rects, 0), 1);
    EXPECT_EQ(info.m_Type, "CharacterInfo");
    EXPECT_EQ(info.m_Version, 2);
    EXPECT_EQ(rects->m_MetaFlag & 1, 1);
    TypeTree& pair = Nth(Nth(*Child(stored.tree, "m_KerningValues"), 0), 1);
    EXPECT_EQ(pair.m_Type, "pair");
    EXPECT_EQ(Nth(pair, 0).m_Type, "pair");
    EXPECT_EQ(Nth(Nth(pair, 0), 1).m_Type, "UInt16");

    // Streamed: 40-byte glyph records as one block.
    Font* copy = Keep(new Font());
    ASSERT_TRUE(ReadObjectFromVector(copy, stored.bytes, 0));
    copy->AwakeFromLoad(true);
    EXPECT_EQ(copy->GetCharacterRects().size(), font->GetCharacterRects().size());
    EXPECT_EQ(copy->GetPerCharacterKerning().size(), 2u);
    EXPECT_EQ(copy->GetConvertCase(), 2);
    EXPECT_EQ(copy->GetAsciiStartOffset(), 3);
    EXPECT_FALSE(copy->GetGridFont());
    EXPECT_EQ(copy->GetTexture(), font->GetTexture());
    for (size_t i = 0; i < font->GetCharacterRects().size(); ++i) {
        EXPECT_EQ(copy->GetCharacterRects()[i].index, font->GetCharacterRects()[i].index);
        EXPECT_EQ(copy->GetCharacterRects()[i].width, font->GetCharacterRects()[i].width);
        ExpectRect(copy->GetCharacterRects()[i].uv, font->GetCharacterRects()[i].uv, "uv " + std::to_string(i));
    }
    ASSERT_EQ(copy->GetKerningValues().size(), 2u);
    EXPECT_EQ(copy->GetKerningValues().get_vector()[1].first, Font::KerningPair('B', 'A'));
    EXPECT_EQ(copy->GetCharacterWidth(3 + kListedAtFive), 4.0f);

    // Tolerant, at version 1 with records of version 1.
    font->SetLineSpacing(0.2f);
    font->GetCharacterRects()[1].vert.width = 13;
    stored = testsupport::StoreObject(*font);
    stored.tree.m_Version = 1;
    Nth(Nth(*Child(stored.tree, "m_CharacterRects"), 0), 1).m_Version = 1;
    Font* old = Keep(new Font());
    old->Reset();
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, *old));
    old->AwakeFromLoad(true);
    EXPECT_FLOAT_EQ(old->GetLineSpacing(), 1.2f);
    EXPECT_EQ(old->GetCharacterRects().size(), font->GetCharacterRects().size());
    EXPECT_EQ(old->GetCharacterRects()[1].width, 13.0f);
    EXPECT_EQ(old->GetKerningValues().size(), 2u);
}

// A glyph count needing more bytes than the object has is refused, the list left as it was.
TEST_F(FontTest, GlyphCountOutOfBounds) {
    Font* font = RectFont();
    testsupport::StoredObject stored = testsupport::StoreObject(*font);
    // The count of the glyph list: after the name (4 + "" padded), five words and the
    // per-character list (4), the convert flag (4) and the material reference (8).
    const size_t at = 4 + 5 * 4 + 4 + 4 + 8;
    ASSERT_EQ(stored.bytes[at + 3], font->GetCharacterRects().size());
    stored.bytes[at + 2] = 0x7F;
    Font* copy = Keep(new Font());
    Font::CharacterInfo kept;
    kept.index = 77;
    copy->GetCharacterRects().push_back(kept);
    testsupport::LogCapture log;
    EXPECT_FALSE(ReadObjectFromVector(copy, stored.bytes, 0));
    EXPECT_TRUE(log.Contains("[Count out of bounds]")) << log.All();
    ASSERT_EQ(copy->GetCharacterRects().size(), 1u);
    EXPECT_EQ(copy->GetCharacterRects()[0].index, 77);
}

} // namespace
