#pragma once
// The component that attaches a game script to a game object (or, for a scriptable object,
// stands alone). It owns the managed instance of the script's class, registers with exactly
// the services whose callbacks the script implements, and delivers the engine's callbacks and
// the game-object messages to the managed methods. A script's exceptions are logged at the
// script's file and line and never leave the callback.
#include "camera/Renderable.h"
#include "core/Behaviour.h"
#include "scripting/MonoScript.h"

#include <list>
#include <string>

typedef struct _MonoObject MonoObject;
typedef struct _MonoArray MonoArray;
typedef struct _MonoClass MonoClass;
typedef struct _MonoMethod MonoMethod;
typedef struct _MonoMethodSignature MonoMethodSignature;
typedef struct _MonoClassField MonoClassField;
typedef struct _MonoException MonoException;
class InputEvent;
class MonoManager;
template <class T> class AnimationCurveTpl;
struct Coroutine;

// Set by the physics bindings: the managed Collision object of a native collision.
typedef MonoObject* (*ContactMessageConverter)(void* collision);
extern ContactMessageConverter gContactMessageConverter;

// What the walk over a script's serialized fields is given.
struct TransferScriptInstance {
    MonoObject* instance;
    MonoClass* klass;
    bool transferPrivate;
    const CommonMonoClasses* commonClasses;
};

// A managed array of serializable script-class objects, seen by the field walk as a container
// of "Generic Mono" elements.
struct TransferArrayScriptInstance {
    MonoArray* array;
    MonoClass* elementClass;
    const CommonMonoClasses* commonClasses;
    MonoClassField* field; // the field of owner that holds the array
    MonoObject* owner;

    int size() const;
    // Keeps an array of n elements, else stores a new one of n null elements into the field.
    void resize(int n);
    // Element i, created (its constructor run) and stored when null.
    TransferScriptInstance GetElement(int i);
};

// The stored form of a script field's object reference: its type name names the managed class
// of the field being transferred ("PPtr<$" + class name + ">").
struct MonoPPtr {
    SInt32 m_InstanceID = 0;
    static const char* GetTypeString();
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};
// The class whose name the reference being transferred carries; set just before each
// reference transfer and cleared right after.
extern MonoClass* gCurrentMonoPPtrClass;

class MonoBehaviour : public Behaviour, public Renderable, public CameraRenderable, public ImageFilter {
    REGISTER_DERIVED_CLASS(MonoBehaviour, Behaviour, 114)
public:
    KELVO_DECLARE_TRANSFER()
    static void InitializeClass();

    MonoBehaviour();
    ~MonoBehaviour() override;

    void AwakeFromLoad(bool awakeFromLoad) override;
    void Reset() override;
    const std::string& GetName() const override;
    void SetName(const std::string& name) override;
    // Every script component has a type tree of its own: its layout follows its class.
    bool GetNeedsPerObjectTypeTree() const override { return true; }
    void VirtualRedirectTransfer(ProxyTransfer& transfer) override;
    void VirtualRedirectTransfer(SafeBinaryRead& transfer) override;
    void VirtualRedirectTransfer(StreamedBinaryWrite<false>& transfer) override;
    void VirtualRedirectTransfer(StreamedBinaryRead<false>& transfer) override;
    void VirtualRedirectTransfer(RemapPPtrTransfer& transfer) override;

    int CalculateSupportedMessages() override;
    void Activate() override;
    void Deactivate(DeactivateOperation operation) override;
    void Update() override;
    void FixedUpdate() override;
    void LateUpdate() override;
    bool ShouldDisplayEnabled() override;
    void AddToManager() override;
    void RemoveFromManager() override;

    // Render, camera and image-filter hooks: each runs "Start" first.
    void RenderRenderable(int queue, Shader* replacement, const std::string& tag) override;
    void PreCull() override;
    void PreRender(Shader* replacement, const std::string& tag) override;
    void PostRender(Shader* replacement, const std::string& tag) override;
    void RenderImageFilter(RenderTexture* source, RenderTexture* destination) override;
    int GetImageFilterSortIndex() override;
    // The script's "OnGUI" for one GUI event; true when the event was used.
    virtual bool DoGUI(InputEvent& event, bool first, bool second, int mode);
    static bool DoCallInputEventMethod(MonoBehaviour& behaviour, MonoMethod* method, InputEvent& event, int mode,
                                       bool first, bool second);

    // ---- Lifecycle ----
    // "Awake" once, when there is an instance and the component is active.
    void SetupAwake();
    static void DelayedAwakeCall(Object* object, void* userData);
    static void DelayedStartCall(Object* object, void* userData);
    // "Main", then "Start", once.
    void Start();
    // A new reference rebuilds the instance (from the given object when one is given).
    void SetScript(const PPtr<MonoScript>& script, MonoObject* instance = nullptr);
    void RebuildMonoInstance(MonoObject* instance);
    void ReleaseMonoInstance();
    void SetInstanceNULLAndCreateBackup();

    // ---- Method calls ----
    void CallMethod(MonoMethod* method);
    void CallMethodInactive(MonoMethod* method);
    void CallMethodIfAvailable(int index);
    bool CallMethodIfAvailable(const char* name);
    MonoMethod* FindMethod(const char* name) const;
    void LogException(MonoException* exception);
    // ---- Coroutines ----
    // Calls a method with no argument or one; a returned enumerator starts a coroutine, whose
    // record is the result while it runs on.
    Coroutine* InvokeMethodOrCoroutineChecked(MonoMethod* method, MonoObject* argument);
    Coroutine* HandleCoroutineReturnValue(MonoMethodSignature* signature, MonoMethod* method, MonoObject* result);
    Coroutine* StartCoroutine(const char* methodName, MonoObject* argument);
    // The managed Coroutine object of a coroutine that runs on, or null.
    MonoObject* StartCoroutineManaged(const char* methodName, MonoObject* argument);
    MonoObject* StartCoroutineManaged2(MonoObject* enumerator);
    void StopCoroutine(const char* methodName);
    // Detaches every coroutine of the component; their pending steps come to nothing.
    void StopAllCoroutines();
    const std::list<Coroutine*>& GetActiveCoroutines() const { return m_ActiveCoroutines; }

    // ---- Messages ----
    static bool CanHandleNotifications(void* receiver, int messageID, MessageData& data);
    static void HandleNotifications(void* receiver, int messageID, MessageData& data);

    // ---- Accessors ----
    const PPtr<MonoScript>& GetScriptPPtr() const { return m_Script; }
    MonoScript* GetScript() const { return m_Script; }
    MonoObject* GetInstance() const { return m_Instance; }
    MonoClass* GetClass() const { return m_Class; }
    bool GetDidAwake() const { return m_DidAwake; }
    bool GetDidStart() const { return m_DidStart; }
    // The method at a table index, or null (also without an instance).
    MonoMethod* GetMethod(int index) const;

private:
    template <class TransferFunction> void TransferEngineData(TransferFunction& transfer);
    template <class TransferFunction> void TransferWithInstance(TransferFunction& transfer);
    int GetScriptType() const;
    void RemoveRenderRegistrations();
    // Starts a record for an enumerator: its first step runs at once.
    Coroutine* CreateCoroutine(MonoObject* enumerator, MonoMethod* method);
    friend struct Coroutine;

    PPtr<MonoScript> m_Script;
    MonoObject* m_Instance;
    std::string m_Name;
    MonoClass* m_Class;
    // The script asset's method table and cache: held as the containers, so a rebuild of the
    // script never leaves a component reading a freed table.
    const MonoScript::Methods* m_Methods;
    const MonoScript::MethodCache* m_MethodCache;
    // The camera whose image filters hold this component, so it is removed from that list
    // however its instance went.
    SInt32 m_ImageFilterCamera;
    // The coroutines started on this component, in start order; not counted references.
    std::list<Coroutine*> m_ActiveCoroutines;
    bool m_DidAwake;
    bool m_DidStart;
};

// Finds "name" among the script's methods and calls it whether or not the component is active.
void CallMethodNoAwakeNecessary(MonoBehaviour& behaviour, const char* name);

// ---- The script-field walk ----
// Whether the class itself carries SerializePrivateVariables.
bool CalculateTransferPrivateVariables(MonoClass* klass);
// The fields of the instance's class (base classes first) through the visitor; made for the
// five field visitors.
template <class TransferFunction> void TransferScriptData(TransferScriptInstance& data, TransferFunction& transfer);
// The native curve of a managed AnimationCurve field, the field's object created first when
// it is null; null when there is none.
AnimationCurveTpl<float>* PrepareAnimationCurveTransfer(MonoClassField* field, MonoObject* instance);
// Whether the class is a serializable class of a loaded script assembly; then out describes
// the field's object (created when null: with its constructor for an instance, without one
// when only a type tree is built).
bool PrepareTransferEmbeddedClass(MonoClassField* field, MonoClass* klass, MonoObject* instance,
                                  TransferScriptInstance& out);
bool PrepareTransferEmbeddedArrayClass(MonoClassField* field, MonoClass* elementClass, MonoObject* instance,
                                       TransferArrayScriptInstance& out);
