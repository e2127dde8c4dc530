/*
 * Holds what the joint components share: unit conversions, the library joint's lifetime, and the
 * finishing of a descriptor. A derived Create fills its own descriptor, starting from the live
 * joint if it simulates, then calls FinalizeCreateImpl for break limits, actors and frames, and
 * last loads or creates. Activation, loading and a new connected body all lead to Create, while
 * deactivation and destruction lead to Cleanup. m_Joint is null whenever no library joint exists,
 * and the other methods test it for that.
 */
#include "physics/Joint.h"

#include "core/GameObjectUtility.h"
#include "core/Transform.h"
#include "core/math/AABB.h"
#include "physics/PhysicsManager.h"
#include "physics/Rigidbody.h"

#include <cmath>
#include <limits>
#include <utility>

namespace {
constexpr float kJointPi = 3.14159265358979323846f;
}

// 90 degrees is a quarter turn: 90 / 360 = 0.25, doubled 0.5, times pi about 1.571.
float JointDegreesToRadians(float degrees) { return kJointPi * (2.0f * (degrees / 360.0f)); }
float JointRadiansToDegrees(float radians) { return 360.0f * (radians * 0.5f / kJointPi); }

// The library's largest real stands for unbreakable. Only positive infinity is replaced; a finite
// force such as 100 passes unchanged.
float ToNovodexInfinity(float value) {
    return value == std::numeric_limits<float>::infinity() ? px::kMaxReal : value;
}

px::NxSpringDesc ConvertSpring(const JointSpring& spring) {
    px::NxSpringDesc d;
    d.spring = spring.spring;
    d.damper = spring.damper;
    d.targetValue = JointDegreesToRadians(spring.targetPosition);
    return d;
}

px::NxMotorDesc ConvertMotor(const JointMotor& motor) {
    px::NxMotorDesc d;
    d.velTarget = JointDegreesToRadians(motor.targetVelocity);
    d.maxForce = motor.force;
    d.freeSpin = motor.freeSpin;
    return d;
}

px::NxJointLimitPairDesc ConvertLimits(const JointLimits& limits) {
    px::NxJointLimitPairDesc d;
    d.low.value = JointDegreesToRadians(limits.min);
    d.low.restitution = limits.minBounce;
    d.low.hardness = limits.minHardness;
    d.high.value = JointDegreesToRadians(limits.max);
    d.high.restitution = limits.maxBounce;
    d.high.hardness = limits.maxHardness;
    // A minimum of 45 and a maximum of -45 trade places together with their bounce and hardness,
    // so low never exceeds high.
    if (d.low.value > d.high.value)
        std::swap(d.low, d.high);
    return d;
}

px::NxJointLimitSoftDesc ConvertSoftLimitLinear(const SoftJointLimit& limit) {
    px::NxJointLimitSoftDesc d;
    d.value = limit.limit;
    d.restitution = limit.bouncyness;
    d.spring = limit.spring;
    d.damping = limit.damper;
    return d;
}

// Only the value is an angle; spring, damping and restitution stay as the linear conversion set
// them.
px::NxJointLimitSoftDesc ConvertSoftLimit(const SoftJointLimit& limit) {
    px::NxJointLimitSoftDesc d = ConvertSoftLimitLinear(limit);
    d.value = JointDegreesToRadians(limit.limit);
    return d;
}

px::NxJointDriveDesc ConvertDrive(const JointDrive& drive, int driveType) {
    px::NxJointDriveDesc d;
    d.driveType = driveType;
    d.spring = drive.positionSpring;
    d.damping = drive.positionDamper;
    d.forceLimit = drive.maximumForce;
    return d;
}

namespace Kelvo {

IMPLEMENT_CLASS(Joint)

Joint::Joint()
    : m_Joint(nullptr), m_Anchor(0, 0, 0), m_Axis(1, 0, 0), m_DidSetupAxes(false),
      m_BreakForce(std::numeric_limits<float>::infinity()), m_BreakTorque(std::numeric_limits<float>::infinity()) {}

Joint::~Joint() { Cleanup(); }

void Joint::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    if (IsActive())
        Create();
    else
        Cleanup();
}

void Joint::Reset() {
    Super::Reset();
    AABB bounds;
    // Puts the anchor at the top of the object's local bounds: a centre y of 0.5 and an extent y
    // of 1 give 1.5. Without an object or bounds it is the origin.
    if (GetGameObjectPtr() && CalculateLocalAABB(GetGameObject(), &bounds))
        m_Anchor = Vector3f(0, bounds.m_Center.y + bounds.m_Extent.y, 0);
    else
        m_Anchor = Vector3f(0, 0, 0);
    m_Axis = Vector3f(1, 0, 0);
}

void Joint::Activate() { Create(); }

void Joint::Deactivate(DeactivateOperation) { Cleanup(); }

void Joint::Cleanup() {
    if (!m_Joint)
        return;
    if (px::Scene* scene = GetDynamicsScene())
        scene->releaseJoint(*m_Joint);
    // Cleared even when there is no scene to release from, so that no later call uses a stale
    // pointer.
    m_Joint = nullptr;
}

void Joint::SetBreakForce(float force) {
    m_BreakForce = force;
    SetDirty();
    // The library takes both limits in one call, so the unchanged one is sent along.
    if (m_Joint)
        m_Joint->setBreakable(ToNovodexInfinity(m_BreakForce), ToNovodexInfinity(m_BreakTorque));
}

void Joint::SetBreakTorque(float torque) {
    m_BreakTorque = torque;
    SetDirty();
    if (m_Joint)
        m_Joint->setBreakable(ToNovodexInfinity(m_BreakForce), ToNovodexInfinity(m_BreakTorque));
}

void Joint::SetConnectedBody(PPtr<Rigidbody> body) {
    if (body != m_ConnectedBody) {
        SetDirty();
        m_ConnectedBody = body;
    }
    // Runs even for the same body, because that body may have become active or inactive since and
    // then changes the slot.
    if (IsActive())
        Create();
}

// An inactive connected body counts as none, which ties the joint to the world. SetupAxes and
// FinalizeCreateImpl must both use this answer, or the second frame would not match its actor.
Rigidbody* Joint::ConnectedBodyInSlot() const {
    Rigidbody* other = m_ConnectedBody;
    return other && other->IsActive() ? other : nullptr;
}

void Joint::CalculateGlobalHingeSpace(Vector3f& anchor, Vector3f& axis, Vector3f& normal) const {
    const Transform& t = GetGameObject().GetComponent<Transform>();
    Vector3f localAxis = m_Axis;
    if (Dot(localAxis, localAxis) < 1e-5f)
        localAxis = Vector3f(1, 0, 0);
    anchor = t.TransformPoint(m_Anchor);
    axis = t.TransformDirection(localAxis);
    // The normal is perpendicular to the axis and to the line from anchor to body. The product is
    // zero if the two points coincide or that line runs along the axis.
    normal = Cross(t.GetPosition() - anchor, axis);
    OrthoNormalize(axis, normal);
}

// Expresses one world-space frame in each body's own space, own body at index 0. A caller that
// swaps the actors has to exchange the entries itself.
void Joint::SetupAxes(px::JointDesc& desc, int parts) const {
    Vector3f anchor, axis, normal;
    CalculateGlobalHingeSpace(anchor, axis, normal);
    const Transform& t0 = GetGameObject().GetComponent<Transform>();
    // The world holds the second frame unless the connected body takes the second slot.
    Rigidbody* other = ConnectedBodyInSlot();
    const Transform* t1 = other ? other->QueryComponent<Transform>() : nullptr;
    if (parts & kSetupAnchors) {
        // The position is subtracted first because a direction conversion does not: an anchor at x
        // 5 and an unrotated body at x 2 give a local 3.
        desc.localAnchor[0] = ToPx(t0.InverseTransformDirection(anchor - t0.GetPosition()));
        desc.localAnchor[1] = ToPx(t1 ? t1->InverseTransformDirection(anchor - t1->GetPosition()) : anchor);
    }
    if (parts & kSetupAxes) {
        desc.localAxis[0] = ToPx(t0.InverseTransformDirection(axis));
        desc.localNormal[0] = ToPx(t0.InverseTransformDirection(normal));
        desc.localAxis[1] = ToPx(t1 ? t1->InverseTransformDirection(axis) : axis);
        desc.localNormal[1] = ToPx(t1 ? t1->InverseTransformDirection(normal) : normal);
    }
}

bool Joint::FinalizeCreateImpl(px::JointDesc& desc, bool swapActors) {
    desc.maxForce = ToNovodexInfinity(m_BreakForce);
    desc.maxTorque = ToNovodexInfinity(m_BreakTorque);
    desc.userData = this;

    Rigidbody* own = QueryComponent<Rigidbody>();
    if (!own)
        return false;
    // The body must have its actor and current pose before the slots are compared and the frames
    // computed.
    own->Create(true);
    own->FetchPoseFromTransform();
    if (!own->GetActor())
        return false;

    // Normally the own body takes slot 0 and the other slot 1; swapped, i is 1 and j is 0.
    const int i = swapActors ? 1 : 0, j = 1 - i;
    bool changed = false;
    // The comparison works on actors saved from the live joint, so the caller must have called
    // FillFromSimulatingJoint before.
    if (desc.actor[i] != own->GetActor()) {
        desc.actor[i] = own->GetActor();
        changed = true;
    }
    if (Rigidbody* other = ConnectedBodyInSlot()) {
        other->Create(true);
        other->FetchPoseFromTransform();
        if (desc.actor[j] != other->GetActor()) {
            desc.actor[j] = other->GetActor();
            changed = true;
        }
    } else if (desc.actor[j]) {
        desc.actor[j] = nullptr;
        changed = true;
    }
    // A library joint cannot be reloaded with other actors.
    if (changed)
        Cleanup();
    // Frames are computed once and again only when the joint is gone. Otherwise the saved ones
    // stay, so bodies that have moved apart do not get their present pose as the new rest
    // position.
    if (!m_DidSetupAxes || !m_Joint) {
        SetupAxes(desc, kSetupAll);
        m_DidSetupAxes = true;
    }
    return true;
}

// On false the descriptor is untouched and keeps what the caller put in, such as FixedJoint's
// locked motions.
bool Joint::FillFromSimulatingJoint(px::JointDesc& desc) const {
    if (!m_Joint || m_Joint->getState() != px::kJointSimulating)
        return false;
    m_Joint->saveToDesc(desc);
    return true;
}

// The descriptor must be of the live joint's own kind. With neither joint nor scene, nothing
// happens and m_Joint stays null.
void Joint::LoadOrCreate(const px::JointDesc& desc) {
    if (m_Joint) {
        m_Joint->loadFromDesc(desc);
        return;
    }
    if (px::Scene* scene = GetDynamicsScene())
        m_Joint = scene->createJoint(desc);
}

} // namespace Kelvo
