#pragma once
// What the line and trail renderer tests share, over the camera render fixture: a screen camera
// at the origin looking along +z (solid black, every layer) made current, objects destroyed
// after the test, a material that shows the vertex colours, and the one draw a renderer makes.
#include "CameraRenderFixture.h"
#include "ParticlesTestSupport.h"

#include "core/GameObject.h"

#include <string>
#include <vector>

class Camera;
class Renderer;
namespace Kelvo {
class Material;
}

namespace particlestest {

// One pass, unlit, unfogged, both sides: the vertex colour as it is.
extern const char* const kVertexColorShaderText;

class LineRendererFixture : public cameratest::CameraRenderFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // An inactive object at the position with its transform; activate it when it is set up.
    Kelvo::GameObject& MakeObject(const std::string& name, const Vector3f& position);
    Kelvo::Material* VertexColorMaterial();
    // The renderer's draw for the current camera with the vertex-colour pass applied: its
    // vertices in camera space (the draw's model-view is identity); empty when nothing is drawn.
    std::vector<sdk_gx_vertex> DrawOnce(Renderer& renderer);
    void RenderFrame();

    Camera* m_Camera = nullptr;
    std::vector<Kelvo::GameObject*> m_Objects;
    std::vector<Object*> m_Assets;
    Kelvo::Material* m_VertexColor = nullptr;
};

} // namespace particlestest
