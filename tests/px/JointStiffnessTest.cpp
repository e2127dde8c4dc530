// Joint springs and drives at the stiffness they are asked for, from soft to 100 times the
// stiffness a step resolves (sqrt(k / I) h = 1/4): a hinge spring and the six-axis joint's
// twist, swing, slerp and linear position drives. A bar hinged at its end rests where the
// spring carries its weight, k theta = m g L / 2 cos theta (the sag m g / k for the linear
// drive); a flywheel (a block without gravity) swings with the period 2 pi sqrt(I / k) where
// the step resolves it. No case ever stands above the energy it started with, the spring's
// potential counted in.
#include "PxTestSupport.h"

#include <sdk/px/Joints.h>

#include <cmath>

using namespace pxtest;

namespace {

constexpr float kGravity = 10.0f;
constexpr double kPi = 3.14159265358979323846;
// sqrt(k / I) h at the stiffness a step of h resolves.
constexpr double kStepLimit = 0.25;

enum class Kind { HingeSpring, TwistDrive, SwingDrive, SlerpDrive, LinearDrive };
const char* Name(Kind kind) {
    switch (kind) {
    case Kind::HingeSpring: return "hinge spring";
    case Kind::TwistDrive: return "twist drive";
    case Kind::SwingDrive: return "swing drive";
    case Kind::SlerpDrive: return "slerp drive";
    case Kind::LinearDrive: return "linear drive";
    }
    return "";
}

struct SpringMotion {
    bool finite = true;
    double gain = 0;  // the energy's most above its start, J
    double scale = 0; // the energy the case holds or can release, J
    double end = 0;   // the coordinate at the end: angle about z or height
    double period = 0; // from the coordinate's crossings of 0; 0 with fewer than three
};

class JointStiffnessTest : public PxFixture {
protected:
    // The body's coordinate: its turn about world z, or for the linear drive its height.
    static double Coordinate(Kind kind, px::Actor& body, double startHeight) {
        if (kind == Kind::LinearDrive)
            return body.getGlobalPosition().y - startHeight;
        const px::Quat q = body.getGlobalOrientation();
        return 2 * std::atan2(double(q.z), double(q.w));
    }

    // The joint of the kind from the world to the body at the world anchor; its spring k and
    // damper c hold the body's start.
    px::Joint* Spring(Kind kind, px::Actor* body, const px::Vec3& anchor, float k, float c) {
        const px::Vec3 p = body->getGlobalPosition();
        const px::Vec3 local(anchor.x - p.x, anchor.y - p.y, anchor.z - p.z);
        // Hinge and twist turn about their axis (z); swing and slerp about the normal (z).
        const px::Vec3 axis = kind == Kind::LinearDrive                                 ? px::Vec3(0, 1, 0)
                              : kind == Kind::SwingDrive || kind == Kind::SlerpDrive ? px::Vec3(1, 0, 0)
                                                                                       : px::Vec3(0, 0, 1);
        const px::Vec3 normal = kind == Kind::SwingDrive || kind == Kind::SlerpDrive ? px::Vec3(0, 0, 1) : px::Vec3(1, 0, 0);
        // Either joint's frames: the body's anchor, axis and normal, and the world's.
        auto place = [&](px::JointDesc& d) {
            d.actor[0] = body;
            d.localAnchor[0] = local;
            d.localAnchor[1] = anchor;
            d.localAxis[0] = d.localAxis[1] = axis;
            d.localNormal[0] = d.localNormal[1] = normal;
        };
        if (kind == Kind::HingeSpring) {
            px::RevoluteJointDesc d;
            place(d);
            d.flags = px::kRevoluteSpringEnabled;
            d.spring.spring = k;
            d.spring.damper = c;
            return scene->createJoint(d);
        }
        px::D6JointDesc d;
        place(d);
        d.xMotion = d.yMotion = d.zMotion = px::kD6MotionLocked;
        d.swing1Motion = d.swing2Motion = d.twistMotion = px::kD6MotionLocked;
        px::NxJointDriveDesc drive;
        drive.driveType = px::kD6DrivePosition;
        drive.spring = k;
        drive.damping = c;
        switch (kind) {
        case Kind::TwistDrive:
            d.twistMotion = px::kD6MotionFree;
            d.twistDrive = drive;
            break;
        case Kind::SwingDrive:
            d.swing1Motion = px::kD6MotionFree;
            d.swingDrive = drive;
            break;
        case Kind::SlerpDrive:
            d.swing1Motion = d.swing2Motion = d.twistMotion = px::kD6MotionFree;
            d.flags = px::kD6SlerpDrive;
            d.slerpDrive = drive;
            break;
        case Kind::LinearDrive:
            d.xMotion = px::kD6MotionFree; // along the axis: world y
            d.xDrive = drive;
            break;
        case Kind::HingeSpring: break;
        }
        return scene->createJoint(d);
    }

    // The body of mass 1 (a box of the half extents at p) on the kind's spring from the anchor,
    // its speed about (or along) the spring's coordinate v, run for the steps.
    SpringMotion Swing(Kind kind, const px::Vec3& half, const px::Vec3& p, const px::Vec3& anchor, float k, float c, float v,
              int iterations, int steps) {
        px::BodyDesc bd;
        bd.mass = 1;
        bd.sleepLinearVelocity = bd.sleepAngularVelocity = 0;
        bd.solverIterationCount = iterations;
        bd.maxAngularVelocity = 1e3f;
        if (kind == Kind::LinearDrive)
            bd.linearVelocity = px::Vec3(0, v, 0);
        else
            bd.angularVelocity = px::Vec3(0, 0, v);
        px::BoxShapeDesc box;
        box.dimensions = half;
        px::ActorDesc ad;
        ad.body = &bd;
        ad.shapes.push_back(&box);
        ad.globalPose.p = p;
        px::Actor* body = scene->createActor(ad);
        px::Joint* joint = Spring(kind, body, anchor, k, c);
        EXPECT_NE(joint, nullptr);

        const px::Vec3 g = scene->getGravity();
        SpringMotion run;
        auto potential = [&] {
            const double x = Coordinate(kind, *body, p.y);
            return 0.5 * k * x * x;
        };
        EnergyWatch watch(*scene, g);
        double stored = potential();
        double last = 0;
        std::vector<double> crossings;
        for (int s = 1; s <= steps; ++s) {
            Step();
            const double now = potential();
            watch.AddWork(stored - now);
            stored = now;
            watch.Sample();
            const double x = Coordinate(kind, *body, p.y);
            run.finite = run.finite && std::isfinite(x);
            if (s > 1 && ((last > 0) != (x > 0)) && x != last)
                crossings.push_back((s - 1 + last / (last - x)) * 0.02);
            last = x;
        }
        run.gain = watch.Gain();
        run.end = last;
        if (crossings.size() >= 3)
            run.period = 2 * (crossings.back() - crossings.front()) / (crossings.size() - 1);
        scene->releaseJoint(*joint);
        scene->releaseActor(*body);
        return run;
    }
};

const Kind kKinds[] = {Kind::HingeSpring, Kind::TwistDrive, Kind::SwingDrive, Kind::SlerpDrive, Kind::LinearDrive};
const double kRatios[] = {0.01, 0.1, 1, 10, 100};
const int kIterations[] = {4, 6, 8};

} // namespace

// The bar, 1 long, hinged at its end and let go from the horizontal with a damper near
// critical (it rests at most 79 degrees down, short of the six-axis form's 90 degrees about its
// middle axis); the linear drive's block let go at its target. After 10 s the weight over the
// coordinate gives the stiffness the spring acts with.
TEST_F(JointStiffnessTest, HoldsTheWeightAtTheAskedStiffness) {
    int index = 0;
    for (Kind kind : kKinds)
        for (double ratio : kRatios) {
            const bool linear = kind == Kind::LinearDrive;
            const px::Vec3 half = linear ? px::Vec3(0.1f, 0.1f, 0.1f) : px::Vec3(0.5f, 0.05f, 0.05f);
            // The turning inertia about the hinge (a box of mass 1 about its end), else the mass.
            const double inertia = linear ? 1.0 : (4 * 0.25 + 0.01) / 12 + 0.25;
            const double limit = inertia * (kStepLimit / 0.02) * (kStepLimit / 0.02);
            const float k = float(ratio * limit);
            // Damped near critically about the rest, where gravity adds its own stiffness.
            double rest = 0.5;
            for (int i = 0; i < 50 && !linear; ++i)
                rest -= (k * rest - 0.5 * kGravity * std::cos(rest)) / (k + 0.5 * kGravity * std::sin(rest));
            const double total = k + (linear ? 0.0 : 0.5 * kGravity * std::sin(rest));
            const float c = float(2 * std::sqrt(total * inertia));
            SCOPED_TRACE(testing::Message() << Name(kind) << " at " << ratio << " of the step's limit, k " << k);
            const px::Vec3 at = linear ? px::Vec3(0, 0, 0) : px::Vec3(0.5f, 0, 0);
            const SpringMotion run = Swing(kind, half, at, px::Vec3(0, 0, 0), k, c, 0, kIterations[index++ % 3], 500);
            EXPECT_TRUE(run.finite);
            const double weight = linear ? kGravity : kGravity * 0.5 * std::cos(run.end);
            const double acting = weight / std::fabs(run.end);
            EXPECT_NEAR(acting / k, 1.0, 0.03) << "acts as " << acting;
            EXPECT_LT(run.end, 0.0) << "down";
            EXPECT_LE(run.gain, 1e-4 * kGravity * (linear ? 2 * std::fabs(run.end) : 1.0));
        }
}

// Without gravity: the block, turned or pushed from the spring's rest at 1 (rad or m) per
// second, swings at the spring's period where the step resolves it (at most the step's
// limit) and stays bounded with no energy gained at every stiffness.
TEST_F(JointStiffnessTest, SwingsAtThePeriodOfTheAskedStiffness) {
    scene->setGravity(px::Vec3(0, 0, 0));
    int index = 0;
    for (Kind kind : kKinds)
        for (double ratio : kRatios) {
            const bool linear = kind == Kind::LinearDrive;
            const double inertia = linear ? 1.0 : 1.0 / 6; // a block of side 1 about its centre
            const double limit = inertia * (kStepLimit / 0.02) * (kStepLimit / 0.02);
            const float k = float(ratio * limit);
            SCOPED_TRACE(testing::Message() << Name(kind) << " at " << ratio << " of the step's limit, k " << k);
            const px::Vec3 half(0.5f, 0.5f, 0.5f);
            const SpringMotion run = Swing(kind, half, px::Vec3(0, 0, 0), px::Vec3(0, 0, 0), k, 0, 1, kIterations[index++ % 3], 500);
            EXPECT_TRUE(run.finite);
            const double energy = 0.5 * inertia;
            EXPECT_LE(run.gain, 1e-4 * energy);
            if (ratio <= 1) {
                const double period = 2 * kPi * std::sqrt(inertia / k);
                EXPECT_NEAR(run.period / period, 1.0, 0.03) << "swings in " << run.period << " s against " << period;
            }
        }
}
