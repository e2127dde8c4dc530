/*
 * Turns the stored motions, limits, drives and targets into a D6 descriptor and keeps the library
 * joint in step with them. Create runs the full path: it takes over a simulating joint's
 * descriptor, overwrites the settings, lets the base fill in actors and frames, then loads or
 * creates. Setters for settings save, change and reload a simulating joint, axis and anchor
 * setters rewrite just their part of the frames, and target setters call the library joint
 * directly. The world-space switch decides which actor slot the own body takes, so frames computed
 * by the base must be exchanged exactly once before they are loaded.
 */
#include "physics/ConfigurableJoint.h"

#include "core/Transform.h"
#include "physics/PhysicsManager.h"
#include "serialize/TransferVisitors.h"

#include <utility>

namespace Kelvo {

IMPLEMENT_CLASS_HAS_INIT(ConfigurableJoint, &ConfigurableJoint::InitializeClass, &ConfigurableJoint::CleanupClass)

ConfigurableJoint::ConfigurableJoint()
    : m_XMotion(2), m_YMotion(2), m_ZMotion(2), m_AngularXMotion(2), m_AngularYMotion(2), m_AngularZMotion(2),
      m_ProjectionMode(0), m_ProjectionDistance(0.1f), m_ProjectionAngle(5.0f), m_RotationDriveMode(0),
      m_ConfiguredInWorldSpace(false), m_TargetPosition(0, 0, 0), m_TargetRotation(0, 0, 0, 1),
      m_TargetVelocity(0, 0, 0), m_TargetAngularVelocity(0, 0, 0), m_SecondaryAxis(0, 1, 0) {}
ConfigurableJoint::~ConfigurableJoint() {}

// Restores the constructor's values and leaves any library joint alone, so a new default has to be
// entered both here and in the constructor.
void ConfigurableJoint::Reset() {
    Super::Reset();
    m_XMotion = m_YMotion = m_ZMotion = 2;
    m_AngularXMotion = m_AngularYMotion = m_AngularZMotion = 2;
    m_LinearLimit = m_LowAngularXLimit = m_HighAngularXLimit = m_AngularYLimit = m_AngularZLimit = SoftJointLimit();
    m_XDrive = m_YDrive = m_ZDrive = m_AngularYZDrive = m_AngularXDrive = m_SlerpDrive = JointDrive();
    m_ProjectionMode = 0;
    m_ProjectionDistance = 0.1f;
    m_ProjectionAngle = 5.0f;
    m_RotationDriveMode = 0;
    m_ConfiguredInWorldSpace = false;
    m_TargetPosition = Vector3f(0, 0, 0);
    m_TargetRotation = Quaternionf(0, 0, 0, 1);
    m_TargetVelocity = Vector3f(0, 0, 0);
    m_TargetAngularVelocity = Vector3f(0, 0, 0);
    m_SecondaryAxis = Vector3f(0, 1, 0);
}

// Unlike the base version, the normal comes from the secondary axis and not from the anchor's
// offset.
void ConfigurableJoint::CalculateGlobalHingeSpace(Vector3f& anchor, Vector3f& axis, Vector3f& normal) const {
    const Transform& t = GetGameObject().GetComponent<Transform>();
    Vector3f localAxis = m_Axis;
    // Dot gives the squared length, so an axis shorter than about 0.003 counts as unset: (0.001,
    // 0, 0) gives 1e-6 and is replaced by the X axis.
    if (Dot(localAxis, localAxis) < 1e-5f)
        localAxis = Vector3f(1, 0, 0);
    // The anchor is given in the own body's space in both modes; the world-space switch affects
    // the two directions alone.
    anchor = t.TransformPoint(m_Anchor);
    if (m_ConfiguredInWorldSpace) {
        axis = localAxis;
        normal = m_SecondaryAxis;
    } else {
        axis = t.TransformDirection(localAxis);
        normal = t.TransformDirection(m_SecondaryAxis);
    }
    // The user's two axes need not be perpendicular or of unit length, but the joint frame built
    // from them must be.
    OrthoNormalize(axis, normal);
}

// Writes the settings and leaves actors, anchors, axes and break limits as they are, so it can be
// applied on top of a saved descriptor without moving the joint.
void ConfigurableJoint::SetupD6Desc(px::D6JointDesc& desc) const {
    desc.xMotion = m_XMotion;
    desc.yMotion = m_YMotion;
    desc.zMotion = m_ZMotion;
    // X is the twist axis, so angular Y and Z become the two swings.
    desc.swing1Motion = m_AngularYMotion;
    desc.swing2Motion = m_AngularZMotion;
    desc.twistMotion = m_AngularXMotion;
    // A linear limit is a distance and stays unconverted; the angular ones below go from degrees
    // to radians.
    desc.linearLimit = ConvertSoftLimitLinear(m_LinearLimit);
    desc.swing1Limit = ConvertSoftLimit(m_AngularYLimit);
    desc.swing2Limit = ConvertSoftLimit(m_AngularZLimit);
    desc.twistLimit.low = ConvertSoftLimit(m_LowAngularXLimit);
    desc.twistLimit.high = ConvertSoftLimit(m_HighAngularXLimit);
    // The low limit must not exceed the high one. With low 30 and high -10 the whole limits trade
    // places, so each angle keeps its own spring, damping and bounce, while the fields keep what
    // the user entered.
    if (desc.twistLimit.low.value > desc.twistLimit.high.value)
        std::swap(desc.twistLimit.low, desc.twistLimit.high);
    desc.xDrive = ConvertDrive(m_XDrive, m_XDrive.mode);
    desc.yDrive = ConvertDrive(m_YDrive, m_YDrive.mode);
    desc.zDrive = ConvertDrive(m_ZDrive, m_ZDrive.mode);
    desc.swingDrive = ConvertDrive(m_AngularYZDrive, m_AngularYZDrive.mode);
    desc.twistDrive = ConvertDrive(m_AngularXDrive, m_AngularXDrive.mode);
    desc.slerpDrive = ConvertDrive(m_SlerpDrive, m_SlerpDrive.mode);
    desc.projectionMode = m_ProjectionMode;
    desc.projectionDistance = m_ProjectionDistance;
    desc.projectionAngle = JointDegreesToRadians(m_ProjectionAngle);
    // Replaces all saved flags: any mode other than 0 selects the slerp drive.
    desc.flags = m_RotationDriveMode != 0 ? px::kD6SlerpDrive : 0;
    // The targets are copied here too, so that a joint built later starts with values set while
    // there was none. The angular velocity passes without a degree conversion.
    desc.driveAngularVelocity = ToPx(m_TargetAngularVelocity);
    desc.driveOrientation = ToPx(m_TargetRotation);
    desc.driveLinearVelocity = ToPx(m_TargetVelocity);
    desc.drivePosition = ToPx(m_TargetPosition);
}

void ConfigurableJoint::ApplyKeepConfigurationSpace() {
    SetDirty();
    if (!m_Joint || m_Joint->getState() != px::kJointSimulating)
        return;
    px::D6JointDesc desc;
    // Saving must come before SetupD6Desc. The saved descriptor supplies the actors, frames and
    // break limits, and saving afterwards would put the old settings back over the new ones.
    m_Joint->saveToDesc(desc);
    SetupD6Desc(desc);
    m_Joint->loadFromDesc(desc);
}

void ConfigurableJoint::ApplyRebuildConfigurationSpace() {
    SetDirty();
    // Releasing first makes Create find no joint, so it computes and exchanges the frames anew for
    // the changed slot order. A reload in place would keep the frames of the old mode.
    Cleanup();
    if (IsActive())
        Create();
}

// Swaps the two slots' entries for the chosen parts. A second call undoes the first, so it may run
// only on frames just computed in the base's order, own body first.
void ConfigurableJoint::ExchangeFrames(px::JointDesc& desc, int parts) {
    if (parts & kSetupAxes) {
        std::swap(desc.localNormal[0], desc.localNormal[1]);
        std::swap(desc.localAxis[0], desc.localAxis[1]);
    }
    if (parts & kSetupAnchors)
        std::swap(desc.localAnchor[0], desc.localAnchor[1]);
}

// In world space the own body's frame sits in the second slot: frames computed here are
// exchanged to stay with their actors.
void ConfigurableJoint::UpdateLiveFrames(int parts) {
    if (!IsActive() || !m_Joint)
        return;
    px::D6JointDesc desc;
    m_Joint->saveToDesc(desc);
    SetupAxes(desc, parts);
    // Only the parts SetupAxes has just written are exchanged. After SetAnchor, for example, the
    // axes still come from the saved descriptor, are already in slot order and must stay there.
    if (m_ConfiguredInWorldSpace)
        ExchangeFrames(desc, parts);
    m_Joint->loadFromDesc(desc);
}

void ConfigurableJoint::SetAxis(const Vector3f& axis) {
    SetDirty();
    m_Axis = axis;
    UpdateLiveFrames(kSetupAxes);
}

void ConfigurableJoint::SetSecondaryAxis(const Vector3f& axis) {
    SetDirty();
    m_SecondaryAxis = axis;
    UpdateLiveFrames(kSetupAxes);
}

void ConfigurableJoint::SetAnchor(const Vector3f& anchor) {
    SetDirty();
    m_Anchor = anchor;
    UpdateLiveFrames(kSetupAnchors);
}

// Each generated setter stores its value before applying, because SetupD6Desc reads the fields.
// The whole descriptor is written again, not just the one setting.
#define KELVO_KEEP_SETTER(NAME, TYPE, FIELD)                                                   \
    void ConfigurableJoint::NAME(TYPE value) {                                                 \
        FIELD = value;                                                                         \
        ApplyKeepConfigurationSpace();                                                         \
    }
KELVO_KEEP_SETTER(SetXMotion, int, m_XMotion)
KELVO_KEEP_SETTER(SetYMotion, int, m_YMotion)
KELVO_KEEP_SETTER(SetZMotion, int, m_ZMotion)
KELVO_KEEP_SETTER(SetAngularXMotion, int, m_AngularXMotion)
KELVO_KEEP_SETTER(SetAngularYMotion, int, m_AngularYMotion)
KELVO_KEEP_SETTER(SetAngularZMotion, int, m_AngularZMotion)
KELVO_KEEP_SETTER(SetLinearLimit, const SoftJointLimit&, m_LinearLimit)
KELVO_KEEP_SETTER(SetLowAngularXLimit, const SoftJointLimit&, m_LowAngularXLimit)
KELVO_KEEP_SETTER(SetHighAngularXLimit, const SoftJointLimit&, m_HighAngularXLimit)
KELVO_KEEP_SETTER(SetAngularYLimit, const SoftJointLimit&, m_AngularYLimit)
KELVO_KEEP_SETTER(SetAngularZLimit, const SoftJointLimit&, m_AngularZLimit)
KELVO_KEEP_SETTER(SetXDrive, const JointDrive&, m_XDrive)
KELVO_KEEP_SETTER(SetYDrive, const JointDrive&, m_YDrive)
KELVO_KEEP_SETTER(SetZDrive, const JointDrive&, m_ZDrive)
KELVO_KEEP_SETTER(SetAngularXDrive, const JointDrive&, m_AngularXDrive)
KELVO_KEEP_SETTER(SetAngularYZDrive, const JointDrive&, m_AngularYZDrive)
KELVO_KEEP_SETTER(SetSlerpDrive, const JointDrive&, m_SlerpDrive)
KELVO_KEEP_SETTER(SetRotationDriveMode, int, m_RotationDriveMode)
KELVO_KEEP_SETTER(SetProjectionMode, int, m_ProjectionMode)
KELVO_KEEP_SETTER(SetProjectionDistance, float, m_ProjectionDistance)
KELVO_KEEP_SETTER(SetProjectionAngle, float, m_ProjectionAngle)
#undef KELVO_KEEP_SETTER

void ConfigurableJoint::SetConfiguredInWorldSpace(bool worldSpace) {
    // Must be stored before the rebuild, since Create reads it for both the actor slots and the
    // axis space.
    m_ConfiguredInWorldSpace = worldSpace;
    ApplyRebuildConfigurationSpace();
}

void ConfigurableJoint::SetTargetPosition(const Vector3f& position) {
    m_TargetPosition = position;
    // Create builds the joint from a D6 descriptor, which is what lets the result of isD6Joint()
    // be used directly. Without a joint the value waits in the field for the next Create.
    if (m_Joint)
        m_Joint->isD6Joint()->setDrivePosition(ToPx(m_TargetPosition));
}

void ConfigurableJoint::SetTargetRotation(const Quaternionf& rotation) {
    m_TargetRotation = rotation;
    if (m_Joint)
        m_Joint->isD6Joint()->setDriveOrientation(ToPx(m_TargetRotation));
}

void ConfigurableJoint::SetTargetVelocity(const Vector3f& velocity) {
    m_TargetVelocity = velocity;
    if (m_Joint)
        m_Joint->isD6Joint()->setDriveLinearVelocity(ToPx(m_TargetVelocity));
}

void ConfigurableJoint::SetTargetAngularVelocity(const Vector3f& velocity) {
    m_TargetAngularVelocity = velocity;
    if (m_Joint)
        m_Joint->isD6Joint()->setDriveAngularVelocity(ToPx(m_TargetAngularVelocity));
}

// In world-space configuration the own body takes actor slot 1 and the connected body (or the
// world) slot 0.
bool ConfigurableJoint::FinalizeCreateD6(px::D6JointDesc& desc) {
    return FinalizeCreateImpl(desc, m_ConfiguredInWorldSpace);
}

void ConfigurableJoint::Create() {
    px::D6JointDesc desc;
    // Starts from the live joint so that its actors and frames can be compared and kept; the
    // current settings then go on top.
    FillFromSimulatingJoint(desc);
    SetupD6Desc(desc);
    // Whether this Create computes the frames: only those are exchanged below.
    const bool freshFrames = !m_DidSetupAxes || !m_Joint;
    // Remembered because FinalizeCreateD6 releases the joint when an actor changes, leaving
    // m_Joint null and the frames computed again.
    px::Joint* before = m_Joint;
    if (!FinalizeCreateD6(desc))
        return;
    // The first Create exchanges, as its frames are fresh. A repeat with the same actors does not,
    // since the saved frames are already in slot order. A new connected body does again, because
    // the old joint was released on the way.
    if (m_ConfiguredInWorldSpace && (freshFrames || m_Joint != before))
        ExchangeFrames(desc, kSetupAll);
    if (m_Joint) {
        m_Joint->loadFromDesc(desc);
        // A joint still broken after the reload is replaced by a new one from the same descriptor,
        // and m_Joint must follow it at once, as the old pointer is no longer valid.
        if (m_Joint->getState() == px::kJointBroken) {
            if (px::Scene* scene = GetDynamicsScene()) {
                scene->releaseJoint(*m_Joint);
                m_Joint = scene->createJoint(desc);
            }
        }
        return;
    }
    // Reached only without a joint, so this creates one; if there is no scene, m_Joint stays null.
    LoadOrCreate(desc);
}

// The order of these calls is the order of the stored fields, so moving one changes the data
// layout.
template <class TransferFunction> void ConfigurableJoint::Transfer(TransferFunction& transfer) {
    JointTransferPre(transfer);
    transfer.Transfer(m_SecondaryAxis, "m_SecondaryAxis");
    transfer.Transfer(m_XMotion, "m_XMotion");
    transfer.Transfer(m_YMotion, "m_YMotion");
    transfer.Transfer(m_ZMotion, "m_ZMotion");
    transfer.Transfer(m_AngularXMotion, "m_AngularXMotion");
    transfer.Transfer(m_AngularYMotion, "m_AngularYMotion");
    transfer.Transfer(m_AngularZMotion, "m_AngularZMotion");
    transfer.Transfer(m_LinearLimit, "m_LinearLimit");
    transfer.Transfer(m_LowAngularXLimit, "m_LowAngularXLimit");
    transfer.Transfer(m_HighAngularXLimit, "m_HighAngularXLimit");
    transfer.Transfer(m_AngularYLimit, "m_AngularYLimit");
    transfer.Transfer(m_AngularZLimit, "m_AngularZLimit");
    transfer.Transfer(m_TargetPosition, "m_TargetPosition");
    transfer.Transfer(m_TargetVelocity, "m_TargetVelocity");
    transfer.Transfer(m_XDrive, "m_XDrive");
    transfer.Transfer(m_YDrive, "m_YDrive");
    transfer.Transfer(m_ZDrive, "m_ZDrive");
    transfer.Transfer(m_TargetRotation, "m_TargetRotation");
    transfer.Transfer(m_TargetAngularVelocity, "m_TargetAngularVelocity");
    transfer.Transfer(m_RotationDriveMode, "m_RotationDriveMode");
    transfer.Transfer(m_AngularXDrive, "m_AngularXDrive");
    transfer.Transfer(m_AngularYZDrive, "m_AngularYZDrive");
    transfer.Transfer(m_SlerpDrive, "m_SlerpDrive");
    transfer.Transfer(m_ProjectionMode, "m_ProjectionMode");
    transfer.Transfer(m_ProjectionDistance, "m_ProjectionDistance");
    transfer.Transfer(m_ProjectionAngle, "m_ProjectionAngle");
    transfer.Transfer(m_ConfiguredInWorldSpace, "m_ConfiguredInWorldSpace");
    // Pads after the bool so that the break values start aligned.
    transfer.Align();
    JointTransferBreakValues(transfer);
}

IMPLEMENT_OBJECT_SERIALIZE(ConfigurableJoint)

} // namespace Kelvo
