#pragma once
// The component that attaches a game script to a game object (or, for a scriptable object,
// stands alone). It owns the managed instance of the script's class, registers with exactly
// the services whose callbacks the script implements, and delivers the engine's callbacks and
// the game-object messages to the managed methods. A script's exceptions are logged at the
// script's file and line and never leave the callback.
#include "camera/Renderable.h"
#include "core/Behaviour.h"
#include "scripting/MonoScript.h"

#include <string>

typedef struct _MonoObject MonoObject;
typedef struct _MonoClass MonoClass;
typedef struct _MonoMethod MonoMethod;
typedef struct _MonoMethodSignature MonoMethodSignature;
typedef struct _MonoClassField MonoClassField;
typedef struct _MonoException MonoException;
class InputEvent;
class MonoManager;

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

// The stored form of a script field's object reference: its type name names the managed class
// of the field being transferred.
struct MonoPPtr {
    static std::string GetTypeString();
};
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

    // Render, camera and image-filter hooks; they do nothing until the render hooks exist.
    void RenderRenderable(int queue, Shader* replacement, const std::string& tag) override;
    void PreCull() override;
    void PreRender(Shader* replacement, const std::string& tag) override;
    void PostRender(Shader* replacement, const std::string& tag) override;
    void RenderImageFilter(RenderTexture* source, RenderTexture* destination) override;
    int GetImageFilterSortIndex() override;
    virtual bool DoGUI(InputEvent& event, bool first, bool second, int mode);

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
    // Calls a method with no argument or one; a returned enumerator would start a coroutine.
    void* InvokeMethodOrCoroutineChecked(MonoMethod* method, MonoObject* argument);
    void* HandleCoroutineReturnValue(MonoMethodSignature* signature, MonoMethod* method, MonoObject* result);
    void StopAllCoroutines();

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
    bool m_DidAwake;
    bool m_DidStart;
};

// Finds "name" among the script's methods and calls it whether or not the component is active.
void CallMethodNoAwakeNecessary(MonoBehaviour& behaviour, const char* name);

// ---- The script-field walk: fields are not transferred yet ----
bool CalculateTransferPrivateVariables(MonoClass* klass);
template <class TransferFunction> void TransferScriptData(TransferScriptInstance&, TransferFunction&) {}
void* PrepareAnimationCurveTransfer(MonoClassField* field, MonoObject* instance);
bool PrepareTransferEmbeddedClass(MonoClassField* field, MonoClass* klass, MonoObject* instance,
                                  TransferScriptInstance& out);
