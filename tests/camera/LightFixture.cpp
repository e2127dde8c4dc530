/*
 * Gives each light test its own graphics device, built-in textures and render settings, and undoes
 * them afterwards. The shader runtime is started once for the whole program by a global test
 * environment. SetUp publishes the settings in the manager context; the light and texture helpers
 * record what they make, so that TearDown can destroy it before the settings and the device go.
 * The ExpectNear overloads compare vectors and matrices element by element within a tolerance.
 */
#include "LightFixture.h"

#include "core/ManagerContext.h"
#include "gfx/BuiltinTextures.h"
#include "gfx/CubemapTexture.h"
#include "shaders/ShaderKeywords.h"
#include "shaders/Tintora.h"

namespace lighttest {

// The shader runtime's global sheets, made once for the program (the object model is started
// by the scene tests' environment).
struct ShaderRuntime : ::testing::Environment {
    void SetUp() override { Tintora::InitTintora(); }
};
::testing::Environment* const s_ShaderRuntime =
    ::testing::AddGlobalTestEnvironment(new ShaderRuntime);

void LightFixture::SetUp() {
    GfxDeviceTest::SetUp();
    builtintex::GenerateBuiltinTextures();
    m_Settings = new RenderSettings();
    m_Settings->Reset();
    SetManagerPtrInContext(ManagerContext::kRenderSettings, m_Settings);
    // The current light keyword and the keyword switches belong to the program, not to the
    // fixture, so a value left by an earlier test would carry over into this one.
    Light::s_CurrentLightKeyword = Light::kKeywordNone;
    for (int keyword : kLightKeywords)
        keywords::Disable(keyword);
}

void LightFixture::TearDown() {
    for (Kelvo::GameObject* go : m_Objects)
        DestroyObject(go);
    for (Object* asset : m_Assets)
        DestroyObject(asset);
    // The slot is emptied before the settings are destroyed, so the context never points at a dead
    // object.
    SetManagerPtrInContext(ManagerContext::kRenderSettings, nullptr);
    DestroyObject(m_Settings);
    Tintora::SetGlobalProperties(Tintora::kLightSheet, nullptr);
    GfxDeviceTest::TearDown();
}

Kelvo::GameObject& LightFixture::Keep(Kelvo::GameObject& go) {
    m_Objects.push_back(&go);
    return go;
}

Light& LightFixture::MakeLight(int type, const Vector3f& position, const Quaternionf& rotation,
                               int layer) {
    Kelvo::GameObject& go = Keep(*new Kelvo::GameObject());
    go.SetLayer(layer);
    Transform* t = new Transform();
    t->Reset();
    go.AddComponent(*t);
    t->SetPosition(position);
    t->SetRotation(rotation);
    Light* light = new Light();
    // Reset runs before SetType, so the type asked for is the one that stands.
    light->Reset();
    light->SetType(type);
    go.AddComponent(*light);
    go.Activate();
    return *light;
}

Texture2D& LightFixture::MakeTexture(int width, int height) {
    Texture2D* texture = new Texture2D();
    EXPECT_TRUE(texture->InitTexture(width, height, kTexFormatRGBA32, 0, 1));
    m_Assets.push_back(texture);
    return *texture;
}

Cubemap& LightFixture::MakeCube(int size) {
    Cubemap* cube = new Cubemap();
    // Six images, one for each face, where MakeTexture asks for one.
    EXPECT_TRUE(cube->InitTexture(size, size, kTexFormatRGBA32, 0, 6));
    m_Assets.push_back(cube);
    return *cube;
}

void ExpectNear(const Vector3f& got, const Vector3f& want, float eps) {
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}

void ExpectNear(const Vector4f& got, const Vector4f& want, float eps) {
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(got[i], want[i], eps) << "component " << i;
}

void ExpectNear(const Matrix4x4f& got, const Matrix4x4f& want, float eps) {
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(got[i], want[i], eps) << "element " << i;
}

} // namespace lighttest
