// Joints: revolute, D6 and distance joints between a body and the world or two bodies, their
// motion, the breaks reported after a step, bodies released under a joint, descriptors.
#include "PxTestSupport.h"

#include <sdk/px/Joints.h>

#include <cmath>

using namespace pxtest;

namespace {

// Each break callback is stored as a copy of its facts, so a test can check them after stepping.
// The stored joint pointer identifies the joint but may dangle: when the callback answers true the
// joint is released, which is why the tests read the saved force and state and leave the pointer
// alone.
struct BreakLog : px::UserNotify {
    struct Entry {
        float force;
        px::Joint* joint;
        px::JointState state;
    };
    std::vector<Entry> entries;
    // Handed back from the callback: true has the broken joint released, false keeps it in the
    // scene until releaseJoint. A test may change it between steps.
    bool answer = true;
    bool onJointBreak(float breakingForce, px::Joint& joint) override {
        // The state has to be read here, during the callback, because after a true answer there
        // may be no joint left to ask.
        entries.push_back({breakingForce, &joint, joint.getState()});
        return answer;
    }
    void onWake(px::Actor**, px::u32) override {}
    void onSleep(px::Actor**, px::u32) override {}
};

// The body hangs from the world at the anchor (world), the frames axis z, normal x.
template <class Desc> Desc ToWorld(px::Actor* body, const px::Vec3& anchor) {
    // Slot 1 gets no actor, so it stands for the world and its frame is given in world
    // coordinates, while slot 0 is in the body's own space.
    Desc d;
    d.actor[0] = body;
    const px::Vec3 p = body->getGlobalPosition();
    // Plain subtraction gives the anchor in body space only while the body is unrotated, so call
    // this before the body has turned. A body at (1, 0, 0) with its anchor at the origin gets (-1,
    // 0, 0).
    d.localAnchor[0] = px::Vec3(anchor.x - p.x, anchor.y - p.y, anchor.z - p.z);
    d.localAnchor[1] = anchor;
    for (int i = 0; i < 2; ++i) {
        // Both slots get the same axis and normal, again relying on an unrotated body. The two
        // frames then coincide at creation, so a new joint starts at angle zero. Tests wanting
        // another axis overwrite these fields after the call.
        d.localAxis[i] = px::Vec3(0, 0, 1);
        d.localNormal[i] = px::Vec3(1, 0, 0);
    }
    return d;
}

float Length(const px::Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
px::Vec3 Minus(const px::Vec3& a, const px::Vec3& b) { return px::Vec3(a.x - b.x, a.y - b.y, a.z - b.z); }

} // namespace

class PxJointTest : public PxFixture {
protected:
    // Null comes back when the scene refuses the descriptor, so callers assert on the result
    // before using it. The revolute view is the same joint, and it is released through the scene
    // like others.
    px::RevoluteJoint* Hinge(px::Actor* body, const px::Vec3& anchor, px::u32 flags = 0) {
        px::RevoluteJointDesc d = ToWorld<px::RevoluteJointDesc>(body, anchor);
        d.flags = flags;
        px::Joint* joint = scene->createJoint(d);
        return joint ? joint->isRevoluteJoint() : nullptr;
    }
};

TEST_F(PxJointTest, PendulumSwingsAboutTheAxisAndKeepsItsAnchor) {
    px::Actor* bob = Body(px::Vec3(1, 0, 0), 0.1f);
    px::RevoluteJoint* hinge = Hinge(bob, px::Vec3(0, 0, 0));
    ASSERT_NE(hinge, nullptr);
    EXPECT_EQ(scene->getNbJoints(), 1u);
    EXPECT_EQ(hinge->getState(), px::kJointSimulating);
    EXPECT_NEAR(hinge->getAngle(), 0.0f, 1e-4f);
    Step(15);
    // Falling from the horizontal turns the bob about -z: the angle goes negative.
    EXPECT_LT(hinge->getAngle(), -0.3f);
    EXPECT_LT(hinge->getVelocity(), -1.0f);
    const px::Vec3 p = bob->getGlobalPosition();
    EXPECT_NEAR(Length(p), 1.0f, 0.02f) << "the bob stays on its circle";
    EXPECT_NEAR(p.z, 0.0f, 1e-3f) << "and in its plane";
    // The bob starts on the +x side at angle zero, so its polar angle about the origin should
    // equal the hinge angle directly. At (0.8, -0.6), for example, both would be about -0.64
    // radians. This ties the reported angle to the real motion of the body.
    EXPECT_NEAR(std::atan2(p.y, p.x), hinge->getAngle(), 0.02f);
}

TEST_F(PxJointTest, MotorLimitsAndSpringOfARevoluteJoint) {
    // Without gravity, and with each wheel centred on its anchor, the motor, limit and spring are
    // what can turn the wheel, so the final angle and velocity come from them.
    scene->setGravity(px::Vec3(0, 0, 0));
    struct Case {
        const char* name;
        px::u32 flags;
        float expectAngle; // NAN: not checked
        float expectVelocity;
    } cases[] = {
        {"motor", px::kRevoluteMotorEnabled, NAN, 2.0f},
        {"motor stopped by the limit", px::kRevoluteMotorEnabled | px::kRevoluteLimitEnabled, 0.5f, 0.0f},
        {"spring", px::kRevoluteSpringEnabled, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        px::Actor* wheel = Body(px::Vec3(0, 0, 0), 0.5f);
        px::RevoluteJoint* hinge = Hinge(wheel, px::Vec3(0, 0, 0), c.flags);
        ASSERT_NE(hinge, nullptr);
        // Motor, limits and spring are set in every case and only the flags differ, so each case
        // also checks that the features left disabled have no effect. The motor case, for
        // instance, must still turn at 2 although a limit of 0.5 has been stored.
        px::NxMotorDesc motor;
        motor.velTarget = 2.0f;
        motor.maxForce = 100.0f;
        hinge->setMotor(motor);
        px::NxJointLimitPairDesc limits;
        limits.low.value = -0.5f;
        limits.high.value = 0.5f;
        hinge->setLimits(limits);
        px::NxSpringDesc spring;
        spring.spring = 20.0f;
        spring.damper = 3.0f;
        // The target lies beyond the high limit of 0.5 on purpose: the spring case can settle at
        // 1.0 only if the limits, not enabled there, are ignored.
        spring.targetValue = 1.0f;
        hinge->setSpring(spring);
        Step(150);
        // A comparison with NAN is false, so EXPECT_NEAR would fail without this guard. The free
        // motor has no final angle to expect, since it keeps turning.
        if (!std::isnan(c.expectAngle)) {
            EXPECT_NEAR(hinge->getAngle(), c.expectAngle, 0.05f);
        }
        EXPECT_NEAR(hinge->getVelocity(), c.expectVelocity, 0.05f);
        // The joint must be released as well as the wheel: releasing an actor leaves its joint's
        // handle in the scene, and the count after the loop has to be zero.
        scene->releaseJoint(*hinge);
        scene->releaseActor(*wheel);
    }
    EXPECT_EQ(scene->getNbJoints(), 0u);
}

TEST_F(PxJointTest, LockedD6HoldsTwoBodiesTogetherUnderLoad) {
    px::Actor* top = Body(px::Vec3(0, 2, 0), 0.25f);
    px::Actor* hung = Body(px::Vec3(0.5f, 1, 0), 0.25f);
    px::D6JointDesc weld = ToWorld<px::D6JointDesc>(top, px::Vec3(0, 2, 0));
    weld.xMotion = weld.yMotion = weld.zMotion = px::kD6MotionLocked;
    weld.swing1Motion = weld.swing2Motion = weld.twistMotion = px::kD6MotionLocked;
    ASSERT_NE(scene->createJoint(weld), nullptr);
    // The copy keeps the locked motions and the axes, which suit both bodies because both start
    // unrotated. The actors and anchors must all be replaced, as those of the first weld refer to
    // the world.
    px::D6JointDesc pair = weld;
    pair.actor[0] = hung;
    pair.actor[1] = top;
    pair.localAnchor[0] = px::Vec3(0, 0, 0);
    // The hung body's centre seen from the top one: (0.5, 1, 0) minus (0, 2, 0) gives (0.5, -1,
    // 0). The sideways 0.5 is the lever through which gravity tries to turn the pair.
    pair.localAnchor[1] = px::Vec3(0.5f, -1, 0);
    ASSERT_NE(scene->createJoint(pair), nullptr);
    Step(50);
    const px::Vec3 offset = Minus(hung->getGlobalPosition(), top->getGlobalPosition());
    EXPECT_NEAR(offset.x, 0.5f, 0.03f);
    EXPECT_NEAR(offset.y, -1.0f, 0.03f);
    EXPECT_NEAR(top->getGlobalPosition().y, 2.0f, 0.03f);
    const px::Quat q = hung->getGlobalOrientation();
    // A quaternion and its negative are the same rotation, hence the absolute value. Near 1 means
    // little turn about any axis; the tolerance of 0.01 admits about 16 degrees, since the angle
    // is twice the arc cosine of 0.99.
    EXPECT_NEAR(std::fabs(q.w), 1.0f, 0.01f) << "no turn under the lever";
}

TEST_F(PxJointTest, D6FreeAndLimitedAxesAndAPositionDrive) {
    scene->setGravity(px::Vec3(0, -10, 0));
    struct Case {
        const char* name;
        int yMotion;
        float limit;
        int driveType;
        float expectY; // of the body, which starts at 0
    } cases[] = {
        {"free falls", px::kD6MotionFree, 0, 0, -5.0f},
        {"limited stops at the limit", px::kD6MotionLimited, 0.5f, 0, -0.5f},
        {"locked holds", px::kD6MotionLocked, 0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        px::Actor* body = Body(px::Vec3(0, 0, 0), 0.25f);
        px::D6JointDesc d = ToWorld<px::D6JointDesc>(body, px::Vec3(0, 0, 0));
        // The joint's x motion runs along the frames axis, so pointing that axis at world y makes
        // x the direction of gravity. The normal along world x puts the locked y motion there,
        // which the check on the body's x position relies on.
        for (int i = 0; i < 2; ++i) {
            d.localAxis[i] = px::Vec3(0, 1, 0);
            d.localNormal[i] = px::Vec3(1, 0, 0);
        }
        d.xMotion = c.yMotion; // along the axis: world y
        d.yMotion = d.zMotion = px::kD6MotionLocked;
        d.swing1Motion = d.swing2Motion = d.twistMotion = px::kD6MotionLocked;
        d.linearLimit.value = c.limit;
        px::Joint* joint = scene->createJoint(d);
        ASSERT_NE(joint, nullptr);
        Step(50);
        // Expected values below -1 are read as a bound and not as a target: the free body must
        // have fallen past -5, while the limited and locked ones must rest within 0.05 of their
        // values.
        if (c.expectY < -1.0f) {
            EXPECT_LT(body->getGlobalPosition().y, c.expectY);
        } else {
            EXPECT_NEAR(body->getGlobalPosition().y, c.expectY, 0.05f);
        }
        EXPECT_NEAR(body->getGlobalPosition().x, 0.0f, 0.01f);
        scene->releaseJoint(*joint);
        scene->releaseActor(*body);
    }

    // A position drive along a free axis pulls the body to its target, both ways.
    scene->setGravity(px::Vec3(0, 0, 0));
    for (float target : {1.5f, -1.0f}) {
        px::Actor* body = Body(px::Vec3(0, 0, 0), 0.25f);
        px::D6JointDesc d = ToWorld<px::D6JointDesc>(body, px::Vec3(0, 0, 0));
        // The x motion is not set here and must be free in a fresh descriptor, or the drive could
        // not move the body.
        d.yMotion = d.zMotion = px::kD6MotionLocked;
        d.swing1Motion = d.swing2Motion = d.twistMotion = px::kD6MotionLocked;
        d.xDrive.driveType = px::kD6DrivePosition;
        d.xDrive.spring = 50.0f;
        d.xDrive.damping = 10.0f;
        px::Joint* joint = scene->createJoint(d);
        ASSERT_NE(joint, nullptr);
        // The target is set on the live joint after creation, so the drive must pick it up from
        // the D6 view and not from the descriptor. Opposite signs in the two runs would expose a
        // drive that pushes one way or mirrors its axis.
        joint->isD6Joint()->setDrivePosition(px::Vec3(target, 0, 0));
        Step(250);
        // The axis is z: the drive moves the body along world z.
        EXPECT_NEAR(body->getGlobalPosition().z, target, 0.05f) << target;
        scene->releaseJoint(*joint);
        scene->releaseActor(*body);
    }
}

TEST_F(PxJointTest, DistanceJointPullsBackPastTheMaximumAndLeavesTheRangeAlone) {
    scene->setGravity(px::Vec3(0, 0, 0));
    px::Actor* body = Body(px::Vec3(0, 0, 0), 0.25f);
    px::DistanceJointDesc d = ToWorld<px::DistanceJointDesc>(body, px::Vec3(0, 0, 0));
    d.minDistance = 1.0f;
    d.maxDistance = 2.0f;
    d.flags = px::kDistanceMaxEnabled | px::kDistanceMinEnabled | px::kDistanceSpringEnabled;
    d.spring.spring = 50.0f;
    d.spring.damper = 5.0f;
    // ToWorld placed both anchors at the origin, a distance of 0 and below the minimum. Moving the
    // world anchor gives a starting distance of 1.5, between 1 and 2, where the spring must stay
    // idle.
    d.localAnchor[1] = px::Vec3(1.5f, 0, 0); // inside the range
    ASSERT_NE(scene->createJoint(d), nullptr);
    Step(20);
    EXPECT_NEAR(body->getGlobalPosition().x, 0.0f, 1e-5f) << "no force inside the range";
    // The world anchor is on the +x side, so moving along -x lengthens the distance. It reaches
    // the maximum of 2 when the body is at x = -0.5, and the spring has to act from there.
    body->setLinearVelocity(px::Vec3(-3, 0, 0)); // away from the anchor, past 2
    Step(200);
    // The body stays on the x axis to the left of the anchor, so a subtraction is enough for the
    // distance: x = -0.5 gives 2.
    const float distance = 1.5f - body->getGlobalPosition().x;
    EXPECT_LT(distance, 2.05f) << "pulled back";
    EXPECT_GT(distance, 1.0f);

    // Without the spring, stiff: it never gets far past the maximum.
    px::Actor* other = Body(px::Vec3(0, 5, 0), 0.25f);
    // Both anchors start at (0, 6, 0), a distance of 0, which is allowed because only the maximum
    // is enabled. The body therefore drops freely by 1.5 before the joint holds it.
    px::DistanceJointDesc stiff = ToWorld<px::DistanceJointDesc>(other, px::Vec3(0, 6, 0));
    stiff.maxDistance = 1.5f;
    stiff.flags = px::kDistanceMaxEnabled;
    ASSERT_NE(scene->createJoint(stiff), nullptr);
    // Gravity returns only now, since the spring checks above need a body free of other forces. It
    // acts on the first body too, whose position is no longer checked.
    scene->setGravity(px::Vec3(0, -10, 0));
    Step(100);
    // Its anchor, 1 above its centre, hangs 1.5 below the world's.
    EXPECT_NEAR(other->getGlobalPosition().y, 3.5f, 0.05f);
}

TEST_F(PxJointTest, ForcePastTheLimitBreaksTheJointOnceAfterTheStep) {
    BreakLog log;
    scene->setUserNotify(&log);
    struct Case {
        float maxForce, maxTorque;
        bool breaks;
    } cases[] = {{5.0f, px::kMaxReal, true},       // the weight is 10
                 {20.0f, px::kMaxReal, false},
                 {px::kMaxReal, px::kMaxReal, false},
                 {px::kMaxReal, 0.5f, true}};       // a lever of 1 carries a torque of 10
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxForce);
        // The log outlives the cases, so it is emptied for each one; otherwise an earlier break
        // would upset the count of one.
        log.entries.clear();
        px::Actor* weight = Body(px::Vec3(1, 0, 0), 0.3f);
        px::D6JointDesc d = ToWorld<px::D6JointDesc>(weight, px::Vec3(0, 0, 0));
        d.xMotion = d.yMotion = d.zMotion = px::kD6MotionLocked;
        d.swing1Motion = d.swing2Motion = d.twistMotion = px::kD6MotionLocked;
        d.maxForce = c.maxForce;
        d.maxTorque = c.maxTorque;
        px::Joint* joint = scene->createJoint(d);
        ASSERT_NE(joint, nullptr);
        Step(30);
        if (c.breaks) {
            // Exactly one entry over 30 steps shows that a break is reported once and not again on
            // later steps. In this branch the joint has been released by the true answer, so its
            // pointer must not be used or released again.
            ASSERT_EQ(log.entries.size(), 1u);
            EXPECT_EQ(log.entries[0].state, px::kJointBroken);
            // Only the case broken by force has its reported value checked: it must exceed the
            // limit of 5 and stay near the weight of 10. In the torque case maxForce is kMaxReal,
            // so this block is skipped.
            if (c.maxForce < 10.0f) {
                EXPECT_GT(log.entries[0].force, c.maxForce);
                EXPECT_LT(log.entries[0].force, 12.0f);
            }
            EXPECT_EQ(scene->getNbJoints(), 0u) << "the answer true released it";
        } else {
            EXPECT_TRUE(log.entries.empty());
            EXPECT_EQ(joint->getState(), px::kJointSimulating);
            EXPECT_NEAR(weight->getGlobalPosition().y, 0.0f, 0.02f);
            scene->releaseJoint(*joint);
        }
        scene->releaseActor(*weight);
    }

    // Answering false keeps the broken joint until it is released; it holds nothing.
    log.entries.clear();
    log.answer = false;
    // The body sits right on its anchor, so there is no lever and the break comes from force
    // alone: a weight of 10 against a limit of 1.
    px::Actor* weight = Body(px::Vec3(0, 0, 0), 0.1f);
    px::RevoluteJointDesc d = ToWorld<px::RevoluteJointDesc>(weight, px::Vec3(0, 0, 0));
    d.maxForce = 1.0f;
    px::Joint* joint = scene->createJoint(d);
    Step(10);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(scene->getNbJoints(), 1u);
    EXPECT_EQ(joint->getState(), px::kJointBroken);
    // A broken joint reports zero for its angle instead of one measured from the body, which is
    // falling by now.
    EXPECT_EQ(joint->isRevoluteJoint()->getAngle(), 0.0f);
    EXPECT_LT(weight->getGlobalPosition().y, -0.1f) << "falls free";
    // A broken joint takes new values and stays broken.
    d.maxForce = px::kMaxReal;
    joint->loadFromDesc(d);
    Step(2);
    EXPECT_EQ(joint->getState(), px::kJointBroken);
    EXPECT_EQ(log.entries.size(), 1u);
    scene->releaseJoint(*joint);
    // The scene was given the address of a local object, so it must be cleared before the log goes
    // out of scope.
    scene->setUserNotify(nullptr);
}

TEST_F(PxJointTest, ReleasingAnActorLeavesItsJointBrokenAndUnreported) {
    BreakLog log;
    scene->setUserNotify(&log);
    px::Actor* a = Body(px::Vec3(0, 0, 0), 0.25f);
    px::Actor* b = Body(px::Vec3(1, 0, 0), 0.25f);
    px::RevoluteJointDesc d = ToWorld<px::RevoluteJointDesc>(a, px::Vec3(0.5f, 0, 0));
    d.actor[1] = b;
    // The same world point as the first anchor: (0.5, 0, 0) minus the second body's centre (1, 0,
    // 0).
    d.localAnchor[1] = px::Vec3(-0.5f, 0, 0);
    px::Joint* joint = scene->createJoint(d);
    ASSERT_NE(joint, nullptr);
    Step(2);
    scene->releaseActor(*b);
    EXPECT_EQ(joint->getState(), px::kJointBroken);
    // The array starts with the opposite of the expected answer, so the checks pass only if
    // getActors writes both slots, including a null for the released body.
    px::Actor* actors[2] = {nullptr, a};
    joint->getActors(&actors[0], &actors[1]);
    EXPECT_EQ(actors[0], a);
    EXPECT_EQ(actors[1], nullptr);
    Step(5);
    EXPECT_TRUE(log.entries.empty());
    // Calls on a joint that has lost a body must still be accepted: the new limits must not
    // disturb it, and the velocity below reads as zero.
    joint->setBreakable(1.0f, 1.0f);
    EXPECT_EQ(joint->isRevoluteJoint()->getVelocity(), 0.0f);
    scene->releaseActor(*a);
    EXPECT_EQ(scene->getNbJoints(), 1u) << "the handle stays until releaseJoint";
    scene->releaseJoint(*joint);
    EXPECT_EQ(scene->getNbJoints(), 0u);
    scene->setUserNotify(nullptr);
}

TEST_F(PxJointTest, DescriptorsRoundTripAndLoadInPlace) {
    px::Actor* body = Body(px::Vec3(0, 1, 0), 0.25f);
    px::D6JointDesc d = ToWorld<px::D6JointDesc>(body, px::Vec3(0, 2, 0));
    d.swing1Motion = px::kD6MotionLimited;
    d.twistLimit.low.value = -0.3f;
    // Brace order matters in these aggregates: the first value is the limit itself and the last
    // the damping, read back below as 2. In the drive on the next line the last value is the force
    // limit, read back as 5.
    d.twistLimit.high = {0.7f, 0.2f, 1.0f, 2.0f};
    d.slerpDrive = {px::kD6DrivePosition | px::kD6DriveVelocity, 3.0f, 4.0f, 5.0f};
    // A unit quaternion, since 0.36 + 0.64 = 1, with its components in the order x, y, z, w.
    d.driveOrientation = px::Quat(0, 0.6f, 0, 0.8f);
    d.projectionMode = 1;
    d.flags = px::kD6SlerpDrive;
    d.maxForce = 12.0f;
    int owner = 0;
    d.userData = &owner;
    px::Joint* joint = scene->createJoint(d);
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->userData, &owner);
    px::D6JointDesc saved;
    joint->saveToDesc(saved);
    EXPECT_EQ(saved.swing1Motion, px::kD6MotionLimited);
    // Compared exactly and not within a tolerance: a float converted to another form and back
    // could differ in its last bits, so the descriptor must return just what was loaded.
    EXPECT_EQ(saved.twistLimit.low.value, -0.3f);
    EXPECT_EQ(saved.twistLimit.high.damping, 2.0f);
    EXPECT_EQ(saved.slerpDrive.driveType, 3);
    EXPECT_EQ(saved.slerpDrive.forceLimit, 5.0f);
    EXPECT_EQ(saved.driveOrientation.y, 0.6f);
    EXPECT_EQ(saved.projectionMode, 1);
    EXPECT_EQ(saved.flags, px::u32(px::kD6SlerpDrive));
    EXPECT_EQ(saved.actor[0], body);
    // The body is at height 1 and the world anchor at 2, so the anchor in body space is 1 above
    // the centre.
    EXPECT_EQ(saved.localAnchor[0].y, 1.0f);
    EXPECT_EQ(saved.maxForce, 12.0f);
    EXPECT_EQ(saved.userData, &owner);

    // Another type's descriptor is refused both ways.
    px::RevoluteJointDesc other;
    joint->saveToDesc(other);
    // A refused save leaves the target descriptor as it was, and a fresh one has no actor.
    EXPECT_EQ(other.actor[0], nullptr);
    const size_t before = errors.errors.size();
    joint->loadFromDesc(other);
    EXPECT_GT(errors.errors.size(), before);

    // Changed frames rebuild under the same handle; the joint simulates on.
    saved.localAnchor[0] = px::Vec3(0, 0.5f, 0);
    joint->loadFromDesc(saved);
    EXPECT_EQ(joint->getState(), px::kJointSimulating);
    px::D6JointDesc again;
    joint->saveToDesc(again);
    EXPECT_EQ(again.localAnchor[0].y, 0.5f);
    EXPECT_EQ(scene->getNbJoints(), 1u);
}

TEST_F(PxJointTest, DescriptorsThatAreNotValidMakeNoJoint) {
    px::Actor* body = Body(px::Vec3(0, 0, 0), 0.25f);
    px::Actor* floor = Floor();
    px::RevoluteJointDesc none;
    px::RevoluteJointDesc staticOnly;
    // Slot 1 stays empty, so this would join a static actor to the world with nothing able to
    // move.
    staticOnly.actor[0] = floor;
    px::RevoluteJointDesc same;
    same.actor[0] = same.actor[1] = body;
    px::RevoluteJointDesc notFinite;
    notFinite.actor[0] = body;
    notFinite.localAnchor[1].x = NAN;
    px::DistanceJointDesc badSpring;
    badSpring.actor[0] = body;
    badSpring.spring.spring = INFINITY;
    // The descriptors are passed through their base type, so createJoint has to tell the kinds
    // apart and check the fields of each, such as the spring of the distance joint.
    const px::JointDesc* cases[] = {&none, &staticOnly, &same, &notFinite, &badSpring};
    for (const px::JointDesc* d : cases) {
        const size_t before = errors.errors.size();
        EXPECT_EQ(scene->createJoint(*d), nullptr);
        // Each refusal must report exactly one error; both silence and a repeated report fail
        // here.
        EXPECT_EQ(errors.errors.size(), before + 1);
    }
    EXPECT_EQ(scene->getNbJoints(), 0u);
    // A static actor and a body make a joint; the world slot may be a static actor.
    px::RevoluteJointDesc toFloor;
    toFloor.actor[0] = body;
    toFloor.actor[1] = floor;
    EXPECT_NE(scene->createJoint(toFloor), nullptr);
}

// A D6 joint with locked linear motions and a swing limited past 89 degrees: the body swings
// past the vertical to the limit, an uneven twist pair holds both of its ends, and the
// descriptor comes back exactly.
class PxWideSwingJointTest : public PxJointTest {
protected:
    // Radians per degree: multiply to fill a descriptor, divide to read an angle in degrees. 120
    // degrees becomes about 2.094.
    static constexpr float kDeg = 3.14159265f / 180.0f;
    // The body at `at` tied to the world at the origin, the frames axis `axis`, normal `normal`.
    px::D6JointDesc Character(px::Actor* body, const px::Vec3& axis, const px::Vec3& normal) {
        // With the anchor at the origin the body's own anchor is minus its position, so a body
        // placed 1 away swings on a radius of 1. Callers may loosen the locked motions before
        // creating the joint.
        px::D6JointDesc d = ToWorld<px::D6JointDesc>(body, px::Vec3(0, 0, 0));
        for (int i = 0; i < 2; ++i) {
            d.localAxis[i] = axis;
            d.localNormal[i] = normal;
        }
        d.xMotion = d.yMotion = d.zMotion = px::kD6MotionLocked;
        d.swing1Motion = px::kD6MotionLimited;
        d.swing1Limit.value = 120.0f * kDeg;
        d.swing2Motion = px::kD6MotionLocked;
        d.twistMotion = px::kD6MotionLocked;
        return d;
    }
};

TEST_F(PxWideSwingJointTest, SwingOneLimitPastNinetyDegreesStopsTheSwingAtTheLimit) {
    // A limb along +x from the anchor; swing 1 is about the normal, world z, so gravity swings
    // it down through the vertical (90 degrees) and up toward the far side.
    px::Actor* limb = Body(px::Vec3(1, 0, 0), 0.5f);
    px::Joint* joint = scene->createJoint(Character(limb, px::Vec3(1, 0, 0), px::Vec3(0, 0, 1)));
    ASSERT_NE(joint, nullptr);
    float widest = 0.0f;
    for (int i = 0; i < 150; ++i) {
        Step();
        const px::Vec3 p = limb->getGlobalPosition();
        // The angle is measured downward from +x, so y is negated: (0, -1) gives 90 and (-0.5,
        // -0.87) gives 120. Above the horizontal atan2 turns negative and 360 is added, so
        // overshooting to just past 180 reads as 181 and not as -179. A rise above the starting
        // side would read near 360 and fail the upper bound as well.
        widest = std::max(widest, std::atan2(-p.y, p.x) < 0 ? 360.0f + std::atan2(-p.y, p.x) / kDeg
                                                            : std::atan2(-p.y, p.x) / kDeg);
        EXPECT_NEAR(Length(p), 1.0f, 0.03f) << "the anchor holds, step " << i;
        EXPECT_NEAR(p.z, 0.0f, 0.03f) << "swing 2 stays locked, step " << i;
    }
    // Unhindered, a limb dropped from the horizontal would swing on to nearly 180 degrees, so a
    // widest angle between 110 and 130 shows the limit of 120 at work.
    EXPECT_GT(widest, 110.0f) << "past the vertical, up to the limit";
    EXPECT_LT(widest, 130.0f) << "and no further";
    EXPECT_EQ(joint->getState(), px::kJointSimulating);
}

TEST_F(PxWideSwingJointTest, UnevenTwistPairHoldsBothEndsUnderATwistingLoad) {
    scene->setGravity(px::Vec3(0, 0, 0));
    px::Actor* body = Body(px::Vec3(0, 0, 0), 0.25f);
    px::D6JointDesc d = Character(body, px::Vec3(0, 0, 1), px::Vec3(1, 0, 0));
    d.twistMotion = px::kD6MotionLimited;
    // The ends differ in size so that a limit made symmetric would show: the same range centred on
    // zero would stop at 45 both ways, outside the tolerance of 4 at either end.
    d.twistLimit.low.value = -30.0f * kDeg;
    d.twistLimit.high.value = 60.0f * kDeg;
    ASSERT_NE(scene->createJoint(d), nullptr);
    body->setAngularDamping(5.0f); // a steady load, not a blow at each end
    struct Case {
        float torque; // about the axis, world z
        float end;    // the limit it stops at, degrees
    } cases[] = {{0.5f, 60.0f}, {-0.5f, -30.0f}, {0.5f, 60.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        float lowest = 1e9f, highest = -1e9f, last = 0.0f;
        for (int i = 0; i < 100; ++i) {
            // An added torque acts for one step, so it is applied again before each step to keep
            // the load steady.
            body->addTorque(px::Vec3(0, 0, c.torque));
            Step();
            const px::Quat q = body->getGlobalOrientation();
            // For a turn about z alone, z and w are the sine and cosine of half the angle: 0.5 and
            // 0.866 give 60 degrees.
            last = 2.0f * std::atan2(q.z, q.w) / kDeg;
            // The negated quaternion is the same rotation but yields an angle a full turn away:
            // -0.5 and -0.866 give -300, which this brings back to 60.
            last = last > 180.0f ? last - 360.0f : last < -180.0f ? last + 360.0f : last;
            lowest = std::min(lowest, last);
            highest = std::max(highest, last);
        }
        EXPECT_GT(lowest, -35.0f);
        EXPECT_LT(highest, 65.0f);
        EXPECT_NEAR(last, c.end, 4.0f) << "the load holds it at the limit";
    }
}

TEST_F(PxWideSwingJointTest, DescriptorRoundTripsExactlyAndSwitchesFormsInPlace) {
    px::Actor* body = Body(px::Vec3(0, -1, 0), 0.25f);
    px::D6JointDesc d = Character(body, px::Vec3(0, -1, 0), px::Vec3(1, 0, 0));
    // The limits are given differing numbers throughout, so fields swapped within a limit or
    // between limits would show up in the comparison.
    d.swing1Limit = {120.0f * kDeg, 0.25f, 3.0f, 0.5f};
    d.swing2Motion = px::kD6MotionLimited;
    d.swing2Limit = {0.7f, 0.1f, 2.0f, 0.3f};
    d.twistMotion = px::kD6MotionLimited;
    d.twistLimit.low = {-30.0f * kDeg, 0.2f, 1.0f, 0.4f};
    d.twistLimit.high = {60.0f * kDeg, 0.3f, 5.0f, 0.6f};
    d.slerpDrive = {px::kD6DrivePosition, 7.0f, 8.0f, 9.0f};
    d.driveOrientation = px::Quat(0, 0.6f, 0, 0.8f);
    d.maxForce = 40.0f;
    d.maxTorque = 30.0f;
    px::Joint* joint = scene->createJoint(d);
    ASSERT_NE(joint, nullptr);
    // Compares field by field and exactly. For axes, normals, anchors and the drive orientation it
    // reads the components that are nonzero in this test's setup, so a descriptor with other
    // directions would need more of them checked.
    auto expectSame = [](const px::D6JointDesc& a, const px::D6JointDesc& b) {
        const int ma[] = {a.xMotion, a.yMotion, a.zMotion, a.swing1Motion, a.swing2Motion, a.twistMotion};
        const int mb[] = {b.xMotion, b.yMotion, b.zMotion, b.swing1Motion, b.swing2Motion, b.twistMotion};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(ma[i], mb[i]) << "motion " << i;
        // The index printed on a failure follows this order: 0 is swing 1, 1 is swing 2, 2 and 3
        // are the low and high ends of the twist. Both arrays must keep the same order.
        const px::NxJointLimitSoftDesc* la[] = {&a.swing1Limit, &a.swing2Limit, &a.twistLimit.low, &a.twistLimit.high};
        const px::NxJointLimitSoftDesc* lb[] = {&b.swing1Limit, &b.swing2Limit, &b.twistLimit.low, &b.twistLimit.high};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(la[i]->value, lb[i]->value) << "limit " << i;
            EXPECT_EQ(la[i]->restitution, lb[i]->restitution) << "limit " << i;
            EXPECT_EQ(la[i]->spring, lb[i]->spring) << "limit " << i;
            EXPECT_EQ(la[i]->damping, lb[i]->damping) << "limit " << i;
        }
        EXPECT_EQ(a.slerpDrive.driveType, b.slerpDrive.driveType);
        EXPECT_EQ(a.slerpDrive.forceLimit, b.slerpDrive.forceLimit);
        EXPECT_EQ(a.driveOrientation.y, b.driveOrientation.y);
        EXPECT_EQ(a.driveOrientation.w, b.driveOrientation.w);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(a.actor[i], b.actor[i]);
            EXPECT_EQ(a.localAxis[i].y, b.localAxis[i].y);
            EXPECT_EQ(a.localNormal[i].x, b.localNormal[i].x);
            EXPECT_EQ(a.localAnchor[i].y, b.localAnchor[i].y);
        }
        EXPECT_EQ(a.maxForce, b.maxForce);
        EXPECT_EQ(a.maxTorque, b.maxTorque);
    };
    px::D6JointDesc saved;
    joint->saveToDesc(saved);
    expectSame(saved, d);

    // A narrow swing turns it into the six-axis form and a wide one back, under the same
    // handle; both simulate and both give back what was loaded.
    px::D6JointDesc narrow = saved;
    narrow.swing1Limit.value = 50.0f * kDeg;
    joint->loadFromDesc(narrow);
    px::D6JointDesc again;
    joint->saveToDesc(again);
    expectSame(again, narrow);
    // Stepping between the loads makes the rebuilt joint actually simulate before it is switched
    // again.
    Step(5);
    EXPECT_EQ(joint->getState(), px::kJointSimulating);
    joint->loadFromDesc(saved);
    joint->saveToDesc(again);
    // Compared with the first descriptor and not the saved copy, so drift over the two switches
    // would show. The variable still held the narrow values, so a save that wrote nothing would
    // leave 50 degrees here and fail.
    expectSame(again, d);
    Step(5);
    EXPECT_EQ(joint->getState(), px::kJointSimulating);
    EXPECT_EQ(scene->getNbJoints(), 1u);
    scene->releaseJoint(*joint);
    EXPECT_EQ(scene->getNbJoints(), 0u);
}
