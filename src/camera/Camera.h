#pragma once
// The camera component (class 20): looks at the scene from its game object's transform. It holds
// the projection settings, its viewport inside the parent view (the window, or its target
// texture), the clear settings, its depth among the cameras, its layer mask and its target
// texture; it derives and caches the view, projection and world-to-clip matrices, converts
// points between world, screen and viewport space, and culls and renders the scene through its
// own culler, render queue, image filters, camera layers and one-frame renderers.
#include "camera/BitField.h"
#include "camera/Culler.h"
#include "camera/ImageFilters.h"
#include "core/Behaviour.h"
#include "core/PPtr.h"
#include "core/math/Color.h"
#include "core/math/Matrix4x4.h"
#include "core/math/Ray.h"
#include "core/math/Rect.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "gfx/RenderTexture.h"

#include <string>
#include <vector>

class CameraRenderable;
class Cubemap;
class IntermediateRenderer;
class RetainedRenderQueue;
class Shader;
struct SceneSlot;
namespace Kelvo {
class Material;
}

class Camera : public Behaviour {
    REGISTER_DERIVED_CLASS(Camera, Behaviour, 20)
    DECLARE_OBJECT_SERIALIZE()
public:
    // What is drawn behind the scene; also the stored clear flags 1 to 4.
    enum BackgroundMode { kSkybox = 1, kSolidColor = 2, kDepthOnly = 3, kDontClear = 4 };
    // Flags of RenderCamera and DoSetup.
    enum RenderFlag {
        kRenderFlagStandalone = 1,     // hooks, filters and the last layer even when disabled
        kRenderFlagSetRenderTarget = 2, // select the target and set the device viewport
        kRenderFlagPrepareImageFilters = 4,
    };

    static void InitializeClass();
    static void CleanupClass() {}

    Camera();
    // Destroys its one-frame renderers and its culler; leaves the render manager.
    ~Camera() override;
    void Reset() override;
    void AwakeFromLoad(bool awakeFromLoad) override;
    void CheckConsistency() override {}
    void Activate() override;
    void AddToManager() override;
    void RemoveFromManager() override;

    // Culls and renders one view; the render manager calls it once a frame per enabled camera.
    virtual void RenderCamera(int flags, Shader* replacementShader, const std::string& replacementTag);
    // Takes the aspect from the pixel rect again unless an aspect was set.
    virtual void WindowSizeHasChanged();
    // The render manager's window rect.
    virtual Rectf GetParentViewSize() const;

    // ---- Settings ----
    float GetFov() const { return m_FieldOfView; }
    void SetFov(float fov);
    float GetNear() const { return m_NearClip; }
    void SetNear(float nearClip);
    float GetFar() const { return m_FarClip; }
    void SetFar(float farClip);
    bool GetOrthographic() const { return m_Orthographic; }
    void SetOrthographic(bool orthographic);
    float GetOrthographicSize() const { return m_OrthographicSize; }
    void SetOrthographicSize(float size);
    float GetAspect() const { return m_Aspect; }
    // An explicit aspect: the pixel rect no longer sets it until ResetAspect.
    void SetAspect(float aspect);
    // The pixel rect's width / height; a rect of no height keeps the previous aspect.
    void ResetAspect();
    // Lower depths draw first.
    float GetDepth() const { return m_Depth; }
    void SetDepth(float depth);
    const Rectf& GetNormalizedViewportRect() const { return m_NormalizedViewPortRect; }
    // Stored clamped to (0, 0, 1, 1).
    void SetNormalizedViewportRect(const Rectf& rect);
    // A camera with a target texture draws into it, before the screen cameras.
    RenderTexture* GetTargetTexture() const { return m_TargetTexture; }
    void SetTargetTexture(RenderTexture* texture);
    UInt32 GetCullingMask() const { return m_CullingMask.m_Bits; }
    void SetCullingMask(UInt32 mask) { m_CullingMask.m_Bits = mask; }
    int GetClearFlags() const { return int(m_ClearFlags); }
    void SetClearFlags(int flags) { m_ClearFlags = (unsigned int)flags; }
    const ColorRGBAf& GetBackgroundColor() const { return m_BackGroundColor; }
    void SetBackgroundColor(const ColorRGBAf& color) { m_BackGroundColor = color; }

    // Camera layers: called before and after the camera draws the scene; not owned.
    void AddRenderable(CameraRenderable* layer);
    void RemoveRenderable(CameraRenderable* layer);
    const std::vector<CameraRenderable*>& GetRenderLayers() const { return m_RenderLayers; }

    ImageFilters& GetImageFilters() { return m_ImageFilters; }
    // One-frame renderers drawn by this camera only; owned.
    std::vector<IntermediateRenderer*>& GetIntermediateRenderers() { return m_IntermediateRenderers; }
    // The last cull's output.
    const std::vector<SceneSlot*>& GetVisibleSlots() const { return m_VisibleSlots; }
    Kelvo::Culler& GetCuller() { return *m_Culler; }
    RetainedRenderQueue& GetRenderQueue() { return *m_RenderQueue; }

    // ---- Rectangles (pixels) ----
    // The normalized rect in the parent's pixels, at the origin, clamped to the parent's size.
    Rectf GetScreenViewportRect() const;
    // The same moved by the parent's origin: what the device viewport uses.
    Rectf GetPhysicalViewportRect() const;
    void SetScreenViewportRect(const Rectf& pixels);
    // False for an empty rect, far not beyond near, or a perspective near not above 0.
    bool IsValidToRender() const;

    // ---- Matrices ----
    const Matrix4x4f& GetWorldToCameraMatrix() const;
    Matrix4x4f GetCameraToWorldMatrix() const;
    const Matrix4x4f& GetProjectionMatrix() const;
    void GetImplicitProjectionMatrix(Matrix4x4f& out) const;
    const Matrix4x4f& GetWorldToClipMatrix() const;
    void GetClipToWorldMatrix(Matrix4x4f& out) const;
    // Explicit matrices stay until reset.
    void SetWorldToCameraMatrix(const Matrix4x4f& m);
    void SetProjectionMatrix(const Matrix4x4f& m);
    void ResetWorldToCameraMatrix();
    void ResetProjectionMatrix();
    bool IsImplicitProjectionMatrix() const { return m_ImplicitProjectionMatrix; }
    Vector3f GetPosition() const;
    // World velocity between the last two renders.
    const Vector3f& GetVelocity() const { return m_Velocity; }

    // ---- Conversions (screen: pixels of the pixel rect, z the distance along the view) ----
    Vector3f WorldToScreenPoint(const Vector3f& p, bool* ok = nullptr) const;
    Vector3f ScreenToWorldPoint(const Vector3f& p) const;
    Vector3f ScreenToViewportPoint(const Vector3f& p) const;
    Vector3f ViewportToScreenPoint(const Vector3f& p) const;
    Vector3f WorldToViewportPoint(const Vector3f& p) const;
    Vector3f ViewportToWorldPoint(const Vector3f& p) const;
    // From the near plane; from the camera along (0, 0, 1) when the point cannot be unprojected.
    Ray ScreenPointToRay(const Vector2f& p) const;
    Ray ViewportPointToRay(const Vector2f& p) const;
    float CalculateFarPlaneWorldSpaceLength() const;

    // ---- Rendering ----
    // Fills the visible slots; force culls also for a camera that is not running.
    void DoCull(bool force);
    // Target and viewport (flag 2), matrices and the camera's global shader properties.
    void DoSetup(int flags);
    // Draws the scene: background, then the visible slots through the render function (when
    // given) or the camera's render queue.
    typedef void (*RenderFunction)(Camera& camera, std::vector<SceneSlot*>& visibleSlots);
    void DoRender(RenderFunction renderFunction, Shader* replacementShader, const std::string& replacementTag);
    // The scripts' clear: what the background mode clears, the skybox included.
    void DoClear();
    // Clears within the render rectangle; nothing when both are false.
    void DoClear(bool clearColor, bool clearDepth);
    BackgroundMode CalcBackgroundMode() const;
    static void CalcClearFlagsFromBackgroundMode(int mode, bool& clearColor, bool& clearDepth);
    // The enabled Skybox component's material, else the scene's.
    Kelvo::Material* GetSkyboxMaterial() const;
    // A temporary texture's full rect while drawing into one, else the physical viewport.
    Rectf GetRenderRectangle() const;
    void DoRenderPreLayers(Shader* replacementShader, const std::string& replacementTag);
    void DoRenderPostLayers(Shader* replacementShader, const std::string& replacementTag);
    void DoRenderLastLayers(Shader* replacementShader, const std::string& replacementTag);
    void SetCameraShaderProps();

    // On-demand renders. Options 0 saves and restores the device state around the render.
    void StandaloneRender(int options, Shader* replacementShader, const std::string& replacementTag);
    // Makes the camera current and sets it up, so that immediate geometry draws through it.
    void StandaloneSetup();
    // Renders the faces of faceMask (bit i: face i); false where the device cannot.
    bool StandaloneRenderToCubemap(RenderTexture* target, int faceMask);
    bool StandaloneRenderToCubemap(Cubemap* target, int faceMask);

    // The device state an on-demand render puts back.
    struct CameraRenderOldState {
        PPtr<Kelvo::Material> material;
        PPtr<Shader> shader;
        int subshaderIndex = 0;
        int passIndex = 0;
        int viewport[4] = {0, 0, 0, 0};
        PPtr<Camera> camera;
        PPtr<RenderTexture> activeRenderTexture;
    };
    void StoreRenderState(CameraRenderOldState& state);
    void RestoreRenderState(CameraRenderOldState& state);

    // What the camera draws into during a render: its target, a temporary texture of its image
    // filters, or null for the screen.
    RenderTexture* GetCurrentTargetTexture() const { return m_CurrentTargetTexture; }
    int GetCubemapFace() const { return m_CubemapFace; }
    // True from the start to the end of its RenderCamera.
    bool IsRendering() const { return m_IsRendering; }

    static void OnTransformChanged(void* receiver, int messageID, MessageData& data);

private:
    void MarkProjectionDirty();
    Rectf GetParentRect() const;
    bool IsRegisteredWithManagers() const;
    void HandleClearFlagsBackwardsCompatibility();
    void ClearBackground(int mode, Shader* replacementShader, const std::string& replacementTag);
    void RenderFaces(RenderTexture& target, int faceMask, bool activateEachFace, Cubemap* readInto);
    // False, reporting once, while the camera renders already.
    bool CheckNotRendering();

    ImageFilters m_ImageFilters;
    std::vector<SceneSlot*> m_VisibleSlots;
    unsigned int m_ClearFlags;
    ColorRGBAf m_BackGroundColor;
    Rectf m_NormalizedViewPortRect;
    std::vector<CameraRenderable*> m_RenderLayers;
    std::vector<IntermediateRenderer*> m_IntermediateRenderers;
    BitField m_CullingMask;
    float m_Depth;
    Vector3f m_Velocity;
    Vector3f m_LastPosition;
    float m_OrthographicSize;
    float m_FieldOfView;
    float m_NearClip;
    float m_FarClip;
    float m_Aspect;
    Kelvo::Culler* m_Culler;
    RetainedRenderQueue* m_RenderQueue;
    // Rebuilt on demand from the transform and the settings.
    mutable Matrix4x4f m_WorldToCameraMatrix;
    mutable Matrix4x4f m_ProjectionMatrix;
    mutable Matrix4x4f m_WorldToClipMatrix;
    mutable bool m_DirtyWorldToCameraMatrix;
    mutable bool m_DirtyProjectionMatrix;
    mutable bool m_DirtyWorldToClipMatrix;
    bool m_ImplicitWorldToCameraMatrix;
    bool m_ImplicitProjectionMatrix;
    bool m_ImplicitAspect;
    bool m_Orthographic;
    PPtr<RenderTexture> m_TargetTexture;
    RenderTexture* m_CurrentTargetTexture;
    int m_CubemapFace;
    bool m_IsRendering;
    bool m_ReportedRecursion;
};
