// The spring joint: its ordered distances and flags reach the library by Create and by the
// setters, it starts at distance 0, and it pulls back only outside its range.
#include "JointFixture.h"

#include "physics/SpringJoint.h"

using Kelvo::SpringJoint;

class SpringJointTest : public JointTest_ {};

TEST_F(SpringJointTest, DistancesReachTheLibraryOrderedWithTheFlags) {
    Rigidbody& body = Box(Vector3f(0, 0, 0));
    SpringJoint& spring = AddJoint<SpringJoint>(body.GetGameObject());
    EXPECT_EQ(spring.GetMinDistance(), 0.0f);
    EXPECT_EQ(spring.GetMaxDistance(), 0.5f);
    EXPECT_EQ(spring.GetSpring(), 2.0f);
    EXPECT_EQ(spring.GetDamper(), 0.2f);
    px::DistanceJointDesc d = Saved<px::DistanceJointDesc>(spring);
    EXPECT_EQ(d.flags, 7u);
    EXPECT_EQ(d.spring.spring, 2.0f);
    EXPECT_EQ(d.spring.damper, 0.2f);

    spring.SetMinDistance(3.0f);
    d = Saved<px::DistanceJointDesc>(spring);
    EXPECT_EQ(d.minDistance, 0.5f);
    EXPECT_EQ(d.maxDistance, 3.0f);
    spring.SetMaxDistance(1.0f);
    d = Saved<px::DistanceJointDesc>(spring);
    EXPECT_EQ(d.minDistance, 1.0f);
    EXPECT_EQ(d.maxDistance, 3.0f);

    // Create keeps a saved descriptor's other flags and its spring target.
    d.flags = 64;
    d.spring.targetValue = 0.25f;
    spring.GetLibraryJoint()->loadFromDesc(d);
    spring.SetDamper(0.7f);
    spring.Create();
    d = Saved<px::DistanceJointDesc>(spring);
    EXPECT_EQ(d.flags, 64u | 7u);
    EXPECT_EQ(d.spring.targetValue, 0.25f);
    EXPECT_EQ(d.spring.damper, 0.7f);
    EXPECT_EQ(d.minDistance, 1.0f);
    EXPECT_EQ(d.maxDistance, 3.0f);
    // Both anchors at one point: the body sits at the origin.
    EXPECT_VEC_NEAR(FromPx(d.localAnchor[1]), FromPx(d.localAnchor[0]), 1e-6f);
}

TEST_F(SpringJointTest, ASpringJointNeverActivatedOnlyStores) {
    Rigidbody& body = Box(Vector3f(0, 0, 0));
    body.GetGameObject().Deactivate();
    SpringJoint& spring = AddJoint<SpringJoint>(body.GetGameObject());
    spring.SetSpring(9.0f);
    spring.SetMinDistance(1.0f);
    EXPECT_EQ(spring.GetSpring(), 9.0f);
    EXPECT_EQ(spring.GetLibraryJoint(), nullptr);
    EXPECT_EQ(GetDynamicsScene()->getNbJoints(), 0u);
}

TEST_F(SpringJointTest, ABodyPastTheMaximumIsPulledBackAndOneInsideFeelsNothing) {
    physics->SetGravity(Vector3f(0, 0, 0));
    Rigidbody& anchor = Box(Vector3f(0, 0, 0));
    anchor.SetIsKinematic(true);
    Rigidbody& body = Box(Vector3f(2, 0, 0));
    SpringJoint& spring = AddJoint<SpringJoint>(body.GetGameObject());
    spring.SetAnchor(Vector3f(0, 0, 0));
    spring.SetMinDistance(0.0f);
    spring.SetMaxDistance(1.0f);
    spring.SetSpring(40.0f);
    spring.SetDamper(4.0f);
    spring.SetConnectedBody(&anchor);
    // The anchors start together: distance 0 is inside the range.
    Steps(20);
    EXPECT_VEC_NEAR(body.GetPosition(), Vector3f(2, 0, 0), 1e-4f);
    body.SetVelocity(Vector3f(4, 0, 0));
    float farthest = 0.0f;
    for (int i = 0; i < 150; ++i) {
        Steps(1);
        farthest = std::max(farthest, body.GetPosition().x - 2.0f);
    }
    EXPECT_GT(farthest, 1.0f);
    EXPECT_LT(farthest, 2.5f) << "pulled back";
    EXPECT_LT(body.GetPosition().x - 2.0f, 1.2f);
    EXPECT_LT(std::fabs(body.GetVelocity().x), 1.5f);
}
