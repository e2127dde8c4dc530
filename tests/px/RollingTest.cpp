// Bodies let go on slopes of 5 to 30 degrees (friction 0.5): a ball and a capsule lying across
// the slope roll without slipping (spin times radius within 0.5 % of their speed, the speed
// the rolling model's), a box holds where the friction can hold it and slides at the dynamic
// rate where it cannot. The scene never holds more energy than gravity gave it. Gravity 10,
// steps of 0.02 s, the bodies kept awake, at 4, 6 and 8 iterations.
#include "PxTestSupport.h"

#include <string>

namespace {

using pxtest::PxFixture;

constexpr float kPi = 3.14159265f;
// What rounding may add to the scene's energy in a case (J): the energy check's tolerance.
constexpr double kRounding = 1e-3;
constexpr float kFriction = 0.5f;
constexpr float kRadius = 0.5f;

class Rolling : public PxFixture {
protected:
    // A body of mass 1 of the one shape, its lowest point on the slope at z, turned by q.
    px::Actor* Body(px::ShapeDesc& shape, const px::Vec3& up, float z, const px::Quat& q, px::u32 iterations) {
        px::BodyDesc body;
        body.mass = 1.0f;
        body.sleepLinearVelocity = body.sleepAngularVelocity = 0.0f;
        body.solverIterationCount = iterations;
        body.maxAngularVelocity = 100.0f;
        body.angularDamping = 0.0f; // the model's bodies lose nothing to damping
        px::ActorDesc desc;
        desc.globalPose = px::Pose(px::Vec3(kRadius * up.x, kRadius * up.y, z), q);
        desc.body = &body;
        desc.shapes.push_back(&shape);
        px::Actor* a = scene->createActor(desc);
        EXPECT_NE(a, nullptr);
        return a;
    }
};

TEST_F(Rolling, BallsAndCapsulesRollAndBoxesHoldOrSlideOnFiveToThirtyDegrees) {
    // One scene per slope and iteration count: the slope falls towards -x; a ball (r 0.5), a
    // capsule (r 0.5, 1 long between its ends) lying across the slope and a unit box, 4 m apart.
    // Over 1.5 s the rollers' worst |spin r - v| / v (after the first half second), their speed
    // against the model's a = g sin / (1 + I / (m r^2)), and the box's travel or its rate.
    std::printf("%-5s %-4s %9s %9s %9s %9s %9s %9s %8s\n", "slope", "iter", "ball %", "ball v %", "capsule %",
                "caps v %", "box m", "box rate", "gain J");
    for (float degrees : {5.0f, 10.0f, 20.0f, 30.0f})
        for (px::u32 iterations : {4u, 6u, 8u}) {
            FreshScene();
            px::MaterialDesc m;
            m.staticFriction = m.dynamicFriction = kFriction;
            const px::u16 material = scene->createMaterial(m)->getMaterialIndex();
            const float slope = degrees * kPi / 180;
            const px::Quat tilt(0, 0, std::sin(slope / 2), std::cos(slope / 2));
            const px::Vec3 up(-std::sin(slope), std::cos(slope), 0);
            px::BoxShapeDesc ground;
            ground.dimensions = px::Vec3(40, 0.5f, 10);
            ground.materialIndex = material;
            px::ActorDesc slab;
            slab.globalPose = px::Pose(px::Vec3(-0.5f * up.x - 30 * std::cos(slope), -0.5f * up.y - 30 * std::sin(slope), 0), tilt);
            slab.shapes.push_back(&ground);
            ASSERT_NE(scene->createActor(slab), nullptr);
            px::SphereShapeDesc ball;
            ball.radius = kRadius;
            ball.materialIndex = material;
            px::CapsuleShapeDesc capsule;
            capsule.radius = kRadius;
            capsule.height = 1.0f;
            capsule.materialIndex = material;
            capsule.localPose.q = px::Quat(std::sin(kPi / 4), 0, 0, std::cos(kPi / 4)); // its axis along z
            px::BoxShapeDesc cube;
            cube.dimensions = px::Vec3(0.5f, 0.5f, 0.5f);
            cube.materialIndex = material;
            px::Actor* rollers[2] = {Body(ball, up, -4, px::Quat(), iterations), Body(capsule, up, 0, px::Quat(), iterations)};
            px::Actor* box = Body(cube, up, 4, tilt, iterations);
            // The model's rate: the inertia about the axis across the slope (z) over m r^2.
            float model[2];
            for (int k = 0; k < 2; ++k) {
                const px::Vec3 inertia = rollers[k]->getMassSpaceInertiaTensor();
                const float spin = std::min(inertia.x, std::min(inertia.y, inertia.z));
                model[k] = 10 * std::sin(slope) / (1 + spin / (kRadius * kRadius));
            }
            pxtest::EnergyWatch watch(*scene, px::Vec3(0, -10, 0));
            auto down = [&](const px::Vec3& v) { return -v.x * std::cos(slope) - v.y * std::sin(slope); };
            float worst[2] = {0, 0}, boxV1 = 0;
            const px::Vec3 boxStart = box->getGlobalPosition();
            for (int s = 1; s <= 75; ++s) {
                Step();
                watch.Sample();
                for (int k = 0; k < 2; ++k) {
                    const float v = down(rollers[k]->getLinearVelocity());
                    const float spin = rollers[k]->getAngularVelocity().z * kRadius;
                    if (s > 25)
                        worst[k] = std::max(worst[k], std::fabs(spin - v) / v);
                }
                if (s == 25)
                    boxV1 = down(box->getLinearVelocity());
            }
            float speed[2];
            for (int k = 0; k < 2; ++k)
                speed[k] = down(rollers[k]->getLinearVelocity()) / (model[k] * 1.5f) - 1;
            const px::Vec3 b = box->getGlobalPosition();
            const float boxMoved = std::sqrt((b.x - boxStart.x) * (b.x - boxStart.x) + (b.y - boxStart.y) * (b.y - boxStart.y) +
                                             (b.z - boxStart.z) * (b.z - boxStart.z));
            const float boxRate = (down(box->getLinearVelocity()) - boxV1) / 1.0f;
            const bool slides = std::tan(slope) > kFriction;
            const float boxModel = slides ? 10 * (std::sin(slope) - kFriction * std::cos(slope)) : 0.0f;
            const std::string name = std::to_string(int(degrees)) + " degrees, " + std::to_string(iterations) + " iterations";
            std::printf("%-5.0f %-4u %9.3f %9.3f %9.3f %9.3f %9.4f %9.4f %8.5f\n", degrees, iterations, worst[0] * 100,
                        speed[0] * 100, worst[1] * 100, speed[1] * 100, boxMoved, boxRate, watch.Gain());
            for (int k = 0; k < 2; ++k) {
                EXPECT_LT(worst[k], 0.005f) << name << (k ? ", capsule" : ", ball");
                EXPECT_LT(std::fabs(speed[k]), 0.01f) << name << (k ? ", capsule" : ", ball");
            }
            if (slides)
                EXPECT_NEAR(boxRate, boxModel, 0.02f * boxModel) << name;
            else
                EXPECT_LT(boxMoved, 0.002f) << name;
            EXPECT_LE(watch.Gain(), kRounding) << name;
        }
}

} // namespace
