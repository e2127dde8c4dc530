/*
 * Turns the stored axes, limits and drive into a D6 joint descriptor, in full when the joint is
 * made and piece by piece when a setter changes a live one. Setters store the new value first and
 * then touch the library joint if there is one. Axes, anchor, limits and drive are changed by
 * reading the live descriptor back, editing one part and reloading it, while the two drive targets
 * go straight to the joint. The frame computation also caches the rotation that converts a drive
 * target into the joint's space, so a target sent before it would use a stale frame.
 */
#include "physics/CharacterJoint.h"

#include "core/Transform.h"
#include "core/math/Matrix3x3.h"
#include "serialize/TransferVisitors.h"

#include <algorithm>
#include <utility>

namespace Kelvo {

IMPLEMENT_CLASS(CharacterJoint)

namespace {
float Clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
} // namespace

// The configuration rotation stays identity until the frame is first computed. The default limits
// and drive values come from Reset, not from here.
CharacterJoint::CharacterJoint()
    : m_UseRotationDrive(false), m_TargetRotation(0, 0, 0, 1), m_TargetAngularVelocity(0, 0, 0),
      m_ConfigurationRotation(0, 0, 0, 1), m_SwingAxis(0, 1, 0) {}
CharacterJoint::~CharacterJoint() {}

void CharacterJoint::Reset() {
    Super::Reset();
    m_RotationDrive.positionSpring = 50.0f;
    m_RotationDrive.positionDamper = 5.0f;
    m_RotationDrive.maximumForce = 20.0f;
    // Each limit is replaced whole before its angle is set, so its other fields also return to
    // their defaults.
    m_LowTwistLimit = SoftJointLimit();
    m_LowTwistLimit.limit = -20.0f;
    m_HighTwistLimit = SoftJointLimit();
    m_HighTwistLimit.limit = 70.0f;
    m_Swing1Limit = SoftJointLimit();
    m_Swing1Limit.limit = 40.0f;
    m_Swing2Limit = SoftJointLimit();
    m_Swing2Limit.limit = 0.0f;
}

// Each angle is clamped by itself: a twist of 200 becomes 180, a swing of -10 becomes 0. A low
// limit above the high one is left as stored, because SetTwistLimits orders the pair for the
// library.
void CharacterJoint::CheckConsistency() {
    Super::CheckConsistency();
    m_LowTwistLimit.limit = Clamp(m_LowTwistLimit.limit, -180.0f, 180.0f);
    m_HighTwistLimit.limit = Clamp(m_HighTwistLimit.limit, -180.0f, 180.0f);
    m_Swing1Limit.limit = Clamp(m_Swing1Limit.limit, 0.0f, 180.0f);
    m_Swing2Limit.limit = Clamp(m_Swing2Limit.limit, 0.0f, 180.0f);
}

void CharacterJoint::CalculateGlobalHingeSpace(Vector3f& anchor, Vector3f& axis, Vector3f& normal) const {
    const Transform& t = GetGameObject().GetComponent<Transform>();
    Vector3f localAxis = m_Axis;
    // The test is on the squared length, so an axis shorter than about 0.003 counts as zero and X
    // is used instead.
    if (Dot(localAxis, localAxis) < 1e-5f)
        localAxis = Vector3f(1, 0, 0);
    anchor = t.TransformPoint(m_Anchor);
    axis = t.TransformDirection(localAxis);
    normal = t.TransformDirection(m_SwingAxis);
    // The stored axes need not be perpendicular; the cross product below gives a unit third axis
    // only once they are.
    OrthoNormalize(axis, normal);
    // The rotation whose rows are the joint frame, relative to the body's world rotation.
    const Vector3f third = Cross(axis, normal);
    Matrix3x3f m;
    m.SetOrthoNormalBasisInverse(axis, normal, third);
    Quaternionf q;
    MatrixToQuaternion(m, q);
    // Written although the method is const: UpdateTargetRotation reads this cache later.
    m_ConfigurationRotation = q * Conjugate(t.GetRotation());
}

// A descriptor read back from a live joint does not keep the limited motions: they are limited
// again before it is reloaded.
void CharacterJoint::FixupNovodexLimitBug(px::D6JointDesc& desc) {
    desc.swing1Motion = desc.swing2Motion = desc.twistMotion = px::kD6MotionLimited;
}

template <class Change> void CharacterJoint::ReloadLive(Change change) {
    if (!m_Joint)
        return;
    px::D6JointDesc desc;
    m_Joint->saveToDesc(desc);
    // This comes before the change, so the change has the last word on the motions.
    FixupNovodexLimitBug(desc);
    change(desc);
    m_Joint->loadFromDesc(desc);
}

// Ordering is done on the converted copies, so the stored limits keep what the caller set. Whole
// entries are swapped, which keeps each angle together with its own soft settings.
void CharacterJoint::SetTwistLimits(px::D6JointDesc& desc) const {
    desc.twistLimit.low = ConvertSoftLimit(m_LowTwistLimit);
    desc.twistLimit.high = ConvertSoftLimit(m_HighTwistLimit);
    if (desc.twistLimit.low.value > desc.twistLimit.high.value)
        std::swap(desc.twistLimit.low, desc.twistLimit.high);
}

void CharacterJoint::SetDrives(px::D6JointDesc& desc) const {
    desc.slerpDrive = desc.twistDrive = desc.swingDrive = ConvertDrive(m_RotationDrive, DriveType());
}

void CharacterJoint::SetAxis(const Vector3f& axis) {
    SetDirty();
    m_Axis = axis;
    if (IsActive())
        ReloadLive([this](px::D6JointDesc& desc) { SetupAxes(desc, kSetupAxes); });
}

void CharacterJoint::SetSwingAxis(const Vector3f& axis) {
    SetDirty();
    m_SwingAxis = axis;
    if (IsActive())
        ReloadLive([this](px::D6JointDesc& desc) { SetupAxes(desc, kSetupAxes); });
}

void CharacterJoint::SetAnchor(const Vector3f& anchor) {
    SetDirty();
    m_Anchor = anchor;
    if (IsActive())
        ReloadLive([this](px::D6JointDesc& desc) { SetupAxes(desc, kSetupAnchors); });
}

// Both ends are written although one changed, because their order depends on the pair. Moving
// -20..70 to 80..100 by setting the low end first passes through a crossed 80..70, which is
// swapped until the high end follows.
void CharacterJoint::SetLowTwistLimit(const SoftJointLimit& limit) {
    SetDirty();
    m_LowTwistLimit = limit;
    ReloadLive([this](px::D6JointDesc& desc) { SetTwistLimits(desc); });
}

void CharacterJoint::SetHighTwistLimit(const SoftJointLimit& limit) {
    SetDirty();
    m_HighTwistLimit = limit;
    ReloadLive([this](px::D6JointDesc& desc) { SetTwistLimits(desc); });
}

void CharacterJoint::SetSwing1Limit(const SoftJointLimit& limit) {
    SetDirty();
    m_Swing1Limit = limit;
    ReloadLive([this](px::D6JointDesc& desc) { desc.swing1Limit = ConvertSoftLimit(m_Swing1Limit); });
}

void CharacterJoint::SetSwing2Limit(const SoftJointLimit& limit) {
    SetDirty();
    m_Swing2Limit = limit;
    ReloadLive([this](px::D6JointDesc& desc) { desc.swing2Limit = ConvertSoftLimit(m_Swing2Limit); });
}

void CharacterJoint::SetRotationDrive(const JointDrive& drive) {
    SetDirty();
    m_RotationDrive = drive;
    ReloadLive([this](px::D6JointDesc& desc) { SetDrives(desc); });
}

void CharacterJoint::SetTargetRotation(const Quaternionf& rotation) {
    SetDirty();
    // UpdateTargetRotation uses the conjugate as the inverse, which holds only for unit
    // quaternions.
    m_TargetRotation = NormalizeSafe(rotation);
    UpdateTargetRotation();
}

void CharacterJoint::UpdateTargetRotation() {
    if (!m_Joint)
        return;
    // The inverse of the target, with its turning axis carried into the joint's space. For a
    // target of 90 degrees about Y, an identity configuration gives -90 about Y; a configuration
    // that takes Y to X gives -90 about X.
    const Quaternionf q = m_ConfigurationRotation * Conjugate(m_TargetRotation) * Conjugate(m_ConfigurationRotation);
    m_Joint->isD6Joint()->setDriveOrientation(ToPx(q));
}

void CharacterJoint::SetTargetAngularVelocity(const Vector3f& velocity) {
    SetDirty();
    m_TargetAngularVelocity = velocity;
    if (m_Joint)
        m_Joint->isD6Joint()->setDriveAngularVelocity(ToPx(m_TargetAngularVelocity));
}

void CharacterJoint::Create() {
    px::D6JointDesc desc;
    FillFromSimulatingJoint(desc);
    desc.xMotion = desc.yMotion = desc.zMotion = px::kD6MotionLocked;
    SetTwistLimits(desc);
    desc.swing1Limit = ConvertSoftLimit(m_Swing1Limit);
    desc.swing2Limit = ConvertSoftLimit(m_Swing2Limit);
    // The limits set above act only on motions marked as limited.
    desc.swing1Motion = desc.swing2Motion = desc.twistMotion = px::kD6MotionLimited;
    desc.driveAngularVelocity = ToPx(m_TargetAngularVelocity);
    desc.flags = px::kD6SlerpDrive;
    SetDrives(desc);
    if (!FinalizeCreateImpl(desc))
        return;
    // The joint must exist before the target is set below, or the target would be stored without
    // reaching the library.
    LoadOrCreate(desc);
    // The pose at creation becomes the drive's target.
    SetTargetRotation(GetGameObject().GetComponent<Transform>().GetRotation());
}

template <class TransferFunction> void CharacterJoint::Transfer(TransferFunction& transfer) {
    JointTransferPre(transfer);
    transfer.Transfer(m_SwingAxis, "m_SwingAxis");
    transfer.Transfer(m_LowTwistLimit, "m_LowTwistLimit");
    transfer.Transfer(m_HighTwistLimit, "m_HighTwistLimit");
    transfer.Transfer(m_Swing1Limit, "m_Swing1Limit");
    transfer.Transfer(m_Swing2Limit, "m_Swing2Limit");
    JointTransferBreakValues(transfer);
}

IMPLEMENT_OBJECT_SERIALIZE(CharacterJoint)

} // namespace Kelvo
