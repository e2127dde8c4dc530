#include "GuiFixture.h"

#include "camera/Camera.h"
#include "core/GameObjectUtility.h"
#include "core/Transform.h"
#include "gfx/Texture2D.h"
#include "gui/GUILayer.h"
#include "gui/GUIText.h"
#include "gui/GUITexture.h"
#include "mesh/Renderer.h"
#include "platform/wii/ScreenManager.h"
#include "shaders/FastPropertyName.h"
#include "shaders/Material.h"
#include "shaders/Shader.h"
#include "text/Font.h"

#include <sdk/sdkctl_vi.h>

#include <cstdlib>

namespace guitest {

namespace {
const char* const kGlyphShader =
    "Shader \"GlyphTest\" { Properties { _MainTex (\"T\", 2D) = \"white\" { } } SubShader { Pass { "
    "Cull Off ZWrite Off ZTest Always Lighting Off Fog { Mode Off } "
    "SetTexture [_MainTex] { combine texture } } } }";

int CellOf(UInt16 unit) { return unit == 'A' ? 0 : unit == 'B' ? 1 : 2; }
} // namespace

void CellLayout::Generate(const TextMeshGenerator& generator, std::vector<TextMeshGenerator::Glyph>& glyphs) {
    lastCharacterSize = generator.m_CharacterSize;
    lastTabSize = generator.m_TabSize;
    lastPixelCorrect = generator.m_PixelCorrect;
    const float s = generator.m_CharacterSize;
    const std::vector<UInt16>& text = generator.GetUTF16Text();
    for (size_t i = 0; i < text.size(); ++i) {
        const float x = float(i) * s;
        const float u0 = float(CellOf(text[i])) / float(kCells), u1 = u0 + 1.0f / float(kCells);
        TextMeshGenerator::Glyph glyph;
        glyph.position[0] = Vector3f(x, 0, 0);
        glyph.position[1] = Vector3f(x + s, 0, 0);
        glyph.position[2] = Vector3f(x + s, s, 0);
        glyph.position[3] = Vector3f(x, s, 0);
        glyph.uv[0] = Vector2f(u0, 0);
        glyph.uv[1] = Vector2f(u1, 0);
        glyph.uv[2] = Vector2f(u1, 1);
        glyph.uv[3] = Vector2f(u0, 1);
        glyphs.push_back(glyph);
    }
}

void CellLayout::CalculateBoundingBox(const TextMeshGenerator& generator, AABB& bounds) {
    const float width = float(generator.GetUTF16Length()) * generator.m_CharacterSize;
    const float height = generator.GetUTF16Length() ? generator.m_CharacterSize : 0.0f;
    bounds = AABB(Vector3f(width / 2, height / 2, 0), Vector3f(width / 2, height / 2, 0));
}

void GuiTest::SetUp() {
    CameraRenderFixture::SetUp();
    sdkctl_gx_set_pixels(1);
    TextMeshGenerator::SetLayout(&m_Layout);
}

void GuiTest::TearDown() {
    TextMeshGenerator::SetLayout(nullptr);
    for (Kelvo::GameObject* go : m_Objects)
        DestroyObject(go);
    for (Object* o : m_Assets)
        DestroyObject(o);
    // Destroyed elements leave the registry with the next draw.
    GUILayer::ms_GUIElements.apply_delayed();
    sdkctl_gx_set_pixels(0);
    CameraRenderFixture::TearDown();
}

Camera& GuiTest::MakeCamera(bool withLayer) {
    Kelvo::GameObject& go = CreateGameObject("Camera", "Transform", nullptr);
    m_Objects.push_back(&go);
    Camera* camera = new Camera();
    camera->Reset();
    camera->SetClearFlags(Camera::kSolidColor);
    camera->SetBackgroundColor(ColorRGBAf(0, 0, 0, 1));
    camera->SetCullingMask(0xFFFFFFFFu);
    go.AddComponent(*camera);
    if (withLayer) {
        GUILayer* layer = new GUILayer();
        layer->Reset();
        go.AddComponent(*layer);
    }
    go.Activate();
    return *camera;
}

Texture2D* GuiTest::MakeTexture(int width, int height, ColorRGBA32 color, bool mipmaps) {
    Texture2D* texture = new Texture2D();
    m_Assets.push_back(texture);
    EXPECT_TRUE(texture->InitTexture(width, height, kTexFormatARGB32, mipmaps ? 1 : 0, 1));
    std::vector<ColorRGBAf> pixels(size_t(width) * height, ColorRGBAf(color));
    texture->SetPixels(0, 0, width, height, int(pixels.size()), pixels.data(), 0);
    texture->SetFilterMode(0);
    texture->SetWrapMode(1);
    if (mipmaps)
        texture->UpdateImageData();
    else
        texture->UpdateImageDataDontTouchMipmap();
    return texture;
}

Texture2D* GuiTest::MakeGlyphTexture(const std::vector<ColorRGBA32>& cells) {
    Texture2D* texture = new Texture2D();
    m_Assets.push_back(texture);
    const int w = CellLayout::kCells * 4, h = 4;
    EXPECT_TRUE(texture->InitTexture(w, h, kTexFormatARGB32, 0, 1));
    std::vector<ColorRGBAf> pixels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels.push_back(ColorRGBAf(cells[size_t(x / 4) % cells.size()]));
    texture->SetPixels(0, 0, w, h, int(pixels.size()), pixels.data(), 0);
    texture->SetFilterMode(0);
    texture->SetWrapMode(1);
    texture->UpdateImageDataDontTouchMipmap();
    return texture;
}

Kelvo::Material* GuiTest::MakeTexturedMaterial(Texture2D* texture) {
    Kelvo::Material* material = Kelvo::Material::CreateMaterial(kGlyphShader, 0);
    m_Assets.push_back(material);
    m_Assets.push_back(material->GetShader());
    if (texture)
        material->SetTexture(Tintora::Property("_MainTex"), texture);
    return material;
}

Font* GuiTest::MakeFont(float cellWidth, bool grid, bool withMaterial) {
    Font* font = new Font();
    m_Assets.push_back(font);
    font->SetCellWidth(cellWidth);
    font->SetGridFont(grid);
    font->SetTabWidth(2.5f);
    font->SetLineSpacing(16);
    if (withMaterial)
        font->SetDefaultMaterial(MakeTexturedMaterial(MakeGlyphTexture(
            {ColorRGBA32(0, 255, 0, 255), ColorRGBA32(0, 0, 255, 255), ColorRGBA32(255, 255, 255, 255)})));
    return font;
}

GUITexture& GuiTest::MakeGuiTexture(Texture2D* texture, float x, float y, float z, const Rectf& inset, int layer) {
    Kelvo::GameObject& go = CreateGameObject("GUITexture", "Transform", nullptr);
    m_Objects.push_back(&go);
    go.SetLayer(layer);
    GUITexture* element = new GUITexture();
    element->Reset();
    go.AddComponent(*element);
    element->SetTexture(texture);
    element->m_PixelInset = inset;
    Transform& transform = go.GetComponent<Transform>();
    transform.SetLocalPosition(Vector3f(x, y, z));
    transform.SetLocalScale(Vector3f(0, 0, 1));
    go.Activate();
    return *element;
}

GUIText& GuiTest::MakeGuiText(const std::string& text, float x, float y, float z, int layer) {
    Kelvo::GameObject& go = CreateGameObject("GUIText", "Transform", nullptr);
    m_Objects.push_back(&go);
    go.SetLayer(layer);
    GUIText* element = new GUIText();
    element->Reset();
    go.AddComponent(*element);
    element->SetText(text);
    go.GetComponent<Transform>().SetLocalPosition(Vector3f(x, y, z));
    go.Activate();
    return *element;
}

void GuiTest::RenderFrame() {
    Renderer::UpdateAllRenderers();
    m_Manager.RenderOffscreenCameras();
    m_Manager.RenderCameras();
    m_Presented = false;
}

std::vector<int> GuiTest::PresentedPixel(float x, float y) {
    if (!m_Presented) {
        Device().PresentFrame();
        m_Presented = true;
    }
    const sdk_vi_frame* frame = sdkctl_vi_frame(sdkctl_vi_frame_count() - 1);
    if (!frame || !frame->rgba)
        return {-1, -1, -1};
    const float w = float(GetScreenManager().GetWidth()), h = float(GetScreenManager().GetHeight());
    const int fx = int(x / w * float(frame->width));
    const int fy = int((h - y) / h * float(frame->height));
    const u8* p = frame->rgba + (size_t(fy) * frame->width + size_t(fx)) * 4;
    return {p[0], p[1], p[2]};
}

void GuiTest::ExpectColor(const std::vector<int>& got, const std::vector<int>& want, int tolerance,
                          const std::string& what) {
    ASSERT_EQ(got.size(), 3u) << what;
    for (int i = 0; i < 3; ++i)
        EXPECT_LE(std::abs(got[i] - want[i]), tolerance) << what << " channel " << i << ": " << got[i];
}

} // namespace guitest
