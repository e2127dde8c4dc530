#include "shaders/IntShader.h"
#include "shaders/ParseErrors.h"
#include "shaders/ScriptMapper.h"
#include "shaders/SpecialPasses.h"
#include "shaders/SubShader.h"

namespace Tintora {

UsePass::UsePass(const char* name) : m_PassName(name) {}

Pass* UsePass::Clone() const { return new UsePass(m_PassName.c_str()); }

bool UsePass::ResolveUsePasses(std::vector<Pass*>& out) {
    // The shader's name may hold '/' itself: the pass name is what follows the last one.
    const std::string::size_type slash = m_PassName.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        AddParseError("UsePass: unable to separate shader/passname part in '" + m_PassName + "'", -1, 0);
        return false;
    }
    IntShader* shader = FindTintoraShader(m_PassName.substr(0, slash));
    if (!shader)
        return false;
    out.clear();
    // A shader none of whose subshaders can run has nothing to lend.
    if (!shader->GetSubShaders().empty())
        shader->GetSubShaders()[0]->FindNamedPasses(m_PassName.substr(slash + 1), out);
    for (Pass*& pass : out)
        pass = new PassReference(pass);
    return true;
}

UsePass::PassReference::PassReference(Pass* pass) : m_Pass(pass) {
    m_Pass->Ref();
    SetName(m_Pass->GetName());
}

UsePass::PassReference::~PassReference() { m_Pass->Release(); }

} // namespace Tintora
