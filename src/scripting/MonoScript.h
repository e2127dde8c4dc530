#pragma once
// The asset that stands for one script class of the game: it resolves the managed class in
// the loaded assemblies, classifies it, caches its methods by name and builds the method table
// through which script components dispatch the engine's callbacks and the game-object
// messages, reporting every signature the engine cannot call as a script error.
#include "shaders/TextAsset.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

typedef struct _MonoClass MonoClass;
typedef struct _MonoMethod MonoMethod;
typedef struct _MonoDomain MonoDomain;
class MonoManager;
struct CommonMonoClasses;

struct compare_cstring {
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

class MonoScript : public TextAsset {
    REGISTER_DERIVED_CLASS(MonoScript, TextAsset, 115)
    DECLARE_OBJECT_SERIALIZE()
public:
    enum ScriptType {
        kScriptTypeNotInitialized = -1,
        kScriptTypeMonoBehaviour = 0,
        kScriptTypeScriptableObject = 1,
        kScriptTypeInvalid = 2,
        kScriptTypeEditorScript = 3,
        kScriptTypeClassNotFound = 4,
    };
    // Indexes of the method table's fixed part; index kFirstMessage + n holds message n.
    enum MethodIndex {
        kUpdate = 0, kLateUpdate, kFixedUpdate, kAwake, kStartPlain, kMainPlain, kRenderObject,
        kPreCullObject, kPreRender, kPostRender, kOnEnable, kOnDisable, kStart, kMain, kRenderImage,
        kDrawGizmos, kSceneGUI, kOnGUI, kValidate, kSerializeNetworkView, kNetworkInstantiate,
        kFirstMessage,
    };
    typedef std::vector<MonoMethod*> Methods;
    // Names are heap copies owned by the cache.
    typedef std::map<const char*, MonoMethod*, compare_cstring> MethodCache;

    MonoScript();
    ~MonoScript() override;
    void AwakeFromLoad(bool awakeFromLoad) override;
    std::string GetScriptClassName() const override { return m_ClassName; }

    // "KelvoEngine" or "KelvoEditor" for the engine's and editor's assemblies; the game's
    // classes live in the global namespace.
    std::string GetNameSpace() const;
    void Init(const char* text, unsigned long length, const std::string& className,
              const std::string& assemblyIdentifier, bool isEditorScript);
    bool Rebuild(MonoClass* klass, MonoDomain* domain, MonoManager& manager);
    MonoMethod* FindMethod(const char* name) const;

    MonoClass* GetClass() const { return m_Class; }
    int GetScriptType() const { return m_ScriptType; }
    const std::string& GetAssemblyIdentifier() const { return m_AssemblyIdentifier; }
    bool IsEditorScript() const { return m_IsEditorScript; }
    Methods& GetMethods() { return m_Methods; }
    MethodCache& GetMethodCache() { return m_MethodCache; }

private:
    MonoClass* m_Class;
    Methods m_Methods;
    MethodCache m_MethodCache;
    std::string m_ClassName;
    std::string m_AssemblyIdentifier;
    int m_ScriptType;
    bool m_IsEditorScript;
};

// The names the fixed part of the method table looks up, ending in null.
extern const char* const kMethodNames[];

void ClearMethodCache(MonoScript::MethodCache& cache);
// The class's methods of that staticness and those of its ancestors, up to the engine's
// MonoBehaviour; the most derived method of a name wins.
void BuildMethodCache(MonoScript::MethodCache& cache, MonoClass* klass, bool isStatic,
                      const CommonMonoClasses& common);
// Declaration order, then the parents up to the root.
MonoMethod* FindMethod(MonoClass* klass, const char* name, bool isStatic);
MonoMethod* FindVoidMethod(MonoClass* klass, const char* name);
bool IsCoroutine(MonoMethod* method, const CommonMonoClasses& common);
bool Check1MethodParameters(MonoMethod* method, MonoClass* expected, MonoScript& script, MonoManager& manager);
bool Check2MethodParameters(MonoMethod* method, MonoClass* expected1, MonoClass* expected2, MonoScript& script,
                            MonoManager& manager);
bool CheckMessageParameters(MonoMethod* method, int messageID, MonoScript& script, MonoManager& manager);
