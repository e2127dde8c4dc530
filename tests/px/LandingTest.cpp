// Bodies of every shape dropped on a floor from 1 to 40 m, with restitution 0 and 0.5: no step
// ends with a body more than 2 cm inside the floor, a body of restitution 0 never rises faster
// than 0.05 m/s once it has landed, one of 0.5 leaves the floor at half its speed at the
// surface, and the scene never holds more energy than gravity gave it. Gravity 10, steps of
// 0.02 s, the bodies kept awake, at 4, 6 and 8 iterations.
#include "PxTestSupport.h"

#include <string>
#include <vector>

namespace {

using pxtest::PxFixture;

constexpr float kPi = 3.14159265f;
// What rounding may add to the scene's energy (J a body): the energy check's tolerance.
constexpr double kRounding = 1e-3;

class Landing : public PxFixture {
protected:
    void SetUp() override {
        PxFixture::SetUp();
        ASSERT_TRUE(px::GetCooking(px::kSDKVersion)->initCooking(nullptr, &errors));
        // A hull of a unit cube's corners.
        std::vector<float> points;
        for (int i = 0; i < 8; ++i)
            points.insert(points.end(), {i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f});
        hull = CookedHull(points.data(), 8);
        ASSERT_NE(hull, nullptr);
    }
    void TearDown() override {
        px::GetCooking(px::kSDKVersion)->closeCooking();
        PxFixture::TearDown();
    }
    px::ConvexMesh* hull = nullptr;
};

enum ShapeKind { kBox, kBall, kLyingCapsule, kStandingCapsule, kHull, kShapeKinds };
const char* const kShapeNames[kShapeKinds] = {"box", "ball", "capsule lying", "capsule standing", "hull"};

struct Drop {
    ShapeKind shape;
    float height;      // of its lowest point above the floor (m)
    float restitution; // of the body's and the floor's material alike
    px::Actor* actor = nullptr;
    float bottom = 0;         // its centre's height above its lowest point
    float deepest = 0;        // the most any step's end found it inside the floor (m)
    float rise = 0;           // its fastest upward speed after landing (m/s)
    float bounce = 0;         // its upward speed at the end of the landing step (m/s)
    bool landed = false;
    float lastVy = 0;
};

TEST_F(Landing, EveryShapeFromOneToFortyMetresEndsItsLandingAtTheSurface) {
    const std::vector<float> heights = {1, 5, 20, 40};
    std::printf("%-17s %-4s %-4s %-4s %9s %9s %9s %9s\n", "shape", "m", "e", "iter", "deepest m", "rise m/s",
                "bounce", "of v");
    for (px::u32 iterations : {4u, 6u, 8u}) {
        FreshScene();
        px::u16 materials[2];
        for (int k = 0; k < 2; ++k) {
            px::MaterialDesc m;
            m.staticFriction = m.dynamicFriction = 0.5f;
            m.restitution = 0.5f * float(k);
            materials[k] = scene->createMaterial(m)->getMaterialIndex();
        }
        std::vector<Drop> drops;
        for (int shape = 0; shape < kShapeKinds; ++shape)
            for (float height : heights)
                for (int k = 0; k < 2; ++k)
                    drops.push_back(Drop{ShapeKind(shape), height, 0.5f * float(k)});
        // One floor a restitution, under its half of the bodies.
        for (int k = 0; k < 2; ++k) {
            px::BoxShapeDesc floorBox;
            floorBox.dimensions = px::Vec3(20, 0.5f, 40);
            floorBox.localPose.p = px::Vec3(k ? 20.5f : -20.5f, -0.5f, 0);
            floorBox.materialIndex = materials[k];
            px::ActorDesc floor;
            floor.shapes.push_back(&floorBox);
            ASSERT_NE(scene->createActor(floor), nullptr);
        }
        int placed[2] = {0, 0};
        for (Drop& d : drops) {
            const int k = d.restitution > 0 ? 1 : 0;
            const px::u16 material = materials[k];
            px::BodyDesc body;
            body.mass = 1.0f;
            body.sleepLinearVelocity = body.sleepAngularVelocity = 0.0f;
            body.solverIterationCount = iterations;
            px::BoxShapeDesc box;
            box.dimensions = px::Vec3(0.5f, 0.5f, 0.5f);
            px::SphereShapeDesc ball;
            ball.radius = 0.5f;
            px::CapsuleShapeDesc capsule;
            capsule.radius = 0.3f;
            capsule.height = 1.0f;
            px::ConvexShapeDesc convex;
            convex.meshData = hull;
            px::ShapeDesc* shape = nullptr;
            switch (d.shape) {
            case kBox: shape = &box; d.bottom = 0.5f; break;
            case kBall: shape = &ball; d.bottom = 0.5f; break;
            case kLyingCapsule:
                capsule.localPose.q = px::Quat(std::sin(kPi / 4), 0, 0, std::cos(kPi / 4));
                shape = &capsule;
                d.bottom = 0.3f;
                break;
            case kStandingCapsule: shape = &capsule; d.bottom = 0.8f; break;
            default: shape = &convex; d.bottom = 0.5f; break;
            }
            shape->materialIndex = material;
            const int n = placed[k]++;
            px::ActorDesc desc;
            desc.globalPose.p = px::Vec3((k ? 3.0f : -3.0f) * float(1 + n % 5), d.height + d.bottom, 3.0f * float(n / 5) - 10.0f);
            desc.body = &body;
            desc.shapes.push_back(shape);
            d.actor = scene->createActor(desc);
            ASSERT_NE(d.actor, nullptr);
        }
        pxtest::EnergyWatch watch(*scene, px::Vec3(0, -10, 0));
        const int steps = int((std::sqrt(2 * heights.back() / 10) + 1.5f) / 0.02f);
        for (int s = 1; s <= steps; ++s) {
            Step();
            watch.Sample();
            for (Drop& d : drops) {
                const float y = d.actor->getGlobalPosition().y, vy = d.actor->getLinearVelocity().y;
                d.deepest = std::max(d.deepest, d.bottom - y);
                if (!d.landed && vy > d.lastVy + 0.5f) {
                    d.landed = true;
                    d.bounce = vy;
                }
                if (d.landed)
                    d.rise = std::max(d.rise, vy);
                d.lastVy = vy;
            }
        }
        for (const Drop& d : drops) {
            const float impact = std::sqrt(2 * 10 * d.height);
            const std::string name = std::string(kShapeNames[d.shape]) + " from " + std::to_string(int(d.height)) +
                                     " m, restitution " + std::to_string(d.restitution) + ", " +
                                     std::to_string(iterations) + " iterations";
            std::printf("%-17s %-4.0f %-4.1f %-4u %9.4f %9.4f %9.4f %9.4f\n", kShapeNames[d.shape], d.height, d.restitution,
                        iterations, d.deepest, d.rise, d.bounce, d.bounce / impact);
            EXPECT_TRUE(d.landed) << name;
            EXPECT_LT(d.deepest, 0.02f) << name;
            if (d.restitution == 0)
                EXPECT_LT(d.rise, 0.05f) << name;
            else
                EXPECT_NEAR(d.bounce / impact, d.restitution, 0.05f) << name;
        }
        EXPECT_LE(watch.Gain(), kRounding * double(drops.size())) << iterations << " iterations";
    }
}

} // namespace
