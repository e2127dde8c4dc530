/*
 * Gives a renderer test a black-clearing camera made current, and the steps such tests repeat:
 * making objects, making a material, taking one draw and running a frame. Objects and assets go
 * into two lists as they are made, and the teardown destroys what those lists hold. DrawOnce
 * applies the material pass itself and calls the renderer directly, while RenderFrame goes through
 * the renderer update and the camera manager.
 */
#include "LineFixture.h"

#include "camera/Camera.h"
#include "core/GameObjectUtility.h"
#include "core/Transform.h"
#include "mesh/Renderer.h"
#include "shaders/Material.h"
#include "shaders/Shader.h"

namespace particlestest {

const char* const kVertexColorShaderText =
    "Shader \"LineColors\" { SubShader { Pass { Cull Off Lighting Off Fog { Mode Off } "
    "BindChannels { Bind \"Vertex\", vertex Bind \"Color\", color } } } }";

void LineRendererFixture::SetUp() {
    CameraRenderFixture::SetUp();
    Kelvo::GameObject& go = CreateGameObject("Camera", "Transform", nullptr);
    m_Objects.push_back(&go);
    m_Camera = new Camera();
    m_Camera->Reset();
    m_Camera->SetClearFlags(Camera::kSolidColor);
    m_Camera->SetBackgroundColor(ColorRGBAf(0, 0, 0, 1));
    m_Camera->SetCullingMask(0xFFFFFFFFu);
    go.AddComponent(*m_Camera);
    go.Activate();
    m_Manager.SetCurrentCamera(m_Camera);
}

void LineRendererFixture::TearDown() {
    // The manager lets go of the camera before the loop destroys the object that carries it.
    m_Manager.SetCurrentCamera(nullptr);
    for (Kelvo::GameObject* go : m_Objects)
        DestroyObject(go);
    for (Object* o : m_Assets)
        DestroyObject(o);
    sdkctl_gx_set_pixels(0);
    CameraRenderFixture::TearDown();
}

Kelvo::GameObject& LineRendererFixture::MakeObject(const std::string& name,
                                                   const Vector3f& position) {
    Kelvo::GameObject& go = CreateGameObject(name, "Transform", nullptr);
    m_Objects.push_back(&go);
    go.GetComponent<Transform>().SetPosition(position);
    return go;
}

Kelvo::Material* LineRendererFixture::VertexColorMaterial() {
    if (!m_VertexColor) {
        m_VertexColor = Kelvo::Material::CreateMaterial(kVertexColorShaderText, 0);
        m_Assets.push_back(m_VertexColor);
        // The shader is listed beside its material so that the teardown destroys both.
        m_Assets.push_back(m_VertexColor->GetShader());
    }
    return m_VertexColor;
}

std::vector<sdk_gx_vertex> LineRendererFixture::DrawOnce(Renderer& renderer) {
    VertexColorMaterial()->SetPass(0);
    // Draws() also holds earlier draws, so the renderer's own is known by the count growing by
    // one.
    const size_t before = Draws().size();
    renderer.Render(0);
    const std::vector<sdk_gx_draw> draws = Draws();
    if (draws.size() != before + 1) {
        EXPECT_EQ(draws.size(), before) << "at most one draw";
        return {};
    }
    const sdk_gx_draw& draw = draws.back();
    return std::vector<sdk_gx_vertex>(draw.v, draw.v + draw.n);
}

void LineRendererFixture::RenderFrame() {
    // The update comes first so that changed bounds reach the scene nodes before the cameras
    // render.
    Renderer::UpdateAllRenderers();
    m_Manager.RenderOffscreenCameras();
    m_Manager.RenderCameras();
}

} // namespace particlestest
