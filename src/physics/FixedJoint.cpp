/*
 * Locks every motion in a D6 descriptor and leaves actors, frames and break limits to the Joint
 * base, which then loads or creates the library joint. Later axis or anchor changes rewrite just
 * that part of a live joint's frames.
 */
#include "physics/FixedJoint.h"

#include "serialize/TransferVisitors.h"

namespace Kelvo {

IMPLEMENT_CLASS(FixedJoint)

FixedJoint::FixedJoint() {}
FixedJoint::~FixedJoint() {}

void FixedJoint::SetAxis(const Vector3f& axis) {
    SetDirty();
    m_Axis = axis;
    UpdateLiveFrames<px::D6JointDesc>(kSetupAxes);
}

void FixedJoint::SetAnchor(const Vector3f& anchor) {
    SetDirty();
    m_Anchor = anchor;
    UpdateLiveFrames<px::D6JointDesc>(kSetupAnchors);
}

void FixedJoint::Create() {
    px::D6JointDesc desc;
    desc.xMotion = desc.yMotion = desc.zMotion = px::kD6MotionLocked;
    desc.swing1Motion = desc.swing2Motion = desc.twistMotion = px::kD6MotionLocked;
    // A live joint's saved descriptor keeps the locked motions it was made with.
    FillFromSimulatingJoint(desc);
    // False means there is no own body or actor to attach, so nothing is made.
    if (FinalizeCreateImpl(desc))
        LoadOrCreate(desc);
}

template <class TransferFunction> void FixedJoint::Transfer(TransferFunction& transfer) {
    // Calls Component directly, bypassing JointTransferPre, because anchor and axis are not
    // stored.
    Component::Transfer(transfer);
    transfer.Transfer(m_ConnectedBody, "m_ConnectedBody");
    JointTransferBreakValues(transfer);
}

IMPLEMENT_OBJECT_SERIALIZE(FixedJoint)

} // namespace Kelvo
