/*
 * Serializes two track classes, one templated Transfer per type. The base adds nothing to what its
 * superclass stores; the derived track sets its version, then passes the curve list, whose
 * elements go through Channel::Transfer, and finally the class ID.
 */
#include "animation/NewAnimationTrack.h"

#include "serialize/TransferVisitors.h"

IMPLEMENT_CLASS(BaseAnimationTrack)

template <class TransferFunction> void BaseAnimationTrack::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
}
IMPLEMENT_OBJECT_SERIALIZE(BaseAnimationTrack)

IMPLEMENT_CLASS(NewAnimationTrack)

template <class TransferFunction> void NewAnimationTrack::Channel::Transfer(TransferFunction& transfer) {
    transfer.Transfer(byteOffset, "byteOffset");
    transfer.Transfer(curve, "curve");
    transfer.Transfer(attributeName, "attributeName");
}
KELVO_INSTANTIATE_TRANSFER(NewAnimationTrack::Channel)

template <class TransferFunction> void NewAnimationTrack::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.SetVersion(1);
    transfer.Transfer(m_Curves, "m_Curves");
    transfer.Transfer(m_ClassID, "m_ClassID");
}
IMPLEMENT_OBJECT_SERIALIZE(NewAnimationTrack)
