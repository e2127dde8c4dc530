// Each end of a joint limit bounces with its own restitution: a bar on a hinge (and on a D6
// joint's twist) meets its low or its high limit at 0, 0.5 or 1, the other end's bounce set
// otherwise, falling onto it from the level or turning onto it at 2 and 7 rad/s, at 4, 6 and
// 8 iterations. It leaves at its bounce times the speed it came with, within 0.15, and never
// with more energy than it had.
#include "JointAngles.h"

#include <cstdio>
#include <string>

using namespace pxtest;

namespace {

enum Approach { kFalling, kSlow, kFast };
const char* const kApproachNames[] = {"falling from the level", "turning at 2 rad/s", "turning at 7 rad/s"};

struct BounceCase {
    bool twist; // a D6 joint's twist limit, else a hinge's
    bool high;  // meets the high end
    float bounce;
    Approach approach;
    int iterations;
    float Other() const { return bounce == 1.0f ? 0.0f : 1.0f; }
    std::string Name() const {
        char text[160];
        std::snprintf(text, sizeof text, "%s, %s end at %.1f (the other at %.1f), %s, %d iterations",
                      twist ? "twist" : "hinge", high ? "high" : "low", bounce, Other(), kApproachNames[approach],
                      iterations);
        return text;
    }
};

} // namespace

class PxJointLimitBounceTest : public PxFixture {};

TEST_F(PxJointLimitBounceTest, EachEndLeavesAtItsOwnBounceTimesTheSpeed) {
    std::vector<BounceCase> cases;
    for (int iterations : {4, 6, 8})
        for (bool twist : {false, true})
            for (bool high : {false, true})
                for (float bounce : {0.0f, 0.5f, 1.0f})
                    for (Approach approach : {kFalling, kSlow, kFast})
                        cases.push_back({twist, high, bounce, approach, iterations});
    const float limit = 45.0f * float(kDegree);
    double worst = 0.0;
    for (const BounceCase& c : cases) {
        SCOPED_TRACE(c.Name());
        scene->setGravity(c.approach == kFalling ? px::Vec3(0, -10, 0) : px::Vec3(0, 0, 0));
        // A bar of 1 m and 1 kg, level, its end on the hinge at the origin, about world z. On
        // the +x side its fall turns it the negative way, toward the low end; on the -x side
        // toward the high end.
        const float side = c.high ? -1.0f : 1.0f;
        px::Actor* bar = AwakeBox(*scene, px::Pose(px::Vec3(0.5f * side, 0, 0), px::Quat()),
                                  px::Vec3(0.5f, 0.05f, 0.05f), 1.0f, c.iterations);
        const float lowBounce = c.high ? c.Other() : c.bounce, highBounce = c.high ? c.bounce : c.Other();
        px::Joint* joint = nullptr;
        px::RevoluteJointDesc hinge =
            JoinedAt<px::RevoluteJointDesc>(bar, nullptr, px::Vec3(0, 0, 0), px::Vec3(0, 0, 1), px::Vec3(1, 0, 0));
        px::D6JointDesc d6 = JoinedAt<px::D6JointDesc>(bar, nullptr, px::Vec3(0, 0, 0), px::Vec3(0, 0, 1), px::Vec3(1, 0, 0));
        if (c.twist) {
            d6.xMotion = d6.yMotion = d6.zMotion = px::kD6MotionLocked;
            d6.swing1Motion = d6.swing2Motion = px::kD6MotionLocked;
            d6.twistMotion = px::kD6MotionLimited;
            d6.twistLimit.low = {-limit, lowBounce, 0, 0};
            d6.twistLimit.high = {limit, highBounce, 0, 0};
            joint = scene->createJoint(d6);
        } else {
            hinge.flags = px::kRevoluteLimitEnabled;
            hinge.limit.low = {-limit, lowBounce, 0};
            hinge.limit.high = {limit, highBounce, 0};
            joint = scene->createJoint(hinge);
        }
        ASSERT_NE(joint, nullptr);
        const px::JointDesc& desc = c.twist ? static_cast<const px::JointDesc&>(d6) : hinge;
        if (c.approach != kFalling) {
            // Turning about the hinge toward the limit.
            const float w = (c.approach == kSlow ? 2.0f : 7.0f) * (c.high ? 1.0f : -1.0f);
            bar->setAngularVelocity(px::Vec3(0, 0, w));
            bar->setLinearVelocity(px::Vec3(0, 0.5f * w * side, 0));
        }
        auto rate = [&]() {
            double r[3];
            InJointFrame(desc, bar->getAngularVelocity(), r);
            return r[0];
        };
        // The energy is watched from the end of the first step: the joint solve moves an anchor
        // turning about its hinge along the step's chord, whose speed is the arc's times
        // sqrt(1 + (h w / 2)^2), 0.03 J above the start at 7 rad/s.
        Step();
        EnergyWatch energy(*scene, scene->getGravity());
        const double toward = c.high ? 1.0 : -1.0;
        double before = rate(), in = 0.0, out = 0.0;
        bool met = false;
        for (int i = 0; i < 60 && !met; ++i) {
            Step();
            energy.Sample();
            const double now = rate();
            // The step the limit turns it: the speed toward the limit falls by more than half.
            if (before * toward > 0.5 && now * toward < 0.5 * before * toward) {
                met = true;
                in = before * toward;
                out = -now * toward;
            }
            before = now;
        }
        ASSERT_TRUE(met) << "the bar meets the limit";
        for (int i = 0; i < 20; ++i) {
            Step();
            energy.Sample();
        }
        const double ratio = out / in;
        worst = std::max(worst, std::fabs(ratio - c.bounce));
        EXPECT_NEAR(ratio, c.bounce, 0.15) << "in " << in << " rad/s, out " << out;
        // Energy: 1e-3 J of rounding beside the bar's 0.2 to 3.5 J.
        EXPECT_LT(energy.Gain(), 1e-3) << "no energy gained";
        const TwistSwing angles = JointAngles(desc);
        EXPECT_GT(angles.twist, -45.0 - 2.0);
        EXPECT_LT(angles.twist, 45.0 + 2.0);
        scene->releaseJoint(*joint);
        scene->releaseActor(*bar);
    }
    std::printf("the farthest bounce from its value: %.3f\n", worst);
}
