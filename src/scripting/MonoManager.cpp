/*
 * Starts the managed runtime, loads the script assemblies and gives native code its way to managed
 * classes and methods. Start-up has to run before the manager awakes, since it fills the paths
 * from which the engine and language assemblies are loaded. A load drops managed instances, fills
 * the image slots, rebuilds the class tables and then rebinds scripts and behaviours, in that
 * order, as each step uses the one before. Assembly names, identifiers, images and refusal flags
 * share one index, with the engine assembly in slot 0. The call helpers at the end check arguments
 * and log managed exceptions instead of passing them on.
 */
#include "scripting/MonoManager.h"

#include "core/GameObject.h"
#include "core/Logging.h"
#include "core/ManagerContext.h"
#include "core/PathNameUtility.h"
#include "core/dynamic_bitset.h"
#include "platform/wii/File.h"
#include "core/StringHelpers.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoScript.h"
#include "scripting/MonoShim.h"
#include "scripting/MonoUtility.h"
#include "scripting/ScriptComponentSupportImpl.h"
#include "serialize/TransferVisitors.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/mono-gc.h>
#include <mono/metadata/object.h>
#include <mono/metadata/reflection.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
// Used to find the live behaviours and scripts during a load; the IDs have to match those the
// native classes are registered under.
const int kMonoBehaviourClassID = 114;
const int kMonoScriptClassID = 115;
// Identifier given to slot 0; GetAssemblyIndexFromIdentifier finds the engine assembly by it, so
// scripts that refer to the engine must carry the same text.
const char* const kEngineAssemblyIdentifier = "Kelvo Engine Special";

// Allocated at the first registration. As a plain null pointer it is ready before dynamic
// initialisers run, so static objects elsewhere may register in whatever order they are built.
std::vector<RegisterInternalCallsFunction>* s_RegisterInternalCalls = nullptr;
EngineLayoutCheckFunction s_EngineLayoutCheck = nullptr;

// Copies with malloc, terminator included, so the result has to be released with std::free. Gives
// null when memory runs out.
char* DuplicateString(const std::string& s) {
    char* copy = static_cast<char*>(std::malloc(s.size() + 1));
    if (copy)
        std::memcpy(copy, s.c_str(), s.size() + 1);
    return copy;
}
} // namespace

// Two owned strings and a closing null. The runtime gets the array without a count, so the last
// entry has to stay null.
char* gAssemblyPaths[3] = {nullptr, nullptr, nullptr};
std::string gMonoDomainLoadDLL;
std::string gKelvoEngineDLL;
// Set by RunJitExec and used by DoUnloadDomain to find the managed unload method; null until the
// loader assembly has been opened.
MonoImage* gDomainLoadImage = nullptr;
MonoDomain* gCreatedDomain = nullptr;
// Views into the current manager's vectors, not owned here. RebuildClassIDToMonoClass resets them
// each time and the destructor clears them; an index has to be below gClassIDTableSize.
MonoClass** gClassIDToClass = nullptr;
MonoVTable** gClassIDToVTable = nullptr;
int gClassIDTableSize = 0;

// ---- Start-up ---------------------------------------------------------------------------------

bool InitializeMonoFromMain(const std::string& firstDirectory, const std::string& secondDirectory,
                            int argc, const char** argv) {
    mono_set_dirs(firstDirectory.c_str(), firstDirectory.c_str());

    // Frees the copies of an earlier call before new ones are stored; on the first call both
    // entries are null, which std::free accepts.
    for (int i = 0; i < 2; ++i) {
        std::free(gAssemblyPaths[i]);
        gAssemblyPaths[i] = nullptr;
    }
    gAssemblyPaths[0] = DuplicateString(firstDirectory);
    gAssemblyPaths[1] = DuplicateString(secondDirectory);
    gAssemblyPaths[2] = nullptr;
    mono_set_assembly_paths(const_cast<const char**>(gAssemblyPaths));

    // The two files live in different directories: the engine assembly in the second, the domain
    // loader in the first. AwakeFromLoad reads the engine path later, so it has to be set by then.
    gKelvoEngineDLL = AppendPathName(secondDirectory, "KelvoEngine.dll");
    gMonoDomainLoadDLL = AppendPathName(firstDirectory, "KelvoDomainLoad.exe");

    // Runtime defaults take effect when the JIT starts, so they are set before JitInit.
    mono_set_defaults(0, mono_parse_default_optimizations(nullptr));
    if (!kelvo_mono::JitInit(gMonoDomainLoadDLL.c_str()))
        return false;

    // Internal calls have to be known before RunJitExec starts managed code, which could otherwise
    // reach an extern method with no native function behind it.
    mono_add_internal_call("KelvoEngine.KelvoDomainLoad::RegisterDomainAndLoadAssemblies",
                           reinterpret_cast<const void*>(&RegisterDomainAndLoadAssemblies));
    // Each family registers its own names, so the order of the list does not matter.
    if (const std::vector<RegisterInternalCallsFunction>* registrations = MonoManager::GetRegisterInternalCalls())
        for (RegisterInternalCallsFunction registration : *registrations)
            registration();

    // Comes after the registrations and before the handler and the script component support, which
    // are installed only if the loader program ran.
    if (!RunJitExec(argc, argv))
        return false;
    mono_set_unhandled_exception_handler(&UnhandledExceptionHandler);
    InstallScriptComponentSupport();
    return true;
}

// Opens the domain loader assembly in the current domain and runs it with the given arguments. A
// false result stops InitializeMonoFromMain.
bool RunJitExec(int argc, const char** argv) {
    MonoDomain* domain = mono_domain_get();
    MonoAssembly* assembly = kelvo_mono::DomainAssemblyOpen(domain, gMonoDomainLoadDLL.c_str());
    if (!assembly) {
        printf_console("Failed to open domain loading assembly\n");
        return false;
    }
    // Kept beyond this call because DoUnloadDomain looks up its managed method in this image.
    gDomainLoadImage = mono_assembly_get_image(assembly);
    if (!kelvo_mono::JitExec(domain, assembly, argc, const_cast<char**>(argv))) {
        printf_console("Failed to open domain loading assembly\n");
        return false;
    }
    return true;
}

// Called from managed code: notes the domain that is current at that moment. It loads no
// assemblies itself; ReloadAssembly does that.
void RegisterDomainAndLoadAssemblies(int /*unused*/) { gCreatedDomain = mono_domain_get(); }

// Unloads the current domain unless it is the root, and returns whichever domain is current
// afterwards. DoUnloadDomain switches to the root first, so after an unload new assemblies go
// there.
MonoDomain* CreateDomainAndLoadAssemblies() {
    MonoDomain* current = mono_domain_get();
    if (current && current != mono_get_root_domain())
        DoUnloadDomain(current);
    return mono_domain_get();
}

// Leaves the given domain and asks the managed loader to unload it. Null and the root domain are
// ignored, since the root has to live as long as the runtime.
void DoUnloadDomain(MonoDomain* domain) {
    MonoDomain* root = mono_get_root_domain();
    if (!domain || domain == root)
        return;
    // The thread moves to the root domain first, so that it is not running inside the domain about
    // to be unloaded.
    mono_domain_set(root, 0);
    mono_thread_pop_appdomain_ref();
    if (!gDomainLoadImage)
        return;
    MonoClass* klass = mono_class_from_name(gDomainLoadImage, "KelvoEngine", "KelvoDomainLoad");
    // The 0 asks for the overload without parameters, so the managed side is not told which domain
    // is meant.
    MonoMethod* method = klass ? mono_class_get_method_from_name(klass, "UnloadDomain", 0) : nullptr;
    if (!method)
        return;
    // With a place to store it, an exception comes back here as an object instead of unwinding
    // through native code.
    MonoObject* exception = nullptr;
    mono_runtime_invoke(method, nullptr, nullptr, &exception);
    if (exception)
        printf_console("Exception unloading domain\n");
}

// Writes a notice to the console; the exception object itself is not examined.
void UnhandledExceptionHandler(MonoObject* /*exception*/) {
    printf_console("Receiving unhandled exception\n");
}

// Loads an assembly from memory, or from the file at path when data is null. Even with data given,
// path is needed to name the assembly and to find its symbols. Returns null after a failure; an
// unreadable file is the one case without a console line here.
MonoAssembly* LoadAssemblyWrapper(const void* data, unsigned long size, const char* path) {
    // Declared outside the branch because data points into it after a file read, and the bytes
    // have to outlive that block.
    IOTempString buffer;
    if (!data) {
        if (!ReadStringFromFile(&buffer, PathToAbsolutePath(path)))
            return nullptr;
        data = buffer.data();
        size = buffer.size();
    }
    MonoImageOpenStatus status = MONO_IMAGE_OK;
    MonoImage* image = kelvo_mono::OpenImage(static_cast<const char*>(data), static_cast<uint32_t>(size), &status);
    // Both values are checked, since an image pointer alone does not prove that the open
    // succeeded.
    if (status != MONO_IMAGE_OK || !image) {
        printf_console("Failed loading assembly %s\n", path);
        return nullptr;
    }
    // The symbols have to be attached before the load, which gives the image empty ones.
    kelvo_mono::OpenSymbolsFromDisc(image, PathToAbsolutePath(path).c_str());
    MonoAssembly* assembly = mono_assembly_load_from_full(image, path, &status, 0);
    // Gives up the reference taken by opening the image; a loaded assembly holds its own. It
    // stands before the status test so that a failed load releases the image too.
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
// May return null when the context holds no manager. Code that can run that early has to use this
// form, because GetMonoManager dereferences the pointer without a test.
MonoManager* GetMonoManagerPtr() {
    return static_cast<MonoManager*>(GetManagerPtrFromContext(ManagerContext::kMonoManager));
}

// Begins with no assembly names and with class tables of full size holding null, so lookups by
// class ID already give a defined answer before a load.
MonoManager::MonoManager() : m_CommonScriptingClasses(), m_HasCompileErrors(false) {
    ResizeAssemblyMasks(2);
    RebuildClassIDToMonoClass(nullptr, nullptr);
}

MonoManager::~MonoManager() {
    // The globals are cleared only while they still point at this manager's table. If a second
    // manager has rebuilt them since, its pointers survive the destruction of the first.
    if (gClassIDToClass == m_ClassIDToMonoClass.data()) {
        gClassIDToClass = nullptr;
        gClassIDToVTable = nullptr;
        gClassIDTableSize = 0;
    }
    // Takes out the hook that AwakeFromLoad installed.
    RegisterLogPreprocessor(nullptr);
}

// The order and names of these fields are the serialized layout, so existing data reads wrongly if
// they are moved or renamed. Align follows the bool to bring the stream back to an aligned
// position before the next field.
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

// Slot 0 is overwritten with the engine path found at start-up, whatever the loaded data said, and
// this has to come before the load that reads it.
void MonoManager::AwakeFromLoad(bool /*awakeFromLoad*/) {
    SetAssemblyName(0, gKelvoEngineDLL, kEngineAssemblyIdentifier);
    LoadAllNecessaryAssemblies();
    RegisterLogPreprocessor(&ExtractMonoException);
}

// Selects the slots to load: 0 regardless of its file, 2 and up when their file exists, 1 not at
// all. With five names and files for 2 and 4 the mask is 1,0,1,0,1. A missing script file is thus
// left out and not counted as a failure.
int MonoManager::LoadAllNecessaryAssemblies() {
    dynamic_bitset mask(m_AssemblyNames.size());
    if (mask.size() > 0)
        mask[0] = true;
    for (size_t i = 2; i < m_AssemblyNames.size(); ++i)
        if (IsFileCreated(GetAssemblyPath(static_cast<int>(i))))
            mask[i] = true;
    return ReloadAssembly(mask);
}

// Swaps the managed world: lets go of managed objects, renews the domain, loads the masked
// assemblies, then rebuilds tables, scripts and behaviours. Returns kEngineAssemblyMissing without
// a domain or engine image, kSomeAssemblyFailed if another wanted slot stayed empty, else
// kLoadedAll.
int MonoManager::ReloadAssembly(const dynamic_bitset& mask) {
    RemoveErrorWithIdentifierFromConsole(GetInstanceID());
    // A repeated call is reported but still carried out.
    if (!m_ScriptImages.empty())
        DebugStringToFile("Reload Assembly may not be called multiple times in the player", 0,
                          "MonoManager", 659, kLogError);

    // Held as IDs because the list is used again at the end, after managed code has run and may
    // have destroyed some of the objects.
    std::vector<SInt32> behaviours;
    if (Object::ClassIDToRTTI(kMonoBehaviourClassID))
        Object::FindAllDerivedObjects(kMonoBehaviourClassID, &behaviours);
    // Instances belong to the domain that may be unloaded below, so they have to be released
    // before that happens.
    for (SInt32 id : behaviours)
        if (Object* behaviour = Object::IDToPointer(id))
            static_cast<MonoBehaviour*>(behaviour)->ReleaseMonoInstance();

    // Cached wrappers of all native objects point into the old domain as well; cleared here, they
    // cannot be handed out after the switch.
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
    // Flags from an earlier load are dropped, so IsAssemblyRefused answers for this load alone.
    m_RefusedAssemblies.assign(m_AssemblyNames.size(), false);
    for (size_t i = 0; i < m_AssemblyNames.size() && i < mask.size(); ++i) {
        if (!mask.test(i))
            continue;
        // The image list can be shorter than the name list, so a slot beyond its end counts as not
        // loaded.
        if (i < m_ScriptImages.size() && m_ScriptImages[i])
            continue;
        std::string message = "Loading script assembly \"" + m_AssemblyNames[i] + "\" failed!";
        DebugStringToFile(message, 0, "MonoManager", 732, 0x44, nullptr, GetInstanceID());
        failed = true;
        // A file that is there was refused for its bytes: one line says so, and its scripts
        // are not reported one by one as misnamed.
        const std::string path = GetAssemblyPath(static_cast<int>(i));
        if (IsFileCreated(path)) {
            m_RefusedAssemblies[i] = true;
            PrintDiscFileHint(path, "it is not an assembly the script runtime loads (cut short or damaged)",
                              i == 0 ? "no script of the game runs"
                                     : "the scripts it holds do not run, and the game goes on without them");
        }
    }

    // A full collection once the old references are gone and loading is done, so that the garbage
    // of both can be reclaimed before scripts are rebuilt.
    mono_gc_collect(mono_gc_max_generation());

    // Without the engine assembly no script class is usable, so the other images are dropped as
    // well. Tables and common classes are emptied to keep lookups from returning classes of the
    // previous load, and the behaviours stay without instances.
    if (m_ScriptImages.empty() || !m_ScriptImages[0]) {
        for (MonoImage*& image : m_ScriptImages)
            image = nullptr;
        RebuildClassIDToMonoClass(nullptr, nullptr);
        m_CommonScriptingClasses = CommonMonoClasses();
        return kEngineAssemblyMissing;
    }

    // Has to precede RebuildCommonMonoClasses, which takes the MonoBehaviour class from this
    // table.
    RebuildClassIDToMonoClass(m_ScriptImages[0], m_ScriptImages.size() > 1 ? m_ScriptImages[1] : nullptr);
    RebuildCommonMonoClasses();

    // Scripts come before behaviours, because a behaviour gets its new instance from the class its
    // script refers to.
    if (Object::ClassIDToRTTI(kMonoScriptClassID)) {
        std::vector<Object*> scripts;
        Object::FindObjectsOfType(kMonoScriptClassID, &scripts);
        for (Object* object : scripts) {
            MonoScript& script = static_cast<MonoScript&>(*object);
            // Null when the script's assembly is not loaded or lacks the class. Rebuild is called
            // even so, which keeps the script from holding on to its former class.
            MonoClass* klass = GetMonoClassWithAssemblyIdentifier(script.GetScriptClassName(), script.GetNameSpace(),
                                                                  script.GetAssemblyIdentifier());
            script.Rebuild(klass, mono_domain_get(), *this);
        }
    }

    for (SInt32 id : behaviours) {
        Object* behaviour = Object::IDToPointer(id);
        if (!behaviour)
            continue;
        // Null stands for the absence of an existing managed object to bind.
        static_cast<MonoBehaviour*>(behaviour)->RebuildMonoInstance(nullptr);
        // The new class may handle other messages than the old one, so the game object has to work
        // out its set again. Scriptable objects have no game object and are passed over.
        if (Kelvo::Component* component = dynamic_pptr_cast<Kelvo::Component>(behaviour))
            if (Kelvo::GameObject* go = component->GetGameObjectPtr())
                go->SetSupportedMessagesDirty();
    }
    return failed ? kSomeAssemblyFailed : kLoadedAll;
}

// Fills the image slots chosen by the mask and empties the rest. The image vector grows up to the
// highest wanted slot: the mask 1,0,1 gives three entries with null in the middle, 1,0,0 gives
// one. Code that indexes it therefore has to check its size.
void MonoManager::LoadAssemblies(const dynamic_bitset& mask) {
    LoadReferencedDLLs();
    for (size_t i = 0; i < m_AssemblyNames.size(); ++i) {
        if (i < mask.size() && mask.test(i)) {
            if (m_ScriptImages.size() < i + 1)
                m_ScriptImages.resize(i + 1, nullptr);
            // Cleared before loading, so the slot does not show an earlier image while the load
            // runs.
            m_ScriptImages[i] = nullptr;
            MonoAssembly* assembly = LoadAssemblyWrapper(nullptr, 0, GetAssemblyPath(static_cast<int>(i)).c_str());
            m_ScriptImages[i] = assembly ? mono_assembly_get_image(assembly) : nullptr;
        } else if (i < m_ScriptImages.size()) {
            m_ScriptImages[i] = nullptr;
        }
        // Custom libraries come after slots 0 and 1 and before the script assemblies from slot 2
        // on, which may refer to them. This happens even when slot 1 itself is masked out, but
        // needs at least two names. Their results are not kept.
        if (i == 1)
            for (const std::string& path : GetCustomDlls())
                LoadAssemblyWrapper(nullptr, 0, path.c_str());
    }
    // Done in a second pass, when each assembly that another may refer to has had its chance to
    // load. An image whose references fail becomes null, and ReloadAssembly then reports its slot
    // as failed.
    for (MonoImage*& image : m_ScriptImages) {
        if (image && !mono_assembly_preload_references(image)) {
            printf_console("Failed loading references\n");
            image = nullptr;
        }
    }
}

// Sets path and identifier of a slot, growing both lists together so that their indices keep
// matching. Setting index 3 in a list of one gives four entries, with 1 and 2 empty. A negative
// index is ignored.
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

// An index out of range gives an empty path instead of reading past the list.
std::string MonoManager::GetAssemblyPath(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_AssemblyNames.size())
        return std::string();
    return m_AssemblyNames[static_cast<size_t>(index)];
}

// Empties both lists; the count is not used, and SetAssemblyName grows them again on demand.
void MonoManager::ResizeAssemblyMasks(int /*count*/) {
    m_AssemblyNames.clear();
    m_AssemblyIdentifiers.clear();
}

// Adds to the list that InitializeMonoFromMain runs through once, so a function registered after
// start-up is not called by it.
void MonoManager::SetRegisterInternalCalls(RegisterInternalCallsFunction function) {
    if (!s_RegisterInternalCalls)
        s_RegisterInternalCalls = new std::vector<RegisterInternalCallsFunction>();
    if (s_RegisterInternalCalls)
        s_RegisterInternalCalls->push_back(function);
}

// Null, not an empty list, when nothing was registered; callers have to test for it.
const std::vector<RegisterInternalCallsFunction>* MonoManager::GetRegisterInternalCalls() {
    return s_RegisterInternalCalls;
}

// Stores the check that RebuildCommonMonoClasses runs on the engine image after each load; null
// turns it off.
void MonoManager::SetEngineLayoutCheck(EngineLayoutCheckFunction function) { s_EngineLayoutCheck = function; }

EngineLayoutCheckFunction MonoManager::GetEngineLayoutCheck() { return s_EngineLayoutCheck; }

// ---- Managed class tables ---------------------------------------------------------------------

namespace {
const char* const kEngineNamespace = "KelvoEngine";
} // namespace

// Finds the managed class for a native class ID by walking up the native hierarchy until a class
// of that name exists. A native class without a managed twin thus takes that of its nearest base.
// Null when no base has one either or when there is no engine image.
MonoClass* CalculateMonoClassRecurse(int classID, MonoImage* engineImage, MonoImage* /*editorImage*/,
                                     MonoClass* objectClass) {
    if (!engineImage || !objectClass)
        return nullptr;
    while (classID >= 0 && Object::ClassIDToRTTI(classID)) {
        MonoClass* klass = mono_class_from_name(engineImage, kEngineNamespace, Object::ClassIDToString(classID).c_str());
        // The name alone is not enough: a managed type that shares it but does not derive from the
        // engine's Object cannot wrap a native object, so the walk goes on.
        if (klass && mono_class_is_subclass_of(klass, objectClass, false))
            return klass;
        // ID 0 is the root of the native classes, so there is no base left to try.
        if (classID == 0)
            break;
        classID = Object::GetSuperCassID(classID);
    }
    return nullptr;
}

// Builds the tables that lead from class ID to managed class and vtable. They are indexed by the
// ID itself: if the highest ID is 115 they get 116 entries, and unused IDs stay null.
void MonoManager::RebuildClassIDToMonoClass(MonoImage* engineImage, MonoImage* editorImage) {
    std::vector<SInt32> classIDs;
    if (Object::ClassIDToRTTI(0))
        Object::FindAllDerivedClasses(0, &classIDs, false);
    int highest = 0;
    for (SInt32 id : classIDs)
        highest = std::max(highest, static_cast<int>(id));
    m_ClassIDToMonoClass.assign(static_cast<size_t>(highest) + 1, nullptr);
    m_ClassIDToVTable.assign(static_cast<size_t>(highest) + 1, nullptr);
    // Set again on each rebuild, because assign may move the storage and leave the old pointers
    // dangling.
    gClassIDToClass = m_ClassIDToMonoClass.data();
    gClassIDToVTable = m_ClassIDToVTable.data();
    gClassIDTableSize = highest + 1;
    // Without an engine image the tables keep their size and hold null, which is the state wanted
    // before loading and after a failed one.
    if (!engineImage)
        return;
    MonoClass* objectClass = mono_class_from_name(engineImage, kEngineNamespace, "Object");
    for (SInt32 id : classIDs) {
        MonoClass* klass = CalculateMonoClassRecurse(id, engineImage, editorImage, objectClass);
        m_ClassIDToMonoClass[static_cast<size_t>(id)] = klass;
        // A vtable the runtime cannot make stays null: no wrapper is made for such a class.
        m_ClassIDToVTable[static_cast<size_t>(id)] = klass ? mono_class_vtable(mono_domain_get(), klass) : nullptr;
    }
}

// Null both for an ID outside the table and for one without a managed class.
MonoClass* MonoManager::ClassIDToMonoClass(int classID) const {
    if (classID < 0 || static_cast<size_t>(classID) >= m_ClassIDToMonoClass.size())
        return nullptr;
    return m_ClassIDToMonoClass[static_cast<size_t>(classID)];
}

// Looks up a class that the engine assembly is expected to have. A missing one is logged and still
// returned as null, so callers keep the duty to test it.
MonoClass* MonoManager::GetBuiltinMonoClass(const char* name) {
    MonoImage* engine = GetEngineImage();
    MonoClass* klass = engine ? mono_class_from_name(engine, kEngineNamespace, name) : nullptr;
    if (!klass)
        DebugStringToFile(Format("Mono Class %s couldn't be found! This might lead to random crashes later on!", name),
                          0, "MonoManager", 1105, kLogError);
    return klass;
}

// The quiet form, for methods that may be absent. The -1 accepts whatever number of parameters, so
// the caller has to know the signature.
MonoMethod* MonoManager::GetStaticMonoMethodDontRequireHack(const char* className, const char* methodName) {
    MonoClass* klass = GetMonoClass(className, kEngineNamespace);
    return klass ? mono_class_get_method_from_name(klass, methodName, -1) : nullptr;
}

// The same lookup for methods the engine counts on: it adds an error to the log, but the result
// can still be null.
MonoMethod* MonoManager::GetStaticMonoMethodRequire(const char* className, const char* methodName) {
    MonoMethod* method = GetStaticMonoMethodDontRequireHack(className, methodName);
    if (!method)
        DebugStringToFile(Format("Mono Class %s and method %s couldn't be found! This might lead to random crashes "
                                 "later on!",
                                 className, methodName),
                          0, "MonoManager", 1139, kLogError);
    return method;
}

// Caches the classes and methods that native code uses often. It needs the script images and the
// class ID table, and has to run after each load because the pointers belong to the loaded images.
void MonoManager::RebuildCommonMonoClasses() {
    CommonMonoClasses& c = m_CommonScriptingClasses;
    // Reset first, so that no pointer from an earlier load survives.
    c = CommonMonoClasses();
    MonoImage* corlib = mono_get_corlib();
    // Names looked up through engine are logged when missing; those through system come from the
    // core library and are null without a message.
    auto engine = [this](const char* name) { return GetBuiltinMonoClass(name); };
    auto system = [corlib](const char* nameSpace, const char* name) {
        return mono_class_from_name(corlib, nameSpace, name);
    };
    // Taken from the class ID table and not by name, so that table has to be rebuilt beforehand.
    c.monoBehaviour = ClassIDToMonoClass(kMonoBehaviourClassID);
    c.component = engine("Component");
    c.scriptableObject = engine("ScriptableObject");
    c.vector2 = engine("Vector2");
    c.vector3 = engine("Vector3");
    c.vector4 = engine("Vector4");
    c.rect = engine("Rect");
    c.quaternion = engine("Quaternion");
    c.matrix4x4 = engine("Matrix4x4");
    c.resolution = engine("Resolution");
    c.particle = engine("Particle");
    c.color = engine("Color");
    c.raycastHit = engine("RaycastHit");
    c.animationState = engine("AnimationState");
    c.refCounted = engine("RefCounted");
    c.collider = engine("Collider");
    c.camera = engine("Camera");
    c.renderTexture = engine("RenderTexture");
    c.layerMask = engine("LayerMask");
    c.enumClass = mono_get_enum_class();
    c.iEnumerator = system("System.Collections", "IEnumerator");
    c.uInt16 = system("System", "UInt16");
    c.uInt32 = system("System", "UInt32");
    c.int16 = system("System", "Int16");
    c.int32 = system("System", "Int32");
    c.byte = system("System", "Byte");
    c.string = system("System", "String");
    c.single = system("System", "Single");
    c.double_ = system("System", "Double");
    c.waitForSeconds = engine("WaitForSeconds");
    c.waitForFixedUpdate = engine("WaitForFixedUpdate");
    c.waitForEndOfFrame = engine("WaitForEndOfFrame");
    c.waitAsyncOperationFinish = engine("WaitAsyncOperationFinish");
    c.mesh = engine("Mesh");
    c.coroutine = engine("Coroutine");
    c.collision = engine("Collision");
    c.contactPoint = engine("ContactPoint");
    c.controllerColliderHit = engine("ControllerColliderHit");
    c.controllerControllerHit = engine("ControllerControllerHit");
    c.event = engine("Event");
    c.object = engine("Object");
    c.hideInInspector = engine("HideInInspector");
    c.serializePrivateVariables = engine("SerializePrivateVariables");
    c.rpc = engine("RPC");
    c.hostData = engine("HostData");
    c.bitStream = engine("BitStream");
    c.networkPlayer = engine("NetworkPlayer");
    c.guiStyle = engine("GUIStyle");
    c.networkViewID = engine("NetworkViewID");
    c.networkMessageInfo = engine("NetworkMessageInfo");
    c.animationCurve = engine("AnimationCurve");
    c.boneWeight = engine("BoneWeight");
    // The first two are the fallback of CallMethodChecked for arguments that need converting; when
    // they are missing, such calls fail with an error.
    c.invokeMember = GetStaticMonoMethodRequire("SetupCoroutine", "InvokeMember");
    c.invokeStatic = GetStaticMonoMethodRequire("SetupCoroutine", "InvokeStatic");
    c.getRequiredComponents = GetStaticMonoMethodRequire("AttributeHelperEngine", "GetRequiredComponents");
    c.checkIsEditorScript = GetStaticMonoMethodRequire("AttributeHelperEngine", "CheckIsEditorScript");
    c.extractStackTrace = GetStaticMonoMethodRequire("StackTraceUtility", "ExtractStackTrace");
    c.extractStringFromException = GetStaticMonoMethodRequire("StackTraceUtility", "ExtractStringFromException");
    // The GUI entry points are fetched without an error, so they can be null and have to be tested
    // before use.
    c.beginGUI = GetStaticMonoMethodDontRequireHack("GUIUtility", "BeginGUI");
    c.endGUI = GetStaticMonoMethodDontRequireHack("GUIUtility", "EndGUI");
    c.beginWindows = GetStaticMonoMethodDontRequireHack("GUI", "BeginWindows");
    c.endWindows = GetStaticMonoMethodDontRequireHack("GUI", "EndWindows");
    c.renderBeforeQueues = engine("RenderBeforeQueues");
    c.animationEvent = engine("AnimationEvent");
    c.keyframe = engine("Keyframe");
    // The records, handle classes and wrapper fields native code reads must have the layouts the
    // bindings were generated for; a difference stops the player here.
    if (s_EngineLayoutCheck)
        s_EngineLayoutCheck(GetEngineImage());

    // Tells the managed stack trace code the current directory. An exception from it is logged and
    // does not stop the load.
    if (MonoMethod* setProjectFolder = GetStaticMonoMethodRequire("StackTraceUtility", "SetProjectFolder")) {
        void* arguments[] = {MonoStringNew(File::GetCurrentDirectory())};
        MonoObject* exception = nullptr;
        mono_runtime_invoke(setProjectFolder, nullptr, arguments, &exception);
        if (exception)
            LogException(reinterpret_cast<MonoException*>(exception), nullptr, std::string());
    }
}

// Searches the images in slot order and returns the first match, so a class in the engine assembly
// hides one of the same name and namespace in a later slot. Empty slots are skipped.
MonoClass* MonoManager::GetMonoClass(const char* className, const char* nameSpace) const {
    for (MonoImage* image : m_ScriptImages)
        if (image)
            if (MonoClass* klass = mono_class_from_name(image, nameSpace, className))
                return klass;
    return nullptr;
}

// The index is valid for the name and identifier lists; the image list can be shorter, so callers
// compare it with that size again. With equal identifiers the first wins, and -1 means none.
int MonoManager::GetAssemblyIndexFromIdentifier(const std::string& identifier) const {
    for (size_t i = 0; i < m_AssemblyIdentifiers.size(); ++i)
        if (m_AssemblyIdentifiers[i] == identifier)
            return static_cast<int>(i);
    return -1;
}

// Looks in the one assembly named by the identifier, so equal class names in two assemblies stay
// apart. An unknown identifier or an assembly that is not loaded gives null.
MonoClass* MonoManager::GetMonoClassWithAssemblyIdentifier(const std::string& className, const std::string& nameSpace,
                                                           const std::string& identifier) const {
    const int index = GetAssemblyIndexFromIdentifier(identifier);
    if (index < 0 || static_cast<size_t>(index) >= m_ScriptImages.size() || !m_ScriptImages[static_cast<size_t>(index)])
        return nullptr;
    return mono_class_from_name(m_ScriptImages[static_cast<size_t>(index)], nameSpace.c_str(), className.c_str());
}

// True for an assembly whose file was there but did not load in the last ReloadAssembly. A file
// that is absent gives false, which lets callers tell the two cases apart.
bool MonoManager::IsAssemblyRefused(const std::string& identifier) const {
    const int index = GetAssemblyIndexFromIdentifier(identifier);
    return index >= 0 && static_cast<size_t>(index) < m_RefusedAssemblies.size() &&
           m_RefusedAssemblies[static_cast<size_t>(index)];
}

int MonoManager::GetAssemblyIndexFromImage(MonoImage* image) const {
    // A null image is ruled out explicitly, because it would otherwise equal the first empty slot.
    for (size_t i = 0; i < m_ScriptImages.size(); ++i)
        if (image && m_ScriptImages[i] == image)
            return static_cast<int>(i);
    return -1;
}

MonoObject* MonoManager::CreateInstance(const char* className, const char* nameSpace) {
    return CreateInstance(GetMonoClass(className, nameSpace));
}

MonoObject* MonoManager::CreateInstance(MonoClass* klass) {
    // mono_object_new allocates the object without running a constructor, so its fields are still
    // zero when the caller gets it.
    return klass ? mono_object_new(mono_domain_get(), klass) : nullptr;
}

namespace {
// The first registered script that matches; references that no longer resolve are dropped on
// the way and the manager is marked changed.
template <class Matches> MonoScript* FindScript(std::set<PPtr<MonoScript>>& scripts, Object& manager, Matches matches) {
    for (std::set<PPtr<MonoScript>>::iterator it = scripts.begin(); it != scripts.end();) {
        // Converting the reference resolves it, and null means that the script no longer exists.
        MonoScript* script = *it;
        if (!script) {
            // erase returns the next position, so this path must not reach the increment below.
            // The scan stops at a match, so dead references behind it stay until a later search
            // gets that far.
            it = scripts.erase(it);
            manager.SetDirty();
            continue;
        }
        if (matches(*script))
            return script;
        ++it;
    }
    return nullptr;
}
} // namespace

// Compares the class name without its namespace; among equal names the first in the order of the
// set is returned.
MonoScript* MonoManager::FindRuntimeScript(const std::string& className) {
    return FindScript(m_Scripts, *this, [&](MonoScript& s) { return s.GetScriptClassName() == className; });
}

// Needs a class that is not null: null would equal the class of a script that has none and return
// that script.
MonoScript* MonoManager::FindRuntimeScript(MonoClass* klass) {
    return FindScript(m_Scripts, *this, [&](MonoScript& s) { return s.GetClass() == klass; });
}

// Climbs from a managed class to the first one in the engine namespace that has a native class ID.
// For a script class Enemy deriving from MonoBehaviour, Enemy is passed over and MonoBehaviour
// gives the ID. Returns -1 for null or when the chain ends without a match.
int GetClassIDFromMonoClass(MonoClass* klass) {
    for (; klass; klass = mono_class_get_parent(klass)) {
        if (std::strcmp(mono_class_get_namespace(klass), kEngineNamespace) != 0)
            continue;
        const char* name = mono_class_get_name(klass);
        // ScriptableObject is mapped to MonoBehaviour because scriptable objects are MonoBehaviour
        // objects on the native side.
        const int classID = Object::StringToClassID(std::strcmp(name, "ScriptableObject") == 0 ? "MonoBehaviour" : name);
        if (classID != -1)
            return classID;
    }
    return -1;
}

// ---- Calling managed methods ------------------------------------------------------------------

MonoObject* CallStaticMonoMethod(MonoMethod* method, void** arguments) {
    if (!method) {
        DebugStringToFile("Couldn't call method  because it wasn't found.", 0, "MonoManager", 2335, kLogWarning);
        return nullptr;
    }
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(method, nullptr, arguments, &exception);
    if (exception) {
        LogException(reinterpret_cast<MonoException*>(exception), nullptr, std::string());
        return nullptr;
    }
    return result;
}

// Finds class and method by name, trying the engine namespace and then the editor one, and passes
// on to the overload above. Each missing part gets its own warning.
MonoObject* CallStaticMonoMethod(const char* className, const char* methodName, void** arguments) {
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* klass = manager ? manager->GetMonoClass(className, "KelvoEngine") : nullptr;
    if (!klass && manager)
        klass = manager->GetMonoClass(className, "KelvoEditor");
    if (!klass) {
        DebugStringToFile(Format("Couldn't call method %s because the class %s couldn't be found.", methodName, className),
                          0, "MonoManager", 2318, kLogWarning);
        return nullptr;
    }
    // The parameter count is not checked here, so arguments must hold as many entries as the
    // method of that name takes.
    MonoMethod* method = mono_class_get_method_from_name(klass, methodName, -1);
    if (!method) {
        DebugStringToFile(Format("Couldn't call method %s in class %s because it wasn't found.", methodName, className), 0,
                          "MonoManager", 2314, kLogWarning);
        return nullptr;
    }
    return CallStaticMonoMethod(method, arguments);
}

// Invokes a method with at most one argument and checks it first, because mono_runtime_invoke does
// not convert or verify what it is given. An argument that fits is passed directly; one that does
// not goes through a managed helper. Errors and exceptions are logged against context and give
// null, as a void method does.
MonoObject* CallMethodChecked(MonoClass* klass, MonoObject* instance, MonoMethod* method, MonoObject* argument,
                              const Object* context) {
    if (!method) {
        DebugStringToFile("Failed to call function because it was null", 0, "MonoManager", 2346, kLogError, context);
        return nullptr;
    }
    MonoMethodSignature* signature = mono_method_signature(method);
    const bool isInstance = mono_signature_is_instance(signature);
    const char* name = mono_method_get_name(method);
    if (isInstance) {
        if (!instance) {
            DebugStringToFile(Format("Failed to call function %s because the instance was null", name), 0,
                              "MonoManager", 2355, kLogError, context);
            return nullptr;
        }
        // The instance decides the class, so what the caller passed as klass does not count for an
        // instance method.
        klass = mono_object_get_class(instance);
    } else {
        if (!klass) {
            DebugStringToFile(Format("Failed to call function %s because the class was null", name), 0, "MonoManager",
                              2365, kLogError, context);
            return nullptr;
        }
        // A static method must be invoked without a target, so an instance passed along is
        // dropped.
        instance = nullptr;
    }
    const int parameters = mono_signature_get_param_count(signature);
    MonoObject* exception = nullptr;
    MonoObject* result = nullptr;
    // An argument given to a method without parameters is ignored, and the call still goes ahead.
    if (parameters == 0) {
        result = mono_runtime_invoke(method, instance, nullptr, &exception);
    } else if (parameters > 1 || !argument) {
        std::string message = Format("Failed to call function %s of class %s\n", name, mono_class_get_name(klass));
        // With an argument and a method of two parameters the text says 1 was given and 2 are
        // required; with no argument and one parameter it says none was given and 1 is required.
        message += argument
                       ? Format("Calling function %s with 1 parameter but the function requires %d.", name, parameters)
                       : Format("Calling function %s with no parameters but the function requires %d.", name, parameters);
        DebugStringToFile(message, 0, "MonoManager", argument ? 2462 : 2458, kLogError, context);
        return nullptr;
    } else {
        // A null iterator makes the runtime return the first parameter, which is the only one in
        // this branch.
        void* iterator = nullptr;
        MonoType* parameterType = mono_signature_get_params(signature, &iterator);
        const int code = mono_type_get_type(parameterType);
        MonoClass* parameterClass = mono_class_from_mono_type(parameterType);
        MonoClass* argumentClass = mono_object_get_class(argument);
        void* arguments[1] = {nullptr};
        bool direct = false;
        // Primitive types have to match exactly. A boxed Int32 for an Int32 parameter is passed
        // directly; for a Single parameter the codes differ, so it goes to the helper. Values are
        // passed as a pointer to the unboxed data, references as the object itself.
        if (code >= MONO_TYPE_BOOLEAN && code <= MONO_TYPE_R8) {
            direct = mono_type_get_type(mono_class_get_type(argumentClass)) == code;
            arguments[0] = direct ? mono_object_unbox(argument) : nullptr;
        } else if (code == MONO_TYPE_VALUETYPE) {
            // Structures and enums need the very same class, because the callee reads the raw
            // bytes by its own layout.
            direct = argumentClass == parameterClass;
            arguments[0] = direct ? mono_object_unbox(argument) : nullptr;
        } else if (code == MONO_TYPE_CLASS) {
            // Interfaces are not counted here, so an argument that merely implements the
            // parameter's interface takes the helper path instead of being refused.
            direct = mono_class_is_subclass_of(argumentClass, parameterClass, false);
            arguments[0] = argument;
        } else if (code == MONO_TYPE_STRING) {
            direct = argumentClass == mono_get_string_class();
            arguments[0] = argument;
        } else if (code == MONO_TYPE_OBJECT) {
            direct = true;
            arguments[0] = argument;
        }
        // Parameter types not handled above, such as arrays, leave direct false and also go to the
        // helper.
        if (direct) {
            result = mono_runtime_invoke(method, instance, arguments, &exception);
        } else {
            // The managed side finds the method by name and lets reflection convert.
            MonoManager* manager = GetMonoManagerPtr();
            const CommonMonoClasses* common = manager ? &manager->GetCommonClasses() : nullptr;
            MonoMethod* helper = common ? (isInstance ? common->invokeMember : common->invokeStatic) : nullptr;
            if (!helper) {
                DebugStringToFile(Format("Failed to call function %s because the reflection helper is missing", name), 0,
                                  "MonoManager", 2480, kLogError, context);
                return nullptr;
            }
            // The helper needs something to search for the method: the object itself for an
            // instance method, the System.Type object of the class for a static one.
            MonoObject* target =
                isInstance ? instance
                           : reinterpret_cast<MonoObject*>(mono_type_get_object(mono_domain_get(), mono_class_get_type(klass)));
            // The order has to match the helper's parameters: target, method name, argument. The
            // helper is static itself, so it is invoked without an instance.
            void* helperArguments[] = {target, MonoStringNew(name), argument};
            result = mono_runtime_invoke(helper, nullptr, helperArguments, &exception);
        }
    }
    // One check serves all three ways of invoking, since each stores into the same variable.
    if (exception) {
        LogException(reinterpret_cast<MonoException*>(exception), context, std::string());
        return nullptr;
    }
    return result;
}
