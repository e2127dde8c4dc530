// A car coasting on level ground, straight or steered, at any speed: its energy (body, axles and
// springs) never rises above where the coast began, and straight it never speeds up.
#include "PxCarSupport.h"

#include <string>

using namespace pxtest;

namespace {

class PxCarCoastTest : public PxCarFixture {};

TEST_F(PxCarCoastTest, CoastingNeverGainsEnergy) {
    for (float steer : {0.0f, 0.2f})
        for (float speed : {1.0f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f, 12.0f, 25.0f}) {
            SCOPED_TRACE("speed " + std::to_string(speed) + " steer " + std::to_string(steer));
            MakeCar(CarGround{});
            Drive(25);
            Roll(speed);
            wheels[0]->setSteerAngle(steer);
            wheels[1]->setSteerAngle(steer);
            Drive(10);
            EnergyWatch watch(*scene, px::Vec3(0, -kCarGravity, 0));
            double held = HeldEnergy();
            const auto flat = [&] {
                const px::Vec3 v = car->getLinearVelocity();
                return std::sqrt(v.x * v.x + v.z * v.z);
            };
            const float start = flat();
            float fastest = start;
            // On the ground's 60 m ahead.
            const int steps = std::min(150, int((55.0f / speed - 0.7f) / 0.02f));
            for (int i = 0; i < steps; ++i) {
                Drive(1);
                const double now = HeldEnergy();
                watch.AddWork(held - now);
                held = now;
                watch.Sample();
                fastest = std::max(fastest, flat());
            }
            // The rounding of a step's solve is far below this.
            EXPECT_LT(watch.Gain(), 1e-3);
            if (steer == 0.0f) {
                EXPECT_LE(fastest, start * (1.0f + 1e-6f));
            }
            ReleaseCar();
        }
}

} // namespace
