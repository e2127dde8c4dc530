/*
 * Keeps an ordered list of passes under a common state and releases its reference to each at the
 * end. ResolveUsePasses has to run before the support check, since an unresolved UsePass reports
 * itself unsupported.
 */
#include "shaders/SubShader.h"

#include "core/StringHelpers.h"
#include "shaders/Pass.h"

namespace Tintora {

SubShader::SubShader(const ShaderState& state) : ShaderState(state) {}

SubShader::SubShader(const SubShader& other) : ShaderState(other) {
    for (const Pass* pass : other.m_Passes)
        m_Passes.push_back(pass->Clone());
}

SubShader::~SubShader() {
    for (Pass* pass : m_Passes)
        pass->Release();
}

void SubShader::CollectChannels(ChannelAssigns& out, bool& requiresRenderToTexture) {
    // Starts from empty, so repeated calls do not pile up; channels added to the subshader by
    // other means are dropped.
    m_Channels = ChannelAssigns();
    for (Pass* pass : m_Passes)
        pass->CollectChannels(m_Channels, requiresRenderToTexture);
    ShaderState::CollectChannels(out, requiresRenderToTexture);
}

void SubShader::ResolveUsePasses() {
    for (size_t i = 0; i < m_Passes.size(); ++i) {
        std::vector<Pass*> resolved;
        // A pass that fails to resolve, or resolves to nothing, stays in the list.
        if (!m_Passes[i]->ResolveUsePasses(resolved) || resolved.empty())
            continue;
        Pass* replaced = m_Passes[i];
        m_Passes.erase(m_Passes.begin() + i);
        // With A, U, B and U standing for X and Y, the list becomes A, X, Y, B and the loop goes
        // on at Y.
        m_Passes.insert(m_Passes.begin() + i, resolved.begin(), resolved.end());
        // The list held one reference to the pass it no longer lists.
        replaced->Release();
    }
}

// The pointers are borrowed: no reference is added for the caller.
void SubShader::FindNamedPasses(const std::string& name, std::vector<Pass*>& out) const {
    out.clear();
    for (Pass* pass : m_Passes)
        if (pass->GetName() == name)
            out.push_back(pass);
}

bool SubShader::IsSubShaderSupported() const {
    for (Pass* pass : m_Passes) {
        if (pass->IsPassSupported())
            continue;
        // A shadow pass the device cannot draw does not count against the subshader.
        const TagMap& tags = pass->GetTags();
        // The map finds the key in any case, and the values are compared the same way.
        TagMap::const_iterator mode = tags.find("LIGHTMODE");
        if (mode != tags.end() && (stricmp(mode->second.c_str(), "SHADOWCASTER") == 0 ||
                                   stricmp(mode->second.c_str(), "SHADOWCOLLECTOR") == 0))
            continue;
        return false;
    }
    return true;
}

} // namespace Tintora
