#pragma once
// The render manager, as far as the player drives it: the global manager of manager slot 6 that
// renders the cameras. Scene rendering replaces the bodies; until then there is no camera to
// render, the window rectangle is only kept, and the current camera is whichever was set (null
// outside camera rendering).
#include "core/GameManager.h"
#include "core/math/Rect.h"

class Camera;

class RenderManager : public GlobalGameManager {
    REGISTER_DERIVED_CLASS(RenderManager, GlobalGameManager, 30)
    DECLARE_OBJECT_SERIALIZE()
public:
    RenderManager();
    ~RenderManager() override;
    // The cameras that draw into render textures, then the on-screen ones, each by depth.
    void RenderOffscreenCameras() {}
    void RenderCameras() {}
    void SetWindowRect(const Rectf& rect) { m_WindowRect = rect; }
    const Rectf& GetWindowRect() const { return m_WindowRect; }
    // The camera being rendered; null when none is.
    Camera* GetCurrentCameraPtr() const { return m_CurrentCamera; }
    void SetCurrentCamera(Camera* camera) { m_CurrentCamera = camera; }

private:
    Rectf m_WindowRect;
    Camera* m_CurrentCamera;
};

// Null before the global managers exist.
RenderManager* GetRenderManagerPtr();
RenderManager& GetRenderManager();
// The render manager's current camera; null without render manager or camera.
Camera* GetCurrentCameraPtr();
