/*
 * Builds the fonts, textures and game objects the text tests run on and takes them down again.
 * SetUp gives each test a new persistent manager on top of the base fixture. What the builders
 * make is listed in m_Objects, which TearDown destroys, so a test must not destroy such an object
 * itself.
 */
#include "TextFixture.h"

#include "core/GameObjectUtility.h"
#include "gfx/Texture2D.h"
#include "serialize/PersistentManager.h"
#include "serialize/ResourceManager.h"
#include "support/EngineStartup.h"
#include "text/Font.h"
#include "text/TextMeshGenerator2.h"

#include <gtest/gtest.h>

namespace texttest {

namespace {
struct Environment : ::testing::Environment {
    void SetUp() override { testsupport::StartObjectModel(); }
};
::testing::Environment* const s_Environment = ::testing::AddGlobalTestEnvironment(new Environment);
} // namespace

void TextTest::SetUp() {
    GfxDeviceTest::SetUp();
    // The built-in resources outlive a single test, so they are set up only while there are none.
    if (GetBuiltinResourceManager().GetResources().empty())
        GetBuiltinResourceManager().InitializeResources();
    m_Files.reset(new PathNamePersistentManager(0, 2));
}

void TextTest::TearDown() {
    // Layouts are keyed by font, so they go while the fonts still exist.
    TextMeshGenerator2::Flush();
    // The last object kept goes first: a font's texture before the font.
    for (size_t i = m_Objects.size(); i-- > 0;)
        DestroyObject(m_Objects[i]);
    m_Objects.clear();
    m_Files.reset();
    GfxDeviceTest::TearDown();
}

Texture2D* TextTest::AlphaTexture(int width, int height) {
    Texture2D* texture = Keep(new Texture2D());
    EXPECT_TRUE(texture->InitTexture(width, height, kTexFormatAlpha8, 0, 1));
    UInt8* p = texture->GetRawImageData();
    // The values wrap at 256: texel 36 holds 252 and texel 37 holds 3.
    for (int i = 0; i < width * height; ++i)
        p[i] = UInt8(i * 7);
    texture->UpdateImageDataDontTouchMipmap();
    return texture;
}

Font* TextTest::GridFont() {
    Font* font = Keep(new Font());
    font->Reset();
    font->SetLineSpacing(1);
    font->SetTexture(AlphaTexture(64, 64));
    font->AwakeFromLoad(true);
    return font;
}

Font* TextTest::RectFont() {
    Font* font = Keep(new Font());
    font->Reset();
    font->SetGridFont(false);
    font->SetLineSpacing(kRectLineSpacing);
    struct Glyph {
        int index;
        float width;
    } const glyphs[] = {
        {'A', 9}, {'B', 8}, {'A', 7}, {kWideGlyph, 10}, {kWideGlyph, 99}, {-1, 4}, {' ', 5}, {kEmptyGlyph, 0},
        {kFarGlyph, 6},
    };
    // List positions matter here: the entry with index -1 must stay at position 5 and kEmptyGlyph
    // at 7.
    for (const Glyph& g : glyphs) {
        Font::CharacterInfo info;
        info.index = g.index;
        // A quad as wide as the advance, 10 high, hanging below the pen; its texture cell is
        // told apart by x.
        info.vert = Rectf(0, 0, g.width, -10);
        info.uv = Rectf(g.width / 64.0f, 0.5f, 0.125f, 0.25f);
        info.width = g.width;
        font->GetCharacterRects().push_back(info);
    }
    // The loop gave kEmptyGlyph a quad 0 wide; this one lets a test see that it is kept.
    font->GetCharacterRects()[7].vert = Rectf(0, 0, 3, -3);
    // Stored in the map's order.
    font->GetKerningValues().get_vector().push_back(std::make_pair(Font::KerningPair('A', 'B'), -2.0f));
    font->GetKerningValues().get_vector().push_back(std::make_pair(Font::KerningPair('B', 'A'), 1.0f));
    font->SetTexture(AlphaTexture(64, 32));
    // Comes last because the glyph tables are built here from the list filled above.
    font->AwakeFromLoad(true);
    return font;
}

void TextTest::InstallDefaultFont(Font* font) {
    m_Files->MakeObjectPersistentAtFileID(font->GetInstanceID(), 10102, kResourcePath);
}

Kelvo::GameObject& TextTest::MakeObject(const std::string& name, bool active) {
    Kelvo::GameObject& go = CreateGameObject(name, "Transform", nullptr);
    m_Objects.push_back(&go);
    if (active)
        go.Activate();
    else
        go.Deactivate();
    return go;
}

} // namespace texttest
