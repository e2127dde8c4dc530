// The custom bodies of the BaseClass family (src/bindings/manifest/BaseClass.manifest).
#include "bindings/BindingBodies.gen.h"
#include "bindings/BindingUtility.h"
#include "core/Logging.h"
#include "scripting/Coroutine.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoExportUtility.h"
#include "scripting/MonoUtility.h"

#include <mono/metadata/object.h>

// ---- KelvoEngine.Object ----

bool Object_CUSTOM_CompareBaseObjects(MonoObject* lhs, MonoObject* rhs) { return CompareBaseObjects(lhs, rhs); }

// ---- KelvoEngine.MonoBehaviour ----

void MonoBehaviour_CUSTOM_Invoke(Reference<MonoBehaviour> self, MonoString* methodName, float time) {
    InvokeDelayed(*self, methodName, time, 0.0f);
}

void MonoBehaviour_CUSTOM_InvokeRepeating(Reference<MonoBehaviour> self, MonoString* methodName, float time,
                                          float repeatRate) {
    InvokeDelayed(*self, methodName, time, repeatRate);
}

void MonoBehaviour_CUSTOM_CancelInvoke(Reference<MonoBehaviour> self, MonoString* methodName) {
    CancelInvoke(*self, methodName);
}

void MonoBehaviour_CUSTOM_Internal_CancelInvokeAll(Reference<MonoBehaviour> self) { CancelInvoke(*self); }

bool MonoBehaviour_CUSTOM_IsInvoking(Reference<MonoBehaviour> self, MonoString* methodName) {
    return IsInvoking(*self, methodName);
}

bool MonoBehaviour_CUSTOM_Internal_IsInvokingAll(Reference<MonoBehaviour> self) { return IsInvoking(*self); }

MonoObject* MonoBehaviour_CUSTOM_StartCoroutine_Auto(Reference<MonoBehaviour> self, MonoObject* routine) {
    return self->StartCoroutineManaged2(routine);
}

namespace {
// The runtime's UTF-8 copy of a method name, freed when it goes ("" for null).
class MethodName {
public:
    explicit MethodName(MonoString* name) : m_Text(name ? mono_string_to_utf8(name) : nullptr) {}
    ~MethodName() { mono_free(m_Text); }
    MethodName(const MethodName&) = delete;
    MethodName& operator=(const MethodName&) = delete;
    const char* Get() const { return m_Text ? m_Text : ""; }

private:
    char* m_Text;
};
} // namespace

MonoObject* MonoBehaviour_CUSTOM_StartCoroutine(Reference<MonoBehaviour> self, MonoString* methodName,
                                                MonoObject* value) {
    MonoBehaviour& behaviour = *self;
    MethodName name(methodName);
    return behaviour.StartCoroutineManaged(name.Get(), value);
}

void MonoBehaviour_CUSTOM_StopCoroutine(Reference<MonoBehaviour> self, MonoString* methodName) {
    MonoBehaviour& behaviour = *self;
    MethodName name(methodName);
    behaviour.StopCoroutine(name.Get());
}

void MonoBehaviour_CUSTOM_StopAllCoroutines(Reference<MonoBehaviour> self) { self->StopAllCoroutines(); }

// ---- KelvoEngine.Debug ----

// Level 0 a log, 1 a warning, any other an error; a null or dead context logs without one.
void Debug_CUSTOM_Internal_Log(int level, MonoString* message, Reference<Object> context) {
    const int mode = (level == 0 ? kLogScriptLog : level == 1 ? kLogScriptWarning : kLogScriptError) |
                     kLogScriptingMessage;
    DebugStringToFile(MonoStringToCpp(message), 0, kBaseClassFile, Debug_CUSTOM_Internal_Log_Line, mode,
                      context.GetPtr());
}

// ---- KelvoEngine.Coroutine ----

void Coroutine_CUSTOM_ReleaseCoroutine(Coroutine* native) { Coroutine::CleanupCoroutineGC(native); }

// ---- KelvoEngine.ScriptableObject ----

void ScriptableObject_CUSTOM_ScriptableObject(MonoObject* self) { CreateEngineScriptableObject(self); }

MonoObject* ScriptableObject_CUSTOM_CreateInstance(MonoString* className) { return CreateScriptableObject(className); }

// ---- KelvoEngine.RefCounted ----

void RefCounted_CUSTOM_Internal_ReleaseRefCounted(RefCounted* native) { native->MonoRelease(); }
