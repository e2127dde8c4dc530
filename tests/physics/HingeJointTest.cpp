// The hinge joint: its records reach the library in radians with the use flags, the flag
// setters change one bit of the live joint, and a pendulum, a motor, limits and a spring move.
#include "JointFixture.h"

#include "physics/HingeJoint.h"

#include <cmath>

using Kelvo::HingeJoint;

class HingeJointTest : public JointTest_ {
protected:
    // A bar of length 2 hanging from the world at its top, axis z; turned by degrees.
    HingeJoint& Pendulum(float degrees, const Vector3f& at = Vector3f(0, 5, 0)) {
        Rigidbody& bar = Box(at, Vector3f(0.2f, 2, 0.2f));
        TransformOf(bar).SetRotation(Turn(Vector3f(0, 0, 1), degrees));
        HingeJoint& hinge = AddJoint<HingeJoint>(bar.GetGameObject());
        hinge.SetAxis(Vector3f(0, 0, 1));
        hinge.SetAnchor(Vector3f(0, 0.5f, 0));
        return hinge;
    }
};

TEST_F(HingeJointTest, RecordsReachTheLibraryInRadiansAndTheFlagsFollowTheUseFlags) {
    Rigidbody& body = Box(Vector3f(0, 0, 0));
    HingeJoint& hinge = AddJoint<HingeJoint>(body.GetGameObject());
    JointLimits limits;
    limits.min = 30.0f;
    limits.minBounce = 0.5f;
    limits.max = -30.0f;
    hinge.SetLimits(limits);
    hinge.SetSpring(JointSpring{4.0f, 1.0f, 90.0f});
    hinge.SetMotor(JointMotor{180.0f, 7.0f, 0});
    hinge.SetUseLimits(true);
    hinge.SetUseSpring(true);
    hinge.Create();
    px::RevoluteJointDesc d = Saved<px::RevoluteJointDesc>(hinge);
    EXPECT_EQ(d.limit.low.value, Rad(-30.0f));
    EXPECT_EQ(d.limit.high.value, Rad(30.0f));
    EXPECT_EQ(d.limit.high.restitution, 0.5f);
    EXPECT_FLOAT_EQ(d.spring.targetValue, 1.5707964f);
    EXPECT_FLOAT_EQ(d.motor.velTarget, 3.14159265f) << "the unused motor is passed";
    EXPECT_EQ(d.motor.maxForce, 7.0f);
    EXPECT_EQ(d.flags, px::u32(px::kRevoluteLimitEnabled | px::kRevoluteSpringEnabled)) << "no motor bit";

    // A use flag on the live joint changes its own bit only.
    hinge.GetLibraryJoint()->isRevoluteJoint()->setFlags(d.flags | 64);
    hinge.SetUseMotor(true);
    EXPECT_EQ(hinge.GetLibraryJoint()->isRevoluteJoint()->getFlags(), px::u32(1 | 2 | 4 | 64));
    hinge.SetUseSpring(false);
    EXPECT_EQ(hinge.GetLibraryJoint()->isRevoluteJoint()->getFlags(), px::u32(1 | 2 | 64));
    // Create replaces the flags wholesale.
    hinge.Create();
    EXPECT_EQ(Saved<px::RevoluteJointDesc>(hinge).flags, px::u32(1 | 2));
}

TEST_F(HingeJointTest, AnglesAndSpeedsAreZeroWithoutALibraryJoint) {
    HingeJoint& hinge = Pendulum(30.0f);
    Steps(10);
    EXPECT_NE(hinge.GetAngle(), 0.0f);
    hinge.GetGameObject().Deactivate();
    EXPECT_EQ(hinge.GetAngle(), 0.0f);
    EXPECT_EQ(hinge.GetVelocity(), 0.0f);
}

TEST_F(HingeJointTest, APendulumSwingsAndAMotorLimitsAndASpringMoveIt) {
    // Started 30 degrees off the vertical, it swings through to about -30.
    HingeJoint& pendulum = Pendulum(30.0f);
    EXPECT_NEAR(pendulum.GetAngle(), 0.0f, 0.5f) << "the creation pose is angle 0";
    float lowest = 0.0f;
    for (int i = 0; i < 60; ++i) {
        Steps(1);
        lowest = std::min(lowest, pendulum.GetAngle());
    }
    EXPECT_LT(lowest, -45.0f);
    EXPECT_GT(lowest, -70.0f);

    // Bodies turned about their centre, in no gravity.
    physics->SetGravity(Vector3f(0, 0, 0));
    struct Case {
        const char* name;
        bool motor, limits, spring;
        float angle, velocity; // NAN: not checked
    } cases[] = {{"motor", true, false, false, NAN, 90.0f},
                 {"limited motor", true, true, false, 20.0f, 0.0f},
                 {"spring", false, false, true, 45.0f, 0.0f}};
    float x = 10.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rigidbody& wheel = Box(Vector3f(x += 3.0f, 0, 0));
        HingeJoint& hinge = AddJoint<HingeJoint>(wheel.GetGameObject());
        hinge.SetAxis(Vector3f(0, 0, 1));
        hinge.SetAnchor(Vector3f(0, 0, 0));
        hinge.SetMotor(JointMotor{90.0f, 50.0f, 0});
        JointLimits limits;
        limits.min = -20.0f;
        limits.max = 20.0f;
        hinge.SetLimits(limits);
        hinge.SetSpring(JointSpring{30.0f, 4.0f, 45.0f});
        hinge.SetUseMotor(c.motor);
        hinge.SetUseLimits(c.limits);
        hinge.SetUseSpring(c.spring);
        Steps(150);
        if (!std::isnan(c.angle)) {
            EXPECT_NEAR(hinge.GetAngle(), c.angle, 2.0f);
        }
        EXPECT_NEAR(hinge.GetVelocity(), c.velocity, 2.0f);
    }
}
