#include "camera/Camera.h"

#include "camera/RenderManager.h"
#include "serialize/TransferVisitors.h"

IMPLEMENT_CLASS(Camera)

namespace {
Camera::SeamHook& Hook() {
    static Camera::SeamHook* s_Hook = new Camera::SeamHook();
    return *s_Hook;
}
void Tell(Camera& camera, Camera::SeamCall call) {
    if (Hook())
        Hook()(camera, call);
}
} // namespace

Camera::Camera()
    : m_WorldToCamera(Matrix4x4f::identity), m_Projection(Matrix4x4f::identity),
      m_ScreenViewportRect(0.0f, 0.0f, 640.0f, 480.0f), m_Orthographic(false), m_Near(0.3f),
      m_Far(1000.0f), m_Depth(0.0f) {}

Camera::~Camera() {
    if (RenderManager* manager = GetRenderManagerPtr()) {
        manager->RemoveCamera(this);
        if (manager->GetCurrentCameraPtr() == this)
            manager->SetCurrentCamera(nullptr);
    }
}

template <class TransferFunction> void Camera::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
}
IMPLEMENT_OBJECT_SERIALIZE(Camera)

void Camera::AddToManager() {
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->AddCamera(this);
}
void Camera::RemoveFromManager() {
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->RemoveCamera(this);
}

void Camera::DoCull(bool) { Tell(*this, kDoCull); }
void Camera::RenderCamera(int, Shader*, const std::string&) { Tell(*this, kRenderCamera); }
void Camera::WindowSizeHasChanged() { Tell(*this, kWindowSizeHasChanged); }

void Camera::SetSeamHook(SeamHook hook) { Hook() = hook; }
