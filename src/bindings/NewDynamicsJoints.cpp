// The custom bodies of the NewDynamics family's joint rows: the connected body by reference
// and the hinge's motor and limits converted field by field.
#include "bindings/BindingBodies.gen.h"
#include "bindings/BindingUtility.h"
#include "bindings/NewDynamicsJointRecords.h"
#include "physics/HingeJoint.h"
#include "physics/Rigidbody.h"

MonoJointMotor JointMotorToMono(const JointMotor& motor) {
    MonoJointMotor m{};
    m.targetVelocity = motor.targetVelocity;
    m.force = motor.force;
    m.freeSpin = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<unsigned>(motor.freeSpin) & 0xFFFFu));
    return m;
}

JointMotor JointMotorFromMono(const MonoJointMotor& motor) {
    JointMotor m;
    m.targetVelocity = motor.targetVelocity;
    m.force = motor.force;
    m.freeSpin = motor.freeSpin; // sign-extended
    return m;
}

MonoJointLimits JointLimitsToMono(const JointLimits& limits) {
    return MonoJointLimits{limits.min, limits.max, limits.minBounce, limits.maxBounce};
}

JointLimits JointLimitsFromMono(const MonoJointLimits& limits) {
    JointLimits l;
    l.min = limits.min;
    l.max = limits.max;
    l.minBounce = limits.minBounce;
    l.maxBounce = limits.maxBounce;
    return l;
}

// ---- KelvoEngine.Joint ----

MonoObject* Joint_Get_Custom_PropConnectedBody(Reference<Kelvo::Joint> self) {
    return ObjectToMonoObject(self->GetConnectedBody());
}

// The body's instance ID is passed as it is: a destroyed body's wrapper raises nothing.
void Joint_Set_Custom_PropConnectedBody(Reference<Kelvo::Joint> self, Reference<Rigidbody> value) {
    PPtr<Rigidbody> body = value;
    self->SetConnectedBody(body);
}

// ---- KelvoEngine.HingeJoint ----

MonoJointMotor HingeJoint_Get_Custom_PropMotor(Reference<Kelvo::HingeJoint> self) {
    return JointMotorToMono(self->GetMotor());
}

void HingeJoint_Set_Custom_PropMotor(Reference<Kelvo::HingeJoint> self, MonoJointMotor value) {
    self->SetMotor(JointMotorFromMono(value));
}

MonoJointLimits HingeJoint_Get_Custom_PropLimits(Reference<Kelvo::HingeJoint> self) {
    return JointLimitsToMono(self->GetLimits());
}

void HingeJoint_Set_Custom_PropLimits(Reference<Kelvo::HingeJoint> self, MonoJointLimits value) {
    self->SetLimits(JointLimitsFromMono(value));
}
