// Cameras drawing real mesh renderers through the render manager's loop, checked by pixels.
#include "CameraRenderFixture.h"
#include "PictureSupport.h"

#include "camera/Camera.h"
#include "camera/RenderManager.h"
#include "camera/RenderSettings.h"
#include "camera/Scene.h"
#include "core/GameObject.h"
#include "core/GameObjectUtility.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "gfx/RenderTexture.h"
#include "mesh/Mesh.h"
#include "mesh/MeshRenderer.h"
#include "mesh/Renderer.h"
#include "settings/TimeManager.h"
#include "shaders/Material.h"
#include "shaders/PropertySheet.h"
#include "shaders/Tintora.h"

#include <gtest/gtest.h>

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

} // namespace
