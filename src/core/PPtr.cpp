#include "core/PPtr.h"

#include "serialize/ProxyTransfer.h"
#include "serialize/SafeBinaryRead.h"
#include "serialize/StreamedBinaryRead.h"
#include "serialize/StreamedBinaryWrite.h"

// The type tree of a reference: two SInt32 slots flagged 1. "m_FileID" sits on the reference's
// own word, so its node records where the reference lies in the object; "m_PathID" is a slot of
// the walk's own and has no data pointer.
void TransferPPtrID(SInt32& instanceID, ProxyTransfer& transfer) {
    SInt32 pathID = 0;
    transfer.Transfer(instanceID, "m_FileID", kRecordedFlag1);
    transfer.TransferCopy(pathID, "m_PathID", kRecordedFlag1);
}

// An ImmediatePtr's word is no instance ID: both slots are the walk's own, without data pointers.
void TransferImmediatePtrID(SInt32 instanceID, ProxyTransfer& transfer) {
    SInt32 fileID = instanceID;
    SInt32 pathID = 0;
    transfer.TransferCopy(fileID, "m_FileID", kRecordedFlag1);
    transfer.TransferCopy(pathID, "m_PathID", kRecordedFlag1);
}

void TransferPPtrID(SInt32& instanceID, StreamedBinaryRead<false>& transfer) {
    SInt32 fileID = 0;
    SInt32 pathID = 0;
    transfer.Transfer(fileID, "m_FileID");
    transfer.Transfer(pathID, "m_PathID");
    instanceID = transfer.IsSerializedFileMode() ? FileIDToMemoryIDWrapper(fileID, pathID) : fileID;
}

void TransferPPtrID(SInt32& instanceID, StreamedBinaryWrite<false>& transfer) {
    SInt32 fileID = instanceID;
    SInt32 pathID = 0;
    if (transfer.IsSerializedFileMode())
        MemoryIDToFileIDWrapper(instanceID, &fileID, &pathID);
    transfer.Transfer(fileID, "m_FileID");
    transfer.Transfer(pathID, "m_PathID");
}

// A stored reference that lacks "m_FileID" keeps the ID in memory mode.
void TransferPPtrID(SInt32& instanceID, SafeBinaryRead& transfer) {
    const bool mapped = transfer.IsSerializedFileMode();
    SInt32 fileID = mapped ? 0 : instanceID;
    SInt32 pathID = 0;
    transfer.Transfer(fileID, "m_FileID");
    transfer.Transfer(pathID, "m_PathID");
    instanceID = mapped ? FileIDToMemoryIDWrapper(fileID, pathID) : fileID;
}
