/*
 * Turns the physics library's callbacks into script messages in two phases. While the scene steps,
 * the report objects append triggers, contacts and joint breaks to lists owned by the manager;
 * DeliverRecordedEvents later walks those lists, sends the messages and empties them.
 * CreateReports hooks the report objects into the dynamics scene, and CleanupReports unhooks and
 * deletes them. The user data of library shapes, actors and joints leads back to the engine's own
 * components.
 */
#include "physics/PhysicsReports.h"

#include "core/MessageIdentifier.h"
#include "physics/Collider.h"
#include "physics/PhysicsConversions.h"

#include <sdk/px/Physics.h>

namespace {
// A shape's user data holds its Collider. A null shape and a shape without a collider both give
// null, so callers need to test only the result.
Collider* ColliderOf(const px::Shape* shape) { return shape ? static_cast<Collider*>(shape->userData) : nullptr; }
Collider* FirstCollider(const px::Actor& actor) {
    return actor.getNbShapes() ? ColliderOf(actor.getShapes()[0]) : nullptr;
}
} // namespace

// ---- Recording, inside the step ----

void TriggerMessage::onTrigger(px::Shape& triggerShape, px::Shape& otherShape, px::TriggerFlag status) {
    Collider* trigger = ColliderOf(&triggerShape);
    Collider* other = ColliderOf(&otherShape);
    // Shapes that belong to no collider have nobody to tell.
    if (trigger && other)
        m_List->push_back({static_cast<UInt32>(status), trigger, other});
}

Vector3f CalculateRelativeVelocity(const px::Actor& a, const px::Actor& b) {
    const Vector3f va = a.isDynamic() ? FromPx(a.getLinearVelocity()) : Vector3f(0, 0, 0);
    const Vector3f vb = b.isDynamic() ? FromPx(b.getLinearVelocity()) : Vector3f(0, 0, 0);
    return va - vb;
}

// Adds one Collision per reported pair. Forces, relative velocity and contact points are copied
// out here, so delivery need not ask the library again.
void ContactMessage::onContactNotify(px::ContactPair& pair, px::u32 events) {
    if (!pair.actors[0] || !pair.actors[1])
        return;
    const px::Actor& a = *pair.actors[0];
    const px::Actor& b = *pair.actors[1];
    m_List->emplace_back();
    Collision& collision = m_List->back();
    collision.events = events;
    collision.flipped = false;
    collision.rigidbodyA = static_cast<Rigidbody*>(a.userData);
    collision.rigidbodyB = static_cast<Rigidbody*>(b.userData);
    // Stands for the whole actor, so with several shapes it need not be the one touched; the
    // colliders of each contact come from the stream below.
    collision.colliderA = FirstCollider(a);
    collision.colliderB = FirstCollider(b);
    collision.sumNormalForce = FromPx(pair.sumNormalForce);
    collision.sumFrictionForce = FromPx(pair.sumFrictionForce);
    collision.relativeVelocity = CalculateRelativeVelocity(a, b);
    px::ContactStreamIterator it(pair.stream);
    // The stream nests pairs, patches and points, and a patch has one normal for its points. A
    // pair with patches of 3 and 1 points gives four contacts, the first three with the same
    // normal.
    while (it.goNextPair()) {
        Collider* first = ColliderOf(it.getShape(0));
        Collider* second = ColliderOf(it.getShape(1));
        while (it.goNextPatch()) {
            const Vector3f normal = FromPx(it.getPatchNormal());
            while (it.goNextPoint())
                collision.contacts.push_back({first, second, FromPx(it.getPoint()), normal});
        }
    }
}

bool BrokenJointMessage::onJointBreak(float breakingForce, px::Joint& brokenJoint) {
    Kelvo::Joint* joint = static_cast<Kelvo::Joint*>(brokenJoint.userData);
    if (joint)
        joint->SetLibraryJoint(nullptr);
    // Kept as a PPtr, not a plain pointer, so that delivery can notice a joint destroyed in the
    // meantime. A null joint is recorded too and skipped there.
    m_List->push_back({breakingForce, PPtr<Kelvo::Joint>(joint)});
    return true;
}

// ---- Installing ----

void PhysicsManager::CreateReports() {
    px::Scene* scene = GetDynamicsScene();
    if (!scene)
        return;
    // Removes the previous set first; otherwise a second call would leak the old objects.
    CleanupReports();
    m_TriggerReport = new TriggerMessage(m_RecordedTriggers);
    m_ContactReport = new ContactMessage(m_RecordedContacts);
    m_JointReport = new BrokenJointMessage(m_RecordedJointBreaks);
    scene->setUserTriggerReport(m_TriggerReport);
    scene->setUserContactReport(m_ContactReport);
    scene->setUserNotify(m_JointReport);
}

// Unhooks before deleting, or the scene would be left with pointers to freed reports. Null members
// are passed over, so a repeated call does nothing.
void PhysicsManager::CleanupReports() {
    // Only this manager's objects are taken out of the scene.
    if (px::Scene* scene = GetDynamicsScene()) {
        if (m_TriggerReport && scene->getUserTriggerReport() == m_TriggerReport)
            scene->setUserTriggerReport(nullptr);
        if (m_ContactReport && scene->getUserContactReport() == m_ContactReport)
            scene->setUserContactReport(nullptr);
        if (m_JointReport && scene->getUserNotify() == m_JointReport)
            scene->setUserNotify(nullptr);
    }
    delete m_TriggerReport;
    delete m_ContactReport;
    delete m_JointReport;
    m_TriggerReport = nullptr;
    m_ContactReport = nullptr;
    m_JointReport = nullptr;
}

// ---- Delivery, after the step ----

Kelvo::Component* GetRigidbodyOrCollider(const Collision& collision) {
    return collision.rigidbodyA ? static_cast<Kelvo::Component*>(collision.rigidbodyA) : collision.colliderA;
}
Kelvo::Component* GetOtherRigidbodyOrCollider(const Collision& collision) {
    return collision.rigidbodyB ? static_cast<Kelvo::Component*>(collision.rigidbodyB) : collision.colliderB;
}
Kelvo::Component* AttachedRigidbodyOrCollider(Collider& collider) {
    Rigidbody* body = collider.GetRigidbody();
    return body ? static_cast<Kelvo::Component*>(body) : &collider;
}

void PhysicsManager::DeliverRecordedEvents() {
    // Handlers may destroy objects only with a delay, so the plain pointers of the records
    // stay valid for the whole delivery.
    for (size_t i = 0; i < m_RecordedTriggers.size(); ++i) {
        const RecordedTrigger record = m_RecordedTriggers[i];
        const MessageIdentifier& message =
            record.status == px::kTriggerEnter ? kEnterTrigger : record.status == px::kTriggerLeave ? kExitTrigger : kStayTrigger;
        // The trigger side hears at its collider, the other side at its body if it has one; each
        // receives the opposite collider.
        record.triggerCollider->SendMessage(message, record.otherCollider);
        AttachedRigidbodyOrCollider(*record.otherCollider)->SendMessage(message, record.triggerCollider);
    }
    m_RecordedTriggers.clear();

    const struct {
        UInt32 bit;
        const MessageIdentifier* message;
    } kContactMessages[] = {
        {px::kNotifyOnStartTouch, &kEnterContact},
        {px::kNotifyOnEndTouch, &kExitContact},
        {px::kNotifyOnTouch, &kStayContact},
    };
    for (size_t i = 0; i < m_RecordedContacts.size(); ++i) {
        Collision* collision = &m_RecordedContacts[i];
        for (const auto& c : kContactMessages) {
            // The events are a bit set: a record with both the start and the touch bit sends enter
            // and then stay, each to both sides.
            if (!(collision->events & c.bit))
                continue;
            // Both sides receive the same record, and flipped tells them apart. It is reset here
            // because the previous message left it true.
            collision->flipped = false;
            if (Kelvo::Component* a = GetRigidbodyOrCollider(*collision))
                a->SendMessage(*c.message, collision);
            collision->flipped = true;
            if (Kelvo::Component* b = GetOtherRigidbodyOrCollider(*collision))
                b->SendMessage(*c.message, collision);
        }
    }
    m_RecordedContacts.clear();

    for (size_t i = 0; i < m_RecordedJointBreaks.size(); ++i) {
        const RecordedJointBreak record = m_RecordedJointBreaks[i];
        Kelvo::Joint* joint = record.joint;
        if (joint && joint->IsActive())
            joint->GetGameObject().SendMessage(kJointBreak, record.breakingForce);
        // A handler may have destroyed it already.
        joint = record.joint;
        if (joint && joint->GetGameObjectPtr()) {
            joint->GetGameObject().RemoveComponent(*joint);
            DestroyObject(joint);
        }
    }
    m_RecordedJointBreaks.clear();
}
