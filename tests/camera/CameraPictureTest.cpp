// Cameras drawing real mesh renderers through the render manager's loop, checked by pixels:
// cameras in depth order, a camera into a texture at both screen widths, and image filters and
// a grab that change colours only.
#include "CameraRenderFixture.h"
#include "PictureSupport.h"

#include "camera/Camera.h"
#include "camera/CameraUtility.h"
#include "camera/ImageFilters.h"
#include "camera/RenderManager.h"
#include "camera/RenderSettings.h"
#include "camera/Scene.h"
#include "core/GameObject.h"
#include "core/GameObjectUtility.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "gfx/RenderTexture.h"
#include "gfx/TexturesWii.h"
#include "mesh/Mesh.h"
#include "mesh/MeshRenderer.h"
#include "mesh/Renderer.h"
#include "platform/wii/ScreenManager.h"
#include "platform/wii/WiiDeviceContext.h"
#include "settings/TimeManager.h"
#include "shaders/Material.h"
#include "shaders/PropertySheet.h"
#include "shaders/Tintora.h"

#include <sdk/gxtexdecode.h>
#include <sdk/sdkctl_gx.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include <string>
#include <vector>

namespace {

using Kelvo::GameObject;
using namespace cameratest;

class CameraPictureTest : public cameratest::CameraRenderFixture {
protected:
    void SetUp() override {
        CameraRenderFixture::SetUp();
        sdkctl_gx_set_pixels(1);
        m_Quad = MakeQuadMesh();
        m_Assets.push_back(m_Quad);
    }
    void TearDown() override {
        for (GameObject* go : m_Objects)
            DestroyObject(go);
        for (Object* o : m_Assets)
            DestroyObject(o);
        sdkctl_gx_set_pixels(0);
        CameraRenderFixture::TearDown();
    }
    Kelvo::Material* MakeMaterial(const std::string& shaderText) {
        Kelvo::Material* material = Kelvo::Material::CreateMaterial(shaderText.c_str(), 0);
        m_Assets.push_back(material);
        return material;
    }
    GameObject& MakeObject(Kelvo::Material* material, const Vector3f& position, float scale, int layer) {
        GameObject& go = CreateGameObject("Drawn", "Transform", "MeshFilter", "MeshRenderer", nullptr);
        m_Objects.push_back(&go);
        go.SetLayer(layer);
        go.QueryComponent<Transform>()->SetPosition(position);
        go.QueryComponent<Transform>()->SetLocalScale(Vector3f(scale, scale, scale));
        go.QueryComponent<MeshFilter>()->SetSharedMesh(PPtr<Mesh>(m_Quad));
        go.QueryComponent<MeshRenderer>()->SetMaterial(PPtr<Kelvo::Material>(material), 0);
        go.Activate();
        return go;
    }
    Camera& MakeCamera(float depth, int clearFlags, UInt32 mask, RenderTexture* target = nullptr) {
        GameObject& go = CreateGameObject("Camera", "Transform", nullptr);
        m_Objects.push_back(&go);
        Camera* camera = new Camera();
        camera->Reset();
        camera->SetDepth(depth);
        camera->SetClearFlags(clearFlags);
        camera->SetCullingMask(mask);
        camera->SetBackgroundColor(ColorRGBAf(0.25f, 0.5f, 0.75f, 1));
        camera->SetTargetTexture(target);
        go.AddComponent(*camera);
        go.Activate();
        return *camera;
    }
    void RenderFrame() {
        Renderer::UpdateAllRenderers();
        m_Manager.RenderOffscreenCameras();
        m_Manager.RenderCameras();
    }

    Mesh* m_Quad = nullptr;
    std::vector<GameObject*> m_Objects;
    std::vector<Object*> m_Assets;
};

// An off-screen camera draws a red quad into a texture; the screen camera below it in depth
// draws a quad textured with it; a later camera clears depth only and draws a green quad over
// part of it. All in one frame.
TEST_F(CameraPictureTest, CamerasDrawInOrderWithinOneFrame) {
    RenderTexture* target = new RenderTexture();
    m_Assets.push_back(target);
    target->SetWidth(64);
    target->SetHeight(64);
    ASSERT_TRUE(target->Create());

    Kelvo::Material* red = MakeMaterial(ColorShaderText("Red", "(1,0,0,1)"));
    Kelvo::Material* textured = MakeMaterial(kTexturedShaderText);
    textured->SetTexture(Tintora::Property("_MainTex"), target);
    Kelvo::Material* green = MakeMaterial(ColorShaderText("Green", "(0,1,0,1)"));
    MakeObject(red, Vector3f(0, 0, 5), 20, 8);      // fills the texture camera's view
    MakeObject(textured, Vector3f(0, 0, 10), 6, 9); // the middle of the screen
    MakeObject(green, Vector3f(1.5f, 0, 8), 1, 10); // over the textured quad's right half

    MakeCamera(5, Camera::kSolidColor, 1u << 8, target);
    Camera& screen = MakeCamera(0, Camera::kSolidColor, 1u << 9);
    MakeCamera(1, Camera::kDepthOnly, 1u << 10);
    RenderFrame();

    // Through a temporary texture colours come back within a few levels.
    ExpectColor(EfbPixelAt(screen, Vector3f(-1.5f, 0, 10)), {255, 0, 0}, 8, "textured quad");
    ExpectColor(EfbPixelAt(screen, Vector3f(1.5f, 0, 8)), {0, 255, 0}, 0, "the last camera's quad");
    ExpectColor(EfbPixelAt(screen, Vector3f(-5, 3.5f, 10)), {64, 128, 191}, 1, "background");
}

// ---- Pictures drawn into render textures ----

// RGBA of the render texture's copy, rows as the EFB held them.
std::vector<UInt8> TexturePixels(const RenderTexture& rt) {
    const int w = rt.GetWidth(), h = rt.GetHeight();
    std::vector<UInt8> rgba(size_t(w) * size_t(h) * 4, 0);
    const WiiTexture* entry = GetGfxDevice().GetTextures().GetTexture(rt.GetInstanceID());
    EXPECT_NE(entry, nullptr);
    if (entry) {
        EXPECT_TRUE(GXHostDecodeTexture(entry->image, u16(w), u16(h), GX_TF_RGB5A3, rgba.data(), u32(w) * 4));
    }
    return rgba;
}

// The first and last column of row y whose pixel is near the colour; (-1, -1) when none is.
std::pair<int, int> ColumnsOf(const UInt8* rgba, int width, int rowBytes, int y, const std::vector<int>& color) {
    std::pair<int, int> span(-1, -1);
    for (int x = 0; x < width; ++x) {
        const UInt8* p = rgba + size_t(y) * size_t(rowBytes) + size_t(x) * 4;
        if (std::abs(p[0] - color[0]) <= 12 && std::abs(p[1] - color[1]) <= 12 && std::abs(p[2] - color[2]) <= 12) {
            if (span.first < 0)
                span.first = x;
            span.second = x;
        }
    }
    return span;
}

// The same down column x.
std::pair<int, int> RowsOf(const UInt8* rgba, int height, int rowBytes, int x, const std::vector<int>& color) {
    std::pair<int, int> span(-1, -1);
    for (int y = 0; y < height; ++y) {
        const UInt8* p = rgba + size_t(y) * size_t(rowBytes) + size_t(x) * 4;
        if (std::abs(p[0] - color[0]) <= 12 && std::abs(p[1] - color[1]) <= 12 && std::abs(p[2] - color[2]) <= 12) {
            if (span.first < 0)
                span.first = y;
            span.second = y;
        }
    }
    return span;
}

// A camera rendering into a texture draws its whole view into the texture's own pixels,
// whatever the screen's width: the quad's columns are where the camera's projection puts them.
TEST_F(CameraPictureTest, ACameraIntoATextureDrawsItsWholeViewIntoTheTexturesPixels) {
    Kelvo::Material* red = MakeMaterial(ColorShaderText("Red", "(1,0,0,1)"));
    MakeObject(red, Vector3f(0.5f, 0, 10), 4, 8);
    Camera& camera = MakeCamera(0, Camera::kSolidColor, 1u << 8);
    const struct {
        int width, height;
        Rectf rect;
        int screenWidth;
    } cases[] = {
        {128, 128, Rectf(0, 0, 1, 1), 608},      {128, 128, Rectf(0, 0, 1, 1), 810},
        {128, 128, Rectf(0.25f, 0, 0.5f, 1), 608}, {128, 128, Rectf(0.25f, 0, 0.5f, 1), 810},
        {64, 32, Rectf(0, 0, 1, 1), 608},        {64, 32, Rectf(0, 0, 1, 1), 810},
        {64, 32, Rectf(0.5f, 0, 0.5f, 1), 608},  {64, 32, Rectf(0.5f, 0, 0.5f, 1), 810},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " rect x " << c.rect.x << " w "
                                        << c.rect.width << " screen " << c.screenWidth);
        wii::vscr_width = c.screenWidth;
        m_Manager.SetWindowRect(Rectf(0, 0, float(c.screenWidth), 456));
        RenderTexture* target = new RenderTexture();
        m_Assets.push_back(target);
        target->SetWidth(c.width);
        target->SetHeight(c.height);
        camera.SetTargetTexture(target);
        camera.SetNormalizedViewportRect(c.rect);
        camera.ResetAspect();
        RenderFrame();
        RenderTexture::SetActive(nullptr); // the copy into the texture

        const std::vector<UInt8> pixels = TexturePixels(*target);
        const int row = c.height / 2;
        const std::pair<int, int> drawn = ColumnsOf(pixels.data(), c.width, c.width * 4, row, {255, 0, 0});
        const float left = camera.WorldToScreenPoint(Vector3f(-1.5f, 0, 10)).x;
        const float right = camera.WorldToScreenPoint(Vector3f(2.5f, 0, 10)).x;
        EXPECT_NEAR(drawn.first, left, 1.0f);
        EXPECT_NEAR(drawn.second + 1, right, 1.0f);
    }
}

// A camera drawing into the upper right quarter of a texture, with a quad that grabs the picture
// and a quad drawn after it: each quad covers the columns and rows the camera's projection gives
// it, inside the camera's rectangle, and the grabbing quad shows the background tinted.
TEST_F(CameraPictureTest, AfterAGrabACameraWithAPartialRectDrawsInItsRectangle) {
    Kelvo::Material* white = MakeMaterial(ColorShaderText("White", "(1,1,1,1)"));
    Kelvo::Material* grab = MakeMaterial(
        "Shader \"GrabTint\" { SubShader { Tags { \"Queue\" = \"Transparent\" } GrabPass { } "
        "Pass { SetTexture [_GrabTexture] { constantColor (0.5,1,0.5,1) combine texture * constant "
        "} } } }");
    Kelvo::Material* red = MakeMaterial("Shader \"Late\" { SubShader { Tags { \"Queue\" = "
                                        "\"Overlay\" } Pass { Color (1,0,0,1) } } }");
    const Vector3f at[3] = {{-2, 1, 10}, {2, 1, 10}, {0, -2, 10}};
    MakeObject(white, at[0], 2, 8);
    MakeObject(grab, at[1], 2, 8);
    MakeObject(red, at[2], 2, 8);
    Camera& camera = MakeCamera(0, Camera::kSolidColor, 1u << 8);
    RenderTexture* target = new RenderTexture();
    m_Assets.push_back(target);
    target->SetWidth(128);
    target->SetHeight(128);
    camera.SetTargetTexture(target);
    camera.SetNormalizedViewportRect(Rectf(0.5f, 0.5f, 0.5f, 0.5f));
    camera.ResetAspect();
    // A background no other picture has, so only this frame's grab shows it.
    camera.SetBackgroundColor(ColorRGBAf(0.25f, 0.75f, 0.5f, 1));
    m_Time.Update();
    RenderFrame();
    RenderTexture::SetActive(nullptr); // the copy into the texture
    ImageFilters::SetRender2TextureRequired(false);

    const std::vector<UInt8> pixels = TexturePixels(*target);
    const std::vector<int> colors[3] = {{255, 255, 255}, {32, 191, 64}, {255, 0, 0}};
    const char* const names[3] = {"white", "grabbing", "drawn after the grab"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        // Texture rows as the EFB held them run up the screen.
        const Vector3f low = camera.WorldToScreenPoint(at[i] - Vector3f(1, 1, 0));
        const Vector3f high = camera.WorldToScreenPoint(at[i] + Vector3f(1, 1, 0));
        ASSERT_GE(low.x, 64.0f) << "inside the camera's rectangle";
        ASSERT_GE(low.y, 64.0f);
        ASSERT_LE(high.x, 128.0f);
        ASSERT_LE(high.y, 128.0f);
        const int row = int((low.y + high.y) / 2), column = int((low.x + high.x) / 2);
        const std::pair<int, int> columns = ColumnsOf(pixels.data(), 128, 128 * 4, row, colors[i]);
        const std::pair<int, int> rows = RowsOf(pixels.data(), 128, 128 * 4, column, colors[i]);
        EXPECT_NEAR(columns.first, low.x, 1.0f);
        EXPECT_NEAR(columns.second + 1, high.x, 1.0f);
        EXPECT_NEAR(rows.first, low.y, 1.0f);
        EXPECT_NEAR(rows.second + 1, high.y, 1.0f);
    }
}

// A screen camera through one image filter, two chained, or a grab pass (which renders it
// through a texture and draws the grabbed picture back) draws its geometry where the same camera
// without them does, at both screen widths; only the colours change.
TEST_F(CameraPictureTest, ImageFiltersAndTheGrabChangeColoursOnly) {
    Kelvo::Material* white = MakeMaterial(ColorShaderText("White", "(1,1,1,1)"));
    // Drawn after the white quad: grabs what is drawn so far and shows it tinted.
    Kelvo::Material* grab = MakeMaterial(
        "Shader \"GrabTint\" { SubShader { Tags { \"Queue\" = \"Transparent\" } GrabPass { } "
        "Pass { SetTexture [_GrabTexture] { constantColor (0.5,1,0.5,1) combine texture * constant } } } }");
    GameObject& whiteQuad = MakeObject(white, Vector3f(-2, 0.5f, 10), 3, 8);
    GameObject& grabQuad = MakeObject(grab, Vector3f(2.5f, -0.5f, 10), 2, 9);
    Camera& camera = MakeCamera(0, Camera::kSolidColor, (1u << 8) | (1u << 9));
    ImageFilters::SetRender2TextureRequired(false); // the plain picture is drawn straight
    TintFilter half("(1,0.5,0.5,1)", 0), quarter("(1,0.5,0.5,1)", 1);

    // The white quad's columns and rows (middle row and column through it) in the EFB, and
    // the colours inside it and outside everything.
    struct Picture {
        std::pair<int, int> columns, rows, grabColumns;
        std::vector<int> white, background, grabbed;
    };
    auto take = [&]() {
        const GXRenderModeObj* mode = wii::GetFramebufferInfo();
        const UInt8* efb = sdkctl_gx_efb();
        const int rowBytes = SDK_GX_EFB_WIDTH * 4;
        Picture p;
        const Vector3f at = camera.WorldToScreenPoint(Vector3f(-2, 0.5f, 10));
        const int x = int(at.x * float(mode->fbWidth) / float(GetScreenManager().GetWidth()));
        const int y = int(float(mode->efbHeight) - at.y);
        p.white = {efb[size_t(y) * rowBytes + size_t(x) * 4], efb[size_t(y) * rowBytes + size_t(x) * 4 + 1],
                   efb[size_t(y) * rowBytes + size_t(x) * 4 + 2]};
        p.columns = ColumnsOf(efb, mode->fbWidth, rowBytes, y, p.white);
        p.rows = RowsOf(efb, mode->efbHeight, rowBytes, x, p.white);
        p.background = {efb[4 * rowBytes + 4 * 4], efb[4 * rowBytes + 4 * 4 + 1], efb[4 * rowBytes + 4 * 4 + 2]};
        const Vector3f g = camera.WorldToScreenPoint(Vector3f(2.5f, -0.5f, 10));
        const int gx = int(g.x * float(mode->fbWidth) / float(GetScreenManager().GetWidth()));
        const int gy = int(float(mode->efbHeight) - g.y);
        p.grabbed = {efb[size_t(gy) * rowBytes + size_t(gx) * 4], efb[size_t(gy) * rowBytes + size_t(gx) * 4 + 1],
                     efb[size_t(gy) * rowBytes + size_t(gx) * 4 + 2]};
        // The grab quad's columns: where its row is not the background, right of the middle
        // (the white quad crosses the row on the left).
        p.grabColumns = {-1, -1};
        for (int column = mode->fbWidth / 2; column < mode->fbWidth; ++column) {
            const UInt8* q = efb + size_t(gy) * rowBytes + size_t(column) * 4;
            if (std::abs(q[0] - p.background[0]) + std::abs(q[1] - p.background[1]) + std::abs(q[2] - p.background[2]) > 24) {
                if (p.grabColumns.first < 0)
                    p.grabColumns.first = column;
                p.grabColumns.second = column;
            }
        }

        return p;
    };
    for (int screenWidth : {608, 810}) {
        SCOPED_TRACE(testing::Message() << "screen " << screenWidth);
        wii::vscr_width = screenWidth;
        m_Manager.SetWindowRect(Rectf(0, 0, float(screenWidth), 456));
        camera.ResetAspect();
        const struct {
            const char* name;
            int filters;
            bool grab;
            std::vector<int> white, background;
        } cases[] = {
            {"plain", 0, false, {255, 255, 255}, {64, 128, 191}},
            {"one filter", 1, false, {255, 128, 128}, {64, 64, 96}},
            {"two filters", 2, false, {255, 64, 64}, {64, 32, 48}},
            {"grab", 0, true, {255, 255, 255}, {64, 128, 191}},
        };
        Picture plain;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            grabQuad.Deactivate(kNormalDeactivate);
            if (c.grab)
                grabQuad.Activate();
            if (c.filters >= 1)
                camera.GetImageFilters().AddImageFilter(&half);
            if (c.filters >= 2)
                camera.GetImageFilters().AddImageFilter(&quarter);
            // A renderer given a grabbing material makes the screen cameras render through a
            // texture (each case ends by switching that off): without one nothing is grabbed, and
            // the quad would show whatever picture its pooled grab texture held before.
            if (c.grab)
                grabQuad.QueryComponent<MeshRenderer>()->SetMaterial(PPtr<Kelvo::Material>(grab),
                                                                     0);
            m_Time.Update(); // a new frame grabs again
            RenderFrame();
            const Picture p = take();
            camera.GetImageFilters().RemoveImageFilter(&half);
            camera.GetImageFilters().RemoveImageFilter(&quarter);
            ImageFilters::SetRender2TextureRequired(false);
            ExpectColor(p.white, c.white, 8, "the white quad");
            ExpectColor(p.background, c.background, 8, "the background");
            if (c.filters == 0 && !c.grab) {
                plain = p;
                continue;
            }
            EXPECT_NEAR(p.columns.first, plain.columns.first, 1);
            EXPECT_NEAR(p.columns.second, plain.columns.second, 1);
            EXPECT_NEAR(p.rows.first, plain.rows.first, 1);
            EXPECT_NEAR(p.rows.second, plain.rows.second, 1);
            if (c.grab) {
                ExpectColor(p.grabbed, {32, 128, 96}, 8, "the grabbed background, tinted");
                const Vector3f l = camera.WorldToScreenPoint(Vector3f(1.5f, -0.5f, 10));
                const Vector3f r = camera.WorldToScreenPoint(Vector3f(3.5f, -0.5f, 10));
                const float scale = float(wii::GetFramebufferInfo()->fbWidth) / float(screenWidth);
                EXPECT_NEAR(p.grabColumns.first, l.x * scale, 1.5f);
                EXPECT_NEAR(p.grabColumns.second + 1, r.x * scale, 1.5f);
            }
        }
    }
    (void)whiteQuad;
}

} // namespace
