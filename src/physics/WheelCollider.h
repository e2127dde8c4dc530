#pragma once
// A vehicle wheel: the library's ray-cast wheel shape with a suspension spring, two tire
// friction curves, motor and brake torque and steering. Stores none of the collider's fields,
// is never a trigger, keeps the scene's friction-disabled material and wakes its actor on every
// change. Motor torque, brake torque and steer live only in the library shape and start at 0
// with every new shape.
#include "physics/Collider.h"
#include "physics/JointSpring.h"

namespace px {
class WheelShape;
struct TireFunctionDesc;
} // namespace px

struct WheelFrictionCurve {
    float extremumSlip = 0.0f;
    float extremumValue = 0.0f;
    float asymptoteSlip = 0.0f;
    float asymptoteValue = 0.0f;
    float stiffnessFactor = 0.0f;

    static const char* GetTypeString() { return "WheelFrictionCurve"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};
static_assert(sizeof(WheelFrictionCurve) == 20, "WheelFrictionCurve is five floats");

// What a wheel touches: the contact with its directions, force and slips, and the collider.
struct WheelHit {
    Vector3f point;
    Vector3f normal;
    Vector3f forwardDir;
    Vector3f sidewaysDir;
    float force = 0.0f;
    float forwardSlip = 0.0f;
    float sidewaysSlip = 0.0f;
    Collider* collider = nullptr;
};
static_assert(sizeof(WheelHit) == 64, "WheelHit is fifteen floats and a collider");

void FrictionCurveToNovodexTireFunc(const WheelFrictionCurve& curve, px::TireFunctionDesc& function);
void NovodexTireFuncToFrictionCurve(const px::TireFunctionDesc& function, WheelFrictionCurve& curve);

class WheelCollider : public Collider {
    REGISTER_DERIVED_CLASS(WheelCollider, Collider, 146)
    DECLARE_OBJECT_SERIALIZE()
public:
    static void InitializeClass();
    static void CleanupClass() {}

    WheelCollider();
    ~WheelCollider() override;

    void Reset() override;
    void Create() override;
    void ScaleChanged() override;
    void Cleanup() override;
    bool GetRelativeToParentPositionAndRotation(Transform& transform, Transform& parent, Matrix4x4f& out) override;
    void FetchPoseFromTransform() override;
    // The shared handler, then a wake-up of the actor whenever there is a shape.
    void WheelTransformChanged(int mask);

    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);
    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius);
    float GetSuspensionDistance() const { return m_SuspensionDistance; }
    void SetSuspensionDistance(float distance);
    const JointSpring& GetSuspensionSpring() const { return m_SuspensionSpring; }
    void SetSuspensionSpring(const JointSpring& spring);
    const WheelFrictionCurve& GetForwardFriction() const { return m_ForwardFriction; }
    void SetForwardFriction(const WheelFrictionCurve& curve);
    const WheelFrictionCurve& GetSidewaysFriction() const { return m_SidewaysFriction; }
    void SetSidewaysFriction(const WheelFrictionCurve& curve);
    float GetMass() const { return m_Mass; }
    // Stored no lower than kMinMass.
    void SetMass(float mass);

    // Driving inputs, kept in the library shape only: without one a setter does nothing and a
    // getter answers 0.
    void SetMotorTorque(float torque);
    float GetMotorTorque() const;
    void SetBrakeTorque(float torque);
    float GetBrakeTorque() const;
    // Degrees.
    void SetSteerAngle(float degrees);
    float GetSteerAngle() const;
    bool IsGrounded() const;
    // False (the hit untouched) without a shape or a contact.
    bool GetGroundHit(WheelHit& hit) const;
    // Revolutions per minute of the axle.
    float GetRpm() const;

    float GetGlobalRadius() const;
    float GetGlobalSuspensionDistance() const;
    px::WheelShape* GetWheelShape() const;

private:
    void WakeActor() const;

    Vector3f m_Center;
    JointSpring m_SuspensionSpring;
    WheelFrictionCurve m_ForwardFriction;
    WheelFrictionCurve m_SidewaysFriction;
    float m_Radius;
    float m_SuspensionDistance;
    float m_Mass;
};
