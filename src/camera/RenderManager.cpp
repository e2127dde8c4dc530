#include "camera/RenderManager.h"

#include "core/ManagerContext.h"
#include "core/PPtr.h"
#include "serialize/TransferVisitors.h"

IMPLEMENT_CLASS(RenderManager)

RenderManager::RenderManager()
    : m_WindowRect(0.0f, 0.0f, 640.0f, 480.0f), m_CurrentCamera(nullptr), m_CurrentViewport{0, 0, 128, 128} {}
RenderManager::~RenderManager() {}

template <class TransferFunction> void RenderManager::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
}
IMPLEMENT_OBJECT_SERIALIZE(RenderManager)

void RenderManager::AddCameraRenderable(Renderable* renderable, int queue) {
    m_CameraRenderables.push_back(std::make_pair(queue, renderable));
}

void RenderManager::RemoveCameraRenderable(Renderable* renderable) {
    for (CameraRenderables::iterator it = m_CameraRenderables.begin(); it != m_CameraRenderables.end();)
        it = it->second == renderable ? m_CameraRenderables.erase(it) : it + 1;
}

RenderManager* GetRenderManagerPtr() {
    return dynamic_pptr_cast<RenderManager>(GetManagerPtrFromContext(ManagerContext::kRenderManager));
}
RenderManager& GetRenderManager() { return *GetRenderManagerPtr(); }

Camera* GetCurrentCameraPtr() {
    RenderManager* manager = GetRenderManagerPtr();
    return manager ? manager->GetCurrentCameraPtr() : nullptr;
}
