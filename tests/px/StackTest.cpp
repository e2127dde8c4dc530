// Towers and pyramids of unit boxes on level ground stand still: after 10 s of settling, no box
// moves more than 1 cm over the next 10 s, at 4, 6 and 8 solver iterations, with equal masses and
// with a box ten times as heavy on top; the scene's energy never rises above its start. The
// boxes are stacked as a hand stacks them: each turned a few degrees about the vertical and a
// centimetre off the one below. Static friction 0.6,
// dynamic 0.5; gravity 10, steps of 0.02 s, the bodies kept awake.
#include "PxTestSupport.h"

#include <string>
#include <vector>

namespace {

using pxtest::PxFixture;

constexpr float kDegree = 3.14159265f / 180.0f;
// What rounding may add to the scene's energy, per body (J): the energy check's tolerance.
constexpr double kRounding = 1e-3;

class Stack : public PxFixture {
protected:
    px::u16 Material() {
        px::MaterialDesc desc;
        desc.dynamicFriction = 0.5f;
        desc.staticFriction = 0.6f;
        return scene->createMaterial(desc)->getMaterialIndex();
    }
    void Ground(px::u16 material) {
        px::BoxShapeDesc box;
        box.dimensions = px::Vec3(40, 0.5f, 40);
        box.localPose.p = px::Vec3(0, -0.5f, 0);
        box.materialIndex = material;
        px::ActorDesc actor;
        actor.shapes.push_back(&box);
        ASSERT_NE(scene->createActor(actor), nullptr);
    }
    // A unit box resting at height y (its bottom face) at x, z, turned by yaw degrees.
    px::Actor* Box(float x, float y, float z, float yaw, float mass, px::u32 iterations, px::u16 material) {
        px::BodyDesc body;
        body.mass = mass;
        body.sleepLinearVelocity = body.sleepAngularVelocity = 0.0f;
        body.solverIterationCount = iterations;
        px::BoxShapeDesc cube;
        cube.dimensions = px::Vec3(0.5f, 0.5f, 0.5f);
        cube.materialIndex = material;
        px::ActorDesc desc;
        desc.globalPose = px::Pose(px::Vec3(x, y + 0.5f, z),
                                   px::Quat(0, std::sin(yaw * kDegree / 2), 0, std::cos(yaw * kDegree / 2)));
        desc.body = &body;
        desc.shapes.push_back(&cube);
        px::Actor* a = scene->createActor(desc);
        EXPECT_NE(a, nullptr);
        return a;
    }
    // The boxes' places after 10 s, then the farthest each box goes from its place over 10 s
    // more (m); the energy check's gain (J).
    std::vector<float> Wander(const std::vector<px::Actor*>& boxes, double& gain) {
        pxtest::EnergyWatch watch(*scene, px::Vec3(0, -10, 0));
        for (int i = 0; i < 500; ++i) {
            Step();
            watch.Sample();
        }
        std::vector<px::Vec3> places;
        for (px::Actor* b : boxes)
            places.push_back(b->getGlobalPosition());
        std::vector<float> farthest(boxes.size(), 0.0f);
        for (int i = 0; i < 500; ++i) {
            Step();
            watch.Sample();
            for (size_t k = 0; k < boxes.size(); ++k) {
                const px::Vec3 p = boxes[k]->getGlobalPosition();
                const float dx = p.x - places[k].x, dy = p.y - places[k].y, dz = p.z - places[k].z;
                farthest[k] = std::max(farthest[k], std::sqrt(dx * dx + dy * dy + dz * dz));
            }
        }
        gain = watch.Gain();
        return farthest;
    }
};

// The hand's small errors: a box's turn (degrees) and offset (m) by its place in the stack.
float Yaw(int k) { return (k % 2 ? 1.0f : -1.0f) * float(1 + k % 4); }
float Offset(int k) { return (k % 3 - 1) * 0.01f; }

// The farthest any box of each group goes (cm) over the watched 10 s, by group.
std::vector<float> Most(const std::vector<float>& wander, const std::vector<int>& group, int groups) {
    std::vector<float> most(groups, 0.0f);
    for (size_t i = 0; i < wander.size(); ++i)
        most[group[i]] = std::max(most[group[i]], wander[i]);
    return most;
}

TEST_F(Stack, TowersOfTwoToEightStandAtFourToEightIterations) {
    // One scene per iteration count: towers of 2 to 8 boxes of 1 kg, and towers of 3, 5 and 8
    // with a 10 kg box on top, 4 m apart. The table: the farthest any box of a tower goes (cm).
    struct Tower {
        int height;
        float top; // kg
    };
    const std::vector<Tower> towers = {{2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {3, 10}, {5, 10}, {8, 10}};
    std::printf("%-14s", "towers");
    for (const Tower& t : towers)
        std::printf(" %3d%s", t.height, t.top > 1 ? "/10" : "   ");
    std::printf(" %8s\n", "gain J");
    for (px::u32 iterations : {4u, 6u, 8u}) {
        FreshScene();
        const px::u16 material = Material();
        Ground(material);
        std::vector<px::Actor*> boxes;
        std::vector<int> tower;
        int k = 0;
        for (size_t t = 0; t < towers.size(); ++t)
            for (int level = 0; level < towers[t].height; ++level, ++k) {
                const float x = 4.0f * float(t % 7) - 12.0f, z = 4.0f * float(t / 7);
                boxes.push_back(Box(x + Offset(k), float(level), z + Offset(k + 1), Yaw(k),
                                    level == towers[t].height - 1 ? towers[t].top : 1.0f, iterations, material));
                tower.push_back(int(t));
            }
        double gain = 0;
        const std::vector<float> most = Most(Wander(boxes, gain), tower, int(towers.size()));
        const std::string name = std::to_string(iterations) + " iterations";
        std::printf("%-14s", name.c_str());
        for (size_t t = 0; t < towers.size(); ++t) {
            std::printf(" %6.3f", most[t] * 100);
            EXPECT_LT(most[t], 0.01f) << name << ", tower of " << towers[t].height << ", top " << towers[t].top << " kg";
        }
        std::printf(" %8.4f\n", gain);
        EXPECT_LE(gain, kRounding * double(boxes.size())) << name;
    }
}

TEST_F(Stack, PyramidsOfSixAndFifteenStandAtFourToEightIterations) {
    // Rows of 3 and of 5 boxes 5 cm apart, each row on the gaps of the one below. The table: the
    // farthest any box of a pyramid goes (cm).
    std::printf("%-14s %6d %6d %8s\n", "pyramids", 6, 15, "gain J");
    for (px::u32 iterations : {4u, 6u, 8u}) {
        FreshScene();
        const px::u16 material = Material();
        Ground(material);
        std::vector<px::Actor*> boxes;
        std::vector<int> pyramid;
        int k = 0;
        for (int rows : {3, 5})
            for (int row = 0; row < rows; ++row)
                for (int i = 0; i < rows - row; ++i, ++k) {
                    boxes.push_back(Box(8.0f * float(rows - 4) + (float(i) - 0.5f * float(rows - row - 1)) * 1.05f,
                                        float(row), Offset(k), 0.5f * Yaw(k), 1.0f, iterations, material));
                    pyramid.push_back(rows == 3 ? 0 : 1);
                }
        double gain = 0;
        const std::vector<float> most = Most(Wander(boxes, gain), pyramid, 2);
        const std::string name = std::to_string(iterations) + " iterations";
        std::printf("%-14s %6.3f %6.3f %8.4f\n", name.c_str(), most[0] * 100, most[1] * 100, gain);
        EXPECT_LT(most[0], 0.01f) << name << ", pyramid of 6";
        EXPECT_LT(most[1], 0.01f) << name << ", pyramid of 15";
        EXPECT_LE(gain, kRounding * double(boxes.size())) << name;
    }
}

} // namespace
