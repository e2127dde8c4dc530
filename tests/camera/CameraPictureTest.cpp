// Cameras drawing real mesh renderers through the render manager's loop, checked by pixels.
#include "CameraRenderFixture.h"

#include "camera/Camera.h"
#include "camera/RenderManager.h"
#include "camera/RenderSettings.h"
#include "camera/Scene.h"
#include "core/GameObject.h"
#include "core/GameObjectUtility.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "gfx/RenderTexture.h"
#include "gfx/Texture2D.h"
#include "mesh/Mesh.h"
#include "mesh/MeshRenderer.h"
#include "mesh/Renderer.h"
#include "platform/wii/ScreenManager.h"
#include "platform/wii/WiiDeviceContext.h"
#include "player/TimeManager.h"
#include "shaders/Material.h"
#include "shaders/PropertySheet.h"
#include "shaders/Tintora.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Kelvo::GameObject;

const char* kTexturedShader =
    "Shader \"Textured\" { Properties { _MainTex (\"T\", 2D) = \"white\" { } } "
    "SubShader { Pass { SetTexture [_MainTex] { combine texture } } } }";

std::string ColorShader(const char* name, const char* color) {
    return std::string("Shader \"") + name + "\" { SubShader { Pass { Color " + color + " } } }";
}

class CameraPictureTest : public cameratest::CameraRenderFixture {
protected:
    void SetUp() override {
        CameraRenderFixture::SetUp();
        sdkctl_gx_set_pixels(1);
        m_Quad = MakeQuad();
    }
    void TearDown() override {
        for (GameObject* go : m_Objects)
            DestroyObject(go);
        for (Object* o : m_Assets)
            DestroyObject(o);
        sdkctl_gx_set_pixels(0);
        CameraRenderFixture::TearDown();
    }
    // A unit quad in the xy plane facing -z, texture coordinates (0, 0) to (1, 1).
    Mesh* MakeQuad() {
        Mesh* mesh = new Mesh();
        m_Assets.push_back(mesh);
        const Vector3f p[] = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}};
        const Vector3f n[] = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
        const Vector2f uv[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        EXPECT_TRUE(mesh->SetVertices(p, 4));
        EXPECT_TRUE(mesh->SetNormals(n, 4));
        EXPECT_TRUE(mesh->SetUV(uv, 4));
        const UInt16 both[] = {0, 2, 1, 0, 3, 2, 0, 1, 2, 0, 2, 3};
        EXPECT_TRUE(mesh->SetTriangles(both, 12, 0, false));
        mesh->RecalculateBounds();
        return mesh;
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
    // The frame buffer's pixel under a world point seen by the screen camera.
    std::vector<int> PixelAt(const Camera& camera, const Vector3f& world) {
        const Vector3f screen = camera.WorldToScreenPoint(world);
        const GXRenderModeObj* mode = wii::GetFramebufferInfo();
        const float sx = float(mode->fbWidth) / float(GetScreenManager().GetWidth());
        const float sy = float(mode->efbHeight) / float(GetScreenManager().GetHeight());
        int rgba[4];
        EfbPixel(int(screen.x * sx), int(float(mode->efbHeight) - screen.y * sy), rgba);
        return std::vector<int>(rgba, rgba + 3);
    }
    static void ExpectColor(const std::vector<int>& got, const std::vector<int>& want, int tolerance, const char* what) {
        for (int i = 0; i < 3; ++i)
            EXPECT_LE(std::abs(got[i] - want[i]), tolerance) << what << " channel " << i << ": " << got[i];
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

    Kelvo::Material* red = MakeMaterial(ColorShader("Red", "(1,0,0,1)"));
    Kelvo::Material* textured = MakeMaterial(kTexturedShader);
    textured->SetTexture(Tintora::Property("_MainTex"), target);
    Kelvo::Material* green = MakeMaterial(ColorShader("Green", "(0,1,0,1)"));
    MakeObject(red, Vector3f(0, 0, 5), 20, 8);      // fills the texture camera's view
    MakeObject(textured, Vector3f(0, 0, 10), 6, 9); // the middle of the screen
    MakeObject(green, Vector3f(1.5f, 0, 8), 1, 10); // over the textured quad's right half

    MakeCamera(5, Camera::kSolidColor, 1u << 8, target);
    Camera& screen = MakeCamera(0, Camera::kSolidColor, 1u << 9);
    MakeCamera(1, Camera::kDepthOnly, 1u << 10);
    RenderFrame();

    // Through a temporary texture colours come back within a few levels.
    ExpectColor(PixelAt(screen, Vector3f(-1.5f, 0, 10)), {255, 0, 0}, 8, "textured quad");
    ExpectColor(PixelAt(screen, Vector3f(1.5f, 0, 8)), {0, 255, 0}, 0, "the last camera's quad");
    ExpectColor(PixelAt(screen, Vector3f(-5, 3.5f, 10)), {64, 128, 191}, 1, "background");
}

// A solid background at the corners; a point-filtered 2 x 2 checker shows its texels exactly
// where their quadrants project; of two opaque quads whose material order draws the farther
// last, the nearer keeps the overlap.
TEST_F(CameraPictureTest, AKnownScene) {
    Texture2D* checker = new Texture2D();
    m_Assets.push_back(checker);
    ASSERT_TRUE(checker->InitTexture(2, 2, kTexFormatARGB32, 0, 1));
    const ColorRGBAf texels[4] = {ColorRGBAf(1, 1, 0, 1), ColorRGBAf(0, 0, 1, 1), ColorRGBAf(0, 1, 1, 1),
                                  ColorRGBAf(1, 0, 1, 1)};
    checker->SetPixels(0, 0, 2, 2, 4, texels, 0);
    checker->SetFilterMode(0);
    checker->UpdateImageDataDontTouchMipmap();
    Kelvo::Material* textured = MakeMaterial(kTexturedShader);
    textured->SetTexture(Tintora::Property("_MainTex"), checker);
    MakeObject(textured, Vector3f(-2, 0, 10), 2, 0);
    // The nearer quad's material is made first, so the farther one's draws after it.
    Kelvo::Material* nearer = MakeMaterial(ColorShader("Near", "(1,0,0,1)"));
    Kelvo::Material* farther = MakeMaterial(ColorShader("Far", "(0,1,0,1)"));
    MakeObject(nearer, Vector3f(2, 0, 9), 1, 0);
    MakeObject(farther, Vector3f(2.5f, 0, 10), 1, 0);

    Camera& camera = MakeCamera(0, Camera::kSolidColor, 0xFFFFFFFFu);
    RenderFrame();

    const GXRenderModeObj* mode = wii::GetFramebufferInfo();
    const int w = mode->fbWidth, h = mode->efbHeight;
    const int corners[4][2] = {{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}};
    for (const auto& corner : corners) {
        int rgba[4];
        EfbPixel(corner[0], corner[1], rgba);
        ExpectColor(std::vector<int>(rgba, rgba + 3), {64, 128, 191}, 1, "corner");
    }
    // Texel (x, y) covers the quadrant from its corner; the texture's first row is at the bottom.
    const struct {
        float x, y;
        std::vector<int> rgb;
    } quadrants[] = {{-2.5f, -0.5f, {255, 255, 0}}, {-1.5f, -0.5f, {0, 0, 255}},
                     {-2.5f, 0.5f, {0, 255, 255}},  {-1.5f, 0.5f, {255, 0, 255}}};
    for (const auto& q : quadrants)
        ExpectColor(PixelAt(camera, Vector3f(q.x, q.y, 10)), q.rgb, 0, "checker");
    ExpectColor(PixelAt(camera, Vector3f(2.2f, 0, 9)), {255, 0, 0}, 0, "overlap");
    ExpectColor(PixelAt(camera, Vector3f(2.9f, 0, 10)), {0, 255, 0}, 0, "the farther quad's own part");
}

} // namespace
