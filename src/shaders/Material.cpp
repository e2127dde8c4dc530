/*
 * Keeps two forms of a material's values: the saved maps, which are stored, and the run-time
 * sheet, which BuildProperties makes from the shader and those maps. Loading drops the sheet, and
 * the setters ask for it first, so it comes back on demand. SetPass hands it to the parsed shader
 * and records what was applied in the s_Current variables. Shaders hold it by plain pointer, so
 * ForgetDrawingSheet must run before a sheet is deleted.
 */
#include "shaders/Material.h"

#include "camera/Culler.h"
#include "camera/ImageFilters.h"
#include "camera/Scene.h"
#include "core/Logging.h"
#include "gfx/Texture.h"
#include "serialize/ResourceManager.h"
#include "serialize/TransferVisitors.h"
#include "shaders/IntShader.h"
#include "shaders/PropertySheet.h"
#include "shaders/Shader.h"
#include "shaders/SubShader.h"

#include <type_traits>

namespace Kelvo {

IMPLEMENT_CLASS(Material)

Material* s_CurrentMaterial = nullptr;
Shader* s_CurrentShader = nullptr;
int s_CurrentSubshaderIndex = 0;
int s_CurrentPassIndex = 0;

namespace {

Material* s_DefaultMaterial = nullptr;
const int kDefaultHideFlags = 13;

// A parsed shader must not go on drawing with a sheet that is about to be deleted.
void ForgetDrawingSheet(Tintora::PropertySheet* sheet, Shader* shader) {
    if (!sheet)
        return;
    // The current shader need not be the material's own, since SetPassWithShader gives the sheet
    // to any shader it is passed. The comparison spares a shader that by now draws with another
    // sheet.
    if (Tintora::currentShader && Tintora::currentShader->GetPropertySheet() == sheet)
        Tintora::currentShader->SetPropertySheet(nullptr);
    Tintora::IntShader* parsed = shader ? shader->GetParsedShader() : nullptr;
    if (parsed && parsed->GetPropertySheet() == sheet)
        parsed->SetPropertySheet(nullptr);
}

Material* NewMaterial(int hideFlags) {
    Material* material = static_cast<Material*>(Object::Produce(Material::GetClassIDStatic()));
    if (material)
        material->SetHideFlags(hideFlags);
    return material;
}

} // namespace

// The start queue of 2000 has bit 31 clear, so the first BuildProperties or AwakeFromLoad replaces
// it with the shader's queue.
Material::Material()
    : m_Properties(nullptr),
      m_RenderQueue(2000),
      m_WantsVisibilityEvents(false),
      m_ShaderUserNode(this) {}

Material::~Material() {
    // Culling results still in use may name the material: they go first.
    if (Scene* scene = GetScene())
        if (scene->CheckForMaterialUsed(PPtr<Material>(this)))
            Culler::FlushAll();
    if (s_CurrentMaterial == this)
        s_CurrentMaterial = nullptr;
    ForgetDrawingSheet(m_Properties, GetShader());
    delete m_Properties;
    m_Properties = nullptr;
    m_ShaderUserNode.RemoveNode();
    if (s_DefaultMaterial == this)
        s_DefaultMaterial = nullptr;
}

// The name, the shader, then the saved values, which older versions did not store in this form.
template <class TransferFunction> void Material::Transfer(TransferFunction& transfer) {
    transfer.SetVersion(3);
    Super::Transfer(transfer);
    transfer.Transfer(m_Shader, "m_Shader", kKeepReferenceOnCloneFlag);
    // SafeBinaryRead is asked whether the data has the current version; if not, the saved values
    // keep what they held before the read.
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>) {
        if (transfer.IsCurrentVersion())
            transfer.Transfer(m_SavedProperties, "m_SavedProperties");
    } else {
        transfer.Transfer(m_SavedProperties, "m_SavedProperties");
    }
}
IMPLEMENT_OBJECT_SERIALIZE(Material)

void Material::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    // The load may have changed the shader reference and the saved values, so the old sheet no
    // longer matches them. The next GetProperties builds a new one.
    ClearProperties();
    Shader* shader = GetShader();
    // BuildProperties updates the queue in the same way, but it has not run yet and the queue may
    // be read before it does.
    if (!HasScriptQueue())
        m_RenderQueue = UInt32(shader->GetRenderQueue());
    m_WantsVisibilityEvents = shader->GetWantsVisibilityEvents();
}

void Material::Reset() {
    Super::Reset();
    ClearProperties();
    // Emptied first, since AddProperties only fills in names that are missing and would keep the
    // old values.
    m_SavedProperties = KelvoPropertySheet();
    m_SavedProperties.AddProperties(GetShader()->GetDefaultProperties());
    BuildProperties();
}

Material* Material::CreateMaterial(const char* shaderText, int hideFlags) {
    Shader* shader = static_cast<Shader*>(Object::Produce(Shader::GetClassIDStatic()));
    if (!shader)
        return nullptr;
    shader->SetHideFlags(hideFlags);
    shader->SetScript(shaderText ? shaderText : "");
    return CreateMaterial(*shader, hideFlags);
}

Material* Material::CreateMaterial(Shader& shader, int hideFlags) {
    Material* material = NewMaterial(hideFlags);
    if (!material)
        return nullptr;
    material->SetName(shader.GetName());
    material->m_Shader = PPtr<Shader>(&shader);
    // Copied into the saved maps because the setters change a saved value only when its name is
    // already there. Without this, later changes would reach the sheet alone and be lost at the
    // next build.
    material->m_SavedProperties.AddProperties(shader.GetDefaultProperties());
    material->BuildProperties();
    return material;
}

Material* Material::CreateMaterial(const Material& source, int hideFlags) {
    Material* material = NewMaterial(hideFlags);
    if (!material)
        return nullptr;
    material->SetName(source.GetName());
    material->m_Shader = source.m_Shader;
    // Values that the source holds only in its sheet are not taken over; GetInstantiatedMaterial
    // keeps them by copying the sheet.
    material->m_SavedProperties.AddProperties(source.m_SavedProperties);
    material->BuildProperties();
    return material;
}

Material* Material::GetDefault() {
    if (!s_DefaultMaterial)
        s_DefaultMaterial = NewMaterial(kDefaultHideFlags);
    return s_DefaultMaterial;
}

Material* Material::GetInstantiatedMaterial(Material* material, Object& owner) {
    if (!material)
        material = GetBuiltinResource<Material>("Default-Diffuse.mat");
    // A disc without the built-in material gives no copy rather than a crash.
    if (!material)
        return nullptr;
    // The owner marks a private copy, so a second call with that copy and the same owner returns
    // it instead of making another.
    if (material->m_Owner == PPtr<Object>(&owner))
        return material;
    Material* copy = NewMaterial(0);
    if (!copy)
        return nullptr;
    copy->SetName(material->GetName() + " (Instance)");
    copy->m_Shader = material->m_Shader;
    copy->m_Owner = PPtr<Object>(&owner);
    // Copied as it stands, so values without a saved entry, such as a matrix, survive. Without a
    // sheet the copy builds its own on first use.
    if (material->m_Properties)
        copy->m_Properties = new Tintora::PropertySheet(*material->m_Properties);
    copy->m_SavedProperties = material->m_SavedProperties;
    copy->m_RenderQueue = material->m_RenderQueue;
    // BuildProperties, which otherwise registers the material with its shader, is not called here,
    // so the copy is registered directly.
    if (Shader* shader = copy->m_Shader)
        shader->AddMaterialUser(*copy, copy->m_ShaderUserNode);
    return copy;
}

void Material::SetShader(Shader* shader) {
    // Leaves the old shader's list before the reference changes; BuildProperties joins the new
    // one.
    m_ShaderUserNode.RemoveNode();
    m_Shader = PPtr<Shader>(shader);
    // The visibility notices follow the shader the material now draws with (the default one
    // without a shader), as a load takes them from its shader.
    Shader* drawing = GetShader();
    m_WantsVisibilityEvents = drawing && drawing->GetWantsVisibilityEvents();
    if (shader) {
        // Saved values of the same name stay, so a colour that both shaders use survives the
        // switch. This precedes the build, which reads the saved maps.
        m_SavedProperties.AddProperties(shader->GetDefaultProperties());
        BuildProperties();
        if (shader->GetParsedShader() && shader->GetParsedShader()->GetRequiresRenderToTexture())
            ImageFilters::SetRender2TextureRequired(true);
        SetDirty();
    } else {
        SetDirty();
        // This branch does not call BuildProperties, which would otherwise update the queue, so
        // the queue is set here.
        if (!HasScriptQueue())
            m_RenderQueue = UInt32(Shader::GetDefault()->GetRenderQueue());
    }
}

Shader* Material::GetShader() const {
    Shader* shader = m_Shader;
    return shader ? shader : Shader::GetDefault();
}

Tintora::PropertySheet* Material::GetProperties() {
    if (!m_Properties)
        BuildProperties();
    return m_Properties;
}

void Material::BuildProperties() {
    Shader* own = m_Shader;
    Shader* shader = own ? own : Shader::GetDefault();
    ForgetDrawingSheet(m_Properties, shader);
    delete m_Properties;
    m_Properties = nullptr;
    if (!HasScriptQueue())
        m_RenderQueue = UInt32(shader->GetRenderQueue());
    m_Properties = shader->MakeProperties();

    // Both checks need the new sheet to compare against. Their results go into separate variables
    // so that the second check runs even when the first cleared something; inside the condition it
    // would be skipped.
    const bool clearedDefaults = shader->GetDefaultProperties().Validate(*m_Properties);
    const bool clearedSaved = m_SavedProperties.Validate(*m_Properties);
    if (clearedDefaults || clearedSaved)
        DebugStringToFile("The material had textures of the wrong type assigned. Texture bindings cleared",
                          0, "Material", __LINE__, kLogError, this);

    // The later assignment wins: with a shader default of 0.5 and a saved value of 0.8 for one
    // float, the sheet ends with 0.8.
    shader->GetDefaultProperties().AssignDefinedPropertiesTo(*m_Properties);
    m_SavedProperties.AssignDefinedPropertiesTo(*m_Properties);
    // A material that falls back to the default shader is not registered as its user.
    if (own)
        own->AddMaterialUser(*this, m_ShaderUserNode);
}

// The saved values stay. The shader no longer lists the material as a user until BuildProperties
// registers it again.
void Material::ClearProperties() {
    ForgetDrawingSheet(m_Properties, GetShader());
    delete m_Properties;
    m_Properties = nullptr;
    m_ShaderUserNode.RemoveNode();
}

std::string Material::GetTag(const std::string& tag, bool searchFallbacks,
                             const std::string& defaultValue) const {
    Shader* shader = m_Shader;
    return shader ? shader->GetTag(tag, searchFallbacks, defaultValue) : defaultValue;
}

int Material::GetPassCount() const {
    // Counts subshader 0 only, the one SetPass applies. A shader without a parsed form has 0
    // passes, so SetPass then refuses every index.
    const Tintora::IntShader* parsed = GetShader()->GetParsedShader();
    if (!parsed || parsed->GetSubShaders().empty())
        return 0;
    return parsed->GetSubShaders()[0]->GetPassCount();
}

bool Material::GetRequiresRenderToTexture() const {
    Shader* shader = m_Shader;
    const Tintora::IntShader* parsed = shader ? shader->GetParsedShader() : nullptr;
    return parsed && parsed->GetRequiresRenderToTexture();
}

void Material::BecameVisible() { GetShader()->BecameVisible(); }
void Material::BecameInvisible() { GetShader()->BecameInvisible(); }

bool Material::SetPass(int passIndex) {
    // Indices reach here from scripts unchecked.
    if (passIndex < 0 || passIndex >= GetPassCount())
        return false;
    // Recorded even if the shader's SetPass then returns false; an index outside the range has
    // left the earlier state alone.
    s_CurrentMaterial = this;
    s_CurrentSubshaderIndex = 0;
    s_CurrentPassIndex = passIndex;
    Shader* shader = m_Shader;
    bool result;
    if (shader) {
        // Fetched first, since a missing sheet is built here. The parsed shader keeps the pointer
        // after the call, which is why ForgetDrawingSheet looks for it.
        Tintora::PropertySheet* sheet = GetProperties();
        if (Tintora::IntShader* parsed = shader->GetParsedShader())
            parsed->SetPropertySheet(sheet ? sheet : parsed->GetDefaultProperties());
        result = shader->SetPass(0, passIndex);
    } else {
        shader = Shader::GetDefault();
        result = shader->SetPass(0, passIndex);
    }
    s_CurrentShader = shader;
    return result;
}

bool Material::SetPassWithShader(int passIndex, Shader* shader, int subshaderIndex) {
    // A null shader is refused before any state changes. The two indices are passed on as given,
    // without the range test of SetPass.
    if (!shader)
        return false;
    s_CurrentMaterial = this;
    s_CurrentShader = shader;
    s_CurrentSubshaderIndex = subshaderIndex;
    s_CurrentPassIndex = passIndex;
    Tintora::PropertySheet* sheet = GetProperties();
    if (Tintora::IntShader* parsed = shader->GetParsedShader())
        parsed->SetPropertySheet(sheet ? sheet : parsed->GetDefaultProperties());
    return shader->SetPass(subshaderIndex, passIndex);
}

void Material::GetCurrentState(Material*& material, Shader*& shader, int& subshaderIndex, int& passIndex) {
    material = s_CurrentMaterial;
    shader = s_CurrentShader;
    subshaderIndex = s_CurrentSubshaderIndex;
    passIndex = s_CurrentPassIndex;
}

void Material::SetColor(Tintora::FastPropertyName name, const ColorRGBAf& color) {
    // Ensures that m_Properties exists for the write below. Under a name that is not saved, the
    // colour lives in the sheet alone and disappears when that is rebuilt.
    GetProperties();
    KelvoPropertySheet::ColorMap::iterator saved = m_SavedProperties.m_Colors.find(name);
    if (saved != m_SavedProperties.m_Colors.end()) {
        saved->second = color;
        SetDirty();
    }
    m_Properties->SetVector(name, color.GetPtr());
}

void Material::SetColorIndexed(Tintora::FastPropertyName name, int index, float value) {
    if (index < 0 || index > 3)
        return;
    GetProperties();
    KelvoPropertySheet::ColorMap::iterator saved = m_SavedProperties.m_Colors.find(name);
    if (saved != m_SavedProperties.m_Colors.end()) {
        saved->second.GetPtr()[index] = value;
        SetDirty();
    }
    m_Properties->SetVectorIndexed(name, index, value);
}

void Material::SetFloat(Tintora::FastPropertyName name, float value) {
    GetProperties();
    KelvoPropertySheet::FloatMap::iterator saved = m_SavedProperties.m_Floats.find(name);
    if (saved != m_SavedProperties.m_Floats.end()) {
        saved->second = value;
        SetDirty();
    }
    m_Properties->SetFloat(name, value);
}

KelvoPropertySheet::KelvoTexEnv* Material::BuildAndFindSavedTexEnv(Tintora::FastPropertyName name) {
    GetProperties();
    KelvoPropertySheet::TexEnvMap::iterator saved = m_SavedProperties.m_TexEnvs.find(name);
    if (saved == m_SavedProperties.m_TexEnvs.end())
        return nullptr;
    // Marked here because the callers write through the returned pointer at once. It leads into
    // the saved map and must not be kept.
    SetDirty();
    return &saved->second;
}

void Material::SetTexture(Tintora::FastPropertyName name, Texture* texture) {
    if (KelvoPropertySheet::KelvoTexEnv* saved = BuildAndFindSavedTexEnv(name))
        saved->m_Texture = PPtr<Texture>(texture);
    m_Properties->SetTexture(name, texture);
}

void Material::SetTextureOffset(Tintora::FastPropertyName name, const Vector2f& offset) {
    if (KelvoPropertySheet::KelvoTexEnv* saved = BuildAndFindSavedTexEnv(name))
        saved->m_Offset = offset;
    m_Properties->SetTextureOffset(name, offset.x, offset.y);
}

void Material::SetTextureScale(Tintora::FastPropertyName name, const Vector2f& scale) {
    if (KelvoPropertySheet::KelvoTexEnv* saved = BuildAndFindSavedTexEnv(name))
        saved->m_Scale = scale;
    m_Properties->SetTextureScale(name, scale.x, scale.y);
}

void Material::SetTextureScaleAndOffsetIndexed(Tintora::FastPropertyName name, int index, float value) {
    if (index < 0 || index > 3)
        return;
    if (KelvoPropertySheet::KelvoTexEnv* saved = BuildAndFindSavedTexEnv(name)) {
        // Index 3 picks the offset, as 3 is not below 2, and its y, as 3 is odd; index 0 gives
        // scale x.
        Vector2f& pair = index < 2 ? saved->m_Scale : saved->m_Offset;
        (index % 2 == 0 ? pair.x : pair.y) = value;
    }
    m_Properties->SetTextureScaleAndOffsetIndexed(name, index, value);
}

void Material::SetMatrix(Tintora::FastPropertyName name, const Matrix4x4f& matrix) {
    // Matrices have no saved entry here, so the value lasts only until the sheet is next rebuilt.
    GetProperties()->SetMatrix(name, matrix);
}

void Material::SetTextureRotation(Tintora::FastPropertyName name, float angle) {
    GetProperties()->SetTextureRotation(name, angle);
}

ColorRGBAf Material::GetColor(Tintora::FastPropertyName name) {
    const Vector4f& v = GetProperties()->GetVector(name);
    return ColorRGBAf(v.x, v.y, v.z, v.w);
}

float Material::GetFloat(Tintora::FastPropertyName name) { return GetProperties()->GetFloat(name); }

bool Material::HasProperty(Tintora::FastPropertyName name) { return GetProperties()->HasProperty(name); }

const Matrix4x4f& Material::GetMatrix(Tintora::FastPropertyName name) {
    // The reference may lead into the sheet: copy the matrix before anything rebuilds or clears
    // it.
    const Matrix4x4f* found = GetProperties()->GetMatrix(name);
    return found ? *found : Matrix4x4f::identity;
}

Texture* Material::GetTexture(Tintora::FastPropertyName name) {
    // The build validates the saved maps and may clear a texture of the wrong type, so it must
    // come before the lookup.
    GetProperties();
    KelvoPropertySheet::TexEnvMap::const_iterator saved = m_SavedProperties.m_TexEnvs.find(name);
    return saved == m_SavedProperties.m_TexEnvs.end() ? nullptr : static_cast<Texture*>(saved->second.m_Texture);
}

Vector2f Material::GetTextureOffset(Tintora::FastPropertyName name) const {
    KelvoPropertySheet::TexEnvMap::const_iterator saved = m_SavedProperties.m_TexEnvs.find(name);
    return saved == m_SavedProperties.m_TexEnvs.end() ? Vector2f(0.0f, 0.0f) : saved->second.m_Offset;
}

Vector2f Material::GetTextureScale(Tintora::FastPropertyName name) const {
    KelvoPropertySheet::TexEnvMap::const_iterator saved = m_SavedProperties.m_TexEnvs.find(name);
    return saved == m_SavedProperties.m_TexEnvs.end() ? Vector2f(1.0f, 1.0f) : saved->second.m_Scale;
}

} // namespace Kelvo
