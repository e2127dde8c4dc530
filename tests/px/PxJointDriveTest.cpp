// D6 drives: every kind (position, velocity, both) with targets of either sign on each of the
// six axes, alone and through the slerp drive, at 4, 6 and 8 iterations. The targets are the
// first actor's frame relative to the second's: a body driven against the world ends at the
// target position or runs at the target velocity, and a drive never gives more energy than
// its spring held or its motor's target asks.
#include "JointAngles.h"

#include <cstdio>
#include <string>

using namespace pxtest;

namespace {

enum Kind { kPosition, kVelocity, kBoth, kBothWithoutSpring };
const char* const kKindNames[] = {"position", "velocity", "both", "both without a spring"};
const char* const kAxisNames[] = {"x", "y", "z", "twist", "swing 1", "swing 2"};

struct DriveCase {
    int axis;  // 0-2 linear along the axis, normal, third; 3-5 twist, swing 1, swing 2
    Kind kind;
    float sign;
    bool slerp;
    int iterations;
    std::string Name() const {
        char text[128];
        std::snprintf(text, sizeof text, "%s drive on %s%s, sign %+.0f, %d iterations", kKindNames[kind],
                      kAxisNames[axis], slerp ? " (slerp)" : "", sign, iterations);
        return text;
    }
};

// Near critical damping for a unit cube of mass 1, along an axis (mass 1) and about one
// (inertia 1/6).
constexpr float kLinearSpring = 80.0f, kLinearDamping = 16.0f;
constexpr float kAngularSpring = 20.0f, kAngularDamping = 3.0f;
constexpr float kForceLimit = 50.0f;

} // namespace

class PxJointDriveTest : public PxFixture {};

TEST_F(PxJointDriveTest, EveryDriveKindReachesItsTargetsSignAndValueOnEveryAxis) {
    scene->setGravity(px::Vec3(0, 0, 0));
    std::vector<DriveCase> cases;
    for (int iterations : {4, 6, 8})
        for (int axis = 0; axis < 6; ++axis)
            for (Kind kind : {kPosition, kVelocity, kBoth, kBothWithoutSpring})
                for (float sign : {1.0f, -1.0f})
                    for (bool slerp : {false, true})
                        if (!slerp || (axis >= 3 && (kind == kPosition || kind == kBoth)))
                            cases.push_back({axis, kind, sign, slerp, iterations});
    // The joint frame is turned against the world and the body against both, so that a frame
    // mixed up with another shows.
    const px::Quat bodyTurn = Q::Turn(1, 2, 3, 50).Px();
    const px::Vec3 axis(0, 1, 0), normal(0, 0, 1);
    for (const DriveCase& c : cases) {
        SCOPED_TRACE(c.Name());
        px::Actor* body = AwakeBox(*scene, px::Pose(px::Vec3(0, 2, 0), bodyTurn), px::Vec3(0.5f, 0.5f, 0.5f), 1.0f,
                                   c.iterations);
        px::D6JointDesc d = JoinedAt<px::D6JointDesc>(body, nullptr, px::Vec3(0, 2, 0), axis, normal);
        d.xMotion = d.yMotion = d.zMotion = px::kD6MotionLocked;
        d.twistMotion = d.swing1Motion = d.swing2Motion = px::kD6MotionLocked;
        int* motions[] = {&d.xMotion, &d.yMotion, &d.zMotion, &d.twistMotion, &d.swing1Motion, &d.swing2Motion};
        *motions[c.axis] = px::kD6MotionFree;
        px::NxJointDriveDesc* drives[] = {&d.xDrive, &d.yDrive, &d.zDrive, &d.twistDrive, &d.swingDrive, &d.swingDrive};
        px::NxJointDriveDesc& drive = c.slerp ? d.slerpDrive : *drives[c.axis];
        d.flags = c.slerp ? px::kD6SlerpDrive : 0;
        const int types[] = {px::kD6DrivePosition, px::kD6DriveVelocity, px::kD6DrivePosition | px::kD6DriveVelocity,
                             px::kD6DrivePosition | px::kD6DriveVelocity};
        drive.driveType = types[c.kind];
        const bool linear = c.axis < 3;
        const float stiffness = linear ? kLinearSpring : kAngularSpring;
        const float damping = linear ? kLinearDamping : kAngularDamping;
        drive.spring = c.kind == kBothWithoutSpring ? 0.0f : stiffness;
        drive.damping = damping;
        drive.forceLimit = kForceLimit;
        px::Joint* joint = scene->createJoint(d);
        ASSERT_NE(joint, nullptr);

        // Targets through the live joint's setters: metres or radians, per second.
        const int k = c.axis % 3;
        const float position = c.kind == kPosition ? 0.3f * c.sign : c.kind == kBoth ? 0.2f * c.sign : 0.0f;
        const float velocity = c.kind == kPosition ? 0.0f : c.kind == kBoth ? 0.1f * c.sign : 0.5f * c.sign;
        float p[3] = {0, 0, 0}, v[3] = {0, 0, 0};
        p[k] = position;
        v[k] = velocity;
        px::D6Joint& d6 = *joint->isD6Joint();
        if (linear) {
            d6.setDrivePosition(px::Vec3(p[0], p[1], p[2]));
            d6.setDriveLinearVelocity(px::Vec3(v[0], v[1], v[2]));
        } else {
            d6.setDriveOrientation(Q::Turn(k == 0, k == 1, k == 2, position / kDegree).Px());
            d6.setDriveAngularVelocity(px::Vec3(v[0], v[1], v[2]));
        }
        // A spring with its damper toward the target velocity rests where the two forces meet.
        const bool spring = c.kind == kPosition || c.kind == kBoth;
        const double rest = c.kind == kBoth ? position + damping / stiffness * velocity : position;
        const double inertia = linear ? 1.0 : 1.0 / 6.0; // a unit cube of mass 1

        auto coordinate = [&](int i) {
            double offset[3];
            JointOffset(d, offset);
            const TwistSwing a = JointAngles(d);
            const double angles[3] = {a.twist * kDegree, a.swing1 * kDegree, a.swing2 * kDegree};
            return i < 3 ? offset[i] : angles[i - 3];
        };
        auto rate = [&](int i) {
            double r[3];
            InJointFrame(d, i < 3 ? body->getLinearVelocity() : body->getAngularVelocity(), r);
            return r[i % 3];
        };
        // The drive's energy: the body's motion and, for a spring, what it holds. It starts
        // at the spring's and never rises above it; a motor never gives more than its target.
        auto energy = [&]() {
            const double x = coordinate(c.axis) - rest;
            const double w = rate(c.axis);
            return 0.5 * inertia * w * w + (spring ? 0.5 * stiffness * x * x : 0.0);
        };
        const double start = energy();
        const double most = spring ? start : 0.5 * inertia * velocity * velocity;
        double highest = start;
        const int steps = spring ? 75 : 25;
        for (int i = 0; i < steps; ++i) {
            Step();
            highest = std::max(highest, energy());
        }
        // Energy: 1e-4 J of rounding beside a drive's 0.02 to 0.9 J.
        EXPECT_LE(highest, most * 1.01 + 1e-4) << "no energy beyond the drive's";
        if (spring) {
            EXPECT_NEAR(coordinate(c.axis), rest, 0.01 * std::fabs(rest) + 1e-3) << "rests at the target";
            EXPECT_NEAR(rate(c.axis), 0.0, 2e-3);
        } else {
            EXPECT_NEAR(rate(c.axis), velocity, 0.01 * std::fabs(velocity)) << "runs at the target velocity";
        }
        for (int other = 0; other < 6; ++other) {
            if (other == c.axis)
                continue;
            EXPECT_NEAR(coordinate(other), 0.0, 2e-3) << kAxisNames[other] << " stays locked";
        }
        scene->releaseJoint(*joint);
        scene->releaseActor(*body);
    }
}
