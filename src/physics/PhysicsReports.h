#pragma once
// The report objects the manager installs in the active scene. During a step they only record,
// into the manager's lists; the manager delivers the records as script messages after the
// step (PhysicsManager::DeliverRecordedEvents).
#include "physics/PhysicsManager.h"

#include <sdk/px/Reports.h>

#include <vector>

class TriggerMessage : public px::UserTriggerReport {
public:
    explicit TriggerMessage(std::vector<PhysicsManager::RecordedTrigger>& list) : m_List(&list) {}
    void onTrigger(px::Shape& triggerShape, px::Shape& otherShape, px::TriggerFlag status) override;
    ~TriggerMessage() override {}

private:
    std::vector<PhysicsManager::RecordedTrigger>* m_List;
};

class ContactMessage : public px::UserContactReport {
public:
    explicit ContactMessage(std::vector<Collision>& list) : m_List(&list) {}
    void onContactNotify(px::ContactPair& pair, px::u32 events) override;
    ~ContactMessage() override {}

private:
    std::vector<Collision>* m_List;
};

class BrokenJointMessage : public px::UserNotify {
public:
    explicit BrokenJointMessage(std::vector<PhysicsManager::RecordedJointBreak>& list) : m_List(&list) {}
    // Forgets the component's handle and answers true: the library releases the joint itself.
    bool onJointBreak(float breakingForce, px::Joint& brokenJoint) override;
    void onWake(px::Actor**, px::u32) override {}
    void onSleep(px::Actor**, px::u32) override {}
    ~BrokenJointMessage() override {}

private:
    std::vector<PhysicsManager::RecordedJointBreak>* m_List;
};

// Who hears of a contact: side A's body, or its collider when it has none; the same for B.
Kelvo::Component* GetRigidbodyOrCollider(const Collision& collision);
Kelvo::Component* GetOtherRigidbodyOrCollider(const Collision& collision);
// The collider's body, or the collider itself.
Kelvo::Component* AttachedRigidbodyOrCollider(Collider& collider);
// The linear velocity of the first actor minus the second's; a static actor counts as zero.
Vector3f CalculateRelativeVelocity(const px::Actor& a, const px::Actor& b);
