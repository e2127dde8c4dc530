#pragma once
// How an engine class describes its persistent state once, and the redirections through which
// Object's virtual slots reach it.
//
// In the class body (after REGISTER_DERIVED_CLASS):   DECLARE_OBJECT_SERIALIZE()
// In the class's .cpp, after defining Transfer:        IMPLEMENT_OBJECT_SERIALIZE(TypeName)
// Each redirection opens the root node "Base", typed by the class's registered name, with the
// object itself as its data, and walks the class's Transfer inside it.
#include "serialize/SerializationMacros.h"

class Object;
class TypeTree;

#define DECLARE_OBJECT_SERIALIZE()                                                              \
    KELVO_DECLARE_TRANSFER()                                                                   \
    void VirtualRedirectTransfer(ProxyTransfer& transfer) override;                            \
    void VirtualRedirectTransfer(RemapPPtrTransfer& transfer) override;                        \
    void VirtualRedirectTransfer(StreamedBinaryRead<false>& transfer) override;                \
    void VirtualRedirectTransfer(StreamedBinaryWrite<false>& transfer) override;

#define IMPLEMENT_OBJECT_SERIALIZE(TYPE)                                                        \
    void TYPE::VirtualRedirectTransfer(ProxyTransfer& transfer) {                              \
        transfer.BeginTransfer("Base", TYPE::GetTypeString(), reinterpret_cast<char*>(this), 0); \
        Transfer(transfer);                                                                    \
        transfer.EndTransfer();                                                                \
    }                                                                                          \
    void TYPE::VirtualRedirectTransfer(RemapPPtrTransfer& transfer) { Transfer(transfer); }    \
    void TYPE::VirtualRedirectTransfer(StreamedBinaryRead<false>& transfer) { Transfer(transfer); } \
    void TYPE::VirtualRedirectTransfer(StreamedBinaryWrite<false>& transfer) { Transfer(transfer); } \
    KELVO_INSTANTIATE_TRANSFER(TYPE)

// Builds the type tree of an object's class from the running program.
void GenerateTypeTree(Object& object, TypeTree* tree, int options = 0);
