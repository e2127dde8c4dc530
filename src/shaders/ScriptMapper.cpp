/*
 * Resolves shader and text names to objects for the rest of the game. Each name map keeps the
 * stored object-to-name container and a reverse index by name; lookups by name use the index, so
 * it has to be rebuilt after the container is read or changed directly. Shader lookups try the
 * name as given, then a table of old names, and the free function at the end also finishes a
 * pending parse before it hands out the parsed shader.
 */
#include "shaders/ScriptMapper.h"

#include "core/ManagerContext.h"
#include "serialize/TransferVisitors.h"
#include "shaders/Shader.h"
#include "shaders/TextAsset.h"

#include <cstring>

// Old names must match exactly, leading space included. The row count must equal the declared
// constant: with fewer rows the rest would hold null names, which the strcmp in GetShader cannot
// take.
const BackwardsCompatShaderName kBackwardsCompatShaderNames[kBackwardsCompatShaderNameCount] = {
    {" VertexLit", "VertexLit"},
    {" Diffuse", "Diffuse"},
    {" Glossy", "Specular"},
    {" Bumped", "Bumped Diffuse"},
    {" BumpedSpecular", "Bumped Specular"},
    {"ParallaxBump/Diffuse", "Parallax Diffuse"},
    {"ParallaxBump/Specular", "Parallax Specular"},
    {"Alpha/VertexLit", "Transparent/VertexLit"},
    {"Alpha/Diffuse", "Transparent/Diffuse"},
    {"Alpha/Glossy", "Transparent/Specular"},
    {"Alpha/Bumped", "Transparent/Bumped Diffuse"},
    {"Alpha/BumpedSpecular", "Transparent/Bumped Specular"},
    {"ParallaxBump/AlphaDiffuse", "Transparent/Parallax Diffuse"},
    {"ParallaxBump/AlphaSpecular", "Transparent/Parallax Specular"},
    {"Reflective/Glossy", "Reflective/Specular"},
    {"Reflective/Bumped", "Reflective/Bumped Diffuse"},
    {"Reflective/BumpedSpecular", "Reflective/Bumped Specular"},
    {"ParallaxBump/ReflectDiffuse", "Reflective/Parallax Diffuse"},
    {"ParallaxBump/ReflectSpecular", "Reflective/Parallax Specular"},
    {"Lightmapped/Glossy", "Lightmapped/Specular"},
    {"Lightmapped/Bumped", "Lightmapped/Bumped Diffuse"},
    {"Lightmapped/BumpedSpecular", "Lightmapped/Bumped Specular"},
    {"Self-Illumin/Glossy", "Self-Illumin/Specular"},
    {"Self-Illumin/Bumped", "Self-Illumin/Bumped Diffuse"},
    {"Self-Illumin/BumpedSpecular", "Self-Illumin/Bumped Specular"},
    {"ParallaxBump/IlluminDiffuse", "Self-Illumin/Parallax Diffuse"},
    {"ParallaxBump/IlluminSpecular", "Self-Illumin/Parallax Specular"},
    {" DiffuseDetail", "Diffuse Detail"},
    {" Diffuse (fast)", "Diffuse Fast"},
    {" Decal", "Decal"},
};

namespace {
// Built-in objects carry hide flags 1, 4 and 8.
const int kBuiltinHideFlags = 13;
} // namespace

template <class T, class Container>
T* NameToObjectMap<T, Container>::Find(const std::string& name) const {
    T* result = nullptr;
    auto range = m_NameToObject.equal_range(name);
    for (auto i = range.first; i != range.second; ++i) {
        T* object = i->second;
        if (!object)
            continue;
        // All three flag bits must be set to count as built-in: flags 9 give 9 & 13 = 9, so that
        // object is ordinary and replaces an earlier result. A built-in one gives 13 and is taken
        // only while result is still null.
        if ((object->GetHideFlags() & kBuiltinHideFlags) != kBuiltinHideFlags || !result)
            result = object;
    }
    return result;
}

template <class T, class Container>
void NameToObjectMap<T, Container>::FindAll(PPtr<T> object, std::vector<std::string>& out) const {
    auto range = m_ObjectToName.equal_range(object);
    for (auto i = range.first; i != range.second; ++i)
        out.push_back(i->second);
}

template <class T, class Container> bool NameToObjectMap<T, Container>::Remove(PPtr<T> object) {
    const size_t before = m_NameToObject.size();
    // The index is keyed by name, so finding an object means walking all of it; erase returns the
    // next entry, which keeps the loop valid.
    for (auto i = m_NameToObject.begin(); i != m_NameToObject.end();) {
        if (i->second == object)
            i = m_NameToObject.erase(i);
        else
            ++i;
    }
    m_ObjectToName.erase(object);
    // The owner is marked dirty even when nothing matched.
    if (m_Owner)
        m_Owner->SetDirty();
    return m_NameToObject.size() < before;
}

template <class T, class Container> void NameToObjectMap<T, Container>::Rebuild() {
    m_NameToObject.clear();
    // Entries with equal names keep the container's object order, and that decides which one Find
    // meets last.
    for (const auto& entry : m_ObjectToName)
        m_NameToObject.insert(std::make_pair(entry.second, entry.first));
}

template <class T, class Container>
template <class TransferFunction>
void NameToObjectMap<T, Container>::Transfer(TransferFunction& transfer) {
    // Only the container is stored; the index is derived from it, so writing leaves the index
    // alone.
    transfer.Transfer(m_ObjectToName, "m_ObjectToName");
    if (transfer.IsReading())
        Rebuild();
}

IMPLEMENT_CLASS(ScriptMapper)

ScriptMapper::ScriptMapper() : m_Shaders(this), m_TextScripts(this), m_ShaderIncludes(this) {}
ScriptMapper::~ScriptMapper() {}

template <class TransferFunction> void ScriptMapper::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.Transfer(m_Shaders, "m_Shaders");
    transfer.Transfer(m_TextScripts, "m_TextScripts");
    transfer.Transfer(m_ShaderIncludes, "m_ShaderIncludes");
}
IMPLEMENT_OBJECT_SERIALIZE(ScriptMapper)

Shader* ScriptMapper::GetShader(const std::string& name) {
    if (Shader* shader = m_Shaders.Find(name))
        return shader;
    // Reached only when the given name finds nothing, so a shader stored under an old name still
    // wins. For example, " Glossy" is looked up again as "Specular"; the second lookup does not go
    // through the table again.
    for (const BackwardsCompatShaderName& entry : kBackwardsCompatShaderNames)
        if (strcmp(name.c_str(), entry.oldName) == 0)
            return m_Shaders.Find(entry.currentName);
    return nullptr;
}

bool ScriptMapper::RemoveShader(Shader& shader) { return m_Shaders.Remove(PPtr<Shader>(&shader)); }

void ScriptMapper::GetIncludedScripts(TextAsset& script, std::vector<PPtr<TextAsset>>& out) {
    std::vector<std::string> names;
    // Includes are stored as names, so each needs a second lookup among the text scripts. With
    // three names of which one finds no text, out grows by two.
    m_ShaderIncludes.FindAll(PPtr<TextAsset>(&script), names);
    out.reserve(out.size() + names.size());
    for (const std::string& name : names)
        if (TextAsset* text = m_TextScripts.Find(name))
            out.push_back(PPtr<TextAsset>(text));
}

ScriptMapper* GetScriptMapperPtr() {
    return static_cast<ScriptMapper*>(GetManagerPtrFromContext(ManagerContext::kScriptMapper));
}

// Requires an existing manager, since the pointer is not checked; use GetScriptMapperPtr where
// there may be none.
ScriptMapper& GetScriptMapper() { return *GetScriptMapperPtr(); }

Tintora::IntShader* FindTintoraShader(const std::string& name) {
    ScriptMapper* mapper = GetScriptMapperPtr();
    Shader* shader = mapper ? mapper->GetShader(name) : nullptr;
    if (!shader)
        return nullptr;
    // The parsed form is fetched only after this step, so the caller gets the result of the parse
    // done here.
    if (shader->IsParsePending()) {
        shader->Parse(shader->GetScript().c_str());
        shader->PostLoad();
    }
    return shader->GetParsedShader();
}
