#pragma once
// The script runtime: its start-up from the data folder, and the script manager that loads the
// game's assemblies when the global settings are read.
#include "core/DateTime.h"
#include "core/GameManager.h"
#include "core/PPtr.h"
#include "scripting/CommonMonoClasses.h"

#include <set>
#include <string>
#include <vector>

typedef struct _MonoImage MonoImage;
typedef struct _MonoDomain MonoDomain;
typedef struct _MonoAssembly MonoAssembly;
typedef struct _MonoObject MonoObject;
typedef struct _MonoClass MonoClass;
typedef struct _MonoMethod MonoMethod;
typedef struct MonoVTable MonoVTable;
class MonoScript;
class dynamic_bitset;

template <> inline const char* PPtrTypeString<MonoScript>() { return "PPtr<MonoScript>"; }

// ---- Start-up ----
// The two assembly search directories and the null that ends the list.
extern char* gAssemblyPaths[3];
extern std::string gMonoDomainLoadDLL;
extern std::string gKelvoEngineDLL;
extern MonoImage* gDomainLoadImage;
extern MonoDomain* gCreatedDomain;

// Brings the runtime up, registers the domain loader's call and every binding family on the
// list below, and runs the domain loader. False when the runtime did not start.
bool InitializeMonoFromMain(const std::string& firstDirectory, const std::string& secondDirectory,
                            int argc, const char** argv);
bool RunJitExec(int argc, const char** argv);
void RegisterDomainAndLoadAssemblies(int unused);
MonoDomain* CreateDomainAndLoadAssemblies();
void DoUnloadDomain(MonoDomain* domain);
void UnhandledExceptionHandler(MonoObject* exception);
MonoAssembly* LoadAssemblyWrapper(const void* data, unsigned long size, const char* path);
void LoadReferencedDLLs();

typedef void (*RegisterInternalCallsFunction)();
// Checks the layouts native code shares with the engine assembly; stops the player on a difference.
typedef void (*EngineLayoutCheckFunction)(MonoImage* engineImage);

class MonoManager : public GlobalGameManager {
    REGISTER_DERIVED_CLASS(MonoManager, GlobalGameManager, 116)
    DECLARE_OBJECT_SERIALIZE()
public:
    // ReloadAssembly's results.
    enum { kLoadedAll = 0, kSomeAssemblyFailed = 1, kEngineAssemblyMissing = 2 };

    MonoManager();
    ~MonoManager() override;
    void AwakeFromLoad(bool awakeFromLoad) override;

    int LoadAllNecessaryAssemblies();
    int ReloadAssembly(const dynamic_bitset& mask);
    void LoadAssemblies(const dynamic_bitset& mask);
    void SetAssemblyName(int index, const std::string& path, const std::string& identifier);
    std::string GetAssemblyPath(int index) const;
    std::set<std::string> GetCustomDlls() const { return m_CustomDlls; }
    void ResizeAssemblyMasks(int count);

    // ---- Managed class tables ----
    // The managed class of every registered engine class ID: that of its nearest ancestor
    // with a same-named class in the engine assembly. No engine image leaves only nulls.
    void RebuildClassIDToMonoClass(MonoImage* engineImage, MonoImage* editorImage);
    // Null for an ID outside the table.
    MonoClass* ClassIDToMonoClass(int classID) const;
    // The common classes and helper methods of the engine assembly, looked up once.
    void RebuildCommonMonoClasses();
    const CommonMonoClasses& GetCommonClasses() const { return m_CommonScriptingClasses; }
    MonoClass* GetBuiltinMonoClass(const char* name);
    MonoMethod* GetStaticMonoMethodRequire(const char* className, const char* methodName);
    MonoMethod* GetStaticMonoMethodDontRequireHack(const char* className, const char* methodName);
    // The first loaded image that has the class wins.
    MonoClass* GetMonoClass(const char* className, const char* nameSpace = "KelvoEngine") const;
    int GetAssemblyIndexFromIdentifier(const std::string& identifier) const;
    MonoClass* GetMonoClassWithAssemblyIdentifier(const std::string& className, const std::string& nameSpace,
                                                  const std::string& identifier) const;
    int GetAssemblyIndexFromImage(MonoImage* image) const;
    // Whether the assembly of that identifier is on the disc but was refused by the runtime
    // (cut short or damaged) at the last load: its scripts' classes are missing for that reason.
    bool IsAssemblyRefused(const std::string& identifier) const;
    // A new object of the class in the current domain, no constructor run.
    MonoObject* CreateInstance(const char* className, const char* nameSpace);
    MonoObject* CreateInstance(MonoClass* klass);
    // The first registered script of that class name, or of that managed class; references
    // that no longer resolve are dropped on the way.
    MonoScript* FindRuntimeScript(const std::string& className);
    MonoScript* FindRuntimeScript(MonoClass* klass);
    void AddScript(PPtr<MonoScript> script) { m_Scripts.insert(script); }
    MonoImage* GetEngineImage() const { return m_ScriptImages.empty() ? nullptr : m_ScriptImages[0]; }

    // Read-only views for the callers that list what is loaded.
    const std::vector<MonoImage*>& GetScriptImages() const { return m_ScriptImages; }
    const std::vector<std::string>& GetAssemblyNames() const { return m_AssemblyNames; }
    const std::vector<std::string>& GetAssemblyIdentifiers() const { return m_AssemblyIdentifiers; }
    const std::set<PPtr<MonoScript>>& GetScripts() const { return m_Scripts; }
    bool GetHasCompileErrors() const { return m_HasCompileErrors; }

    // Filled by the bindings' static initialisers: each family's export function, which the
    // runtime's start calls, and the layout check, which RebuildCommonMonoClasses runs on the
    // engine assembly. The script runtime knows the bindings only through these.
    static void SetRegisterInternalCalls(RegisterInternalCallsFunction function);
    static const std::vector<RegisterInternalCallsFunction>* GetRegisterInternalCalls();
    static void SetEngineLayoutCheck(EngineLayoutCheckFunction function);
    static EngineLayoutCheckFunction GetEngineLayoutCheck();

private:
    std::vector<MonoImage*> m_ScriptImages;
    std::vector<bool> m_RefusedAssemblies; // by assembly index
    std::vector<std::string> m_AssemblyNames;
    std::vector<std::string> m_AssemblyIdentifiers;
    std::set<std::string> m_CustomDlls;
    DateTime m_EngineDllModDate;
    std::set<PPtr<MonoScript>> m_Scripts;
    std::vector<MonoClass*> m_ClassIDToMonoClass;
    std::vector<MonoVTable*> m_ClassIDToVTable;
    CommonMonoClasses m_CommonScriptingClasses;
    bool m_HasCompileErrors;
};

// The tables of the current script manager, for the wrapper creation on the hot path; reset by
// the manager's destructor. Both hold gClassIDTableSize entries.
extern MonoClass** gClassIDToClass;
extern MonoVTable** gClassIDToVTable;
extern int gClassIDTableSize;

// The engine class ID a managed class stands for (a script class: MonoBehaviour's), or -1.
int GetClassIDFromMonoClass(MonoClass* klass);
MonoClass* CalculateMonoClassRecurse(int classID, MonoImage* engineImage, MonoImage* editorImage,
                                     MonoClass* objectClass);

// Calls a static method of the engine assembly (or the editor's) by name; an exception is
// logged and gives null, as does a missing class or method.
MonoObject* CallStaticMonoMethod(const char* className, const char* methodName, void** arguments);
MonoObject* CallStaticMonoMethod(MonoMethod* method, void** arguments);
// Calls a method with no argument or one, checking the argument against the parameter; what
// cannot be passed directly goes through the managed reflection helpers.
MonoObject* CallMethodChecked(MonoClass* klass, MonoObject* instance, MonoMethod* method,
                              MonoObject* argument, const Object* context);

MonoManager& GetMonoManager();
MonoManager* GetMonoManagerPtr();
