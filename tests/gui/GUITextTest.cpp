// The GUI text: font and material fallbacks, placement in both modes (laid out with the tests'
// font), the drawn glyphs of a rect font, an alpha-only glyph texture, and the stored form with
// its upgrades.
#include "GuiFixture.h"

#include "camera/Camera.h"
#include "core/Transform.h"
#include "gfx/Texture2D.h"
#include "gui/GUIText.h"
#include "platform/wii/ScreenManager.h"
#include "serialize/PersistentManager.h"
#include "serialize/ResourceManager.h"
#include "shaders/FastPropertyName.h"
#include "shaders/Material.h"
#include "shaders/Shader.h"
#include "support/LogCapture.h"
#include "support/StoredObject.h"
#include "text/Font.h"
#include "text/TextMeshGenerator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using guitest::GuiTest;

const std::vector<int> kGreen = {0, 255, 0}, kBlack = {0, 0, 0};

class GUITextTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        if (GetBuiltinResourceManager().GetResources().empty())
            GetBuiltinResourceManager().InitializeResources();
        m_Files.reset(new PathNamePersistentManager(0, 2));
    }
    void TearDown() override {
        GuiTest::TearDown();
        m_Files.reset();
    }
    // The built-in default font becomes this one.
    void InstallDefaultFont(Font* font) {
        m_Files->MakeObjectPersistentAtFileID(font->GetInstanceID(), 10102, kResourcePath);
    }
    float W() const { return float(GetScreenManager().GetWidth()); }
    float H() const { return float(GetScreenManager().GetHeight()); }

    std::unique_ptr<PersistentManager> m_Files;
};

TEST_F(GUITextTest, FontAndMaterialFallbacks) {
    Font* fallback = MakeFont(16);
    InstallDefaultFont(fallback);
    Font* own = MakeFont(8);
    Kelvo::Material* material = MakeTexturedMaterial(nullptr);
    const struct Case {
        const char* what;
        Font* font;
        Kelvo::Material* material;
        Font* wantFont;
        Kelvo::Material* wantMaterial;
    } cases[] = {
        {"own font and material", own, material, own, material},
        {"own material, no font", nullptr, material, fallback, material},
        {"own font, no material", own, nullptr, own, own->GetDefaultMaterial()},
        {"neither", nullptr, nullptr, fallback, fallback->GetDefaultMaterial()},
    };
    GUIText& text = MakeGuiText("A", 0.5f, 0.5f, 1);
    for (const Case& c : cases) {
        text.SetFont(PPtr<Font>(c.font));
        text.SetMaterial(c.material);
        Font* font = nullptr;
        Kelvo::Material* got = nullptr;
        text.GetFontAndMaterial(font, got);
        EXPECT_EQ(font, c.wantFont) << c.what;
        EXPECT_EQ(got, c.wantMaterial) << c.what;
        EXPECT_EQ(text.GetMaterial(), c.wantMaterial) << c.what;
        EXPECT_EQ(text.GetFont(), c.wantFont) << c.what;
    }
}

// Without the default font a text without its own font and material draws nothing and says
// so; a default font without a material says that.
TEST_F(GUITextTest, MissingDefaultFontAndMaterial) {
    MakeCamera();
    GUIText& text = MakeGuiText("AB", 0.5f, 0.5f, 1);
    {
        testsupport::LogCapture log;
        RenderFrame();
        EXPECT_TRUE(log.Contains("Couldn't load default font!")) << log.All();
        ExpectColor(PresentedPixel(W() / 2 + 4, H() / 2 + 4), kBlack, 0, "nothing drawn");
        EXPECT_EQ(text.GetScreenRect(nullptr).width, 0.0f);
    }
    InstallDefaultFont(MakeFont(16, true, false));
    {
        testsupport::LogCapture log;
        RenderFrame();
        EXPECT_TRUE(log.Contains("Couldn't load default font material!")) << log.All();
        EXPECT_FALSE(log.Contains("Couldn't load default font!")) << log.All();
        ExpectColor(PresentedPixel(W() / 2 + 4, H() / 2 + 4), kBlack, 0, "nothing drawn");
    }
}

// Pixel-correct mode snaps the anchor to a whole pixel of the window; an offset moves the
// draw and the screen rect by as many pixels, in both modes.
TEST_F(GUITextTest, PlacementInBothModes) {
    GUIText& text = MakeGuiText("A", 0.5f, 0.5f, 1);
    text.SetFont(PPtr<Font>(MakeFont(16)));
    {
        RenderManager& manager = m_Manager;
        const Rectf saved = manager.GetWindowRect();
        manager.SetWindowRect(Rectf(0, 0, 640, 480));
        text.m_PixelOffset = Vector2f(0.4f, 0);
        const Rectf rect = text.GetScreenRect(nullptr);
        EXPECT_EQ(rect.x, 320.0f);
        EXPECT_EQ(rect.y, 240.0f);
        EXPECT_EQ(rect.width, 16.0f);
        EXPECT_EQ(rect.height, 16.0f);
        text.m_PixelOffset = Vector2f(10, 0);
        EXPECT_EQ(text.GetScreenRect(nullptr).x, 330.0f);
        manager.SetWindowRect(saved);
    }
    Camera& camera = MakeCamera();
    text.GetGameObject().GetComponent<Transform>().SetLocalScale(Vector3f(2, 2, 1));
    const struct Case {
        bool pixelCorrect;
        float offset;
        float left, width; // in window pixels
    } cases[] = {
        {true, 0, W() / 2, 16},
        {true, 10, W() / 2 + 10, 16},
        // A grid font keeps character size 1: 0.05 x scale 2 of the viewport per character.
        {false, 0, W() / 2, 0.1f * W()},
        {false, 10, W() / 2 + 10, 0.1f * W()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pixelCorrect ? "pixel-correct" : "scaled") + " offset " + std::to_string(c.offset));
        text.m_PixelCorrect = c.pixelCorrect;
        text.m_PixelOffset = Vector2f(c.offset, 0);
        const Rectf rect = text.GetScreenRect(&camera);
        EXPECT_NEAR(rect.x, c.left, 1e-3f);
        EXPECT_NEAR(rect.width, c.width, 1e-3f);
        RenderFrame();
        const float y = H() / 2 + 4;
        ExpectColor(PresentedPixel(c.left + 3, y), kGreen, 0, "inside, at the left edge");
        ExpectColor(PresentedPixel(c.left - 3, y), kBlack, 0, "left of the text");
        ExpectColor(PresentedPixel(c.left + c.width - 3, y), kGreen, 0, "inside, at the right edge");
        ExpectColor(PresentedPixel(c.left + c.width + 3, y), kBlack, 0, "right of the text");
    }
}

// Scaled mode lays out with character size 0.1 for a font that is not a grid font and 1 for
// a grid font; pixel-correct mode always with 1. The tab size is in the font's tab advances.
TEST_F(GUITextTest, CharacterSizeAndTabSize) {
    GUIText& text = MakeGuiText("AB", 0.5f, 0.5f, 1);
    const struct Case {
        bool grid, pixelCorrect;
        float size;
    } cases[] = {{false, false, 0.1f}, {true, false, 1.0f}, {false, true, 1.0f}, {true, true, 1.0f}};
    for (const Case& c : cases) {
        Font* font = MakeFont(16, c.grid);
        text.SetFont(PPtr<Font>(font));
        text.m_PixelCorrect = c.pixelCorrect;
        text.GetScreenRect(nullptr);
        TextMeshGenerator generator;
        text.Configure(generator, font);
        EXPECT_EQ(generator.m_CharacterSize, c.size) << c.grid << c.pixelCorrect;
        // The tab unit: 2.5 cells, one font unit each in the grid, 16 in the rect font.
        EXPECT_EQ(font->GetTabWidth(), c.grid ? 2.5f : 40.0f);
        EXPECT_EQ(generator.m_TabSize, 4.0f * font->GetTabWidth());
        EXPECT_EQ(generator.m_PixelCorrect, c.pixelCorrect);
        EXPECT_EQ(generator.GetUTF16Length(), 2);
    }
}

// An empty text draws nothing and has no rectangle; a zero-size camera rect draws nothing in
// scaled mode.
TEST_F(GUITextTest, EmptyTextAndEmptyCamera) {
    Camera& camera = MakeCamera();
    GUIText& text = MakeGuiText("", 0.5f, 0.5f, 1);
    text.SetFont(PPtr<Font>(MakeFont(16)));
    const Rectf rect = text.GetScreenRect(&camera);
    EXPECT_EQ(rect.x, 0.0f);
    EXPECT_EQ(rect.y, 0.0f);
    EXPECT_EQ(rect.width, 0.0f);
    EXPECT_EQ(rect.height, 0.0f);
    ClearCalls();
    RenderFrame();
    ExpectColor(PresentedPixel(W() / 2 + 4, H() / 2 + 4), kBlack, 0, "nothing drawn");

    text.SetText("A");
    text.m_PixelCorrect = false;
    camera.SetNormalizedViewportRect(Rectf(0, 0, 0, 0));
    EXPECT_EQ(text.GetScreenRect(&camera).width, 0.0f);
    RenderFrame();
}

// A script text longer than 16-bit indices reach draws its first 16,384 units.
TEST_F(GUITextTest, LongTextsAreCut) {
    sdkctl_gx_set_pixels(0);
    MakeCamera();
    GUIText& text = MakeGuiText("A", 0, 0, 1);
    text.SetFont(PPtr<Font>(MakeFont(16)));
    auto drawnVertices = [&] {
        RenderFrame();
        size_t sum = 0;
        for (const sdk_gx_draw& draw : Draws())
            sum += draw.n;
        Device().PresentFrame();
        return sum;
    };
    const size_t one = drawnVertices();
    text.SetText(std::string(16385, 'A'));
    EXPECT_EQ(drawnVertices() - one, size_t(16383) * 6);
}

// Stored at version 3 in the listed order, the last bool without padding; versions 1 and 2
// stored the line spacing added to the font's, and version 1 had no pixel correction.
TEST_F(GUITextTest, StoredFormAndUpgrades) {
    GUIText text;
    text.Reset();
    text.SetText("Hello");
    text.m_LineSpacing = 4;
    testsupport::StoredObject stored = testsupport::StoreObject(text);
    EXPECT_EQ(stored.tree.m_Version, 3);
    std::vector<std::string> names;
    for (const TypeTree& child : stored.tree.m_Children)
        names.push_back(child.m_Name + ":" + child.m_Type);
    EXPECT_EQ(names, (std::vector<std::string>{"m_GameObject:PPtr<GameObject>", "m_Enabled:bool", "m_Text:string",
                                               "m_Anchor:SInt16", "m_Alignment:SInt16", "m_PixelOffset:Vector2f",
                                               "m_LineSpacing:float", "m_TabSize:float", "m_Font:PPtr<Font>",
                                               "m_Material:PPtr<Material>", "m_PixelCorrect:bool"}));
    ASSERT_FALSE(stored.bytes.empty());
    EXPECT_EQ(stored.bytes.size() % 4, 1u);
    EXPECT_EQ(stored.bytes.back(), 1);

    Font* fallback = MakeFont(16, true, true); // line spacing 16
    const struct Case {
        int version;
        bool withDefaultFont;
        float fontSpacing;
        float spacing;
        bool pixelCorrect;
    } cases[] = {
        // Nothing to divide by: the stored value stays. (First: once found, the default font
        // is kept while it exists.)
        {2, false, 16, 4, true},
        {2, true, 0, 4, true},
        {3, true, 16, 4, true},
        {2, true, 16, 1.25f, true},
        {1, true, 16, 1.25f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version));
        m_Files.reset(new PathNamePersistentManager(0, 2));
        if (c.withDefaultFont)
            InstallDefaultFont(fallback);
        fallback->SetLineSpacing(c.fontSpacing);
        stored.tree.m_Version = c.version;
        GUIText copy;
        copy.Reset();
        testsupport::LogCapture log;
        ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, copy));
        EXPECT_EQ(copy.GetText(), "Hello");
        EXPECT_FLOAT_EQ(copy.m_LineSpacing, c.spacing);
        EXPECT_EQ(copy.m_PixelCorrect, c.pixelCorrect);
    }
}

} // namespace

namespace {

// A pixel-correct text in a rect font (one font unit per pixel) draws its glyphs where the
// layout puts them: the drawn vertices are the layout's positions and texture coordinates, read
// through the indices b+1, b+2, b, b+2, b+3, b of each glyph, and the picture shows the cells;
// the screen rect is the layout's box placed at the anchor pixel.
TEST_F(GUITextTest, RectFontDrawsTheLaidOutGlyphs) {
    sdkctl_gx_set_pixels(1);
    MakeCamera();
    Font* font = MakeFont(16, false);
    GUIText& text = MakeGuiText("AB", 0.5f, 0.5f, 1);
    text.SetFont(PPtr<Font>(font));

    TextMeshGenerator generator;
    text.Configure(generator, font);
    std::vector<TextMeshGenerator::Vertex> vertices(8);
    std::vector<UInt16> indices(12);
    int vertexCount = 0, indexCount = 0;
    AABB bounds;
    generator.Generate(vertices.data(), indices.data(), vertexCount, indexCount, bounds);
    ASSERT_EQ(vertexCount, 8);
    ASSERT_EQ(indexCount, 12);
    // Anchor 6: the line of 16 stands on the anchor; 'A' from x 0 to 16, 'B' from 16 to 32.
    EXPECT_EQ(vertices[0].position, Vector3f(0, 16, 0));
    EXPECT_EQ(vertices[2].position, Vector3f(16, 0, 0));
    EXPECT_EQ(vertices[4].position, Vector3f(16, 16, 0));
    EXPECT_EQ(vertices[6].position, Vector3f(32, 0, 0));

    ClearCalls();
    RenderFrame();
    const sdk_gx_draw* drawn = nullptr;
    const std::vector<sdk_gx_draw> draws = Draws();
    for (const sdk_gx_draw& draw : draws)
        if (draw.valid && draw.n == 12)
            drawn = &draw;
    ASSERT_NE(drawn, nullptr);
    const int order[6] = {1, 2, 0, 2, 3, 0};
    for (int glyph = 0; glyph < 2; ++glyph)
        for (int k = 0; k < 6; ++k) {
            const sdk_gx_vertex& got = drawn->v[6 * glyph + k];
            const TextMeshGenerator::Vertex& want = vertices[size_t(4 * glyph + order[k])];
            const Vector2f uv = want.uv.GetVector2f();
            SCOPED_TRACE("glyph " + std::to_string(glyph) + " vertex " + std::to_string(k));
            EXPECT_EQ(got.pos[0], want.position.x);
            EXPECT_EQ(got.pos[1], want.position.y);
            EXPECT_EQ(got.pos[2], want.position.z);
            EXPECT_EQ(got.tex[0][0], uv.x);
            EXPECT_EQ(got.tex[0][1], uv.y);
        }
    const float cx = W() / 2, cy = H() / 2;
    ExpectColor(PresentedPixel(cx + 8, cy + 8), kGreen, 0, "'A'");
    ExpectColor(PresentedPixel(cx + 24, cy + 8), {0, 0, 255}, 0, "'B'");
    ExpectColor(PresentedPixel(cx + 40, cy + 8), kBlack, 0, "right of the text");
    ExpectColor(PresentedPixel(cx + 8, cy - 8), kBlack, 0, "below the line");

    RenderManager& manager = m_Manager;
    const Rectf saved = manager.GetWindowRect();
    manager.SetWindowRect(Rectf(0, 0, 640, 480));
    const Rectf rect = text.GetScreenRect(nullptr);
    const Vector3f min = bounds.GetCenter() - bounds.GetExtent();
    EXPECT_EQ(rect.x, 320.0f + min.x);
    EXPECT_EQ(rect.y, 240.0f + min.y);
    EXPECT_EQ(rect.width, 2 * bounds.GetExtent().x);
    EXPECT_EQ(rect.height, 2 * bounds.GetExtent().y);
    EXPECT_EQ(rect.width, 32.0f);
    EXPECT_EQ(rect.height, 16.0f);
    manager.SetWindowRect(saved);
}

} // namespace

namespace {

// A glyph texture with only alpha reaches the texture stages as texture alpha: through a font
// shader that takes the colour from the material and the alpha from the texture, the opaque
// cell shows the colour and the clear one nothing.
TEST_F(GUITextTest, AlphaOnlyGlyphTexture) {
    sdkctl_gx_set_pixels(1);
    MakeCamera();
    Texture2D* glyphs = new Texture2D();
    m_Assets.push_back(glyphs);
    const int side = 16, width = guitest::kCells * side;
    ASSERT_TRUE(glyphs->InitTexture(width, side, kTexFormatAlpha8, 0, 1));
    UInt8* alpha = glyphs->GetRawImageData();
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < width; ++x)
            alpha[y * width + x] = x < side ? 255 : 0;
    glyphs->SetFilterMode(0);
    glyphs->UpdateImageDataDontTouchMipmap();
    Font* font = MakeFont(side);
    font->SetTexture(glyphs);
    Kelvo::Material* material = Kelvo::Material::CreateMaterial(
        "Shader \"FontTest\" { Properties { _MainTex (\"T\", 2D) = \"white\" { } _Color (\"C\", Color) = (1, 1, 1, 1) } "
        "SubShader { Lighting Off Cull Off ZWrite Off ZTest Always Fog { Mode Off } Blend SrcAlpha OneMinusSrcAlpha "
        "Pass { Color [_Color] SetTexture [_MainTex] { combine primary, texture * primary } } } }",
        0);
    m_Assets.push_back(material);
    m_Assets.push_back(material->GetShader());
    material->SetTexture(Tintora::Property("_MainTex"), glyphs);
    material->SetColor(Tintora::Property("_Color"), ColorRGBAf(0, 1, 1, 1));
    GUIText& text = MakeGuiText("AB", 0.5f, 0.5f, 1);
    text.SetFont(PPtr<Font>(font));
    text.SetMaterial(material);
    RenderFrame();
    const float cx = W() / 2, cy = H() / 2;
    ExpectColor(PresentedPixel(cx + 8, cy + 8), {0, 255, 255}, 2, "the opaque cell in the text colour");
    ExpectColor(PresentedPixel(cx + 24, cy + 8), kBlack, 2, "the clear cell");
}

} // namespace
