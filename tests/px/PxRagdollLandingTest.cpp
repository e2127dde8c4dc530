// A ragdoll lands: seven boxes (pelvis, chest, head, two arms, two thighs) on six D6 joints
// in the six-axis form (linear motions locked, twist and both swings limited, no swing past 60
// degrees), thrown onto the floor so that it lands as from 1, 2 and 3 m: flat on its front,
// tumbling forward and head first while it spins, at 4, 6 and 8 iterations. No limb is ever
// more than 8 degrees past a limit, each joint's anchors stay within 6 cm of each other, it
// then settles inside every limit, and it gains no energy.
#include "JointAngles.h"

#include <cstdio>
#include <string>

using namespace pxtest;

namespace {

enum Throw { kFlat, kTumbling, kHeadFirst };
const char* const kThrowNames[] = {"flat on its front", "tumbling forward",
                                   "head first and spinning"};

struct LandingCase {
    Throw how;
    double height; // m
    int iterations;
    std::string Name() const {
        char text[120];
        std::snprintf(text, sizeof text, "%s from %g m, %d iterations", kThrowNames[how], height,
                      iterations);
        return text;
    }
};

// The figure standing, its pelvis at the origin: each limb's centre, half extents and mass.
struct Limb {
    const char* name;
    double centre[3];
    px::Vec3 half;
    float mass;
};
const Limb kLimbs[] = {
    {"pelvis", {0, 0, 0}, px::Vec3(0.18f, 0.1f, 0.1f), 10},
    {"chest", {0, 0.35, 0}, px::Vec3(0.2f, 0.22f, 0.12f), 15},
    {"head", {0, 0.72, 0}, px::Vec3(0.1f, 0.12f, 0.1f), 5},
    {"left arm", {-0.5, 0.5, 0}, px::Vec3(0.28f, 0.06f, 0.06f), 3},
    {"right arm", {0.5, 0.5, 0}, px::Vec3(0.28f, 0.06f, 0.06f), 3},
    {"left thigh", {-0.1, -0.45, 0}, px::Vec3(0.07f, 0.35f, 0.07f), 7},
    {"right thigh", {0.1, -0.45, 0}, px::Vec3(0.07f, 0.35f, 0.07f), 7},
};
// Each joint: the limb (slot 0), the body it hangs from (slot 1), the anchor, the axis along
// the limb and the normal, standing; the twist pair and the two swing limits, degrees.
struct RagdollJoint {
    int limb, parent;
    double anchor[3], axis[3], normal[3];
    double low, high, swing1, swing2;
};
const RagdollJoint kJoints[] = {
    {1, 0, {0, 0.1, 0}, {0, 1, 0}, {1, 0, 0}, -20, 30, 30, 30},
    {2, 1, {0, 0.6, 0}, {0, 1, 0}, {1, 0, 0}, -40, 40, 40, 30},
    {3, 1, {-0.22, 0.5, 0}, {-1, 0, 0}, {0, 0, 1}, -30, 30, 60, 60},
    {4, 1, {0.22, 0.5, 0}, {1, 0, 0}, {0, 0, 1}, -30, 30, 60, 60},
    {5, 0, {-0.1, -0.1, 0}, {0, -1, 0}, {1, 0, 0}, -20, 20, 60, 30},
    {6, 0, {0.1, -0.1, 0}, {0, -1, 0}, {1, 0, 0}, -20, 20, 60, 30},
};

px::Vec3 V(const double v[3]) {
    return px::Vec3(float(v[0]), float(v[1]), float(v[2]));
}

// How far the joint's angles (as the six-axis form takes them apart) are past its limits.
double PastTheLimits(const px::D6JointDesc& d, const RagdollJoint& j) {
    const TwistSwing a = SixAxisAngles(RelativeRotation(d));
    return std::max({a.twist - j.high, j.low - a.twist, std::fabs(a.swing1) - j.swing1,
                     std::fabs(a.swing2) - j.swing2});
}

} // namespace

class PxRagdollLandingTest : public PxFixture {};

TEST_F(PxRagdollLandingTest, NoLimbPassesItsLimitsOnLanding) {
    std::vector<LandingCase> cases;
    for (int iterations : {4, 6, 8}) {
        cases.push_back({kFlat, 3.0, iterations});
        for (Throw how : {kTumbling, kHeadFirst})
            for (double height : {1.0, 2.0, 3.0})
                cases.push_back({how, height, iterations});
    }
    double worstOfAll = 0.0, anchorsOfAll = 0.0;
    for (const LandingCase& c : cases) {
        SCOPED_TRACE(c.Name());
        px::Actor* floor = Floor();
        // The figure's pose and motion as it meets the floor: turned onto its front, upright or
        // upside down, its lowest corner 5 cm above the floor, falling at the speed of a drop
        // from the height, with the throw's own speed and turn.
        Q turn;
        double velocity[3] = {0, 0, 0}, spin[3] = {0, 0, 0};
        switch (c.how) {
        case kFlat:
            turn = Q::Turn(1, 0, 0, 90);
            break;
        case kTumbling:
            turn = Q::Turn(0, 0, 1, -30);
            velocity[0] = 3.0;
            spin[2] = -3.0;
            break;
        case kHeadFirst:
            turn = Q::Turn(1, 0, 0.3, 160);
            velocity[2] = 1.0;
            spin[1] = 2.0;
            break;
        }
        velocity[1] = -std::sqrt(2.0 * 10.0 * c.height);
        double lowest = 1e9;
        for (const Limb& limb : kLimbs)
            for (int corner = 0; corner < 8; ++corner) {
                const double p[3] = {limb.centre[0] + ((corner & 1) ? limb.half.x : -limb.half.x),
                                     limb.centre[1] + ((corner & 2) ? limb.half.y : -limb.half.y),
                                     limb.centre[2] + ((corner & 4) ? limb.half.z : -limb.half.z)};
                double r[3];
                turn.Rotate(p, r);
                lowest = std::min(lowest, r[1]);
            }
        const double lift = 0.05 - lowest;
        px::Actor* bodies[7];
        for (int i = 0; i < 7; ++i) {
            double r[3];
            turn.Rotate(kLimbs[i].centre, r);
            r[1] += lift;
            bodies[i] = AwakeBox(*scene, px::Pose(V(r), turn.Px()), kLimbs[i].half, kLimbs[i].mass,
                                 c.iterations);
            // The whole figure turning about the pelvis.
            const double v[3] = {velocity[0] + spin[1] * (r[2]) - spin[2] * (r[1] - lift),
                                 velocity[1] + spin[2] * r[0] - spin[0] * (r[2]),
                                 velocity[2] + spin[0] * (r[1] - lift) - spin[1] * r[0]};
            bodies[i]->setLinearVelocity(V(v));
            bodies[i]->setAngularVelocity(V(spin));
        }
        std::vector<px::D6JointDesc> descs;
        std::vector<px::Joint*> joints;
        for (const RagdollJoint& j : kJoints) {
            double anchor[3], axis[3], normal[3];
            turn.Rotate(j.anchor, anchor);
            turn.Rotate(j.axis, axis);
            turn.Rotate(j.normal, normal);
            anchor[1] += lift;
            px::D6JointDesc d = JoinedAt<px::D6JointDesc>(bodies[j.limb], bodies[j.parent],
                                                          V(anchor), V(axis), V(normal));
            d.xMotion = d.yMotion = d.zMotion = px::kD6MotionLocked;
            d.twistMotion = d.swing1Motion = d.swing2Motion = px::kD6MotionLimited;
            d.twistLimit.low.value = float(j.low * kDegree);
            d.twistLimit.high.value = float(j.high * kDegree);
            d.swing1Limit.value = float(j.swing1 * kDegree);
            d.swing2Limit.value = float(j.swing2 * kDegree);
            joints.push_back(scene->createJoint(d));
            ASSERT_NE(joints.back(), nullptr);
            descs.push_back(d);
        }

        EnergyWatch energy(*scene, px::Vec3(0, -10, 0));
        double worst[6] = {}, anchors = 0.0, settled = 0.0;
        const int steps = 40;
        for (int step = 0; step < steps; ++step) {
            Step();
            energy.Sample();
            for (int k = 0; k < 6; ++k) {
                const double past = PastTheLimits(descs[k], kJoints[k]);
                worst[k] = std::max(worst[k], past);
                if (step >= steps - 5)
                    settled = std::max(settled, past);
                anchors =
                    std::max(anchors, Distance(WorldAnchor(descs[k], 0), WorldAnchor(descs[k], 1)));
            }
        }
        double farthest = 0.0;
        int limb = 0;
        for (int k = 0; k < 6; ++k)
            if (worst[k] > farthest) {
                farthest = worst[k];
                limb = kJoints[k].limb;
            }
        worstOfAll = std::max(worstOfAll, farthest);
        anchorsOfAll = std::max(anchorsOfAll, anchors);
        EXPECT_LT(farthest, 8.0) << "the " << kLimbs[limb].name << " passes its limit";
        EXPECT_LT(settled, 1.0) << "it settles inside every limit";
        // The anchors are the joints' locked rows, solved together for the ragdoll's tree and
        // put back onto the step's end (the joint solve), while the contacts and the limit rows
        // around them are the kit's iterations: at a landing they open by up to 3.2 cm.
        EXPECT_LT(anchors, 0.06) << "the anchors stay together";
        EXPECT_LT(energy.Gain(), 0.05) << "no energy gained";
        for (px::Joint* j : joints)
            scene->releaseJoint(*j);
        for (px::Actor* b : bodies)
            scene->releaseActor(*b);
        scene->releaseActor(*floor);
    }
    std::printf("the farthest past a limit: %.2f degrees, anchors at most %.1f mm apart\n", worstOfAll,
                anchorsOfAll * 1000.0);
}
