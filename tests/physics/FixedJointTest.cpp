// The fixed joint: a D6 joint with every motion locked that keeps two bodies' relative pose,
// and whose anchor can move on a live joint.
#include "JointFixture.h"

#include "physics/FixedJoint.h"

using Kelvo::FixedJoint;

// Adds nothing to JointTest_. The joint's behaviour is checked both in the descriptor read back
// through Saved and in the poses after simulated steps.
class FixedJointTest : public JointTest_ {};

TEST_F(FixedJointTest, TwoWeldedBodiesKeepTheirRelativePoseUnderLoad) {
    Rigidbody& top = Box(Vector3f(0, 5, 0));
    Rigidbody& side = Box(Vector3f(1.5f, 4, 0), Vector3f(0.5f, 0.5f, 0.5f));
    // Turned before the weld is added, so the 30 degrees are part of the relative pose that it
    // keeps.
    TransformOf(side).SetRotation(Turn(Vector3f(0, 1, 0), 30.0f));
    // With no connected body this joint ties the top box to the world. Without it the welded pair
    // would fall together.
    FixedJoint& hold = AddJoint<FixedJoint>(top.GetGameObject());
    FixedJoint& weld = AddJoint<FixedJoint>(side.GetGameObject());
    weld.SetConnectedBody(&top);
    const px::D6JointDesc d = Saved<px::D6JointDesc>(weld);
    for (int motion : {d.xMotion, d.yMotion, d.zMotion, d.swing1Motion, d.swing2Motion, d.twistMotion})
        EXPECT_EQ(motion, px::kD6MotionLocked);
    EXPECT_EQ(d.actor[1], top.GetActor());
    Steps(60);
    EXPECT_VEC_NEAR(top.GetPosition(), Vector3f(0, 5, 0), 0.05f);
    const Vector3f offset = top.GetRotation() * Vector3f(0, 0, 0) + side.GetPosition() - top.GetPosition();
    // The starting offset: (1.5, 4, 0) less (0, 5, 0).
    EXPECT_VEC_NEAR(offset, Vector3f(1.5f, -1, 0), 0.05f);
    // A quaternion and its negative are the same rotation, so a dot product of -1 is as good as 1.
    EXPECT_NEAR(std::fabs(Dot(side.GetRotation(), Turn(Vector3f(0, 1, 0), 30.0f))), 1.0f, 1e-3f);
    EXPECT_NE(hold.GetLibraryJoint(), nullptr);
}

TEST_F(FixedJointTest, MovingTheAnchorOfALiveJointRecomputesOnlyTheAnchors) {
    Rigidbody& body = Box(Vector3f(0, 1, 0));
    FixedJoint& weld = AddJoint<FixedJoint>(body.GetGameObject());
    px::Joint* live = weld.GetLibraryJoint();
    const px::D6JointDesc before = Saved<px::D6JointDesc>(weld);
    weld.SetAnchor(Vector3f(0, 2, 0));
    const px::D6JointDesc after = Saved<px::D6JointDesc>(weld);
    EXPECT_EQ(weld.GetLibraryJoint(), live);
    EXPECT_VEC_NEAR(FromPx(after.localAnchor[0]), Vector3f(0, 2, 0), 1e-5f);
    // Slot 1 is the world here: the body at y = 1 plus the local anchor at 2 gives 3.
    EXPECT_VEC_NEAR(FromPx(after.localAnchor[1]), Vector3f(0, 3, 0), 1e-5f);
    // The zero tolerance shows that axes and normals were carried over, not worked out again.
    for (int i = 0; i < 2; ++i) {
        EXPECT_VEC_NEAR(FromPx(after.localAxis[i]), FromPx(before.localAxis[i]), 0.0f);
        EXPECT_VEC_NEAR(FromPx(after.localNormal[i]), FromPx(before.localNormal[i]), 0.0f);
    }
}
