#pragma once
// A component on a camera's game object that hooks into the camera's render: the layer's
// pre-render hook runs before the background and the scene, its post-render hook after them
// (lens flares, halos, the GUI layer). The skybox component is one too, but the camera finds it
// by class instead.
#include "camera/Renderable.h"
#include "core/Behaviour.h"
#include "core/PPtr.h"

#include <string>

class Camera;

class RenderLayer : public Behaviour, public CameraRenderable {
    REGISTER_DERIVED_ABSTRACT_CLASS(RenderLayer, Behaviour, 67)
    DECLARE_OBJECT_SERIALIZE()
public:
    RenderLayer();
    // A layer destroyed while registered leaves its camera's list.
    ~RenderLayer() override;

    // Registers with the camera on the game object, or leaves it.
    void AddToManager() override;
    void RemoveFromManager() override;

    void PreRender(Shader* replacementShader, const std::string& replacementTag) override = 0;
    void PostRender(Shader* replacementShader, const std::string& replacementTag) override = 0;

private:
    PPtr<Camera> m_RegisteredWith; // the camera whose list holds the layer, if any
};
