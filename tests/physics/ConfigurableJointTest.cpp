// The configurable joint: its fields reach the library converted, world-space frames, the
// keep-configuration and rebuild updates, targets, a broken joint replaced, and motion.
#include "JointFixture.h"

#include "physics/ConfigurableJoint.h"

using Kelvo::ConfigurableJoint;

// The tests set fields through the component and compare them with Saved, which reads the
// descriptor back from the library's joint. The two can differ: a component that has no simulating
// joint keeps the new value for the next creation.
class ConfigurableJointTest : public JointTest_ {};

TEST_F(ConfigurableJointTest, FieldsReachTheLibraryConverted) {
    Rigidbody& body = Box(Vector3f(0, 0, 0));
    ConfigurableJoint& joint = AddJoint<ConfigurableJoint>(body.GetGameObject());
    // The limits are given the wrong way round, low 40 and high -40. The library must get them in
    // order, and each restitution has to travel with its angle: -40 with 0.2 becomes the low end.
    joint.SetLowAngularXLimit(SoftJointLimit{40.0f, 0.1f, 0, 0});
    joint.SetHighAngularXLimit(SoftJointLimit{-40.0f, 0.2f, 0, 0});
    joint.SetLinearLimit(SoftJointLimit{2.0f, 0, 0, 0});
    joint.SetAngularYLimit(SoftJointLimit{10.0f, 0, 0, 0});
    joint.SetAngularZLimit(SoftJointLimit{20.0f, 0, 0, 0});
    joint.SetProjectionAngle(180.0f);
    joint.SetProjectionDistance(0.5f);
    joint.SetProjectionMode(1);
    joint.SetAngularYMotion(0);
    joint.SetAngularXMotion(1);
    // The four values are the mode, spring, damper and force limit. The last one is read back
    // below as forceLimit 3.
    joint.SetXDrive(JointDrive{3, 1.0f, 2.0f, 3.0f});
    joint.SetRotationDriveMode(5);
    px::D6JointDesc d = Saved<px::D6JointDesc>(joint);
    // Angles are compared exactly with Rad, so the component must convert them with the same
    // arithmetic. Lengths such as the linear limit and the projection distance pass through
    // unchanged.
    EXPECT_EQ(d.twistLimit.low.value, Rad(-40.0f));
    EXPECT_EQ(d.twistLimit.low.restitution, 0.2f);
    EXPECT_EQ(d.twistLimit.high.value, Rad(40.0f));
    EXPECT_EQ(d.linearLimit.value, 2.0f);
    EXPECT_EQ(d.swing1Limit.value, Rad(10.0f)) << "swing 1 from the angular Y fields";
    EXPECT_EQ(d.swing2Limit.value, Rad(20.0f));
    EXPECT_EQ(d.swing1Motion, 0);
    EXPECT_EQ(d.twistMotion, 1);
    EXPECT_FLOAT_EQ(d.projectionAngle, 3.14159265f);
    EXPECT_EQ(d.projectionDistance, 0.5f);
    EXPECT_EQ(d.projectionMode, 1);
    EXPECT_EQ(d.xDrive.driveType, 3);
    EXPECT_EQ(d.xDrive.forceLimit, 3.0f);
    EXPECT_EQ(d.flags, px::u32(px::kD6SlerpDrive)) << "mode 5 as 1";
    joint.SetRotationDriveMode(0);
    EXPECT_EQ(Saved<px::D6JointDesc>(joint).flags, 0u);
}

TEST_F(ConfigurableJointTest, InWorldSpaceTheAxisIsAWorldDirectionAndTheOwnBodyTakesTheSecondSlot) {
    Rigidbody& body = Box(Vector3f(1, 2, 3));
    // The body is turned before the joint is added, so that the world's axes and the body's axes
    // differ when the frames are worked out.
    TransformOf(body).SetRotation(Turn(Vector3f(0, 1, 0), 90.0f));
    ConfigurableJoint& joint = AddJoint<ConfigurableJoint>(body.GetGameObject());
    joint.SetAxis(Vector3f(0, 0, 1));
    joint.SetConfiguredInWorldSpace(true);
    EXPECT_NE(joint.GetLibraryJoint(), nullptr);
    const px::D6JointDesc d = Saved<px::D6JointDesc>(joint);
    // Changing the space of a live joint swaps the actor slots, which takes a new library joint. A
    // count of 1 shows that the old one was not left in the scene.
    EXPECT_EQ(GetDynamicsScene()->getNbJoints(), 1u) << "released and built again";
    EXPECT_EQ(d.actor[0], nullptr);
    EXPECT_EQ(d.actor[1], body.GetActor());
    EXPECT_VEC_NEAR(FromPx(d.localAxis[0]), Vector3f(0, 0, 1), 1e-5f); // world z in the world slot
    // In the body's frame, turned 90 degrees about y, world z is local -x.
    EXPECT_VEC_NEAR(FromPx(d.localAxis[1]), Vector3f(-1, 0, 0), 1e-5f);
    // A Create on the live joint leaves its frames as they are.
    joint.Create();
    const px::D6JointDesc again = Saved<px::D6JointDesc>(joint);
    EXPECT_VEC_NEAR(FromPx(again.localAxis[1]), Vector3f(-1, 0, 0), 1e-5f);
    EXPECT_VEC_NEAR(FromPx(again.localAxis[0]), Vector3f(0, 0, 1), 1e-5f);

    // Switched on an inactive component: no joint until activation.
    body.GetGameObject().Deactivate();
    joint.SetConfiguredInWorldSpace(false);
    EXPECT_EQ(joint.GetLibraryJoint(), nullptr);
    EXPECT_EQ(GetDynamicsScene()->getNbJoints(), 0u);
    body.GetGameObject().Activate();
    // Back in local space the own body returns to slot 0, so activation used the setting stored
    // while there was no joint.
    EXPECT_EQ(Saved<px::D6JointDesc>(joint).actor[0], body.GetActor());
}

TEST_F(ConfigurableJointTest, TargetsAreStoredAndPassedAndUpdatesKeepOrReplaceTheJoint) {
    Rigidbody& body = Box(Vector3f(0, 0, 0));
    // The body is inactive while the joint is added and given its target, so the velocity can only
    // be stored at first. Activation then has to hand it to the library.
    body.GetGameObject().Deactivate();
    ConfigurableJoint& joint = AddJoint<ConfigurableJoint>(body.GetGameObject());
    joint.SetTargetVelocity(Vector3f(1, 2, 3));
    EXPECT_EQ(joint.GetTargetVelocity(), Vector3f(1, 2, 3));
    body.GetGameObject().Activate();
    EXPECT_VEC_NEAR(FromPx(Saved<px::D6JointDesc>(joint).driveLinearVelocity), Vector3f(1, 2, 3), 0.0f);
    // The mark left by earlier changes is cleared, so the check below sees only what the three
    // target setters do.
    joint.SetPersistentMarks(false);
    joint.SetTargetPosition(Vector3f(4, 5, 6));
    joint.SetTargetRotation(Quaternionf(0, 0, 0, 1));
    joint.SetTargetAngularVelocity(Vector3f(0, 0, 1));
    EXPECT_FALSE(Dirty(joint)) << "the target setters mark nothing";
    EXPECT_VEC_NEAR(FromPx(Saved<px::D6JointDesc>(joint).drivePosition), Vector3f(4, 5, 6), 0.0f);

    // In place on a simulating joint, frames unchanged.
    px::Joint* live = joint.GetLibraryJoint();
    const px::D6JointDesc before = Saved<px::D6JointDesc>(joint);
    // The same pointer afterwards proves an update in place. The anchor in slot 1 must not be
    // worked out again from the current pose, as that would shift the joint's rest position.
    joint.SetXMotion(0);
    EXPECT_EQ(joint.GetLibraryJoint(), live);
    const px::D6JointDesc after = Saved<px::D6JointDesc>(joint);
    EXPECT_EQ(after.xMotion, 0);
    EXPECT_VEC_NEAR(FromPx(after.localAnchor[1]), FromPx(before.localAnchor[1]), 0.0f);

    // A joint that does not simulate only stores; Create replaces a broken one.
    Rigidbody& other = Box(Vector3f(3, 0, 0));
    joint.SetConnectedBody(&other);
    // Deactivating the connected body breaks the library joint, but the component still holds it.
    // That gives the state needed here: a joint that exists and doesn't simulate.
    other.GetGameObject().Deactivate();
    ASSERT_EQ(joint.GetLibraryJoint()->getState(), px::kJointBroken);
    joint.SetYMotion(0);
    EXPECT_EQ(joint.GetYMotion(), 0);
    // The component already answers 0, while the broken joint still has the free motion, 2, it was
    // made with.
    EXPECT_EQ(Saved<px::D6JointDesc>(joint).yMotion, 2) << "only stored";
    joint.Create();
    ASSERT_NE(joint.GetLibraryJoint(), nullptr);
    EXPECT_EQ(joint.GetLibraryJoint()->getState(), px::kJointSimulating);
    EXPECT_EQ(Saved<px::D6JointDesc>(joint).yMotion, 0);
    // The broken joint must be released when it is replaced, or two would be counted.
    EXPECT_EQ(GetDynamicsScene()->getNbJoints(), 1u);
}

TEST_F(ConfigurableJointTest, LockedHoldFreeMovesLimitedStopsAndADrivePulls) {
    struct Case {
        const char* name;
        int yMotion;
        float limit;
        int driveMode;
        float targetY;
        float expectLow, expectHigh; // the body's drop along y
    } cases[] = {
        {"locked", 0, 0, 0, 0, -0.02f, 0.02f},
        {"free", 2, 0, 0, 0, -10.0f, -2.0f},
        {"limited", 1, 0.5f, 0, 0, -0.56f, -0.44f},
        {"driven", 2, 0, 1, 1.0f, 0.7f, 1.1f},
    };
    float x = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own place, at x = 3, 6, 9 and 12, so bodies left over from earlier
        // rows don't touch the new one.
        Rigidbody& body = Box(Vector3f(x += 3.0f, 5, 0));
        ConfigurableJoint& joint = AddJoint<ConfigurableJoint>(body.GetGameObject());
        joint.SetAnchor(Vector3f(0, 0, 0));
        // Everything except y is locked, so the height alone shows what the row's settings do.
        joint.SetXMotion(0);
        joint.SetZMotion(0);
        joint.SetAngularXMotion(0);
        joint.SetAngularYMotion(0);
        joint.SetAngularZMotion(0);
        joint.SetYMotion(c.yMotion);
        joint.SetLinearLimit(SoftJointLimit{c.limit, 0, 0, 0});
        // The spring values are the same in every row. With drive mode 0 they must have no effect,
        // which the first three rows rely on.
        joint.SetYDrive(JointDrive{c.driveMode, 300.0f, 40.0f, 1000.0f});
        joint.SetTargetPosition(Vector3f(0, c.targetY, 0));
        Steps(60);
        // Signed despite its name: negative is below the start at y = 5, and the driven row ends
        // positive.
        const float drop = body.GetPosition().y - 5.0f;
        EXPECT_GT(drop, c.expectLow);
        EXPECT_LT(drop, c.expectHigh);
        EXPECT_NEAR(body.GetPosition().x, x, 0.02f);
    }
}
