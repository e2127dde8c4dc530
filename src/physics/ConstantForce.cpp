/*
 * Registers with the fixed-update manager, whose steps then apply the four stored vectors to the
 * body; a changed vector therefore takes effect at the next step.
 */
#include "physics/ConstantForce.h"

#include "physics/Rigidbody.h"
#include "serialize/TransferVisitors.h"

IMPLEMENT_CLASS(ConstantForce)

ConstantForce::ConstantForce() : m_Force(0, 0, 0), m_RelativeForce(0, 0, 0), m_Torque(0, 0, 0), m_RelativeTorque(0, 0, 0) {}
ConstantForce::~ConstantForce() {}

void ConstantForce::Reset() {
    Super::Reset();
    m_Force = m_RelativeForce = m_Torque = m_RelativeTorque = Vector3f(0, 0, 0);
}

void ConstantForce::AddToManager() {
    // The manager may be absent, in which case there is nothing to join; removal makes the same
    // check.
    if (FixedBehaviourManager* manager = GetFixedBehaviourManager())
        manager->AddBehaviour(this);
}

void ConstantForce::RemoveFromManager() {
    if (FixedBehaviourManager* manager = GetFixedBehaviourManager())
        manager->RemoveBehaviour(this);
}

void ConstantForce::FixedUpdate() {
    // Looked up in each step and not cached, so a body added or removed later is noticed, and
    // without one the step does nothing.
    Rigidbody* body = QueryComponent<Rigidbody>();
    if (!body)
        return;
    body->AddForce(m_Force, 0);
    body->AddRelativeForce(m_RelativeForce, 0);
    body->AddTorque(m_Torque, 0);
    body->AddRelativeTorque(m_RelativeTorque, 0);
}

template <class TransferFunction> void ConstantForce::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.Transfer(m_Force, "m_Force");
    transfer.Transfer(m_RelativeForce, "m_RelativeForce");
    transfer.Transfer(m_Torque, "m_Torque");
    transfer.Transfer(m_RelativeTorque, "m_RelativeTorque");
}

IMPLEMENT_OBJECT_SERIALIZE(ConstantForce)
