// Spring joints: a box hanging from the world on a distance joint with its spring on, over
// stiffness 1 to 10^6, damping 0 to 10^4 and mass 0.01 to 100, with the range a single point
// (minimum = maximum = 0) and a range the spring only guards. Every case stays finite, never
// stands above the energy it started with (the spring's potential counted in), and rests at
// m g / k past the range.
#include "PxTestSupport.h"

#include <sdk/px/Joints.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

using namespace pxtest;

namespace {

constexpr float kGravity = 10.0f;

struct SpringCase {
    float spring, damper, mass;
    float minDistance, maxDistance;
    int iterations;
};

struct SpringRun {
    bool finite = true;
    double gain = 0;         // the energy's most above its start, J
    double scale = 0;        // the most energy the case can release, J
    double worstOffRest = 0; // the most it was ever from its rest, m
    double endOffRest = 0;   // how far from its rest it ends, m
    double endSpeed = 0;     // and how fast, m/s
};

// Every stiffness from 1 to 10^6 with each of the dampers and every mass from 0.01 to 100, on
// the range given; the solver's iterations go round 4, 6 and 8.
std::vector<SpringCase> Sweep(std::initializer_list<float> dampers, float minDistance, float maxDistance) {
    const float springs[] = {1, 100, 1e4f, 1e6f};
    const float masses[] = {0.01f, 1, 100};
    const int iterations[] = {4, 6, 8};
    std::vector<SpringCase> cases;
    int index = 0;
    for (float k : springs)
        for (float c : dampers)
            for (float m : masses)
                cases.push_back({k, c, m, minDistance, maxDistance, iterations[index++ % 3]});
    return cases;
}
std::string Described(const SpringCase& c) {
    return (testing::Message() << "k " << c.spring << " c " << c.damper << " m " << c.mass).GetString();
}

double Length(const px::Vec3& v) { return std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z); }

class JointSpringTest : public PxFixture {
protected:
    // The case's box at height y below the anchor at the origin with upward speed v, run for
    // the steps.
    SpringRun Run(const SpringCase& c, float y, float v, int steps) {
        px::BodyDesc body;
        body.mass = c.mass;
        body.sleepLinearVelocity = body.sleepAngularVelocity = 0;
        body.solverIterationCount = c.iterations;
        body.linearVelocity = px::Vec3(0, v, 0);
        px::BoxShapeDesc box;
        box.dimensions = px::Vec3(0.1f, 0.1f, 0.1f);
        px::ActorDesc actor;
        actor.body = &body;
        actor.shapes.push_back(&box);
        actor.globalPose.p = px::Vec3(0, y, 0);
        px::Actor* hung = scene->createActor(actor);

        px::DistanceJointDesc d;
        d.actor[0] = hung;
        d.minDistance = c.minDistance;
        d.maxDistance = c.maxDistance;
        d.flags = px::kDistanceMinEnabled | px::kDistanceMaxEnabled | px::kDistanceSpringEnabled;
        d.spring.spring = c.spring;
        d.spring.damper = c.damper;
        px::Joint* joint = scene->createJoint(d);

        const double rest = c.maxDistance + c.mass * kGravity / c.spring; // below the anchor
        auto potential = [&] {
            const double distance = Length(hung->getGlobalPosition());
            const double out = distance > c.maxDistance ? distance - c.maxDistance
                               : distance < c.minDistance ? distance - c.minDistance
                                                          : 0.0;
            return 0.5 * c.spring * out * out;
        };
        SpringRun run;
        run.scale = c.mass * (kGravity * (2 * rest + std::fabs(y)) + 0.5 * double(v) * v) + potential();
        EnergyWatch watch(*scene, px::Vec3(0, -kGravity, 0));
        double stored = potential();
        for (int s = 0; s < steps; ++s) {
            Step();
            const double now = potential();
            watch.AddWork(stored - now); // the spring's potential is the scene's too
            stored = now;
            watch.Sample();
            const px::Vec3 p = hung->getGlobalPosition();
            run.finite = run.finite && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
            run.worstOffRest = std::max(run.worstOffRest, std::fabs(p.y + rest));
        }
        run.gain = watch.Gain();
        run.endOffRest = std::fabs(hung->getGlobalPosition().y + rest);
        run.endSpeed = Length(hung->getLinearVelocity());
        scene->releaseJoint(*joint);
        scene->releaseActor(*hung);
        return run;
    }

    // The invariants of every run: finite, no energy gained beyond the rounding of positions
    // (a millionth of what the case can release), and, where what is left of the motion
    // (the speed times the longer of sqrt(m / k) and c / k) is under a thousandth of the
    // stretch, at rest within 1 %.
    static void Check(const SpringCase& c, const SpringRun& run) {
        const double stretch = c.mass * kGravity / c.spring;
        EXPECT_TRUE(run.finite);
        EXPECT_LE(run.gain, 1e-6 * run.scale + 1e-9);
        if (run.endSpeed * std::max(std::sqrt(c.mass / c.spring), c.damper / c.spring) < 1e-3 * stretch) {
            EXPECT_LE(run.endOffRest, 0.01 * stretch);
        }
    }
};

} // namespace

// The box starts at its rest and stays there; let go at the anchor it falls onto the spring.
TEST_F(JointSpringTest, OnePointRangeAtEveryStiffnessDampingAndMass) {
    for (const SpringCase& sc : Sweep({0, 5, 200, 1e4f}, 0, 0)) {
        SCOPED_TRACE(Described(sc));
        const double stretch = sc.mass * kGravity / sc.spring;
        const SpringRun still = Run(sc, float(-stretch), 0, 50);
        Check(sc, still);
        EXPECT_LE(still.worstOffRest, 0.01 * stretch) << "rests at m g / k";
        Check(sc, Run(sc, 0, 0, 500));
    }
}

// A range of 0.5 to 1: inside it no force acts; the spring catches the falling box past the
// maximum and, thrown up, pushes it back from below the minimum.
TEST_F(JointSpringTest, ARangeGuardedOnBothSides) {
    for (const SpringCase& sc : Sweep({0, 200}, 0.5f, 1.0f)) {
        SCOPED_TRACE(Described(sc));
        Check(sc, Run(sc, -0.75f, 0, 250));
        Check(sc, Run(sc, -0.75f, 6, 250)); // up past 0.5 from the anchor, down past 1
    }
}
