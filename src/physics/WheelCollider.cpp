/*
 * Simulates a vehicle wheel through the library's wheel shape, translating between the component's
 * units and types and the library's. Stored properties follow one path: the setter marks the
 * object dirty, keeps the value, and, if a shape exists, pushes it there and wakes the actor.
 * Motor torque, brake torque and steering skip the storing and go straight to the shape. Create
 * rebuilds the shape from the stored fields alone, so those driving inputs have to be set again
 * after it.
 */
#include "physics/WheelCollider.h"

#include "core/GameObjectUtility.h"
#include "core/MessageIdentifier.h"
#include "core/Transform.h"
#include "core/math/Matrix4x4.h"
#include "physics/PhysicsConversions.h"
#include "serialize/TransferVisitors.h"

#include <sdk/px/Physics.h>
#include <sdk/px/Wheel.h>

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS_HAS_INIT(WheelCollider, &WheelCollider::InitializeClass, &WheelCollider::CleanupClass)

namespace {
// Keeps the inverse mass finite: the largest value the library gets is 1 / 0.00001, about 100000.
constexpr float kMinMass = 0.00001f;
constexpr float kWakeUpCounter = 0.4f;
constexpr px::u32 kWheelFlags = 6;
// The scene's material with friction disabled: the tire model does the friction.
constexpr px::u16 kWheelMaterialIndex = 2;
constexpr float kPi = 3.14159265358979f;

void OnWheelTransformChanged(void* receiver, int, MessageData& data) {
    // The void pointer is taken back to Object first and only then down to the wheel, so that the
    // compiler can adjust the address if the two differ.
    static_cast<WheelCollider*>(static_cast<Object*>(receiver))->WheelTransformChanged(data.GetData<int>());
}
} // namespace

template <class TransferFunction> void WheelFrictionCurve::Transfer(TransferFunction& transfer) {
    transfer.Transfer(extremumSlip, "extremumSlip", kRecordedFlag800);
    transfer.Transfer(extremumValue, "extremumValue", kRecordedFlag800);
    transfer.Transfer(asymptoteSlip, "asymptoteSlip", kRecordedFlag800);
    transfer.Transfer(asymptoteValue, "asymptoteValue", kRecordedFlag800);
    transfer.Transfer(stiffnessFactor, "stiffnessFactor", kRecordedFlag800);
}

// Writes only these five values, so whatever else the descriptor holds stays as its constructor
// left it.
void FrictionCurveToNovodexTireFunc(const WheelFrictionCurve& curve, px::TireFunctionDesc& function) {
    function.extremumSlip = curve.extremumSlip;
    function.extremumValue = curve.extremumValue;
    function.asymptoteSlip = curve.asymptoteSlip;
    function.asymptoteValue = curve.asymptoteValue;
    function.stiffnessFactor = curve.stiffnessFactor;
}

void NovodexTireFuncToFrictionCurve(const px::TireFunctionDesc& function, WheelFrictionCurve& curve) {
    curve.extremumSlip = function.extremumSlip;
    curve.extremumValue = function.extremumValue;
    curve.asymptoteSlip = function.asymptoteSlip;
    curve.asymptoteValue = function.asymptoteValue;
    curve.stiffnessFactor = function.stiffnessFactor;
}

void WheelCollider::InitializeClass() {
    Kelvo::GameObject::RegisterMessageHandler(GetClassIDStatic(), kTransformChanged, &OnWheelTransformChanged, "int");
}

// Radius, travel and mass start at 0, which is no usable wheel; GetGlobalRadius,
// GetGlobalSuspensionDistance and Create raise them to their minimums on the way to the library.
WheelCollider::WheelCollider() : m_Center(0, 0, 0), m_Radius(0.0f), m_SuspensionDistance(0.0f), m_Mass(0.0f) {
    // Both curves start as the library's default tire function.
    const px::TireFunctionDesc defaults;
    NovodexTireFuncToFrictionCurve(defaults, m_ForwardFriction);
    NovodexTireFuncToFrictionCurve(defaults, m_SidewaysFriction);
}

WheelCollider::~WheelCollider() {}

// Null when there is no wheel shape; the setters and readings in this class test for that before
// they touch the library.
px::WheelShape* WheelCollider::GetWheelShape() const { return px::GetWheelShape(m_Shape); }

// A sleeping actor is not simulated, so without this a new torque or radius would show no effect
// until something else woke it.
void WheelCollider::WakeActor() const {
    if (m_Shape)
        m_Shape->getActor().wakeUp(kWakeUpCounter);
}

void WheelCollider::Reset() {
    Super::Reset();
    AABB bounds;
    if (Kelvo::GameObject* go = GetGameObjectPtr(); go && CalculateLocalAABB(*go, &bounds)) {
        SetCenter(bounds.GetCenter());
        // The wheel is taken to stand upright in local space, so its height gives the radius. A y
        // extent of 0.4 makes a radius of 0.4 and a suspension travel of 0.04.
        SetRadius(bounds.GetExtent().y);
        SetSuspensionDistance(0.1f * bounds.GetExtent().y);
    } else {
        SetCenter(Vector3f(0, 0, 0));
        SetRadius(1.0f);
        SetSuspensionDistance(0.1f);
    }
    m_SuspensionSpring = JointSpring();
    m_SuspensionSpring.spring = 1.0f;
    SetMass(1.0f);
    WheelFrictionCurve curve;
    // The tire force peaks at 20000 for a slip of 1 and falls to 10000 at a slip of 2, where it
    // levels off. Both directions get the same curve.
    curve.extremumSlip = 1.0f;
    curve.extremumValue = 20000.0f;
    curve.asymptoteSlip = 2.0f;
    curve.asymptoteValue = 10000.0f;
    curve.stiffnessFactor = 1.0f;
    SetForwardFriction(curve);
    SetSidewaysFriction(curve);
}

float WheelCollider::GetGlobalRadius() const {
    Transform* transform = GetTransformPtr();
    // Only the y scale counts here, unlike the sphere's largest component: a scale of (3, -2, 3)
    // turns a radius of 0.5 into 1. Without a Transform the local value is used as it is.
    const float sy = transform ? transform->GetWorldScaleLossy().y : 1.0f;
    return std::max(std::fabs(m_Radius * sy), kMinSize);
}

float WheelCollider::GetGlobalSuspensionDistance() const {
    Transform* transform = GetTransformPtr();
    const float sy = transform ? transform->GetWorldScaleLossy().y : 1.0f;
    // Scaled and floored like the radius, so the library never gets a travel below kMinSize, even
    // for a stored 0.
    return std::max(std::fabs(m_SuspensionDistance * sy), kMinSize);
}

// ---- Stored properties ----

void WheelCollider::SetCenter(const Vector3f& center) {
    m_Center = center;
    SetDirty();
    if (m_Shape) {
        // The centre is part of the shape's pose, not a property of the wheel shape, so it is
        // applied as a move. m_Center must already hold the new value, since the pose methods read
        // it.
        TransformChanged(kPositionChanged | kRotationChanged);
        WakeActor();
    }
}

void WheelCollider::SetRadius(float radius) {
    SetDirty();
    m_Radius = radius;
    if (px::WheelShape* wheel = GetWheelShape()) {
        wheel->setRadius(GetGlobalRadius());
        WakeActor();
    }
}

void WheelCollider::SetSuspensionDistance(float distance) {
    SetDirty();
    m_SuspensionDistance = distance;
    if (px::WheelShape* wheel = GetWheelShape()) {
        wheel->setSuspensionTravel(GetGlobalSuspensionDistance());
        WakeActor();
    }
}

void WheelCollider::SetSuspensionSpring(const JointSpring& spring) {
    SetDirty();
    m_SuspensionSpring = spring;
    if (px::WheelShape* wheel = GetWheelShape()) {
        // Unchanged: the target is a position, not an angle.
        wheel->setSuspension(px::SpringDesc{spring.spring, spring.damper, spring.targetPosition});
        WakeActor();
    }
}

void WheelCollider::SetForwardFriction(const WheelFrictionCurve& curve) {
    SetDirty();
    m_ForwardFriction = curve;
    if (px::WheelShape* wheel = GetWheelShape()) {
        px::TireFunctionDesc function;
        FrictionCurveToNovodexTireFunc(curve, function);
        wheel->setLongitudalTireForceFunction(function);
        WakeActor();
    }
}

void WheelCollider::SetSidewaysFriction(const WheelFrictionCurve& curve) {
    SetDirty();
    m_SidewaysFriction = curve;
    if (px::WheelShape* wheel = GetWheelShape()) {
        px::TireFunctionDesc function;
        FrictionCurveToNovodexTireFunc(curve, function);
        wheel->setLateralTireForceFunction(function);
        WakeActor();
    }
}

void WheelCollider::SetMass(float mass) {
    SetDirty();
    // The raised value is what gets stored, so GetMass may differ from what was passed: SetMass(0)
    // leaves 0.00001.
    m_Mass = std::max(mass, kMinMass);
    if (px::WheelShape* wheel = GetWheelShape()) {
        wheel->setInverseWheelMass(1.0f / m_Mass);
        WakeActor();
    }
}

// ---- Driving inputs and readings ----

void WheelCollider::SetMotorTorque(float torque) {
    // No SetDirty here or in the brake and steer setters, because no serialized field changes.
    // Without a shape the value is lost, not kept for later.
    if (px::WheelShape* wheel = GetWheelShape()) {
        wheel->setMotorTorque(torque);
        WakeActor();
    }
}

float WheelCollider::GetMotorTorque() const {
    px::WheelShape* wheel = GetWheelShape();
    return wheel ? wheel->getMotorTorque() : 0.0f;
}

void WheelCollider::SetBrakeTorque(float torque) {
    if (px::WheelShape* wheel = GetWheelShape()) {
        wheel->setBrakeTorque(torque);
        WakeActor();
    }
}

float WheelCollider::GetBrakeTorque() const {
    px::WheelShape* wheel = GetWheelShape();
    return wheel ? wheel->getBrakeTorque() : 0.0f;
}

void WheelCollider::SetSteerAngle(float degrees) {
    if (px::WheelShape* wheel = GetWheelShape()) {
        // The library takes radians: 90 degrees is a quarter turn, 2 * pi * 0.25, about 1.571.
        wheel->setSteerAngle(kPi * 2.0f * (degrees / 360.0f));
        WakeActor();
    }
}

float WheelCollider::GetSteerAngle() const {
    px::WheelShape* wheel = GetWheelShape();
    // The reverse of SetSteerAngle: 1.571 * 0.5 / pi is 0.25 of a turn, which gives 90 degrees.
    // Small rounding differences from the angle set are possible.
    return wheel ? 360.0f * (wheel->getSteerAngle() * 0.5f / kPi) : 0.0f;
}

bool WheelCollider::IsGrounded() const {
    px::WheelShape* wheel = GetWheelShape();
    px::WheelContactData contact;
    // The contact data is scratch space; only the returned shape, null when the wheel touches
    // nothing, decides the answer.
    return wheel && wheel->getContact(contact) != nullptr;
}

bool WheelCollider::GetGroundHit(WheelHit& hit) const {
    px::WheelShape* wheel = GetWheelShape();
    if (!wheel)
        return false;
    px::WheelContactData contact;
    px::Shape* ground = wheel->getContact(contact);
    if (!ground)
        return false;
    // Both early returns lie above this point, so the hit is either filled completely or left as
    // it was.
    hit.point = FromPx(contact.contactPoint);
    hit.normal = FromPx(contact.contactNormal);
    hit.forwardDir = FromPx(contact.longitudalDirection);
    hit.sidewaysDir = FromPx(contact.lateralDirection);
    hit.force = contact.contactForce;
    hit.forwardSlip = contact.longitudalSlip;
    hit.sidewaysSlip = contact.lateralSlip;
    // The cast holds only if userData was stored as a Collider pointer; anything else put there
    // would be misread without a warning.
    hit.collider = static_cast<Collider*>(ground->userData);
    return true;
}

float WheelCollider::GetRpm() const {
    px::WheelShape* wheel = GetWheelShape();
    if (!wheel)
        return 0.0f;
    // Axle speed comes in radians per second. Dividing by 2 * pi gives turns per second and 60
    // makes it minutes: 10 rad/s is about 95.5 rpm. The sign is kept, so turning the other way
    // reads negative.
    return static_cast<float>(static_cast<double>(wheel->getAxleSpeed()) / (2.0 * 3.141592653589793) * 60.0);
}

// ---- Shape ----

void WheelCollider::Create() {
    // An existing shape is cleaned up first, so Create can also serve to rebuild the wheel.
    if (m_Shape)
        Cleanup();
    px::WheelShapeDesc desc;
    desc.radius = GetGlobalRadius();
    desc.suspensionTravel = GetGlobalSuspensionDistance();
    desc.suspension = px::SpringDesc{m_SuspensionSpring.spring, m_SuspensionSpring.damper,
                                     m_SuspensionSpring.targetPosition};
    // Raised again although SetMass does so too, because the constructor and Transfer write m_Mass
    // directly; a mass of 0 from either would otherwise divide by zero.
    desc.inverseWheelMass = 1.0f / std::max(m_Mass, kMinMass);
    desc.wheelFlags = kWheelFlags;
    desc.materialIndex = kWheelMaterialIndex;
    FrictionCurveToNovodexTireFunc(m_ForwardFriction, desc.longitudalTireForceFunction);
    FrictionCurveToNovodexTireFunc(m_SidewaysFriction, desc.lateralTireForceFunction);
    // Has to come before FinalizeCreate, so that the shape is not built with a trigger flag left
    // in the base class.
    m_IsTrigger = false;
    FinalizeCreate(desc, true);
}

void WheelCollider::Cleanup() { Collider::Cleanup(); }

void WheelCollider::ScaleChanged() {
    px::WheelShape* wheel = GetWheelShape();
    if (!wheel)
        return;
    // Radius and travel are the two values that depend on scale. Changing them in place instead of
    // calling Create keeps the current torque and steering.
    wheel->setRadius(GetGlobalRadius());
    wheel->setSuspensionTravel(GetGlobalSuspensionDistance());
    WakeActor();
}

void WheelCollider::WheelTransformChanged(int mask) {
    TransformChanged(mask);
    WakeActor(); // a static actor ignores it
}

bool WheelCollider::GetRelativeToParentPositionAndRotation(Transform& transform, Transform& parent, Matrix4x4f& out) {
    return GetRelativeToParentPositionAndRotationUtility(transform, parent, m_Center, out);
}

void WheelCollider::FetchPoseFromTransform() { FetchPoseFromTransformUtility(m_Center); }

template <class TransferFunction> void WheelCollider::Transfer(TransferFunction& transfer) {
    // The collider's own fields (material, trigger flag) are not stored for a wheel.
    Kelvo::Component::Transfer(transfer);
    // Values go straight into the fields, past the setters and their limits, and do not reach an
    // existing shape from here. A binary stream holds them in the order of these calls, not of the
    // members.
    transfer.Transfer(m_Center, "m_Center");
    transfer.Transfer(m_Radius, "m_Radius", kRecordedFlag800);
    transfer.Transfer(m_SuspensionDistance, "m_SuspensionDistance", kRecordedFlag800);
    transfer.Transfer(m_SuspensionSpring, "m_SuspensionSpring", kRecordedFlag800);
    transfer.Transfer(m_Mass, "m_Mass", kRecordedFlag800);
    transfer.Transfer(m_ForwardFriction, "m_ForwardFriction");
    transfer.Transfer(m_SidewaysFriction, "m_SidewaysFriction");
}
IMPLEMENT_OBJECT_SERIALIZE(WheelCollider)
