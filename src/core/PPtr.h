#pragma once
// References between engine objects by instance ID, resolved on use: PPtr looks its target up
// (and loads it) on every dereference; ImmediatePtr resolves once and keeps the pointer.
#include "core/BaseObject.h"

#include <cstdint>
#include <string>

// The two words of a reference in every visitor: declared per visitor next to the visitor.
void TransferPPtrID(SInt32& instanceID, ProxyTransfer& transfer);
void TransferImmediatePtrID(SInt32 instanceID, ProxyTransfer& transfer);
void TransferPPtrID(SInt32& instanceID, RemapPPtrTransfer& transfer);
SInt32 RemapImmediatePtrID(SInt32 instanceID, RemapPPtrTransfer& transfer);
// Readers and writers: (file index, local ID) through the persistent manager in serialized-file
// mode, otherwise (instance ID, 0). Reading never loads the target.
void TransferPPtrID(SInt32& instanceID, StreamedBinaryRead<false>& transfer);
void TransferPPtrID(SInt32& instanceID, StreamedBinaryWrite<false>& transfer);
void TransferPPtrID(SInt32& instanceID, SafeBinaryRead& transfer);

// Null unless the object's class is T's class or derives from it.
template <class T> T* dynamic_pptr_cast(Object* object) {
    if (!object || !Object::IsDerivedFromClassID(object->GetClassID(), T::GetClassIDStatic()))
        return nullptr;
    return static_cast<T*>(object);
}

// The live object with the ID, or the one the persistent manager loads for it.
inline Object* InstanceIDToObject(int id) {
    Object* o = Object::IDToPointer(id);
    return o ? o : ReadObjectFromPersistentManager(id);
}

template <class T> T* dynamic_instanceID_cast(int instanceID) {
    return instanceID ? dynamic_pptr_cast<T>(InstanceIDToObject(instanceID)) : nullptr;
}

template <class T> const char* PPtrTypeString() {
    static const std::string s_Type = std::string("PPtr<") + T::GetClassStringStatic() + ">";
    return s_Type.c_str();
}

template <class T> class PPtr {
public:
    PPtr() : m_InstanceID(0) {}
    PPtr(const T* object) : m_InstanceID(object ? object->GetInstanceID() : 0) {}
    static PPtr FromInstanceID(int id) {
        PPtr p;
        p.m_InstanceID = id;
        return p;
    }

    void AssignObject(const Object* object) { m_InstanceID = object ? object->GetInstanceID() : 0; }
    int GetInstanceID() const { return m_InstanceID; }
    void SetInstanceID(int id) { m_InstanceID = id; }

    // Disc data can name an object of another class: such a reference reads as null.
    operator T*() const { return m_InstanceID ? dynamic_pptr_cast<T>(InstanceIDToObject(m_InstanceID)) : nullptr; }
    T* operator->() const { return dynamic_pptr_cast<T>(InstanceIDToObject(m_InstanceID)); }
    T& operator*() const { return *operator->(); }
    bool IsValid() const { return static_cast<T*>(*this) != nullptr; }
    bool operator!() const { return !IsValid(); }

    friend bool operator<(const PPtr& a, const PPtr& b) { return a.m_InstanceID < b.m_InstanceID; }
    friend bool operator==(const PPtr& a, const PPtr& b) { return a.m_InstanceID == b.m_InstanceID; }
    friend bool operator!=(const PPtr& a, const PPtr& b) { return a.m_InstanceID != b.m_InstanceID; }

    static const char* GetTypeString() { return PPtrTypeString<T>(); }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) {
        TransferPPtrID(m_InstanceID, transfer);
    }

private:
    SInt32 m_InstanceID;
};

template <class T> class ImmediatePtr {
public:
    ImmediatePtr() : m_Target(0) {}
    ImmediatePtr(T* object) : m_Target(reinterpret_cast<uintptr_t>(object)) {}
    ImmediatePtr& operator=(T* object) {
        m_Target = reinterpret_cast<uintptr_t>(object);
        return *this;
    }
    // An unresolved reference: the ID with bit 0 set.
    static ImmediatePtr FromInstanceID(int id) {
        ImmediatePtr p;
        p.SetInstanceID(id);
        return p;
    }
    void SetInstanceID(int id) { m_Target = static_cast<uintptr_t>(static_cast<UInt32>(id)) | 1u; }

    T* GetPtr() const {
        if (m_Target & 1u)
            Load();
        return reinterpret_cast<T*>(m_Target);
    }
    operator T*() const { return GetPtr(); }
    T* operator->() const { return GetPtr(); }
    T& operator*() const { return *GetPtr(); }
    explicit operator bool() const { return GetPtr() != nullptr; }

    // Never resolves.
    int GetInstanceID() const {
        if (m_Target & 1u)
            return static_cast<int>(static_cast<SInt32>(m_Target & ~uintptr_t(1)));
        T* p = reinterpret_cast<T*>(m_Target);
        return p ? p->GetInstanceID() : 0;
    }
    bool IsResolved() const { return (m_Target & 1u) == 0; }
    uintptr_t GetRawWord() const { return m_Target; }

    static const char* GetTypeString() { return PPtrTypeString<T>(); }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) {
        TransferImmediatePtr(*this, transfer);
    }

private:
    void Load() const {
        int id = static_cast<int>(static_cast<SInt32>(m_Target & ~uintptr_t(1)));
        m_Target = reinterpret_cast<uintptr_t>(dynamic_instanceID_cast<T>(id));
    }
    mutable uintptr_t m_Target;
};
static_assert(sizeof(PPtr<Object>) == 4 && sizeof(ImmediatePtr<Object>) == 4, "one word each");

// Visitors that only describe or write a reference see its ID without resolving it.
template <class T> void TransferImmediatePtr(ImmediatePtr<T>& p, ProxyTransfer& transfer) {
    TransferImmediatePtrID(p.GetInstanceID(), transfer);
}
// The remapped ID is stored unresolved; it resolves on first use.
template <class T> void TransferImmediatePtr(ImmediatePtr<T>& p, RemapPPtrTransfer& transfer) {
    p.SetInstanceID(RemapImmediatePtrID(p.GetInstanceID(), transfer));
}
// A read reference stays unresolved until first use; writing never resolves one.
template <class T> void TransferImmediatePtr(ImmediatePtr<T>& p, StreamedBinaryRead<false>& transfer) {
    SInt32 id = 0;
    TransferPPtrID(id, transfer);
    p.SetInstanceID(id);
}
template <class T> void TransferImmediatePtr(ImmediatePtr<T>& p, SafeBinaryRead& transfer) {
    SInt32 id = 0;
    TransferPPtrID(id, transfer);
    p.SetInstanceID(id);
}
template <class T> void TransferImmediatePtr(ImmediatePtr<T>& p, StreamedBinaryWrite<false>& transfer) {
    SInt32 id = p.GetInstanceID();
    TransferPPtrID(id, transfer);
}
