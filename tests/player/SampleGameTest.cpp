// The sample game's disc as the player reads it: the first level's camera, its floor and tower
// blocks with mesh renderers carrying their meshes and the shared assets' materials, and its
// render settings holding a six-sided sky.
#include "GfxDeviceFixture.h"
#include "SampleDisc.h"
#include "SampleShader.h"

#include "camera/Camera.h"
#include "camera/RenderSettings.h"
#include "core/GameObject.h"
#include "gfx/Texture2D.h"
#include "gfx/TexturesWii.h"
#include "mesh/MeshRenderer.h"
#include "serialize/ResourceBundle.h"
#include "shaders/IntShader.h"
#include "shaders/Material.h"
#include "shaders/Shader.h"
#include "shaders/SubShader.h"
#include "shaders/Tintora.h"
#include "support/EngineStartup.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

struct SampleEnvironment : ::testing::Environment {
    void SetUp() override {
        testsupport::StartObjectModel();
        Tintora::InitTintora();
    }
};
::testing::Environment* const s_Environment = ::testing::AddGlobalTestEnvironment(new SampleEnvironment);

// The sample disc mounted with level 0's mesh and texture bundles.
class SampleGameDisc : public gfxtest::GfxDeviceTest {
protected:
    void SetUp() override {
        GfxDeviceTest::SetUp();
        m_Disc.reset(new MountedSampleDisc(KELVO_SAMPLE_DISC, 1u << bundle::kMesh | 1u << bundle::kTexture));
    }
    void TearDown() override {
        m_Disc.reset();
        GfxDeviceTest::TearDown();
    }
    template <class T> std::vector<T*> LevelObjects() { return m_Disc->LevelObjects<T>(); }

    testsupport::LogCapture m_Log;
    std::unique_ptr<MountedSampleDisc> m_Disc;
};

TEST_F(SampleGameDisc, TheFloorAndTheTowerBlocksDrawTheirMeshesWithTheLevelsMaterials) {
    std::map<std::string, std::pair<std::string, std::string>> drawn;
    for (MeshRenderer* renderer : LevelObjects<MeshRenderer>()) {
        Mesh* mesh = renderer->GetCachedMesh();
        ASSERT_EQ(renderer->GetMaterialCount(), 1);
        Kelvo::Material* material = renderer->GetMaterial(0);
        drawn[renderer->GetGameObject().GetName()] = {mesh ? mesh->GetName() : "-",
                                                      material ? material->GetName() : "-"};
        // The filter beside it holds the same mesh.
        MeshFilter* filter = renderer->GetGameObject().QueryComponent<MeshFilter>();
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(filter->GetSharedMesh(), PPtr<Mesh>(mesh));
        EXPECT_TRUE(renderer->GetEnabled());
    }
    const std::map<std::string, std::pair<std::string, std::string>> expected = {
        {"Floor", {"Plane", "FloorMaterial"}},
        {"Base", {"Cube", "TowerMaterial"}},
        {"Middle", {"Cube", "TowerMaterial"}},
        {"Top", {"Cube", "TowerMaterial"}},
    };
    EXPECT_EQ(drawn, expected);

    // The floor is lit and shows the checker.
    Kelvo::Material* floor = nullptr;
    for (MeshRenderer* renderer : LevelObjects<MeshRenderer>())
        if (renderer->GetGameObject().GetName() == "Floor")
            floor = renderer->GetMaterial(0);
    ASSERT_NE(floor, nullptr);
    EXPECT_EQ(floor->GetShader()->GetScriptClassName(), "Diffuse");
    Texture* checker = floor->GetTexture(Tintora::Property("_MainTex"));
    ASSERT_NE(checker, nullptr);
    EXPECT_EQ(checker->GetName(), "Checker");
    EXPECT_FALSE(m_Log.Contains("The mesh '")) << m_Log.All();
    EXPECT_FALSE(m_Log.Contains("Tintora error")) << m_Log.All();
}

TEST_F(SampleGameDisc, TheMainCameraIsAPerspectiveCameraShowingTheSky) {
    std::vector<Camera*> cameras = LevelObjects<Camera>();
    ASSERT_EQ(cameras.size(), 1u);
    const Camera& camera = *cameras[0];
    EXPECT_EQ(camera.GetGameObject().GetName(), "Main Camera");
    EXPECT_FALSE(camera.GetOrthographic());
    EXPECT_EQ(camera.GetClearFlags(), int(Camera::kSkybox));
    EXPECT_EQ(camera.GetFov(), 60.0f);
    EXPECT_TRUE(camera.GetEnabled());
}

TEST_F(SampleGameDisc, TheLevelsRenderSettingsDrawASixSidedSky) {
    std::vector<RenderSettings*> settings = LevelObjects<RenderSettings>();
    ASSERT_EQ(settings.size(), 1u);
    Kelvo::Material* sky = settings[0]->GetSkyboxMaterial();
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->GetName(), "SkyMaterial");
    Shader* shader = sky->GetShader();
    ASSERT_TRUE(shader->IsSupported()) << m_Log.All();
    EXPECT_EQ(shader->GetScriptClassName(), "Sample/Sky");
    ASSERT_FALSE(shader->GetParsedShader()->GetSubShaders().empty());
    EXPECT_EQ(shader->GetParsedShader()->GetSubShaders()[0]->GetPasses().size(), 6u);
    std::set<std::string> names;
    for (const char* property : kSampleSkyFaceProperties) {
        SCOPED_TRACE(property);
        Texture2D* face = dynamic_pptr_cast<Texture2D>(sky->GetTexture(Tintora::Property(property)));
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->GetDataWidth(), 32);
        EXPECT_EQ(face->GetDataHeight(), 32);
        EXPECT_EQ(face->GetWrapMode(), int(kTexWrapClamp));
        names.insert(face->GetName());
    }
    EXPECT_EQ(names.size(), 6u);
    EXPECT_FALSE(m_Log.Contains("Tintora error")) << m_Log.All();
}

} // namespace
