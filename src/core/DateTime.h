/*
 * Three fields, eight bytes in all, go through any transfer visitor in declaration order, each
 * under its own member name.
 */
#pragma once
// A serialized time stamp.
#include "core/Types.h"

struct DateTime {
    UInt16 highSeconds = 0;
    UInt16 fraction = 0;
    UInt32 lowSeconds = 0;

    static const char* GetTypeString() { return "DateTime"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) {
        transfer.Transfer(highSeconds, "highSeconds");
        transfer.Transfer(fraction, "fraction");
        transfer.Transfer(lowSeconds, "lowSeconds");
    }
};
