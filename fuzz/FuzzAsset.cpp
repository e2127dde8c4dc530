/*
 * The fields are written down once, in Transfer, and that order is the layout of the asset's data.
 * Samples come either inline or as a view of a resource bundle, and Checksum then walks whichever
 * storage is active.
 */
#include "FuzzAsset.h"

#include "serialize/TransferVisitors.h"

IMPLEMENT_CLASS(FuzzAsset)

template <class TransferFunction> void FuzzAsset::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.Transfer(m_Int, "m_Int");
    transfer.Transfer(m_Float, "m_Float");
    transfer.Transfer(m_Flag, "m_Flag");
    // The flag before this leaves the position off alignment, so padding is handled before the
    // names.
    transfer.Align();
    transfer.Transfer(m_Names, "m_Names");
    transfer.Transfer(m_Table, "m_Table");
    transfer.Transfer(m_Position, "m_Position");
    transfer.Transfer(m_Target, "m_Target");
    transfer.Transfer(m_Targets, "m_Targets");
    if (bundle::util::readAndOrTerminate(transfer, m_RID, m_Samples, "samples_RID", "samples_SIZE",
                                         "m_Samples"))
        transfer.Transfer(m_Samples.owned, "m_Samples");
    transfer.Align();
    transfer.Transfer(m_Last, "m_Last");
}
IMPLEMENT_OBJECT_SERIALIZE(FuzzAsset)

unsigned FuzzAsset::Checksum() const {
    unsigned sum = 0;
    // size() follows isView too, so the bound matches the storage being read.
    for (size_t i = 0; i < m_Samples.size(); ++i)
        sum += m_Samples.isView ? m_Samples.view[i] : m_Samples.owned[i];
    return sum;
}
