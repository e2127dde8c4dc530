// The character joint: its twist and swing limits reach the library converted and ordered,
// the consistency check clamps them, its frame stays orthonormal, the drive keeps the live
// limits, the target rotation is expressed in the joint's space, and the limits hold.
#include "JointFixture.h"

#include "physics/CharacterJoint.h"

using Kelvo::CharacterJoint;

class CharacterJointTest : public JointTest_ {};

TEST_F(CharacterJointTest, TwistAndSwingLimitsReachTheLibraryConvertedAndOrdered) {
    Rigidbody& body = Box(Vector3f(0, 0, 0));
    CharacterJoint& joint = AddJoint<CharacterJoint>(body.GetGameObject());
    // Low and high are given the wrong way round, and each field has its own value, so the test
    // shows that whole limits are swapped: low ends as -30 with 0.4, 0.5 and 0.6, high as 50 with
    // 0.1, 0.2 and 0.3.
    joint.SetLowTwistLimit(SoftJointLimit{50.0f, 0.1f, 0.2f, 0.3f});
    joint.SetHighTwistLimit(SoftJointLimit{-30.0f, 0.4f, 0.5f, 0.6f});
    joint.SetSwing1Limit(SoftJointLimit{25.0f, 0.7f, 0, 0});
    joint.Create();
    // Read back from the library's joint, not from the component's own fields.
    const px::D6JointDesc d = Saved<px::D6JointDesc>(joint);
    EXPECT_EQ(d.twistLimit.low.value, Rad(-30.0f));
    EXPECT_EQ(d.twistLimit.low.restitution, 0.4f);
    EXPECT_EQ(d.twistLimit.low.spring, 0.5f);
    EXPECT_EQ(d.twistLimit.low.damping, 0.6f);
    EXPECT_EQ(d.twistLimit.high.value, Rad(50.0f));
    EXPECT_EQ(d.twistLimit.high.damping, 0.3f);
    EXPECT_EQ(d.swing1Limit.value, Rad(25.0f));
    EXPECT_EQ(d.swing1Limit.restitution, 0.7f);
    EXPECT_EQ(d.xMotion, px::kD6MotionLocked);
    EXPECT_EQ(d.twistMotion, px::kD6MotionLimited);
    EXPECT_EQ(d.swing2Motion, px::kD6MotionLimited);
    EXPECT_EQ(d.flags, px::u32(px::kD6SlerpDrive));
    EXPECT_EQ(d.slerpDrive.driveType, 0) << "no way sets the drive on";
    // One field is checked on each of the three drives: the spring on slerp, the damping on twist
    // and the force limit on swing.
    EXPECT_EQ(d.slerpDrive.spring, 50.0f);
    EXPECT_EQ(d.twistDrive.damping, 5.0f);
    EXPECT_EQ(d.swingDrive.forceLimit, 20.0f);

    // The drive on the live joint keeps its limits and limited motions.
    joint.SetRotationDrive(JointDrive{1, 9.0f, 8.0f, 7.0f});
    const px::D6JointDesc after = Saved<px::D6JointDesc>(joint);
    EXPECT_EQ(after.twistLimit.low.value, Rad(-30.0f));
    EXPECT_EQ(after.swing1Limit.value, Rad(25.0f));
    EXPECT_EQ(after.swing1Motion, px::kD6MotionLimited);
    EXPECT_EQ(after.slerpDrive.spring, 9.0f);
    EXPECT_EQ(after.slerpDrive.driveType, 0);
}

TEST_F(CharacterJointTest, TheConsistencyCheckClampsOnlyTheLimits) {
    Kelvo::GameObject& go = MakeObject(Vector3f(0, 0, 0));
    CharacterJoint& joint = AddJoint<CharacterJoint>(go);
    // Twist limits are held to -180 to 180 and swing limits to 0 to 180, so -200 becomes -180 and
    // the swing of -10 becomes 0. The bouncyness of 3 lies outside the limit angle and is left as
    // it is.
    joint.SetLowTwistLimit(SoftJointLimit{-200.0f, 3.0f, 0, 0});
    joint.SetHighTwistLimit(SoftJointLimit{190.0f, 0, 0, 0});
    joint.SetSwing1Limit(SoftJointLimit{-10.0f, 0, 0, 0});
    joint.SetSwing2Limit(SoftJointLimit{181.0f, 0, 0, 0});
    joint.CheckConsistency();
    EXPECT_EQ(joint.GetLowTwistLimit().limit, -180.0f);
    EXPECT_EQ(joint.GetLowTwistLimit().bouncyness, 3.0f);
    EXPECT_EQ(joint.GetHighTwistLimit().limit, 180.0f);
    EXPECT_EQ(joint.GetSwing1Limit().limit, 0.0f);
    EXPECT_EQ(joint.GetSwing2Limit().limit, 180.0f);
}

TEST_F(CharacterJointTest, ASwingAxisAlongTheAxisStillGivesAnOrthonormalFrame) {
    Rigidbody& body = Box(Vector3f(0, 0, 0));
    CharacterJoint& joint = AddJoint<CharacterJoint>(body.GetGameObject());
    // The cross product of two parallel vectors is zero, so a normal built from it alone would
    // have no length. The joint has to choose another direction, and the length checks below would
    // show it if it did not.
    joint.SetSwingAxis(Vector3f(2, 0, 0));
    const px::D6JointDesc d = Saved<px::D6JointDesc>(joint);
    const Vector3f axis = FromPx(d.localAxis[0]), normal = FromPx(d.localNormal[0]);
    EXPECT_NEAR(Magnitude(axis), 1.0f, 1e-5f);
    EXPECT_NEAR(Magnitude(normal), 1.0f, 1e-5f);
    EXPECT_NEAR(Dot(axis, normal), 0.0f, 1e-5f);
    const Quaternionf q = joint.GetConfigurationRotation();
    EXPECT_NEAR(Dot(q, q), 1.0f, 1e-4f) << "a rotation: the basis is right-handed";
}

TEST_F(CharacterJointTest, TheTargetRotationIsExpressedInTheJointsSpace) {
    Rigidbody& body = Box(Vector3f(0, 0, 0));
    TransformOf(body).SetRotation(Turn(Vector3f(0, 1, 0), 40.0f));
    CharacterJoint& joint = AddJoint<CharacterJoint>(body.GetGameObject());
    // An axis other than the default, together with the turned body, makes the joint's space
    // differ from the world's, so a missing or misordered factor in the product shows.
    joint.SetAxis(Vector3f(0, 0, 1));
    joint.Create();
    const Quaternionf conf = joint.GetConfigurationRotation();
    // The inverse of the target, carried into the joint's space and back out by the configuration
    // rotation. The conjugate stands for the inverse, which holds only for unit quaternions.
    auto expected = [&](const Quaternionf& target) { return conf * Conjugate(target) * Conjugate(conf); };
    // The Create ended with the world rotation as the target.
    px::Quat o = Saved<px::D6JointDesc>(joint).driveOrientation;
    Quaternionf e = expected(TransformOf(body).GetRotation());
    EXPECT_NEAR(o.x, e.x, 1e-5f);
    EXPECT_NEAR(o.w, e.w, 1e-5f);
    const Quaternionf target = Turn(Vector3f(1, 0, 0), 25.0f);
    // Scaling by 2 keeps the same turn but gives length 2; the stored target and the library's
    // orientation must both match the unit one.
    joint.SetTargetRotation(target * 2.0f);
    EXPECT_NEAR(joint.GetTargetRotation().x, target.x, 1e-6f) << "stored normalised";
    o = Saved<px::D6JointDesc>(joint).driveOrientation;
    e = expected(target);
    EXPECT_NEAR(o.x, e.x, 1e-5f);
    EXPECT_NEAR(o.y, e.y, 1e-5f);
    EXPECT_NEAR(o.z, e.z, 1e-5f);
    EXPECT_NEAR(o.w, e.w, 1e-5f);
    // The cached rotation stays while the frames do.
    TransformOf(body).SetRotation(Turn(Vector3f(0, 1, 0), 80.0f));
    joint.SetTargetRotation(target);
    // Compared exactly, since the cached value must be reused and not worked out again from the
    // body's new turn of 80 degrees.
    EXPECT_EQ(joint.GetConfigurationRotation().y, conf.y);

    // Without a library joint the target is still stored.
    body.GetGameObject().Deactivate();
    joint.SetTargetRotation(Turn(Vector3f(0, 0, 1), 10.0f));
    EXPECT_NEAR(joint.GetTargetRotation().z, Turn(Vector3f(0, 0, 1), 10.0f).z, 1e-6f);
    joint.SetTargetAngularVelocity(Vector3f(1, 2, 3));
    EXPECT_EQ(joint.GetTargetAngularVelocity(), Vector3f(1, 2, 3));
}

TEST_F(CharacterJointTest, TwistAndSwingStayWithinTheirLimitsUnderLoad) {
    // A limb hangs sideways from the world at its end, its axis along the limb: the swing
    // limit of 20 degrees holds it up against its weight.
    Rigidbody& limb = Box(Vector3f(1, 5, 0), Vector3f(2, 0.3f, 0.3f));
    CharacterJoint& joint = AddJoint<CharacterJoint>(limb.GetGameObject());
    // The anchor is in the limb's local space: -0.5 times the length of 2 is -1, which puts it at
    // the world point (0, 5, 0).
    joint.SetAnchor(Vector3f(-0.5f, 0, 0));
    joint.SetSwingAxis(Vector3f(0, 1, 0));
    // Both swings get the same limit, so the bound holds whichever of the two axes the weight
    // turns the limb about.
    joint.SetSwing1Limit(SoftJointLimit{20.0f, 0, 0, 0});
    joint.SetSwing2Limit(SoftJointLimit{20.0f, 0, 0, 0});
    Steps(100);
    const Vector3f along = limb.GetRotation() * Vector3f(1, 0, 0);
    // The limb starts along world x, so the dot product is the cosine of its tilt. Rounding can
    // lift it slightly above 1, where acos gives no number, hence the min.
    const float degrees = std::acos(std::min(1.0f, Dot(along, Vector3f(1, 0, 0)))) * 180.0f / 3.14159265f;
    // The 4 degrees above the limit leave room for the solver to give a little under load. The
    // lower bound after it makes sure the limb really sagged, as a rigidly held one would pass
    // this check too.
    EXPECT_LT(degrees, 24.0f);
    EXPECT_GT(degrees, 10.0f) << "it sags down to the limit";
    // The swing must come from turning about the anchor, so the anchored end has to stay where it
    // was.
    EXPECT_VEC_NEAR(TransformOf(limb).TransformPoint(Vector3f(-0.5f, 0, 0)), Vector3f(0, 5, 0), 0.05f);
}
