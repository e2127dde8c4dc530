#pragma once
// One alternative of a shader: a state and its passes, each pass holding one reference.
#include "shaders/ShaderState.h"

#include <string>
#include <vector>

namespace Tintora {

class Pass;

class SubShader : public ShaderState {
public:
    explicit SubShader(const ShaderState& state);
    // The state, and a clone of every pass.
    SubShader(const SubShader& other);
    SubShader& operator=(const SubShader&) = delete;
    // Releases every pass.
    ~SubShader() override;

    void CollectChannels(ChannelAssigns& out, bool& requiresRenderToTexture) override;

    std::vector<Pass*>& GetPasses() { return m_Passes; }
    const std::vector<Pass*>& GetPasses() const { return m_Passes; }
    int GetPassCount() const { return int(m_Passes.size()); }
    Pass* GetPass(int index) const { return m_Passes[index]; }

    // Puts the passes a pass reference stands for in its place.
    void ResolveUsePasses();
    // The passes named exactly so, in order.
    void FindNamedPasses(const std::string& name, std::vector<Pass*>& out) const;
    // Every pass is supported, but for unsupported shadow caster and collector passes.
    bool IsSubShaderSupported() const;

private:
    std::vector<Pass*> m_Passes;
};

} // namespace Tintora
