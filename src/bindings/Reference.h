#pragma once
// The engine object behind a managed wrapper, as the bindings reach it: the wrapper's cached
// pointer when it has one, else the object its instance ID names (loaded on demand).
#include "core/PPtr.h"
#include "scripting/MonoUtility.h"

#include <mono/metadata/object.h>

#include <cstring>

template <class T> class Reference {
public:
    explicit Reference(MonoObject* wrapper) : m_Wrapper(wrapper) {}

    // Null for a null wrapper or one whose object is gone.
    T* GetPtr() const {
        if (!m_Wrapper)
            return nullptr;
        Object* cached = nullptr;
        std::memcpy(&cached, reinterpret_cast<char*>(m_Wrapper) + sizeof(MonoObject) + sizeof(SInt32), sizeof(cached));
        if (cached)
            return static_cast<T*>(cached);
        return PPtr<T>::FromInstanceID(ExtractInstanceID(m_Wrapper));
    }
    // Raises System.NullReferenceException (empty message) into the calling script when there
    // is no object: call it before the binding makes any C++ object of its own.
    T& GetReference() const {
        T* object = GetPtr();
        if (!object)
            RaiseNullException(static_cast<MonoObject*>(nullptr));
        return *object;
    }
    T* operator->() const { return &GetReference(); }
    T& operator*() const { return GetReference(); }
    operator PPtr<T>() const { return PPtr<T>::FromInstanceID(ExtractInstanceID(m_Wrapper)); }

private:
    MonoObject* m_Wrapper;
};
