/*
 * Moves the mask word through serialization and widens version 1 masks with bit 5 set, so 0x21
 * loads as 0xFFFF0021.
 */
#include "camera/BitField.h"

#include "serialize/TransferVisitors.h"

#include <type_traits>

template <class TransferFunction> void BitField::Transfer(TransferFunction& transfer) {
    transfer.SetVersion(2);
    transfer.Transfer(m_Bits, "m_Bits", kRecordedFlag1);
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>) {
        if (transfer.IsOldVersion(1) && (m_Bits & 0x20))
            m_Bits |= 0xFFFF0000u;
    }
}
KELVO_INSTANTIATE_TRANSFER(BitField)
