/*
 * Builds small GUI scenes and reads back the colours they put on screen. The Make functions hand
 * out ready objects and assets and record them in m_Objects and m_Assets, the lists TearDown
 * destroys from. A test makes its scene, calls RenderFrame, then asks PresentedPixel for colours.
 * The first such read after a render presents the frame and sets m_Presented, so later reads look
 * at the same picture until RenderFrame clears the flag.
 */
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
// The pass puts out the texel as it is, with no vertex colour, lighting, fog, culling or depth
// test, so a pixel read back can be compared directly with a cell's colour.
const char* const kGlyphShader =
    "Shader \"GlyphTest\" { Properties { _MainTex (\"T\", 2D) = \"white\" { } } SubShader { Pass { "
    "Cull Off ZWrite Off ZTest Always Lighting Off Fog { Mode Off } "
    "SetTexture [_MainTex] { combine texture } } } }";

} // namespace

void GuiTest::SetUp() {
    CameraRenderFixture::SetUp();
    // PresentedPixel needs real pixels to read, so their output is on for the length of a test and
    // TearDown turns it off.
    sdkctl_gx_set_pixels(1);
}

void GuiTest::TearDown() {
    // Objects go before assets, since their components still refer to the textures, fonts and
    // materials in m_Assets.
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
    // All 32 bits are set, so an element is seen whatever layer it was given.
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
    // The product is taken in size_t, so large sizes do not overflow int.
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

Texture2D* GuiTest::MakeGlyphTexture(const std::vector<ColorRGBA32>& cells, int cellTexels) {
    Texture2D* texture = new Texture2D();
    m_Assets.push_back(texture);
    const int w = kCells * cellTexels, h = cellTexels;
    EXPECT_TRUE(texture->InitTexture(w, h, kTexFormatARGB32, 0, 1));
    std::vector<ColorRGBAf> pixels;
    // The cell number wraps around the colour list, which must not be empty. With 4 texels a cell,
    // x = 13 is in cell 3, and with three colours 3 % 3 gives the first again.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels.push_back(ColorRGBAf(cells[size_t(x / cellTexels) % cells.size()]));
    texture->SetPixels(0, 0, w, h, int(pixels.size()), pixels.data(), 0);
    texture->SetFilterMode(0);
    texture->SetWrapMode(1);
    texture->UpdateImageDataDontTouchMipmap();
    return texture;
}

Kelvo::Material* GuiTest::MakeTexturedMaterial(Texture2D* texture) {
    Kelvo::Material* material = Kelvo::Material::CreateMaterial(kGlyphShader, 0);
    // The material and the shader made for it are two objects, so both are recorded; the material
    // comes first and is destroyed first.
    m_Assets.push_back(material);
    m_Assets.push_back(material->GetShader());
    if (texture)
        material->SetTexture(Tintora::Property("_MainTex"), texture);
    return material;
}

Font* GuiTest::MakeFont(int cellTexels, bool grid, bool withMaterial) {
    Font* font = new Font();
    m_Assets.push_back(font);
    font->Reset();
    // Grid and rect fonts differ in units: the grid font counts in cells (line spacing 1), the
    // rect font in texels (line spacing cellTexels).
    font->SetGridFont(grid);
    // Glyph 0 is 'A' in the grid; rect glyphs are numbered by their character codes.
    font->SetAsciiStartOffset(grid ? 'A' : 0);
    font->SetFontCount(kCells, 1);
    font->SetLineSpacing(grid ? 1.0f : float(cellTexels));
    // The tab's advance: '\t' as a grid glyph, ' ' as a rect glyph (both 2.5 cells).
    font->GetPerCharacterKerning().push_back(std::make_pair(int('\t'), 2.5f));
    // With four cells, 'B' (c = 1) takes u from 0.25 to 0.5. The negative height in vert makes a
    // 4-texel glyph run from y 0 to -4.
    const float cell = 1.0f / float(kCells), side = float(cellTexels);
    for (int c = 0; c < kCells; ++c) {
        Font::CharacterInfo info;
        info.index = 'A' + c;
        info.uv = Rectf(float(c) * cell, 0, cell, 1);
        info.vert = Rectf(0, 0, side, -side);
        info.width = side;
        font->GetCharacterRects().push_back(info);
    }
    Font::CharacterInfo space;
    space.index = ' ';
    space.width = 2.5f * side;
    font->GetCharacterRects().push_back(space);
    Texture2D* glyphs = MakeGlyphTexture(
        {ColorRGBA32(0, 255, 0, 255), ColorRGBA32(0, 0, 255, 255), ColorRGBA32(255, 255, 255, 255)}, cellTexels);
    font->SetTexture(glyphs);
    if (withMaterial)
        font->SetDefaultMaterial(MakeTexturedMaterial(glyphs));
    font->AwakeFromLoad(true);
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
    // 6 is the lower left anchor that the header promises.
    element->m_Anchor = 6;
    go.GetComponent<Transform>().SetLocalPosition(Vector3f(x, y, z));
    go.Activate();
    return *element;
}

void GuiTest::RenderFrame() {
    // Offscreen cameras draw before the screen cameras, so a texture they render into is ready
    // when the screen shows it.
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
    // No byte can be -1, so a missing frame stands out in the failure message.
    if (!frame || !frame->rgba)
        return {-1, -1, -1};
    const float w = float(GetScreenManager().GetWidth()), h = float(GetScreenManager().GetHeight());
    const int fx = int(x / w * float(frame->width));
    // GUI y runs up and frame rows run down. With a window height of 480 and 456 rows, y = 0.5
    // gives row 455, the last; y = 0 would give 456, past the end, so y must be above 0 and x
    // below the width.
    const int fy = int((h - y) / h * float(frame->height));
    const u8* p = frame->rgba + (size_t(fy) * frame->width + size_t(fx)) * 4;
    return {p[0], p[1], p[2]};
}

void GuiTest::ExpectColor(const std::vector<int>& got, const std::vector<int>& want, int tolerance,
                          const std::string& what) {
    // A wrong size ends this helper before the loop indexes got, but the calling test goes on.
    ASSERT_EQ(got.size(), 3u) << what;
    for (int i = 0; i < 3; ++i)
        EXPECT_LE(std::abs(got[i] - want[i]), tolerance) << what << " channel " << i << ": " << got[i];
}

} // namespace guitest
