#pragma once
// The camera layer that makes a camera draw lens flares (class 124): while enabled it gives
// its camera a fade value per flare in the flare manager, and after the camera's scene it
// advances the fades and draws the flares.
#include "camera/RenderLayer.h"

class FlareLayer : public RenderLayer {
    REGISTER_DERIVED_CLASS(FlareLayer, RenderLayer, 124)
    DECLARE_OBJECT_SERIALIZE()
public:
    ~FlareLayer() override;
    void AddToManager() override;
    void RemoveFromManager() override;
    void PreRender(Shader*, const std::string&) override {}
    void PostRender(Shader* replacementShader, const std::string& replacementTag) override;

private:
    // The camera the manager keeps fades for, by address: its fades go even after the camera.
    const Camera* m_FadesOf = nullptr;
};
