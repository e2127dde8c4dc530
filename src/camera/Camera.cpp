/*
 * Implements a camera component that keeps lens settings and lazily built matrices, culls the
 * scene and draws what it sees. DoCull fills m_VisibleSlots; RenderCamera then sets up the device,
 * runs the layers, clears the background and draws those slots, so a cull has to come first. The
 * standalone renders do both steps themselves and can put the interrupted camera's state back
 * afterwards. Setters mark matrices dirty instead of rebuilding them, and the getters rebuild on
 * demand. The camera's place in the render manager's lists follows its depth and target.
 */
#include "camera/Camera.h"

#include "camera/CameraUtility.h"
#include "camera/IntermediateRenderer.h"
#include "camera/Skybox.h"
#include "camera/RenderLayer.h"
#include "core/Logging.h"
#include "gfx/CubemapTexture.h"
#include "gfx/GfxDevice.h"
#include "gfx/GraphicsCaps.h"
#include "gfx/RenderBufferManager.h"
#include "mesh/Renderer.h"
#include "settings/TimeManager.h"
#include "shaders/FastPropertyName.h"
#include "shaders/Material.h"
#include "shaders/PropertySheet.h"
#include "shaders/Shader.h"
#include "shaders/Tintora.h"
#include "camera/RenderManager.h"
#include "camera/RenderQueue.h"
#include "camera/RenderSettings.h"
#include "camera/Renderable.h"
#include "core/MessageIdentifier.h"
#include "core/Transform.h"
#include "gui/GUILayer.h"
#include "serialize/SafeBinaryRead.h"
#include "serialize/TransferVisitors.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

IMPLEMENT_CLASS_HAS_INIT(Camera, &Camera::InitializeClass, &Camera::CleanupClass)

namespace {

// Class numbers for QueryComponentImplementation, which finds a component by class number; the
// callers cast the result to the matching type themselves.
const int kSkyboxClassID = 45;
const int kGUILayerClassID = 92;

// The device's answers for the background and for cube-map renders.
bool SkyboxNeedsSeparateClear() { return gGraphicsCaps.flags[1]; }
// Matters just where the separate clear is needed: ClearBackground passes it on as the colour half
// of the clear that precedes the skybox.
bool SkyboxClearIncludesColor() { return gGraphicsCaps.flags[2]; }
bool CubemapRenderLimited() { return gGraphicsCaps.flagsC[0]; }
// Gates both StandaloneRenderToCubemap overloads, also the one that draws into a flat temporary
// texture, before any device state is saved or changed.
bool CanRenderToCubemaps() {
    return gGraphicsCaps.hasRenderToTexture && gGraphicsCaps.hasRenderToCubemap && !CubemapRenderLimited();
}

// The view bases of the six cube faces.
const Vector3f kCubeFaceBases[6][3] = {
    {Vector3f(0, 0, -1), Vector3f(0, -1, 0), Vector3f(-1, 0, 0)},
    {Vector3f(0, 0, 1), Vector3f(0, -1, 0), Vector3f(1, 0, 0)},
    {Vector3f(1, 0, 0), Vector3f(0, 0, 1), Vector3f(0, -1, 0)},
    {Vector3f(1, 0, 0), Vector3f(0, 0, -1), Vector3f(0, 1, 0)},
    {Vector3f(1, 0, 0), Vector3f(0, -1, 0), Vector3f(0, 0, -1)},
    {Vector3f(-1, 0, 0), Vector3f(0, -1, 0), Vector3f(0, 0, 1)},
};

// The projection record of the first stored form, read by name.
struct Viewport {
    // These values, not the constructor's, are what the upgrade in Camera::Transfer copies for a
    // field the read leaves untouched: a field of view of 47 rather than 60, a near plane of 0.1
    // rather than 0.3.
    float nearClip = 0.1f;
    float farClip = 1000.0f;
    float fov = 47.0f;
    float aspect = 1.0f;
    bool orthographic = false;
    float orthographicSize = 100.0f;

    static const char* GetTypeString() { return "Viewport"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) {
        transfer.Transfer(nearClip, "nearClip");
        transfer.Transfer(farClip, "farClip");
        transfer.Transfer(fov, "fov");
        transfer.Transfer(aspect, "aspect");
        // The name has to keep its spaces, since the record is read by name; InitializeClass
        // registers the same spelling as convertible to "orthographic".
        transfer.Transfer(orthographic, "is ortho graphic");
        // The one-byte bool would leave the float after it off its boundary, so the position in
        // the stream is aligned first.
        transfer.Align();
        // Spelled so in the stored form.
        transfer.Transfer(orthographicSize, "orthgraphic size");
    }
};

} // namespace

void Camera::InitializeClass() {
    SafeBinaryRead::RegisterAllowNameConversion("Camera", "is ortho graphic", "orthographic");
    // Without this handler a moved camera would keep its old view matrix, because
    // GetWorldToCameraMatrix rebuilds just when the dirty flag is set.
    Kelvo::GameObject::RegisterMessageHandler(GetClassIDStatic(), kTransformChanged,
                                              &Camera::OnTransformChanged, "int");
}

// The viewport starts with no area, and IsValidToRender refuses such a rect, so a new camera draws
// nothing until Reset, a load or a setter gives it one. The culler and the retained queue are
// created here and owned until the destructor. All three dirty flags start set, so the identity
// matrices are placeholders that the first getter call replaces.
Camera::Camera()
    : m_ClearFlags(kSkybox), m_BackGroundColor(49.0f / 255.0f, 77.0f / 255.0f, 121.0f / 255.0f, 5.0f / 255.0f),
      m_NormalizedViewPortRect(0.0f, 0.0f, 0.0f, 0.0f), m_CullingMask(0xFFFFFFFFu), m_Depth(0.0f),
      m_Velocity(Vector3f::zero), m_LastPosition(Vector3f::zero), m_OrthographicSize(100.0f),
      m_FieldOfView(60.0f), m_NearClip(0.3f), m_FarClip(1000.0f), m_Aspect(1.0f),
      m_Culler(new Kelvo::Culler()), m_RenderQueue(CreateRetainedQueue()), m_WorldToCameraMatrix(Matrix4x4f::identity),
      m_ProjectionMatrix(Matrix4x4f::identity), m_WorldToClipMatrix(Matrix4x4f::identity),
      m_DirtyWorldToCameraMatrix(true), m_DirtyProjectionMatrix(true), m_DirtyWorldToClipMatrix(true),
      m_ImplicitWorldToCameraMatrix(true), m_ImplicitProjectionMatrix(true), m_ImplicitAspect(true),
      m_Orthographic(false), m_CurrentTargetTexture(nullptr), m_CubemapFace(-1), m_IsRendering(false),
      m_ReportedRecursion(false) {
    // Room for 200 slots from the start; the clear in DoCull keeps the capacity, so later culls
    // reuse the buffer.
    m_VisibleSlots.reserve(200);
}

// Leaves the manager before the culler and the queue are deleted, so that neither its lists nor
// its current-camera pointer can lead to a half-destroyed camera.
Camera::~Camera() {
    ClearIntermediateRendererList(m_IntermediateRenderers, 0);
    if (RenderManager* manager = GetRenderManagerPtr()) {
        manager->RemoveCamera(this);
        if (manager->GetCurrentCameraPtr() == this)
            manager->SetCurrentCamera(nullptr);
    }
    delete m_Culler;
    DeleteRetainedQueue(m_RenderQueue);
}

// Reads or writes according to the visitor passed in, so the names and the order of these lines
// form the stored layout. Matrices, aspect and velocity are not stored; AwakeFromLoad marks the
// matrices stale and refreshes an implicit aspect.
template <class TransferFunction> void Camera::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_ClearFlags, "m_ClearFlags", kRecordedFlag800);
    transfer.Transfer(m_BackGroundColor, "m_BackGroundColor", kRecordedFlag800);
    transfer.Transfer(m_NormalizedViewPortRect, "m_NormalizedViewPortRect");
    // Several stored names are plain words with spaces, unlike the members they fill; loading by
    // name depends on these exact strings.
    transfer.Transfer(m_NearClip, "near clip plane");
    transfer.Transfer(m_FarClip, "far clip plane");
    transfer.Transfer(m_FieldOfView, "field of view", kRecordedFlag800);
    transfer.Transfer(m_Orthographic, "orthographic");
    transfer.Align();
    transfer.Transfer(m_OrthographicSize, "orthographic size");
    transfer.Transfer(m_Depth, "m_Depth");
    transfer.Transfer(m_CullingMask, "m_CullingMask");
    transfer.Transfer(m_TargetTexture, "m_TargetTexture");
    // The upgrade concerns the by-name reader alone, and if constexpr keeps it out of the
    // instantiations for the other visitors.
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>) {
        // The first form keeps the projection in a record of its own, with its own defaults;
        // its aspect is not used.
        if (transfer.IsOldVersion(1)) {
            Viewport viewport;
            transfer.Transfer(viewport, "m_Viewport");
            // Comes after the version 2 fields above, so the values of the old record win over
            // whatever those lines left in the members.
            m_FarClip = viewport.farClip;
            m_NearClip = viewport.nearClip;
            m_FieldOfView = viewport.fov;
            m_OrthographicSize = viewport.orthographicSize;
            m_Orthographic = viewport.orthographic;
        }
    }
}
IMPLEMENT_OBJECT_SERIALIZE(Camera)

// ---- Life ----

void Camera::Reset() {
    Super::Reset();
    m_ClearFlags = kSkybox;
    m_BackGroundColor = ColorRGBAf(49.0f / 255.0f, 77.0f / 255.0f, 121.0f / 255.0f, 5.0f / 255.0f);
    m_Depth = 0.0f;
    m_OrthographicSize = 100.0f;
    m_FieldOfView = 60.0f;
    m_NearClip = 0.3f;
    m_FarClip = 1000.0f;
    m_Aspect = 1.0f;
    m_Orthographic = false;
    m_DirtyWorldToCameraMatrix = m_DirtyProjectionMatrix = m_DirtyWorldToClipMatrix = true;
    // Goes through the setter because that also refreshes an implicit aspect: the 1.0 assigned
    // above lasts only if SetAspect fixed the aspect earlier or the pixel rect has no height.
    SetNormalizedViewportRect(Rectf(0.0f, 0.0f, 1.0f, 1.0f));
}

// Brings derived state in line with fields that were just loaded or edited. With awakeFromLoad
// true the manager's lists are left alone.
void Camera::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    // The list position may have changed with the depth or the target.
    if (!awakeFromLoad && IsRegisteredWithManagers()) {
        if (RenderManager* manager = GetRenderManagerPtr()) {
            // Taking the camera out and adding it again lets the manager place it anew by its
            // present depth and target.
            manager->RemoveCamera(this);
            manager->AddCamera(this);
        }
    }
    m_DirtyWorldToCameraMatrix = m_DirtyProjectionMatrix = m_DirtyWorldToClipMatrix = true;
    WindowSizeHasChanged();
    // The conversion looks at m_Orthographic as well as m_ClearFlags, so it has to wait until both
    // hold their loaded values.
    HandleClearFlagsBackwardsCompatibility();
}

void Camera::Activate() { Super::Activate(); }

void Camera::AddToManager() {
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->AddCamera(this);
    WindowSizeHasChanged();
    // Starting point for the velocity: without it the first RenderCamera would measure from the
    // position of the last render, however long ago, and report a jump.
    m_LastPosition = GetPosition();
    m_Velocity = Vector3f::zero;
}

void Camera::RemoveFromManager() {
    m_Culler->Flush();
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->RemoveCamera(this);
}

// AwakeFromLoad and SetTargetTexture ask this before their remove-and-add pairs, which would
// otherwise add a camera that is not running.
bool Camera::IsRegisteredWithManagers() const { return IsRunning(); }

void Camera::OnTransformChanged(void* receiver, int, MessageData&) {
    // The receiver arrives as a void pointer to the Object base, so the cast takes two steps;
    // going straight to Camera would rely on both having the same address.
    Camera& camera = *static_cast<Camera*>(static_cast<Object*>(receiver));
    camera.m_DirtyWorldToCameraMatrix = true;
    // The projection flag is left alone, as the projection does not depend on the transform.
    camera.m_DirtyWorldToClipMatrix = true;
}

// Old files stored a bit set of what to clear; 1 to 4 are the modes themselves.
void Camera::HandleClearFlagsBackwardsCompatibility() {
    // Current modes pass through untouched, so running this again after a later load does not
    // alter a value already converted.
    if (m_ClearFlags >= kSkybox && m_ClearFlags <= kDontClear)
        return;
    const Kelvo::GameObject* go = GetGameObjectPtr();
    const Behaviour* skybox =
        go ? static_cast<const Behaviour*>(go->QueryComponentImplementation(kSkyboxClassID)) : nullptr;
    const RenderSettings* settings = GetRenderSettings();
    // The skybox wins over the stored bits when an enabled component, a scene skybox material and
    // a perspective camera come together. Otherwise the value decides: 0x4100 becomes kSolidColor,
    // 0x100 kDepthOnly, 0 kDontClear, and anything unknown ends as kSkybox.
    if (skybox && skybox->GetEnabled() && settings && settings->GetSkyboxMaterial() && !m_Orthographic)
        m_ClearFlags = kSkybox;
    else if (m_ClearFlags == 0x100)
        m_ClearFlags = kDepthOnly;
    else if (m_ClearFlags == 0x4000 || m_ClearFlags == 0x4100)
        m_ClearFlags = kSolidColor;
    else if (m_ClearFlags == 0)
        m_ClearFlags = kDontClear;
    else
        m_ClearFlags = kSkybox;
}

// ---- Settings ----

void Camera::MarkProjectionDirty() {
    // The clip matrix has the projection as a factor, so both go stale together. A matrix given to
    // SetProjectionMatrix is not disturbed, because the getter rebuilds only while
    // m_ImplicitProjectionMatrix is true.
    m_DirtyProjectionMatrix = true;
    m_DirtyWorldToClipMatrix = true;
}

// The lens setters store values unchecked, so near and far can be changed in either order; a near
// plane beyond the far one is caught later by IsValidToRender, which makes DoCull and RenderCamera
// return early.
void Camera::SetFov(float fov) {
    m_FieldOfView = fov;
    MarkProjectionDirty();
}
void Camera::SetNear(float nearClip) {
    m_NearClip = nearClip;
    MarkProjectionDirty();
}
void Camera::SetFar(float farClip) {
    m_FarClip = farClip;
    MarkProjectionDirty();
}
void Camera::SetOrthographic(bool orthographic) {
    m_Orthographic = orthographic;
    MarkProjectionDirty();
}
void Camera::SetOrthographicSize(float size) {
    m_OrthographicSize = size;
    MarkProjectionDirty();
}

void Camera::SetAspect(float aspect) {
    m_Aspect = aspect;
    MarkProjectionDirty();
    // An aspect set by hand holds until ResetAspect, since WindowSizeHasChanged recomputes it only
    // while this flag is true.
    m_ImplicitAspect = false;
}

// Takes the aspect from the pixel rect and makes it implicit again. A viewport over the left half
// of a 1280 by 720 window gives 640 / 720, about 0.89.
void Camera::ResetAspect() {
    const Rectf pixels = GetScreenViewportRect();
    // A rect of no height has no aspect: the previous one stays.
    if (pixels.height != 0.0f)
        m_Aspect = pixels.width / pixels.height;
    m_ImplicitAspect = true;
    MarkProjectionDirty();
}

void Camera::WindowSizeHasChanged() {
    if (m_ImplicitAspect)
        ResetAspect();
}

void Camera::SetDepth(float depth) {
    m_Depth = depth;
    // The render manager keeps its lists sorted by depth.
    if (GetEnabled() && IsActive()) {
        // Unlike the swap in SetTargetTexture, this pair also flushes the culler, refreshes an
        // implicit aspect and zeroes m_Velocity.
        RemoveFromManager();
        AddToManager();
    }
}

void Camera::SetNormalizedViewportRect(const Rectf& rect) {
    m_NormalizedViewPortRect = rect;
    // Clamped before the aspect is refreshed, because WindowSizeHasChanged works from the stored
    // rect, which is kept in fractions of the target or window.
    m_NormalizedViewPortRect.Clamp(Rectf(0.0f, 0.0f, 1.0f, 1.0f));
    WindowSizeHasChanged();
}

// Setting the texture already in use returns at once, so it neither marks the camera dirty nor
// moves it in the manager's lists.
void Camera::SetTargetTexture(RenderTexture* texture) {
    if (PPtr<RenderTexture>(texture) == m_TargetTexture)
        return;
    m_TargetTexture = texture;
    SetDirty();
    // It may move between the screen and the off-screen list.
    if (IsRegisteredWithManagers()) {
        if (RenderManager* manager = GetRenderManagerPtr()) {
            manager->RemoveCamera(this);
            manager->AddCamera(this);
        }
    }
}

// The list holds bare pointers that the camera does not delete, so a layer has to be removed
// before it dies. A layer added twice is called twice per walk, and RemoveRenderable drops one
// entry at a time.
void Camera::AddRenderable(CameraRenderable* layer) { m_RenderLayers.push_back(layer); }

void Camera::RemoveRenderable(CameraRenderable* layer) {
    std::vector<CameraRenderable*>::iterator it = std::find(m_RenderLayers.begin(), m_RenderLayers.end(), layer);
    if (it != m_RenderLayers.end())
        m_RenderLayers.erase(it);
}

// ---- Rectangles ----

Rectf Camera::GetParentViewSize() const {
    const RenderManager* manager = GetRenderManagerPtr();
    return manager ? manager->GetWindowRect() : Rectf();
}

// A render texture starts at 0, 0, while the window rect may carry an offset. How that offset is
// treated is what separates the screen rect from the physical rect.
Rectf Camera::GetParentRect() const {
    if (const RenderTexture* target = m_TargetTexture)
        return Rectf(0.0f, 0.0f, float(target->GetWidth()), float(target->GetHeight()));
    return GetParentViewSize();
}

// Leaves out the parent's offset, so coordinates count from the parent's own corner. A viewport of
// (0.5, 0, 0.5, 1) in an 800 by 600 parent gives (400, 0, 400, 600).
Rectf Camera::GetScreenViewportRect() const {
    const Rectf parent = GetParentRect();
    Rectf rect = m_NormalizedViewPortRect;
    rect.Scale(parent.width, parent.height);
    rect.Clamp(Rectf(0.0f, 0.0f, parent.width, parent.height));
    return rect;
}

Rectf Camera::GetPhysicalViewportRect() const {
    const Rectf parent = GetParentRect();
    Rectf rect = m_NormalizedViewPortRect;
    rect.Scale(parent.width, parent.height);
    // Scaling has to come before the move: the origin is in pixels already and must not be
    // multiplied by the size. With a parent starting at x 100, the 400 of the screen rect becomes
    // 500.
    rect.Move(parent.x, parent.y);
    rect.Clamp(parent);
    return rect;
}

// Inverse of GetScreenViewportRect: 400 pixels in a parent 800 wide become 0.5. The setter then
// clamps the result, so parts beyond the parent are cut off.
void Camera::SetScreenViewportRect(const Rectf& pixels) {
    const Rectf parent = GetParentRect();
    // Without a parent of some size there is nothing to be a fraction of.
    if (parent.width <= 0.0f || parent.height <= 0.0f)
        return;
    Rectf rect = pixels;
    rect.Scale(1.0f / parent.width, 1.0f / parent.height);
    SetNormalizedViewportRect(rect);
}

bool Camera::IsValidToRender() const {
    if (m_NormalizedViewPortRect.IsEmpty())
        return false;
    // Equal planes are refused too, since both kinds of projection divide by the distance between
    // them.
    if (m_FarClip <= m_NearClip)
        return false;
    // A perspective projection divides by depth, so its near plane must lie in front of the eye;
    // an orthographic one may start at or behind zero.
    if (!m_Orthographic && m_NearClip <= 0.0f)
        return false;
    return true;
}

// ---- Matrices ----

const Matrix4x4f& Camera::GetWorldToCameraMatrix() const {
    // Both flags are needed: a view set by hand is returned as it is, even after a moved transform
    // has set the dirty flag. GetProjectionMatrix follows the same rule.
    if (m_DirtyWorldToCameraMatrix && m_ImplicitWorldToCameraMatrix) {
        // The camera looks down its local +z; view space looks down -z.
        Matrix4x4f flip;
        flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
        const Transform* transform = QueryComponent<Transform>();
        // The matrix without scale keeps a scaled game object from stretching the view. With no
        // transform the camera stands at the origin.
        m_WorldToCameraMatrix = transform ? flip * transform->GetWorldToLocalMatrixNoScale() : flip;
        m_DirtyWorldToCameraMatrix = false;
    }
    return m_WorldToCameraMatrix;
}

Matrix4x4f Camera::GetCameraToWorldMatrix() const {
    Matrix4x4f out;
    // Inverts whichever view is in force, including one set by hand, which need not be a pure
    // rotation and translation.
    InvertMatrix4x4_Full(GetWorldToCameraMatrix().GetPtr(), out.GetPtr());
    return out;
}

void Camera::GetImplicitProjectionMatrix(Matrix4x4f& out) const {
    // m_OrthographicSize is half the height of the view: a size of 100 with an aspect of 1.5 spans
    // -150 to 150 across and -100 to 100 upward.
    if (m_Orthographic)
        out.SetOrtho(-m_OrthographicSize * m_Aspect, m_OrthographicSize * m_Aspect, -m_OrthographicSize,
                     m_OrthographicSize, m_NearClip, m_FarClip);
    else
        out.SetPerspective(m_FieldOfView, m_Aspect, m_NearClip, m_FarClip);
}

const Matrix4x4f& Camera::GetProjectionMatrix() const {
    if (m_DirtyProjectionMatrix && m_ImplicitProjectionMatrix) {
        GetImplicitProjectionMatrix(m_ProjectionMatrix);
        m_DirtyProjectionMatrix = false;
    }
    return m_ProjectionMatrix;
}

const Matrix4x4f& Camera::GetWorldToClipMatrix() const {
    // The view and projection may be rebuilt without the clip flag being set (a transform
    // moved): the product is taken whenever any of them is stale.
    if (m_DirtyWorldToClipMatrix || (m_DirtyWorldToCameraMatrix && m_ImplicitWorldToCameraMatrix) ||
        (m_DirtyProjectionMatrix && m_ImplicitProjectionMatrix)) {
        // Points are columns here, so the view on the right applies first and the projection
        // second. The getters refresh their own matrices on the way, and one call leaves all three
        // current.
        m_WorldToClipMatrix = GetProjectionMatrix() * GetWorldToCameraMatrix();
        m_DirtyWorldToClipMatrix = false;
    }
    return m_WorldToClipMatrix;
}

void Camera::GetClipToWorldMatrix(Matrix4x4f& out) const {
    InvertMatrix4x4_Full(GetWorldToClipMatrix().GetPtr(), out.GetPtr());
}

void Camera::SetWorldToCameraMatrix(const Matrix4x4f& m) {
    m_WorldToCameraMatrix = m;
    // Detaches the view from the transform until ResetWorldToCameraMatrix is called.
    m_ImplicitWorldToCameraMatrix = false;
    m_DirtyWorldToClipMatrix = true;
}

void Camera::SetProjectionMatrix(const Matrix4x4f& m) {
    m_ProjectionMatrix = m;
    // From here on lens and aspect changes leave this matrix alone until ResetProjectionMatrix.
    // The near and far fields still count elsewhere, in IsValidToRender and the ray and far-plane
    // helpers.
    m_ImplicitProjectionMatrix = false;
    m_DirtyWorldToClipMatrix = true;
}

void Camera::ResetWorldToCameraMatrix() {
    m_ImplicitWorldToCameraMatrix = true;
    // Needed along with the implicit flag: with the dirty flag clear, the getter would go on
    // returning the matrix set by hand.
    m_DirtyWorldToCameraMatrix = true;
    m_DirtyWorldToClipMatrix = true;
}

void Camera::ResetProjectionMatrix() {
    m_ImplicitProjectionMatrix = true;
    m_DirtyProjectionMatrix = true;
    m_DirtyWorldToClipMatrix = true;
}

Vector3f Camera::GetPosition() const {
    const Transform* transform = QueryComponent<Transform>();
    return transform ? transform->GetPosition() : Vector3f::zero;
}

// ---- Conversions ----

Vector3f Camera::WorldToScreenPoint(const Vector3f& p, bool* ok) const {
    int viewport[4];
    // All conversions here use the screen rect, without the window offset, so a point can pass
    // from one to another without correction.
    RectfToViewport(GetScreenViewportRect(), viewport);
    Vector3f out;
    const bool projected = CameraProject(p, GetCameraToWorldMatrix(), GetWorldToClipMatrix(), viewport, out);
    if (ok)
        *ok = projected;
    return out;
}

// Here p.z is a depth in front of the camera, not a depth-buffer value: ScreenPointToRay passes
// the near plane and CalculateFarPlaneWorldSpaceLength the far plane.
Vector3f Camera::ScreenToWorldPoint(const Vector3f& p) const {
    int viewport[4];
    RectfToViewport(GetScreenViewportRect(), viewport);
    Matrix4x4f clipToWorld;
    GetClipToWorldMatrix(clipToWorld);
    Vector3f out;
    CameraUnProject(p, GetCameraToWorldMatrix(), clipToWorld, viewport, out);
    return out;
}

// Needs a viewport of some width and height, as it divides by both. Pixel 600 in a rect that
// starts at 400 and is 400 wide gives 0.5; z passes through unchanged.
Vector3f Camera::ScreenToViewportPoint(const Vector3f& p) const {
    const Rectf r = GetScreenViewportRect();
    return Vector3f((p.x - r.x) / r.width, (p.y - r.y) / r.height, p.z);
}

// Inverse of ScreenToViewportPoint: 0.5 in the same rect leads back to 400 + 0.5 * 400 = 600, and
// the depth is kept for ViewportToWorldPoint.
Vector3f Camera::ViewportToScreenPoint(const Vector3f& p) const {
    const Rectf r = GetScreenViewportRect();
    return Vector3f(r.x + p.x * r.width, r.y + p.y * r.height, p.z);
}

Vector3f Camera::WorldToViewportPoint(const Vector3f& p) const {
    return ScreenToViewportPoint(WorldToScreenPoint(p));
}

Vector3f Camera::ViewportToWorldPoint(const Vector3f& p) const {
    return ScreenToWorldPoint(ViewportToScreenPoint(p));
}

// Unprojects the pixel at two depths one unit apart and takes the line through both, which serves
// perspective and orthographic cameras alike. The ray starts on the near plane, not at the
// camera's position.
Ray Camera::ScreenPointToRay(const Vector2f& p) const {
    int viewport[4];
    RectfToViewport(GetScreenViewportRect(), viewport);
    Matrix4x4f clipToWorld;
    GetClipToWorldMatrix(clipToWorld);
    const Matrix4x4f cameraToWorld = GetCameraToWorldMatrix();
    Vector3f nearPoint, farPoint;
    const bool okNear = CameraUnProject(Vector3f(p.x, p.y, m_NearClip), cameraToWorld, clipToWorld, viewport, nearPoint);
    const bool okFar =
        CameraUnProject(Vector3f(p.x, p.y, m_NearClip + 1.0f), cameraToWorld, clipToWorld, viewport, farPoint);
    // If either point cannot be unprojected, the fallback is a ray from the camera's position
    // along world +z, independent of the pixel.
    if (!okNear || !okFar)
        return Ray(GetPosition(), Vector3f(0.0f, 0.0f, 1.0f));
    return Ray(nearPoint, NormalizeSafe(farPoint - nearPoint));
}

Ray Camera::ViewportPointToRay(const Vector2f& p) const {
    // The depth of 0 is a filler, as ScreenPointToRay picks its own depths from the near plane.
    const Vector3f screen = ViewportToScreenPoint(Vector3f(p.x, p.y, 0.0f));
    return ScreenPointToRay(Vector2f(screen.x, screen.y));
}

// Measures the width of the far plane between two unprojected viewport corners. A field of view of
// 90 degrees, an aspect of 1 and a far plane at 1000 give 2000.
float Camera::CalculateFarPlaneWorldSpaceLength() const {
    const Rectf r = GetScreenViewportRect();
    const Vector3f a = ScreenToWorldPoint(Vector3f(r.x, r.y, m_FarClip));
    const Vector3f b = ScreenToWorldPoint(Vector3f(r.x + r.width, r.y, m_FarClip));
    return Magnitude(b - a);
}

// ---- Culling ----

void Camera::DoCull(bool force) {
    if (!IsValidToRender())
        return;
    // The lock spans the hooks and the cull. A return added between here and the end would have to
    // release it, or the culler would stay locked.
    Kelvo::Culler::SetLocked(true);
    if (RenderManager* manager = GetRenderManagerPtr()) {
        // A hook may add or remove renderables: walk a copy, skipping entries gone meanwhile.
        const RenderManager::Renderables due = manager->GetCameraRenderables();
        for (const auto& entry : due) {
            const RenderManager::Renderables& now = manager->GetCameraRenderables();
            // Several entries may share a key, so the pointer is compared within that key's range.
            // An entry added by a hook is not in the copy and waits for the next cull.
            const auto range = now.equal_range(entry.first);
            if (std::any_of(range.first, range.second, [&](const auto& e) { return e.second == entry.second; }))
                entry.second->PreCull();
        }
    }
    MessageData data;
    // Sent before the clip matrix and mask are read below, so a handler that moves the camera or
    // changes its lens still affects this cull.
    SendMessageAny(kPreCull, data);
    // Cleared even if the camera turns out to be disabled and does not cull, so that slots of an
    // earlier frame are not drawn again.
    m_VisibleSlots.clear();
    // With force, StandaloneRender and RenderFaces can cull through a camera that is disabled or
    // inactive.
    if ((GetEnabled() && IsActive()) || force)
        m_Culler->Cull(GetWorldToClipMatrix(), m_CullingMask.m_Bits, &m_IntermediateRenderers, &m_VisibleSlots);
    Kelvo::Culler::SetLocked(false);
}


// ---- Rendering ----

bool Camera::CheckNotRendering() {
    if (!m_IsRendering)
        return true;
    // A render asked for from inside the camera's own render would start again without end,
    // on the culler and queue the running render uses.
    if (!m_ReportedRecursion) {
        // The flag stays set, so later attempts on this camera are refused without another line in
        // the log.
        m_ReportedRecursion = true;
        DebugStringToFile("A camera cannot be rendered from inside its own rendering; the render is skipped", 0,
                          "Camera", __LINE__, kLogError, this);
    }
    return false;
}

// Draws the slots of the last DoCull. The order matters: the image filters need the finished
// picture of scene and layers, and the GUI goes onto the real target after them.
void Camera::RenderCamera(int flags, Shader* replacementShader, const std::string& replacementTag) {
    if (!IsValidToRender() || !CheckNotRendering())
        return;
    // Makes CheckNotRendering refuse a nested render started by a hook or layer. Like the lock, it
    // has to be undone before leaving, or the camera would not render again.
    m_IsRendering = true;
    Kelvo::Culler::SetLocked(true);

    const Vector3f position = GetPosition();
    const TimeManager* time = GetTimeManagerPtr();
    // Movement since the last render times the inverse frame time: 2 units in a frame of 0.02
    // seconds give 2 * 50 = 100 units per second. Without a time manager it is zero.
    m_Velocity = (position - m_LastPosition) * (time ? time->GetInvDeltaTime() : 0.0f);
    m_LastPosition = position;

    if (RenderManager* manager = GetRenderManagerPtr())
        manager->SetCurrentCamera(this);
    // A replacement-shader render does not ask for the image filters to be prepared, and it skips
    // running them below.
    DoSetup(replacementShader ? flags : flags | kRenderFlagPrepareImageFilters);
    DoRenderPreLayers(replacementShader, replacementTag);
    DoRender(nullptr, replacementShader, replacementTag);
    // A standalone render is finished even on a disabled camera. In a normal one the question is
    // put here, after the first hooks, so a camera that a hook disabled skips the late steps.
    const bool late = (flags & kRenderFlagStandalone) || GetEnabled();
    if (late) {
        DoRenderPostLayers(replacementShader, replacementTag);
        if (!replacementShader)
            m_ImageFilters.DoRender(m_TargetTexture);
    }
    // Runs also when the filters were skipped, since DoSetup may have prepared them all the same.
    m_ImageFilters.Cleanup();
    // The filters' source texture is done with; GetRenderRectangle now answers with the camera's
    // viewport in its real target again.
    m_CurrentTargetTexture = m_TargetTexture;
    if (late)
        DoRenderLastLayers(replacementShader, replacementTag);

    Kelvo::Culler::SetLocked(false);
    m_IsRendering = false;
    // Visible slots may refer to these one-frame renderers until the queue has drawn them, so they
    // cannot be dropped any earlier.
    ClearIntermediateRendererList(m_IntermediateRenderers, 0);
}

// Puts the device into this camera's state: target, viewport, matrices and shader globals.
// RestoreRenderState leaves out kRenderFlagSetRenderTarget because it sets the stored texture and
// viewport itself.
void Camera::DoSetup(int flags) {
    if (flags & kRenderFlagPrepareImageFilters)
        m_ImageFilters.Prepare(m_TargetTexture);
    m_CurrentTargetTexture = m_ImageFilters.CalcSourceTexture(0, m_TargetTexture);
    GfxDevice& device = GetGfxDevice();
    RenderManager* manager = GetRenderManagerPtr();
    int viewport[4];
    RectfToViewport(GetPhysicalViewportRect(), viewport);
    // The manager gets the physical viewport as it is here; the switch to a filter texture and the
    // flip below change just the local copy.
    if (manager)
        std::copy(viewport, viewport + 4, manager->GetCurrentViewport());
    if (flags & kRenderFlagSetRenderTarget) {
        RenderTexture* target = m_CurrentTargetTexture;
        if (!target) {
            RenderTexture::SetActive(nullptr, kCubeFaceUnknown);
        } else {
            const bool cube = target->GetIsCubemap();
            // A cube target needs a face, which RenderFaces keeps in m_CubemapFace; a flat one
            // takes kCubeFaceUnknown.
            RenderTexture::SetActive(target, cube ? CubemapFace(m_CubemapFace) : kCubeFaceUnknown);
            // The texture drawn into may belong to the filters and differ in size from the real
            // target, so the rect is worked out again for it.
            RectfToViewport(GetRenderRectangle(), viewport);
        }
        FlipScreenRectIfNeeded(device, viewport);
        device.SetViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    }
    device.SetProjectionMatrix(GetProjectionMatrix().GetPtr(), m_Orthographic);
    device.SetMatrix(GetWorldToCameraMatrix().GetPtr());
    SetCameraShaderProps();
}

// While the filters redirect the drawing, their texture is used as a whole; the camera's own
// viewport counts once the picture goes to the real target.
Rectf Camera::GetRenderRectangle() const {
    const RenderTexture* current = m_CurrentTargetTexture;
    if (current && PPtr<RenderTexture>(current) != m_TargetTexture)
        return Rectf(0.0f, 0.0f, float(current->GetWidth()), float(current->GetHeight()));
    return GetPhysicalViewportRect();
}

// Fills the global shader properties from the transform, the clock and the clip planes. Views set
// by hand do not show in these matrices, which are built from the transform directly.
void Camera::SetCameraShaderProps() {
    Tintora::PropertySheet* sheet = Tintora::GetGlobalProperties(Tintora::kGlobalSheet);
    if (!sheet)
        return;
    // Function statics, so each name is looked up at the first call and reused after that.
    static const Tintora::FastPropertyName kWorldToCamera = Tintora::Property("_WorldToCamera");
    static const Tintora::FastPropertyName kCameraToWorld = Tintora::Property("_CameraToWorld");
    static const Tintora::FastPropertyName kReflection = Tintora::Property("_Reflection");
    static const Tintora::FastPropertyName kTime = Tintora::Property("_Time");
    static const Tintora::FastPropertyName kSinTime = Tintora::Property("_SinTime");
    static const Tintora::FastPropertyName kCosTime = Tintora::Property("_CosTime");
    static const Tintora::FastPropertyName kPiTime = Tintora::Property("_PiTime");
    static const Tintora::FastPropertyName kProjectionParams = Tintora::Property("_ProjectionParams");
    static const Tintora::FastPropertyName kZBufferParams = Tintora::Property("_ZBufferParams");

    const Transform* transform = QueryComponent<Transform>();
    Matrix4x4f worldToCamera = transform ? transform->GetWorldToLocalMatrixNoScale() : Matrix4x4f::identity;
    // Without scale and translation just the rotation is left, which suits directions but not
    // positions.
    worldToCamera.SetPosition(Vector3f::zero);
    sheet->SetMatrix(kWorldToCamera, worldToCamera);
    Matrix4x4f cameraToWorld = transform ? transform->GetLocalToWorldMatrixNoScale() : Matrix4x4f::identity;
    cameraToWorld.SetPosition(Vector3f::zero);
    Matrix4x4f flipY;
    flipY.SetScale(Vector3f(1.0f, -1.0f, 1.0f));
    // With the flip on the right, y is mirrored in camera space, before the rotation to world
    // space.
    cameraToWorld = cameraToWorld * flipY;
    sheet->SetMatrix(kCameraToWorld, cameraToWorld);
    sheet->SetMatrix(kReflection, cameraToWorld);

    const TimeManager* time = GetTimeManagerPtr();
    const float t = time ? float(time->GetCurTime()) : 0.0f;
    const float pi = 3.14159265358979f;
    // At t = 10 this gives (0.5, 10, 20, 30).
    sheet->SetVector(kTime, t / 20.0f, t, 2.0f * t, 3.0f * t);
    sheet->SetVector(kSinTime, std::sin(t / 8.0f), std::sin(t / 4.0f), std::sin(t / 2.0f), std::sin(t));
    sheet->SetVector(kCosTime, std::cos(t / 8.0f), std::cos(t / 4.0f), std::cos(t / 2.0f), std::cos(t));
    // Wrapping at pi keeps the values small however long the program runs: t = 4 gives about 0.86
    // in x.
    sheet->SetVector(kPiTime, std::fmod(t, pi), std::fmod(2.0f * t, pi), std::fmod(3.0f * t, pi),
                     std::fmod(4.0f * t, pi));

    const float nearClip = m_NearClip, farClip = m_FarClip;
    // The sign in x tells shaders whether the device works with an inverted projection.
    sheet->SetVector(kProjectionParams, GetGfxDevice().GetInvertProjectionMatrix() ? -1.0f : 1.0f, nearClip,
                     farClip, 1.0f / farClip);
    // An orthographic camera may have its near plane at 0 (or behind it): far / near is then
    // taken as 0, which keeps the values finite.
    const float ratio = nearClip > 0.0f ? farClip / nearClip : 0.0f;
    // With near 0.5 and far 1000 the ratio is 2000 and the vector (-1999, 2000, -1.999, 2). For a
    // perspective camera 1 / (x * depth + y) is then the distance as a fraction of far: depth 0
    // gives 1 / 2000, the near plane, and depth 1 gives 1.
    sheet->SetVector(kZBufferParams, 1.0f - ratio, ratio, (1.0f - ratio) / farClip, ratio / farClip);
}

// kSkybox yields false for both, because ClearBackground treats that mode on branches of its own.
void Camera::CalcClearFlagsFromBackgroundMode(int mode, bool& clearColor, bool& clearDepth) {
    clearColor = mode == kSolidColor;
    clearDepth = mode == kSolidColor || mode == kDepthOnly;
}

Camera::BackgroundMode Camera::CalcBackgroundMode() const {
    switch (m_ClearFlags) {
    case kSkybox:
        // Falls back to a plain colour when no material is found, so a kSkybox answer means
        // GetSkyboxMaterial had one to give. ClearBackground relies on that.
        return GetSkyboxMaterial() ? kSkybox : kSolidColor;
    case kSolidColor:
    case kDepthOnly:
    case kDontClear:
        return BackgroundMode(m_ClearFlags);
    default:
        return kSolidColor;
    }
}

Kelvo::Material* Camera::GetSkyboxMaterial() const {
    // An enabled skybox component with a material overrides the scene's.
    const Kelvo::GameObject* go = GetGameObjectPtr();
    const Skybox* skybox =
        go ? static_cast<const Skybox*>(go->QueryComponentImplementation(kSkyboxClassID)) : nullptr;
    // An enabled component without a material does not block the scene's skybox: the search goes
    // on to the render settings.
    if (skybox && skybox->GetEnabled())
        if (Kelvo::Material* material = skybox->GetMaterial())
            return material;
    const RenderSettings* settings = GetRenderSettings();
    return settings ? settings->GetSkyboxMaterial() : nullptr;
}

void Camera::DoClear(bool clearColor, bool clearDepth) {
    if (!clearColor && !clearDepth)
        return;
    GfxDevice& device = GetGfxDevice();
    int rect[4];
    RectfToViewport(GetRenderRectangle(), rect);
    FlipScreenRectIfNeeded(device, rect);
    // The scissor confines the clear to the camera's rect; where a device's clear ignores the
    // viewport, the rest of the target, such as another camera's half, would be wiped too. It is
    // switched off afterwards so that later drawing is not cut.
    device.SetScissor(true);
    device.SetScissorRect(rect[0], rect[1], rect[2], rect[3]);
    Tintora::ClearBuffers(clearColor, clearDepth, m_BackGroundColor, 1.0f);
    device.SetScissor(false);
}

// The background of one render: a clear, the skybox, or both.
void Camera::ClearBackground(int mode, Shader* replacementShader, const std::string& replacementTag) {
    bool clearColor, clearDepth;
    CalcClearFlagsFromBackgroundMode(mode, clearColor, clearDepth);
    if (SkyboxNeedsSeparateClear()) {
        if (mode == kSkybox) {
            // Depth is cleared in either case, colour when the device's flag says so. The false in
            // the next call marks the clear as done, where the branch without a separate clear
            // passes true.
            DoClear(SkyboxClearIncludesColor(), true);
            Skybox::RenderSkybox(GetSkyboxMaterial(), false, replacementShader, replacementTag);
        } else {
            DoClear(clearColor, clearDepth);
        }
    } else if (mode == kSkybox) {
        // Without a separate clear the skybox overwrites colour and depth itself.
        Skybox::RenderSkybox(GetSkyboxMaterial(), true, replacementShader, replacementTag);
    } else {
        DoClear(clearColor, clearDepth);
    }
}

void Camera::DoClear() {
    switch (CalcBackgroundMode()) {
    case kDontClear:
        break;
    case kDepthOnly:
        DoClear(false, true);
        break;
    case kSolidColor:
        DoClear(true, true);
        break;
    case kSkybox:
        // The skybox is drawn rather than merely cleared, so it takes the same route as in
        // DoRender, with no replacement shader.
        ClearBackground(kSkybox, nullptr, std::string());
        break;
    }
}

void Camera::DoRender(RenderFunction renderFunction, Shader* replacementShader, const std::string& replacementTag) {
    MessageData data;
    // Handlers of kPreRender and kPostRender do not run for a replacement-shader render.
    if (!replacementShader)
        SendMessageAny(kPreRender, data);
    // Follows kPreRender, so a handler that changes the clear flags or background colour still
    // affects this render.
    ClearBackground(CalcBackgroundMode(), replacementShader, replacementTag);
    // A callback takes the place of the retained queue entirely and gets the slots of the last
    // cull; RenderCamera passes none.
    if (renderFunction)
        renderFunction(*this, m_VisibleSlots);
    else
        RenderRetained(*m_RenderQueue, m_VisibleSlots, replacementShader, replacementTag);
    // Reset here so that a mode turned on during the drawing does not carry over to the layers and
    // filters that follow.
    GetGfxDevice().SetAppBackfaceMode(false);
    if (!replacementShader)
        SendMessageAny(kPostRender, data);
}

namespace {
// Hooks may add or remove camera layers: the walk goes over a copy and skips the entries that
// left meanwhile.
template <class Call>
void ForEachLayer(const std::vector<CameraRenderable*>& layers, bool backwards, Call call) {
    const std::vector<CameraRenderable*> copy = layers;
    const int n = int(copy.size());
    for (int k = 0; k < n; ++k) {
        CameraRenderable* layer = copy[backwards ? n - 1 - k : k];
        // The reference leads to the live list, and the pointer is compared before it is used, so
        // a layer removed and destroyed by an earlier call is not touched.
        if (std::find(layers.begin(), layers.end(), layer) != layers.end())
            call(*layer);
    }
}
} // namespace

void Camera::DoRenderPreLayers(Shader* replacementShader, const std::string& replacementTag) {
    // Walks backwards, the reverse of the post layers, so that layers nest around the scene: A, B
    // and C are called as C, B, A before it and A, B, C after it.
    ForEachLayer(m_RenderLayers, true,
                 [&](CameraRenderable& layer) { layer.PreRender(replacementShader, replacementTag); });
}

void Camera::DoRenderPostLayers(Shader* replacementShader, const std::string& replacementTag) {
    ForEachLayer(m_RenderLayers, false,
                 [&](CameraRenderable& layer) { layer.PostRender(replacementShader, replacementTag); });
}

// The GUI layer (class 92) draws last, found by class on the camera's game object.
void Camera::DoRenderLastLayers(Shader* replacementShader, const std::string& replacementTag) {
    const Kelvo::GameObject* go = GetGameObjectPtr();
    GUILayer* layer = go ? static_cast<GUILayer*>(go->QueryComponentImplementation(kGUILayerClassID)) : nullptr;
    // RenderCamera gets here after the image filters have finished, so the GUI is not filtered.
    if (layer && layer->GetEnabled())
        layer->PostRender(replacementShader, replacementTag);
}

// Must be paired with RestoreRenderState: the matrices are pushed on a stack here and popped
// there, so a lone call would leave the stack uneven.
void Camera::StoreRenderState(CameraRenderOldState& state) {
    Kelvo::Material* material = nullptr;
    Shader* shader = nullptr;
    Kelvo::Material::GetCurrentState(material, shader, state.subshaderIndex, state.passIndex);
    state.material = material;
    state.shader = shader;
    GfxDevice& device = GetGfxDevice();
    device.GetViewport(state.viewport);
    state.activeRenderTexture = RenderTexture::GetActive();
    state.camera = GetCurrentCameraPtr();
    device.PushMVPMatrices();
}

void Camera::RestoreRenderState(CameraRenderOldState& state) {
    Camera* camera = state.camera;
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->SetCurrentCamera(camera);
    // The interrupted camera's set-up goes first because it overwrites matrices and shader
    // globals; the stored texture, viewport and matrices then have the last word. Null means no
    // camera was current.
    if (camera)
        camera->DoSetup(kRenderFlagPrepareImageFilters);
    Kelvo::Material* material = state.material;
    Shader* shader = state.shader;
    // A pass is set again only when both a material and a shader were active at the time of the
    // store.
    if (material && shader)
        material->SetPassWithShader(state.passIndex, shader, state.subshaderIndex);
    RenderTexture::SetActive(state.activeRenderTexture, kCubeFaceUnknown);
    GfxDevice& device = GetGfxDevice();
    device.SetViewport(state.viewport[0], state.viewport[1], state.viewport[2], state.viewport[3]);
    device.PopMVPMatrices();
}

// Runs a complete cull and render on demand. With options 0 the earlier state is stored and
// restored; any other value leaves this camera's state on the device.
void Camera::StandaloneRender(int options, Shader* replacementShader, const std::string& replacementTag) {
    // Has to come before the cull, which would overwrite m_VisibleSlots while the running render
    // still draws from it.
    if (!CheckNotRendering())
        return;
    Renderer::UpdateAllRenderers();
    CameraRenderOldState state;
    if (options == 0)
        StoreRenderState(state);
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->SetCurrentCamera(this);
    // Refreshes an implicit aspect for the present target before DoCull reads the projection.
    WindowSizeHasChanged();
    DoCull(true);
    RenderCamera(kRenderFlagStandalone | kRenderFlagSetRenderTarget, replacementShader, replacementTag);
    if (options == 0)
        RestoreRenderState(state);
}

// Set-up alone, for callers that draw by themselves: nothing is culled, the image filters are not
// prepared and the earlier state is not stored.
void Camera::StandaloneSetup() {
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->SetCurrentCamera(this);
    DoSetup(kRenderFlagStandalone | kRenderFlagSetRenderTarget);
}

// The faces of faceMask, each with its own view and cull; the target is made active per face
// (a cube render texture) or once (a temporary texture read into the cube map after each face).
void Camera::RenderFaces(RenderTexture& target, int faceMask, bool activateEachFace, Cubemap* readInto) {
    CameraRenderOldState state;
    StoreRenderState(state);
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->SetCurrentCamera(this);
    const PPtr<RenderTexture> savedTarget = m_TargetTexture;
    // Assigned directly, because SetTargetTexture would mark the camera dirty and move it in the
    // manager's lists for a change that is undone below.
    m_TargetTexture = &target;
    Matrix4x4f projection;
    // Six square views of 90 degrees meet edge to edge and together cover every direction.
    projection.SetPerspective(90.0f, 1.0f, m_NearClip, m_FarClip);
    SetProjectionMatrix(projection);
    Matrix4x4f translation;
    // Just the position enters the face views; the camera's own rotation has no effect, as the
    // cube's axes are those of the world.
    translation.SetTranslate(-GetPosition());
    GfxDevice& device = GetGfxDevice();
    if (!activateEachFace)
        RenderTexture::SetActive(&target, kCubeFaceUnknown);
    for (int face = 0; face < 6; ++face) {
        // Bit n stands for face n: a mask of 5 renders faces 0 and 2, and 63 renders all six.
        if (!(faceMask & (1 << face)))
            continue;
        m_CubemapFace = face;
        if (activateEachFace)
            RenderTexture::SetActive(&target, CubemapFace(face));
        device.SetUserBackfaceMode(true);
        Matrix4x4f basis;
        basis.SetOrthoNormalBasisInverse(kCubeFaceBases[face][0], kCubeFaceBases[face][1], kCubeFaceBases[face][2]);
        // Has to precede DoCull, which culls with the clip matrix built from this view.
        SetWorldToCameraMatrix(basis * translation);
        DoCull(true);
        // kRenderFlagSetRenderTarget is left out because the target is already active.
        RenderCamera(kRenderFlagStandalone, nullptr, std::string());
        if (readInto) {
            const int size = target.GetWidth();
            // Must happen before the next face, which draws over the same temporary texture.
            readInto->ReadPixels(face, 0, 0, size, size, 0, 0, device.GetInvertProjectionMatrix(), false);
        }
    }
    // Matrices and target go back before RestoreRenderState, which may run DoSetup on this very
    // camera if it was the current one.
    ResetWorldToCameraMatrix();
    ResetProjectionMatrix();
    m_TargetTexture = savedTarget;
    RestoreRenderState(state);
    device.SetUserBackfaceMode(false);
}

bool Camera::StandaloneRenderToCubemap(RenderTexture* target, int faceMask) {
    if (!target || !target->GetIsCubemap()) {
        DebugStringToFile("Render texture must be a cubemap", 0, "Camera", 719, kLogError, this);
        return false;
    }
    if (!CanRenderToCubemaps() || !CheckNotRendering())
        return false;
    RenderFaces(*target, faceMask, true, nullptr);
    // A mask with none of the six bits set also ends here with true, having drawn nothing.
    return true;
}

bool Camera::StandaloneRenderToCubemap(Cubemap* target, int faceMask) {
    if (!target) {
        DebugStringToFile("Cubemap is null", 0, "Camera", 776, kLogError, this);
        return false;
    }
    const int format = target->GetTextureFormat();
    if (format != kTexFormatARGB32 && format != kTexFormatRGB24) {
        DebugStringToFile("Unsupported cubemap format - needs to be ARGB32 or RGB24", 0, "Camera", 781, kLogError,
                          this);
        return false;
    }
    if (!CanRenderToCubemaps() || !CheckNotRendering())
        return false;
    const int size = target->GetDataWidth();
    // Taken after the other checks, so their early returns have nothing to release. The size is
    // the cube map's own, which makes one pixel match one texel of a face.
    RenderTexture* temporary =
        RenderBufferManager::GetTempBuffer(size, size, kDepthFormat24, kRTFormatARGB32, false, false);
    if (!temporary) {
        DebugStringToFile("Error while rendering to cubemap - failed to get temporary render texture", 0, "Camera",
                          795, kLogError, this);
        return false;
    }
    RenderFaces(*temporary, faceMask, false, target);
    RenderBufferManager::ReleaseTempBuffer(temporary);
    return true;
}
