#pragma once
// How an engine class describes its persistent state once, and the redirections through which
// Object's virtual slots reach it.
//
// In the class body (after REGISTER_DERIVED_CLASS):   DECLARE_OBJECT_SERIALIZE()
// In the class's .cpp, after defining Transfer:        IMPLEMENT_OBJECT_SERIALIZE(TypeName)
// The type-tree builder's redirection opens the root node "Base", typed by the class's
// registered name, with the object itself as its data, and walks the class's Transfer inside
// it; the tolerant reader's asks for that node and walks Transfer when the stored type matches,
// or converts when it does not; the streamed visitors and the remapper walk Transfer directly.
#include "serialize/SerializationMacros.h"

class Object;
class TypeTree;

#define DECLARE_OBJECT_SERIALIZE()                                                              \
    KELVO_DECLARE_TRANSFER()                                                                   \
    void VirtualRedirectTransfer(ProxyTransfer& transfer) override;                            \
    void VirtualRedirectTransfer(RemapPPtrTransfer& transfer) override;                        \
    void VirtualRedirectTransfer(StreamedBinaryRead<false>& transfer) override;                \
    void VirtualRedirectTransfer(StreamedBinaryWrite<false>& transfer) override;               \
    void VirtualRedirectTransfer(SafeBinaryRead& transfer) override;

// The four slots that describe, remap and read; classes that are only ever read leave the
// streamed writer's slot empty with IMPLEMENT_OBJECT_SERIALIZE_READ_ONLY.
#define KELVO_IMPLEMENT_OBJECT_READ_SLOTS(TYPE)                                                 \
    void TYPE::VirtualRedirectTransfer(ProxyTransfer& transfer) {                              \
        transfer.BeginTransfer("Base", TYPE::GetTypeString(), reinterpret_cast<char*>(this), 0); \
        Transfer(transfer);                                                                    \
        transfer.EndTransfer();                                                                \
    }                                                                                          \
    void TYPE::VirtualRedirectTransfer(RemapPPtrTransfer& transfer) { Transfer(transfer); }    \
    void TYPE::VirtualRedirectTransfer(StreamedBinaryRead<false>& transfer) { Transfer(transfer); } \
    void TYPE::VirtualRedirectTransfer(SafeBinaryRead& transfer) {                             \
        SafeBinaryRead::ConversionFunction* converter;                                         \
        int result = transfer.BeginTransfer("Base", TYPE::GetTypeString(), &converter);        \
        if (result == 0)                                                                       \
            return;                                                                            \
        if (result > 0)                                                                        \
            Transfer(transfer);                                                                \
        else if (converter)                                                                    \
            converter(this, transfer);                                                         \
        transfer.EndTransfer();                                                                \
    }

#define IMPLEMENT_OBJECT_SERIALIZE(TYPE)                                                        \
    KELVO_IMPLEMENT_OBJECT_READ_SLOTS(TYPE)                                                    \
    void TYPE::VirtualRedirectTransfer(StreamedBinaryWrite<false>& transfer) { Transfer(transfer); } \
    KELVO_INSTANTIATE_TRANSFER(TYPE)

#define IMPLEMENT_OBJECT_SERIALIZE_READ_ONLY(TYPE)                                              \
    KELVO_IMPLEMENT_OBJECT_READ_SLOTS(TYPE)                                                    \
    void TYPE::VirtualRedirectTransfer(StreamedBinaryWrite<false>&) {}                         \
    KELVO_INSTANTIATE_TRANSFER(TYPE)

// Builds the type tree of an object's class from the running program.
void GenerateTypeTree(Object& object, TypeTree* tree, int options = 0);
