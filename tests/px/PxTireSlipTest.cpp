// The slips a wheel's contact reads after each step, against those of its tread and the ground
// as the step leaves them: forward (tread - ground) / max(|ground|, 1), sideways the angle of
// the ground's speed off the wheel (where the ground moves under it at more than 1 cm/s); for
// treads that keep to the ground, spin on ice, lock on a slope or coast in a turn, at steps of
// 0.02 and 0.01 s. No run gains energy.
#include "PxCarSupport.h"

#include <cmath>

using namespace pxtest;

namespace {

class PxTireSlipTest : public PxCarFixture {};

constexpr float kDegree = 3.14159265f / 180.0f;

} // namespace

TEST_F(PxTireSlipTest, TheContactReadsTheSlipsTheStepLeavesTheTreadWith) {
    const struct {
        const char* what;
        CarGround ground;
        float motor, brake, speed, steer;
        bool grips; // the treads keep to the ground: both slips stay near 0
    } cases[] = {
        {"pulling 2 N m", {}, 2.0f, 0.0f, 0.0f, 0.0f, true},
        {"pulling 10 N m", {}, 10.0f, 0.0f, 0.0f, 0.0f, true},
        {"pulling 2 N m from 3 m/s", {}, 2.0f, 0.0f, 3.0f, 0.0f, true},
        {"spinning on ice", {0.0f, 0.0f, 0.0f}, 20.0f, 0.0f, 0.0f, 0.0f, false},
        {"spinning on friction 0.001 from 2 m/s", {0.0f, 0.001f, 0.001f}, 50.0f, 0.0f, 2.0f, 0.0f, false},
        {"locked on an icy slope", {10.0f * kDegree, 0.0f, 0.0f}, 0.0f, 1000.0f, 2.0f, 0.0f, false},
        {"coasting in a turn", {}, 0.0f, 0.0f, 2.0f, 0.25f, false},
        {"sliding sideways on ice", {0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 2.0f, 0.6f, false},
    };
    for (const auto& c : cases)
        for (float dt : {0.02f, 0.01f}) {
            SCOPED_TRACE(testing::Message() << c.what << ", step " << dt);
            MakeCar(c.ground, c.brake);
            Step(int(0.5f / dt), dt);
            wheels[0]->setSteerAngle(c.steer);
            wheels[1]->setSteerAngle(c.steer);
            if (c.speed > 0.0f)
                Roll(c.speed);
            for (px::WheelShape* w : wheels)
                w->setMotorTorque(c.motor);
            EnergyWatch watch(*scene, px::Vec3(0, -kCarGravity, 0));
            double held = HeldEnergy();
            float forwardOff = 0.0f, sidewaysOff = 0.0f, largest = 0.0f;
            for (int i = 0; i < int(0.5f / dt); ++i) {
                const double work = MotorWork(dt);
                car->addForce(px::Vec3(0, 0, 0));
                Step(1, dt);
                const double now = HeldEnergy();
                watch.AddWork(work - (now - held));
                held = now;
                watch.Sample();
                for (px::WheelShape* w : wheels) {
                    px::WheelContactData contact;
                    ASSERT_NE(w->getContact(contact), nullptr);
                    // The ground's speed at the body's point that was at the contact as the step
                    // began (the point the tire acts at), moved with the body since.
                    const px::Vec3 at = contact.contactPoint;
                    const px::Vec3 first = car->getPointVelocity(at);
                    const px::Vec3 ground =
                        car->getPointVelocity(px::Vec3(at.x + first.x * dt, at.y + first.y * dt, at.z + first.z * dt));
                    const float along = Dot(ground, contact.longitudalDirection);
                    const float across = Dot(ground, contact.lateralDirection);
                    const float tread = w->getAxleSpeed() * w->getRadius();
                    const float forward = (tread - along) / std::max(std::fabs(along), 1.0f);
                    forwardOff = std::max(forwardOff, std::fabs(contact.longitudalSlip - forward));
                    // The angle only where the ground moves under the wheel at all.
                    if (std::fabs(along) + std::fabs(across) > 0.01f)
                        sidewaysOff = std::max(sidewaysOff,
                                               std::fabs(contact.lateralSlip - std::atan2(across, std::fabs(along))));
                    largest = std::max({largest, std::fabs(contact.longitudalSlip), std::fabs(contact.lateralSlip)});
                }
            }
            EXPECT_LT(forwardOff, 0.005f);
            EXPECT_LT(sidewaysOff, 0.005f);
            if (c.grips)
                EXPECT_LT(largest, 0.005f);
            else
                EXPECT_GT(largest, 0.01f) << "the run slips";
            EXPECT_LT(watch.Gain(), 0.01);
            ReleaseCar();
        }
}
