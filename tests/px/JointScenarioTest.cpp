// Joint scenarios of everyday game set-ups, each judged as a player would see it: a free motion
// keeps its speed, an anchor stays on its body, a limit holds, and no set-up gains energy.
// Gravity 10, steps of 0.02 s, bodies awake, at 4, 6 and 8 iterations.
#include "JointAngles.h"

#include <cstdio>
#include <string>

using namespace pxtest;

namespace {

struct SpinCase {
    const char* name;
    px::Vec3 half;   // the body's half extents
    px::Vec3 anchor; // the joint's anchor from the body's centre, in the world
    px::Vec3 axis;   // the hinge's axis, also the spin's
    float spin;      // rad/s
    bool gravity;    // gravity acts (always across the axis through the centre: no torque)
    bool ball;       // a six-axis joint with its turns free, else a hinge
    double kept = 0.99; // the least share of its speed it keeps over 2 s
};

} // namespace

class JointScenarioTest : public PxFixture {};

// A body turning freely about its joint keeps its speed and its anchor, whatever its shape.
TEST_F(JointScenarioTest, AFreeSpinAboutAJointKeepsItsSpeed) {
    const SpinCase cases[] = {
        {"a 1 m bar hinged at its end", px::Vec3(0.5f, 0.05f, 0.05f), px::Vec3(-0.5f, 0, 0), px::Vec3(0, 0, 1), 7.0f, false, false},
        {"a 1 m bar hinged at its end, fast", px::Vec3(0.5f, 0.05f, 0.05f), px::Vec3(-0.5f, 0, 0), px::Vec3(0, 0, 1), 15.0f, false, false,
         // At 0.3 rad a step the anchor's chord loses 0.05 % of the speed a step.
         0.94},
        {"a 1 m bar on a ball joint at its end", px::Vec3(0.5f, 0.05f, 0.05f), px::Vec3(-0.5f, 0, 0), px::Vec3(0, 0, 1), 7.0f, false, true},
        {"a 1 m bar hinged at its middle", px::Vec3(0.5f, 0.05f, 0.05f), px::Vec3(0, 0, 0), px::Vec3(0, 0, 1), 7.0f, true, false},
        {"a wheel on a level axle", px::Vec3(0.4f, 0.4f, 0.05f), px::Vec3(0, 0, 0), px::Vec3(0, 0, 1), 20.0f, true, false},
        {"a wheel off its axle's centre", px::Vec3(0.4f, 0.4f, 0.05f), px::Vec3(-0.1f, 0, 0), px::Vec3(0, 0, 1), 10.0f, false, false},
    };
    for (const SpinCase& c : cases)
        for (int iterations : {4, 6, 8}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(iterations) + " iterations");
            scene->setGravity(c.gravity ? px::Vec3(0, -10, 0) : px::Vec3(0, 0, 0));
            px::Actor* body = AwakeBox(*scene, px::Pose(px::Vec3(0, 2, 0), px::Quat()), c.half, 1.0f, iterations);
            const px::Vec3 anchor(c.anchor.x, 2 + c.anchor.y, c.anchor.z);
            px::Joint* joint = nullptr;
            px::RevoluteJointDesc hinge = JoinedAt<px::RevoluteJointDesc>(body, nullptr, anchor, c.axis, px::Vec3(1, 0, 0));
            px::D6JointDesc ball = JoinedAt<px::D6JointDesc>(body, nullptr, anchor, c.axis, px::Vec3(1, 0, 0));
            if (c.ball) {
                ball.xMotion = ball.yMotion = ball.zMotion = px::kD6MotionLocked;
                joint = scene->createJoint(ball);
            } else {
                joint = scene->createJoint(hinge);
            }
            ASSERT_NE(joint, nullptr);
            const px::JointDesc& desc = c.ball ? static_cast<const px::JointDesc&>(ball) : hinge;
            // Turning about the anchor: the centre moves round it.
            const px::Vec3 w(c.axis.x * c.spin, c.axis.y * c.spin, c.axis.z * c.spin);
            const px::Vec3 r(-c.anchor.x, -c.anchor.y, -c.anchor.z);
            body->setAngularVelocity(w);
            body->setLinearVelocity(px::Vec3(w.y * r.z - w.z * r.y, w.z * r.x - w.x * r.z, w.x * r.y - w.y * r.x));
            EnergyWatch energy(*scene, scene->getGravity());
            double slowest = c.spin, fastest = c.spin, gap = 0;
            for (int i = 0; i < 100; ++i) {
                Step();
                energy.Sample();
                const px::Vec3 now = body->getAngularVelocity();
                const double speed = now.x * c.axis.x + now.y * c.axis.y + now.z * c.axis.z;
                slowest = std::min(slowest, speed);
                fastest = std::max(fastest, speed);
                gap = std::max(gap, Distance(WorldAnchor(desc, 0), WorldAnchor(desc, 1)));
            }
            if (iterations == 6)
                std::printf("%s: %.3f to %.3f of %.1f rad/s over 2 s, anchors %.2f mm apart\n", c.name, slowest,
                            fastest, c.spin, gap * 1000);
            EXPECT_GT(slowest, c.kept * c.spin) << "not braked by its joint";
            EXPECT_LT(fastest, 1.01 * c.spin) << "not sped up by its joint";
            EXPECT_LT(gap, 0.005) << "the anchor stays on its body";
            // The first step moves the centre along the chord, at the arc's speed v times
            // sqrt(1 + (h w / 2)^2): 1/2 m (v h w / 2)^2 above the start (0.03 J at 7 rad/s on a
            // 1 m bar's end), and 1 mJ of rounding.
            const double v = c.spin * std::sqrt(c.anchor.x * c.anchor.x + c.anchor.y * c.anchor.y + c.anchor.z * c.anchor.z);
            const double chord = 0.5 * std::pow(v * 0.02 * c.spin / 2, 2);
            EXPECT_LT(energy.Gain(), 1.01 * chord + 1e-3);
            scene->releaseJoint(*joint);
            scene->releaseActor(*body);
        }
}

namespace {

// A 1 m bar of 1 kg, level, its end at the origin, hinged there about world z: the +x end
// falls the negative way.
struct Bar {
    px::Actor* body;
    px::RevoluteJointDesc desc;
    px::Joint* joint;
};
Bar HingedBar(px::Scene& scene, int iterations, px::u32 flags = 0, const px::NxMotorDesc& motor = {},
              const px::NxJointLimitPairDesc& limit = {}) {
    Bar bar;
    bar.body = AwakeBox(scene, px::Pose(px::Vec3(0.5f, 0, 0), px::Quat()), px::Vec3(0.5f, 0.05f, 0.05f), 1.0f, iterations);
    bar.desc = JoinedAt<px::RevoluteJointDesc>(bar.body, nullptr, px::Vec3(0, 0, 0), px::Vec3(0, 0, 1), px::Vec3(1, 0, 0));
    bar.desc.flags = flags;
    bar.desc.motor = motor;
    bar.desc.limit = limit;
    bar.joint = scene.createJoint(bar.desc);
    return bar;
}
double TwistDegrees(const px::JointDesc& desc) { return JointAngles(desc).twist; }

struct BreakCount : px::UserNotify {
    int breaks = 0;
    bool onJointBreak(float, px::Joint&) override {
        ++breaks;
        return false;
    }
    void onWake(px::Actor**, px::u32) override {}
    void onSleep(px::Actor**, px::u32) override {}
};

} // namespace

// A door of 10 kg on a hinge at its edge, pushed open at 3 rad/s onto its 90 degree stop: it
// stops there, its hinge stays on its edge and it gains no energy.
TEST_F(JointScenarioTest, ADoorSwungOntoItsStopStaysThere) {
    for (int iterations : {4, 6, 8}) {
        SCOPED_TRACE(std::to_string(iterations) + " iterations");
        px::Actor* door = AwakeBox(*scene, px::Pose(px::Vec3(0.5f, 1, 0), px::Quat()), px::Vec3(0.5f, 1, 0.025f), 10.0f,
                                   iterations);
        px::RevoluteJointDesc hinge =
            JoinedAt<px::RevoluteJointDesc>(door, nullptr, px::Vec3(0, 1, 0), px::Vec3(0, 1, 0), px::Vec3(1, 0, 0));
        hinge.flags = px::kRevoluteLimitEnabled;
        hinge.limit.low = {-90.0f * float(kDegree), 0, 1};
        hinge.limit.high = {90.0f * float(kDegree), 0, 1};
        px::Joint* joint = scene->createJoint(hinge);
        ASSERT_NE(joint, nullptr);
        door->setAngularVelocity(px::Vec3(0, 3, 0));
        door->setLinearVelocity(px::Vec3(0, 0, -1.5f));
        EnergyWatch energy(*scene, scene->getGravity());
        double most = 0, last = 0, gap = 0;
        for (int i = 0; i < 75; ++i) {
            Step();
            energy.Sample();
            last = TwistDegrees(hinge);
            most = std::max(most, last);
            gap = std::max(gap, Distance(WorldAnchor(hinge, 0), WorldAnchor(hinge, 1)));
        }
        EXPECT_LT(most, 92.0) << "the stop holds";
        EXPECT_GT(last, 80.0) << "it stays at its stop";
        EXPECT_LT(std::fabs(door->getAngularVelocity().y), 0.05) << "and rests there";
        EXPECT_LT(gap, 0.005);
        // The chord of the first step (1/2 m (v h w / 2)^2, 0.01 J) and 1 mJ.
        EXPECT_LT(energy.Gain(), 0.011);
        scene->releaseJoint(*joint);
        scene->releaseActor(*door);
    }
}

// A swing: a 5 kg seat on two 2 m ropes (distance joints with a maximum), pushed at 3 m/s. The
// ropes never stretch, it keeps swinging, and it gains no energy.
TEST_F(JointScenarioTest, ASwingOnTwoRopesKeepsSwinging) {
    for (int iterations : {4, 6, 8}) {
        SCOPED_TRACE(std::to_string(iterations) + " iterations");
        px::Actor* seat = AwakeBox(*scene, px::Pose(px::Vec3(0, 1, 0), px::Quat()), px::Vec3(0.3f, 0.05f, 0.2f), 5.0f,
                                   iterations);
        px::DistanceJointDesc rope[2];
        px::Joint* joints[2];
        for (int s = 0; s < 2; ++s) {
            const float x = s ? 0.3f : -0.3f;
            rope[s].actor[0] = seat;
            rope[s].localAnchor[0] = px::Vec3(x, 0, 0);
            rope[s].localAnchor[1] = px::Vec3(x, 3, 0);
            rope[s].maxDistance = 2.0f;
            rope[s].flags = px::kDistanceMaxEnabled;
            joints[s] = scene->createJoint(rope[s]);
            ASSERT_NE(joints[s], nullptr);
        }
        seat->setLinearVelocity(px::Vec3(0, 0, 3));
        EnergyWatch energy(*scene, scene->getGravity());
        double longest = 0, rising = 0;
        for (int i = 0; i < 200; ++i) {
            Step();
            energy.Sample();
            for (const px::DistanceJointDesc& r : rope)
                longest = std::max(longest, Distance(WorldAnchor(r, 0), WorldAnchor(r, 1)));
            rising = std::max(rising, std::fabs(double(seat->getLinearVelocity().y)));
        }
        EXPECT_LT(longest, 2.01) << "the ropes hold";
        const double end = MechanicalEnergy(*scene, scene->getGravity());
        EXPECT_GT(end - energy.start, -0.1 * 22.5) << "it keeps 90 % of its swing over 4 s";
        // A step's position leads its velocity by the step: the energy read after it swings by
        // h / 2 m g v_y about its value (0.5 J at this swing's 1 m/s), rising or falling, and
        // does not grow.
        EXPECT_LT(energy.Gain(), 1.1 * 0.01 * 5.0 * 10.0 * rising + 1e-3);
        for (px::Joint* j : joints)
            scene->releaseJoint(*j);
        scene->releaseActor(*seat);
    }
}

// A hinge motor lifting a level 1 m bar of 1 kg (5 N m to hold) toward +1 rad/s: a force limit
// just above that lifts it no faster than asked, one just below lets it sink. The motor adds
// no more energy than its torque's work.
TEST_F(JointScenarioTest, AMotorLiftsALoadOnlyAboveItsForceLimit) {
    for (float limit : {5.5f, 4.5f})
        for (int iterations : {4, 6, 8}) {
            SCOPED_TRACE(std::to_string(limit) + " N m, " + std::to_string(iterations) + " iterations");
            px::NxMotorDesc motor;
            motor.velTarget = 1.0f;
            motor.maxForce = limit;
            Bar bar = HingedBar(*scene, iterations, px::kRevoluteMotorEnabled, motor);
            ASSERT_NE(bar.joint, nullptr);
            EnergyWatch energy(*scene, scene->getGravity());
            double fastest = -1e9, before = TwistDegrees(bar.desc);
            for (int i = 0; i < 25; ++i) {
                Step();
                const double now = TwistDegrees(bar.desc);
                energy.AddWork(limit * std::fabs(now - before) * kDegree);
                before = now;
                energy.Sample();
                fastest = std::max(fastest, double(bar.body->getAngularVelocity().z));
            }
            if (limit > 5.0f) {
                EXPECT_GT(before, 0.5) << "it lifts";
                EXPECT_LT(fastest, 1.01) << "no faster than asked";
            } else {
                EXPECT_LT(before, -0.5) << "it sinks";
            }
            EXPECT_LT(energy.Gain(), 1e-3);
            scene->releaseJoint(*bar.joint);
            scene->releaseActor(*bar.body);
        }
}


// A pendulum bar whose mass a script changes mid-swing stays on its hinge and gains nothing
// from then on; released mid-swing it flies on with the momentum it had.
TEST_F(JointScenarioTest, AJointKeepsItsBodyThroughAMassChangeAndLetsGoWhole) {
    for (int iterations : {4, 6, 8}) {
        SCOPED_TRACE(std::to_string(iterations) + " iterations");
        Bar bar = HingedBar(*scene, iterations);
        ASSERT_NE(bar.joint, nullptr);
        Step(10);
        bar.body->setMass(4.0f);
        bar.body->setMassSpaceInertiaTensor(px::Vec3(4 * 0.001667f, 4 * 0.08417f, 4 * 0.08417f));
        EnergyWatch energy(*scene, scene->getGravity());
        const double fallingAtStart = std::fabs(double(bar.body->getLinearVelocity().y));
        double gap = 0, vertical = 0;
        for (int i = 0; i < 40; ++i) {
            Step();
            energy.Sample();
            gap = std::max(gap, Distance(WorldAnchor(bar.desc, 0), WorldAnchor(bar.desc, 1)));
            vertical = std::max(vertical, std::fabs(double(bar.body->getLinearVelocity().y)));
        }
        EXPECT_LT(gap, 0.005) << "the anchor stays on its hinge";
        // The energy read after a step swings by h / 2 m g v_y about its value (see the swing),
        // at the watch's start as at its peak, and 1 mJ.
        EXPECT_LT(energy.Gain(), 1.1 * 0.01 * 4.0 * 10.0 * (fallingAtStart + vertical) + 1e-3);
        scene->releaseJoint(*bar.joint);
        // Let go: each step adds g h to its velocity and nothing to its spin.
        px::Vec3 v = bar.body->getLinearVelocity(), w = bar.body->getAngularVelocity();
        for (int i = 0; i < 10; ++i) {
            Step();
            const px::Vec3 v1 = bar.body->getLinearVelocity(), w1 = bar.body->getAngularVelocity();
            EXPECT_NEAR(v1.x, v.x, 1e-3);
            EXPECT_NEAR(v1.y, v.y - 0.2f, 1e-3);
            EXPECT_NEAR(w1.z, w.z, 1e-3);
            v = v1;
            w = w1;
        }
        scene->releaseActor(*bar.body);
    }
}

// A joint made mid-run on a moving box (at its centre, and 1 m ahead of it) takes its motion
// without a kick: the anchor holds within steps and the box never gains energy.
TEST_F(JointScenarioTest, AJointMadeOnAMovingBodyTakesItsMotionWithoutAKick) {
    scene->setGravity(px::Vec3(0, 0, 0));
    for (float ahead : {0.0f, 1.0f})
        for (int iterations : {4, 6, 8}) {
            SCOPED_TRACE(std::to_string(ahead) + " m ahead, " + std::to_string(iterations) + " iterations");
            px::Actor* box = AwakeBox(*scene, px::Pose(px::Vec3(0, 0, 0), px::Quat()), px::Vec3(0.2f, 0.2f, 0.2f), 1.0f,
                                      iterations);
            box->setLinearVelocity(px::Vec3(2, 0, 0));
            box->setAngularVelocity(px::Vec3(0, 1, 0));
            Step(5);
            EnergyWatch energy(*scene, scene->getGravity());
            const px::Vec3 at = box->getCMassGlobalPosition();
            px::RevoluteJointDesc hinge = JoinedAt<px::RevoluteJointDesc>(
                box, nullptr, px::Vec3(at.x + ahead, at.y, at.z), px::Vec3(0, 0, 1), px::Vec3(1, 0, 0));
            px::Joint* joint = scene->createJoint(hinge);
            ASSERT_NE(joint, nullptr);
            double gap = 0;
            for (int i = 0; i < 50; ++i) {
                Step();
                energy.Sample();
                if (i >= 3)
                    gap = std::max(gap, Distance(WorldAnchor(hinge, 0), WorldAnchor(hinge, 1)));
            }
            EXPECT_LT(gap, 0.005);
            EXPECT_LT(energy.Gain(), 1e-3);
            scene->releaseJoint(*joint);
            scene->releaseActor(*box);
        }
}

// Five 1 kg links hanging from a hinge that breaks past 200 N: a 10 kg end (140 N) hangs on, a
// 30 kg end (340 N) breaks it once, and the chain then falls free.
TEST_F(JointScenarioTest, AChainBreaksAtItsTopOnlyPastItsBreakForce) {
    BreakCount notify;
    scene->setUserNotify(&notify);
    for (float end : {10.0f, 30.0f})
        for (int iterations : {4, 6, 8}) {
            SCOPED_TRACE(std::to_string(end) + " kg end, " + std::to_string(iterations) + " iterations");
            notify.breaks = 0;
            std::vector<px::Actor*> links;
            std::vector<px::Joint*> joints;
            for (int i = 0; i < 5; ++i) {
                links.push_back(AwakeBox(*scene, px::Pose(px::Vec3(0, -0.2f - 0.4f * i, 0), px::Quat()),
                                         px::Vec3(0.05f, 0.2f, 0.05f), i == 4 ? end : 1.0f, iterations));
                px::RevoluteJointDesc d = JoinedAt<px::RevoluteJointDesc>(
                    links[i], i ? links[i - 1] : nullptr, px::Vec3(0, -0.4f * i, 0), px::Vec3(0, 0, 1), px::Vec3(1, 0, 0));
                if (i == 0)
                    d.maxForce = 200.0f;
                joints.push_back(scene->createJoint(d));
                ASSERT_NE(joints.back(), nullptr);
            }
            Step(50);
            const bool breaks = end > 20;
            EXPECT_EQ(notify.breaks, breaks ? 1 : 0);
            EXPECT_EQ(joints[0]->getState(), breaks ? px::kJointBroken : px::kJointSimulating);
            const float top = links[0]->getGlobalPose().p.y;
            if (breaks)
                EXPECT_LT(top, -0.2f - 4.0f) << "it falls free"; // 1/2 g t^2 of 1 s is 5 m
            else
                EXPECT_NEAR(top, -0.2f, 0.01f) << "it hangs on";
            for (px::Joint* j : joints)
                scene->releaseJoint(*j);
            for (px::Actor* a : links)
                scene->releaseActor(*a);
        }
    scene->setUserNotify(nullptr);
}

// A 200 kg trailer on a ball joint behind a kinematic tug that speeds up to 3 m/s and turns
// round a 5 m circle: the hitch holds within 1 cm, and on the straight the trailer follows at
// the tug's speed (in the turn, with no ground to hold it, it swings about the hitch).
TEST_F(JointScenarioTest, ATrailerOnABallJointFollowsItsTug) {
    scene->setGravity(px::Vec3(0, 0, 0));
    for (int iterations : {4, 6, 8}) {
        SCOPED_TRACE(std::to_string(iterations) + " iterations");
        px::BodyDesc body;
        body.mass = 1000.0f;
        px::BoxShapeDesc box;
        box.dimensions = px::Vec3(0.5f, 0.3f, 0.5f);
        px::ActorDesc tugDesc;
        tugDesc.body = &body;
        tugDesc.shapes.push_back(&box);
        body.flags |= px::kBodyKinematic;
        px::Actor* tug = scene->createActor(tugDesc);
        ASSERT_NE(tug, nullptr);
        px::Actor* trailer = AwakeBox(*scene, px::Pose(px::Vec3(-2.0f, 0, 0), px::Quat()), px::Vec3(1.0f, 0.5f, 0.5f),
                                      200.0f, iterations);
        px::D6JointDesc ball = JoinedAt<px::D6JointDesc>(trailer, tug, px::Vec3(-0.75f, 0, 0), px::Vec3(1, 0, 0), px::Vec3(0, 1, 0));
        ball.xMotion = ball.yMotion = ball.zMotion = px::kD6MotionLocked;
        px::Joint* joint = scene->createJoint(ball);
        ASSERT_NE(joint, nullptr);
        double gap = 0, x = 0, z = 0, heading = 0, speed = 0, straight = 0;
        for (int i = 0; i < 250; ++i) {
            // 1 s speeding up on a straight, then round the circle to the left.
            const double t = (i + 1) * 0.02;
            speed = std::min(3.0, 3.0 * t);
            if (t > 1.5)
                heading += speed / 5.0 * 0.02;
            x += speed * std::cos(heading) * 0.02;
            z -= speed * std::sin(heading) * 0.02;
            tug->moveGlobalPose(px::Pose(px::Vec3(float(x), 0, float(z)),
                                         px::Quat(0, float(std::sin(heading / 2)), 0, float(std::cos(heading / 2)))));
            Step();
            gap = std::max(gap, Distance(WorldAnchor(ball, 0), WorldAnchor(ball, 1)));
            if (i == 74)
                straight = trailer->getLinearVelocity().x;
        }
        EXPECT_LT(gap, 0.01) << "the hitch holds";
        EXPECT_NEAR(straight, 3.0, 0.01) << "it keeps up";
        scene->releaseJoint(*joint);
        scene->releaseActor(*trailer);
        scene->releaseActor(*tug);
    }
}



namespace {

// A 1 kg box on a configurable joint (twist free, swing 1 locked, swing 2 limited to 30
// degrees; along the axis and across it locked, up and down locked or limited to 0.1 m) below
// a kinematic holder carried round a 2 m circle at 1 rad/s for 3 s. Answers the farthest
// offsets, along the first actor's frame, of the locked motions and of the limited one, and
// the farthest swings.
struct CarriedAnswer {
    double locked = 0, limited = 0, swing1 = 0, swing2 = 0;
};
CarriedAnswer CarryConfigurable(px::Scene& scene, int iterations, bool upLimited, void (*step)(px::Scene&)) {
    px::BodyDesc body;
    body.mass = 1.0f;
    body.flags |= px::kBodyKinematic;
    px::BoxShapeDesc small;
    small.dimensions = px::Vec3(0.1f, 0.1f, 0.1f);
    px::ActorDesc holderDesc;
    holderDesc.body = &body;
    holderDesc.shapes.push_back(&small);
    holderDesc.globalPose.p = px::Vec3(2, 0, 0);
    px::Actor* holder = scene.createActor(holderDesc);
    px::Actor* box = AwakeBox(scene, px::Pose(px::Vec3(2, -0.5f, 0), px::Quat()), px::Vec3(0.2f, 0.2f, 0.2f), 1.0f,
                              iterations);
    px::D6JointDesc d6 = JoinedAt<px::D6JointDesc>(box, holder, px::Vec3(2, -0.3f, 0), px::Vec3(1, 0, 0), px::Vec3(0, 1, 0));
    d6.xMotion = d6.zMotion = px::kD6MotionLocked;
    d6.yMotion = upLimited ? px::kD6MotionLimited : px::kD6MotionLocked;
    d6.linearLimit.value = 0.1f;
    d6.twistMotion = px::kD6MotionFree;
    d6.swing1Motion = px::kD6MotionLocked;
    d6.swing2Motion = px::kD6MotionLimited;
    d6.swing2Limit.value = 30.0f * float(kDegree);
    px::Joint* joint = scene.createJoint(d6);
    CarriedAnswer answer;
    for (int i = 0; i < 150 && joint; ++i) {
        const double a = (i + 1) * 0.02;
        holder->moveGlobalPose(px::Pose(px::Vec3(float(2 * std::cos(a)), 0, float(-2 * std::sin(a))),
                                        px::Quat(0, float(std::sin(a / 2)), 0, float(std::cos(a / 2)))));
        step(scene);
        const px::Vec3 a0 = WorldAnchor(d6, 0), a1 = WorldAnchor(d6, 1);
        const double v[3] = {double(a0.x) - a1.x, double(a0.y) - a1.y, double(a0.z) - a1.z};
        double offset[3];
        WorldFrame(d6, 0).Conjugate().Rotate(v, offset);
        answer.locked = std::max(answer.locked, std::max(std::fabs(offset[0]), std::fabs(offset[2])));
        answer.limited = std::max(answer.limited, std::fabs(offset[1]));
        const TwistSwing angles = SixAxisAngles(RelativeRotation(d6));
        answer.swing1 = std::max(answer.swing1, std::fabs(angles.swing1));
        answer.swing2 = std::max(answer.swing2, std::fabs(angles.swing2));
    }
    if (joint)
        scene.releaseJoint(*joint);
    scene.releaseActor(*box);
    scene.releaseActor(*holder);
    return answer;
}
void StepScene(px::Scene& scene) {
    scene.simulate(0.02f);
    scene.flushStream();
    scene.fetchResults(px::kRigidBodyFinished, true);
}

} // namespace

// Carried with its linear motions locked, each angular axis keeps to its motion.
TEST_F(JointScenarioTest, AConfigurableJointCarriedKeepsEachAxisToItsMotion) {
    for (int iterations : {4, 6, 8}) {
        SCOPED_TRACE(std::to_string(iterations) + " iterations");
        const CarriedAnswer answer = CarryConfigurable(*scene, iterations, false, StepScene);
        EXPECT_LT(answer.locked, 0.005) << "the locked motions hold";
        EXPECT_LT(answer.limited, 0.005) << "the locked motion holds";
        EXPECT_LT(answer.swing1, 2.0) << "the locked swing holds";
        EXPECT_LT(answer.swing2, 32.0) << "the limited swing keeps to its limit";
    }
}

// Carried with up and down limited to 0.1 m, its free twist turning the first actor's frame
// (along which the linear motions lie) and the holder moving on between steps, the box keeps
// within its range and its locked motions hold.
TEST_F(JointScenarioTest, ACarriedConfigurableJointKeepsItsLimitedLinearAxis) {
    for (int iterations : {4, 6, 8}) {
        SCOPED_TRACE(std::to_string(iterations) + " iterations");
        const CarriedAnswer answer = CarryConfigurable(*scene, iterations, true, StepScene);
        EXPECT_LT(answer.locked, 0.005) << "the locked motions hold";
        EXPECT_LT(answer.limited, 0.11) << "the limited motion keeps to its limit";
        EXPECT_LT(answer.swing1, 2.0) << "the locked swing holds";
        EXPECT_LT(answer.swing2, 32.0) << "the limited swing keeps to its limit";
    }
}

// A rope bridge: eight 0.5 m planks of 1 kg hinged end to end between two posts 3.6 m apart,
// let go from a V. It sways into its sag with every hinge held and no energy gained.
TEST_F(JointScenarioTest, ABridgeOfPlanksSagsWithItsHingesHeld) {
    for (int iterations : {4, 6, 8}) {
        SCOPED_TRACE(std::to_string(iterations) + " iterations");
        const double theta = std::acos(0.9);
        std::vector<px::Actor*> planks;
        std::vector<px::RevoluteJointDesc> descs;
        std::vector<px::Joint*> joints;
        px::Vec3 at(-1.8f, 0, 0);
        for (int i = 0; i < 8; ++i) {
            const double a = i < 4 ? -theta : theta;
            const px::Vec3 along(float(std::cos(a)), float(std::sin(a)), 0);
            const px::Vec3 centre(at.x + 0.25f * along.x, at.y + 0.25f * along.y, 0);
            planks.push_back(AwakeBox(*scene, px::Pose(centre, px::Quat(0, 0, float(std::sin(a / 2)), float(std::cos(a / 2)))),
                                      px::Vec3(0.25f, 0.025f, 0.3f), 1.0f, iterations));
            descs.push_back(JoinedAt<px::RevoluteJointDesc>(planks[i], i ? planks[i - 1] : nullptr, at, px::Vec3(0, 0, 1),
                                                            px::Vec3(1, 0, 0)));
            at = px::Vec3(at.x + 0.5f * along.x, at.y + 0.5f * along.y, 0);
        }
        descs.push_back(JoinedAt<px::RevoluteJointDesc>(planks[7], nullptr, at, px::Vec3(0, 0, 1), px::Vec3(1, 0, 0)));
        for (const px::RevoluteJointDesc& d : descs) {
            joints.push_back(scene->createJoint(d));
            ASSERT_NE(joints.back(), nullptr);
        }
        EnergyWatch energy(*scene, scene->getGravity());
        double gap = 0, rising = 0;
        for (int s = 0; s < 200; ++s) {
            Step();
            energy.Sample();
            for (const px::RevoluteJointDesc& d : descs)
                gap = std::max(gap, Distance(WorldAnchor(d, 0), WorldAnchor(d, 1)));
            double vertical = 0;
            for (px::Actor* p : planks)
                vertical += std::fabs(double(p->getLinearVelocity().y));
            rising = std::max(rising, vertical);
        }
        std::printf("bridge, %d iterations: hinges at most %.2f mm apart, energy read %.3f J above its start\n",
                    iterations, gap * 1000, energy.Gain());
        EXPECT_LT(gap, 0.01) << "every hinge holds";
        // The read energy's swing of h / 2 m g v_y summed over the planks (see the swing), and
        // 1 mJ.
        EXPECT_LT(energy.Gain(), 1.1 * 0.01 * 10.0 * rising + 1e-3);
        for (px::Joint* j : joints)
            scene->releaseJoint(*j);
        for (px::Actor* p : planks)
            scene->releaseActor(*p);
    }
}
