// The GUI layer: drawing order and masks for a camera, checked by the presented picture, and
// the hit tests scripts ask for.
#include "GuiFixture.h"

#include "camera/Camera.h"
#include "camera/ImageFilters.h"
#include "camera/Renderable.h"
#include "core/GameObjectUtility.h"
#include "core/Transform.h"
#include "gfx/RenderTexture.h"
#include "gui/GUILayer.h"
#include "gui/GUIText.h"
#include "gui/GUITexture.h"
#include "platform/wii/ScreenManager.h"
#include "text/Font.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using guitest::GuiTest;

const std::vector<int> kRed = {255, 0, 0}, kGreen = {0, 255, 0}, kBlue = {0, 0, 255}, kBlack = {0, 0, 0};
const Rectf kCentredBox(-32, -32, 64, 64);

class GUILayerTest : public GuiTest {
protected:
    float W() const { return float(GetScreenManager().GetWidth()); }
    float H() const { return float(GetScreenManager().GetHeight()); }
    // A red 64 x 64 texture box centred on the screen at z, and the text "AB" (16-pixel
    // glyphs: 'A' green, 'B' blue) anchored at the centre at z.
    void MakeTextureAndText(float textureZ, float textZ) {
        m_Texture = &MakeGuiTexture(MakeTexture(8, 8, ColorRGBA32(255, 0, 0, 255)), 0.5f, 0.5f, textureZ, kCentredBox);
        m_Text = &MakeGuiText("AB", 0.5f, 0.5f, textZ);
        m_Text->SetFont(PPtr<Font>(MakeFont(16)));
    }
    GUITexture* m_Texture = nullptr;
    GUIText* m_Text = nullptr;
};

// A 64 x 64 box centred in the pixel rect; the text over it with the greater z, under it after
// the z values are swapped.
TEST_F(GUILayerTest, TextureUnderTextAndSwappedZ) {
    Camera& camera = MakeCamera();
    (void)camera;
    MakeTextureAndText(1, 2);
    RenderFrame();
    const float cx = W() / 2, cy = H() / 2;
    ExpectColor(PresentedPixel(cx + 8, cy + 8), kGreen, 0, "'A' over the texture");
    ExpectColor(PresentedPixel(cx + 24, cy + 8), kBlue, 0, "'B' over the texture");
    ExpectColor(PresentedPixel(cx - 16, cy - 16), kRed, 0, "the texture alone");
    ExpectColor(PresentedPixel(cx - 28, cy + 28), kRed, 0, "the texture's top-left corner");
    ExpectColor(PresentedPixel(cx - 36, cy), kBlack, 0, "left of the box");
    ExpectColor(PresentedPixel(cx, cy + 36), kBlack, 0, "above the box");
    ExpectColor(PresentedPixel(cx + 40, cy + 8), kBlack, 0, "right of the text");

    m_Texture->GetGameObject().GetComponent<Transform>().SetLocalPosition(Vector3f(0.5f, 0.5f, 2));
    m_Text->GetGameObject().GetComponent<Transform>().SetLocalPosition(Vector3f(0.5f, 0.5f, 1));
    RenderFrame();
    ExpectColor(PresentedPixel(cx + 8, cy + 8), kRed, 0, "the texture over 'A'");
    ExpectColor(PresentedPixel(cx + 24, cy + 8), kRed, 0, "the texture over 'B'");
}

// A disabled layer draws nothing and leaves the registry alone; an element on a layer the
// camera does not see is not drawn.
TEST_F(GUILayerTest, DisabledLayerAndCullingMask) {
    Camera& camera = MakeCamera();
    MakeTextureAndText(1, 2);
    GUILayer& layer = camera.GetGameObject().GetComponent<GUILayer>();
    RenderFrame();
    const size_t registered = GUILayer::ms_GUIElements.get().size();
    ASSERT_GE(registered, 2u);
    layer.SetEnabled(false);
    m_Texture->SetEnabled(false); // queued; applied only by a draw
    RenderFrame();
    ExpectColor(PresentedPixel(W() / 2 - 16, H() / 2 - 16), kBlack, 0, "nothing drawn");
    EXPECT_EQ(GUILayer::ms_GUIElements.get().size(), registered);
    EXPECT_EQ(GUILayer::ms_GUIElements.pending(), 1u);
    m_Texture->SetEnabled(true);

    layer.SetEnabled(true);
    m_Text->GetGameObject().SetLayer(5);
    camera.SetCullingMask(~(1u << 5));
    RenderFrame();
    ExpectColor(PresentedPixel(W() / 2 + 8, H() / 2 + 8), kRed, 0, "the text on an unseen layer");
    EXPECT_EQ(layer.HitTest(Vector2f(W() / 2 + 8, H() / 2 + 8)), m_Texture);
}

// Scene, post-render hooks, image filters, then the GUI layer.
struct Journal {
    std::vector<std::string> lines;
};
Journal* gJournal = nullptr;

class RecordingElement : public GUITexture {
public:
    void RenderGUIElement(Shader*, const std::string&) override { gJournal->lines.push_back("gui"); }
};

struct PostLayer : CameraRenderable {
    void PreRender(Shader*, const std::string&) override {}
    void PostRender(Shader*, const std::string&) override { gJournal->lines.push_back("post-render hook"); }
};

struct Filter : ImageFilter {
    void RenderImageFilter(RenderTexture*, RenderTexture*) override { gJournal->lines.push_back("filter"); }
    int GetImageFilterSortIndex() override { return 0; }
};

TEST_F(GUILayerTest, TheGuiLayerDrawsAfterHooksAndFilters) {
    Journal journal;
    gJournal = &journal;
    Camera& camera = MakeCamera();
    PostLayer hook;
    Filter filter;
    camera.AddRenderable(&hook);
    camera.GetImageFilters().AddImageFilter(&filter);
    RecordingElement* element = new RecordingElement();
    Kelvo::GameObject& go = CreateGameObject("Recorder", "Transform", nullptr);
    m_Objects.push_back(&go);
    go.AddComponent(*element);
    go.Activate();
    RenderFrame();
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"post-render hook", "filter", "gui"}));
    camera.GetImageFilters().RemoveImageFilter(&filter);
    camera.RemoveRenderable(&hook);
    gJournal = nullptr;
}

// The greater z wins where two elements overlap; equal z goes to the lower instance ID; layer
// 2 is drawn but never hit; a point outside the viewport hits nothing.
TEST_F(GUILayerTest, HitTests) {
    Camera& camera = MakeCamera();
    GUILayer& layer = camera.GetGameObject().GetComponent<GUILayer>();
    Texture2D* texture = MakeTexture(4, 4, ColorRGBA32(255, 0, 0, 255));
    GUITexture& low = MakeGuiTexture(texture, 0.5f, 0.5f, 1, Rectf(-32, -32, 64, 64));
    GUITexture& high = MakeGuiTexture(texture, 0.5f, 0.5f, 2, Rectf(0, 0, 64, 64));
    const Vector2f overlap(W() / 2 + 8, H() / 2 + 8), lowOnly(W() / 2 - 16, H() / 2 - 16);
    // Enabled this frame: found only after the next draw.
    EXPECT_EQ(layer.HitTest(overlap), nullptr);
    RenderFrame();
    EXPECT_EQ(layer.HitTest(overlap), &high);
    EXPECT_EQ(layer.HitTest(lowOnly), &low);
    EXPECT_EQ(layer.HitTest(Vector2f(W() / 2 + 80, H() / 2)), nullptr);

    // Equal z: the lower instance ID wins, and is drawn on top (run-time IDs count down, so
    // that is the one made later).
    high.GetGameObject().GetComponent<Transform>().SetLocalPosition(Vector3f(0.5f, 0.5f, 1));
    GUITexture& first = low.GetInstanceID() < high.GetInstanceID() ? low : high;
    EXPECT_EQ(layer.HitTest(overlap), &first);
    EXPECT_TRUE(GUILayer::SortGUIByDepth(first.GetInstanceID() == low.GetInstanceID() ? &high : &low, &first));

    high.GetGameObject().SetLayer(2);
    high.GetGameObject().GetComponent<Transform>().SetLocalPosition(Vector3f(0.5f, 0.5f, 5));
    EXPECT_EQ(layer.HitTest(overlap), &low);
    RenderFrame();
    ExpectColor(PresentedPixel(overlap.x + 40, overlap.y), kRed, 0, "the layer-2 element is drawn");

    // Outside the viewport of a camera on the left half, even where a rectangle reaches.
    camera.SetNormalizedViewportRect(Rectf(0, 0, 0.5f, 1));
    EXPECT_EQ(layer.HitTest(Vector2f(W() / 2 + 4, 10)), nullptr);
    EXPECT_EQ(layer.HitTest(Vector2f(-1, 10)), nullptr);
}

// A GUI layer without a camera hits nothing and draws nothing.
TEST_F(GUILayerTest, LayerWithoutACamera) {
    Kelvo::GameObject& go = CreateGameObject("No camera", "Transform", nullptr);
    m_Objects.push_back(&go);
    GUILayer* layer = new GUILayer();
    layer->Reset();
    go.AddComponent(*layer);
    go.Activate();
    MakeGuiTexture(MakeTexture(4, 4, ColorRGBA32(255, 0, 0, 255)), 0.5f, 0.5f, 1, kCentredBox);
    layer->PostRender(nullptr, "");
    EXPECT_EQ(layer->HitTest(Vector2f(W() / 2, H() / 2)), nullptr);
}

// A NaN z sorts below every number and the order stays a strict weak order.
TEST_F(GUILayerTest, SortIsStrictWithNaN) {
    Texture2D* texture = MakeTexture(4, 4, ColorRGBA32(255, 0, 0, 255));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    GUITexture& a = MakeGuiTexture(texture, 0.5f, 0.5f, nan, kCentredBox);
    GUITexture& b = MakeGuiTexture(texture, 0.5f, 0.5f, -1e30f, kCentredBox);
    GUITexture& c = MakeGuiTexture(texture, 0.5f, 0.5f, nan, kCentredBox);
    EXPECT_TRUE(GUILayer::SortGUIByDepth(&a, &b));
    EXPECT_FALSE(GUILayer::SortGUIByDepth(&b, &a));
    EXPECT_NE(GUILayer::SortGUIByDepth(&a, &c), GUILayer::SortGUIByDepth(&c, &a));
    EXPECT_FALSE(GUILayer::SortGUIByDepth(&a, &a));
    Camera& camera = MakeCamera();
    RenderFrame();
    ExpectColor(PresentedPixel(W() / 2, H() / 2), kRed, 0, "drawn");
    // A NaN element never wins a hit; the numbered one does.
    EXPECT_EQ(camera.GetGameObject().GetComponent<GUILayer>().HitTest(Vector2f(W() / 2, H() / 2)), &b);
}

} // namespace
