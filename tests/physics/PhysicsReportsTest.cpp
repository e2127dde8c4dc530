// The physics reports and their delivery: which game object hears of a trigger or a contact,
// the order and flags of the messages, the fields of a contact record, destruction during the
// delivery, the actor groups that decide whether a pair reports, and broken joints.
#include "PhysicsFixture.h"

#include "core/CallDelayed.h"
#include "core/CloneObject.h"
#include "core/ManagerContext.h"
#include "physics/BoxCollider.h"
#include "physics/Joint.h"
#include "physics/PhysicsConversions.h"
#include "physics/PhysicsReports.h"
#include "physics/SphereCollider.h"
#include "scripting/MonoExportUtility.h"
#include "support/LogCapture.h"

#include <sdk/px/Physics.h>

namespace {
typedef PhysicsMessageRecorder Recorder;
typedef std::vector<std::string> Names;

// Flattens the entries to their message names in arrival order, so that a single comparison checks
// both how many messages came and in which order.
Names MessagesOf(const Recorder& r) {
    Names names;
    for (const Recorder::Entry& e : r.entries)
        names.push_back(e.message);
    return names;
}

// A joint component for the joint-break records; it makes no library joint.
class TestJoint : public Kelvo::Joint {
    REGISTER_DERIVED_CLASS(TestJoint, Kelvo::Joint, 1003)
public:
    void SetAxis(const Vector3f& axis) override { m_Axis = axis; }
    void SetAnchor(const Vector3f& anchor) override { m_Anchor = anchor; }
    void Create() override {}
};

// A library joint that is only ever reported.
struct ReportedLibraryJoint : px::Joint {
    px::JointType getType() const override { return px::kJointDistance; }
    px::Scene& getScene() const override { return *GetDynamicsScene(); }
    px::JointState getState() const override { return px::kJointBroken; }
    // Both out pointers are written, so a caller gets two null actors and not whatever its
    // variables held before.
    void getActors(px::Actor** a, px::Actor** b) const override { *a = *b = nullptr; }
    void setBreakable(float, float) override {}
    void getBreakable(float& f, float& t) const override { f = t = 0.0f; }
    void saveToDesc(px::JointDesc&) const override {}
    void loadFromDesc(const px::JointDesc&) override {}
};
} // namespace

IMPLEMENT_CLASS(TestJoint)

class PhysicsReportsTest : public PhysicsTest {
protected:
    void SetUp() override {
        // The base fixture comes up first and goes down last, so the delayed call manager lives
        // strictly inside it. TearDown clears the context pointer before destroying the manager,
        // so nothing can reach a dead manager through the context.
        PhysicsTest::SetUp();
        delayed = new DelayedCallManager();
        SetManagerPtrInContext(ManagerContext::kDelayedCallManager, delayed);
    }
    void TearDown() override {
        SetManagerPtrInContext(ManagerContext::kDelayedCallManager, nullptr);
        DestroyObject(delayed);
        PhysicsTest::TearDown();
    }
    // One fixed step: the physics step with its delivery, then the fixed-step delayed calls.
    void Step() {
        // The clock adds up over the calls, and the loop runs as many fixed steps as the time
        // manager grants for the new time. Delayed calls come after the physics step, so a
        // destruction queued by a handler during delivery is carried out within the same Step.
        clock += 0.02;
        time->SetTime(clock);
        while (time->StepFixedTime()) {
            physics->FixedUpdate();
            delayed->Update(DelayedCallManager::kRunFixedFrameRate);
        }
    }
    // Makes a box with no Rigidbody, so it stands still. The default box is one unit wide, which
    // makes the scale its full size: a scale of (10, 1, 10) at y -0.5 gives a floor whose top is
    // at y 0. Scale and trigger flag are set before AddComponent, so the collider has them when it
    // joins the game object.
    Kelvo::GameObject& StaticBox(const Vector3f& position, const Vector3f& scale, bool trigger = false) {
        Kelvo::GameObject& go = MakeObject(position);
        go.GetComponent<Transform>().SetLocalScale(scale);
        BoxCollider& box = *new BoxCollider();
        box.Reset();
        box.SetIsTrigger(trigger);
        go.AddComponent(box);
        return go;
    }
    TestJoint& AddJoint(Kelvo::GameObject& go) {
        TestJoint* joint = new TestJoint();
        joint->Reset();
        go.AddComponent(*joint);
        return *joint;
    }
    DelayedCallManager* delayed = nullptr;
    double clock = 0.0;
};

// The record is written by hand and delivered directly, with no simulation step, so the messages
// depend on nothing but its fields. The value 2 | 4 | 8 is 14, three bits in one record, and each
// side gets three messages from it.
TEST_F(PhysicsReportsTest, EachEventBitGoesToSideAThenSideB) {
    Rigidbody& bodyA = MakeBody(Vector3f(0, 0, 0));
    BoxCollider& colliderA = AddCollider<BoxCollider>(bodyA.GetGameObject());
    // This side has a collider but no Rigidbody. Its rigidbodyB stays null through the empty
    // initialiser below, so the delivery has to find the receiver through colliderB.
    Kelvo::GameObject& staticB = MakeObject(Vector3f(5, 0, 0));
    BoxCollider& colliderB = AddCollider<BoxCollider>(staticB);
    // A mask of 0 doesn't keep a recorder from hearing a record that is already in the list. The
    // mask matters earlier, when the actor's group decides whether a pair is reported at all.
    Recorder& a = AddRecorder<Recorder>(bodyA.GetGameObject(), 0);
    Recorder& b = AddRecorder<Recorder>(staticB, 0);
    Collision record{};
    record.events = 2 | 4 | 8;
    record.rigidbodyA = &bodyA;
    record.colliderA = &colliderA;
    record.colliderB = &colliderB;
    physics->GetRecordedContacts().push_back(record);
    physics->DeliverRecordedEvents();
    EXPECT_EQ(MessagesOf(a), (Names{"OnCollisionEnter", "OnCollisionExit", "OnCollisionStay"}));
    EXPECT_EQ(MessagesOf(b), (Names{"OnCollisionEnter", "OnCollisionExit", "OnCollisionStay"}));
    // Both sides get the same kind of payload; the flipped mark is what tells side B that it sees
    // the record from the other end.
    for (const Recorder::Entry& e : a.entries) {
        EXPECT_FALSE(e.flipped);
        EXPECT_EQ(e.payloadType, "Collision *");
    }
    for (const Recorder::Entry& e : b.entries)
        EXPECT_TRUE(e.flipped);
    EXPECT_TRUE(physics->GetRecordedContacts().empty());
}

// Four game objects listen, the collider's own and its body's on each side, so a message sent to
// the wrong level shows up in a recorder that must stay empty.
TEST_F(PhysicsReportsTest, TheTriggerHearsItselfAndTheOtherSideHearsOnItsBody) {
    // Both colliders on children of bodies.
    Rigidbody& holder = MakeBody(Vector3f(0, 0, 0));
    Kelvo::GameObject& triggerObject = MakeObject(Vector3f(0, 0, 0), &TransformOf(holder));
    BoxCollider& trigger = AddCollider<BoxCollider>(triggerObject);
    trigger.SetIsTrigger(true);
    Rigidbody& visitor = MakeBody(Vector3f(0, 0, 3));
    Kelvo::GameObject& visitorPart = MakeObject(Vector3f(0, 0, 3), &TransformOf(visitor));
    SphereCollider& other = AddCollider<SphereCollider>(visitorPart);
    Recorder& onTrigger = AddRecorder<Recorder>(triggerObject, 0);
    Recorder& onHolder = AddRecorder<Recorder>(holder.GetGameObject(), 0);
    Recorder& onVisitor = AddRecorder<Recorder>(visitor.GetGameObject(), 0);
    Recorder& onPart = AddRecorder<Recorder>(visitorPart, 0);
    // The status 9 is 8 | 1, so it contains the 1 of an enter and still has to arrive as a stay.
    // Testing the 1 bit alone would wrongly send OnTriggerEnter for it.
    const struct {
        UInt32 status;
        const char* message;
    } cases[] = {{1, "OnTriggerEnter"}, {2, "OnTriggerExit"}, {4, "OnTriggerStay"}, {9, "OnTriggerStay"}};
    for (const auto& c : cases)
        physics->GetRecordedTriggers().push_back({c.status, &trigger, &other});
    physics->DeliverRecordedEvents();
    const Names expected{"OnTriggerEnter", "OnTriggerExit", "OnTriggerStay", "OnTriggerStay"};
    EXPECT_EQ(MessagesOf(onTrigger), expected);
    EXPECT_EQ(MessagesOf(onVisitor), expected);
    EXPECT_TRUE(onHolder.entries.empty()) << "the trigger's own game object hears it, not its body's";
    EXPECT_TRUE(onPart.entries.empty());
    EXPECT_EQ(onTrigger.entries[0].payloadType, "Collider *");
    // The payload is a collider pointer carried in a 32-bit integer, which relies on 32-bit
    // pointers. Each side is handed the opposite collider: the trigger gets the visitor's, and the
    // visitor gets the trigger.
    EXPECT_EQ(onTrigger.entries[0].payload, reinterpret_cast<SInt32>(&other));
    EXPECT_EQ(onVisitor.entries[0].payload, reinterpret_cast<SInt32>(&trigger));
    EXPECT_TRUE(physics->GetRecordedTriggers().empty());
}

// The zone is centred at y 3 with height 2, so it spans y 2 to 4. The sphere of radius 0.5 starts
// at y 5 with its lowest point at 4.5, outside the zone, so a real enter must happen. The 60 steps
// cover 1.2 seconds, enough for a fall right through it.
TEST_F(PhysicsReportsTest, ABodyFallingThroughAStaticTriggerEntersAndLeavesIt) {
    Kelvo::GameObject& zone = StaticBox(Vector3f(0, 3, 0), Vector3f(2, 2, 2), true);
    Recorder& onZone = AddRecorder<Recorder>(zone, 0);
    Rigidbody& body = MakeBody(Vector3f(0, 5, 0));
    AddCollider<SphereCollider>(body.GetGameObject());
    Recorder& onBody = AddRecorder<Recorder>(body.GetGameObject(), 0);
    for (int i = 0; i < 60; ++i)
        Step();
    ASSERT_FALSE(onZone.entries.empty());
    // Just the first and last messages are fixed. The number of stays between them depends on how
    // many steps the sphere spends inside.
    EXPECT_EQ(onZone.entries.front().message, "OnTriggerEnter");
    EXPECT_EQ(onZone.entries.back().message, "OnTriggerExit");
    EXPECT_EQ(onZone.entries.front().payload, reinterpret_cast<SInt32>(body.GetGameObject().QueryComponent<SphereCollider>()));
    EXPECT_EQ(MessagesOf(onBody), MessagesOf(onZone));
    EXPECT_LT(body.GetPosition().y, 0.0f) << "a trigger holds nothing";
}

// Each pass builds the same floor and falling box, and the recorder's mask on the body is the one
// difference. The floor's recorder keeps mask 0 in both passes, so the body's handler alone is
// enough to make the pair report to both sides.
TEST_F(PhysicsReportsTest, ActorGroupsDecideWhetherAPairReports) {
    // Without a handler neither actor asks for reports; a collision handler (mask bit value 2)
    // puts the body in group 1 and the pair reports.
    for (int mask : {0, 2}) {
        Kelvo::GameObject& floor = StaticBox(Vector3f(0, -0.5f, 0), Vector3f(10, 1, 10));
        Rigidbody& body = MakeBody(Vector3f(0, 1, 0));
        AddCollider<BoxCollider>(body.GetGameObject());
        Recorder& onBody = AddRecorder<Recorder>(body.GetGameObject(), mask);
        Recorder& onFloor = AddRecorder<Recorder>(floor, 0);
        EXPECT_EQ(body.GetActor()->getGroup(), mask ? 1 : 0);
        size_t records = 0;
        for (int i = 0; i < 50; ++i) {
            Step();
            // Entries that stay in the recorder are counted again on each step, so this sum is no
            // message count. It serves only for the comparison with zero, which holds if there was
            // nothing after any step.
            records += onBody.entries.size();
        }
        if (mask) {
            // Stops the test if nothing arrived, because front() on an empty vector is undefined.
            ASSERT_FALSE(onBody.entries.empty());
            EXPECT_EQ(onBody.entries.front().message, "OnCollisionEnter");
            EXPECT_EQ(onFloor.entries.front().message, "OnCollisionEnter") << "the static side hears it too";
            // The library picks which actor is side A, so neither side's mark can be predicted;
            // what must hold is that the two differ.
            EXPECT_NE(onFloor.entries.front().flipped, onBody.entries.front().flipped) << "one side each";
        } else {
            EXPECT_EQ(records, 0u);
            EXPECT_TRUE(onFloor.entries.empty());
        }
        // Clears the world for the next pass, or the second floor and body would be built on top
        // of the first. Objects go in reverse order of creation, and the list is emptied
        // afterwards so that no pointers to destroyed objects remain in it.
        for (auto it = objects.rbegin(); it != objects.rend(); ++it)
            DestroyObject(*it);
        objects.clear();
    }
}

// A record names colliders at two levels. Its colliderA and colliderB are the first shape of each
// actor, even if that shape is far from the contact, while each contact point names the shape that
// really touched. Two colliders on one body make the difference visible.
TEST_F(PhysicsReportsTest, TheRecordNamesBodiesFirstShapesVelocityAndEachPoint) {
    Kelvo::GameObject& floor = StaticBox(Vector3f(0, -0.5f, 0), Vector3f(10, 1, 10));
    AddRecorder<Recorder>(floor, 0);
    Rigidbody& body = MakeBody(Vector3f(0, 1, 0));
    // The body's first shape sits high above; the second one touches.
    Kelvo::GameObject& top = MakeObject(Vector3f(0, 3, 0), &TransformOf(body));
    BoxCollider& first = AddCollider<BoxCollider>(top);
    Kelvo::GameObject& bottom = MakeObject(Vector3f(0, 1, 0), &TransformOf(body));
    BoxCollider& second = AddCollider<BoxCollider>(bottom);
    Recorder& onBody = AddRecorder<Recorder>(body.GetGameObject(), 2);
    bool seen = false;
    // The checks run inside the handler because the payload points at the record, and the delivery
    // empties the list once it is done. Setting seen first makes them run for the first enter
    // only.
    onBody.onMessage = [&](Recorder&, const Recorder::Entry& e) {
        if (seen || e.message != "OnCollisionEnter")
            return;
        seen = true;
        const Collision& c = *reinterpret_cast<const Collision*>(e.payload);
        // The library orders the pair: find which side is the body.
        const bool bodyIsA = c.rigidbodyA == &body;
        EXPECT_EQ(bodyIsA ? c.rigidbodyB : c.rigidbodyA, nullptr) << "the floor is static";
        EXPECT_EQ(bodyIsA ? c.colliderA : c.colliderB, &first) << "the actor's first shape";
        EXPECT_EQ(bodyIsA ? c.colliderB : c.colliderA, floor.QueryComponent<BoxCollider>());
        // The body's velocity alone, as the step left it: the floor counts as zero.
        const Vector3f v = body.GetVelocity() * (bodyIsA ? 1.0f : -1.0f);
        EXPECT_NEAR(c.relativeVelocity.x, v.x, 1e-5f);
        EXPECT_NEAR(c.relativeVelocity.y, v.y, 1e-5f);
        EXPECT_NEAR(c.relativeVelocity.z, v.z, 1e-5f);
        // Without this, the three comparisons above would also pass if both velocities were zero.
        EXPECT_NE(c.relativeVelocity.y, 0.0f);
        ASSERT_FALSE(c.contacts.empty());
        for (const ContactPoint& p : c.contacts) {
            // In a contact point, thisCollider belongs to side A and otherCollider to side B, so
            // the choice follows bodyIsA again.
            EXPECT_EQ(bodyIsA ? p.thisCollider : p.otherCollider, &second) << "the shape that touched";
            EXPECT_NEAR(p.point.y, 0.0f, 0.1f);
            // The normal's sign depends on the order of the pair, so its absolute value is
            // compared.
            EXPECT_NEAR(std::fabs(p.normal.y), 1.0f, 1e-3f);
        }
    };
    for (int i = 0; i < 50 && !seen; ++i)
        Step();
    EXPECT_TRUE(seen);
}

TEST_F(PhysicsReportsTest, TriggersThenContactsThenJointBreaksAndDestructionWaits) {
    Kelvo::GameObject& go = MakeObject(Vector3f(0, 0, 0));
    BoxCollider& collider = AddCollider<BoxCollider>(go);
    TestJoint& joint = AddJoint(go);
    Kelvo::GameObject& victim = MakeObject(Vector3f(5, 0, 0));
    BoxCollider& victimCollider = AddCollider<BoxCollider>(victim);
    Recorder& recorder = AddRecorder<Recorder>(go, 0);
    testsupport::LogCapture log;
    // On the enter message the handler tries to destroy the victim twice. The immediate call is
    // refused and logged; the delayed one, with a delay of 0, only queues it. The victim must
    // therefore stay alive while the remaining trigger and contact records, which point at its
    // collider, are delivered.
    recorder.onMessage = [&](Recorder&, const Recorder::Entry& e) {
        if (e.message != "OnTriggerEnter")
            return;
        // As a script's Destroy: later; a script's DestroyImmediate is refused here.
        DestroyObjectMonoImmediate(PPtr<Object>(&victim), false);
        DestroyObjectDelayed(&victim, 0.0f);
    };
    // Recorded in the reverse order of delivery.
    physics->GetRecordedJointBreaks().push_back({7.5f, PPtr<Kelvo::Joint>(&joint)});
    Collision contact{};
    contact.events = 2;
    contact.colliderA = &collider;
    contact.colliderB = &victimCollider;
    physics->GetRecordedContacts().push_back(contact);
    physics->GetRecordedTriggers().push_back({1, &collider, &victimCollider});
    // The roles are swapped here: the victim's collider is the trigger and this object's is the
    // visitor. Having no Rigidbody, the visitor hears the message on its own game object.
    physics->GetRecordedTriggers().push_back({4, &victimCollider, &collider});
    const int victimID = victim.GetInstanceID();
    // This works because victim was the last object made. Another MakeObject call after it would
    // leave the victim in the list, for destruction a second time.
    objects.pop_back(); // the victim goes during the test

    // A full Step is needed and not just a delivery, because the queued destruction runs in the
    // delayed call manager's update.
    Step();
    EXPECT_EQ(MessagesOf(recorder), (Names{"OnTriggerEnter", "OnTriggerStay", "OnCollisionEnter", "OnJointBreak"}));
    EXPECT_EQ(recorder.entries[3].payloadType, "float");
    float force;
    // The payload holds the bits of the float and not a converted number, so they are copied out
    // unchanged.
    std::memcpy(&force, &recorder.entries[3].payload, sizeof force);
    EXPECT_FLOAT_EQ(force, 7.5f);
    EXPECT_TRUE(log.Contains("Destroying object immediately is not permitted during physics trigger and contact "
                             "callbacks. You must use Destroy instead."));
    EXPECT_EQ(Object::IDToPointer(victimID), nullptr) << "gone after the fixed step's delayed calls";
    EXPECT_EQ(go.QueryComponent<TestJoint>(), nullptr) << "the broken joint is destroyed";
    EXPECT_TRUE(physics->GetRecordedTriggers().empty());
    EXPECT_TRUE(physics->GetRecordedContacts().empty());
    EXPECT_TRUE(physics->GetRecordedJointBreaks().empty());
    // The ban on immediate destruction lasts only for the delivery and must be lifted again
    // afterwards.
    EXPECT_FALSE(GetDisableImmediateDestruction());
}

TEST_F(PhysicsReportsTest, BrokenJoints) {
    // The report forgets the component's handle and lets the library release the joint.
    Kelvo::GameObject& go = MakeObject(Vector3f(0, 0, 0));
    TestJoint& reported = AddJoint(go);
    ReportedLibraryJoint libraryJoint;
    // The callback is given only the library joint, and userData is its way back to the component.
    // The test calls the callback itself, so the joint can live on the stack.
    libraryJoint.userData = &reported;
    reported.SetLibraryJoint(&libraryJoint);
    ASSERT_NE(GetDynamicsScene()->getUserNotify(), nullptr);
    EXPECT_TRUE(GetDynamicsScene()->getUserNotify()->onJointBreak(3.0f, libraryJoint));
    EXPECT_EQ(reported.GetLibraryJoint(), nullptr);
    ASSERT_EQ(physics->GetRecordedJointBreaks().size(), 1u);
    EXPECT_EQ(physics->GetRecordedJointBreaks()[0].joint, PPtr<Kelvo::Joint>(&reported));
    EXPECT_FLOAT_EQ(physics->GetRecordedJointBreaks()[0].breakingForce, 3.0f);

    // One destroyed in its own handler is not destroyed again; an inactive one breaks silently
    // and is still destroyed.
    Recorder& recorder = AddRecorder<Recorder>(go, 0);
    // The handler destroys the joint while its own break is being delivered, so the delivery must
    // notice that it is gone before its usual destruction of the broken joint.
    recorder.onMessage = [&](Recorder&, const Recorder::Entry& e) {
        if (e.message == "OnJointBreak")
            RemoveAndDestroy(reported);
    };
    Kelvo::GameObject& off = MakeObject(Vector3f(0, 0, 0));
    TestJoint& silent = AddJoint(off);
    Recorder& offRecorder = AddRecorder<Recorder>(off, 0);
    off.Deactivate();
    // The record made by the callback above is still in the list, so this delivery handles two
    // breaks: the reported joint first, then the silent one.
    physics->GetRecordedJointBreaks().push_back({1.0f, PPtr<Kelvo::Joint>(&silent)});
    physics->DeliverRecordedEvents();
    EXPECT_EQ(MessagesOf(recorder), (Names{"OnJointBreak"}));
    EXPECT_EQ(go.QueryComponent<TestJoint>(), nullptr);
    EXPECT_TRUE(offRecorder.entries.empty());
    EXPECT_EQ(off.QueryComponent<TestJoint>(), nullptr);
}
