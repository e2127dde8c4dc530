#pragma once
// The type-tree builder: walking a class's Transfer with it records one node per field, with
// type names, names, sizes, versions and meta flags, and where each field lies in the object.
#include "serialize/SerializeTraits.h"
#include "serialize/TransferBase.h"
#include "serialize/TypeTree.h"

#include <type_traits>

class ProxyTransfer : public TransferBase {
public:
    // object and objectSize only place the fields (byte offsets); both may be null and 0.
    ProxyTransfer(TypeTree& root, int options, void* object, int objectSize);

    // Opens a node under the active one (or the root itself when none is active) and makes
    // it active.
    void BeginTransfer(const char* name, const char* typeName, char* data, int metaFlags);
    // Closes the active node: its size adds up into its father's, its kAlignsInsideFlag goes up.
    void EndTransfer();
    // An array node with its "size" child; the element follows, then EndArrayTransfer.
    void BeginArrayTransfer(const char* name, const char* typeName, SInt32& size, int metaFlags);
    void EndArrayTransfer();

    void SetVersion(int version);
    // ORs flags into the active node (the small value types mark their own node so).
    void AddMetaFlag(int flags);
    // Marks the last field of the active node for alignment, and the node as aligning inside.
    void Align();

    template <class T> void Transfer(T& data, const char* name, int metaFlags = kNoTransferFlags);
    // A field the walk holds in a copy of its own (a normalised or converted value): its node and
    // those below it get no data pointer, since the copy is gone once the walk returns.
    template <class T>
    void TransferCopy(T& copy, const char* name, int metaFlags = kNoTransferFlags);
    template <class T> void TransferBasicData(T& data);
    // One prototype element as "data"; the container is neither read nor changed.
    template <class T> void TransferSTLStyleArray(T& data, int metaFlags = kNoTransferFlags);
    template <class T> void TransferSTLStyleMap(T& data, int metaFlags = kNoTransferFlags);
    // A "TypelessData" node; the arguments are not written.
    void TransferTypeless(int* byteSize, int* dataHandle, const char* name,
                          int metaFlags = kNoTransferFlags);
    void TransferTypelessData(int, int, int, void*, int = kNoTransferFlags) {}

private:
    TypeTree& m_TypeTree;
    TypeTree* m_ActiveFather;
    char* m_ObjectPtr;
    int m_ObjectSize;
    int m_Index;
    int m_CopyDepth; // above 0 while a copy is walked
};

template <class T> void ProxyTransfer::Transfer(T& data, const char* name, int metaFlags) {
    BeginTransfer(name, SerializeTraits<T>::GetTypeString(), reinterpret_cast<char*>(&data),
                  metaFlags);
    SerializeTraits<T>::Transfer(data, *this);
    EndTransfer();
}

template <class T> void ProxyTransfer::TransferCopy(T& copy, const char* name, int metaFlags) {
    ++m_CopyDepth;
    Transfer(copy, name, metaFlags);
    --m_CopyDepth;
}

// A field a Transfer function walks through a local copy, for every visitor: the type-tree
// builder records it without a data pointer, the others transfer the copy.
template <class TransferFunction, class T>
void TransferCopy(TransferFunction& transfer, T& copy, const char* name,
                  int metaFlags = kNoTransferFlags) {
    if constexpr (std::is_same_v<TransferFunction, ProxyTransfer>)
        transfer.TransferCopy(copy, name, metaFlags);
    else
        transfer.Transfer(copy, name, metaFlags);
}

template <class T> void ProxyTransfer::TransferBasicData(T&) {
    m_ActiveFather->m_ByteSize = static_cast<SInt32>(sizeof(T));
}

template <class T> void ProxyTransfer::TransferSTLStyleArray(T&, int metaFlags) {
    SInt32 size = 0;
    BeginArrayTransfer("Array", "Array", size, metaFlags);
    typename NonConstContainerValueType<T>::value_type element{};
    Transfer(element, "data");
    EndArrayTransfer();
}

// A map's prototype element is its "pair", a set's its value: the array shape is the same.
template <class T> void ProxyTransfer::TransferSTLStyleMap(T& data, int metaFlags) {
    TransferSTLStyleArray(data, metaFlags);
}

// The field types every class shares are instantiated once, in ProxyTransfer.cpp.
// clang-format off
#define KELVO_PROXY_TRANSFER_SHARED_TYPES(M)                                                       \
    M(bool) M(char) M(signed char) M(unsigned char) M(short) M(unsigned short)                     \
    M(long) M(unsigned long) M(int) M(unsigned int) M(float) M(double) M(std::string)
// clang-format on
#define KELVO_PROXY_TRANSFER_EXTERN(T)                                                             \
    extern template void ProxyTransfer::Transfer<T>(T&, const char*, int);
KELVO_PROXY_TRANSFER_SHARED_TYPES(KELVO_PROXY_TRANSFER_EXTERN)
#undef KELVO_PROXY_TRANSFER_EXTERN

class Object;
// Engine objects build their trees through their VirtualRedirectTransfer instead.
template <class T>
concept NotEngineObject = !std::is_base_of_v<Object, T>;

// Builds the tree of a plain structure or value: resets the root and walks T's Transfer
// inside "Base".
template <NotEngineObject T> void GenerateTypeTree(T& data, TypeTree* tree, int options) {
    *tree = TypeTree();
    ProxyTransfer proxy(*tree, options, &data, static_cast<int>(sizeof(T)));
    proxy.BeginTransfer("Base", SerializeTraits<T>::GetTypeString(), reinterpret_cast<char*>(&data),
                        kNoTransferFlags);
    SerializeTraits<T>::Transfer(data, proxy);
    proxy.EndTransfer();
}
