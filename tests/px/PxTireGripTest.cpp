// Tires on the ground's material: the car braked on a slope, driven on the level and steered,
// on ground of friction 0 to 1 and with the wheel's own material combined with the ground's as
// a contact's are. On friction 0 nothing holds it; at 1 the curves hold as they are. No run
// gives the car more energy than gravity and its motors did.
#include "PxCarSupport.h"

#include <cmath>

using namespace pxtest;

namespace {

class PxTireGripTest : public PxCarFixture {
protected:
    // Steps n times, following the energy of the body, axles and springs against the motors'
    // work; answers the largest gain.
    double Run(int n, EnergyWatch& watch, double& held) {
        for (int i = 0; i < n; ++i) {
            const double work = MotorWork(0.02f);
            Drive(1);
            const double now = HeldEnergy();
            watch.AddWork(work - (now - held));
            held = now;
            watch.Sample();
        }
        return watch.Gain();
    }
    float Along(const px::Vec3& v) const { return Dot(v, forward); }
};

constexpr float kDegree = 3.14159265f / 180.0f;

} // namespace

TEST_F(PxTireGripTest, ABrakedCarSlidesDownIceAndHoldsWhereThePairHasFriction) {
    // Brakes of 1000 N m a wheel lock the wheels. With no friction between tire and ground the
    // car slides down 10 degrees at g sin 10 = 1.74 m/s² (within 5 %); with any the locked
    // tires' curves (20000 N at a slip of 1, scaled by the friction) hold its 35 N of pull.
    const float pull = kCarGravity * std::sin(10.0f * kDegree);
    const struct {
        const char* what;
        CarGround ground;
        CarTire tire;
        bool slides;
    } cases[] = {
        {"ice", {10.0f * kDegree, 0.0f, 0.0f}, {}, true},
        {"friction 0.02", {10.0f * kDegree, 0.02f, 0.02f}, {}, false},
        {"friction 0.3 / 0.2", {10.0f * kDegree, 0.3f, 0.2f}, {}, false},
        {"friction 1", {10.0f * kDegree, 1.0f, 1.0f}, {}, false},
        {"ground that switches friction off", {10.0f * kDegree, 1.0f, 1.0f, px::kCombineAverage, true}, {}, true},
        {"tire of friction 0 by the smaller", {10.0f * kDegree, 1.0f, 1.0f}, {true, 0.0f, px::kCombineMin}, true},
        {"tire of friction 0.5 on 0.5", {10.0f * kDegree, 0.5f, 0.5f}, {true, 0.5f, px::kCombineAverage}, false},
        {"tire of friction 1 by the larger on ice", {10.0f * kDegree, 0.0f, 0.0f}, {true, 1.0f, px::kCombineMax},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeCar(c.ground, 1000.0f, c.tire);
        Drive(25);
        EnergyWatch watch(*scene, px::Vec3(0, -kCarGravity, 0));
        double held = HeldEnergy();
        const float v0 = Along(car->getLinearVelocity());
        const px::Vec3 p0 = car->getGlobalPosition();
        const double gain = Run(50, watch, held);
        const float rate = (Along(car->getLinearVelocity()) - v0) / 1.0f;
        const px::Vec3 p1 = car->getGlobalPosition();
        const float moved = Along(px::Vec3(p1.x - p0.x, p1.y - p0.y, p1.z - p0.z));
        if (c.slides) {
            EXPECT_NEAR(rate, pull, 0.05f * pull);
        } else {
            EXPECT_LT(std::fabs(moved), 0.005f);
            EXPECT_LT(std::fabs(Along(car->getLinearVelocity())), 0.005f);
        }
        for (px::WheelShape* w : wheels)
            EXPECT_NEAR(w->getAxleSpeed(), 0.0f, 1e-3f) << "locked";
        EXPECT_LT(gain, 0.01);
        ReleaseCar();
    }
}

TEST_F(PxTireGripTest, ADrivenCarStaysOnIceAndPullsAtFullGripWhereTheGroundHasFriction) {
    // 10 N m on each wheel. On ice the axles spin up (10 / 0.16 = 62.5 rad/s² each) and the car
    // stays where it is; on friction the treads keep to the ground and the car gains
    // 4 x 10 / 0.4 / (20 + 4) = 4.17 m/s², the axles (mass 1 at the radius) turning with it.
    const float full = 4.0f * 10.0f / kCarWheelRadius / (kCarMass + 4.0f);
    for (float friction : {0.0f, 0.05f, 0.4f, 1.0f}) {
        SCOPED_TRACE(friction);
        MakeCar(CarGround{0.0f, friction, friction});
        Drive(25);
        for (px::WheelShape* w : wheels)
            w->setMotorTorque(10.0f);
        EnergyWatch watch(*scene, px::Vec3(0, -kCarGravity, 0));
        double held = HeldEnergy();
        const px::Vec3 p0 = car->getGlobalPosition();
        const float v0 = Along(car->getLinearVelocity());
        const double gain = Run(25, watch, held);
        const float rate = (Along(car->getLinearVelocity()) - v0) / 0.5f;
        const px::Vec3 p1 = car->getGlobalPosition();
        if (friction == 0.0f) {
            EXPECT_LT(std::fabs(Along(px::Vec3(p1.x - p0.x, p1.y - p0.y, p1.z - p0.z))), 0.005f);
            EXPECT_LT(std::fabs(Along(car->getLinearVelocity())), 0.005f);
            for (px::WheelShape* w : wheels)
                EXPECT_NEAR(w->getAxleSpeed(), 62.5f * 0.5f, 0.5f) << "spinning";
        } else {
            EXPECT_NEAR(rate, full, 0.02f * full);
            for (px::WheelShape* w : wheels)
                EXPECT_NEAR(w->getAxleSpeed() * kCarWheelRadius, Along(car->getLinearVelocity()), 0.01f) << "rolling";
        }
        EXPECT_LT(gain, 0.01);
        ReleaseCar();
    }
}

TEST_F(PxTireGripTest, ACarSteeredOnIceGoesStraightOnAndTurnsWhereTheGroundHasFriction) {
    // Coasting at 2 m/s with the front wheels at their exact angles for 0.3 rad: on ice the car
    // neither turns nor slows; on friction it keeps the wheelbase's circle (5.23 m).
    const double rear = kCarWheelbase / std::tan(0.3);
    const double circle = std::sqrt(rear * rear + 0.25 * double(kCarWheelbase) * kCarWheelbase);
    for (float friction : {0.0f, 0.1f, 1.0f}) {
        SCOPED_TRACE(friction);
        MakeCar(CarGround{0.0f, friction, friction});
        Drive(25);
        wheels[0]->setSteerAngle(float(std::atan(kCarWheelbase / (rear + 0.5 * kCarTrack))));
        wheels[1]->setSteerAngle(float(std::atan(kCarWheelbase / (rear - 0.5 * kCarTrack))));
        Roll(2.0f);
        const px::Vec3 heading = Heading();
        EnergyWatch watch(*scene, px::Vec3(0, -kCarGravity, 0));
        double held = HeldEnergy();
        const double gain = Run(50, watch, held);
        const px::Vec3 v = car->getLinearVelocity();
        const float speed = std::sqrt(v.x * v.x + v.z * v.z);
        if (friction == 0.0f) {
            EXPECT_GT(Dot(Heading(), heading), std::cos(0.01f)) << "no turn";
            EXPECT_NEAR(speed, 2.0f, 0.01f);
        } else {
            EXPECT_NEAR(speed / std::fabs(car->getAngularVelocity().y), circle, 0.01 * circle);
        }
        EXPECT_LT(gain, 0.01);
        ReleaseCar();
    }
}
