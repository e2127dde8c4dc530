/*
 * Fills a revolute descriptor from the motor, limit and spring settings and passes it through the
 * Joint base, which adds actors and frames. Each setter stores its value, marks the change and, if
 * a library joint exists, updates it directly without a rebuild. Create writes all settings again,
 * so values set without a joint are not lost.
 */
#include "physics/HingeJoint.h"

#include "serialize/TransferVisitors.h"

namespace Kelvo {

IMPLEMENT_CLASS(HingeJoint)

HingeJoint::HingeJoint() : m_UseLimits(false), m_UseMotor(false), m_UseSpring(false) {}
HingeJoint::~HingeJoint() {}

void HingeJoint::SetAxis(const Vector3f& axis) {
    SetDirty();
    m_Axis = axis;
    UpdateLiveFrames<px::RevoluteJointDesc>(kSetupAxes);
}

void HingeJoint::SetAnchor(const Vector3f& anchor) {
    SetDirty();
    m_Anchor = anchor;
    UpdateLiveFrames<px::RevoluteJointDesc>(kSetupAnchors);
}

// Reads the current flags and changes one bit, so switching limits off leaves a running motor on.
// Without a joint nothing is needed, as Create builds the flags from the three use fields.
void HingeJoint::SetFlag(px::u32 bit, bool on) {
    if (!m_Joint)
        return;
    px::RevoluteJoint* hinge = m_Joint->isRevoluteJoint();
    const px::u32 flags = hinge->getFlags();
    hinge->setFlags(on ? flags | bit : flags & ~bit);
}

void HingeJoint::SetUseLimits(bool use) {
    SetDirty();
    m_UseLimits = use;
    SetFlag(px::kRevoluteLimitEnabled, use);
}

void HingeJoint::SetUseMotor(bool use) {
    SetDirty();
    m_UseMotor = use;
    SetFlag(px::kRevoluteMotorEnabled, use);
}

void HingeJoint::SetUseSpring(bool use) {
    SetDirty();
    m_UseSpring = use;
    SetFlag(px::kRevoluteSpringEnabled, use);
}

void HingeJoint::SetMotor(const JointMotor& motor) {
    SetDirty();
    m_Motor = motor;
    if (m_Joint)
        m_Joint->isRevoluteJoint()->setMotor(ConvertMotor(m_Motor));
}

void HingeJoint::SetSpring(const JointSpring& spring) {
    SetDirty();
    m_Spring = spring;
    if (m_Joint)
        m_Joint->isRevoluteJoint()->setSpring(ConvertSpring(m_Spring));
}

void HingeJoint::SetLimits(const JointLimits& limits) {
    SetDirty();
    m_Limits = limits;
    // The conversion orders the pair for the library, while m_Limits keeps what was given, so
    // GetLimits returns the user's own order.
    if (m_Joint)
        m_Joint->isRevoluteJoint()->setLimits(ConvertLimits(m_Limits));
}

float HingeJoint::GetAngle() const {
    // A result of 0 can also be a real angle, so it does not tell whether a joint exists.
    return m_Joint ? JointRadiansToDegrees(m_Joint->isRevoluteJoint()->getAngle()) : 0.0f;
}

float HingeJoint::GetVelocity() const {
    return m_Joint ? JointRadiansToDegrees(m_Joint->isRevoluteJoint()->getVelocity()) : 0.0f;
}

void HingeJoint::Create() {
    px::RevoluteJointDesc desc;
    // Has to come before the assignments below, or the saved values would overwrite the new
    // settings.
    FillFromSimulatingJoint(desc);
    desc.motor = ConvertMotor(m_Motor);
    desc.limit = ConvertLimits(m_Limits);
    desc.spring = ConvertSpring(m_Spring);
    // The use flags replace whatever the saved descriptor had.
    desc.flags = (m_UseMotor ? px::kRevoluteMotorEnabled : 0) | (m_UseLimits ? px::kRevoluteLimitEnabled : 0) |
                 (m_UseSpring ? px::kRevoluteSpringEnabled : 0);
    if (FinalizeCreateImpl(desc))
        LoadOrCreate(desc);
}

template <class TransferFunction> void HingeJoint::Transfer(TransferFunction& transfer) {
    JointTransferPre(transfer);
    transfer.Transfer(m_UseSpring, "m_UseSpring");
    // Each use flag is a bool followed by padding, so that the structure after it starts aligned.
    transfer.Align();
    transfer.Transfer(m_Spring, "m_Spring");
    transfer.Transfer(m_UseMotor, "m_UseMotor");
    transfer.Align();
    transfer.Transfer(m_Motor, "m_Motor");
    transfer.Transfer(m_UseLimits, "m_UseLimits");
    transfer.Align();
    transfer.Transfer(m_Limits, "m_Limits");
    JointTransferBreakValues(transfer);
}

IMPLEMENT_OBJECT_SERIALIZE(HingeJoint)

} // namespace Kelvo
