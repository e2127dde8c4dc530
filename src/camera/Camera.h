#pragma once
// The camera component (class 20), as far as the graphics device and the render manager read
// it: its view and projection, its viewport on the screen, whether it is orthographic, its clip
// distances, its depth in the draw order and its target texture. Culling and rendering the
// scene come with camera rendering; until then DoCull, RenderCamera and WindowSizeHasChanged
// only tell the hook, through which tests watch the render loop. It stores nothing beyond the
// behaviour's fields yet.
#include "core/Behaviour.h"
#include "core/PPtr.h"
#include "core/math/Matrix4x4.h"
#include "core/math/Rect.h"
#include "gfx/RenderTexture.h"

#include <functional>
#include <string>

class Shader;

class Camera : public Behaviour {
    REGISTER_DERIVED_CLASS(Camera, Behaviour, 20)
    DECLARE_OBJECT_SERIALIZE()
public:
    Camera();
    // Leaves the render manager, and stops being its current camera.
    ~Camera() override;

    const Matrix4x4f& GetWorldToCameraMatrix() const { return m_WorldToCamera; }
    void SetWorldToCameraMatrix(const Matrix4x4f& m) { m_WorldToCamera = m; }
    const Matrix4x4f& GetProjectionMatrix() const { return m_Projection; }
    void SetProjectionMatrix(const Matrix4x4f& m) { m_Projection = m; }
    // Screen pixels.
    Rectf GetScreenViewportRect() const { return m_ScreenViewportRect; }
    void SetScreenViewportRect(const Rectf& rect) { m_ScreenViewportRect = rect; }
    bool GetOrthographic() const { return m_Orthographic; }
    void SetOrthographic(bool orthographic) { m_Orthographic = orthographic; }
    float GetNear() const { return m_Near; }
    void SetNear(float nearClip) { m_Near = nearClip; }
    float GetFar() const { return m_Far; }
    void SetFar(float farClip) { m_Far = farClip; }

    // Lower depths draw first.
    float GetDepth() const { return m_Depth; }
    void SetDepth(float depth) { m_Depth = depth; }
    // A camera with a target texture draws into it, before the screen cameras.
    RenderTexture* GetTargetTexture() const { return m_TargetTexture; }
    void SetTargetTexture(RenderTexture* texture) { m_TargetTexture = texture; }

    // The render manager's list: a running camera is in it.
    void AddToManager() override;
    void RemoveFromManager() override;

    virtual void DoCull(bool standalone);
    virtual void RenderCamera(int flags, Shader* replacementShader, const std::string& replacementTag);
    virtual void WindowSizeHasChanged();

    enum SeamCall { kDoCull, kRenderCamera, kWindowSizeHasChanged };
    // Called by the three operations above; empty by default.
    typedef std::function<void(Camera& camera, SeamCall call)> SeamHook;
    static void SetSeamHook(SeamHook hook);

private:
    Matrix4x4f m_WorldToCamera;
    Matrix4x4f m_Projection;
    Rectf m_ScreenViewportRect;
    bool m_Orthographic;
    float m_Near;
    float m_Far;
    float m_Depth;
    PPtr<RenderTexture> m_TargetTexture;
};
