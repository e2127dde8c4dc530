// A known scene: a level on a test disc, loaded by the level loader, drawn by the render manager's
// camera loop, presented, and checked by the pixels of the presented frame.
#include "GfxDeviceFixture.h"
#include "PictureSupport.h"

#include "camera/Camera.h"
#include "camera/Light.h"
#include "camera/RenderManager.h"
#include "camera/RenderSettings.h"
#include "core/GameObject.h"
#include "core/GameObjectUtility.h"
#include "core/Transform.h"
#include "core/math/Quaternion.h"
#include "gfx/RenderTexture.h"
#include "gfx/Texture2D.h"
#include "mesh/Mesh.h"
#include "mesh/MeshRenderer.h"
#include "mesh/Renderer.h"
#include "platform/wii/ScreenManager.h"
#include "player/SaveAndLoadHelper.h"
#include "shaders/Material.h"
#include "shaders/Shader.h"
#include "shaders/Tintora.h"
#include "support/DiscBuilder.h"
#include "support/FixtureLevel.h"

#include <sdk/sdkctl_gx.h>
#include <sdk/sdkctl_vi.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using Kelvo::GameObject;
using namespace cameratest;

const ColorRGBAf kAmbient(0.2f, 0.2f, 0.2f, 1.0f);
const float kLightIntensity = 0.5f;

const char* const kLitShaderText =
    "Shader \"Lit\" { Properties { _Color (\"Main Color\", Color) = (1,0,0,1) } "
    "SubShader { Pass { Material { Diffuse [_Color] Ambient [_Color] } Lighting On } } }";

std::string GlassShaderText(const char* name, const char* color) {
    return std::string("Shader \"") + name + "\" { SubShader { Tags { \"Queue\" = \"Transparent\" } Pass { "
           "ZWrite Off Blend SrcAlpha OneMinusSrcAlpha Color " + color + " } } }";
}

// The level, in file order: the assets, then each game object followed by its components.
// Seen from the camera at the origin looking along +z: at the top left a red lit cube whose front
// face looks at the camera, lit straight on by a white directional light; in the middle a quad
// showing a 2 x 2 point-filtered checker; at the top right two red and green opaque quads, the
// red one nearer, overlapping; at the bottom two half-transparent quads, a red one in front of a
// green one, overlapping.
class LevelContents {
public:
    std::vector<Object*> objects;
    size_t camera = 0, light = 0;
    size_t nearMaterial = 0, farMaterial = 0, nearGlassMaterial = 0, farGlassMaterial = 0;

    LevelContents() {
        Mesh* quad = Add(MakeQuadMesh());
        Mesh* cubeMesh = Add(MakeCubeMesh());
        Texture2D* texture = Add(new Texture2D());
        texture->SetName("Checker");
        EXPECT_TRUE(texture->InitTexture(2, 2, kTexFormatARGB32, 0, 1));
        const ColorRGBAf texels[4] = {ColorRGBAf(1, 1, 0, 1), ColorRGBAf(0, 0, 1, 1), ColorRGBAf(0, 1, 1, 1),
                                      ColorRGBAf(1, 0, 1, 1)};
        texture->SetPixels(0, 0, 2, 2, 4, texels, 0);
        texture->SetFilterMode(0);
        texture->UpdateImageDataDontTouchMipmap();

        Kelvo::Material* lit = MakeMaterial("Lit", kLitShaderText);
        Kelvo::Material* textured = MakeMaterial("Textured", kTexturedShaderText);
        textured->SetTexture(Tintora::Property("_MainTex"), texture);
        // Opaque: the nearer quad's material comes first, so it has the lower instance ID and
        // the farther quad draws after it.
        Kelvo::Material* nearer = MakeMaterial("Near", ColorShaderText("Near", "(1,0,0,1)"));
        Kelvo::Material* farther = MakeMaterial("Far", ColorShaderText("Far", "(0,1,0,1)"));
        // Transparent: the same material order, so only sorting by depth draws the farther first.
        Kelvo::Material* nearGlassMat = MakeMaterial("NearGlass", GlassShaderText("NearGlass", "(1,0,0,0.5)"));
        Kelvo::Material* farGlassMat = MakeMaterial("FarGlass", GlassShaderText("FarGlass", "(0,1,0,0.5)"));
        nearMaterial = IndexOf(*nearer);
        farMaterial = IndexOf(*farther);
        nearGlassMaterial = IndexOf(*nearGlassMat);
        farGlassMaterial = IndexOf(*farGlassMat);

        GameObject& cameraObject = AddObject(CreateGameObject("Camera", "Transform", "Camera", nullptr));
        Camera& cam = cameraObject.GetComponent<Camera>();
        cam.Reset();
        cam.SetClearFlags(Camera::kSolidColor);
        cam.SetBackgroundColor(ColorRGBAf(0.25f, 0.5f, 0.75f, 1));
        camera = IndexOf(cam);

        GameObject& lightObject = AddObject(CreateGameObject("Sun", "Transform", "Light", nullptr));
        Light& sun = lightObject.GetComponent<Light>();
        sun.Reset();
        sun.SetType(kLightDirectional);
        sun.SetColor(ColorRGBAf(1, 1, 1, 1));
        sun.SetIntensity(kLightIntensity);
        light = IndexOf(sun);

        Drawn("Cube", cubeMesh, lit, Vector3f(-4, 2, 10), 2);
        Drawn("Checker", quad, textured, Vector3f(0, 2, 10), 2);
        Drawn("Near", quad, nearer, Vector3f(3.5f, 2, 9), 1.5f);
        Drawn("Far", quad, farther, Vector3f(4.2f, 2, 10), 1.5f);
        Drawn("NearGlass", quad, nearGlassMat, Vector3f(0, -2.5f, 9), 2);
        Drawn("FarGlass", quad, farGlassMat, Vector3f(-1, -2.5f, 10), 2);
    }

private:
    template <class T> T* Add(T* object) {
        objects.push_back(object);
        return object;
    }
    size_t IndexOf(Object& object) const {
        for (size_t i = 0; i < objects.size(); ++i)
            if (objects[i] == &object)
                return i;
        ADD_FAILURE() << "not in the level";
        return 0;
    }
    Kelvo::Material* MakeMaterial(const char* name, const std::string& shaderText) {
        Shader* shader = static_cast<Shader*>(Add(testsupport::DiscBuilder::MakeShader(name, shaderText)));
        // Parsed first, so that the material is built against the shader's declarations.
        shader->ParseAndPostLoad(shader->GetScript().c_str());
        Kelvo::Material* material = Add(Kelvo::Material::CreateMaterial(*shader, 0));
        material->SetName(name);
        return material;
    }
    GameObject& AddObject(GameObject& go) {
        Add(&go);
        for (int c = 0; c < go.GetComponentCount(); ++c)
            Add(&go.GetComponentAtIndex(c));
        return go;
    }
    // A mesh renderer of the mesh and material at the position, scaled evenly.
    void Drawn(const char* name, Mesh* mesh, Kelvo::Material* material, const Vector3f& position, float scale) {
        GameObject& go = CreateGameObject(name, "Transform", "MeshFilter", "MeshRenderer", nullptr);
        go.GetComponent<Transform>().SetPosition(position);
        go.GetComponent<Transform>().SetLocalScale(Vector3f(scale, scale, scale));
        go.GetComponent<MeshFilter>().SetSharedMesh(PPtr<Mesh>(mesh));
        go.GetComponent<MeshRenderer>().SetMaterial(PPtr<Kelvo::Material>(material), 0);
        AddObject(go);
    }
};

class KnownSceneTest : public gfxtest::GfxDeviceTest {
protected:
    void SetUp() override {
        GfxDeviceTest::SetUp();
        sdkctl_gx_set_pixels(1);
        // Made over the test's device: shaders parse and textures upload as they are made.
        m_Contents.reset(new LevelContents());
        m_Level.reset(new testsupport::FixtureLevel());
        ASSERT_TRUE(m_Level->Write(m_Contents->objects, [](Object& manager) {
            if (RenderSettings* settings = dynamic_pptr_cast<RenderSettings>(&manager))
                settings->SetAmbientLight(kAmbient);
        }));
        BeforeLoad();
        m_Level->Load();
        ASSERT_NE(GetRenderSettings(), nullptr);
        ASSERT_NE(GetRenderManagerPtr(), nullptr);
        // The screen manager gives the render manager its window as the player starts.
        GetRenderManager().SetWindowRect(
            Rectf(0, 0, float(GetScreenManager().GetWidth()), float(GetScreenManager().GetHeight())));
        m_Camera = m_Level->Loaded<Camera>(m_Contents->camera);
        m_Light = m_Level->Loaded<Light>(m_Contents->light);
        ASSERT_NE(m_Camera, nullptr);
        ASSERT_NE(m_Light, nullptr);
    }
    void TearDown() override {
        m_Level.reset();
        sdkctl_gx_set_pixels(0);
        GfxDeviceTest::TearDown();
    }
    virtual void BeforeLoad() {}
    // One frame of the render manager's camera loop, presented.
    const sdk_vi_frame& Frame() {
        Renderer::UpdateAllRenderers();
        GetRenderManager().RenderOffscreenCameras();
        GetRenderManager().RenderCameras();
        Device().PresentFrame();
        const sdk_vi_frame* frame = sdkctl_vi_frame(sdkctl_vi_frame_count() - 1);
        EXPECT_NE(frame, nullptr);
        return *frame;
    }
    std::vector<int> At(const sdk_vi_frame& frame, const Vector3f& world) {
        return FramePixelAt(frame, *m_Camera, world);
    }

    std::unique_ptr<LevelContents> m_Contents;
    std::unique_ptr<testsupport::FixtureLevel> m_Level;
    Camera* m_Camera = nullptr;
    Light* m_Light = nullptr;
};

TEST_F(KnownSceneTest, TheLoadedLevelsObjectsShowWhereTheyProject) {
    EXPECT_EQ(GetRenderSettings()->GetAmbientLight().r, kAmbient.r) << "the level's own settings";
    const sdk_vi_frame& frame = Frame();
    // The solid background at the corners.
    const int w = int(frame.width), h = int(frame.height);
    const int corners[4][2] = {{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}};
    for (const auto& corner : corners)
        ExpectColor(FramePixel(frame, corner[0], corner[1]), {64, 128, 191}, 1, "corner");

    // Texel (x, y) covers the quadrant from its corner; the texture's first row is at the bottom.
    const struct {
        float x, y;
        std::vector<int> rgb;
    } quadrants[] = {{-0.5f, 1.5f, {255, 255, 0}}, {0.5f, 1.5f, {0, 0, 255}},
                     {-0.5f, 2.5f, {0, 255, 255}}, {0.5f, 2.5f, {255, 0, 255}}};
    for (const auto& q : quadrants)
        ExpectColor(At(frame, Vector3f(q.x, q.y, 10)), q.rgb, 0, "checker");

    // The farther opaque quad's material draws after the nearer one's; the nearer keeps the
    // overlap by depth.
    EXPECT_LT(m_Level->Loaded<Object>(m_Contents->nearMaterial)->GetInstanceID(),
              m_Level->Loaded<Object>(m_Contents->farMaterial)->GetInstanceID());
    ExpectColor(At(frame, Vector3f(3.9f, 2, 9)), {255, 0, 0}, 0, "opaque overlap");
    ExpectColor(At(frame, Vector3f(4.85f, 2, 10)), {0, 255, 0}, 0, "the farther quad's own part");

    // Transparent quads blend farther first, whatever their material order: green over the
    // background, then red over that.
    EXPECT_LT(m_Level->Loaded<Object>(m_Contents->nearGlassMaterial)->GetInstanceID(),
              m_Level->Loaded<Object>(m_Contents->farGlassMaterial)->GetInstanceID());
    ExpectColor(At(frame, Vector3f(-0.4f, -2.5f, 9)), {143, 96, 48}, 2, "transparent overlap");
    ExpectColor(At(frame, Vector3f(-1.8f, -2.5f, 10)), {32, 191, 96}, 2, "the farther glass alone");
    ExpectColor(At(frame, Vector3f(0.8f, -2.5f, 9)), {159, 64, 96}, 2, "the nearer glass alone");
}

// The light's share of the cube's face (its pixel minus the ambient-only pixel) follows the
// cosine of the light's angle to the face normal: turned 60 degrees it halves. Intensity 0
// leaves the ambient colour.
TEST_F(KnownSceneTest, TheLitCubesFaceFollowsTheLightsAngleAndIntensity) {
    const Vector3f face(-4, 2, 9); // the middle of the face turned to the camera
    const std::vector<int> straight = At(Frame(), face);
    const float angle = 60.0f * 3.14159265f / 180.0f;
    m_Light->GetGameObject().GetComponent<Transform>().SetRotation(EulerToQuaternion(Vector3f(0, angle, 0)));
    const std::vector<int> turned = At(Frame(), face);
    m_Light->SetIntensity(0);
    m_Light->Precalc();
    const std::vector<int> ambient = At(Frame(), face);

    // The ambient colour times the red material; the device is given half the level's ambient.
    ExpectColor(ambient, {int(std::lround(255 * 0.5f * kAmbient.r)), 0, 0}, 1, "intensity 0");
    const int share = straight[0] - ambient[0];
    EXPECT_GT(share, 100) << "lit straight on: " << straight[0];
    EXPECT_LT(straight[0], 250) << "not saturated";
    EXPECT_NEAR(turned[0] - ambient[0], share / 2.0, 1.5) << turned[0];
    EXPECT_EQ(straight[1], 0);
    EXPECT_EQ(straight[2], 0);
}

// A render texture made before a level load, kept across it and active as the load starts,
// holds no device memory after the clean-up that ends every later level load (the first level's
// load has none), and the screen is the target again.
class KnownSceneLoadTest : public KnownSceneTest {
protected:
    void BeforeLoad() override {
        RenderTexture* rt = static_cast<RenderTexture*>(Object::Produce(RenderTexture::GetClassIDStatic()));
        rt->Reset();
        rt->SetHideFlags(13); // kept across loads
        rt->SetWidth(64);
        rt->SetHeight(32);
        ASSERT_TRUE(rt->Create());
        RenderTexture::SetActive(rt);
        m_TextureID = rt->GetInstanceID();
        ASSERT_GT(Device().GetFrameStats().GetRenderTextureBytes(), 0);
    }
    SInt32 m_TextureID = 0;
};

TEST_F(KnownSceneLoadTest, ALevelLoadReleasesEveryRenderTexture) {
    CleanupAfterLoad();
    RenderTexture* rt = dynamic_pptr_cast<RenderTexture>(Object::IDToPointer(m_TextureID));
    ASSERT_NE(rt, nullptr);
    EXPECT_FALSE(rt->IsCreated());
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    EXPECT_EQ(Device().GetFrameStats().GetRenderTextureBytes(), 0);
    DestroyObject(rt);
}

} // namespace
