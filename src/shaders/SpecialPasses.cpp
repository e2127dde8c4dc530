/*
 * Builds the render-to-texture passes on top of a given state and clones them. Each constructor
 * starts from the shared sizing defaults and then picks its own slot of kept textures, and each
 * Clone goes through one helper.
 */
#include "shaders/SpecialPasses.h"

namespace Tintora {

namespace {
// Copies made for a fallback take the class's defaults, and the texture stages of the pass.
template <class T> Pass* CloneFromState(const T& pass) {
    // The cast selects the constructor that takes a state. Without it the copy constructor would
    // run and carry over the size, scale and clear settings.
    T* copy = new T(static_cast<const ShaderState&>(pass));
    std::vector<TextureBinding*> stages;
    for (const TextureBinding& stage : pass.GetTexEnvs())
        stages.push_back(new TextureBinding(stage));
    copy->SetTexEnvs(stages);
    return copy;
}
} // namespace

R2TPass::R2TPass(const ShaderState& state)
    : Pass(state), m_TextureSize(0), m_TextureScale(0.5f), m_TextureIndex(0) {
    m_BorderScale.SetVal(0.0f);
}

Pass* R2TPass::Clone() const { return CloneFromState(*this); }

GrabPass::GrabPass(const ShaderState& state) : R2TPass(state) {
    m_TextureName = Property("_GrabTexture");
    m_TextureIndex = 0;
}

Pass* GrabPass::Clone() const { return CloneFromState(*this); }

OffScreenPass::OffScreenPass(const ShaderState& state)
    : R2TPass(state), m_ClearColorBuffer(false), m_ClearDepthBuffer(false) {
    m_TextureIndex = 1;
}

Pass* OffScreenPass::Clone() const { return CloneFromState(*this); }

} // namespace Tintora
