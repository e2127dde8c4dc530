// Joints between bodies of 1 : 100 and 100 : 1: two boxes welded or hinged in a row, carried
// round a circle by a kinematic holder or thrown spinning with no holder, and a bob hinged below
// a body 100 times heavier or lighter. The joints keep their anchors within 1 cm and a weld its
// turn within 1 degree; with nothing carrying them no pair and no bob gains energy.
#include "PxTestSupport.h"

#include <sdk/px/Joints.h>

#include <cmath>
#include <string>

using namespace pxtest;

namespace {

constexpr double kPi = 3.14159265358979323846;

px::Vec3 Turned(const px::Quat& q, const px::Vec3& v) { return RotatedIntoFrame(px::Quat(-q.x, -q.y, -q.z, q.w), v); }
px::Vec3 Plus(const px::Vec3& a, const px::Vec3& b) { return px::Vec3(a.x + b.x, a.y + b.y, a.z + b.z); }
px::Vec3 Minus(const px::Vec3& a, const px::Vec3& b) { return px::Vec3(a.x - b.x, a.y - b.y, a.z - b.z); }
px::Vec3 Scaled(const px::Vec3& a, float s) { return px::Vec3(a.x * s, a.y * s, a.z * s); }
double Distance(const px::Vec3& a, const px::Vec3& b) {
    const double x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}
// The angle of the turn from b's orientation to a's, in degrees.
double TurnBetween(const px::Actor& a, const px::Actor& b) {
    const px::Quat qa = a.getGlobalOrientation(), qb = b.getGlobalOrientation();
    const px::Quat r = Product(px::Quat(-qb.x, -qb.y, -qb.z, qb.w), qa);
    const double v = std::sqrt(double(r.x) * r.x + double(r.y) * r.y + double(r.z) * r.z);
    return 2 * std::atan2(v, std::fabs(double(r.w))) * 180 / kPi;
}

// A joint and the world point its anchors were made at, in each actor's frame.
struct Tied {
    px::Joint* joint;
    px::Actor* actor[2];
    px::Vec3 local[2];
    double Gap() const {
        px::Vec3 at[2];
        for (int i = 0; i < 2; ++i)
            at[i] = actor[i] ? Plus(actor[i]->getGlobalPosition(), Turned(actor[i]->getGlobalOrientation(), local[i]))
                             : local[i];
        return Distance(at[0], at[1]);
    }
};

class JointMassRatioTest : public PxFixture {
protected:
    void SetUp() override {
        PxFixture::SetUp();
        scene->setGroupCollisionFlag(1, 1, false);
    }
    px::Actor* Box(const px::Vec3& p, float mass, int iterations, bool kinematic = false) {
        px::BodyDesc bd;
        bd.mass = mass;
        bd.sleepLinearVelocity = bd.sleepAngularVelocity = 0;
        bd.solverIterationCount = iterations;
        if (kinematic)
            bd.flags = px::kBodyKinematic;
        px::BoxShapeDesc box;
        box.dimensions = px::Vec3(0.25f, 0.25f, 0.25f);
        box.group = 1;
        px::ActorDesc ad;
        ad.body = &bd;
        ad.shapes.push_back(&box);
        ad.globalPose.p = p;
        return scene->createActor(ad);
    }
    // A weld (a six-axis joint with every motion locked) or a hinge about z at the world point.
    Tied Tie(px::Actor* a, px::Actor* b, const px::Vec3& world, bool weld) {
        px::D6JointDesc locked;
        locked.xMotion = locked.yMotion = locked.zMotion = px::kD6MotionLocked;
        locked.swing1Motion = locked.swing2Motion = locked.twistMotion = px::kD6MotionLocked;
        px::RevoluteJointDesc hinge;
        px::JointDesc& d = weld ? static_cast<px::JointDesc&>(locked) : hinge;
        Tied tied{nullptr, {a, b}, {}};
        for (int i = 0; i < 2; ++i) {
            px::Actor* actor = tied.actor[i];
            d.actor[i] = actor;
            d.localAnchor[i] = tied.local[i] = actor ? Minus(world, actor->getGlobalPosition()) : world;
            d.localAxis[i] = px::Vec3(0, 0, 1);
            d.localNormal[i] = px::Vec3(1, 0, 0);
        }
        tied.joint = scene->createJoint(d);
        EXPECT_NE(tied.joint, nullptr);
        return tied;
    }
};

const int kIterations[] = {4, 6, 8};

// The pairs the carried and the thrown tests run: welds, then hinges, each with the far box the
// heavy one, then the near one; the solver's iterations go round kIterations.
struct Pair {
    bool weld;
    float nearMass, farMass;
    int iterations;
};
const Pair kPairs[] = {{true, 1, 100, 4}, {true, 100, 1, 6}, {false, 1, 100, 8}, {false, 100, 1, 4}};
std::string Described(const Pair& pair) {
    return (testing::Message() << (pair.weld ? "welds" : "hinges") << ", near " << pair.nearMass << " kg, far "
                               << pair.farMass << " kg, " << pair.iterations << " iterations")
        .GetString();
}

// The energy a step of h keeps: a step from x and v to x + h v' and v' = v + h a swings the
// mechanical energy by about h / 2 of gravity's power either way (a pendulum's by h w / 2 of
// its swing, w its angular frequency) about E + h / 2 sum(m g . v), which it holds.
double StepEnergy(px::Scene& scene, const px::Vec3& g, float h) {
    double power = 0.0;
    px::Actor** actors = scene.getActors();
    for (px::u32 i = 0, n = scene.getNbActors(); i < n; ++i) {
        const px::Actor& a = *actors[i];
        if (!a.isDynamic() || a.readBodyFlag(px::kBodyKinematic))
            continue;
        const px::Vec3 v = a.getLinearVelocity();
        power += a.getMass() * (double(g.x) * v.x + double(g.y) * v.y + double(g.z) * v.z);
    }
    return MechanicalEnergy(scene, g) + 0.5 * h * power;
}

} // namespace

// The holder goes round a circle of radius 2 at 1 rad/s, turning with it, for 20 s; the near
// box 0.5 from it and the far box 0.5 further out (welds), or hanging below it (hinges).
TEST_F(JointMassRatioTest, CarriedWeldsAndHingesHold) {
    for (const Pair& pair : kPairs) {
        const auto [weld, nearMass, farMass, iterations] = pair;
        SCOPED_TRACE(Described(pair));
        const px::Vec3 holderAt(2, 2, 0);
        const px::Vec3 out = weld ? px::Vec3(0.5f, 0, 0) : px::Vec3(0, -0.5f, 0);
        px::Actor* holder = Box(holderAt, 1, iterations, true);
        px::Actor* nearBox = Box(Plus(holderAt, out), nearMass, iterations);
        px::Actor* farBox = Box(Plus(holderAt, Scaled(out, 2)), farMass, iterations);
        const Tied ties[2] = {Tie(nearBox, holder, Plus(holderAt, Scaled(out, 0.5f)), weld),
                              Tie(farBox, nearBox, Plus(holderAt, Scaled(out, 1.5f)), weld)};
        double gap = 0, turn = 0;
        for (int s = 1; s <= 1000; ++s) {
            const float t = s * 0.02f;
            px::Pose p;
            p.p = px::Vec3(2 * std::cos(t), 2, 2 * std::sin(t));
            p.q = px::Quat(0, std::sin(-t / 2), 0, std::cos(-t / 2));
            holder->moveGlobalPose(p);
            Step();
            for (const Tied& tie : ties)
                gap = std::max(gap, tie.Gap());
            if (weld)
                turn = std::max({turn, TurnBetween(*nearBox, *holder), TurnBetween(*farBox, *nearBox)});
        }
        EXPECT_LE(gap, 0.01);
        EXPECT_LE(turn, 1.0);
        EXPECT_GT(Distance(farBox->getGlobalPosition(), holderAt), 1.0) << "carried round";
        for (const Tied& tie : ties)
            scene->releaseJoint(*tie.joint);
        for (px::Actor* a : {holder, nearBox, farBox})
            scene->releaseActor(*a);
    }
}

// The same pairs with no holder, thrown up spinning for 20 s: they fly as one body (welds) or
// tumble about their hinge, and gain nothing.
TEST_F(JointMassRatioTest, ThrownWeldsAndHingesHoldAndGainNothing) {
    for (const Pair& pair : kPairs) {
        const auto [weld, nearMass, farMass, iterations] = pair;
        SCOPED_TRACE(Described(pair));
        px::Actor* nearBox = Box(px::Vec3(0, 2, 0), nearMass, iterations);
        px::Actor* farBox = Box(px::Vec3(0.5f, 2, 0), farMass, iterations);
        const Tied tie = Tie(farBox, nearBox, px::Vec3(0.25f, 2, 0), weld);
        nearBox->setAngularVelocity(px::Vec3(0, 3, 2));
        nearBox->setLinearVelocity(px::Vec3(0, 5, 0));
        farBox->setLinearVelocity(px::Vec3(0, 5, 0));
        const px::Vec3 g = scene->getGravity();
        EnergyWatch watch(*scene, g);
        double gap = 0, turn = 0;
        for (int s = 0; s < 1000; ++s) {
            Step();
            watch.Sample();
            gap = std::max(gap, tie.Gap());
            if (weld)
                turn = std::max(turn, TurnBetween(*farBox, *nearBox));
        }
        EXPECT_LE(gap, 0.01);
        EXPECT_LE(turn, 1.0);
        EXPECT_LE(watch.Gain(), 1e-3);
        scene->releaseJoint(*tie.joint);
        scene->releaseActor(*nearBox);
        scene->releaseActor(*farBox);
    }
}

// A body hinged to the world with a bob hinged 0.5 below it, 100 : 1 and 1 : 100, let go with
// both turned 90 or 30 degrees, for 20 s. The energy the step keeps never rises by more than
// 0.5 % of what the pair releases on its way down (the measured energy of the 100 kg body
// swinging from 30 degrees swings by 1.3 J of its 15 either way with it, as any pendulum's at
// this step, and drifts down).
TEST_F(JointMassRatioTest, ABobBelowABodyOfAHundredTimesItsMassGainsNothing) {
    int index = 0;
    for (bool heavyBob : {false, true})
        for (float from : {90.0f, 30.0f}) {
            const float upperMass = heavyBob ? 1.0f : 100.0f, bobMass = heavyBob ? 100.0f : 1.0f;
            const int iterations = kIterations[index++ % 3];
            SCOPED_TRACE(testing::Message() << "upper " << upperMass << " kg, bob " << bobMass << " kg, from " << from
                                            << " degrees, " << iterations << " iterations");
            const float a = float(from * kPi / 180);
            const px::Vec3 down(0.5f * std::sin(a), -0.5f * std::cos(a), 0);
            px::Actor* upper = Box(down, upperMass, iterations);
            px::Actor* bob = Box(Scaled(down, 2), bobMass, iterations);
            const Tied ties[2] = {Tie(upper, nullptr, Scaled(down, 0.5f), false),
                                  Tie(bob, upper, Scaled(down, 1.5f), false)};
            const px::Vec3 g = scene->getGravity();
            EnergyWatch watch(*scene, g);
            const double kept = StepEnergy(*scene, g, 0.02f);
            double gap = 0, gain = -1e30, low = watch.start;
            for (int s = 0; s < 1000; ++s) {
                Step();
                watch.Sample();
                gain = std::max(gain, StepEnergy(*scene, g, 0.02f) - kept);
                low = std::min(low, MechanicalEnergy(*scene, g));
                for (const Tied& tie : ties)
                    gap = std::max(gap, tie.Gap());
            }
            const double released = watch.start - low;
            EXPECT_LE(gap, 0.01);
            EXPECT_LE(gain, 1e-3 + 0.005 * released) << "the measured energy rose by " << watch.Gain();
            for (const Tied& tie : ties)
                scene->releaseJoint(*tie.joint);
            scene->releaseActor(*upper);
            scene->releaseActor(*bob);
        }
}
