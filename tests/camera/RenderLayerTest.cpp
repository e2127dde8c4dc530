// Camera layers: a layer is in its camera's list while it runs, leaves it when it stops or is
// destroyed, and hears the camera's hooks through the camera-renderable entries.
#include "camera/Camera.h"
#include "camera/RenderLayer.h"
#include "core/GameObject.h"
#include "core/Transform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Notes the hooks it hears.
class TestLayer : public RenderLayer {
    REGISTER_DERIVED_CLASS(TestLayer, RenderLayer, 963)
public:
    void PreRender(Shader*, const std::string& tag) override { heard.push_back("pre " + tag); }
    void PostRender(Shader*, const std::string& tag) override { heard.push_back("post " + tag); }
    std::vector<std::string> heard;
};
IMPLEMENT_CLASS(TestLayer)

namespace {

class RenderLayerTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (m_Object)
            DestroyObject(m_Object);
    }
    // An active game object with a transform and a camera.
    Camera& MakeCamera() {
        m_Object = new Kelvo::GameObject();
        Transform* t = new Transform();
        t->Reset();
        m_Object->AddComponent(*t);
        Camera* camera = new Camera();
        camera->Reset();
        m_Object->AddComponent(*camera);
        m_Object->Activate();
        return *camera;
    }
    template <class T> T& Add() {
        T* component = new T();
        component->Reset();
        m_Object->AddComponent(*component);
        return *component;
    }
    static bool Listed(const Camera& camera, CameraRenderable* layer) {
        const std::vector<CameraRenderable*>& layers = camera.GetRenderLayers();
        return std::count(layers.begin(), layers.end(), layer) == 1;
    }

    Kelvo::GameObject* m_Object = nullptr;
};

TEST_F(RenderLayerTest, ALayerIsInItsCamerasListWhileItRuns) {
    Camera& camera = MakeCamera();
    TestLayer& layer = Add<TestLayer>();
    CameraRenderable* entry = &layer;
    EXPECT_TRUE(Listed(camera, entry));
    entry->PreRender(nullptr, "a");
    entry->PostRender(nullptr, "b");
    EXPECT_EQ(layer.heard, (std::vector<std::string>{"pre a", "post b"}));

    layer.SetEnabled(false);
    EXPECT_FALSE(Listed(camera, entry));
    layer.SetEnabled(true);
    EXPECT_TRUE(Listed(camera, entry));
    m_Object->RemoveComponent(layer);
    DestroyObject(&layer);
    EXPECT_TRUE(camera.GetRenderLayers().empty()) << "a destroyed layer leaves the list";
}

} // namespace
