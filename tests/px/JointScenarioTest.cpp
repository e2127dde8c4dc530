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
