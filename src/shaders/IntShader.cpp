#include "shaders/IntShader.h"

#include "shaders/PropertyInfoSheet.h"
#include "shaders/PropertySheet.h"
#include "shaders/TexEnv.h"

namespace Tintora {

IntShader* currentShader = nullptr;

namespace {

const Vector4f kZeroVector(0.0f, 0.0f, 0.0f, 0.0f);

// The drawing sheet (when given), the light sheet, the scene sheet.
template <class Find> auto FindInSheets(const PropertySheet* drawing, Find find) {
    const PropertySheet* sheets[3] = {drawing, GetGlobalProperties(kLightSheet),
                                      GetGlobalProperties(kGlobalSheet)};
    for (const PropertySheet* sheet : sheets)
        if (sheet)
            if (auto found = find(*sheet))
                return found;
    return decltype(find(*sheets[0]))(nullptr);
}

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
      m_StaticDeclaredProperties(nullptr) {}

IntShader::~IntShader() {
    if (currentShader == this)
        currentShader = nullptr;
    delete m_DeclaredProperties;
    delete m_StaticDeclaredProperties;
    delete m_DefaultProperties;
    delete m_StaticProperties;
}

float IntShader::GetFloat(FastPropertyName name) const {
    const float* found = FindInSheets(
        m_PropertySheet, [name](const PropertySheet& sheet) { return sheet.FindFloat(name); });
    return found ? *found : 0.0f;
}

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
