#pragma once
// The projector (class 119): draws its material over the scene like a slide projector. Every
// renderer inside the projector's frustum that the current camera sees is drawn once more with
// the projector's material, whose shader receives the projector's texture-space matrices for
// that object ("_Projector", "_ProjectorDistance", "_ProjectorClip"). Projectors draw in every
// camera at render-queue position 2501, after the geometry queues and the shadowed passes.
#include "camera/BitField.h"
#include "camera/Renderable.h"
#include "core/Behaviour.h"
#include "core/PPtr.h"
#include "core/math/Matrix4x4.h"
#include "core/math/Plane.h"

#include <string>

class Shader;
struct SceneNode;
namespace Kelvo {
class Material;
}

class Projector : public Behaviour, public Renderable {
    REGISTER_DERIVED_CLASS(Projector, Behaviour, 119)
    DECLARE_OBJECT_SERIALIZE()
public:
    enum { kRenderQueue = 2501 };

    static void InitializeClass();
    static void CleanupClass() {}

    Projector();
    // A projector destroyed while registered leaves the render manager's renderables.
    ~Projector() override;
    void Reset() override;
    void AddToManager() override;
    void RemoveFromManager() override;

    void RenderRenderable(int queue, Shader* replacementShader, const std::string& replacementTag) override;

    // Orthographic: the box of half height size and half width size x aspect; perspective: the
    // vertical angle and aspect. Both from near to far.
    Matrix4x4f CalculateProjectionMatrix() const;
    // Whether the settings give a frustum with volume and finite texture-space matrices: far
    // neither near nor 0, an aspect that is not 0, an orthographic size that is not 0, and for
    // a perspective projector a near distance above 0 and an angle between 0 and 180 degrees.
    // A projector without such settings draws nothing.
    bool HasValidSettings() const;

    // The three per-object bases, each still to be multiplied by an object's matrix: the
    // projection into texture space (0..1 across the frustum), the distance along the
    // projector's axis (0 at the projector, 1 at the far plane) and the clip distance (0 at the
    // near plane, 1 at the far plane), the last two in the first texture coordinate. Also the
    // world-to-clip matrix of the projector's frustum.
    struct Matrices {
        Matrix4x4f cullFrustum;
        Matrix4x4f projection;
        Matrix4x4f distance;
        Matrix4x4f clip;
    };
    void CalculateMatrices(Matrices& out) const;

    // Field accessors for the script bindings.
    float GetNearClipPlane() const { return m_NearClipPlane; }
    void SetNearClipPlane(float value) { m_NearClipPlane = value; }
    float GetFarClipPlane() const { return m_FarClipPlane; }
    void SetFarClipPlane(float value) { m_FarClipPlane = value; }
    float GetFieldOfView() const { return m_FieldOfView; }
    void SetFieldOfView(float value) { m_FieldOfView = value; }
    float GetAspectRatio() const { return m_AspectRatio; }
    void SetAspectRatio(float value) { m_AspectRatio = value; }
    bool GetOrthographic() const { return m_Orthographic; }
    void SetOrthographic(bool value) { m_Orthographic = value; }
    float GetOrthographicSize() const { return m_OrthographicSize; }
    void SetOrthographicSize(float value) { m_OrthographicSize = value; }
    UInt32 GetIgnoreLayers() const { return m_IgnoreLayers.m_Bits; }
    void SetIgnoreLayers(UInt32 layers) { m_IgnoreLayers.m_Bits = layers; }
    Kelvo::Material* GetMaterial() const;
    void SetMaterial(Kelvo::Material* material);
    // The reference alone, without marking the projector dirty.
    void SetMaterialReference(PPtr<Kelvo::Material> material) { m_Material = material; }

private:
    float m_NearClipPlane;
    float m_FarClipPlane;
    float m_FieldOfView;
    float m_AspectRatio;
    bool m_Orthographic;
    float m_OrthographicSize;
    BitField m_IgnoreLayers;
    PPtr<Kelvo::Material> m_Material;
};

// What one projector draw hands to the scene cull: the material and the shader it draws with,
// the camera's frustum and culling mask, and the three bases of the projector's matrices.
struct ProjectorCuller {
    Projector* projector;
    Kelvo::Material* material;
    Shader* shader;
    int subshaderIndex;
    int passCount;
    Plane cameraPlanes[6];
    UInt32 cameraCullingMask;
    float nearClip;
    float farClip;
    Matrix4x4f projection;
    Matrix4x4f distance;
    Matrix4x4f clip;
    UInt32 ignoreLayers;
    // Content older than 2.1a1: one-frame renderers receive no projections.
    bool oldData;

    static void BoundVisibleStatic(void* userData, SceneNode* node, const Plane* planes, UInt32 planeMask,
                                   bool isIntermediate);
    // Draws the node's renderer with the projector's material, unless it is out of the camera's
    // view or on a layer the camera does not draw or the projector ignores.
    void BoundVisible(SceneNode* node, bool isIntermediate);
};
