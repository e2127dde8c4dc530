#pragma once
// A layer mask: one bit per layer, stored as "m_Bits".
#include "core/Types.h"
#include "serialize/SerializationMacros.h"

struct BitField {
    UInt32 m_Bits;

    BitField() : m_Bits(0) {}
    explicit BitField(UInt32 bits) : m_Bits(bits) {}

    // Version 2. Masks stored at version 1 with bit 5 set meant the upper 16 layers as well.
    KELVO_DECLARE_SERIALIZE("BitField")
};

static_assert(sizeof(BitField) == 4, "one 32-bit word, as the managed LayerMask");
