#pragma once
// The engine object behind a managed wrapper, as the bindings reach it: a one-word view over the
// wrapper pointer, made on the stack by each call. The wrapper's cached pointer when it has one
// (taken as a T without a second class test: the generator refuses a Reference<T> on a managed
// type wider than T's class), else the object its instance ID names, loaded on demand. The
// cached pointer is never written back.
#include "core/PPtr.h"
#include "scripting/MonoUtility.h"

#include <mono/metadata/object.h>

#include <cstring>

template <class T> class Reference {
public:
    explicit Reference(MonoObject* wrapper) : m_Wrapper(wrapper) {}

    // Null for a null wrapper or one whose object is gone and cannot be loaded again.
    T* GetPtr() const {
        if (!m_Wrapper)
            return nullptr;
        ObjectWrapperFields fields;
        std::memcpy(&fields, reinterpret_cast<const char*>(m_Wrapper) + sizeof(MonoObject), sizeof(fields));
        if (fields.cachedPtr)
            return static_cast<T*>(fields.cachedPtr);
        return PPtr<T>::FromInstanceID(fields.instanceID);
    }
    // Raises System.NullReferenceException (empty message) where GetPtr gives null.
    T& GetReference() const {
        T* object = GetPtr();
        if (!object)
            RaiseNullException(static_cast<MonoObject*>(nullptr));
        return *object;
    }
    T* operator->() const { return &GetReference(); }
    T& operator*() const { return GetReference(); }
    operator T*() const { return GetPtr(); }
    // The wrapper's instance ID, 0 for a null wrapper; no lookup.
    operator PPtr<T>() const { return PPtr<T>::FromInstanceID(ExtractInstanceID(m_Wrapper)); }
    MonoObject* GetWrapper() const { return m_Wrapper; }

private:
    MonoObject* m_Wrapper;
};
