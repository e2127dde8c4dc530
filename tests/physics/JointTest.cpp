// The joint base: record conversions, the joint frame and the two local frames, the actor
// slots, creation and release with activity, breaks delivered as "OnJointBreak" with real
// joints, bodies that go under a live joint, and the stored forms of the five joints.
#include "JointFixture.h"

#include "core/ManagerContext.h"
#include "mesh/Mesh.h"
#include "mesh/MeshRenderer.h"
#include "physics/CharacterJoint.h"
#include "physics/ConfigurableJoint.h"
#include "physics/FixedJoint.h"
#include "physics/HingeJoint.h"
#include "physics/SpringJoint.h"
#include "support/StoredObject.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using Kelvo::FixedJoint;
using Kelvo::HingeJoint;

namespace {
// Stands for a joint that no load breaks. The conversion tested below turns it into the largest
// finite float before the library gets it.
const float kInf = std::numeric_limits<float>::infinity();
}

class JointTest : public JointTest_ {};

// The conversion functions are called directly, without a joint, so a wrong number here points at
// the conversion itself and not at the code that fills a descriptor.
TEST_F(JointTest, RecordsReachTheLibraryConverted) {
    // Of these five values positive infinity alone is replaced, by the largest finite float.
    // Negative infinity, zero and negative numbers pass through, so nothing is clamped on the way.
    struct Case {
        float in, out;
    } breaks[] = {{kInf, 3.4028235e38f}, {-kInf, -kInf}, {0.0f, 0.0f}, {-5.0f, -5.0f}, {100.0f, 100.0f}};
    for (const Case& c : breaks)
        EXPECT_EQ(ToNovodexInfinity(c.in), c.out) << c.in;
    // The exact comparison needs the same order of operations as the code under test: 90 / 360 =
    // 0.25, doubled 0.5, times pi about 1.5708. Another order may round the last bit differently.
    EXPECT_EQ(JointDegreesToRadians(90.0f), 3.14159265358979323846f * (2.0f * (90.0f / 360.0f)));
    EXPECT_FLOAT_EQ(JointDegreesToRadians(90.0f), 1.5707964f);
    EXPECT_FLOAT_EQ(JointRadiansToDegrees(JointDegreesToRadians(37.0f)), 37.0f);

    // The limits are given the wrong way round, min 30 above max -30. The smaller one must become
    // the low limit and take its own bounce along, so low is -30 degrees with 0.75 and high is 30
    // degrees with 0.25.
    JointLimits limits;
    limits.min = 30.0f;
    limits.minBounce = 0.25f;
    limits.max = -30.0f;
    limits.maxBounce = 0.75f;
    const px::NxJointLimitPairDesc pair = ConvertLimits(limits);
    EXPECT_EQ(pair.low.value, Rad(-30.0f));
    EXPECT_EQ(pair.low.restitution, 0.75f) << "the bounce travels with its limit";
    EXPECT_EQ(pair.high.value, Rad(30.0f));
    EXPECT_EQ(pair.high.restitution, 0.25f);
    EXPECT_EQ(pair.low.hardness, 0.0f);

    // One record goes through both conversions: as an angle 2 degrees become about 0.035 radians,
    // as a length the 2 stays 2. The fourth value arrives as the damping.
    SoftJointLimit soft{2.0f, 0.5f, 3.0f, 4.0f};
    EXPECT_EQ(ConvertSoftLimit(soft).value, Rad(2.0f));
    EXPECT_EQ(ConvertSoftLimitLinear(soft).value, 2.0f);
    EXPECT_EQ(ConvertSoftLimit(soft).damping, 4.0f);
    // The record holds 3 as its drive type and the second argument is 1. The result is 1, so the
    // record's type does not go through unchecked by that argument.
    const px::NxJointDriveDesc drive = ConvertDrive(JointDrive{3, 5.0f, 6.0f, 7.0f}, 1);
    EXPECT_EQ(drive.driveType, 1);
    EXPECT_EQ(drive.spring, 5.0f);
    EXPECT_EQ(drive.forceLimit, 7.0f);
}

TEST_F(JointTest, AWorldJointHasItsSecondFrameInWorldSpaceAndADegenerateAxisIsX) {
    Rigidbody& body = Box(Vector3f(1, 2, 3));
    HingeJoint& hinge = AddJoint<HingeJoint>(body.GetGameObject());
    // The body is neither turned nor scaled, so this local anchor lies at (1, 2, 3) + (0, 0.5, 0)
    // = (1, 2.5, 3) in the world, which is what the second frame must hold.
    hinge.SetAnchor(Vector3f(0, 0.5f, 0));
    // A zero vector has no direction, and the second one is only about 0.0017 long. Both count as
    // too short to normalise, and X is used in their place.
    for (Vector3f axis : {Vector3f(0, 0, 0), Vector3f(0.001f, 0.001f, 0.001f)}) {
        hinge.SetAxis(axis);
        const px::RevoluteJointDesc d = Saved<px::RevoluteJointDesc>(hinge);
        EXPECT_EQ(d.actor[0], body.GetActor());
        EXPECT_EQ(d.actor[1], nullptr);
        EXPECT_VEC_NEAR(FromPx(d.localAxis[0]), Vector3f(1, 0, 0), 1e-6f);
        EXPECT_VEC_NEAR(FromPx(d.localAxis[1]), Vector3f(1, 0, 0), 1e-6f);
        EXPECT_VEC_NEAR(FromPx(d.localAnchor[0]), Vector3f(0, 0.5f, 0), 1e-6f);
        EXPECT_VEC_NEAR(FromPx(d.localAnchor[1]), Vector3f(1, 2.5f, 3), 1e-6f); // the world anchor
        // The user data leads from the library's joint back to the component. No break force was
        // set, and the default arrives as the same value that infinity is converted to.
        EXPECT_EQ(d.userData, &hinge);
        EXPECT_EQ(d.maxForce, 3.4028235e38f);
    }
}

TEST_F(JointTest, AConnectedBodyOnAnInactiveObjectLeavesTheWorldInTheSecondSlot) {
    Rigidbody& body = Box(Vector3f(0, 0, 0));
    Rigidbody& other = Box(Vector3f(5, 0, 0));
    // A quarter turn about Y. It makes a point in the body's space differ from a world point in
    // direction as well as in offset, so the two cannot be mistaken for each other.
    TransformOf(other).SetRotation(Quaternionf(0, 0.7071068f, 0, 0.7071068f));
    // Switched off before the hinge names it, so the hinge finds a connected body that has no
    // place in the scene and must fall back to the world.
    other.GetGameObject().Deactivate();
    HingeJoint& hinge = AddJoint<HingeJoint>(body.GetGameObject());
    hinge.SetAnchor(Vector3f(1, 0, 0));
    hinge.SetConnectedBody(&other);
    const px::RevoluteJointDesc d = Saved<px::RevoluteJointDesc>(hinge);
    EXPECT_EQ(d.actor[1], nullptr);
    EXPECT_VEC_NEAR(FromPx(d.localAnchor[1]), Vector3f(1, 0, 0), 1e-5f); // a world point, not one in the body
    EXPECT_VEC_NEAR(FromPx(d.localAxis[1]), Vector3f(1, 0, 0), 1e-5f);

    // Once active it takes the slot, with its frame in its own space.
    other.GetGameObject().Activate();
    // Setting the same body again is what makes the hinge look up the actors anew; the test does
    // not rely on the activation alone to do it.
    hinge.SetConnectedBody(&other);
    const px::RevoluteJointDesc live = Saved<px::RevoluteJointDesc>(hinge);
    EXPECT_EQ(live.actor[1], other.GetActor());
    // The world anchor (1, 0, 0) is (-4, 0, 0) from the body at (5, 0, 0). Undoing its quarter
    // turn about Y takes X to Z, which gives (0, 0, -4).
    EXPECT_VEC_NEAR(FromPx(live.localAnchor[1]), Vector3f(0, 0, -4), 1e-5f);
}

TEST_F(JointTest, SettingTheSameConnectedBodyReloadsTheLiveJoint) {
    Rigidbody& body = Box(Vector3f(0, 0, 0));
    Rigidbody& other = Box(Vector3f(2, 0, 0));
    HingeJoint& hinge = AddJoint<HingeJoint>(body.GetGameObject());
    hinge.SetConnectedBody(&other);
    // Kept to compare addresses later: an unchanged pointer shows that the library joint was
    // updated in place.
    px::Joint* live = hinge.GetLibraryJoint();
    ASSERT_NE(live, nullptr);
    JointMotor motor{90.0f, 5.0f, 0};
    hinge.SetMotor(motor);
    // Clears the marks left by the setters above. Without this the check after the next call could
    // not tell a new mark from an old one.
    hinge.SetPersistentMarks(false);
    ASSERT_FALSE(Dirty(hinge));
    hinge.SetConnectedBody(&other);
    EXPECT_FALSE(Dirty(hinge)) << "the same body marks nothing";
    EXPECT_EQ(hinge.GetLibraryJoint(), live) << "same actors: reloaded, not replaced";
    EXPECT_EQ(Saved<px::RevoluteJointDesc>(hinge).motor.velTarget, Rad(90.0f));
    // An empty reference ties the hinge to the world. The actors differ now, so the joint may be
    // replaced, but the count of 1 below shows that the former one does not stay behind.
    hinge.SetConnectedBody(PPtr<Rigidbody>());
    EXPECT_NE(hinge.GetLibraryJoint(), nullptr);
    EXPECT_EQ(Saved<px::RevoluteJointDesc>(hinge).actor[1], nullptr);
    EXPECT_EQ(GetDynamicsScene()->getNbJoints(), 1u);
}

TEST_F(JointTest, WithoutARigidbodyThereIsNoLibraryJointAndTheGettersAnswerStoredValues) {
    // A plain object with no body. The setters then have no library joint to pass values to and
    // must keep them in the component, where the getters find them. The angle has no stored value
    // and reads 0.
    Kelvo::GameObject& go = MakeObject(Vector3f(0, 0, 0));
    HingeJoint& hinge = AddJoint<HingeJoint>(go);
    EXPECT_EQ(hinge.GetLibraryJoint(), nullptr);
    hinge.SetBreakForce(12.0f);
    hinge.SetAxis(Vector3f(0, 1, 0));
    hinge.SetUseMotor(true);
    EXPECT_EQ(hinge.GetBreakForce(), 12.0f);
    EXPECT_EQ(hinge.GetAxis(), Vector3f(0, 1, 0));
    EXPECT_TRUE(hinge.GetUseMotor());
    EXPECT_EQ(hinge.GetAngle(), 0.0f);
    EXPECT_EQ(GetDynamicsScene()->getNbJoints(), 0u);
}

TEST_F(JointTest, DeactivationReleasesAndActivationCreates) {
    Rigidbody& body = Box(Vector3f(0, 0, 0));
    HingeJoint& hinge = AddJoint<HingeJoint>(body.GetGameObject());
    EXPECT_EQ(GetDynamicsScene()->getNbJoints(), 1u);
    body.GetGameObject().Deactivate();
    EXPECT_EQ(hinge.GetLibraryJoint(), nullptr);
    EXPECT_EQ(GetDynamicsScene()->getNbJoints(), 0u);
    body.GetGameObject().Activate();
    EXPECT_NE(hinge.GetLibraryJoint(), nullptr);
    EXPECT_EQ(GetDynamicsScene()->getNbJoints(), 1u);
    // Waking a joint that is already live must not add a second library joint beside the first, so
    // the count stays 1.
    hinge.AwakeFromLoad(false);
    EXPECT_EQ(GetDynamicsScene()->getNbJoints(), 1u);
}

// A weight hangs from a fixed joint with a break force; the script's handler records.
class JointBreakTest : public JointTest_ {
protected:
    // The pointers own nothing. A break destroys the joint component, so a test must not follow
    // the joint pointer after its weight has broken loose.
    struct Hung {
        Rigidbody* body;
        FixedJoint* joint;
        PhysicsMessageRecorder* recorder;
    };
    // Each weight apart from the others.
    Hung Hang(float mass, float breakForce) {
        // The counter places the weights at x = 0, 3, 6 and so on. The boxes are one unit wide,
        // which leaves two units between neighbours, so a falling weight touches no other.
        Rigidbody& body = Box(Vector3f(3.0f * static_cast<float>(hung++), 5, 0));
        body.SetMass(mass);
        FixedJoint& joint = AddJoint<FixedJoint>(body.GetGameObject());
        // The joint is already live here, so the break force has to reach the library joint
        // through the setter and not through its creation.
        joint.SetBreakForce(breakForce);
        // The recorder sits on the same game object as the joint, since that is where the break
        // message is delivered.
        PhysicsMessageRecorder& recorder = AddRecorder<PhysicsMessageRecorder>(body.GetGameObject(), 0);
        return {&body, &joint, &recorder};
    }
    int hung = 0;
    // The recorder keeps the payload as raw bits. Copying the bytes reads them as a float without
    // breaking the aliasing rules. The result means something only if the entry's payload type is
    // "float".
    static float Payload(const PhysicsMessageRecorder::Entry& e) {
        float f;
        std::memcpy(&f, &e.payload, sizeof f);
        return f;
    }
};

TEST_F(JointBreakTest, AHeavyWeightBreaksItsJointOnceAndTheJointGoes) {
    // Gravity 9.81: 5 kg weigh about 49, 2 kg about 20.
    Hung heavy = Hang(5.0f, 30.0f);
    Hung light = Hang(2.0f, 30.0f);
    Hung never = Hang(5.0f, kInf);
    Steps(20);
    ASSERT_EQ(heavy.recorder->entries.size(), 1u);
    EXPECT_EQ(heavy.recorder->entries[0].message, "OnJointBreak");
    EXPECT_EQ(heavy.recorder->entries[0].payloadType, "float");
    // The payload is the force that broke the joint: above the limit of 30 but near the weight of
    // about 49. The upper bound would catch an impulse or the infinite default sent instead.
    EXPECT_GT(Payload(heavy.recorder->entries[0]), 30.0f);
    EXPECT_LT(Payload(heavy.recorder->entries[0]), 60.0f);
    EXPECT_EQ(heavy.body->GetGameObject().QueryComponent<FixedJoint>(), nullptr) << "destroyed after delivery";
    // Half a unit below the start at 5 is more than a joint's give, as the light weight shows by
    // staying within 0.05.
    EXPECT_LT(heavy.body->GetPosition().y, 4.5f) << "falls";
    EXPECT_TRUE(light.recorder->entries.empty());
    EXPECT_NEAR(light.body->GetPosition().y, 5.0f, 0.05f);
    EXPECT_TRUE(never.recorder->entries.empty());
    EXPECT_NE(never.joint->GetLibraryJoint(), nullptr);
    // The light weight's joint and the unbreakable one are left; the broken one no longer counts.
    EXPECT_EQ(GetDynamicsScene()->getNbJoints(), 2u);
}

TEST_F(JointBreakTest, AJointDestroyedInItsOwnHandlerIsDestroyedOnce) {
    Hung self = Hang(5.0f, 10.0f);
    // The handler destroys the joint that the break delivery would destroy itself afterwards. The
    // delivery must notice that it is gone, or it would destroy a freed object.
    self.recorder->onMessage = [&](PhysicsMessageRecorder&, const PhysicsMessageRecorder::Entry& e) {
        if (e.message == "OnJointBreak")
            RemoveAndDestroy(*self.joint);
    };
    Steps(10);
    EXPECT_EQ(self.recorder->entries.size(), 1u);
    EXPECT_EQ(self.body->GetGameObject().QueryComponent<FixedJoint>(), nullptr);
    EXPECT_EQ(GetDynamicsScene()->getNbJoints(), 0u);
}

TEST_F(JointBreakTest, AfterABreakTheSettersOnlyStore) {
    Hung hung = Hang(5.0f, 10.0f);
    // A second joint on the same body, also tied to the world. With a limit of 1 against a weight
    // of about 49 it gives way along with the fixed joint.
    HingeJoint& spare = AddJoint<HingeJoint>(hung.body->GetGameObject());
    spare.SetBreakForce(1.0f);
    bool checked = false;
    // Both joints may send a message, and the order is left open. The flag lets just the first one
    // run the checks, while both components still exist.
    hung.recorder->onMessage = [&](PhysicsMessageRecorder&, const PhysicsMessageRecorder::Entry&) {
        if (checked)
            return;
        checked = true;
        // In the handler, before the destruction: no library joint behind either.
        EXPECT_EQ(spare.GetLibraryJoint(), nullptr);
        spare.SetMotor(JointMotor{1.0f, 2.0f, 0});
        spare.SetBreakForce(5.0f);
        spare.SetUseLimits(true);
        // The value comes back from the component's own record, which shows that a setter without
        // a library joint still stores.
        EXPECT_EQ(spare.GetMotor().force, 2.0f);
        EXPECT_EQ(spare.GetAngle(), 0.0f);
    };
    Steps(10);
    // Without this the test would pass if no message came, because the expectations above sit
    // inside the handler.
    EXPECT_TRUE(checked);
}

TEST_F(JointTest, ABodyThatGoesUnderALiveJointLeavesNoHandleToAFreedJoint) {
    Rigidbody& body = Box(Vector3f(0, 5, 0));
    Rigidbody& other = Box(Vector3f(2, 5, 0));
    HingeJoint& hinge = AddJoint<HingeJoint>(body.GetGameObject());
    hinge.SetConnectedBody(&other);
    ASSERT_EQ(Saved<px::RevoluteJointDesc>(hinge).actor[1], other.GetActor());

    // The connected body's object is switched off: its actor leaves the scene.
    other.GetGameObject().Deactivate();
    // The hinge keeps its library joint when the other actor goes, but the joint is in the broken
    // state. The setters and the angle getter below must cope with that state and not only with a
    // null pointer.
    ASSERT_NE(hinge.GetLibraryJoint(), nullptr);
    EXPECT_EQ(hinge.GetLibraryJoint()->getState(), px::kJointBroken);
    hinge.SetMotor(JointMotor{10.0f, 1.0f, 0});
    hinge.SetUseSpring(true);
    hinge.SetBreakForce(3.0f);
    EXPECT_EQ(hinge.GetAngle(), 0.0f);
    Steps(5);
    EXPECT_LT(body.GetPosition().y, 5.0f) << "the joint holds nothing";

    // The next Create builds a new joint on the actors there are.
    hinge.SetConnectedBody(&other);
    ASSERT_NE(hinge.GetLibraryJoint(), nullptr);
    EXPECT_EQ(hinge.GetLibraryJoint()->getState(), px::kJointSimulating);
    // The connected object is still inactive, so the new joint takes the world as its second side.
    // The broken joint was released, hence the count of 1.
    EXPECT_EQ(Saved<px::RevoluteJointDesc>(hinge).actor[1], nullptr);
    EXPECT_EQ(GetDynamicsScene()->getNbJoints(), 1u);

    // The own body destroyed (with its object) while the joint lives.
    other.GetGameObject().Activate();
    hinge.SetConnectedBody(&other);
    // The weld belongs to the other object and points back at the body, so it outlives the body's
    // destruction below while the hinge goes with its own object.
    FixedJoint& weld = AddJoint<FixedJoint>(other.GetGameObject());
    weld.SetConnectedBody(&body);
    // Taken off the fixture's list first, because the object is destroyed by hand in the next
    // step. The references to the body and the hinge must not be used after that.
    objects.erase(std::find(objects.begin(), objects.end(), &body.GetGameObject()));
    DestroyObject(&body.GetGameObject());
    EXPECT_EQ(weld.GetLibraryJoint()->getState(), px::kJointBroken);
    weld.SetBreakForce(1.0f);
    Steps(3);
    // Clears the reference to the destroyed body and builds the weld anew against the world. It is
    // then the one joint left.
    weld.SetConnectedBody(PPtr<Rigidbody>());
    EXPECT_EQ(weld.GetLibraryJoint()->getState(), px::kJointSimulating);
    EXPECT_EQ(GetDynamicsScene()->getNbJoints(), 1u);
}

// ---- Stored forms ----

namespace {
// Lists the direct children only; the fields inside a record such as the limits need a call on
// that child.
std::vector<std::string> Names(const TypeTree& tree) {
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
        names.push_back(child.m_Name);
    return names;
}
// Cuts off the fields stored ahead of the joint's own. If the name is missing the result is empty,
// so the comparison fails and reads nothing past the end.
std::vector<std::string> After(const std::vector<std::string>& names, const std::string& first) {
    auto it = std::find(names.begin(), names.end(), first);
    return std::vector<std::string>(it, names.end());
}
} // namespace

TEST_F(JointTest, StoredFormsInTheirOrderRoundTrip) {
    // There is no body on this object, so the five joints have no library joint and the test deals
    // with their stored values alone.
    Kelvo::GameObject& go = MakeObject(Vector3f(0, 0, 0));
    Rigidbody& connected = Box(Vector3f(3, 0, 0));
    struct Case {
        Kelvo::Joint* joint;
        std::vector<std::string> fields;
    };
    HingeJoint& hinge = AddJoint<HingeJoint>(go);
    hinge.SetUseSpring(true);
    hinge.SetUseLimits(true);
    JointLimits limits;
    limits.min = -10;
    limits.max = 20;
    limits.minBounce = 0.1f;
    limits.maxBounce = 0.2f;
    limits.minHardness = 7.0f; // not stored
    hinge.SetLimits(limits);
    // The motor's values are set but the motor is not switched on. Reading back must give the
    // values and still leave the switch off.
    hinge.SetMotor(JointMotor{45.0f, 3.0f, 1});
    hinge.SetConnectedBody(&connected);
    hinge.SetBreakTorque(8.0f);
    Kelvo::FixedJoint& fixed = AddJoint<Kelvo::FixedJoint>(go);
    // Differs from the default on purpose: the fixed joint does not store its anchor, so the copy
    // must come back with (0, 0, 0). The spring's axis below serves the same end.
    fixed.SetAnchor(Vector3f(1, 2, 3));
    fixed.SetBreakForce(4.0f);
    Kelvo::SpringJoint& spring = AddJoint<Kelvo::SpringJoint>(go);
    spring.SetAxis(Vector3f(0, 0, 1));
    spring.SetMaxDistance(9.0f);
    Kelvo::CharacterJoint& character = AddJoint<Kelvo::CharacterJoint>(go);
    character.SetSwingAxis(Vector3f(0, 0, 1));
    character.SetHighTwistLimit(SoftJointLimit{50.0f, 0.1f, 0.2f, 0.3f});
    Kelvo::ConfigurableJoint& configurable = AddJoint<Kelvo::ConfigurableJoint>(go);
    configurable.SetConfiguredInWorldSpace(true);
    configurable.SetSlerpDrive(JointDrive{2, 1.0f, 2.0f, 3.0f});
    configurable.SetBreakForce(6.0f);

    const Case cases[] = {
        {&hinge, {"m_ConnectedBody", "m_Anchor", "m_Axis", "m_UseSpring", "m_Spring", "m_UseMotor", "m_Motor",
                  "m_UseLimits", "m_Limits", "m_BreakForce", "m_BreakTorque"}},
        {&fixed, {"m_ConnectedBody", "m_BreakForce", "m_BreakTorque"}},
        {&spring, {"m_ConnectedBody", "m_Anchor", "m_Spring", "m_Damper", "m_MinDistance", "m_MaxDistance",
                   "m_BreakForce", "m_BreakTorque"}},
        {&character, {"m_ConnectedBody", "m_Anchor", "m_Axis", "m_SwingAxis", "m_LowTwistLimit", "m_HighTwistLimit",
                      "m_Swing1Limit", "m_Swing2Limit", "m_BreakForce", "m_BreakTorque"}},
        {&configurable,
         {"m_ConnectedBody", "m_Anchor", "m_Axis", "m_SecondaryAxis", "m_XMotion", "m_YMotion", "m_ZMotion",
          "m_AngularXMotion", "m_AngularYMotion", "m_AngularZMotion", "m_LinearLimit", "m_LowAngularXLimit",
          "m_HighAngularXLimit", "m_AngularYLimit", "m_AngularZLimit", "m_TargetPosition", "m_TargetVelocity",
          "m_XDrive", "m_YDrive", "m_ZDrive", "m_TargetRotation", "m_TargetAngularVelocity", "m_RotationDriveMode",
          "m_AngularXDrive", "m_AngularYZDrive", "m_SlerpDrive", "m_ProjectionMode", "m_ProjectionDistance",
          "m_ProjectionAngle", "m_ConfiguredInWorldSpace", "m_BreakForce", "m_BreakTorque"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.joint->GetClassName());
        testsupport::StoredObject stored = testsupport::StoreObject(*c.joint);
        EXPECT_EQ(After(Names(stored.tree), "m_ConnectedBody"), c.fields);
        EXPECT_EQ(stored.bytes.size() % 4, 0u) << "bools are aligned";
        // Made from the class ID alone, as a loader would do. It joins no game object, so the loop
        // destroys it itself at the end.
        Kelvo::Joint* read = static_cast<Kelvo::Joint*>(Object::Produce(c.joint->GetClassID()));
        ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, *read));
        EXPECT_EQ(read->GetBreakForce(), c.joint->GetBreakForce());
        EXPECT_EQ(read->GetBreakTorque(), c.joint->GetBreakTorque());
        EXPECT_EQ(read->GetConnectedBody(), c.joint->GetConnectedBody());
        if (c.joint == &hinge) {
            const HingeJoint& h = *static_cast<HingeJoint*>(read);
            EXPECT_TRUE(h.GetUseSpring());
            EXPECT_FALSE(h.GetUseMotor());
            EXPECT_TRUE(h.GetUseLimits());
            EXPECT_EQ(h.GetLimits().min, -10.0f);
            EXPECT_EQ(h.GetLimits().max, 20.0f);
            EXPECT_EQ(h.GetLimits().minBounce, 0.1f);
            EXPECT_EQ(h.GetLimits().maxBounce, 0.2f);
            EXPECT_EQ(h.GetLimits().minHardness, 0.0f);
            EXPECT_EQ(h.GetMotor().freeSpin, 1);
            // Counted from the end, the last three fields are the limits, the break force and the
            // break torque, so this is the limits record. Its four names show that the hardness is
            // left out.
            const std::vector<std::string> limitFields = Names(*std::prev(stored.tree.m_Children.end(), 3));
            EXPECT_EQ(limitFields, (std::vector<std::string>{"min", "max", "minBounce", "maxBounce"}));
        } else if (c.joint == &fixed || c.joint == &spring) {
            EXPECT_EQ(read->GetAxis(), Vector3f(1, 0, 0)) << "the axis is not stored";
            if (c.joint == &fixed) {
                EXPECT_EQ(read->GetAnchor(), Vector3f(0, 0, 0));
            } else {
                EXPECT_EQ(static_cast<Kelvo::SpringJoint*>(read)->GetMaxDistance(), 9.0f);
            }
        } else if (c.joint == &character) {
            EXPECT_EQ(static_cast<Kelvo::CharacterJoint*>(read)->GetSwingAxis(), Vector3f(0, 0, 1));
            EXPECT_EQ(static_cast<Kelvo::CharacterJoint*>(read)->GetHighTwistLimit().damper, 0.3f);
        } else {
            const Kelvo::ConfigurableJoint& cj = *static_cast<Kelvo::ConfigurableJoint*>(read);
            EXPECT_TRUE(cj.GetConfiguredInWorldSpace());
            EXPECT_EQ(cj.GetSlerpDrive().maximumForce, 3.0f);
        }
        DestroyObject(read);
    }
}

TEST_F(JointTest, ResetPutsTheAnchorOnTopOfTheLocalBounds) {
    Kelvo::GameObject& go = MakeObject(Vector3f(0, 0, 0));
    Mesh* mesh = new Mesh();
    // The points span -0.5 to 0.5 in x and z and 0 to 2 in y. The middle of the top is therefore
    // (0, 2, 0), the anchor expected below.
    const Vector3f v[4] = {{-0.5f, 0, -0.5f}, {0.5f, 2, 0.5f}, {0.5f, 0, -0.5f}, {-0.5f, 2, 0.5f}};
    const UInt32 indices[3] = {0, 1, 2};
    ASSERT_TRUE(mesh->SetVertices(v, 4));
    ASSERT_TRUE(mesh->SetTriangles(indices, 3, 0, false));
    mesh->RecalculateBounds();
    MeshFilter* filter = new MeshFilter();
    filter->Reset();
    go.AddComponent(*filter);
    filter->SetSharedMesh(PPtr<Mesh>(mesh));
    HingeJoint& hinge = AddJoint<HingeJoint>(go);
    // Moved off the default so that the following reset has an axis to put back.
    hinge.SetAxis(Vector3f(0, 1, 0));
    // The reset inside AddJoint runs before the joint is on its object and cannot see the mesh.
    // This second one can.
    hinge.Reset(); // as when added at run time: on its game object
    EXPECT_VEC_NEAR(hinge.GetAnchor(), Vector3f(0, 2, 0), 1e-6f);
    EXPECT_EQ(hinge.GetAxis(), Vector3f(1, 0, 0));
    // Without bounds the anchor is the origin.
    HingeJoint& bare = AddJoint<HingeJoint>(MakeObject(Vector3f(0, 0, 0)));
    bare.SetAnchor(Vector3f(1, 1, 1));
    bare.Reset();
    EXPECT_EQ(bare.GetAnchor(), Vector3f(0, 0, 0));
    // The filter goes before the mesh it refers to.
    RemoveAndDestroy(*filter);
    DestroyObject(mesh);
}
