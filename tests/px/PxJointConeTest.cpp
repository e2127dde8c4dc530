// The character joint's cone form (linear motions locked, a swing limit past 89 degrees): a
// limb turned by a steady torque (1.5 N m for 2 s) about each of the frame's directions,
// without gravity, stops at the limit it is turned toward and stays inside every other, for
// even and uneven twist pairs (the reset pair -20 to 70 among them) and a twist while it is
// swung to its cone. The torque's work is counted, so the run gains no energy beyond it.
#include "JointAngles.h"

#include <cstdio>
#include <string>

using namespace pxtest;

namespace {

// What the limb is turned about: its own axis either way, the normal either way (swing 1),
// the third direction either way (swing 2), the normal and the third at once, and the normal
// and then, held at the cone, its own axis as well.
enum Load {
    kTwistUp,
    kTwistDown,
    kSwing1Up,
    kSwing1Down,
    kSwing2Up,
    kSwing2Down,
    kDiagonal,
    kTwistWhileSwung
};
const char* const kLoadNames[] = {
    "twist +",   "twist -",   "swing 1 +",           "swing 1 -",
    "swing 2 +", "swing 2 -", "swing 1 and swing 2", "twist while swung"};

struct ConeCase {
    double low, high;      // the twist pair, degrees
    double swing1, swing2; // the cone, degrees
    Load load;
    int iterations;
    std::string Name() const {
        char text[160];
        std::snprintf(text, sizeof text, "twist %g to %g, swings %g and %g, %s, %d iterations", low,
                      high, swing1, swing2, kLoadNames[load], iterations);
        return text;
    }
};

// How far the swing is past its ellipse, degrees: the swing angle less the ellipse's at the
// direction it swung in.
double PastTheCone(const TwistSwing& a, double swing1, double swing2) {
    if (a.swing < 1e-6)
        return -std::min(swing1, swing2);
    const double ay = a.swing1 / a.swing, az = a.swing2 / a.swing;
    const double limit = 1.0 / std::sqrt(ay * ay / (swing1 * swing1) + az * az / (swing2 * swing2));
    return a.swing - limit;
}

} // namespace

class PxJointConeTest : public PxFixture {};

TEST_F(PxJointConeTest, EveryLimitHoldsForEvenAndUnevenTwistPairs) {
    struct Pair {
        double low, high;
    } pairs[] = {{-40, 40}, {-70, 10}, {-20, 70}};
    struct Cone {
        double swing1, swing2;
    } cones[] = {{100, 30}, {120, 60}};
    std::vector<ConeCase> cases;
    for (int iterations : {4, 6, 8})
        for (const Pair& p : pairs)
            for (const Cone& c : cones)
                for (int load = kTwistUp; load <= kTwistWhileSwung; ++load)
                    cases.push_back({p.low, p.high, c.swing1, c.swing2, Load(load), iterations});
    scene->setGravity(px::Vec3(0, 0, 0));
    const float torque = 1.5f;
    const int kSteps = 100;
    double worstPast = 0.0, worstShort = 0.0;
    for (const ConeCase& c : cases) {
        SCOPED_TRACE(c.Name());
        // A limb 1 m long along +x from the anchor at the origin; the frames' axis x, normal
        // y: swing 1 is about world y, swing 2 about world z.
        px::Actor* limb = AwakeBox(*scene, px::Pose(px::Vec3(0.5f, 0, 0), px::Quat()),
                                   px::Vec3(0.5f, 0.1f, 0.1f), 1.0f, c.iterations);
        limb->setAngularDamping(5.0f); // a steady load, not a blow at each limit
        px::D6JointDesc d = JoinedAt<px::D6JointDesc>(limb, nullptr, px::Vec3(0, 0, 0),
                                                      px::Vec3(1, 0, 0), px::Vec3(0, 1, 0));
        d.xMotion = d.yMotion = d.zMotion = px::kD6MotionLocked;
        d.twistMotion = d.swing1Motion = d.swing2Motion = px::kD6MotionLimited;
        d.swing1Limit.value = float(c.swing1 * kDegree);
        d.swing2Limit.value = float(c.swing2 * kDegree);
        d.twistLimit.low.value = float(c.low * kDegree);
        d.twistLimit.high.value = float(c.high * kDegree);
        px::Joint* joint = scene->createJoint(d);
        ASSERT_NE(joint, nullptr);

        EnergyWatch energy(*scene, px::Vec3(0, 0, 0));
        double past = -1e9, anchor = 0.0;
        TwistSwing a;
        for (int i = 0; i < kSteps; ++i) {
            double axis[3];
            const double x[3] = {1, 0, 0};
            Q::Of(limb->getGlobalOrientation()).Rotate(x, axis);
            double t[3] = {0, 0, 0};
            switch (c.load) {
            case kTwistUp:
            case kTwistDown:
                for (int k = 0; k < 3; ++k)
                    t[k] = (c.load == kTwistUp ? torque : -torque) * axis[k];
                break;
            case kSwing1Up:
                t[1] = torque;
                break;
            case kSwing1Down:
                t[1] = -torque;
                break;
            case kSwing2Up:
                t[2] = torque;
                break;
            case kSwing2Down:
                t[2] = -torque;
                break;
            case kDiagonal:
                t[1] = t[2] = torque * 0.7071;
                break;
            case kTwistWhileSwung:
                t[1] = torque;
                if (i >= kSteps / 2)
                    for (int k = 0; k < 3; ++k)
                        t[k] += torque * axis[k];
                break;
            }
            const px::Vec3 before = limb->getAngularVelocity();
            limb->addTorque(px::Vec3(float(t[0]), float(t[1]), float(t[2])));
            Step();
            const px::Vec3 after = limb->getAngularVelocity();
            energy.AddWork(0.5 * 0.02 *
                           (t[0] * (before.x + after.x) + t[1] * (before.y + after.y) +
                            t[2] * (before.z + after.z)));
            energy.Sample();
            a = JointAngles(d);
            past = std::max(
                {past, a.twist - c.high, c.low - a.twist, PastTheCone(a, c.swing1, c.swing2)});
            anchor = std::max(anchor, Distance(WorldAnchor(d, 0), WorldAnchor(d, 1)));
        }
        // Where the load holds it: the limit it is turned toward, degrees past it (less than 0
        // short of it).
        double atTheEnd = 0.0;
        switch (c.load) {
        case kTwistUp:
            atTheEnd = a.twist - c.high;
            break;
        case kTwistDown:
            atTheEnd = c.low - a.twist;
            break;
        case kSwing1Up:
            atTheEnd = a.swing1 - c.swing1;
            break;
        case kSwing1Down:
            atTheEnd = -c.swing1 - a.swing1;
            break;
        case kSwing2Up:
            atTheEnd = a.swing2 - c.swing2;
            break;
        case kSwing2Down:
            atTheEnd = -c.swing2 - a.swing2;
            break;
        case kDiagonal:
            atTheEnd = PastTheCone(a, c.swing1, c.swing2);
            break;
        case kTwistWhileSwung:
            atTheEnd = std::min(a.twist - c.high, PastTheCone(a, c.swing1, c.swing2));
            break;
        }
        worstPast = std::max(worstPast, past);
        worstShort = std::max(worstShort, -atTheEnd);
        EXPECT_LT(past, 2.0) << "no limit passed by more than 2 degrees";
        EXPECT_GT(atTheEnd, -2.0) << "the load holds it within 2 degrees of its limit";
        EXPECT_LT(anchor, 0.01) << "the anchor holds";
        EXPECT_LT(energy.Gain(), 1e-3) << "no energy beyond the torque's work";
        scene->releaseJoint(*joint);
        scene->releaseActor(*limb);
    }
    std::printf(
        "the farthest past a limit %.2f degrees, the farthest short of one under its load %.2f\n",
        worstPast, worstShort);
}
