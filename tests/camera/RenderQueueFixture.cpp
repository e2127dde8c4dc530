/*
 * Builds the world a render queue test runs in and turns what the queue draws into data. Render
 * culls the scene with the camera, clears the records of the previous run and hands the visible
 * slots to the retained queue; drawables then append a Draw and a journal line, renderables a
 * journal line. What the Make and Add helpers create belongs to the fixture, and TearDown releases
 * it so that users go before the things they use. Two text builders supply the shader source.
 */
#include "RenderQueueFixture.h"

#include "TextureFixtures.h"

#include "core/GameObject.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "gfx/Texture2D.h"
#include "shaders/PropertySheet.h"

namespace queuetest {

namespace {
// A missing sheet reads as a zero vector, so a draw made without a light sheet records a zero
// light colour.
Vector4f GlobalVector(int sheetIndex, Tintora::CommonColorProperty slot) {
    Tintora::PropertySheet* sheet = Tintora::GetGlobalProperties(sheetIndex);
    return sheet ? sheet->GetVector(Tintora::kCommonColorProps[slot]) : Vector4f(0, 0, 0, 0);
}
} // namespace

// Takes a snapshot of the device and the shader sheets at the moment the queue calls it, when the
// pass is already applied. Reading the same values after the queue has finished would show the
// state of the last draw.
void QueueDrawable::Render(int materialIndex) {
    Draw d;
    d.name = m_Name;
    d.materialIndex = materialIndex;
    Kelvo::Material* material = nullptr;
    Kelvo::Material::GetCurrentState(material, d.shader, d.subshader, d.pass);
    const DeviceStateWii& state = s_device->GetDeviceState();
    d.srcBlend = state.srcBlend;
    d.dstBlend = state.destBlend;
    d.depthWrite = state.depthWrite;
    d.offsetUnits = state.offsetUnits;
    Tintora::PropertySheet* global = Tintora::GetGlobalProperties(Tintora::kGlobalSheet);
    // -1 stands for a missing global sheet and cannot be mistaken for the 1 of a first pass or the
    // 0 of a later one.
    d.firstPass = global ? global->GetFloat(Tintora::Property("_FirstPass")) : -1.0f;
    d.multiAmbient = GlobalVector(Tintora::kGlobalSheet, Tintora::kShaderVecMultiAmbient);
    d.addFog = GlobalVector(Tintora::kGlobalSheet, Tintora::kShaderVecAddFog);
    d.multiplyFog = GlobalVector(Tintora::kGlobalSheet, Tintora::kShaderVecMultiplyFog);
    d.lightColor = GlobalVector(Tintora::kLightSheet, Tintora::kShaderVecLightColor0);
    d.current = renderqueue::GetCurrentRenderer();
    d.flip = state.appBackfaceMode;
    m_Test.m_Draws.push_back(d);
    m_Test.m_Journal.push_back(m_Name + "/" + std::to_string(materialIndex) + "/" + std::to_string(d.pass));
    // The hook runs after the draw is recorded and before the quad is drawn.
    if (m_OnRender)
        m_OnRender();
    if (m_DrawQuad) {
        GfxDevice& device = GetGfxDevice();
        device.ImmediateBegin(kPrimitiveQuads);
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners) {
            // Maps a corner from -1..1 to 0..1: -1 gives 0 and 1 gives 1. The vertices are
            // relative to the object's origin, so a half size of 40 covers 80 units around it once
            // the object matrix is applied.
            device.ImmediateTexCoordAll(0.5f + 0.5f * c[0], 0.5f + 0.5f * c[1], 0.0f);
            device.ImmediateVertex(c[0] * m_Half, c[1] * m_Half, 0.0f);
        }
        device.ImmediateEnd();
    }
}

void TestRenderable::RenderRenderable(int queue, Shader*, const std::string&) {
    m_Test.m_Journal.push_back("R:" + m_Name + "@" + std::to_string(queue));
    if (m_OnRender)
        m_OnRender();
}

void QueueTest::SetUp() {
    LightFixture::SetUp();
    m_Scene.reset(new Kelvo::Scene());
    SetManagerPtrInContext(ManagerContext::kScene, m_Scene.get());
    m_Manager.reset(new RenderManager());
    SetManagerPtrInContext(ManagerContext::kRenderManager, m_Manager.get());
    m_Quality.reset(new QualitySettings());
    m_Quality->SetPixelLightCount(4);
    SetManagerPtrInContext(ManagerContext::kQualitySettings, m_Quality.get());
    // This object is not activated, so the camera is made current by hand below.
    m_CameraObject = new Kelvo::GameObject();
    Transform* transform = new Transform();
    transform->Reset();
    m_CameraObject->AddComponent(*transform);
    m_Camera = new Camera();
    m_CameraObject->AddComponent(*m_Camera);
    // With an identity view, world positions are the pixel positions of the projection in Cull.
    m_Camera->SetWorldToCameraMatrix(Matrix4x4f::identity);
    m_Camera->SetOrthographic(true);
    m_Manager->SetCurrentCamera(m_Camera);
    m_Culler.reset(new Kelvo::Culler());
    m_Queue = CreateRetainedQueue();
    // White times a pass's constant is the constant itself, which lets tests predict pixels from
    // the shader text. release() hands the texture to m_Kept.
    m_White = gfxtest::OneColour(2, 2, 255, 255, 255, 255).release();
    m_Kept.push_back(m_White);
}

void QueueTest::TearDown() {
    DeleteRetainedQueue(m_Queue);
    m_Culler.reset();
    // Drawables leave the scene while both they and the scene still exist.
    for (auto& d : m_Drawables)
        d->RemoveFromScene();
    m_Drawables.clear();
    for (auto& r : m_Renderables)
        m_Manager->RemoveCameraRenderable(r.get());
    m_Renderables.clear();
    // Cleared before the camera's object is destroyed, so the manager is not left pointing at it.
    m_Manager->SetCurrentCamera(nullptr);
    DestroyObject(m_CameraObject);
    m_CameraObject = nullptr;
    m_Camera = nullptr;
    SetManagerPtrInContext(ManagerContext::kRenderManager, nullptr);
    m_Manager.reset();
    SetManagerPtrInContext(ManagerContext::kScene, nullptr);
    m_Scene.reset();
    SetManagerPtrInContext(ManagerContext::kQualitySettings, nullptr);
    m_Quality.reset();
    renderqueue::SetCurrentSlot(nullptr);
    // Newest first: a material goes before the shader it was made from, and the white texture,
    // kept first in SetUp, goes last.
    for (auto it = m_Kept.rbegin(); it != m_Kept.rend(); ++it)
        DestroyObject(*it);
    m_Kept.clear();
    LightFixture::TearDown();
}

Shader* QueueTest::MakeShader(const std::string& text) {
    Shader* shader = static_cast<Shader*>(Object::Produce(Shader::GetClassIDStatic()));
    shader->SetScript(TextAsset::ScriptString(text.c_str()));
    m_Kept.push_back(shader);
    return shader;
}

Kelvo::Material* QueueTest::MakeMaterial(Shader& shader) {
    Kelvo::Material* material = Kelvo::Material::CreateMaterial(shader, 0);
    material->SetTexture(Tintora::Property("_MainTex"), m_White);
    m_Kept.push_back(material);
    return material;
}

Kelvo::Material* QueueTest::MakeMaterial(const std::string& shaderText) {
    return MakeMaterial(*MakeShader(shaderText));
}

QueueDrawable& QueueTest::Add(const std::string& name, const Vector3f& center,
                              std::vector<Kelvo::Material*> materials, float half) {
    // The vector holds pointers, so the reference returned here stays valid when further drawables
    // are added.
    m_Drawables.push_back(std::make_unique<QueueDrawable>(*this, name, center, half));
    QueueDrawable& d = *m_Drawables.back();
    for (Kelvo::Material* m : materials)
        d.m_Materials.push_back(m);
    d.Enter(*m_Scene);
    return d;
}

TestRenderable& QueueTest::AddRenderable(const std::string& name, int queue) {
    m_Renderables.push_back(std::make_unique<TestRenderable>(*this, name));
    m_Manager->AddCameraRenderable(m_Renderables.back().get(), queue);
    return *m_Renderables.back();
}

void QueueTest::Cull() {
    m_Visible.clear();
    Matrix4x4f ortho;
    // Bottom is 456 and top is 0, so y grows downwards and (320, 228) is the centre of the screen.
    ortho.SetOrtho(0.0f, 640.0f, 456.0f, 0.0f, -1.0f, 1.0f);
    m_Culler->Cull(ortho * m_Camera->GetWorldToCameraMatrix(), ~0u, nullptr, &m_Visible);
}

// Returns a copy of the journal, so a later Render does not change a result the caller holds.
std::vector<std::string> QueueTest::Render(Shader* replacement, const std::string& tag) {
    Cull();
    m_Journal.clear();
    m_Draws.clear();
    RenderRetained(*m_Queue, m_Visible, replacement, tag);
    return m_Journal;
}

// AppSrcAdd and AppDstAdd take the blend factors the queue sets, which is what makes its
// first-pass and later-pass blending visible. An empty light mode writes no Tags block. The
// constant can be a number list or a property in brackets such as "[_LightColor0]".
std::string PassText(const std::string& lightMode, const std::string& constant) {
    std::string tags = lightMode.empty() ? "" : "Tags { \"LightMode\" = \"" + lightMode + "\" } ";
    return "Pass { " + tags +
           "Lighting Off Cull Off ZTest Always Blend AppSrcAdd AppDstAdd "
           "SetTexture [_MainTex] { constantColor " +
           constant + " combine texture * constant } } ";
}

std::string ShaderText(const std::string& name, const std::string& passes,
                       const std::string& subshaderTags) {
    return "Shader \"" + name + "\" { Properties { _MainTex (\"Base\", 2D) = \"white\" { } } SubShader { " +
           (subshaderTags.empty() ? "" : "Tags { " + subshaderTags + " } ") + passes + "} }";
}

} // namespace queuetest
