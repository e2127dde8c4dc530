// A car with the wheels of one side on ice: braked it turns towards the gripping side, driven
// away from it, and its mirror image (the ice under the other side) does the mirrored thing,
// whatever the order in which its wheels were made.
#include "PxCarSupport.h"

#include <string>

using namespace pxtest;

namespace {

class PxCarSplitGripTest : public PxCarFixture {
protected:
    // A strip of friction 0, 0.2 m wide and 1 mm proud of the ground, under the wheels at x,
    // from z -2 to 28.
    px::Actor* IceStrip(float x) {
        px::MaterialDesc m;
        m.staticFriction = m.dynamicFriction = 0.0f;
        px::Material* ice = scene->createMaterial(m);
        px::BoxShapeDesc box;
        box.dimensions = px::Vec3(0.1f, 0.05f, 15.0f);
        box.materialIndex = ice->getMaterialIndex();
        px::ActorDesc d;
        d.globalPose.p = px::Vec3(x, -0.05f + 0.001f, 13.0f);
        d.shapes.push_back(&box);
        return scene->createActor(d);
    }
    // Degrees about +y from +z (towards +x).
    float Yaw() const {
        const px::Vec3 h = Heading();
        return std::atan2(h.x, h.z) * 57.29578f;
    }
    // The car's yaw after it runs the given steps from the speed with the ice under the side
    // (+1: the wheels at x +0.5), all four brakes and motors as given; also the most the car's
    // energy (body, axles and springs) ever stood above its start less the motors' work.
    float Run(float side, float speed, float brake, float motor, int steps, double& gain) {
        MakeCar(CarGround{});
        px::Actor* strip = IceStrip(0.5f * side);
        Drive(25);
        Roll(speed);
        for (px::WheelShape* w : wheels) {
            w->setBrakeTorque(brake);
            w->setMotorTorque(motor);
        }
        EnergyWatch watch(*scene, px::Vec3(0, -kCarGravity, 0));
        double held = HeldEnergy();
        for (int i = 0; i < steps; ++i) {
            watch.AddWork(MotorWork(0.02f));
            Drive(1);
            const double now = HeldEnergy();
            watch.AddWork(held - now);
            held = now;
            watch.Sample();
        }
        gain = watch.Gain();
        const float yaw = Yaw();
        scene->releaseActor(*strip);
        ReleaseCar();
        return yaw;
    }
};

TEST_F(PxCarSplitGripTest, BrakedWithOneSideOnIceTurnsTowardsTheGripAsItsMirrorImageDoes) {
    struct Case {
        float speed, brake;
    };
    const Case cases[] = {{4, 60}, {4, 150}, {4, 400}, {2, 150}, {6, 60}, {6, 400}};
    for (const Case& c : cases) {
        SCOPED_TRACE("speed " + std::to_string(c.speed) + " brake " + std::to_string(c.brake));
        double gainRight = 0.0, gainLeft = 0.0;
        const float iceRight = Run(1.0f, c.speed, c.brake, 0.0f, 150, gainRight);
        const float iceLeft = Run(-1.0f, c.speed, c.brake, 0.0f, 150, gainLeft);
        // The gripping side holds back: with the ice at +x the car turns towards -x.
        EXPECT_LT(iceRight, -1.0f);
        EXPECT_GT(iceLeft, 1.0f);
        EXPECT_NEAR(iceLeft, -iceRight, 0.02f * std::max(std::fabs(iceLeft), std::fabs(iceRight)));
        EXPECT_LT(gainRight, 0.02);
        EXPECT_LT(gainLeft, 0.02);
    }
}

TEST_F(PxCarSplitGripTest, DrivenWithOneSideOnIceTurnsAwayFromTheGripAsItsMirrorImageDoes) {
    for (float motor : {5.0f, 20.0f}) {
        SCOPED_TRACE("motor " + std::to_string(motor));
        double gainRight = 0.0, gainLeft = 0.0;
        const float iceRight = Run(1.0f, 0.5f, 0.0f, motor, 100, gainRight);
        const float iceLeft = Run(-1.0f, 0.5f, 0.0f, motor, 100, gainLeft);
        // The gripping side pulls ahead: with the ice at +x the car turns towards +x.
        EXPECT_GT(iceRight, 0.02f);
        EXPECT_LT(iceLeft, -0.02f);
        EXPECT_NEAR(iceLeft, -iceRight, 0.02f * std::max(std::fabs(iceLeft), std::fabs(iceRight)));
        EXPECT_LT(gainRight, 0.02);
        EXPECT_LT(gainLeft, 0.02);
    }
}

} // namespace
