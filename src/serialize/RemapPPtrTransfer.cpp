/*
 * Rewrites or gathers the object references met in a walk. The visitor keeps the meta flags of the
 * fields around the current one and hands each instance ID to a functor: RemapFunctor answers with
 * the new ID, while IDCollectorFunctor records the ID and walks on into the object behind it.
 */
#include "serialize/RemapPPtrTransfer.h"

#include "core/BaseObject.h"
#include "core/PPtr.h"
#include "serialize/PersistentManager.h"

RemapPPtrTransfer::RemapPPtrTransfer(int options)
    : TransferBase(options), m_GenerateIDFunctor(nullptr), m_CachedMetaMaskStackTop(0) {
    m_MetaMaskStack.push_back(0);
}

void RemapPPtrTransfer::PushMetaFlag(int flags) {
    // Each entry holds the flags of all levels so far, so a pop needs only the new top: 0x1 inside
    // 0x40 gives 0x41, then 0x40 again.
    m_CachedMetaMaskStackTop |= flags;
    m_MetaMaskStack.push_back(m_CachedMetaMaskStackTop);
}

void RemapPPtrTransfer::PopMetaFlag() {
    if (m_MetaMaskStack.size() > 1)
        m_MetaMaskStack.pop_back();
    m_CachedMetaMaskStackTop = m_MetaMaskStack.back();
}

namespace {
// Whether the object belongs to a file of the persistent manager.
bool HasPersistentPath(SInt32 instanceID) {
    return gPersistentManager && !gPersistentManager->GetPathName(instanceID).empty();
}
} // namespace

SInt32 RemapFunctor::GenerateInstanceID(SInt32 instanceID, int metaFlags) {
    // The order of the tests decides: clearing and keeping both win over the map, and the map wins
    // over the two later rules that drop a reference.
    if ((metaFlags & kClearReferenceOnCloneFlag) && (m_Options & kClearReferenceOnCloneFlag))
        return 0;
    if (metaFlags & kKeepReferenceOnCloneFlag)
        return instanceID;
    Remap::const_iterator it = m_Remap->find(instanceID);
    if (it != m_Remap->end())
        return it->second;
    if (metaFlags & kClearUnmappedReferenceFlag)
        return 0;
    if ((m_Options & kSerializedFileMode) && !HasPersistentPath(instanceID))
        return 0;
    return instanceID;
}

SInt32 IDCollectorFunctor::GenerateInstanceID(SInt32 instanceID, int metaFlags) {
    if (!(metaFlags & kCollectReferencesFlag))
        return instanceID;
    Object* object = PPtr<Object>::FromInstanceID(instanceID);
    if (!object)
        return instanceID;
    // Recording the ID before the walk below ends cycles: when A refers to B and B to A, the
    // second visit to A stops here.
    if (!m_IDs->insert(instanceID).second)
        return instanceID;
    RemapPPtrTransfer transfer(0);
    transfer.SetGenerateIDFunctor(this);
    object->VirtualRedirectTransfer(transfer);
    return instanceID;
}

void RemapPPtrs(Object& object, const std::map<SInt32, SInt32>& remap, int options) {
    RemapFunctor functor(remap, options);
    RemapPPtrTransfer transfer(0);
    transfer.SetGenerateIDFunctor(&functor);
    object.VirtualRedirectTransfer(transfer);
}

void CollectPPtrs(Object& object, std::set<SInt32>* ids) {
    IDCollectorFunctor collector(ids);
    collector.GenerateInstanceID(object.GetInstanceID(), kCollectReferencesFlag);
}

// The two words of a reference are one instance ID here, remapped in place.
void TransferPPtrID(SInt32& instanceID, RemapPPtrTransfer& transfer) {
    instanceID = transfer.GetNewInstanceIDforOldInstanceID(instanceID);
}

SInt32 RemapImmediatePtrID(SInt32 instanceID, RemapPPtrTransfer& transfer) {
    return transfer.GetNewInstanceIDforOldInstanceID(instanceID);
}
