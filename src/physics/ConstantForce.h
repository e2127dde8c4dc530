#pragma once
// Pushes its game object's own Rigidbody in every fixed step with four fixed vectors: a force
// and a torque in world space, and a force and a torque in the body's frame. An ancestor's body
// is not pushed.
#include "core/Behaviour.h"
#include "core/math/Vector3.h"

class ConstantForce : public Behaviour {
    REGISTER_DERIVED_CLASS(ConstantForce, Behaviour, 75)
    DECLARE_OBJECT_SERIALIZE()
public:
    ConstantForce();
    ~ConstantForce() override;
    void Reset() override;

    // In the fixed-update manager while enabled and active.
    void AddToManager() override;
    void RemoveFromManager() override;
    // Force, relative force, torque, relative torque, each as a force (mode 0).
    void FixedUpdate() override;

    // Stored as given, with no change mark (the bindings write them directly).
    const Vector3f& GetForce() const { return m_Force; }
    void SetForce(const Vector3f& v) { m_Force = v; }
    const Vector3f& GetRelativeForce() const { return m_RelativeForce; }
    void SetRelativeForce(const Vector3f& v) { m_RelativeForce = v; }
    const Vector3f& GetTorque() const { return m_Torque; }
    void SetTorque(const Vector3f& v) { m_Torque = v; }
    const Vector3f& GetRelativeTorque() const { return m_RelativeTorque; }
    void SetRelativeTorque(const Vector3f& v) { m_RelativeTorque = v; }

private:
    Vector3f m_Force;
    Vector3f m_RelativeForce;
    Vector3f m_Torque;
    Vector3f m_RelativeTorque;
};
