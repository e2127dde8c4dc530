#pragma once
// The render manager (global manager slot 6): keeps the cameras in draw order, renders them
// when the frame loop asks (the cameras with a target texture first, then the screen ones),
// defers camera list changes asked for while it renders, remembers the current camera, holds
// the window rectangle and the current viewport, and keeps the objects drawn at render-queue
// positions.
#include "core/GameManager.h"
#include "core/PPtr.h"
#include "core/math/Rect.h"

#include <list>
#include <map>

class Camera;
class Renderable;

class RenderManager : public GlobalGameManager {
    REGISTER_DERIVED_CLASS(RenderManager, GlobalGameManager, 30)
    DECLARE_OBJECT_SERIALIZE()
public:
    typedef std::list<PPtr<Camera>> CameraContainer;
    // Ascending queue; equal queues keep the order of registration.
    typedef std::multimap<int, Renderable*> Renderables;

    RenderManager();
    ~RenderManager() override;

    // Each renders its list in order; changes asked for meanwhile apply after the list.
    void RenderOffscreenCameras();
    void RenderCameras();

    // By depth into the screen or the off-screen list; cameras of equal depth keep the order
    // they were added in.
    void AddCamera(Camera* camera);
    void RemoveCamera(Camera* camera);
    const CameraContainer& GetOnscreenCameras() const { return m_Cameras; }
    const CameraContainer& GetOffscreenCameras() const { return m_OffScreenCameras; }

    // Tells the screen cameras.
    void SetWindowRect(const Rectf& rect);
    const Rectf& GetWindowRect() const { return m_WindowRect; }
    Rectf GetZeroBaseWindowRect() const { return Rectf(0.0f, 0.0f, m_WindowRect.width, m_WindowRect.height); }
    // x, y, width and height of the viewport of the camera being set up.
    const int* GetCurrentViewport() const { return m_CurrentViewport; }
    int* GetCurrentViewport() { return m_CurrentViewport; }

    // The camera being set up or rendered; also what scripts read as the current camera.
    Camera* GetCurrentCameraPtr() const { return m_CurrentCamera; }
    void SetCurrentCamera(Camera* camera) { m_CurrentCamera = camera; }

    // Objects drawn at render-queue positions by every camera, one registration per queue.
    void AddCameraRenderable(Renderable* renderable, int queue);
    // Removes every registration of the object.
    void RemoveCameraRenderable(Renderable* renderable);
    const Renderables& GetCameraRenderables() const { return m_Renderables; }

private:
    void RenderCameraList(CameraContainer& cameras);
    void AddRemoveCamerasDelayed();

    Camera* m_CurrentCamera;
    CameraContainer m_Cameras;
    CameraContainer m_OffScreenCameras;
    CameraContainer m_CamerasToAdd;
    CameraContainer m_CamerasToRemove;
    bool m_InsideRenderOrCull;
    Rectf m_WindowRect;
    int m_CurrentViewport[4];
    Renderables m_Renderables;
};

// Null before the global managers exist.
RenderManager* GetRenderManagerPtr();
RenderManager& GetRenderManager();
// The render manager's current camera; null without render manager or camera.
Camera* GetCurrentCameraPtr();
