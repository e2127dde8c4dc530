/*
 * Carries errors and objects from native binding bodies back to managed code. A raised exception
 * travels as a GC handle until it is made pending, and object arrays are created first and then
 * filled slot by slot with wrappers.
 */
#include "bindings/BindingUtility.h"

#include "bindings/BindingRegistration.h"
#include "platform/wii/FatalError.h"
#include "scripting/MonoManager.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/loader.h>

AddInternalCallFunction gAddInternalCall = &mono_add_internal_call;

void SetPendingBindingException(const MonoBindingRaise& raised) {
    // The target is read before the handle is freed, since the handle number means nothing
    // afterwards.
    MonoException* exception = reinterpret_cast<MonoException*>(mono_gchandle_get_target(raised.handle));
    mono_gchandle_free(raised.handle);
    if (exception)
        mono_runtime_set_pending_exception(exception, false);
}

void BindingBodyThrew(const char* nativeName) {
    wii::FatalError("Internal call %s threw a native exception", nativeName ? nativeName : "");
}

void MonoRaiseIfNull(const void* pointer) {
    if (!pointer)
        RaiseNullException(static_cast<MonoObject*>(nullptr));
}

MonoArray* NewObjectArray(int classID, unsigned int count) {
    MonoManager* manager = GetMonoManagerPtr();
    if (!manager)
        return nullptr;
    MonoClass* klass = manager->ClassIDToMonoClass(classID);
    // An unmapped class ID falls back to the common object class; null remains when that is
    // missing too.
    if (!klass)
        klass = manager->GetCommonClasses().object;
    return klass ? mono_array_new(mono_domain_get(), klass, count) : nullptr;
}

void SetObjectArrayElement(MonoArray* array, unsigned int index, Object* object) {
    MonoObject* wrapper = ObjectToMonoObjectImpl(object);
    MonoClass* element = mono_class_get_element_class(mono_object_get_class(reinterpret_cast<MonoObject*>(array)));
    // Storing through mono_array_setref does no type check, so a wrapper of a foreign class is
    // dropped here.
    if (wrapper && !mono_class_is_subclass_of(mono_object_get_class(wrapper), element, false))
        wrapper = nullptr;
    mono_array_setref(array, index, wrapper);
}
