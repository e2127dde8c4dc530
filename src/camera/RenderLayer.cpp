/*
 * Registers the component as a renderable of the camera on its own game object, and remembers that
 * camera so that removal reaches the same one later. Without a camera nothing is registered.
 */
#include "camera/RenderLayer.h"

#include "camera/Camera.h"
#include "serialize/TransferVisitors.h"

IMPLEMENT_CLASS(RenderLayer)

template <class TransferFunction> void RenderLayer::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
}
IMPLEMENT_OBJECT_SERIALIZE(RenderLayer)

RenderLayer::RenderLayer() {}

RenderLayer::~RenderLayer() { RenderLayer::RemoveFromManager(); }

void RenderLayer::AddToManager() {
    Kelvo::GameObject* go = GetGameObjectPtr();
    Camera* camera = go ? go->QueryComponent<Camera>() : nullptr;
    if (!camera)
        return;
    camera->AddRenderable(this);
    m_RegisteredWith = PPtr<Camera>(camera);
}

void RenderLayer::RemoveFromManager() {
    // The camera it registered with, if that still exists.
    if (Camera* camera = m_RegisteredWith)
        camera->RemoveRenderable(this);
    // Clearing the reference makes a repeated removal harmless, as when the destructor follows an
    // earlier RemoveFromManager.
    m_RegisteredWith = PPtr<Camera>();
}
