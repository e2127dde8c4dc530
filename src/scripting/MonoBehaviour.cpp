/*
 * Binds an engine component to an instance of a managed class and forwards engine events to its
 * methods. SetScript, also called when data is read, leads to RebuildMonoInstance, which creates
 * the instance and borrows the script's method tables; GetMethod then finds methods by index.
 * AddToManager registers the component with the systems its methods call for, and
 * RemoveFromManager undoes this before a running component changes its script. Two flags keep
 * "Awake" and "Start" to one run each, and the update, render and GUI hooks call Start first.
 * Exceptions from script methods are logged here and do not reach the engine.
 */
#include "scripting/MonoBehaviour.h"

#include "camera/Camera.h"
#include "camera/ImageFilters.h"
#include "camera/RenderManager.h"
#include "core/CallDelayed.h"
#include "core/GameObject.h"
#include "core/Logging.h"
#include "core/StringHelpers.h"
#include "core/ManagerContext.h"
#include "gui/GUIManager.h"
#include "platform/wii/InputEvent.h"
#include "scripting/Coroutine.h"
#include "settings/BuildSettings.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoUtility.h"
#include "serialize/TransferVisitors.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/object.h>
#include <mono/metadata/reflection.h>

#include <cstring>
#include <type_traits>

IMPLEMENT_CLASS_HAS_INIT(MonoBehaviour, &MonoBehaviour::InitializeClass, nullptr)

ContactMessageConverter gContactMessageConverter = nullptr;

namespace {
const int kCameraClassID = 20;
const int kDefaultRenderQueue = 2501;
// Deferred "Awake" and "Start" run in the first delayed-call pass of the frame start, a fixed
// step, or after the update or late update.
const int kDelayedStartMode = DelayedCallManager::kRunFixedFrameRate | DelayedCallManager::kRunDynamicFrameRate |
                              DelayedCallManager::kRunStartupFrame;
const UInt32 kAbstractClassFlag = 0x80;
// The type a GUI event has once a control used it.
const int kUsedEventType = 12;

// The receiver arrives as an Object pointer behind a void*. It must become an Object again before
// the cast down: this class has further bases, so a direct cast could give a wrong address.
MonoBehaviour& Receiver(void* receiver) { return static_cast<MonoBehaviour&>(*static_cast<Object*>(receiver)); }

// The queues an "OnRenderObject" method asks to be drawn at: those of its RenderBeforeQueues
// attribute in array order, else the default queue.
std::vector<int> RenderQueuesOf(MonoMethod* method, MonoClass* attributeClass) {
    std::vector<int> queues;
    // The attribute info is freed on both ways out. The default queue stands in for a missing
    // attribute or array; an empty array gives no queues at all.
    MonoCustomAttrInfo* attributes = attributeClass ? mono_custom_attrs_from_method(method) : nullptr;
    if (attributes) {
        if (MonoObject* attribute = mono_custom_attrs_get_attr(attributes, attributeClass)) {
            MonoArray* array = nullptr;
            std::memcpy(&array, reinterpret_cast<char*>(attribute) + sizeof(MonoObject), sizeof(array));
            if (array) {
                for (uintptr_t i = 0; i < mono_array_length(array); ++i)
                    queues.push_back(mono_array_get(array, int, i));
                mono_custom_attrs_free(attributes);
                return queues;
            }
        }
        mono_custom_attrs_free(attributes);
    }
    queues.push_back(kDefaultRenderQueue);
    return queues;
}
} // namespace

void MonoBehaviour::InitializeClass() {
    Kelvo::GameObject::RegisterAllMessagesHandler(GetClassIDStatic(), &HandleNotifications, &CanHandleNotifications);
}

MonoBehaviour::MonoBehaviour()
    : m_Instance(nullptr), m_Class(nullptr), m_Methods(nullptr), m_MethodCache(nullptr), m_ImageFilterCamera(0),
      m_DidAwake(false), m_DidStart(false) {}

MonoBehaviour::~MonoBehaviour() {
    ReleaseMonoInstance();
    // Detaches the records, so a step still pending no longer points at this component.
    StopAllCoroutines();
    // Nothing may keep calling into a component that is gone.
    RemoveRenderRegistrations();
}

// ---- Serialization ----------------------------------------------------------------------------

template <class TransferFunction> void MonoBehaviour::TransferEngineData(TransferFunction& transfer) {
    // Base data, script, then name: streamed readers take the fields in this order, so it is part
    // of the data format.
    Super::Transfer(transfer);
    PPtr<MonoScript> script = m_Script;
    // The readers go through a copy (the script is bound below); the tree points at the member.
    if constexpr (std::is_same_v<TransferFunction, ProxyTransfer>)
        transfer.Transfer(m_Script, "m_Script", kKeepReferenceOnCloneFlag | kRecordedFlag20);
    else
        transfer.Transfer(script, "m_Script", kKeepReferenceOnCloneFlag | kRecordedFlag20);
    transfer.Transfer(m_Name, "m_Name", kRecordedFlag1);
    // The readers bind the (possibly new) script; an unchanged reference rebuilds nothing.
    constexpr bool kReads = std::is_same_v<TransferFunction, SafeBinaryRead> ||
                            std::is_same_v<TransferFunction, StreamedBinaryRead<false>> ||
                            std::is_same_v<TransferFunction, RemapPPtrTransfer>;
    if constexpr (kReads)
        SetScript(script, nullptr);
}

template <class TransferFunction> void MonoBehaviour::TransferWithInstance(TransferFunction& transfer) {
    MonoManager* manager = GetMonoManagerPtr();
    if (!manager)
        return;
    TransferScriptInstance data = {m_Instance, m_Class, CalculateTransferPrivateVariables(m_Class),
                                   &manager->GetCommonClasses()};
    TransferScriptData(data, transfer);
}

// The engine part goes first because reading it binds the script and may create m_Instance, which
// the next test relies on. A component without an instance transfers the engine part alone.
template <class TransferFunction> void MonoBehaviour::Transfer(TransferFunction& transfer) {
    TransferEngineData(transfer);
    if (m_Instance)
        TransferWithInstance(transfer);
}
KELVO_INSTANTIATE_TRANSFER(MonoBehaviour)

void MonoBehaviour::VirtualRedirectTransfer(ProxyTransfer& transfer) {
    transfer.BeginTransfer("Base", "MonoBehaviour", reinterpret_cast<char*>(this), 0);
    Transfer(transfer);
    transfer.EndTransfer();
}

void MonoBehaviour::VirtualRedirectTransfer(SafeBinaryRead& transfer) {
    SafeBinaryRead::ConversionFunction* converter;
    const int result = transfer.BeginTransfer("Base", "MonoBehaviour", &converter);
    // Zero leaves at once, without an EndTransfer; a positive result reads the fields directly,
    // and a negative one goes through a converter if there is one.
    if (result == 0)
        return;
    if (result > 0)
        Transfer(transfer);
    else if (converter)
        converter(this, transfer);
    transfer.EndTransfer();
}

void MonoBehaviour::VirtualRedirectTransfer(StreamedBinaryWrite<false>& transfer) { Transfer(transfer); }
void MonoBehaviour::VirtualRedirectTransfer(StreamedBinaryRead<false>& transfer) { Transfer(transfer); }
void MonoBehaviour::VirtualRedirectTransfer(RemapPPtrTransfer& transfer) { Transfer(transfer); }

// ---- Lifecycle --------------------------------------------------------------------------------

int MonoBehaviour::GetScriptType() const {
    MonoScript* script = m_Script;
    return script ? script->GetScriptType() : MonoScript::kScriptTypeNotInitialized;
}

// Null means the class has no such method or there is no instance, so callers need no separate
// test. Message indexes are computed from message IDs, and the range check covers those too.
MonoMethod* MonoBehaviour::GetMethod(int index) const {
    if (!m_Instance || !m_Methods || index < 0 || static_cast<size_t>(index) >= m_Methods->size())
        return nullptr;
    return (*m_Methods)[static_cast<size_t>(index)];
}

void MonoBehaviour::AwakeFromLoad(bool awakeFromLoad) {
    Behaviour::AwakeFromLoad(awakeFromLoad);
    if (Kelvo::GameObject* go = GetGameObjectPtr())
        go->SetSupportedMessagesDirty();
    const int type = GetScriptType();
    // Delayed calls are ordered by time, so -1000 puts "Awake" ahead of the "Start" calls queued
    // with -10.
    if (!m_DidAwake && m_Instance && IsActive()) {
        CallDelayed(&DelayedAwakeCall, PPtr<Object>(this), -1000.0f, nullptr, 0.0f, nullptr, kDelayedStartMode);
    } else if (!m_DidAwake && m_Instance &&
               (type == MonoScript::kScriptTypeScriptableObject || type == MonoScript::kScriptTypeEditorScript)) {
        // These script types get "Awake" at once, active or not. The flag is set before the call
        // so that a nested one cannot run it twice.
        m_DidAwake = true;
        CallMethodInactive(GetMethod(MonoScript::kAwake));
    }
    // Not during a load, and for a component script not before it has a game object.
    if (!awakeFromLoad && m_Instance && GetMethod(MonoScript::kValidate) &&
        (type != MonoScript::kScriptTypeMonoBehaviour || GetGameObjectPtr()))
        CallMethodInactive(GetMethod(MonoScript::kValidate));
}

void MonoBehaviour::Reset() {
    Super::Reset();
    if (m_Instance && !IsWorldPlaying() && IsActive())
        CallMethodNoAwakeNecessary(*this, "Reset");
}

const std::string& MonoBehaviour::GetName() const {
    // The name of an attached component is its game object's, and SetName writes there too; m_Name
    // serves objects without one.
    if (Kelvo::GameObject* go = GetGameObjectPtr())
        return go->GetName();
    return m_Name;
}

void MonoBehaviour::SetName(const std::string& name) {
    if (Kelvo::GameObject* go = GetGameObjectPtr()) {
        go->SetName(name);
        return;
    }
    m_Name = name;
    SetDirty();
}

void MonoBehaviour::Activate() {
    Behaviour::Activate();
    // Does nothing when AddToManager or the delayed call has already run "Awake".
    SetupAwake();
}

void MonoBehaviour::Deactivate(DeactivateOperation operation) {
    // When a level load deactivates the component, its coroutines are left alone here; the
    // destructor stops them.
    if (operation != kLevelLoadDeactivate)
        StopAllCoroutines();
    Behaviour::Deactivate(operation);
}

void MonoBehaviour::SetupAwake() {
    if (!m_Instance || !IsActive() || m_DidAwake)
        return;
    // Set before the call: "Awake" can activate objects and lead back here, and it must not run
    // twice.
    m_DidAwake = true;
    CallMethodInactive(GetMethod(MonoScript::kAwake));
}

void MonoBehaviour::DelayedAwakeCall(Object* object, void*) { static_cast<MonoBehaviour*>(object)->SetupAwake(); }
void MonoBehaviour::DelayedStartCall(Object* object, void*) { static_cast<MonoBehaviour*>(object)->Start(); }

// Reached from the delayed call queued by AddToManager and from the update, render and GUI hooks;
// whichever comes first does the work and m_DidStart stops the rest. Unlike the methods the update
// hooks call, "Main" and "Start" may be coroutines.
void MonoBehaviour::Start() {
    if (m_DidStart || !m_Instance)
        return;
    m_DidStart = true;
    if (MonoMethod* main = GetMethod(MonoScript::kMain))
        InvokeMethodOrCoroutineChecked(main, nullptr);
    if (MonoMethod* start = GetMethod(MonoScript::kStart))
        InvokeMethodOrCoroutineChecked(start, nullptr);
}

void MonoBehaviour::Update() {
    if (!m_Instance)
        return;
    // The delayed start may not have run yet, so it is done here first. CallMethodIfAvailable then
    // tests activity afresh, since "Start" may have switched the component off.
    Start();
    CallMethodIfAvailable(MonoScript::kUpdate);
}

void MonoBehaviour::FixedUpdate() {
    if (!m_Instance)
        return;
    Start();
    CallMethodIfAvailable(MonoScript::kFixedUpdate);
}

void MonoBehaviour::LateUpdate() {
    if (!m_Instance)
        return;
    Start();
    CallMethodIfAvailable(MonoScript::kLateUpdate);
}

bool MonoBehaviour::ShouldDisplayEnabled() {
    // With no instance there is no method table to look at, and the answer is true; otherwise one
    // method among those listed is enough.
    if (!m_Instance)
        return true;
    static const int kShown[] = {MonoScript::kUpdate,     MonoScript::kFixedUpdate,   MonoScript::kLateUpdate,
                                 MonoScript::kRenderObject, MonoScript::kPreCullObject, MonoScript::kPreRender,
                                 MonoScript::kPostRender, MonoScript::kRenderImage,   MonoScript::kStart,
                                 MonoScript::kMain,       MonoScript::kOnGUI};
    for (int index : kShown)
        if (GetMethod(index))
            return true;
    return false;
}

void MonoBehaviour::AddToManager() {
    if (!m_Instance)
        return;
    // -10 sorts after the -1000 of "Awake". RemoveFromManager cancels this call by the same method
    // test.
    if (GetMethod(MonoScript::kStart) || GetMethod(MonoScript::kMain))
        CallDelayed(&DelayedStartCall, PPtr<Object>(this), -10.0f, nullptr, 0.0f, nullptr, kDelayedStartMode);
    if (GetMethod(MonoScript::kUpdate))
        if (BehaviourManager* manager = GetBehaviourManager())
            manager->AddBehaviour(this);
    if (GetMethod(MonoScript::kFixedUpdate))
        if (FixedBehaviourManager* manager = GetFixedBehaviourManager())
            manager->AddBehaviour(this);
    if (GetMethod(MonoScript::kLateUpdate))
        if (LateBehaviourManager* manager = GetLateBehaviourManager())
            manager->AddBehaviour(this);
    // Registered once for each queue, and RenderRenderable is told which one it is called for. A
    // class with only the pre-cull method still needs a registration and gets the default queue.
    if (GetMethod(MonoScript::kRenderObject) || GetMethod(MonoScript::kPreCullObject)) {
        if (RenderManager* renders = GetRenderManagerPtr()) {
            MonoManager* manager = GetMonoManagerPtr();
            MonoMethod* render = GetMethod(MonoScript::kRenderObject);
            const std::vector<int> queues =
                render && manager ? RenderQueuesOf(render, manager->GetCommonClasses().renderBeforeQueues)
                                  : std::vector<int>{kDefaultRenderQueue};
            for (int queue : queues)
                renders->AddCameraRenderable(static_cast<Renderable*>(this), queue);
        }
    }
    if (GetMethod(MonoScript::kOnEnable)) {
        // "Awake" may still be waiting in its delayed call, and it has to come before "OnEnable".
        SetupAwake();
        // The "Awake" switched its component off: the rest waits for the next enable.
        if (!GetEnabled() || !IsRunning())
            return;
        CallMethodIfAvailable(MonoScript::kOnEnable);
    }
    if (GetMethod(MonoScript::kRenderImage)) {
        Kelvo::GameObject* go = GetGameObjectPtr();
        if (Camera* camera = go ? static_cast<Camera*>(go->QueryComponentImplementation(kCameraClassID)) : nullptr) {
            camera->GetImageFilters().AddImageFilter(static_cast<ImageFilter*>(this));
            // Kept as an instance ID, not a pointer, so that a camera destroyed first can be
            // detected on removal.
            m_ImageFilterCamera = camera->GetInstanceID();
        }
    }
    if (GetMethod(MonoScript::kOnGUI))
        GetGUIManager().AddGUIScript(*this);
}

// Runs from RemoveFromManager and again from the destructor, so it must cope with nothing being
// registered. Clearing m_ImageFilterCamera keeps the filter from being removed twice.
void MonoBehaviour::RemoveRenderRegistrations() {
    if (RenderManager* renders = GetRenderManagerPtr())
        renders->RemoveCameraRenderable(static_cast<Renderable*>(this));
    GetGUIManager().RemoveGUIScript(*this);
    if (m_ImageFilterCamera) {
        // The camera may be gone already; its list went with it.
        if (Camera* camera = dynamic_pptr_cast<Camera>(Object::IDToPointer(m_ImageFilterCamera)))
            camera->GetImageFilters().RemoveImageFilter(static_cast<ImageFilter*>(this));
        m_ImageFilterCamera = 0;
    }
}

// Unlike AddToManager this does not look at the method table before leaving the managers, so that
// part also works when the instance is already gone.
void MonoBehaviour::RemoveFromManager() {
    if (BehaviourManager* manager = GetBehaviourManager())
        manager->RemoveBehaviour(this);
    if (FixedBehaviourManager* manager = GetFixedBehaviourManager())
        manager->RemoveBehaviour(this);
    if (LateBehaviourManager* manager = GetLateBehaviourManager())
        manager->RemoveBehaviour(this);
    RemoveRenderRegistrations();
    if (!m_Instance)
        return;
    // No "OnDisable" for a component whose "Awake" has not run. It is called without an activity
    // test, because the component may be inactive by now.
    if (GetMethod(MonoScript::kOnDisable) && m_DidAwake)
        CallMethodInactive(GetMethod(MonoScript::kOnDisable));
    // m_DidStart is untouched, so a component disabled before its "Start" gets the call queued
    // again by the next AddToManager.
    if (GetMethod(MonoScript::kStart) || GetMethod(MonoScript::kMain))
        if (DelayedCallManager* delayed = GetDelayedCallManager())
            delayed->CancelCallDelayed(PPtr<Object>(this), &DelayedStartCall, nullptr, nullptr);
}

void MonoBehaviour::SetScript(const PPtr<MonoScript>& script, MonoObject* instance) {
    // With an unchanged script nothing happens, and a passed instance is not taken.
    if (script == m_Script)
        return;
    m_Script = script;
    const bool running = IsRunning();
    // Removal comes before the rebuild because it still needs the old instance and method table,
    // for "OnDisable" and for cancelling the pending start.
    if (running)
        RemoveFromManager();
    RebuildMonoInstance(instance);
    // Asked again, since the rebuild can run a script constructor in between.
    if (running && IsRunning())
        AddToManager();
}

void MonoBehaviour::RebuildMonoInstance(MonoObject* instance) {
    // Old state goes first, so each early return below leaves the component without an instance.
    // m_Class may be set all the same: test m_Instance, not m_Class, to see whether a script is
    // bound.
    ReleaseMonoInstance();
    StopAllCoroutines();
    MonoScript* script = m_Script;
    if (!script)
        return;
    m_Class = script->GetClass();
    const int type = script->GetScriptType();
    if (!m_Class || (type != MonoScript::kScriptTypeMonoBehaviour && type != MonoScript::kScriptTypeScriptableObject &&
                     type != MonoScript::kScriptTypeEditorScript))
        return;
    // Content from 2.1a1 on gets no instance of an abstract class; older content goes on to the
    // code below.
    if (mono_class_get_flags(m_Class) & kAbstractClassFlag) {
        static const int s_AbstractCheckVersion = GetNumericVersion("2.1a1");
        const BuildSettings* build = GetBuildSettings();
        // Without build settings the content counts as current.
        if (!build || build->GetNumericVersion() >= s_AbstractCheckVersion)
            return;
    }
    if (!instance) {
        MonoObject* created = mono_object_new(mono_domain_get(), m_Class);
        if (!created)
            return;
        m_Instance = created;
        // The wrapper is tied to this component before the constructor runs, so engine calls made
        // in the constructor already find it.
        SetWrappedPtr(created, this);
        m_Methods = &script->GetMethods();
        m_MethodCache = &script->GetMethodCache();
        MonoException* exception = nullptr;
        mono_runtime_object_init_exception(created, &exception);
        // A failed constructor is logged, but the instance stays bound.
        if (exception)
            LogException(exception);
        return;
    }
    // A supplied instance is bound without running its constructor here.
    m_Instance = instance;
    SetWrappedPtr(instance, this);
    // Both tables belong to the script and are only borrowed.
    m_Methods = &script->GetMethods();
    m_MethodCache = &script->GetMethodCache();
}

// Script code may still hold the managed object afterwards, so it is emptied rather than just
// forgotten. The fields cleared are the first two after the header, an instance ID and a pointer.
void MonoBehaviour::ReleaseMonoInstance() {
    if (m_Instance) {
        // The wrapper names no object any more: neither by pointer nor by instance ID.
        std::memset(reinterpret_cast<char*>(m_Instance) + sizeof(MonoObject), 0, sizeof(SInt32) + sizeof(void*));
        SetCachedMonoObject(nullptr);
    }
    m_Instance = nullptr;
    m_Class = nullptr;
    m_Methods = nullptr;
    m_MethodCache = nullptr;
}

void MonoBehaviour::SetInstanceNULLAndCreateBackup() {
    if (m_Instance)
        ReleaseMonoInstance();
}

// ---- Method calls -----------------------------------------------------------------------------

void MonoBehaviour::CallMethodInactive(MonoMethod* method) {
    if (!method || !m_Instance)
        return;
    MonoObject* exception = nullptr;
    // The result is dropped, so an enumerator returned by "Awake" or "Update" does not become a
    // coroutine. No arguments are passed: the method must take none.
    mono_runtime_invoke(method, m_Instance, nullptr, &exception);
    if (exception)
        LogException(reinterpret_cast<MonoException*>(exception));
}

// The activity test lives here; callers that must also reach an inactive component use
// CallMethodInactive directly.
void MonoBehaviour::CallMethod(MonoMethod* method) {
    if (IsActive())
        CallMethodInactive(method);
}

void MonoBehaviour::CallMethodIfAvailable(int index) {
    if (MonoMethod* method = GetMethod(index))
        CallMethod(method);
}

bool MonoBehaviour::CallMethodIfAvailable(const char* name) {
    // Searched in the class itself, not in the script's tables, and called without an activity
    // test. The answer tells whether the method exists, not whether it succeeded.
    MonoMethod* method = m_Class && m_Instance ? FindVoidMethod(m_Class, name) : nullptr;
    if (!method)
        return false;
    CallMethodInactive(method);
    return true;
}

MonoMethod* MonoBehaviour::FindMethod(const char* name) const {
    if (!m_Instance || !m_MethodCache || !name)
        return nullptr;
    MonoScript::MethodCache::const_iterator it = m_MethodCache->find(name);
    return it == m_MethodCache->end() ? nullptr : it->second;
}

void MonoBehaviour::LogException(MonoException* exception) { ::LogException(exception, this); }

void CallMethodNoAwakeNecessary(MonoBehaviour& behaviour, const char* name) {
    // Neither reads nor sets m_DidAwake, which suits Reset outside play mode.
    MonoClass* klass = behaviour.GetClass();
    MonoMethod* method = klass && behaviour.GetInstance() ? FindVoidMethod(klass, name) : nullptr;
    if (method)
        behaviour.CallMethodInactive(method);
}

// ---- Render, image-filter and GUI hooks --------------------------------------------------------

void MonoBehaviour::RenderRenderable(int queue, Shader* replacement, const std::string&) {
    // Replacement-shader passes never run script rendering.
    if (replacement || !m_Instance)
        return;
    Start();
    // Looked up after Start: its script code may have released the instance, and GetMethod then
    // answers null.
    MonoMethod* method = GetMethod(MonoScript::kRenderObject);
    if (!method || !IsActive())
        return;
    // The queue goes as the int it is, boxed for a parameter that takes a reference (an
    // object, or an interface the int implements); a method without parameters ignores it.
    void* arguments[1] = {&queue};
    MonoMethodSignature* signature = mono_method_signature(method);
    if (mono_signature_get_param_count(signature) == 1) {
        void* iterator = nullptr;
        MonoType* parameter = mono_signature_get_params(signature, &iterator);
        const int code = mono_type_get_type(parameter);
        if (code == MONO_TYPE_OBJECT || code == MONO_TYPE_CLASS)
            arguments[0] = mono_value_box(mono_domain_get(), mono_get_int32_class(), &queue);
    }
    MonoObject* exception = nullptr;
    mono_runtime_invoke(method, m_Instance, arguments, &exception);
    if (exception)
        LogException(reinterpret_cast<MonoException*>(exception));
}

void MonoBehaviour::PreCull() {
    if (!m_Instance)
        return;
    // A camera may get here before the component's first update, so "Start" is made sure of as in
    // Update.
    Start();
    CallMethodIfAvailable(MonoScript::kPreCullObject);
}

void MonoBehaviour::PreRender(Shader*, const std::string&) {
    if (!m_Instance)
        return;
    Start();
    CallMethodIfAvailable(MonoScript::kPreRender);
}

void MonoBehaviour::PostRender(Shader*, const std::string&) {
    if (!m_Instance)
        return;
    Start();
    CallMethodIfAvailable(MonoScript::kPostRender);
}

namespace {
// A render texture is an engine object (its class derives from Object first, through Texture),
// so its wrapper is made as for any engine object; the class is only declared here.
Object* RenderTextureObject(RenderTexture* texture) { return reinterpret_cast<Object*>(texture); }
} // namespace

// No activity test: a filter still runs in the frame its game object was deactivated.
void MonoBehaviour::RenderImageFilter(RenderTexture* source, RenderTexture* destination) {
    if (!m_Instance)
        return;
    Start();
    MonoMethod* method = GetMethod(MonoScript::kRenderImage);
    if (!method)
        return;
    // Both textures go as managed objects, so the method must take two references.
    void* arguments[2] = {ObjectToMonoObjectImpl(RenderTextureObject(source)),
                          ObjectToMonoObjectImpl(RenderTextureObject(destination))};
    MonoObject* exception = nullptr;
    mono_runtime_invoke(method, m_Instance, arguments, &exception);
    if (exception)
        LogException(reinterpret_cast<MonoException*>(exception));
}

int MonoBehaviour::GetImageFilterSortIndex() {
    // The position among the game object's components, so filters can be ordered as the components
    // are; -1 without a game object or when not found.
    Kelvo::GameObject* go = GetGameObjectPtr();
    if (!go)
        return -1;
    for (int i = 0; i < go->GetComponentCount(); ++i)
        if (&go->GetComponentAtIndex(i) == this)
            return i;
    return -1;
}

bool MonoBehaviour::DoGUI(InputEvent& event, bool first, bool second, int mode) {
    MonoMethod* method = GetMethod(MonoScript::kOnGUI);
    if (!m_Instance || !method)
        return false;
    Start();
    // The order changes here: the mode goes ahead of the two flags.
    return DoCallInputEventMethod(*this, method, event, mode, first, second);
}

bool MonoBehaviour::DoCallInputEventMethod(MonoBehaviour& behaviour, MonoMethod* method, InputEvent& event, int mode,
                                           bool first, bool second) {
    if (!method)
        return false;
    if (mono_signature_get_param_count(mono_method_signature(method)) != 0) {
        DebugStringToFile("Trying to call input method with no parameters but method requires parameters", 0,
                          "MonoBehaviour", 337, kLogError, &behaviour);
        return false;
    }
    MonoObject* instance = behaviour.GetInstance();
    MonoManager* manager = GetMonoManagerPtr();
    if (!instance || !manager)
        return false;
    // The managed event holds the native record after its header; an event class too small
    // for it gets nothing.
    MonoObject* managedEvent = manager->CreateInstance("Event", "KelvoEngine");
    if (!managedEvent || mono_class_instance_size(mono_object_get_class(managedEvent)) <
                             static_cast<int>(sizeof(MonoObject) + sizeof(InputEvent)))
        return false;
    // Script code works on this copy, and the caller's event stays as it is. What comes back is
    // read from the copy's type: once a control has used the event it is 12, and the method
    // answers true.
    InputEvent* copy = reinterpret_cast<InputEvent*>(reinterpret_cast<char*>(managedEvent) + sizeof(MonoObject));
    *copy = event;
    const CommonMonoClasses& common = manager->GetCommonClasses();
    int instanceID = behaviour.GetInstanceID();
    // Values go to the runtime by address, the event as the object itself.
    void* beginArguments[3] = {managedEvent, &mode, &instanceID};
    CallStaticMonoMethod(common.beginGUI, beginArguments);
    MonoObject* exception = nullptr;
    mono_runtime_invoke(method, instance, nullptr, &exception);
    if (exception) {
        // The GUI's own way of leaving a layout is no error.
        void* arguments[1] = {exception};
        // The helper decides whether the exception is such an exit. If so, the copy's type gives
        // the answer as usual; if not, the exception is logged and the answer is false. Either way
        // the normal end call below is skipped.
        if (MonoObjectToBool(CallStaticMonoMethod("GUIUtility", "EndGUIFromException", arguments)))
            return copy->type == kUsedEventType;
        behaviour.LogException(reinterpret_cast<MonoException*>(exception));
        return false;
    }
    // Managed booleans are one byte each here, and the runtime takes their addresses.
    MonoBoolean flags[2] = {static_cast<MonoBoolean>(first), static_cast<MonoBoolean>(second)};
    void* endArguments[2] = {&flags[0], &flags[1]};
    CallStaticMonoMethod(common.endGUI, endArguments);
    return copy->type == kUsedEventType;
}

// ---- Messages ---------------------------------------------------------------------------------

int MonoBehaviour::CalculateSupportedMessages() {
    if (!m_Instance)
        return 0;
    auto handles = [this](const MessageIdentifier& message) {
        return GetMethod(MonoScript::kFirstMessage + message.m_MessageID) != nullptr;
    };
    // Enter and exit share the value 2. Example: a class with exit and will-render methods gives 2
    // | 16 = 18; stay alone gives 1.
    int mask = 0;
    if (handles(kOnCollisionEnter) || handles(kOnCollisionExit))
        mask |= 2;
    if (handles(kOnCollisionStay))
        mask |= 1;
    if (handles(kOnWillRenderObject))
        mask |= 16;
    return mask;
}

bool MonoBehaviour::CanHandleNotifications(void* receiver, int messageID, MessageData&) {
    return Receiver(receiver).GetMethod(MonoScript::kFirstMessage + messageID) != nullptr;
}

void MonoBehaviour::HandleNotifications(void* receiver, int messageID, MessageData& data) {
    MonoBehaviour& self = Receiver(receiver);
    // Message IDs map to method indexes by the offset kFirstMessage, the same sum as in
    // CanHandleNotifications and CalculateSupportedMessages; the three must agree.
    MonoMethod* method = self.GetMethod(MonoScript::kFirstMessage + messageID);
    if (!method)
        return;
    MonoMethodSignature* signature = mono_method_signature(method);
    MonoObject* exception = nullptr;
    MonoObject* result = nullptr;
    // The message's data is simply dropped for a method without parameters.
    if (mono_signature_get_param_count(signature) == 0) {
        result = mono_runtime_invoke(method, self.m_Instance, nullptr, &exception);
    } else {
        void* iterator = nullptr;
        MonoType* parameterType = mono_signature_get_params(signature, &iterator);
        const int code = mono_type_get_type(parameterType);
        MonoClass* parameterClass = mono_class_from_mono_type(parameterType);
        const bool takesObject = code == MONO_TYPE_OBJECT;
        const bool primitive = code >= MONO_TYPE_BOOLEAN && code <= MONO_TYPE_R8;
        const char* tag = data.type ? data.type : "";
        const bool intData = std::strcmp(tag, GetTypeNameString<int>()) == 0;
        // The data word as a value of the parameter's own size (at most 8 bytes are read).
        unsigned char word[8] = {};
        // The rest of the buffer stays zero, so a parameter wider than the data word reads zeros
        // there.
        std::memcpy(word, &data.data, sizeof(data.data));
        void* arguments[1] = {nullptr};
        MonoObject* object = nullptr;
        bool passObject = false;
        if (primitive && (intData || !std::strcmp(tag, "float") || !std::strcmp(tag, "bool"))) {
            arguments[0] = word;
        } else if (takesObject && intData) {
            // An object parameter cannot take a bare number, so it is boxed as an int.
            arguments[0] = mono_value_box(mono_domain_get(), mono_get_int32_class(), word);
        } else {
            if (!std::strcmp(tag, "Collision *")) {
                void* collision = nullptr;
                std::memcpy(&collision, &data.data, sizeof(collision));
                // Without a converter installed the object is null.
                object = gContactMessageConverter ? gContactMessageConverter(collision) : nullptr;
            } else if (!std::strcmp(tag, kMonoObjectPtrType)) {
                std::memcpy(&object, &data.data, sizeof(object));
            } else {
                Object* native = nullptr;
                std::memcpy(&native, &data.data, sizeof(native));
                object = ObjectToMonoObjectImpl(native);
            }
            passObject = true;
        }
        // A null fits a reference parameter but not a primitive one; a mismatch is reported and
        // the method is not called.
        if (passObject) {
            // A reference is passed only to a parameter it is an instance of.
            const bool fits = !primitive && (takesObject || !object ||
                                             mono_class_is_subclass_of(mono_object_get_class(object), parameterClass, false));
            if (!fits) {
                DebugStringToFile(Format("%s couldn't be called because the expected parameter %s doesn't match %s.",
                                         mono_method_get_name(method),
                                         object ? mono_class_get_name(mono_object_get_class(object)) : "null",
                                         mono_class_get_name(parameterClass)),
                                  0, "MonoBehaviour", 1311, kLogError, &self);
                return;
            }
            arguments[0] = object;
        }
        result = mono_runtime_invoke(method, self.m_Instance, arguments, &exception);
    }
    if (exception) {
        self.LogException(reinterpret_cast<MonoException*>(exception));
        return;
    }
    // A message method may itself be a coroutine, so a returned enumerator is started.
    if (result)
        self.HandleCoroutineReturnValue(signature, method, result);
}
