// Friction at its limits: a material's second frictions along its direction (a box on a slope
// holds along the direction and slides across it at the rate of the first ones), and a push that
// starts at once held up to the static limit and slid at the dynamic rate above it. Every case
// checks that the scene never holds more energy than gravity and the pushes gave it. Gravity 10,
// steps of 0.02 s, the bodies kept awake, at 4, 6 and 8 iterations.
#include "PxTestSupport.h"

#include <string>
#include <vector>

namespace {

using pxtest::PxFixture;

constexpr float kPi = 3.14159265f;
// What rounding may add to the scene's energy in a case (J): the energy check's tolerance.
constexpr double kRounding = 1e-3;

class FrictionLimit : public PxFixture {
protected:
    px::Actor* Box(const px::Pose& pose, px::u16 material, px::u32 iterations) {
        px::BodyDesc body;
        body.mass = 1.0f;
        body.sleepLinearVelocity = body.sleepAngularVelocity = 0.0f;
        body.solverIterationCount = iterations;
        px::BoxShapeDesc cube;
        cube.dimensions = px::Vec3(0.5f, 0.5f, 0.5f);
        cube.materialIndex = material;
        px::ActorDesc desc;
        desc.globalPose = pose;
        desc.body = &body;
        desc.shapes.push_back(&cube);
        px::Actor* a = scene->createActor(desc);
        EXPECT_NE(a, nullptr);
        return a;
    }
};

float Distance(const px::Vec3& a, const px::Vec3& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

TEST_F(FrictionLimit, AnisotropicSlopeHoldsAlongTheDirectionAndSlidesAcrossIt) {
    // A 30-degree slope falling towards -x and a unit box on it, both of a material of 0.9 / 0.8
    // along its direction and 0.1 / 0.05 across it. The direction lies in the slope at an angle
    // from the fall line. Along it the box holds (tan 30 = 0.58 < 0.9); across it the box slides
    // down at g (sin 30 - 0.05 cos 30); between, it slides no faster than that. The table: how
    // far the box goes in its first second and its rate down the slope over the next.
    const float slope = 30 * kPi / 180;
    const float across = 10 * (std::sin(slope) - 0.05f * std::cos(slope));
    const px::Quat tilt(0, 0, std::sin(slope / 2), std::cos(slope / 2));
    const px::Vec3 up(-std::sin(slope), std::cos(slope), 0);
    auto down = [&](const px::Vec3& v) { return -v.x * std::cos(slope) - v.y * std::sin(slope); };
    std::printf("%-9s %-5s %10s %10s %10s %8s\n", "direction", "iter", "moved m", "rate m/s2", "model", "gain J");
    for (float degrees : {0.0f, 45.0f, 90.0f})
        for (px::u32 iterations : {4u, 6u, 8u}) {
            FreshScene();
            px::MaterialDesc m;
            m.staticFriction = 0.1f;
            m.dynamicFriction = 0.05f;
            m.staticFrictionV = 0.9f;
            m.dynamicFrictionV = 0.8f;
            // In the slope's own space: its x axis is the fall line, z lies across.
            m.dirOfAnisotropy = px::Vec3(std::cos(degrees * kPi / 180), 0, std::sin(degrees * kPi / 180));
            m.flags = px::kMaterialAnisotropic;
            const px::u16 material = scene->createMaterial(m)->getMaterialIndex();
            px::BoxShapeDesc ground;
            ground.dimensions = px::Vec3(40, 0.5f, 40);
            ground.materialIndex = material;
            px::ActorDesc slab;
            slab.globalPose = px::Pose(px::Vec3(-0.5f * up.x - 30 * std::cos(slope), -0.5f * up.y - 30 * std::sin(slope), 0), tilt);
            slab.shapes.push_back(&ground);
            ASSERT_NE(scene->createActor(slab), nullptr);
            px::Actor* box = Box(px::Pose(px::Vec3(0.5f * up.x, 0.5f * up.y, 0), tilt), material, iterations);
            pxtest::EnergyWatch watch(*scene, px::Vec3(0, -10, 0));
            const px::Vec3 start = box->getGlobalPosition();
            float moved = 0, v1 = 0;
            for (int s = 1; s <= 100; ++s) {
                Step();
                watch.Sample();
                if (s == 50) {
                    moved = Distance(box->getGlobalPosition(), start);
                    v1 = down(box->getLinearVelocity());
                }
            }
            const float rate = down(box->getLinearVelocity()) - v1;
            const std::string name = std::to_string(int(degrees)) + " degrees, " + std::to_string(iterations) + " iterations";
            std::printf("%-9.0f %-5u %10.4f %10.4f %10.4f %8.5f\n", degrees, iterations, moved, rate,
                        degrees == 0 ? 0.0f : across, watch.Gain());
            if (degrees == 0) {
                EXPECT_LT(moved, 0.002f) << name;
                EXPECT_LT(std::fabs(rate), 0.01f) << name;
            } else if (degrees == 90) {
                EXPECT_NEAR(rate, across, 0.03f * across) << name;
            } else {
                EXPECT_GT(rate, 0.1f) << name;
                EXPECT_LT(rate, 1.03f * across) << name;
            }
            EXPECT_LE(watch.Gain(), kRounding) << name;
        }
}

TEST_F(FrictionLimit, SuddenPushHeldToTheStaticLimitAndSlidAtTheDynamicRateAbove) {
    // A unit box on a floor of static friction 0.6 and dynamic 0.4 (a limit of 6 N), settled for
    // a second, then pushed sideways with the same force every step from the first on, for 2 s.
    // At or below 0.98 of the limit (0.99 from 6 iterations) it holds; above it, it slides at
    // the dynamic rate, F / m - 0.4 g, within 2 % (measured over the second second). The pushes'
    // work is what they moved the box by.
    std::printf("%-6s %-5s %10s %10s %10s %8s\n", "share", "iter", "moved m", "rate m/s2", "model", "gain J");
    for (px::u32 iterations : {4u, 6u, 8u})
        for (float share : {0.5f, 0.9f, 0.95f, 0.98f, 0.99f, 1.02f, 1.1f, 1.5f}) {
            const bool holds = share <= (iterations == 4 ? 0.98f : 0.99f);
            if (share == 0.99f && !holds)
                continue; // between the two bounds: no promise at 4 iterations
            FreshScene();
            px::MaterialDesc m;
            m.staticFriction = 0.6f;
            m.dynamicFriction = 0.4f;
            const px::u16 material = scene->createMaterial(m)->getMaterialIndex();
            px::BoxShapeDesc floorBox;
            floorBox.dimensions = px::Vec3(40, 0.5f, 40);
            floorBox.localPose.p = px::Vec3(0, -0.5f, 0);
            floorBox.materialIndex = material;
            px::ActorDesc floor;
            floor.shapes.push_back(&floorBox);
            ASSERT_NE(scene->createActor(floor), nullptr);
            px::Actor* box = Box(px::Pose(px::Vec3(-30, 0.5f, 0), px::Quat()), material, iterations);
            Step(50);
            pxtest::EnergyWatch watch(*scene, px::Vec3(0, -10, 0));
            const float force = share * 6.0f;
            const px::Vec3 start = box->getGlobalPosition();
            float v1 = 0;
            for (int s = 1; s <= 100; ++s) {
                const float x = box->getGlobalPosition().x;
                box->addForce(px::Vec3(force, 0, 0));
                Step();
                watch.AddWork(double(force) * (box->getGlobalPosition().x - x));
                watch.Sample();
                if (s == 50)
                    v1 = box->getLinearVelocity().x;
            }
            const float moved = Distance(box->getGlobalPosition(), start);
            const float rate = box->getLinearVelocity().x - v1;
            const float model = holds ? 0.0f : force - 4.0f;
            const std::string name = std::to_string(share) + " of the limit, " + std::to_string(iterations) + " iterations";
            std::printf("%-6.2f %-5u %10.5f %10.4f %10.4f %8.5f\n", share, iterations, moved, rate, model, watch.Gain());
            if (holds) {
                EXPECT_LT(moved, 0.001f) << name;
            } else {
                EXPECT_NEAR(rate, model, 0.02f * model) << name;
            }
            EXPECT_LE(watch.Gain(), kRounding) << name;
        }
}

} // namespace
