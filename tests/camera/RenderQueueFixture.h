#pragma once
// The render queue's tests: a device, render settings and quality settings, a scene with
// drawables that note each draw (name, material slot, pass, the blending and the shader values
// they drew with) and may draw a quad around their origin, a culler, a current camera looking
// at the virtual screen in pixels, and renderables that note when they draw.
#include "LightFixture.h"
#include "SceneTestSupport.h"

#include "camera/Camera.h"
#include "camera/Culler.h"
#include "camera/RenderManager.h"
#include "camera/RenderQueue.h"
#include "camera/Renderable.h"
#include "settings/QualitySettings.h"
#include "shaders/Material.h"
#include "shaders/Shader.h"

#include <memory>
#include <string>
#include <vector>

namespace queuetest {

// What a drawable saw when it drew.
struct Draw {
    std::string name;
    int materialIndex;
    int pass;
    int subshader;
    Shader* shader;
    int srcBlend; // GX factors after the pass was applied
    int dstBlend;
    int depthWrite;
    float offsetUnits;
    float firstPass; // "_FirstPass" of the global sheet
    Vector4f multiAmbient;
    Vector4f addFog;
    Vector4f multiplyFog;
    Vector4f lightColor; // "_LightColor0" of the light sheet (zero without one)
    BaseRenderer* current;
    bool flip;
};

class QueueTest;

class QueueDrawable : public scenetest::TestDrawable {
public:
    QueueDrawable(QueueTest& test, const std::string& name, const Vector3f& center, float half)
        : TestDrawable(AABB(center, Vector3f(half, half, 0.5f))), m_Test(test), m_Name(name),
          m_Half(half) {}
    void Render(int materialIndex) override;
    void BeforeRender(int materialIndex) override { m_BeforeRender.push_back(materialIndex); }

    QueueTest& m_Test;
    std::string m_Name;
    float m_Half;
    bool m_DrawQuad = false;
    std::vector<int> m_BeforeRender;
    std::function<void()> m_OnRender;
};

class TestRenderable : public Renderable {
public:
    TestRenderable(QueueTest& test, const std::string& name) : m_Test(test), m_Name(name) {}
    void RenderRenderable(int queue, Shader* replacement, const std::string& tag) override;

    QueueTest& m_Test;
    std::string m_Name;
    std::function<void()> m_OnRender;
};

class QueueTest : public lighttest::LightFixture {
protected:
    void SetUp() override;
    void TearDown() override;

public:
    Shader* MakeShader(const std::string& text);
    Kelvo::Material* MakeMaterial(const std::string& shaderText);
    Kelvo::Material* MakeMaterial(Shader& shader);
    // A drawable in the scene at the position (pixels), with the materials.
    QueueDrawable& Add(const std::string& name, const Vector3f& center,
                       std::vector<Kelvo::Material*> materials, float half = 20.0f);
    TestRenderable& AddRenderable(const std::string& name, int queue);
    // Culls with the camera and renders the queue; the names of what drew, in order
    // ("name/material/pass" for drawables, "R:name@queue" for renderables).
    std::vector<std::string> Render(Shader* replacement = nullptr, const std::string& tag = "");
    void Cull();

    std::unique_ptr<Kelvo::Scene> m_Scene;
    std::unique_ptr<RenderManager> m_Manager;
    std::unique_ptr<QualitySettings> m_Quality;
    // The current camera, on an inactive game object with a transform at the origin; its view
    // is set (identity), so moving the transform moves only the camera's position.
    Camera* m_Camera = nullptr;
    Kelvo::GameObject* m_CameraObject = nullptr;
    std::unique_ptr<Kelvo::Culler> m_Culler;
    RetainedRenderQueue* m_Queue = nullptr;
    std::vector<SceneSlot*> m_Visible;
    std::vector<std::unique_ptr<QueueDrawable>> m_Drawables;
    std::vector<std::unique_ptr<TestRenderable>> m_Renderables;
    std::vector<Object*> m_Kept;
    std::vector<std::string> m_Journal;
    std::vector<Draw> m_Draws;
    Texture2D* m_White = nullptr;
};

// A pass of the shader text: drawn with the application's blending and depth writes, no
// culling or depth test, colour = white texture times the constant.
std::string PassText(const std::string& lightMode, const std::string& constant);
// A shader of the passes.
std::string ShaderText(const std::string& name, const std::string& passes,
                       const std::string& subshaderTags = "");

} // namespace queuetest
