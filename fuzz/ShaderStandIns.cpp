// What materials reach of the rest of the engine, absent from the fuzz targets: there is no
// built-in resource file.
#include "serialize/ResourceManager.h"
#include "shaders/SpecialPasses.h"

BuiltinResourceManager& GetBuiltinResourceManager() {
    static BuiltinResourceManager s_Manager;
    return s_Manager;
}

Object* BuiltinResourceManager::GetResource(int, const std::string&, int) { return nullptr; }

// Script passes need the script runtime, which no fuzz target starts: none is supported and
// applying one draws nothing.
namespace Tintora {
ScriptPass::ScriptPass(const ShaderState& state) : Pass(state) {}
ScriptPass::~ScriptPass() = default;
bool ScriptPass::ApplyPass() { return false; }
void ScriptPass::BecameVisible() {}
void ScriptPass::BecameInvisible() {}
bool ScriptPass::IsPassSupported() { return false; }
Pass* ScriptPass::Clone() const {
    ScriptPass* copy = new ScriptPass(static_cast<const ShaderState&>(*this));
    copy->m_ScriptName = m_ScriptName;
    return copy;
}
void ScriptPass::DoCleanup() {}
ScriptPass* s_PostApplyScript = nullptr;
} // namespace Tintora
