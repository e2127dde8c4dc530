#pragma once
// How a class describes its persistent state once.
//
// In a public section of the class body, declare the one Transfer template (engine objects
// take their type name from the class registry):
//     KELVO_DECLARE_TRANSFER()
// or, for a plain structure or value type, the type name as well:
//     KELVO_DECLARE_SERIALIZE("Vector3f")
// In the class's .cpp, after including "serialize/TransferVisitors.h", define the template
// and make its instance for every visitor:
//     template <class TransferFunction> void Foo::Transfer(TransferFunction& transfer) { ... }
//     KELVO_INSTANTIATE_TRANSFER(Foo)
#include "serialize/TransferFwd.h"

#define KELVO_DECLARE_TRANSFER()                                                                   \
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

#define KELVO_DECLARE_SERIALIZE(TYPE_NAME)                                                         \
    static const char* GetTypeString() {                                                           \
        return TYPE_NAME;                                                                          \
    }                                                                                              \
    KELVO_DECLARE_TRANSFER()

// Every visitor that walks Transfer functions; a new visitor is one more M(CLASS, Visitor)
// here and its header in TransferVisitors.h.
#define KELVO_FOR_EACH_TRANSFER_VISITOR(M, CLASS)                                                  \
    M(CLASS, ProxyTransfer) M(CLASS, RemapPPtrTransfer) M(CLASS, StreamedBinaryRead<false>)        \
    M(CLASS, StreamedBinaryWrite<false>) M(CLASS, SafeBinaryRead)

#define KELVO_INSTANTIATE_TRANSFER_FOR(CLASS, VISITOR)                                             \
    template void CLASS::Transfer<VISITOR>(VISITOR & transfer);

#define KELVO_INSTANTIATE_TRANSFER(CLASS)                                                          \
    KELVO_FOR_EACH_TRANSFER_VISITOR(KELVO_INSTANTIATE_TRANSFER_FOR, CLASS)
