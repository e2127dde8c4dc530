/*
 * Resolves shader properties and prepares a parsed shader for drawing. Lookups walk the drawing
 * sheet, the light sheet and the scene sheet, and end in a default value. Declarations are merged
 * first, which rebuilds the value sheets; Link then completes the subshader list, resolves pass
 * references, selects the drawing sheet, removes unsupported subshaders and gathers channels from
 * those left. The free functions go through currentShader, which Link also sets.
 */
#include "shaders/IntShader.h"

#include "core/Logging.h"
#include "shaders/Pass.h"
#include "shaders/Program.h"
#include "shaders/PropertyInfoSheet.h"
#include "shaders/PropertySheet.h"
#include "shaders/ScriptMapper.h"
#include "shaders/SubShader.h"
#include "shaders/TexEnv.h"
#include "shaders/TintoraParser.h"

#include <algorithm>

namespace Tintora {

IntShader* currentShader = nullptr;

namespace {

// GetVector returns a reference, so its default needs storage that outlives the call.
const Vector4f kZeroVector(0.0f, 0.0f, 0.0f, 0.0f);

// The drawing sheet (when given), the light sheet, the scene sheet.
template <class Find> auto FindInSheets(const PropertySheet* drawing, Find find) {
    const PropertySheet* sheets[3] = {drawing, GetGlobalProperties(kLightSheet),
                                      GetGlobalProperties(kGlobalSheet)};
    // The callback returns a pointer and the test is for null, so a stored value of 0 still counts
    // as found and hides later sheets.
    for (const PropertySheet* sheet : sheets)
        if (sheet)
            if (auto found = find(*sheet))
                return found;
    return decltype(find(*sheets[0]))(nullptr);
}

// Texture stages need more than the plain sheet walk: a drawing stage without a texture may
// redirect to a global texture by name. If the redirect fails, the search goes on with the
// original name in the global sheets, not with the textureless stage.
TexEnv* ResolveTexEnv(const PropertySheet* drawing, FastPropertyName name) {
    if (drawing) {
        if (TexEnv* own = drawing->GetTexEnv(name)) {
            if (own->GetTextureID() != 0)
                return own;
            const PropertySheet* global = GetGlobalProperties(kGlobalSheet);
            if (global && own->GetGlobalTextureName().IsValid())
                if (TexEnv* named = global->GetTexEnv(own->GetGlobalTextureName()))
                    return named;
        }
    }
    const PropertySheet* globals[2] = {GetGlobalProperties(kLightSheet),
                                       GetGlobalProperties(kGlobalSheet)};
    for (const PropertySheet* sheet : globals)
        if (sheet)
            if (TexEnv* found = sheet->GetTexEnv(name))
                return found;
    // Callers get a stage even when nothing matches, so the result needs no null check.
    return GetEmptyTexEnv();
}

} // namespace

TexEnv* GetEmptyTexEnv() {
    static TexEnv* s_Empty = new TexEnv();
    return s_Empty;
}

IntShader::IntShader()
    : m_DefaultProperties(new PropertySheet), m_StaticProperties(new PropertySheet),
      m_PropertySheet(m_DefaultProperties), m_DeclaredProperties(nullptr),
      m_StaticDeclaredProperties(nullptr), m_FallbackOff(false),
      m_RequiresRenderToTexture(false) {}

// The drawing sheet is not deleted as such, because it may belong to someone else; it goes here
// only when it is the default sheet.
IntShader::~IntShader() {
    if (currentShader == this)
        currentShader = nullptr;
    delete m_DeclaredProperties;
    delete m_StaticDeclaredProperties;
    delete m_DefaultProperties;
    delete m_StaticProperties;
    for (SubShader* subShader : m_SubShaders)
        delete subShader;
    for (Program* program : m_Programs)
        delete program;
}

// Both declaration sheets must exist before this call; MergeProperties and Link create them when
// missing.
void IntShader::RebuildSheets() {
    // The old default sheet is about to be deleted, so a drawing pointer to it is dropped first. A
    // sheet set from outside is left in place.
    if (m_PropertySheet == m_DefaultProperties)
        m_PropertySheet = nullptr;
    delete m_DefaultProperties;
    delete m_StaticProperties;
    m_DefaultProperties = m_DeclaredProperties->MakeSheet();
    m_StaticProperties = m_StaticDeclaredProperties->MakeSheet();
}

void IntShader::MergeProperties(const PropertyInfoSheet& declared,
                                const PropertyInfoSheet& staticDeclared) {
    if (!m_DeclaredProperties)
        m_DeclaredProperties = new PropertyInfoSheet;
    if (!m_StaticDeclaredProperties)
        m_StaticDeclaredProperties = new PropertyInfoSheet;
    m_DeclaredProperties->MergeProperties(&declared);
    m_StaticDeclaredProperties->MergeProperties(&staticDeclared);
    // The drawing sheet stays empty until Link sets it.
    RebuildSheets();
}

bool IntShader::Link() {
    if (!m_FallbackName.empty()) {
        if (IntShader* fallback = FindTintoraShader(m_FallbackName)) {
            // The count is taken first: a fallback naming this shader copies its own list once.
            const size_t count = fallback->m_SubShaders.size();
            // Subshaders are copied because each shader deletes its own list. They go at the end,
            // so the shader's own subshaders stay ahead of the fallback's.
            for (size_t i = 0; i < count; ++i)
                m_SubShaders.push_back(new SubShader(*fallback->m_SubShaders[i]));
        } else {
            printf_console("Shader '%s': fallback shader '%s' not found\n",
                           g_LastParsedShaderName.c_str(), m_FallbackName.c_str());
        }
    }
    // Runs after the fallback's copies are added, so their pass references are resolved too, and
    // before the support check looks at them.
    for (SubShader* subShader : m_SubShaders)
        subShader->ResolveUsePasses();

    // Stays set after Link returns, so later lookups through currentShader use this shader until
    // it is changed or destroyed.
    currentShader = this;
    // A shader that never went through MergeProperties has no declaration sheets yet, and
    // RebuildSheets dereferences both.
    if (!m_DeclaredProperties)
        m_DeclaredProperties = new PropertyInfoSheet;
    if (!m_StaticDeclaredProperties)
        m_StaticDeclaredProperties = new PropertyInfoSheet;
    RebuildSheets();
    m_PropertySheet = m_DefaultProperties;

    // Subshaders this device cannot run are dropped, and deleted with their passes.
    for (size_t i = m_SubShaders.size(); i-- > 0;) {
        // Walking from the end keeps the remaining indices valid: erasing entry 2 of 4 moves entry
        // 3, which was already checked. The order of the survivors is unchanged.
        if (!m_SubShaders[i]->IsSubShaderSupported()) {
            delete m_SubShaders[i];
            m_SubShaders.erase(m_SubShaders.begin() + i);
        }
    }

    m_RequiresRenderToTexture = false;
    ChannelAssigns channels;
    // Subshaders dropped above add nothing to the channels or to the render-to-texture flag.
    for (SubShader* subShader : m_SubShaders)
        subShader->CollectChannels(channels, m_RequiresRenderToTexture);
    return true;
}

PropertySheet* IntShader::MakeProperties() const { return new PropertySheet(*m_DefaultProperties); }

std::string IntShader::GetTag(const std::string& name, bool currentSubShaderOnly,
                              const std::string& defaultValue) const {
    // The limit is 1 or 0 for the current subshader, so a shader without subshaders falls through
    // to the default value.
    const size_t count = currentSubShaderOnly ? std::min<size_t>(m_SubShaders.size(), 1)
                                              : m_SubShaders.size();
    for (size_t i = 0; i < count; ++i) {
        const TagMap& tags = m_SubShaders[i]->GetTags();
        TagMap::const_iterator tag = tags.find(name);
        if (tag != tags.end())
            return tag->second;
    }
    return defaultValue;
}

float IntShader::GetFloat(FastPropertyName name) const {
    const float* found = FindInSheets(
        m_PropertySheet, [name](const PropertySheet& sheet) { return sheet.FindFloat(name); });
    return found ? *found : 0.0f;
}

// The result refers into a sheet or to the shared zero vector, so it must not be kept past a
// change or rebuild of the sheets.
const Vector4f& IntShader::GetVector(FastPropertyName name) const {
    const Vector4f* found = FindInSheets(
        m_PropertySheet, [name](const PropertySheet& sheet) { return sheet.FindColor(name); });
    return found ? *found : kZeroVector;
}

const Matrix4x4f* IntShader::FindMatrix(FastPropertyName name) const {
    return FindInSheets(m_PropertySheet,
                        [name](const PropertySheet& sheet) { return sheet.GetMatrix(name); });
}

const Matrix4x4f& IntShader::GetMatrix(FastPropertyName name) const {
    const Matrix4x4f* found = FindMatrix(name);
    return found ? *found : Matrix4x4f::identity;
}

TexEnv* IntShader::GetTexEnv(FastPropertyName name) const {
    return ResolveTexEnv(m_PropertySheet, name);
}

// Unlike GetTexEnv, this neither follows a stage's global texture name nor falls back to the empty
// stage. A drawing stage without a texture is therefore described as it is.
void IntShader::GetTexEnvInfo(FastPropertyName name, TextureDimension& dimension,
                              TexGenMode& texGen) const {
    const TexEnv* found = FindInSheets(
        m_PropertySheet, [name](const PropertySheet& sheet) { return sheet.GetTexEnv(name); });
    dimension = found ? found->GetTextureDimension() : kTexDimUnknown;
    texGen = found ? found->GetTexGen() : kTexGenUnknown;
}

TexEnv* GetTexEnvForBinding(const TextureBinding& binding) {
    if (!currentShader)
        return ResolveTexEnv(nullptr, binding.m_TextureName);
    return currentShader->GetTexEnv(binding.m_TextureName);
}

void GetTexEnvInfoFromName(const FastPropertyName& name, TextureDimension& dimension,
                           TexGenMode& texGen) {
    if (currentShader) {
        currentShader->GetTexEnvInfo(name, dimension, texGen);
        return;
    }
    dimension = kTexDimUnknown;
    texGen = kTexGenUnknown;
}

} // namespace Tintora
