#pragma once
// A camera's own skybox material (class 45), drawn in place of the scene's skybox when the
// camera clears with its skybox; and the drawing of any skybox material as a large cube around
// the camera: a six-pass shader draws one face per pass, each with its own texture; any other
// draws the whole cube in every pass, with the cube's positions as texture coordinates for
// cube-map shaders.
#include "camera/RenderLayer.h"
#include "core/PPtr.h"
#include "core/math/Matrix4x4.h"
#include "core/math/Vector3.h"

#include <string>

class Shader;
namespace Kelvo {
class Material;
}

class Skybox : public RenderLayer {
    REGISTER_DERIVED_CLASS(Skybox, RenderLayer, 45)
    DECLARE_OBJECT_SERIALIZE()
public:
    // The camera finds the component by class: it registers nowhere and hooks into nothing.
    void AddToManager() override {}
    void RemoveFromManager() override {}
    void PreRender(Shader*, const std::string&) override {}
    void PostRender(Shader*, const std::string&) override {}

    void SetMaterial(Kelvo::Material* material);
    Kelvo::Material* GetMaterial() const;

    // One vertex of the cube: position, then texture coordinates in 1/4096 (the device's
    // fixed-point form), host order here.
    struct Vertex {
        float x, y, z;
        SInt16 u, v;
    };
    // Six faces of four vertices: +z, -z, +x, -x, +y, -y.
    static const Vertex kSkyboxVB[24];

    // What the skybox needs of the camera it is drawn for.
    struct View {
        float farClip;
        Vector3f position;
        // Null when the camera's projection follows its settings.
        const Matrix4x4f* explicitProjection;
        Matrix4x4f implicitProjection;
    };

    // Draws the material as the skybox of the render manager's current camera. clearsBuffer:
    // the skybox replaces the clear and overwrites everything it covers, depth included;
    // otherwise it writes no depth and only fills what the scene will not cover. Nothing
    // without a material or when the replacement shader skips it.
    static void RenderSkybox(Kelvo::Material* material, bool clearsBuffer, Shader* replacementShader,
                             const std::string& replacementTag);
    // The same for the view given.
    static void RenderSkybox(const View& view, Kelvo::Material* material, bool clearsBuffer,
                             Shader* replacementShader, const std::string& replacementTag);

    // Whether an explicit projection is oblique: its far corners lie at different depths (or it
    // cannot be inverted). Ordinary projections pass within float precision at their depth.
    static bool IsObliqueProjection(const Matrix4x4f& projection);

private:
    PPtr<Kelvo::Material> m_CustomSkybox;
};
