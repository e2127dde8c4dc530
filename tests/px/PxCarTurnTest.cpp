// A car coasting with its front wheels steered: both at one angle, as games steer, or each at
// the exact angle of one circle, towards either side, at 1 to 5 m/s. Each path keeps the
// wheelbase's circle, the two sides turn alike, and no turn gives the car energy.
#include "PxCarSupport.h"

#include <cmath>

using namespace pxtest;

namespace {

class PxCarTurnTest : public PxCarFixture {};

// The circle of the centre of mass when the rear axle's centre keeps radius wheelbase / tan(a)
// about a point on the rear axle's line.
double WheelbaseCircle(float angle) {
    const double rear = kCarWheelbase / std::tan(double(angle));
    return std::sqrt(rear * rear + 0.25 * double(kCarWheelbase) * kCarWheelbase);
}

struct TurnRun {
    double radius = 0.0; // the mean of speed / yaw rate while it rolls
    int samples = 0;
    double gain = 0.0;
};

} // namespace

TEST_F(PxCarTurnTest, BothFrontWheelsAtOneAngleOrAtTheirOwnKeepTheWheelbasesCircle) {
    // Alike, the two front wheels would keep circles a track apart; their tires share the
    // difference, each slipping by about half of it, so the car keeps the circle between them
    // (within 5 %), the same towards either side (within 2 %). Sharing it costs speed: tires
    // of 20000 N a radian fight with some 250 N each at 0.2 rad and 550 N at 0.3 rad, so the
    // car slows at about 0.25 and 1.3 m/s² (at 1 m/s and 0.3 rad it stops within 0.8 s).
    // At their own exact angles the wheels agree: within 0.5 % of the circle. The speed and
    // yaw rate are read from 0.3 s on (the turn set in), for 1.1 s or while the car rolls at
    // more than 0.2 m/s. Energy: the body's, the axles' and the springs' never rise above the
    // start (a coasting car), allowing 0.01 J of rounding.
    const struct {
        float speed, angle;
    } cases[] = {{1.0f, 0.3f}, {2.0f, 0.2f}, {2.0f, 0.3f}, {3.5f, 0.2f}, {5.0f, 0.1f}, {5.0f, 0.2f}};
    for (const auto& c : cases)
        for (bool exact : {false, true}) {
            TurnRun runs[2];
            for (int s = 0; s < 2; ++s) {
                const float side = s == 0 ? 1.0f : -1.0f;
                MakeCar(CarGround{});
                Drive(25);
                // Towards +x the wheel at x +0.5 (1) is on the inside.
                const double rear = kCarWheelbase / std::tan(double(c.angle));
                const float inner = float(std::atan(kCarWheelbase / (rear - 0.5 * kCarTrack)));
                const float outer = float(std::atan(kCarWheelbase / (rear + 0.5 * kCarTrack)));
                wheels[0]->setSteerAngle(side * (exact ? (side > 0 ? outer : inner) : c.angle));
                wheels[1]->setSteerAngle(side * (exact ? (side > 0 ? inner : outer) : c.angle));
                Roll(c.speed);
                EnergyWatch watch(*scene, px::Vec3(0, -kCarGravity, 0));
                double held = HeldEnergy();
                double sum = 0.0;
                for (int i = 0; i < 70; ++i) {
                    Drive(1);
                    const double now = HeldEnergy();
                    watch.AddWork(held - now); // the axles' and springs' counted with the body's
                    held = now;
                    watch.Sample();
                    const px::Vec3 v = car->getLinearVelocity();
                    const double speed = std::sqrt(double(v.x) * v.x + double(v.z) * v.z);
                    const double yaw = std::fabs(car->getAngularVelocity().y);
                    if (i >= 15 && speed > 0.2 && yaw > 1e-6) {
                        sum += speed / yaw;
                        ++runs[s].samples;
                    }
                }
                runs[s].radius = runs[s].samples ? sum / runs[s].samples : 0.0;
                runs[s].gain = watch.Gain();
                ReleaseCar();
            }
            const double expected = WheelbaseCircle(c.angle);
            for (const TurnRun& run : runs) {
                SCOPED_TRACE(testing::Message() << c.speed << " m/s, " << c.angle << " rad, "
                                                << (exact ? "exact" : "alike") << (&run == runs ? ", +x" : ", -x"));
                ASSERT_GE(run.samples, 10);
                EXPECT_NEAR(run.radius, expected, (exact ? 0.005 : 0.05) * expected);
                EXPECT_LT(run.gain, 0.01);
            }
            EXPECT_NEAR(runs[0].radius, runs[1].radius, 0.02 * expected)
                << c.speed << " m/s, " << c.angle << " rad, " << (exact ? "exact" : "alike");
        }
}
