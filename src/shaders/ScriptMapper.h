#pragma once
// The global manager that finds shaders and texts by name: every shader, text script and
// shader include the game uses, stored with its name by the game's build. The player only looks
// names up (and a destroyed shader removes itself); old shader names map to current ones.
#include "core/GameManager.h"
#include "core/PPtr.h"

#include <map>
#include <string>
#include <vector>

class Shader;
class TextAsset;
namespace Tintora {
class IntShader;
}

// Names of assets of one class: the stored object-to-name container and the name-to-object
// index rebuilt from it after every read.
template <class T, class Container> class NameToObjectMap {
public:
    typedef std::multimap<std::string, PPtr<T>> NameToObject;

    explicit NameToObjectMap(Object* owner) : m_Owner(owner) {}

    // The last ordinary object of that name that loads; an object with hide flags 13 only when
    // none was found before it. Null when none loads.
    T* Find(const std::string& name) const;
    // Every name stored for the object, in order.
    void FindAll(PPtr<T> object, std::vector<std::string>& out) const;
    // Forgets every entry of the object; true when one was removed.
    bool Remove(PPtr<T> object);
    void Rebuild();

    const Container& GetObjectToName() const { return m_ObjectToName; }
    Container& GetObjectToName() { return m_ObjectToName; }

    static const char* GetTypeString() { return "NameToObjectMap"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

private:
    Container m_ObjectToName;
    NameToObject m_NameToObject;
    Object* m_Owner;
};

class ScriptMapper : public GlobalGameManager {
    REGISTER_DERIVED_CLASS(ScriptMapper, GlobalGameManager, 94)
    DECLARE_OBJECT_SERIALIZE()
public:
    typedef NameToObjectMap<Shader, std::map<PPtr<Shader>, std::string>> Shaders;
    typedef NameToObjectMap<TextAsset, std::map<PPtr<TextAsset>, std::string>> TextScripts;
    typedef NameToObjectMap<TextAsset, std::multimap<PPtr<TextAsset>, std::string>> ShaderIncludes;

    ScriptMapper();
    ~ScriptMapper() override;

    // The shader of that name, or of the current name of an old one; null when none loads.
    Shader* GetShader(const std::string& name);
    // True when the shader had an entry.
    bool RemoveShader(Shader& shader);
    // Appends the texts that the script includes, in order, leaving out names that are no text.
    void GetIncludedScripts(TextAsset& script, std::vector<PPtr<TextAsset>>& out);

    Shaders& GetShaders() { return m_Shaders; }
    TextScripts& GetTextScripts() { return m_TextScripts; }
    ShaderIncludes& GetShaderIncludes() { return m_ShaderIncludes; }

private:
    Shaders m_Shaders;
    TextScripts m_TextScripts;
    ShaderIncludes m_ShaderIncludes;
};

// Old shader names and the names that replaced them.
struct BackwardsCompatShaderName {
    const char* oldName;
    const char* currentName;
};
enum { kBackwardsCompatShaderNameCount = 30 };
extern const BackwardsCompatShaderName kBackwardsCompatShaderNames[kBackwardsCompatShaderNameCount];

ScriptMapper& GetScriptMapper();
// Null while there is none.
ScriptMapper* GetScriptMapperPtr();

// The parsed form of the shader of that name, parsed first when a reload left it pending; null
// when there is no such shader or no script mapper.
Tintora::IntShader* FindTintoraShader(const std::string& name);
