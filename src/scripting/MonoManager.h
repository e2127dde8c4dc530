#pragma once
// The script runtime: its start-up from the data folder, and the script manager that loads the
// game's assemblies when the global settings are read.
#include "core/DateTime.h"
#include "core/GameManager.h"
#include "core/PPtr.h"

#include <set>
#include <string>
#include <vector>

typedef struct _MonoImage MonoImage;
typedef struct _MonoDomain MonoDomain;
typedef struct _MonoAssembly MonoAssembly;
typedef struct _MonoObject MonoObject;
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

// Brings the runtime up, registers every internal call and runs the domain loader. False when
// the runtime did not start.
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

    // Read-only views for the callers that list what is loaded.
    const std::vector<MonoImage*>& GetScriptImages() const { return m_ScriptImages; }
    const std::vector<std::string>& GetAssemblyNames() const { return m_AssemblyNames; }
    const std::vector<std::string>& GetAssemblyIdentifiers() const { return m_AssemblyIdentifiers; }
    const std::set<PPtr<MonoScript>>& GetScripts() const { return m_Scripts; }
    bool GetHasCompileErrors() const { return m_HasCompileErrors; }

    // Used by the binding families' static initialisers.
    static void SetRegisterInternalCalls(RegisterInternalCallsFunction function);
    static const std::vector<RegisterInternalCallsFunction>* GetRegisterInternalCalls();

private:
    std::vector<MonoImage*> m_ScriptImages;
    std::vector<std::string> m_AssemblyNames;
    std::vector<std::string> m_AssemblyIdentifiers;
    std::set<std::string> m_CustomDlls;
    DateTime m_EngineDllModDate;
    std::set<PPtr<MonoScript>> m_Scripts;
    bool m_HasCompileErrors;
};

MonoManager& GetMonoManager();
MonoManager* GetMonoManagerPtr();
