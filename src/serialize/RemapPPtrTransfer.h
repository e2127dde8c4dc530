#pragma once
// The visitor that walks an object's Transfer for its object references only: each reference's
// instance ID goes, with the meta flags accumulated on the way to it, to a functor, and the ID the
// functor returns is stored back.
#include "core/Types.h"
#include "serialize/SerializeTraits.h"
#include "serialize/TransferBase.h"

#include <map>
#include <set>
#include <type_traits>
#include <vector>

class Object;

class GenerateIDFunctor {
public:
    virtual SInt32 GenerateInstanceID(SInt32 instanceID, int metaFlags) = 0;
};

class RemapPPtrTransfer : public TransferBase {
public:
    explicit RemapPPtrTransfer(int options);

    void SetGenerateIDFunctor(GenerateIDFunctor* functor) { m_GenerateIDFunctor = functor; }
    void PushMetaFlag(int flags);
    void PopMetaFlag();
    int GetCurrentMetaFlags() const { return m_CachedMetaMaskStackTop; }

    // The new ID for a reference met during the walk.
    SInt32 GetNewInstanceIDforOldInstanceID(SInt32 id) {
        return m_GenerateIDFunctor->GenerateInstanceID(id, m_CachedMetaMaskStackTop);
    }

    template <class T> void Transfer(T& data, const char* name, int metaFlags = kNoTransferFlags);
    template <class T> void TransferBasicData(T&) {}
    template <class T> void TransferSTLStyleArray(T& data, int metaFlags = kNoTransferFlags);
    template <class T> void TransferSTLStyleMap(T& data, int metaFlags = kNoTransferFlags);
    void TransferTypeless(int*, int*, const char*, int = kNoTransferFlags) {}
    void TransferTypelessData(int, int, int, void*, int = kNoTransferFlags) {}
    void Align() {}

private:
    GenerateIDFunctor* m_GenerateIDFunctor;
    std::vector<int> m_MetaMaskStack;
    int m_CachedMetaMaskStackTop;
};

template <class T> void RemapPPtrTransfer::Transfer(T& data, const char*, int metaFlags) {
    if (std::is_arithmetic<T>::value)
        return; // basic fields hold no reference
    if (metaFlags)
        PushMetaFlag(metaFlags);
    SerializeTraits<T>::Transfer(data, *this);
    if (metaFlags)
        PopMetaFlag();
}

template <class T> void RemapPPtrTransfer::TransferSTLStyleArray(T& data, int metaFlags) {
    typedef typename NonConstContainerValueType<T>::value_type Element;
    if (std::is_arithmetic<Element>::value)
        return; // strings and arrays of numbers
    for (auto& element : data)
        Transfer(element, "data", metaFlags);
}

// Elements of maps and sets are visited as copies: the functor sees their references, but what
// it returns is not stored back.
template <class T> void RemapPPtrTransfer::TransferSTLStyleMap(T& data, int metaFlags) {
    typedef typename NonConstContainerValueType<T>::value_type Element;
    if (std::is_arithmetic<Element>::value)
        return;
    for (const auto& element : data) {
        Element copy = element;
        Transfer(copy, "data", metaFlags);
    }
}

// Rewrites references after cloning: references into the cloned set point to the clones.
class RemapFunctor : public GenerateIDFunctor {
public:
    typedef std::map<SInt32, SInt32> Remap;
    RemapFunctor(const Remap& remap, int options) : m_Remap(&remap), m_Options(options) {}
    SInt32 GenerateInstanceID(SInt32 instanceID, int metaFlags) override;

private:
    const Remap* m_Remap;
    int m_Options;
};

// Collects everything reachable through references flagged 0x40.
class IDCollectorFunctor : public GenerateIDFunctor {
public:
    explicit IDCollectorFunctor(std::set<SInt32>* ids) : m_IDs(ids) {}
    SInt32 GenerateInstanceID(SInt32 instanceID, int metaFlags) override;
    virtual ~IDCollectorFunctor() {}

private:
    std::set<SInt32>* m_IDs;
};

void RemapPPtrs(Object& object, const std::map<SInt32, SInt32>& remap, int options);
void CollectPPtrs(Object& object, std::set<SInt32>* ids);
