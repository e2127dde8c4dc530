/*
 * Keeps two camera lists sorted by depth, one for cameras with a target texture and one for the
 * screen, and walks one of them when asked to render. During a walk m_InsideRenderOrCull diverts
 * additions and removals into two waiting lists, so the list being iterated stays intact, and the
 * walk applies them at its end. The free functions at the bottom reach the manager through the
 * global context.
 */
#include "camera/RenderManager.h"

#include "camera/Camera.h"
#include "core/ManagerContext.h"
#include "platform/wii/ScreenManager.h"
#include "serialize/TransferVisitors.h"

#include <string>

IMPLEMENT_CLASS(RenderManager)

RenderManager::RenderManager()
    : m_CurrentCamera(nullptr), m_InsideRenderOrCull(false), m_WindowRect(0.0f, 0.0f, 128.0f, 128.0f),
      m_CurrentViewport{0, 0, 128, 128} {}
RenderManager::~RenderManager() {}

template <class TransferFunction> void RenderManager::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
}
IMPLEMENT_OBJECT_SERIALIZE(RenderManager)

void RenderManager::RenderOffscreenCameras() { RenderCameraList(m_OffScreenCameras); }
void RenderManager::RenderCameras() { RenderCameraList(m_Cameras); }

void RenderManager::RenderCameraList(CameraContainer& cameras) {
    m_InsideRenderOrCull = true;
    for (const PPtr<Camera>& entry : cameras) {
        Camera* camera = entry;
        // Set even for a disabled or destroyed entry and not reset after the loop, so the last
        // entry stays current until a removal or SetCurrentCamera changes it.
        m_CurrentCamera = camera;
        if (camera && camera->GetEnabled()) {
            camera->DoCull(false);
            camera->RenderCamera(2, nullptr, std::string());
        }
    }
    // The flag has to fall first: with it still set, AddCamera and RemoveCamera would put the
    // changes straight back into the waiting lists.
    m_InsideRenderOrCull = false;
    AddRemoveCamerasDelayed();
}

namespace {
void EraseCamera(RenderManager::CameraContainer& list, Camera* camera) { list.remove(PPtr<Camera>(camera)); }
} // namespace

void RenderManager::AddCamera(Camera* camera) {
    if (!camera)
        return;
    if (m_InsideRenderOrCull) {
        m_CamerasToAdd.push_back(PPtr<Camera>(camera));
        return;
    }
    // Erasing the camera from every list first turns a repeated add into a move, also between the
    // two draw lists when its target texture has changed.
    EraseCamera(m_CamerasToAdd, camera);
    EraseCamera(m_CamerasToRemove, camera);
    EraseCamera(m_Cameras, camera);
    EraseCamera(m_OffScreenCameras, camera);
    CameraContainer& target = camera->GetTargetTexture() ? m_OffScreenCameras : m_Cameras;
    const float depth = camera->GetDepth();
    CameraContainer::iterator it = target.begin();
    // Stops at the first camera of greater depth: adding depth 1 to 0, 1, 2 gives 0, 1, new 1, 2.
    // Entries whose camera is gone are passed over.
    for (; it != target.end(); ++it) {
        const Camera* other = *it;
        if (other && other->GetDepth() > depth)
            break;
    }
    target.insert(it, PPtr<Camera>(camera));
}

void RenderManager::RemoveCamera(Camera* camera) {
    if (!camera)
        return;
    // A removal cancels an addition still waiting, so the last request during a render wins: add
    // then remove leaves the camera out, remove then add leaves it in.
    EraseCamera(m_CamerasToAdd, camera);
    EraseCamera(m_CamerasToRemove, camera);
    if (m_InsideRenderOrCull) {
        // The current camera stays until the removal applies: it may be the one being rendered.
        m_CamerasToRemove.push_back(PPtr<Camera>(camera));
        return;
    }
    EraseCamera(m_Cameras, camera);
    EraseCamera(m_OffScreenCameras, camera);
    if (m_CurrentCamera == camera)
        m_CurrentCamera = m_Cameras.empty() ? nullptr : static_cast<Camera*>(m_Cameras.front());
}

// Both lists are taken first, so that applying a removal does not drop the same camera's
// addition (a camera whose depth or target changed during rendering is removed, then added).
void RenderManager::AddRemoveCamerasDelayed() {
    CameraContainer toRemove, toAdd;
    toRemove.swap(m_CamerasToRemove);
    toAdd.swap(m_CamerasToAdd);
    for (const PPtr<Camera>& entry : toRemove)
        if (Camera* camera = entry)
            RemoveCamera(camera);
    for (const PPtr<Camera>& entry : toAdd)
        if (Camera* camera = entry)
            AddCamera(camera);
}

void RenderManager::SetWindowRect(const Rectf& rect) {
    m_WindowRect = rect;
    for (const PPtr<Camera>& entry : m_Cameras)
        if (Camera* camera = entry)
            camera->WindowSizeHasChanged();
}

void RenderManager::AddCameraRenderable(Renderable* renderable, int queue) {
    m_Renderables.insert(std::make_pair(queue, renderable));
}

void RenderManager::RemoveCameraRenderable(Renderable* renderable) {
    for (Renderables::iterator it = m_Renderables.begin(); it != m_Renderables.end();)
        it = it->second == renderable ? m_Renderables.erase(it) : std::next(it);
}

RenderManager* GetRenderManagerPtr() {
    return dynamic_pptr_cast<RenderManager>(GetManagerPtrFromContext(ManagerContext::kRenderManager));
}
// Dereferences without a check, so the manager must exist; earlier callers need
// GetRenderManagerPtr.
RenderManager& GetRenderManager() { return *GetRenderManagerPtr(); }

Camera* GetCurrentCameraPtr() {
    RenderManager* manager = GetRenderManagerPtr();
    return manager ? manager->GetCurrentCameraPtr() : nullptr;
}
