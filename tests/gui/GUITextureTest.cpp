// The GUI texture: the nine-slice quad in both vertical conventions, its stored form, its
// sheet's rebuilds and its pictures.
#include "GuiFixture.h"

#include "camera/Camera.h"
#include "gfx/Texture2D.h"
#include "gfx/VBO.h"
#include "gui/GUITexture.h"
#include "platform/wii/ScreenManager.h"
#include "shaders/Material.h"
#include "shaders/Shader.h"
#include "support/LogCapture.h"
#include "support/StoredObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using guitest::GuiTest;

// A texture whose data has no size.
class SizelessTexture : public Texture2D {
public:
    int GetDataWidth() const override { return 0; }
    int GetDataHeight() const override { return 0; }
};

class GUITextureTest : public GuiTest {
protected:
    // The vertices of the last draw, in index order.
    std::vector<sdk_gx_vertex> DrawFilledChunk() {
        gGui2DMaterial->SetPass(0);
        GetGfxDevice().GetDynamicVBO().DrawChunk(gGui2DShader->GetChannels());
        const std::vector<sdk_gx_draw> draws = Draws();
        if (draws.empty())
            return {};
        return std::vector<sdk_gx_vertex>(draws.back().v, draws.back().v + draws.back().n);
    }
};

TEST_F(GUITextureTest, QuadGridOfBothVariants) {
    InitializeGuiShaders();
    sdkctl_gx_set_pixels(0);
    Texture2D* square = MakeTexture(16, 16, ColorRGBA32(255, 255, 255, 255));
    Texture2D* wide = MakeTexture(32, 16, ColorRGBA32(255, 255, 255, 255));
    SizelessTexture sizeless;
    const struct Case {
        const char* what;
        bool inverted;
        Texture* texture;
        Rectf rect;
        int border[4]; // left, right, then the third and fourth border arguments
        float x[4], y[4], u[4], v[4];
    } cases[] = {
        {"plain quad", false, square, Rectf(10, 20, 100, 50), {0, 0, 0, 0},
         {10, 10, 110, 110}, {20, 20, 70, 70}, {0, 0, 1, 1}, {0, 0, 1, 1}},
        {"borders 8 8 4 4", false, wide, Rectf(10, 20, 100, 50), {8, 8, 4, 4},
         {10, 18, 102, 110}, {20, 24, 66, 70}, {0, 0.25f, 0.75f, 1}, {0, 0.25f, 0.75f, 1}},
        // Top 6, bottom 4: the bottom border at the bottom row.
        {"top 6 bottom 4", false, wide, Rectf(10, 20, 100, 50), {8, 8, 6, 4},
         {10, 18, 102, 110}, {20, 24, 64, 70}, {0, 0.25f, 0.75f, 1}, {0, 0.25f, 0.625f, 1}},
        {"x 10.4995 width 20", false, square, Rectf(10.4995f, 0, 20, 10), {0, 0, 0, 0},
         {11, 11, 31, 31}, {0, 0, 10, 10}, {0, 0, 1, 1}, {0, 0, 1, 1}},
        // y down: row 0 is the screen's bottom edge; bottom 4 in the third place, top 6 in the
        // fourth.
        {"inverted, bottom 4 top 6", true, wide, Rectf(10, 20, 100, 50), {8, 8, 4, 6},
         {10, 18, 102, 110}, {70, 66, 26, 20}, {0, 0.25f, 0.75f, 1}, {0, 0.25f, 0.625f, 1}},
        {"inverted x 10.4995", true, square, Rectf(10.4995f, 0, 20, 10), {0, 0, 0, 0},
         {11, 11, 31, 31}, {10, 10, 0, 0}, {0, 0, 1, 1}, {0, 0, 1, 1}},
        // No texel size without data: the borders take no texture space, no NaN.
        {"sizeless texture", false, &sizeless, Rectf(0, 0, 40, 40), {8, 8, 8, 8},
         {0, 8, 32, 40}, {0, 8, 32, 40}, {0, 0, 1, 1}, {0, 0, 1, 1}},
    };
    const ColorRGBA32 color(10, 20, 30, 40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool filled =
            c.inverted ? FillGuiTextureVBOChunkInverted(c.rect, c.texture, Rectf(0, 0, 1, 1), c.border[0],
                                                        c.border[1], c.border[2], c.border[3], color)
                       : FillGuiTextureVBOChunk(c.rect, c.texture, Rectf(0, 0, 1, 1), c.border[0], c.border[1],
                                                c.border[2], c.border[3], color);
        ASSERT_TRUE(filled);
        const std::vector<sdk_gx_vertex> v = DrawFilledChunk();
        ASSERT_EQ(v.size(), size_t(kGuiQuadIndices));
        for (int k = 0; k < kGuiQuadIndices; ++k) {
            const int index = kGuiQuadIndexTable[k], row = index / 4, column = index % 4;
            EXPECT_EQ(v[k].pos[0], c.x[column]) << "index " << k;
            EXPECT_EQ(v[k].pos[1], c.y[row]) << "index " << k;
            EXPECT_EQ(v[k].pos[2], 0.0f);
            EXPECT_NEAR(v[k].tex[0][0], c.u[column], 1.0f / 4096) << "index " << k;
            EXPECT_NEAR(v[k].tex[0][1], c.v[row], 1.0f / 4096) << "index " << k;
            EXPECT_EQ(v[k].clr[0].r, 10);
            EXPECT_EQ(v[k].clr[0].a, 40);
        }
    }
    // The index table: (i, i+4, i+1) and (i+1, i+4, i+5) for each cell in row-major order.
    for (int cell = 0; cell < 9; ++cell) {
        const int i = cell / 3 * 4 + cell % 3;
        const int want[6] = {i, i + 4, i + 1, i + 1, i + 4, i + 5};
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(kGuiQuadIndexTable[cell * 6 + k], want[k]) << "cell " << cell;
    }
}

// Script rectangles and source rects beyond every range saturate instead of overflowing.
TEST_F(GUITextureTest, HugeValuesSaturate) {
    InitializeGuiShaders();
    sdkctl_gx_set_pixels(0);
    Texture2D* square = MakeTexture(16, 16, ColorRGBA32(255, 255, 255, 255));
    ASSERT_TRUE(FillGuiTextureVBOChunk(Rectf(-1e20f, 0, 3e20f, NAN), square, Rectf(-1e6f, 0, 2e6f, 1), 0, 0, 0, 0,
                                       ColorRGBA32(255, 255, 255, 255)));
    const std::vector<sdk_gx_vertex> v = DrawFilledChunk();
    ASSERT_EQ(v.size(), size_t(kGuiQuadIndices));
    // The first index is vertex 0, the lower-left corner.
    EXPECT_EQ(v[0].pos[0], -2147483648.0f);
    EXPECT_NEAR(v[0].tex[0][0], -8.0f, 1e-3f);
    for (const sdk_gx_vertex& vertex : v) {
        EXPECT_TRUE(std::isfinite(vertex.pos[0]) && std::isfinite(vertex.pos[1]));
        EXPECT_TRUE(std::isfinite(vertex.tex[0][0]) && std::isfinite(vertex.tex[0][1]));
    }
    float right = 0, rightU = 0;
    for (int k = 0; k < kGuiQuadIndices; ++k)
        if (kGuiQuadIndexTable[k] % 4 == 3) {
            right = v[k].pos[0];
            rightU = v[k].tex[0][0];
        }
    EXPECT_EQ(right, 2147483648.0f); // INT_MAX as a float
    EXPECT_NEAR(rightU, 32767.0f / 4096, 1e-3f);
}

// The default colour draws the texture as it is, alpha included; a transform at (0.5, 0.5)
// with scale 0 and inset (-32, -32, 64, 64) is a 64 x 64 box centred in the pixel rect.
TEST_F(GUITextureTest, DefaultColourDrawsTheTextureItself) {
    MakeCamera();
    GUITexture& opaque = MakeGuiTexture(MakeTexture(4, 4, ColorRGBA32(200, 100, 50, 255)), 0.25f, 0.5f, 1,
                                        Rectf(-32, -32, 64, 64));
    MakeGuiTexture(MakeTexture(4, 4, ColorRGBA32(200, 100, 50, 128)), 0.75f, 0.5f, 1, Rectf(-32, -32, 64, 64));
    EXPECT_EQ(opaque.GetColor().r, 0.5f);
    EXPECT_EQ(opaque.GetColor().a, 0.5f);
    RenderFrame();
    const float w = float(GetScreenManager().GetWidth()), h = float(GetScreenManager().GetHeight());
    ExpectColor(PresentedPixel(w * 0.25f, h / 2), {200, 100, 50}, 1, "opaque");
    ExpectColor(PresentedPixel(w * 0.75f, h / 2), {100, 50, 25}, 2, "half transparent over black");
    const Rectf box = opaque.GetScreenRect(nullptr);
    EXPECT_EQ(box.width, 64.0f);
    EXPECT_EQ(box.height, 64.0f);
    EXPECT_FLOAT_EQ(box.x, w * 0.25f - 32);
}

// A change of the master texture limit between frames rebuilds the sheet of a GUI texture with
// a mipmapped texture at its next draw, and only of that one.
TEST_F(GUITextureTest, TextureLimitRebuildsOnlyMipmappedSheets) {
    sdkctl_gx_set_pixels(0);
    MakeCamera();
    GUITexture& mipmapped =
        MakeGuiTexture(MakeTexture(16, 16, ColorRGBA32(255, 0, 0, 255), true), 0.5f, 0.5f, 1, Rectf());
    GUITexture& plain = MakeGuiTexture(MakeTexture(16, 16, ColorRGBA32(255, 0, 0, 255)), 0.5f, 0.5f, 2, Rectf());
    RenderFrame();
    const Tintora::PropertySheet* mipSheet = mipmapped.GetPropertySheet();
    const Tintora::PropertySheet* plainSheet = plain.GetPropertySheet();
    ASSERT_TRUE(mipSheet && plainSheet);
    RenderFrame();
    EXPECT_EQ(mipmapped.GetPropertySheet(), mipSheet);
    const int saved = Texture::GetMasterTextureLimit();
    Texture::SetMasterTextureLimit(saved + 1);
    EXPECT_EQ(mipmapped.GetPropertySheet(), mipSheet); // not before the draw
    RenderFrame();
    EXPECT_NE(mipmapped.GetPropertySheet(), mipSheet);
    EXPECT_EQ(plain.GetPropertySheet(), plainSheet);
    Texture::SetMasterTextureLimit(saved);
}

// The screen-space drawing: y down, the texture's bottom row at the rectangle's bottom on
// screen; a null texture is reported.
TEST_F(GUITextureTest, FreeDrawingIsYDown) {
    const float clear[4] = {0, 0, 0, 1};
    SetUpScreenDrawing(clear);
    Texture2D* texture = new Texture2D();
    m_Assets.push_back(texture);
    ASSERT_TRUE(texture->InitTexture(2, 2, kTexFormatARGB32, 0, 1));
    // Row 0 (the bottom of the image) red, row 1 blue.
    const ColorRGBAf texels[4] = {ColorRGBAf(1, 0, 0, 1), ColorRGBAf(1, 0, 0, 1), ColorRGBAf(0, 0, 1, 1),
                                  ColorRGBAf(0, 0, 1, 1)};
    texture->SetPixels(0, 0, 2, 2, 4, texels, 0);
    texture->SetFilterMode(0);
    texture->UpdateImageDataDontTouchMipmap();
    DrawGUITexture(Rectf(100, 100, 40, 40), texture, ColorRGBA32(128, 128, 128, 128), nullptr);
    int rgba[4];
    EfbPixel(120, 135, rgba);
    EXPECT_EQ((std::vector<int>{rgba[0], rgba[1], rgba[2]}), (std::vector<int>{255, 0, 0})) << "bottom on screen";
    EfbPixel(120, 105, rgba);
    EXPECT_EQ((std::vector<int>{rgba[0], rgba[1], rgba[2]}), (std::vector<int>{0, 0, 255})) << "top on screen";

    testsupport::LogCapture log;
    DrawGUITexture(Rectf(0, 0, 10, 10), nullptr, ColorRGBA32(128, 128, 128, 128), nullptr);
    EXPECT_TRUE(log.Contains("DrawGUITexture: texture is null")) << log.All();
}

TEST_F(GUITextureTest, BuiltinShaderTexts) {
    const char* lines[7] = {
        "Shader \"__GUI_TEXTURE_2D_SHADER\" {",
        " Properties { _MainTex (\"Texture\", 2D) = \"\" {}",
        " }",
        " SubShader { Tags {\"RenderType\"=\"Overlay\"} Lighting Off Blend SrcAlpha OneMinusSrcAlpha Cull Off "
        "ZWrite Off Fog { Mode Off } ZTest Always",
        " BindChannels { Bind \"vertex\", vertex Bind \"color\", color Bind \"TexCoord\", texcoord }",
        " Pass { SetTexture [_MainTex] {combine primary * texture DOUBLE, primary * texture DOUBLE} }",
        "} Fallback off }"};
    std::string text;
    for (int i = 0; i < 7; ++i)
        text += std::string(i ? "\n" : "") + lines[i];
    EXPECT_EQ(std::string(kGuiTextureShader), text);
    std::string rect = text;
    rect.replace(rect.find("2D_SHADER"), 2, "RECT");
    rect.replace(rect.find("\"Texture\", 2D"), 13, "\"Texture\", RECT");
    EXPECT_EQ(std::string(kGuiRectTextureShader), rect);

    InitializeGuiShaders();
    ASSERT_TRUE(gGui2DMaterial && gGui2DShader && gGuiRectShader);
    EXPECT_TRUE(gGui2DShader->IsSupported());
    EXPECT_TRUE(gGuiRectShader->IsSupported());
    EXPECT_EQ(gGui2DMaterial->GetHideFlags(), 13);
    EXPECT_EQ(gGui2DMaterial->GetPassCount(), 1);
}

// Stored order: texture, colour, inset, then left, right, top and bottom borders.
TEST_F(GUITextureTest, StoredForm) {
    GUITexture element;
    element.Reset();
    element.m_LeftBorder = 1;
    element.m_RightBorder = 2;
    element.m_TopBorder = 3;
    element.m_BottomBorder = 4;
    element.m_PixelInset = Rectf(5, 6, 7, 8);
    element.SetColor(ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f));
    testsupport::StoredObject stored = testsupport::StoreObject(element);
    std::vector<std::string> names;
    for (const TypeTree& child : stored.tree.m_Children)
        names.push_back(child.m_Name + ":" + child.m_Type);
    EXPECT_EQ(names, (std::vector<std::string>{"m_GameObject:PPtr<GameObject>", "m_Enabled:bool",
                                               "m_Texture:PPtr<Texture>", "m_Color:ColorRGBA",
                                               "m_PixelInset:Rectf", "m_LeftBorder:int", "m_RightBorder:int",
                                               "m_TopBorder:int", "m_BottomBorder:int"}));
    GUITexture copy;
    copy.Reset();
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, copy));
    EXPECT_EQ(copy.m_BottomBorder, 4);
    EXPECT_EQ(copy.m_PixelInset.height, 8.0f);
    EXPECT_EQ(copy.GetColor().a, 0.4f);
}

} // namespace
