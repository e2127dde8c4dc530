/*
 * Turns a script asset's class name and assembly identifier into a managed class and a table of
 * callable methods. Loading looks the class up through the MonoManager and passes the result to
 * Rebuild, which classifies it, fills the name cache and then derives the method table from that
 * cache. The free functions below supply the two halves of that work: walking a class and its
 * parents for methods, and comparing a method's signature with what the engine will pass. The
 * cache has to be filled before the table, because each table slot is looked up by name in it.
 */
#include "scripting/MonoScript.h"

#include "core/GameObject.h"
#include "core/Logging.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoManager.h"
#include "serialize/ResourceManager.h"
#include "serialize/TransferVisitors.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/object.h>

IMPLEMENT_CLASS(MonoScript)

const char* const kMethodNames[] = {
    "Update",        "LateUpdate", "FixedUpdate", "Awake",        "Start",     "Main",
    "OnRenderObject", "OnPreCullObject", "PreRender", "PostRender", "OnEnable", "OnDisable",
    "Start",         "Main",       "OnRenderImage", "OnDrawGizmos", "OnSceneGUI", "OnGUI",
    "OnValidate",    "OnSerializeNetworkView", "OnNetworkInstantiate", nullptr,
};
// Checks the count only: 21 names plus the closing null make 22. The order must be kept by hand,
// because Rebuild uses a MethodIndex value directly as the position of its name.
static_assert(sizeof(kMethodNames) / sizeof(kMethodNames[0]) == MonoScript::kFirstMessage + 1,
              "a name for every fixed index");

namespace {
const int kScriptErrorMode = 0x804;

// The line number is a constant chosen by the caller, so moving code around here does not change
// what is passed to the log.
void ScriptError(const std::string& message, int line, MonoScript& script, MonoManager& manager) {
    DebugStringToFile(message, 0, "MonoScript", line, kScriptErrorMode, &script, manager.GetInstanceID());
}

int ParameterCount(MonoMethod* method) { return mono_signature_get_param_count(mono_method_signature(method)); }

// The signature hands out parameters only in sequence, so reaching index 1 takes two steps of the
// iterator. An index past the last parameter ends with a null type and gives null.
MonoClass* ParameterClass(MonoMethod* method, int index) {
    void* iterator = nullptr;
    MonoType* type = nullptr;
    for (int i = 0; i <= index; ++i)
        type = mono_signature_get_params(mono_method_signature(method), &iterator);
    return type ? mono_class_from_mono_type(type) : nullptr;
}

// The parameter accepts an argument of the expected class.
bool Accepts(MonoClass* parameter, MonoClass* expected) {
    // The test runs from the argument to the parameter: the class passed must be the parameter's
    // class or derive from it, so a handler may declare a base type. A null on either side
    // refuses.
    return parameter && expected &&
           (parameter == mono_get_object_class() || mono_class_is_subclass_of(expected, parameter, true));
}
} // namespace

MonoScript::MonoScript() : m_Class(nullptr), m_ScriptType(kScriptTypeNotInitialized), m_IsEditorScript(false) {}

MonoScript::~MonoScript() {
    ClearMethodCache(m_MethodCache);
    // Components of this script must not keep calling into its table.
    std::vector<Object*> behaviours;
    // Skips the search while the MonoBehaviour class has no runtime type information registered.
    if (Object::ClassIDToRTTI(MonoBehaviour::GetClassIDStatic()))
        Object::FindObjectsOfType(MonoBehaviour::GetClassIDStatic(), &behaviours);
    for (Object* object : behaviours) {
        MonoBehaviour& behaviour = static_cast<MonoBehaviour&>(*object);
        // Compares instance IDs, so the behaviour's script reference does not have to be resolved
        // to an object while this one is being destroyed.
        if (behaviour.GetScriptPPtr().GetInstanceID() == GetInstanceID())
            behaviour.SetInstanceNULLAndCreateBackup();
    }
}

// A script asset keeps no text: its name, path, class, assembly and editor flag.
template <class TransferFunction> void MonoScript::Transfer(TransferFunction& transfer) {
    // Calls NamedObject directly and so passes over the direct base, TextAsset. The class pointer,
    // script type and method table are not transferred either; AwakeFromLoad works them out again
    // from the strings.
    NamedObject::Transfer(transfer);
    transfer.Transfer(m_PathName, "m_PathName", kRecordedFlag1);
    transfer.Transfer(m_ClassName, "m_ClassName", kRecordedFlag10);
    transfer.Transfer(m_AssemblyIdentifier, "m_AssemblyIdentifier", kRecordedFlag10);
    transfer.Transfer(m_IsEditorScript, "m_IsEditorScript", kRecordedFlag1);
}
IMPLEMENT_OBJECT_SERIALIZE(MonoScript)

std::string MonoScript::GetNameSpace() const {
    if (m_AssemblyIdentifier == "Kelvo Engine Special")
        return "KelvoEngine";
    if (m_AssemblyIdentifier == "Kelvo Editor Special")
        return "KelvoEditor";
    return std::string();
}

// Only stores the description. The managed class and the method table stay as they were until
// Rebuild runs.
void MonoScript::Init(const char* text, unsigned long length, const std::string& className,
                      const std::string& assemblyIdentifier, bool isEditorScript) {
    // With null text the length is ignored; otherwise assign would read that many characters from
    // an empty literal.
    m_Script.assign(text ? text : "", text ? length : 0);
    m_ClassName = className;
    m_AssemblyIdentifier = assemblyIdentifier;
    m_IsEditorScript = isEditorScript;
    SetDirty();
}

// Without a manager the script keeps its present state. Rebuild's result is not needed here, since
// the outcome is also recorded in the script type.
void MonoScript::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    MonoManager* manager = GetMonoManagerPtr();
    if (!manager)
        return;
    MonoClass* klass = manager->GetMonoClassWithAssemblyIdentifier(m_ClassName, GetNameSpace(), m_AssemblyIdentifier);
    Rebuild(klass, mono_domain_get(), *manager);
}

// The map's comparator compares characters, not addresses, so any string with the same text finds
// the entry. The class check matters after a Rebuild that found no class: that path leaves the old
// cache entries in place, and they must not be returned.
MonoMethod* MonoScript::FindMethod(const char* name) const {
    if (!m_Class || !name)
        return nullptr;
    MethodCache::const_iterator it = m_MethodCache.find(name);
    return it == m_MethodCache.end() ? nullptr : it->second;
}

// Returns true once the table is built, even if single methods were refused; false means the class
// itself is unusable, and the table is then empty. The script type tells which case applied.
bool MonoScript::Rebuild(MonoClass* klass, MonoDomain* /*domain*/, MonoManager& manager) {
    // Both are reset before the first check so that no early return leaves the class or method
    // pointers of an earlier build behind.
    m_Class = nullptr;
    m_Methods.clear();
    const int context = manager.GetInstanceID();
    if (!klass) {
        // A script of an assembly the runtime refused has had that assembly's line instead.
        if (!manager.IsAssemblyRefused(m_AssemblyIdentifier))
            DebugStringToFile("Couldn't load the script \"" + m_ClassName +
                                  "\" because its file name doesn't match the class name.\nPlease make sure "
                                  "the file name of the script is the same as the class defined inside it.",
                              0, "MonoScript", 383, 0x1004, this, context);
        m_ScriptType = kScriptTypeClassNotFound;
        return false;
    }
    const CommonMonoClasses& common = manager.GetCommonClasses();
    // Without the engine assembly there is nothing a script class could derive from.
    if (!common.monoBehaviour || !common.scriptableObject) {
        m_ScriptType = kScriptTypeInvalid;
        return false;
    }
    // Set before the class is classified, so GetClass still returns a class that turns out to be
    // of an invalid type.
    m_Class = klass;
    if (mono_class_is_subclass_of(klass, common.monoBehaviour, true)) {
        m_ScriptType = kScriptTypeMonoBehaviour;
    } else if (mono_class_is_subclass_of(klass, common.scriptableObject, true)) {
        m_ScriptType = kScriptTypeScriptableObject;
    } else {
        m_ScriptType = kScriptTypeInvalid;
        return false;
    }
    // An editor script must derive from ScriptableObject. One that derives from MonoBehaviour was
    // classified as such just above, and becomes invalid here without a message.
    if (m_IsEditorScript) {
        if (m_ScriptType == kScriptTypeScriptableObject) {
            m_ScriptType = kScriptTypeEditorScript;
        } else {
            m_ScriptType = kScriptTypeInvalid;
            return false;
        }
    }

    // BuildMethodCache leaves names that are already present alone, so entries of an earlier build
    // would win over the new methods if they were not removed first.
    ClearMethodCache(m_MethodCache);
    BuildMethodCache(m_MethodCache, m_Class, false, common);
    MessageHandler& messages = Kelvo::GameObject::GetMessageHandler();
    const int messageCount = messages.GetMessageCount();
    // One slot per fixed index, then one per message: with 40 messages the table has 21 + 40 = 61
    // slots, and message 5 sits at 26. A slot left null means the script has no callable method
    // for it.
    m_Methods.assign(static_cast<size_t>(kFirstMessage + messageCount), nullptr);

    for (int index = 0; index < kFirstMessage; ++index) {
        const char* name = kMethodNames[index];
        // The cache holds one method per name. If its signature is refused below, no other
        // overload is tried.
        MonoMethod* method = FindMethod(name);
        if (!method)
            continue;
        const int parameters = ParameterCount(method);
        bool keep = true;
        if (index == kSerializeNetworkView) {
            // One parameter selects the short form. Any other count, including none, goes to the
            // two-parameter check, which reports it.
            keep = parameters == 1 ? Check1MethodParameters(method, common.bitStream, *this, manager)
                                   : Check2MethodParameters(method, common.bitStream, common.networkMessageInfo,
                                                            *this, manager);
        } else if (index == kNetworkInstantiate) {
            keep = Check1MethodParameters(method, common.networkMessageInfo, *this, manager);
        } else if (index == kRenderImage) {
            keep = Check2MethodParameters(method, common.renderTexture, common.renderTexture, *this, manager);
        } else if (index == kRenderObject && parameters == 1) {
            // Only the one-parameter form is handled here. Without parameters the method falls
            // through to the coroutine test, and with two or more it is reported as taking
            // parameters.
            keep = Check1MethodParameters(method, common.int32, *this, manager);
        } else if (parameters > 0) {
            ScriptError(std::string("Script error: ") + name + "() can not take parameters.",
                        index == kRenderObject ? 482 : 488, *this, manager);
            keep = false;
        } else if (IsCoroutine(method, common)) {
            // Start and Main are each looked up twice. A Start that returns an enumerator leaves
            // slot 4 null and fills slot 12, while an ordinary one fills both, so the plain slots
            // never hold a coroutine.
            if (index == kStartPlain || index == kMainPlain) {
                keep = false;
            } else if (index != kStart && index != kMain) {
                ScriptError(std::string("Script error: ") + name + "() can not be a coroutine.", 497, *this,
                            manager);
                keep = false;
            }
        }
        if (keep)
            m_Methods[static_cast<size_t>(index)] = method;
    }

    for (int id = 0; id < messageCount; ++id) {
        const MessageIdentifier identifier = messages.MessageIDToMessageIdentifier(id);
        // A skipped message still keeps its null slot, so the position stays kFirstMessage plus
        // the message's ID.
        if (!(identifier.m_Options & MessageIdentifier::kScriptMessage) || !identifier.m_MessageName)
            continue;
        MonoMethod* method = FindMethod(identifier.m_MessageName);
        if (method && CheckMessageParameters(method, id, *this, manager))
            m_Methods[static_cast<size_t>(kFirstMessage + id)] = method;
    }
    return true;
}

// ---- Method lookup ----------------------------------------------------------------------------

void ClearMethodCache(MonoScript::MethodCache& cache) {
    // The keys are the arrays allocated in BuildMethodCache. Clearing the map afterwards does not
    // compare keys, so the freed names are not read again.
    for (auto& entry : cache)
        delete[] entry.first;
    cache.clear();
}

// Mono lists only the methods a class declares itself, hence the walk through the parents. It
// stops before MonoBehaviour, but a ScriptableObject class never meets that stop, so its cache
// also takes in the methods of its engine and system ancestors.
void BuildMethodCache(MonoScript::MethodCache& cache, MonoClass* klass, bool isStatic,
                      const CommonMonoClasses& common) {
    for (MonoClass* level = klass; level && level != common.monoBehaviour; level = mono_class_get_parent(level)) {
        void* iterator = nullptr;
        while (MonoMethod* method = mono_class_get_methods(level, &iterator)) {
            const bool methodIsStatic = !mono_signature_is_instance(mono_method_signature(method));
            if (methodIsStatic != isStatic)
                continue;
            const char* name = mono_method_get_name(method);
            // The walk starts at the most derived class, so the first method met under a name is
            // the one kept. Among overloads in one class, that is the first one listed.
            if (cache.count(name))
                continue;
            const size_t length = std::strlen(name);
            // Allocated only after the duplicate test, because an insert that the map refused
            // would leave the copy without an owner. The array form has to match the delete[] in
            // ClearMethodCache.
            char* copy = new char[length + 1];
            std::memcpy(copy, name, length + 1);
            cache.insert(std::make_pair(copy, method));
        }
    }
}

// Unlike the cache, this walk includes MonoBehaviour and everything above it. Parameters are not
// looked at, so the first overload listed is returned. The name must not be null.
MonoMethod* FindMethod(MonoClass* klass, const char* name, bool isStatic) {
    for (MonoClass* level = klass; level; level = mono_class_get_parent(level)) {
        void* iterator = nullptr;
        while (MonoMethod* method = mono_class_get_methods(level, &iterator)) {
            const bool methodIsStatic = !mono_signature_is_instance(mono_method_signature(method));
            if (methodIsStatic == isStatic && std::strcmp(mono_method_get_name(method), name) == 0)
                return method;
        }
    }
    return nullptr;
}

// Void refers to the parameters; the return type is not checked. An overload with parameters does
// not end the search: if the derived class has only Foo(int) and its parent has Foo(), the
// parent's method is returned.
MonoMethod* FindVoidMethod(MonoClass* klass, const char* name) {
    for (MonoClass* level = klass; level; level = mono_class_get_parent(level)) {
        void* iterator = nullptr;
        while (MonoMethod* method = mono_class_get_methods(level, &iterator)) {
            MonoMethodSignature* signature = mono_method_signature(method);
            if (mono_signature_is_instance(signature) && mono_signature_get_param_count(signature) == 0 &&
                std::strcmp(mono_method_get_name(method), name) == 0)
                return method;
        }
    }
    return nullptr;
}

// The return type must be exactly the enumerator class in the common set. A method declared to
// return a class that implements it, or the generic interface, does not count as a coroutine.
bool IsCoroutine(MonoMethod* method, const CommonMonoClasses& common) {
    MonoType* result = mono_signature_get_return_type(mono_method_signature(method));
    return result && common.iEnumerator && mono_class_from_mono_type(result) == common.iEnumerator;
}

// The count is checked first, so the type message is given only for a method with one parameter.
// If the expected class is null, Accepts refuses every method and the message names no type.
bool Check1MethodParameters(MonoMethod* method, MonoClass* expected, MonoScript& script, MonoManager& manager) {
    const std::string name = mono_method_get_name(method);
    if (ParameterCount(method) != 1) {
        ScriptError("Script error: " + name + ".\nThe function must have exactly 1 parameter.\nThe function will "
                    "be ignored.",
                    174, script, manager);
        return false;
    }
    if (!Accepts(ParameterClass(method, 0), expected)) {
        ScriptError("Script error: " + name + ".\nThe function parameter has to be of type: " +
                        (expected ? mono_class_get_name(expected) : "") + "\nThe function will be ignored.",
                    191, script, manager);
        return false;
    }
    return true;
}

bool Check2MethodParameters(MonoMethod* method, MonoClass* expected1, MonoClass* expected2, MonoScript& script,
                            MonoManager& manager) {
    const std::string name = mono_method_get_name(method);
    if (ParameterCount(method) != 2) {
        ScriptError("Script error: " + name + ".\nThe function must have exactly 2 parameters.\nThe function will "
                    "be ignored.",
                    208, script, manager);
        return false;
    }
    // Each parameter is compared with the class for its own position, so the right types in the
    // wrong order are refused unless the declared classes happen to accept both.
    if (!Accepts(ParameterClass(method, 0), expected1) || !Accepts(ParameterClass(method, 1), expected2)) {
        ScriptError("Script error: " + name + ".\nThe function parameters have to of type: " +
                        (expected1 ? mono_class_get_name(expected1) : "") + " and " +
                        (expected2 ? mono_class_get_name(expected2) : "") + "\nThe function will be ignored.",
                    229, script, manager);
        return false;
    }
    return true;
}

// Decides whether a handler can receive a message's argument. The count is settled first, then an
// exact match with the message's second name, and last the rule for its parameter type; a refusal
// is reported here, so Rebuild only leaves the slot null.
bool CheckMessageParameters(MonoMethod* method, int messageID, MonoScript& script, MonoManager& manager) {
    MessageHandler& messages = Kelvo::GameObject::GetMessageHandler();
    const MessageIdentifier identifier = messages.MessageIDToMessageIdentifier(messageID);
    const std::string prefix = std::string("Script error: ") + (identifier.m_MessageName ? identifier.m_MessageName : "") + "\n";
    const char* const suffix = "The message will be ignored.";
    const int parameters = ParameterCount(method);
    if (parameters > 1) {
        ScriptError(prefix + "The message must have 0 or 1 parameters.\n" + suffix, 257, script, manager);
        return false;
    }
    // A handler may leave the argument out, whatever the message carries.
    if (parameters == 0)
        return true;
    const char* parameterType = identifier.m_ParameterType;
    if (!parameterType) {
        ScriptError(prefix + "The message may not have any parameters.\n" + suffix, 270, script, manager);
        return false;
    }
    MonoClass* parameter = ParameterClass(method, 0);
    const CommonMonoClasses& common = manager.GetCommonClasses();
    MonoImage* engine = manager.GetEngineImage();
    // A match here is sufficient but not required: if the named engine class is missing or
    // differs, the checks on the parameter type below still decide.
    if (identifier.m_SecondName && engine && parameter &&
        parameter == mono_class_from_name(engine, "KelvoEngine", identifier.m_SecondName))
        return true;

    // Used only in the error text; the branches below replace it when they have a better name.
    std::string expected = identifier.m_SecondName ? identifier.m_SecondName : parameterType;
    const bool isObjectParameter = parameter == mono_get_object_class();
    const int engineClass = Object::TypeIDToClassID(parameterType);
    // The simple types are matched by exact code, with no conversion: a float message refuses an
    // int or a double parameter. An object parameter is refused for them too, although it is
    // accepted for engine classes and collisions.
    const int parameterTypeCode = parameter ? mono_type_get_type(mono_class_get_type(parameter)) : -1;
    if (engineClass != -1) {
        if (isObjectParameter)
            return true;
        const int mapped = parameter ? GetClassIDFromMonoClass(parameter) : -1;
        // The class the message carries comes first and the class the parameter maps to second;
        // the order decides which of them must derive from the other.
        if (mapped != -1 && Object::IsDerivedFromClassID(engineClass, mapped))
            return true;
        expected = Object::ClassIDToString(engineClass);
    } else if (std::strcmp(parameterType, "Collision *") == 0) {
        // The null test on the parameter keeps two nulls from counting as a match when the common
        // set has no collision class.
        if (isObjectParameter || (parameter && parameter == common.collision))
            return true;
        expected = "Collision";
    } else if (std::strcmp(parameterType, kMonoObjectPtrType) == 0) {
        return true;
    } else if ((std::strcmp(parameterType, "bool") == 0 && parameterTypeCode == MONO_TYPE_BOOLEAN) ||
               (std::strcmp(parameterType, "int") == 0 && parameterTypeCode == MONO_TYPE_I4) ||
               (std::strcmp(parameterType, "float") == 0 && parameterTypeCode == MONO_TYPE_R4)) {
        return true;
    }
    ScriptError(prefix + "This message parameter has to be of type: " + expected + "\n" + suffix, 341, script,
                manager);
    return false;
}

// The built-in scripts the resource manager makes in memory: no text, the class of the engine
// assembly.
void InitializeBuiltinMonoScript(Object& script, const char* className, const char* assemblyName,
                                 bool editorScript) {
    // An object that is not a MonoScript is left untouched. Null names become empty strings here
    // because Init takes std::string references, which cannot be built from a null pointer.
    if (MonoScript* monoScript = dynamic_pptr_cast<MonoScript>(&script))
        monoScript->Init("", 0, className ? className : "", assemblyName ? assemblyName : "", editorScript);
}
