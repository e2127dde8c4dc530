/*
 * Redraws the renderers lying inside both the projector's frustum and the current camera's with
 * the projector's material. The render manager calls RenderRenderable, which checks the material,
 * shader, camera and settings, fills a ProjectorCuller on the stack and hands it to the scene cull
 * together with the projector's planes. The cull calls back into BoundVisible for a node, which
 * applies the camera and layer tests, completes the matrices with the object's transform and
 * draws. InitializeClass has to run first, since the property names and the version threshold used
 * while drawing are set there.
 */
#include "camera/Projector.h"

#include "camera/BaseRenderer.h"
#include "camera/Camera.h"
#include "camera/CameraUtility.h"
#include "camera/GLSetupMatrix.h"
#include "camera/RenderManager.h"
#include "camera/RenderQueue.h"
#include "camera/RenderSettings.h"
#include "camera/Scene.h"
#include "camera/TextureMatrices.h"
#include "core/Transform.h"
#include "core/math/Intersection.h"
#include "gfx/GfxDevice.h"
#include "serialize/TransferVisitors.h"
#include "settings/BuildSettings.h"
#include "shaders/FastPropertyName.h"
#include "shaders/IntShader.h"
#include "shaders/Material.h"
#include "shaders/PropertySheet.h"
#include "shaders/Shader.h"
#include "shaders/SubShader.h"
#include "shaders/Tintora.h"

#include <cmath>
#include <type_traits>

IMPLEMENT_CLASS_HAS_INIT(Projector, &Projector::InitializeClass, &Projector::CleanupClass)

namespace {

Tintora::FastPropertyName kSLPropProjector, kSLPropProjectorDistance, kSLPropProjectorClip;
int kBuildVersion2_1 = 0;

// The projection record of the first stored form, read by name. Fields it lacks keep the
// projector's values.
struct Viewport {
    float nearClip;
    float farClip;
    float fov;
    float aspect;
    bool orthographic;
    float orthographicSize;

    static const char* GetTypeString() { return "Viewport"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) {
        transfer.Transfer(nearClip, "nearClip");
        transfer.Transfer(farClip, "farClip");
        transfer.Transfer(fov, "fov");
        transfer.Transfer(aspect, "aspect");
        transfer.Transfer(orthographic, "is ortho graphic");
        transfer.Align();
        // Spelled so in the stored form.
        transfer.Transfer(orthographicSize, "orthgraphic size");
    }
};

using texturematrices::Scaling;
using texturematrices::Translation;
using texturematrices::ZToS;

} // namespace

// The two name conversions let stored data with the older spellings load into the present fields.
// The property names are looked up once here, so drawing does no string lookups per object.
void Projector::InitializeClass() {
    SafeBinaryRead::RegisterAllowNameConversion("Projector", "m_IsOrthoGraphic", "m_Orthographic");
    SafeBinaryRead::RegisterAllowNameConversion("Projector", "m_OrthoGraphicSize", "m_OrthographicSize");
    kSLPropProjector = Tintora::Property("_Projector");
    kSLPropProjectorDistance = Tintora::Property("_ProjectorDistance");
    kSLPropProjectorClip = Tintora::Property("_ProjectorClip");
    kBuildVersion2_1 = GetNumericVersion("2.1a1");
}

Projector::Projector()
    : m_NearClipPlane(0.1f), m_FarClipPlane(100.0f), m_FieldOfView(60.0f), m_AspectRatio(1.0f),
      m_Orthographic(false), m_OrthographicSize(10.0f) {}

Projector::~Projector() {
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->RemoveCameraRenderable(this);
}

// Puts back the constructor's six values and empties the ignore mask, so no layer is excluded. The
// material reference is not touched here.
void Projector::Reset() {
    Super::Reset();
    m_NearClipPlane = 0.1f;
    m_FarClipPlane = 100.0f;
    m_FieldOfView = 60.0f;
    m_AspectRatio = 1.0f;
    m_Orthographic = false;
    m_OrthographicSize = 10.0f;
    m_IgnoreLayers.m_Bits = 0;
}

template <class TransferFunction> void Projector::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_NearClipPlane, "m_NearClipPlane");
    transfer.Transfer(m_FarClipPlane, "m_FarClipPlane");
    transfer.Transfer(m_FieldOfView, "m_FieldOfView");
    transfer.Transfer(m_AspectRatio, "m_AspectRatio");
    transfer.Transfer(m_Orthographic, "m_Orthographic");
    // Pads after the single bool so that the float that follows starts aligned; moving this call
    // changes the stored layout.
    transfer.Align();
    transfer.Transfer(m_OrthographicSize, "m_OrthographicSize");
    transfer.Transfer(m_Material, "m_Material");
    transfer.Transfer(m_IgnoreLayers, "m_IgnoreLayers");
    // Compiled only for the reader that matches fields by name and can meet older data; the other
    // transfer functions never see the record.
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>) {
        // The first form keeps the projection in a record of its own.
        if (transfer.IsOldVersion(1)) {
            // Seeded with the current values, so a field missing from the record is copied back
            // unchanged below.
            Viewport viewport = {m_NearClipPlane, m_FarClipPlane, m_FieldOfView,
                                 m_AspectRatio,   m_Orthographic,  m_OrthographicSize};
            transfer.Transfer(viewport, "m_Viewport");
            m_NearClipPlane = viewport.nearClip;
            m_FarClipPlane = viewport.farClip;
            m_FieldOfView = viewport.fov;
            m_AspectRatio = viewport.aspect;
            m_Orthographic = viewport.orthographic;
            m_OrthographicSize = viewport.orthographicSize;
        }
    }
}
IMPLEMENT_OBJECT_SERIALIZE(Projector)

void Projector::AddToManager() {
    if (RenderManager* manager = GetRenderManagerPtr()) {
        // Removing first keeps one registration when this runs twice; a second entry would project
        // the material twice.
        manager->RemoveCameraRenderable(this);
        manager->AddCameraRenderable(this, kRenderQueue);
    }
}

void Projector::RemoveFromManager() {
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->RemoveCameraRenderable(this);
}

Kelvo::Material* Projector::GetMaterial() const { return m_Material; }

void Projector::SetMaterial(Kelvo::Material* material) {
    m_Material = PPtr<Kelvo::Material>(material);
    SetDirty();
}

Matrix4x4f Projector::CalculateProjectionMatrix() const {
    Matrix4x4f m;
    if (m_Orthographic) {
        // The size is half the height: size 10 with aspect 2 gives a box from -20 to 20 across and
        // -10 to 10 up.
        const float size = m_OrthographicSize;
        const float width = size * m_AspectRatio;
        m.SetOrtho(-width, width, -size, size, m_NearClipPlane, m_FarClipPlane);
    } else {
        m.SetPerspective(m_FieldOfView, m_AspectRatio, m_NearClipPlane, m_FarClipPlane);
    }
    return m;
}

// Every field must be finite, even one the current mode does not use, so a NaN orthographic size
// also stops a perspective projector. The comparisons after that guard the divisions by far and by
// far minus near in CalculateMatrices. An orthographic near plane may be zero or negative.
bool Projector::HasValidSettings() const {
    const float values[] = {m_NearClipPlane, m_FarClipPlane, m_FieldOfView, m_AspectRatio, m_OrthographicSize};
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    if (m_FarClipPlane == m_NearClipPlane || m_FarClipPlane == 0.0f || m_AspectRatio == 0.0f)
        return false;
    if (m_Orthographic)
        return m_OrthographicSize != 0.0f;
    return m_NearClipPlane > 0.0f && m_FieldOfView > 0.0f && m_FieldOfView < 180.0f;
}

void Projector::CalculateMatrices(Matrices& out) const {
    const Matrix4x4f projection = CalculateProjectionMatrix();
    // The projector looks along its local +z while the projection looks down -z, hence the flip
    // between them.
    const Matrix4x4f flipZ = Scaling(1.0f, 1.0f, -1.0f);
    const Matrix4x4f worldToLocal = GetGameObject().GetComponent<Transform>().GetWorldToLocalMatrixNoScale();
    out.cullFrustum = projection * flipZ * worldToLocal;
    // Halving x and y and then adding 0.5 maps -1..1 to 0..1: the left edge gives -0.5 + 0.5 = 0,
    // the right edge 0.5 + 0.5 = 1. The translation is scaled by w, so this still holds after the
    // perspective divide.
    out.projection =
        Translation(0.5f, 0.5f, 0.0f) * projection * flipZ * Scaling(0.5f, 0.5f, 1.0f) * worldToLocal;
    const Matrix4x4f toFirst = ZToS();
    const float invFar = 1.0f / m_FarClipPlane;
    // Local z over far: with far 100, a point 25 units ahead gets 0.25.
    out.distance = toFirst * Scaling(invFar, invFar, invFar) * worldToLocal;
    const float k = 1.0f / (m_FarClipPlane - m_NearClipPlane);
    const float n = -m_NearClipPlane;
    // Shifts by near before scaling: with near 20 and far 100, z = 20 gives 0, z = 60 gives 40 /
    // 80 = 0.5 and z = 100 gives 1.
    out.clip = toFirst * Scaling(k, k, k) * Translation(n, n, n) * worldToLocal;
}

void Projector::RenderRenderable(int, Shader* replacementShader, const std::string& replacementTag) {
    Kelvo::Material* material = m_Material;
    if (!material)
        return;
    int subshaderIndex = 0;
    // Replacement can yield no shader or a different subshader, so both results are checked before
    // the index is used to read the pass count.
    Shader* shader = HandleShaderReplacement(material->GetShader(), replacementShader, replacementTag, subshaderIndex);
    Tintora::IntShader* parsed = shader ? shader->GetParsedShader() : nullptr;
    if (!parsed || subshaderIndex < 0 || subshaderIndex >= int(parsed->GetSubShaders().size()))
        return;
    Camera* camera = GetCurrentCameraPtr();
    Kelvo::Scene* scene = Kelvo::GetScene();
    // The projector's own layer counts as well: a camera that does not draw that layer gets none
    // of its projections.
    if (!camera || !scene || !(camera->GetCullingMask() & UInt32(GetGameObject().GetLayerMask())))
        return;
    // Degenerate settings would give infinite matrices and an empty or inside-out frustum.
    if (!HasValidSettings())
        return;

    Matrices matrices;
    CalculateMatrices(matrices);
    Plane cullPlanes[6];
    ExtractProjectionPlanes(matrices.cullFrustum, cullPlanes);

    ProjectorCuller culler;
    culler.projector = this;
    culler.material = material;
    culler.shader = shader;
    culler.subshaderIndex = subshaderIndex;
    culler.passCount = parsed->GetSubShaders()[subshaderIndex]->GetPassCount();
    // The scene cull tests the projector's planes; the camera's planes travel in the culler for a
    // second test per node.
    ExtractProjectionPlanes(camera->GetWorldToClipMatrix(), culler.cameraPlanes);
    culler.cameraCullingMask = camera->GetCullingMask();
    culler.nearClip = m_NearClipPlane;
    culler.farClip = m_FarClipPlane;
    culler.projection = matrices.projection;
    culler.distance = matrices.distance;
    culler.clip = matrices.clip;
    culler.ignoreLayers = m_IgnoreLayers.m_Bits;
    const BuildSettings* build = GetBuildSettings();
    culler.oldData = build && build->GetNumericVersion() < kBuildVersion2_1;

    if (RenderSettings* settings = GetRenderSettings())
        settings->ClearLights();
    // The culler is a local, so its pointer must not be kept beyond this call. Passing the
    // camera's intermediate renderers lets one-frame renderers receive projections too.
    scene->Cull(&ProjectorCuller::BoundVisibleStatic, &culler, cullPlanes, 6, &camera->GetIntermediateRenderers());
}

void ProjectorCuller::BoundVisibleStatic(void* userData, SceneNode* node, const Plane*, UInt32, bool isIntermediate) {
    static_cast<ProjectorCuller*>(userData)->BoundVisible(node, isIntermediate);
}

void ProjectorCuller::BoundVisible(SceneNode* node, bool isIntermediate) {
    if (oldData && isIntermediate)
        return;
    // 0x3F sets the lowest six bits, one for each camera plane, so all six are tested.
    UInt32 outMask = 0;
    if (!IntersectAABBFrustum(node->m_AABB, cameraPlanes, 0x3F, outMask))
        return;
    BaseRenderer* renderer = node->m_Renderer;
    const UInt32 layers = renderer->GetLayerMask();
    // Objects the camera does not draw get no projection either.
    if (!(layers & cameraCullingMask) || (layers & ignoreLayers))
        return;

    Matrix4x4f objectToWorld;
    renderer->GetObjectToWorldMatrix(objectToWorld);
    // The material's property sheet is shared by all objects of this draw and overwritten for each
    // one, so the matrices must be set before the passes are applied below.
    Tintora::PropertySheet* properties = material->GetProperties();
    properties->SetMatrix(kSLPropProjector, projection * objectToWorld);
    properties->SetMatrix(kSLPropProjectorDistance, distance * objectToWorld);
    properties->SetMatrix(kSLPropProjectorClip, clip * objectToWorld);

    // A scene drawable is held by a slot for the draw: a slot made here is made and released
    // without visibility notices (scripts must not run under the scene walk, and nothing became
    // visible to a camera). A one-frame renderer keeps its own slot.
    SceneSlot* slot = node->m_Slot;
    if (!isIntermediate) {
        if (slot)
            Kelvo::UpdateSceneSlot(slot);
        else
            slot = Kelvo::MakeSceneSlotSilently(node);
        // Holds the slot during the draw; the release at the end is its counterpart, so an early
        // return added between them would leave the count raised.
        ++slot->m_CameraCount;
    }
    SceneSlot* previous = renderqueue::currentlyRenderedNode;
    renderqueue::SetCurrentSlot(slot);
    GfxDevice& device = GetGfxDevice();
    device.PushMatrix();
    // Only a one-frame renderer can arrive here without a slot; it then uses transform type 0.
    GLSetupMatrix(objectToWorld, slot ? slot->m_TransformType : 0);

    const int materialCount = renderer->GetMaterialCount();
    // Passes are the outer loop so that state is set once per pass: 2 passes over 3 materials make
    // up to 6 draws but only 2 pass setups.
    for (int pass = 0; pass < passCount; ++pass) {
        if (!material->SetPassWithShader(pass, shader, subshaderIndex))
            continue;
        for (int m = 0; m < materialCount; ++m) {
            Kelvo::Material* own = renderer->GetMaterial(m);
            Shader* ownShader = own ? own->GetShader() : nullptr;
            // The object's own shader may opt out for its part of the mesh; a part with no
            // material or shader is still drawn.
            if (ownShader && ownShader->GetIgnoreProjector())
                continue;
            renderer->Render(m);
        }
        Tintora::CleanupAfterShader();
    }

    device.PopMatrix();
    // The previous slot is restored before the release, so the current slot never refers to one
    // already given up.
    renderqueue::SetCurrentSlot(previous);
    if (!isIntermediate)
        Kelvo::ReleaseSceneSlot(*slot);
}
