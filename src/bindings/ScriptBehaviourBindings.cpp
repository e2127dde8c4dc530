// The internal calls of the managed base classes of game scripts (MonoBehaviour, Coroutine,
// ScriptableObject) and of the managed AnimationCurve's native curve. Each instance call
// resolves its behaviour first: a raise leaves the call before any C++ object of its own
// exists.
#include "animation/AnimationCurve.h"
#include "bindings/BindingRegistration.h"
#include "bindings/Reference.h"
#include "scripting/Coroutine.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoExportUtility.h"
#include "scripting/MonoUtility.h"

#include <mono/metadata/loader.h>
#include <mono/metadata/object.h>

#include <algorithm>
#include <cstring>

namespace {

// Reads the pointer stored right after the object header, so it fits only managed types whose
// first instance field holds the native pointer. Neither the object nor the type T is checked: the
// caller must rule out null and name the right class.
template <class T> T* FirstField(MonoObject* object) {
    T* value = nullptr;
    std::memcpy(&value, reinterpret_cast<char*>(object) + sizeof(MonoObject), sizeof(value));
    return value;
}

// The writing counterpart of FirstField, with the same layout rule. The value is a native pointer
// rather than a managed reference, so the garbage collector does not track it.
template <class T> void SetFirstField(MonoObject* object, T* value) {
    std::memcpy(reinterpret_cast<char*>(object) + sizeof(MonoObject), &value, sizeof(value));
}

// ---- KelvoEngine.MonoBehaviour ----

void MonoBehaviour_CUSTOM_Invoke(MonoObject* self, MonoString* methodName, float time) {
    MonoBehaviour& behaviour = Reference<MonoBehaviour>(self).GetReference();
    // The final 0 is the repeat rate and the only difference from InvokeRepeating, so
    // InvokeRepeating with a rate of 0 makes exactly this call.
    InvokeDelayed(behaviour, methodName, time, 0.0f);
}

void MonoBehaviour_CUSTOM_InvokeRepeating(MonoObject* self, MonoString* methodName, float time, float repeatRate) {
    MonoBehaviour& behaviour = Reference<MonoBehaviour>(self).GetReference();
    InvokeDelayed(behaviour, methodName, time, repeatRate);
}

void MonoBehaviour_CUSTOM_CancelInvoke(MonoObject* self, MonoString* methodName) {
    MonoBehaviour& behaviour = Reference<MonoBehaviour>(self).GetReference();
    CancelInvoke(behaviour, methodName);
}

void MonoBehaviour_CUSTOM_Internal_CancelInvokeAll(MonoObject* self) {
    // The overload without a name covers the behaviour as a whole; CancelInvoke above passes one
    // method's name.
    CancelInvoke(Reference<MonoBehaviour>(self).GetReference());
}

MonoBoolean MonoBehaviour_CUSTOM_IsInvoking(MonoObject* self, MonoString* methodName) {
    MonoBehaviour& behaviour = Reference<MonoBehaviour>(self).GetReference();
    // MonoBoolean is an integer type on the runtime's side, so the bool is turned into an explicit
    // 1 or 0.
    return IsInvoking(behaviour, methodName) ? 1 : 0;
}

MonoBoolean MonoBehaviour_CUSTOM_Internal_IsInvokingAll(MonoObject* self) {
    return IsInvoking(Reference<MonoBehaviour>(self).GetReference()) ? 1 : 0;
}

MonoObject* MonoBehaviour_CUSTOM_StartCoroutine_Auto(MonoObject* self, MonoObject* routine) {
    MonoBehaviour& behaviour = Reference<MonoBehaviour>(self).GetReference();
    return behaviour.StartCoroutineManaged2(routine);
}

MonoObject* MonoBehaviour_CUSTOM_StartCoroutine(MonoObject* self, MonoString* methodName, MonoObject* value) {
    // Has to stay ahead of the string conversion: a raise here skips the rest of the call, and a
    // name already converted would never be freed.
    MonoBehaviour& behaviour = Reference<MonoBehaviour>(self).GetReference();
    // The runtime allocates the UTF-8 copy, which this call owns and must give back with
    // mono_free. A null managed string leaves a null pointer, which goes on as an empty name.
    char* name = methodName ? mono_string_to_utf8(methodName) : nullptr;
    MonoObject* coroutine = behaviour.StartCoroutineManaged(name ? name : "", value);
    // Freed only after the start has returned, as the name is read during it; mono_free accepts
    // the null pointer left by a null name.
    mono_free(name);
    return coroutine;
}

void MonoBehaviour_CUSTOM_StopCoroutine(MonoObject* self, MonoString* methodName) {
    MonoBehaviour& behaviour = Reference<MonoBehaviour>(self).GetReference();
    char* name = methodName ? mono_string_to_utf8(methodName) : nullptr;
    behaviour.StopCoroutine(name ? name : "");
    mono_free(name);
}

void MonoBehaviour_CUSTOM_StopAllCoroutines(MonoObject* self) {
    Reference<MonoBehaviour>(self).GetReference().StopAllCoroutines();
}

// ---- KelvoEngine.Coroutine ----

// From the managed object's finalizer, on the runtime's finalizer thread.
void Coroutine_CUSTOM_ReleaseCoroutine(MonoObject* self) {
    // The null test is needed because FirstField reads through the object unchecked. The managed
    // Coroutine is no engine object wrapper, so its pointer is read directly instead of through
    // Reference, which could raise.
    if (self)
        Coroutine::CleanupCoroutineGC(FirstField<Coroutine>(self));
}

// ---- KelvoEngine.ScriptableObject ----

void ScriptableObject_CUSTOM_ScriptableObject(MonoObject* self) { CreateEngineScriptableObject(self); }

// A static call with no wrapper to resolve; the class name is handed on as the managed string,
// without a null test here.
MonoObject* ScriptableObject_CUSTOM_CreateInstance(MonoString* className) { return CreateScriptableObject(className); }

// The wrapper is resolved as a MonoBehaviour, the native class that stands behind a
// ScriptableObject here. Reference does not test the class of a cached pointer, so that pairing
// has to hold.
void ScriptableObject_SetDirty(MonoObject* self) { Reference<MonoBehaviour>(self).GetReference().SetDirty(); }

// ---- KelvoEngine.AnimationCurve ----

typedef AnimationCurveTpl<float> FloatCurve;
// AnimationCurve_CUSTOM_Init copies managed keys as raw bytes and depends on this size. The assert
// does not cover the order of the fields, which must match as well.
static_assert(sizeof(FloatCurve::Keyframe) == 16, "the managed Keyframe: time, value and two slopes");

// A new empty curve (constant on both sides) of the managed object's own; the given keys,
// sorted by time, when there are any.
void AnimationCurve_CUSTOM_Init(MonoObject* self, MonoArray* keys) {
    FloatCurve* curve = new FloatCurve();
    if (!curve)
        return;
    // Stored before the keys are looked at, so an object made without keys still owns a curve, and
    // Cleanup can find it.
    SetFirstField(self, curve);
    const unsigned int count = mono_array_length_safe(keys);
    if (!count)
        return;
    FloatCurve::KeyframeVector& stored = curve->GetKeys().get_vector();
    // Sized first so that the block copy has constructed elements to write into: 3 keys make room
    // for 48 bytes.
    stored.resize(count);
    std::memcpy(stored.data(), mono_array_addr_with_size(keys, sizeof(FloatCurve::Keyframe), 0),
                sizeof(FloatCurve::Keyframe) * count);
    // The keys were written straight into the vector, past the curve's own methods, so anything it
    // cached is stale. Sorting then moves keys, hence the second invalidation after it.
    curve->InvalidateCache();
    curve->Sort();
    curve->InvalidateCache();
}

void AnimationCurve_CUSTOM_Cleanup(MonoObject* self) {
    FloatCurve* curve = FirstField<FloatCurve>(self);
    // Cleared before the delete so that the managed object never holds a dangling pointer. A
    // second Cleanup then reads null, and deleting null does nothing.
    SetFirstField<FloatCurve>(self, nullptr);
    delete curve;
}

// One row of a registration table: the managed method's full name, as Namespace.Class::Method, and
// its native body with the signature erased.
struct InternalCall {
    const char* name;
    const void* function;
};

// The cast drops the function's type, so the compiler cannot compare it with the managed
// declaration. Parameters and return type must be matched by hand; a mismatch still compiles.
#define KELVO_ICALL(NAME, FUNCTION) {NAME, reinterpret_cast<const void*>(&FUNCTION)}
// A call in this group is reachable from scripts only through a row here, and the name must match
// the managed declaration exactly. The .ctor row makes the managed constructor itself an internal
// call.
const InternalCall s_ScriptBehaviourCalls[] = {
    KELVO_ICALL("KelvoEngine.MonoBehaviour::Invoke", MonoBehaviour_CUSTOM_Invoke),
    KELVO_ICALL("KelvoEngine.MonoBehaviour::InvokeRepeating", MonoBehaviour_CUSTOM_InvokeRepeating),
    KELVO_ICALL("KelvoEngine.MonoBehaviour::CancelInvoke", MonoBehaviour_CUSTOM_CancelInvoke),
    KELVO_ICALL("KelvoEngine.MonoBehaviour::Internal_CancelInvokeAll", MonoBehaviour_CUSTOM_Internal_CancelInvokeAll),
    KELVO_ICALL("KelvoEngine.MonoBehaviour::IsInvoking", MonoBehaviour_CUSTOM_IsInvoking),
    KELVO_ICALL("KelvoEngine.MonoBehaviour::Internal_IsInvokingAll", MonoBehaviour_CUSTOM_Internal_IsInvokingAll),
    KELVO_ICALL("KelvoEngine.MonoBehaviour::StartCoroutine_Auto", MonoBehaviour_CUSTOM_StartCoroutine_Auto),
    KELVO_ICALL("KelvoEngine.MonoBehaviour::StartCoroutine", MonoBehaviour_CUSTOM_StartCoroutine),
    KELVO_ICALL("KelvoEngine.MonoBehaviour::StopCoroutine", MonoBehaviour_CUSTOM_StopCoroutine),
    KELVO_ICALL("KelvoEngine.MonoBehaviour::StopAllCoroutines", MonoBehaviour_CUSTOM_StopAllCoroutines),
    KELVO_ICALL("KelvoEngine.Coroutine::ReleaseCoroutine", Coroutine_CUSTOM_ReleaseCoroutine),
    KELVO_ICALL("KelvoEngine.ScriptableObject::.ctor", ScriptableObject_CUSTOM_ScriptableObject),
    KELVO_ICALL("KelvoEngine.ScriptableObject::CreateInstance", ScriptableObject_CUSTOM_CreateInstance),
    KELVO_ICALL("KelvoEngine.ScriptableObject::SetDirty", ScriptableObject_SetDirty),
};
// Kept apart from the behaviour table so that the curve's calls can be registered on their own.
const InternalCall s_AnimationCurveCalls[] = {
    KELVO_ICALL("KelvoEngine.AnimationCurve::Init", AnimationCurve_CUSTOM_Init),
    KELVO_ICALL("KelvoEngine.AnimationCurve::Cleanup", AnimationCurve_CUSTOM_Cleanup),
};
#undef KELVO_ICALL

// Taking the array by reference lets N be deduced, so a row added to a table is registered without
// a count to update.
template <size_t N> void Register(const InternalCall (&calls)[N]) {
    for (const InternalCall& call : calls)
        mono_add_internal_call(call.name, call.function);
}

} // namespace

// The tables are local to this translation unit, so these two functions are the way in from
// outside. Each must run before a script first uses the calls it registers, since the runtime
// looks them up by name.
void RegisterScriptBehaviourBindings() { Register(s_ScriptBehaviourCalls); }
void RegisterAnimationCurveBindings() { Register(s_AnimationCurveCalls); }
