#pragma once
// The render manager, as far as the player drives it: the global manager of manager slot 6 that
// renders the cameras. Scene rendering replaces the bodies; until then there is no camera to
// render, the window rectangle is only kept, and the current camera is whichever was set (null
// outside camera rendering).
#include "core/GameManager.h"
#include "core/math/Rect.h"

#include <utility>
#include <vector>

class Camera;
class Renderable;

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
    // x, y, width and height of the viewport of the camera being set up.
    const int* GetCurrentViewport() const { return m_CurrentViewport; }
    int* GetCurrentViewport() { return m_CurrentViewport; }
    // The camera being rendered; null when none is.
    Camera* GetCurrentCameraPtr() const { return m_CurrentCamera; }
    void SetCurrentCamera(Camera* camera) { m_CurrentCamera = camera; }

    // Objects drawn at render-queue positions by every camera: one registration per queue, as
    // (queue, object) in the order they were made.
    typedef std::vector<std::pair<int, Renderable*>> CameraRenderables;
    void AddCameraRenderable(Renderable* renderable, int queue);
    // Removes every registration of the object.
    void RemoveCameraRenderable(Renderable* renderable);
    const CameraRenderables& GetCameraRenderables() const { return m_CameraRenderables; }

private:
    Rectf m_WindowRect;
    Camera* m_CurrentCamera;
    int m_CurrentViewport[4];
    CameraRenderables m_CameraRenderables;
};

// Null before the global managers exist.
RenderManager* GetRenderManagerPtr();
RenderManager& GetRenderManager();
// The render manager's current camera; null without render manager or camera.
Camera* GetCurrentCameraPtr();
