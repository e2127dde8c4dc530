#pragma once
// What the generated thunks and the hand-written binding bodies share: the thunk's exception
// scope, the handle classes' pointer field, the null check of pointer arguments, and the
// conversions between engine objects and their wrappers.
#include "bindings/Reference.h"
#include "core/PPtr.h"
#include "scripting/MonoUtility.h"

#include <mono/metadata/object.h>

#include <cstring>
#include <vector>

// ---- Thunks ---------------------------------------------------------------------------------

// Marks a thunk active on this thread for as long as it lives: the Raise* helpers then throw
// instead of raising through the runtime.
class BindingThunkScope {
public:
    BindingThunkScope() { ++gBindingThunkDepth; }
    ~BindingThunkScope() { --gBindingThunkDepth; }
    BindingThunkScope(const BindingThunkScope&) = delete;
    BindingThunkScope& operator=(const BindingThunkScope&) = delete;
};

// Gives the runtime the exception a body raised, to be thrown in the managed caller when the
// thunk returns; frees the handle.
void SetPendingBindingException(const MonoBindingRaise& raised);
// Anything but a raise thrown from a body: the native function is named and the player stops.
[[noreturn]] void BindingBodyThrew(const char* nativeName);

// Runs a release of a native record taken from a finalizer, outside any managed caller.
template <class Release> void RunFinalizerRelease(const char* nativeName, Release release) {
    BindingThunkScope scope;
    try {
        release();
    } catch (...) {
        BindingBodyThrew(nativeName);
    }
}

// ---- Handle classes -------------------------------------------------------------------------

// The native pointer in the first field of a handle class's object; null for a null object.
template <class T> T* GetHandleField(MonoObject* self) {
    T* value = nullptr;
    if (self)
        std::memcpy(&value, reinterpret_cast<const char*>(self) + sizeof(MonoObject), sizeof(value));
    return value;
}
template <class T> void SetHandleField(MonoObject* self, T* value) {
    if (self)
        std::memcpy(reinterpret_cast<char*>(self) + sizeof(MonoObject), &value, sizeof(value));
}
// The pointer, cleared in the object so that nothing releases it twice.
template <class T> T* TakeHandleField(MonoObject* self) {
    T* value = GetHandleField<T>(self);
    if (value)
        SetHandleField<T>(self, nullptr);
    return value;
}
// The record of a handle object; System.NullReferenceException (empty message) for a null object
// or one without a record.
template <class T> T& HandleReference(MonoObject* self) {
    T* value = GetHandleField<T>(self);
    if (!value)
        RaiseNullException(static_cast<MonoObject*>(nullptr));
    return *value;
}

// ---- Checks ---------------------------------------------------------------------------------

// System.NullReferenceException with an empty message for a null pointer (a System.Type argument
// before it is read).
void MonoRaiseIfNull(const void* pointer);

namespace Kelvo {
class Component;
class GameObject;
} // namespace Kelvo
// The game object of a component wrapper (which must resolve); KelvoEngine.KelvoException "The
// component is not attached to any game object!" when it has none.
Kelvo::GameObject& GetGameObjectThrow(Reference<Kelvo::Component> component);
// The tag number of a tag name; KelvoEngine.KelvoException "Tag: <name> is not defined!" for a
// name no tag has.
UInt32 ExtractTagThrowing(MonoString* name);

// ---- Engine objects and wrappers ------------------------------------------------------------

// The wrapper of the object a persistent pointer names, loaded on demand.
template <class T> MonoObject* ObjectToMonoObject(PPtr<T> object) {
    return ObjectToMonoObjectImpl(static_cast<T*>(object));
}
// The engine object of a wrapper, or null (as Reference<T>::GetPtr).
template <class T> T* MonoObjectToObject(MonoObject* wrapper) { return Reference<T>(wrapper).GetPtr(); }

// A managed array of count elements of the class mapped to the class ID (KelvoEngine.Object's
// where none is), all null.
MonoArray* NewObjectArray(int classID, unsigned int count);
// Stores the object's wrapper at the index: null for a null object, and for a wrapper that is no
// instance of the array's element class.
void SetObjectArrayElement(MonoArray* array, unsigned int index, Object* object);

// One wrapper per element in container order (null where an element does not resolve), for
// vectors of persistent pointers and of object pointers.
template <class T> MonoArray* ContainerToMonoObjectArray(const std::vector<PPtr<T>>& container, int classID) {
    MonoArray* array = NewObjectArray(classID, static_cast<unsigned int>(container.size()));
    for (unsigned int i = 0; array && i < container.size(); ++i)
        SetObjectArrayElement(array, i, static_cast<T*>(container[i]));
    return array;
}
template <class T> MonoArray* ContainerToMonoObjectArray(const std::vector<T*>& container, int classID) {
    MonoArray* array = NewObjectArray(classID, static_cast<unsigned int>(container.size()));
    for (unsigned int i = 0; array && i < container.size(); ++i)
        SetObjectArrayElement(array, i, container[i]);
    return array;
}
