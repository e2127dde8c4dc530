#include "scripting/MonoManager.h"

#include "bindings/BindingRegistration.h"
#include "core/GameObject.h"
#include "core/Logging.h"
#include "core/ManagerContext.h"
#include "core/PathNameUtility.h"
#include "core/dynamic_bitset.h"
#include "platform/wii/File.h"
#include "scripting/MonoShim.h"
#include "scripting/ScriptingSeams.h"
#include "serialize/TransferVisitors.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/mono-gc.h>

#include <cstdlib>
#include <cstring>

namespace {
const int kMonoBehaviourClassID = 114;
const int kMonoScriptClassID = 115;
const char* const kEngineAssemblyIdentifier = "Kelvo Engine Special";

std::vector<RegisterInternalCallsFunction>* s_RegisterInternalCalls = nullptr;

char* DuplicateString(const std::string& s) {
    char* copy = static_cast<char*>(std::malloc(s.size() + 1));
    if (copy)
        std::memcpy(copy, s.c_str(), s.size() + 1);
    return copy;
}
} // namespace

char* gAssemblyPaths[3] = {nullptr, nullptr, nullptr};
std::string gMonoDomainLoadDLL;
std::string gKelvoEngineDLL;
MonoImage* gDomainLoadImage = nullptr;
MonoDomain* gCreatedDomain = nullptr;

// ---- Start-up ---------------------------------------------------------------------------------

bool InitializeMonoFromMain(const std::string& firstDirectory, const std::string& secondDirectory,
                            int argc, const char** argv) {
    mono_set_dirs(firstDirectory.c_str(), firstDirectory.c_str());

    for (int i = 0; i < 2; ++i) {
        std::free(gAssemblyPaths[i]);
        gAssemblyPaths[i] = nullptr;
    }
    gAssemblyPaths[0] = DuplicateString(firstDirectory);
    gAssemblyPaths[1] = DuplicateString(secondDirectory);
    gAssemblyPaths[2] = nullptr;
    mono_set_assembly_paths(const_cast<const char**>(gAssemblyPaths));

    gKelvoEngineDLL = AppendPathName(secondDirectory, "KelvoEngine.dll");
    gMonoDomainLoadDLL = AppendPathName(firstDirectory, "KelvoDomainLoad.exe");

    mono_set_defaults(0, mono_parse_default_optimizations(nullptr));
    if (!kelvo_mono::JitInit(gMonoDomainLoadDLL.c_str()))
        return false;

    mono_add_internal_call("KelvoEngine.KelvoDomainLoad::RegisterDomainAndLoadAssemblies",
                           reinterpret_cast<const void*>(&RegisterDomainAndLoadAssemblies));
    for (BindingRegistrationFunction registration : sMonoBindingsRegistration)
        registration();

    if (!RunJitExec(argc, argv))
        return false;
    mono_set_unhandled_exception_handler(&UnhandledExceptionHandler);
    return true;
}

bool RunJitExec(int argc, const char** argv) {
    MonoDomain* domain = mono_domain_get();
    MonoAssembly* assembly = kelvo_mono::DomainAssemblyOpen(domain, gMonoDomainLoadDLL.c_str());
    if (!assembly) {
        printf_console("Failed to open domain loading assembly\n");
        return false;
    }
    gDomainLoadImage = mono_assembly_get_image(assembly);
    mono_jit_exec(domain, assembly, argc, const_cast<char**>(argv));
    return true;
}

void RegisterDomainAndLoadAssemblies(int /*unused*/) { gCreatedDomain = mono_domain_get(); }

MonoDomain* CreateDomainAndLoadAssemblies() {
    MonoDomain* current = mono_domain_get();
    if (current && current != mono_get_root_domain())
        DoUnloadDomain(current);
    return mono_domain_get();
}

void DoUnloadDomain(MonoDomain* domain) {
    MonoDomain* root = mono_get_root_domain();
    if (!domain || domain == root)
        return;
    mono_domain_set(root, 0);
    mono_thread_pop_appdomain_ref();
    if (!gDomainLoadImage)
        return;
    MonoClass* klass = mono_class_from_name(gDomainLoadImage, "KelvoEngine", "KelvoDomainLoad");
    MonoMethod* method = klass ? mono_class_get_method_from_name(klass, "UnloadDomain", 0) : nullptr;
    if (!method)
        return;
    MonoObject* exception = nullptr;
    mono_runtime_invoke(method, nullptr, nullptr, &exception);
    if (exception)
        printf_console("Exception unloading domain\n");
}

void UnhandledExceptionHandler(MonoObject* /*exception*/) {
    printf_console("Receiving unhandled exception\n");
}

MonoAssembly* LoadAssemblyWrapper(const void* data, unsigned long size, const char* path) {
    IOTempString buffer;
    if (!data) {
        if (!ReadStringFromFile(&buffer, PathToAbsolutePath(path)))
            return nullptr;
        data = buffer.data();
        size = buffer.size();
    }
    MonoImageOpenStatus status = MONO_IMAGE_OK;
    MonoImage* image = mono_image_open_from_data_full(
        static_cast<char*>(const_cast<void*>(data)), static_cast<uint32_t>(size), 1, &status, 0);
    if (status != MONO_IMAGE_OK || !image) {
        printf_console("Failed loading assembly %s\n", path);
        return nullptr;
    }
    MonoAssembly* assembly = mono_assembly_load_from_full(image, path, &status, 0);
    mono_image_close(image);
    if (status != MONO_IMAGE_OK || !assembly) {
        printf_console("Failed loading assembly %s\n", path);
        return nullptr;
    }
    return assembly;
}

void LoadReferencedDLLs() {
    MonoDomain* domain = mono_domain_get();
    const std::string first = gAssemblyPaths[0] ? gAssemblyPaths[0] : "";
    const std::string second = gAssemblyPaths[1] ? gAssemblyPaths[1] : "";
    if (!kelvo_mono::DomainAssemblyOpen(domain, AppendPathName(second, "Boo.Lang.dll").c_str()))
        kelvo_mono::DomainAssemblyOpen(domain, AppendPathName(first, "Boo.Lang.dll").c_str());
    kelvo_mono::DomainAssemblyOpen(domain, AppendPathName(second, "KelvoScript.Lang.dll").c_str());
}

// ---- The script manager -----------------------------------------------------------------------

IMPLEMENT_CLASS(MonoManager)
IMPLEMENT_OBJECT_SERIALIZE(MonoManager)

MonoManager& GetMonoManager() { return *GetMonoManagerPtr(); }
MonoManager* GetMonoManagerPtr() {
    return static_cast<MonoManager*>(GetManagerPtrFromContext(ManagerContext::kMonoManager));
}

MonoManager::MonoManager() : m_HasCompileErrors(false) {
    ResizeAssemblyMasks(2);
    RebuildClassIDToMonoClass(nullptr, nullptr);
}

MonoManager::~MonoManager() {
    RebuildClassIDToMonoClass(nullptr, nullptr);
    RegisterLogPreprocessor(nullptr);
}

template <class TransferFunction> void MonoManager::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.Transfer(m_Scripts, "m_Scripts");
    transfer.Transfer(m_HasCompileErrors, "m_HasCompileErrors");
    transfer.Align();
    transfer.Transfer(m_EngineDllModDate, "m_EngineDllModDate");
    transfer.Transfer(m_CustomDlls, "m_CustomDlls");
    transfer.Transfer(m_AssemblyNames, "m_AssemblyNames");
    transfer.Transfer(m_AssemblyIdentifiers, "m_AssemblyIdentifiers");
}

void MonoManager::AwakeFromLoad(bool /*awakeFromLoad*/) {
    SetAssemblyName(0, gKelvoEngineDLL, kEngineAssemblyIdentifier);
    LoadAllNecessaryAssemblies();
    RegisterLogPreprocessor(&ExtractMonoException);
}

int MonoManager::LoadAllNecessaryAssemblies() {
    dynamic_bitset mask(m_AssemblyNames.size());
    if (mask.size() > 0)
        mask[0] = true;
    for (size_t i = 2; i < m_AssemblyNames.size(); ++i)
        if (IsFileCreated(GetAssemblyPath(static_cast<int>(i))))
            mask[i] = true;
    return ReloadAssembly(mask);
}

int MonoManager::ReloadAssembly(const dynamic_bitset& mask) {
    RemoveErrorWithIdentifierFromConsole(GetInstanceID());
    if (!m_ScriptImages.empty())
        DebugStringToFile("Reload Assembly may not be called multiple times in the player", 0,
                          "MonoManager", 659, kLogError);

    std::vector<SInt32> behaviours;
    if (Object::ClassIDToRTTI(kMonoBehaviourClassID))
        Object::FindAllDerivedObjects(kMonoBehaviourClassID, &behaviours);
    for (SInt32 id : behaviours)
        if (Object* behaviour = Object::IDToPointer(id))
            ReleaseMonoBehaviourInstance(behaviour);

    std::vector<Object*> objects;
    Object::FindObjectsOfType(Object::GetClassIDStatic(), &objects);
    for (Object* object : objects)
        if (object->GetCachedMonoObject())
            object->SetCachedMonoObject(nullptr);

    MonoDomain* domain = CreateDomainAndLoadAssemblies();
    if (!domain)
        return kEngineAssemblyMissing;

    LoadAssemblies(mask);

    bool failed = false;
    for (size_t i = 0; i < m_AssemblyNames.size() && i < mask.size(); ++i) {
        if (!mask.test(i))
            continue;
        if (i < m_ScriptImages.size() && m_ScriptImages[i])
            continue;
        std::string message = "Loading script assembly \"" + m_AssemblyNames[i] + "\" failed!";
        DebugStringToFile(message, 0, "MonoManager", 732, 0x44, nullptr, GetInstanceID());
        failed = true;
    }

    mono_gc_collect(mono_gc_max_generation());

    if (m_ScriptImages.empty() || !m_ScriptImages[0]) {
        for (MonoImage*& image : m_ScriptImages)
            image = nullptr;
        RebuildClassIDToMonoClass(nullptr, nullptr);
        RebuildCommonMonoClasses(nullptr);
        return kEngineAssemblyMissing;
    }

    RebuildClassIDToMonoClass(m_ScriptImages[0], m_ScriptImages.size() > 1 ? m_ScriptImages[1] : nullptr);
    RebuildCommonMonoClasses(m_ScriptImages[0]);

    if (Object::ClassIDToRTTI(kMonoScriptClassID)) {
        std::vector<Object*> scripts;
        Object::FindObjectsOfType(kMonoScriptClassID, &scripts);
        for (Object* script : scripts)
            RebuildMonoScript(script, mono_domain_get(), this);
    }

    for (SInt32 id : behaviours) {
        Object* behaviour = Object::IDToPointer(id);
        if (!behaviour)
            continue;
        RebuildMonoBehaviourInstance(behaviour);
        if (Kelvo::Component* component = dynamic_pptr_cast<Kelvo::Component>(behaviour))
            if (Kelvo::GameObject* go = component->GetGameObjectPtr())
                go->SetSupportedMessagesDirty();
    }
    return failed ? kSomeAssemblyFailed : kLoadedAll;
}

void MonoManager::LoadAssemblies(const dynamic_bitset& mask) {
    LoadReferencedDLLs();
    for (size_t i = 0; i < m_AssemblyNames.size(); ++i) {
        if (i < mask.size() && mask.test(i)) {
            if (m_ScriptImages.size() < i + 1)
                m_ScriptImages.resize(i + 1, nullptr);
            m_ScriptImages[i] = nullptr;
            MonoAssembly* assembly = LoadAssemblyWrapper(nullptr, 0, GetAssemblyPath(static_cast<int>(i)).c_str());
            m_ScriptImages[i] = assembly ? mono_assembly_get_image(assembly) : nullptr;
        } else if (i < m_ScriptImages.size()) {
            m_ScriptImages[i] = nullptr;
        }
        if (i == 1)
            for (const std::string& path : GetCustomDlls())
                LoadAssemblyWrapper(nullptr, 0, path.c_str());
    }
    for (MonoImage*& image : m_ScriptImages) {
        if (image && !mono_assembly_preload_references(image)) {
            printf_console("Failed loading references\n");
            image = nullptr;
        }
    }
}

void MonoManager::SetAssemblyName(int index, const std::string& path, const std::string& identifier) {
    if (index < 0)
        return;
    size_t at = static_cast<size_t>(index);
    if (at >= m_AssemblyNames.size()) {
        m_AssemblyNames.resize(at + 1);
        m_AssemblyIdentifiers.resize(at + 1);
    }
    m_AssemblyNames[at] = path;
    m_AssemblyIdentifiers[at] = identifier;
}

std::string MonoManager::GetAssemblyPath(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_AssemblyNames.size())
        return std::string();
    return m_AssemblyNames[static_cast<size_t>(index)];
}

void MonoManager::ResizeAssemblyMasks(int /*count*/) {
    m_AssemblyNames.clear();
    m_AssemblyIdentifiers.clear();
}

void MonoManager::SetRegisterInternalCalls(RegisterInternalCallsFunction function) {
    if (!s_RegisterInternalCalls)
        s_RegisterInternalCalls = new std::vector<RegisterInternalCallsFunction>();
    if (s_RegisterInternalCalls)
        s_RegisterInternalCalls->push_back(function);
}

const std::vector<RegisterInternalCallsFunction>* MonoManager::GetRegisterInternalCalls() {
    return s_RegisterInternalCalls;
}
