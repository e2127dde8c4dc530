/*
 * Turns four stored numbers, the spring, the damper and two distances, into the descriptor of a
 * library distance joint. Create builds the whole descriptor; afterwards each setter stores its
 * value, marks the object dirty and updates the joint in place, the axis and anchor through
 * UpdateLiveFrames and the rest through ReloadLive.
 */
#include "physics/SpringJoint.h"

#include "serialize/TransferVisitors.h"

#include <algorithm>

namespace Kelvo {

IMPLEMENT_CLASS(SpringJoint)

SpringJoint::SpringJoint() : m_MinDistance(0.0f), m_MaxDistance(0.5f), m_Spring(2.0f), m_Damper(0.2f) {}
SpringJoint::~SpringJoint() {}

void SpringJoint::Reset() {
    Super::Reset();
    m_MinDistance = 0.0f;
    m_MaxDistance = 0.5f;
    m_Spring = 2.0f;
    m_Damper = 0.2f;
}

void SpringJoint::SetAxis(const Vector3f& axis) {
    SetDirty();
    m_Axis = axis;
    UpdateLiveFrames<px::DistanceJointDesc>(kSetupAxes);
}

void SpringJoint::SetAnchor(const Vector3f& anchor) {
    SetDirty();
    m_Anchor = anchor;
    UpdateLiveFrames<px::DistanceJointDesc>(kSetupAnchors);
}

// The fields keep what the caller gave and only the descriptor is ordered, so the two setters may
// be called in either order. Going from 0..0.5 to 2..4, SetMinDistance(2) first loads 0.5..2, then
// SetMaxDistance(4) loads 2..4.
void SpringJoint::SetOrderedDistances(px::DistanceJointDesc& desc) const {
    desc.minDistance = std::min(m_MinDistance, m_MaxDistance);
    desc.maxDistance = std::max(m_MinDistance, m_MaxDistance);
}

template <class Change> void SpringJoint::ReloadLive(Change change) {
    if (!m_Joint)
        return;
    px::DistanceJointDesc desc;
    // Starting from the joint's own descriptor keeps all that `change` does not touch, such as the
    // anchors.
    m_Joint->saveToDesc(desc);
    change(desc);
    m_Joint->loadFromDesc(desc);
}

void SpringJoint::SetSpring(float spring) {
    // Stored before the reload, because the lambda reads the field.
    m_Spring = spring;
    SetDirty();
    ReloadLive([this](px::DistanceJointDesc& desc) { desc.spring.spring = m_Spring; });
}

void SpringJoint::SetDamper(float damper) {
    m_Damper = damper;
    SetDirty();
    ReloadLive([this](px::DistanceJointDesc& desc) { desc.spring.damper = m_Damper; });
}

void SpringJoint::SetMinDistance(float distance) {
    m_MinDistance = distance;
    SetDirty();
    ReloadLive([this](px::DistanceJointDesc& desc) { SetOrderedDistances(desc); });
}

void SpringJoint::SetMaxDistance(float distance) {
    m_MaxDistance = distance;
    SetDirty();
    ReloadLive([this](px::DistanceJointDesc& desc) { SetOrderedDistances(desc); });
}

void SpringJoint::Create() {
    px::DistanceJointDesc desc;
    FillFromSimulatingJoint(desc);
    desc.spring.spring = m_Spring;
    desc.spring.damper = m_Damper; // the target value stays as the descriptor has it
    SetOrderedDistances(desc);
    // Added with |= so that flags already in the descriptor survive.
    desc.flags |= px::kDistanceMaxEnabled | px::kDistanceMinEnabled | px::kDistanceSpringEnabled;
    if (FinalizeCreateImpl(desc))
        LoadOrCreate(desc);
}

template <class TransferFunction> void SpringJoint::Transfer(TransferFunction& transfer) {
    JointTransferPreNoAxis(transfer);
    // The order of these calls is the order in a binary stream; it differs from the order of the
    // members.
    transfer.Transfer(m_Spring, "m_Spring");
    transfer.Transfer(m_Damper, "m_Damper");
    transfer.Transfer(m_MinDistance, "m_MinDistance");
    transfer.Transfer(m_MaxDistance, "m_MaxDistance");
    JointTransferBreakValues(transfer);
}

IMPLEMENT_OBJECT_SERIALIZE(SpringJoint)

} // namespace Kelvo
