/*
 * Ties a camera's fades in the flare manager to the span in which the layer is registered.
 * AddToManager notes the camera it found, so that RemoveFromManager, which the destructor also
 * calls, can drop the fades without asking the game object again.
 */
#include "camera/FlareLayer.h"

#include "camera/Camera.h"
#include "camera/Flare.h"
#include "core/GameObject.h"
#include "serialize/TransferVisitors.h"

IMPLEMENT_CLASS(FlareLayer)

template <class TransferFunction> void FlareLayer::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
}
IMPLEMENT_OBJECT_SERIALIZE(FlareLayer)

FlareLayer::~FlareLayer() { FlareLayer::RemoveFromManager(); }

void FlareLayer::AddToManager() {
    Kelvo::GameObject* go = GetGameObjectPtr();
    if (Camera* camera = go ? go->QueryComponent<Camera>() : nullptr) {
        GetFlareManager().AddCamera(*camera);
        m_FadesOf = camera;
    }
    RenderLayer::AddToManager();
}

void FlareLayer::RemoveFromManager() {
    // Null when the object had no camera or after an earlier removal, so repeated calls leave the
    // fades alone.
    if (m_FadesOf)
        GetFlareManager().RemoveCamera(m_FadesOf);
    m_FadesOf = nullptr;
    RenderLayer::RemoveFromManager();
}

void FlareLayer::PostRender(Shader* replacementShader, const std::string& replacementTag) {
    GetFlareManager().RenderFlares(replacementShader, replacementTag);
}
