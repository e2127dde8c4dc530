// Plain-mechanics scenes as a game builds them, each judged as a player would see it: a box
// pushed off a table lands and stays, a row of dominoes falls, a ball rolled into a wall stops
// there, a box sliding from rough ground onto ice keeps the speed the rough part left it, a
// seesaw tips to its heavy end and rests, a capsule on a slope holds below its friction limit
// and slides above it, stacks of masses 1:100 stand, a box thrown spinning onto the floor
// comes to rest on a face, a stack rides a tilting platform, and a box and balls go over a
// floor of triangles as over a flat one. At 4, 6 and 8 iterations, gravity 10, steps of 0.02 s, bodies kept
// awake; in every scene the total energy never rises above its start.
#include "PxTestSupport.h"

#include <string>
#include <vector>

namespace {

constexpr float kDegree = 3.14159265f / 180.0f;
// What rounding may add to a scene's energy (J per unit of mass in it).
constexpr double kRounding = 2e-3;
const px::Vec3 kGravity(0, -10, 0);
const px::u32 kIterations[] = {4, 6, 8};

px::Quat AboutZ(float radians) { return px::Quat(0, 0, std::sin(radians / 2), std::cos(radians / 2)); }

class Scenario : public pxtest::PxFixture {
protected:
    px::u16 Material(float staticFriction, float dynamicFriction, px::CombineMode mode = px::kCombineAverage) {
        px::MaterialDesc desc;
        desc.staticFriction = staticFriction;
        desc.dynamicFriction = dynamicFriction;
        desc.frictionCombineMode = mode;
        return scene->createMaterial(desc)->getMaterialIndex();
    }
    px::Actor* Static(const px::Vec3& centre, const px::Vec3& half, px::u16 material, const px::Quat& q = px::Quat()) {
        px::BoxShapeDesc box;
        box.dimensions = half;
        box.materialIndex = material;
        px::ActorDesc actor;
        actor.globalPose = px::Pose(centre, q);
        actor.shapes.push_back(&box);
        px::Actor* a = scene->createActor(actor);
        EXPECT_NE(a, nullptr);
        return a;
    }
    px::Actor* Dynamic(px::ShapeDesc& shape, const px::Vec3& centre, float mass, px::u32 iterations,
                       const px::Quat& q = px::Quat()) {
        px::BodyDesc body;
        body.mass = mass;
        body.sleepLinearVelocity = body.sleepAngularVelocity = 0.0f;
        body.solverIterationCount = iterations;
        px::ActorDesc desc;
        desc.globalPose = px::Pose(centre, q);
        desc.body = &body;
        desc.shapes.push_back(&shape);
        px::Actor* a = scene->createActor(desc);
        EXPECT_NE(a, nullptr);
        return a;
    }
    px::Actor* Box(const px::Vec3& centre, const px::Vec3& half, float mass, px::u32 iterations, px::u16 material,
                   const px::Quat& q = px::Quat()) {
        px::BoxShapeDesc box;
        box.dimensions = half;
        box.materialIndex = material;
        return Dynamic(box, centre, mass, iterations, q);
    }
    // Steps for the time given, sampling the energy; returns the watch's gain.
    double Run(float seconds, pxtest::EnergyWatch& watch) {
        for (int i = 0, n = int(seconds / 0.02f + 0.5f); i < n; ++i) {
            Step();
            watch.Sample();
        }
        return watch.Gain();
    }
    static float Length(const px::Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
    static float Distance(const px::Vec3& a, const px::Vec3& b) {
        return Length(px::Vec3(a.x - b.x, a.y - b.y, a.z - b.z));
    }
    // The angle (radians) between the body's local y and the world's.
    static float Tilt(const px::Actor& a) {
        const px::Quat q = a.getGlobalOrientation();
        return std::acos(std::min(1.0f, std::max(-1.0f, 1.0f - 2.0f * (q.x * q.x + q.z * q.z))));
    }
};

// A box slid across a table goes off its edge, falls to the floor and stays there, upright;
// it never ends inside the table or the floor.
TEST_F(Scenario, ABoxSlidOffATableEdgeLandsOnTheFloorAndStays) {
    for (px::u32 it : kIterations)
        for (float speed : {3.5f, 5.0f}) {
            FreshScene();
            const px::u16 rough = Material(0.5f, 0.4f);
            Static(px::Vec3(0, -0.5f, 0), px::Vec3(20, 0.5f, 20), rough);
            Static(px::Vec3(0, 0.5f, 0), px::Vec3(1, 0.5f, 1), rough); // table top at y 1, edge at x 1
            px::Actor* box = Box(px::Vec3(0, 1.25f, 0), px::Vec3(0.25f, 0.25f, 0.25f), 1.0f, it, rough);
            box->setLinearVelocity(px::Vec3(speed, 0, 0));
            pxtest::EnergyWatch watch(*scene, kGravity);
            const double gain = Run(4.0f, watch);
            const px::Vec3 p = box->getGlobalPosition();
            const std::string what = std::to_string(it) + " iterations, " + std::to_string(speed) + " m/s";
            EXPECT_LT(gain, kRounding) << what;
            EXPECT_GT(p.x, 1.0f) << what << ": off the table";
            EXPECT_NEAR(p.y, 0.25f, 0.01f) << what << ": on the floor";
            EXPECT_LT(Length(box->getLinearVelocity()), 0.01f) << what;
            const float tilt = std::fmod(Tilt(*box) + 0.25f * 3.14159265f, 0.5f * 3.14159265f) - 0.25f * 3.14159265f;
            EXPECT_LT(std::fabs(tilt), 2 * kDegree) << what << ": on a face";
        }
}

// Five dominoes 0.1 x 1 x 0.5, 0.6 apart: the first tipped over knocks down the rest, and the
// row's energy never rises above what it started with.
TEST_F(Scenario, ARowOfDominoesFallsToTheLast) {
    for (px::u32 it : kIterations) {
        FreshScene();
        const px::u16 m = Material(0.5f, 0.4f);
        Static(px::Vec3(0, -0.5f, 0), px::Vec3(20, 0.5f, 20), m);
        std::vector<px::Actor*> row;
        for (int k = 0; k < 5; ++k)
            row.push_back(Box(px::Vec3(0.6f * k, 0.5f, 0), px::Vec3(0.05f, 0.5f, 0.25f), 1.0f, it, m));
        row[0]->setAngularVelocity(px::Vec3(0, 0, -2.0f));
        pxtest::EnergyWatch watch(*scene, kGravity);
        const double gain = Run(5.0f, watch);
        EXPECT_LT(gain, 5 * kRounding) << it << " iterations";
        for (int k = 0; k < 5; ++k)
            EXPECT_GT(Tilt(*row[k]), 30 * kDegree) << it << " iterations, domino " << k;
        for (px::Actor* d : row)
            EXPECT_LT(Length(d->getLinearVelocity()), 0.02f) << it << " iterations: at rest";
    }
}

// A ball of restitution 0 rolled at a wall stops against it: it does not come back off it.
TEST_F(Scenario, ABallRolledIntoAWallStopsAgainstIt) {
    for (px::u32 it : kIterations)
        for (float speed : {1.0f, 4.0f}) {
            FreshScene();
            const px::u16 m = Material(0.5f, 0.4f);
            Static(px::Vec3(0, -0.5f, 0), px::Vec3(20, 0.5f, 20), m);
            Static(px::Vec3(3.5f, 1, 0), px::Vec3(0.5f, 1, 2), m); // wall face at x 3
            px::SphereShapeDesc ball;
            ball.radius = 0.5f;
            ball.materialIndex = m;
            px::Actor* a = Dynamic(ball, px::Vec3(0, 0.5f, 0), 1.0f, it);
            a->setLinearVelocity(px::Vec3(speed, 0, 0));
            a->setAngularVelocity(px::Vec3(0, 0, -speed / 0.5f));
            pxtest::EnergyWatch watch(*scene, kGravity);
            float farthestBack = 0.0f;
            bool reached = false;
            for (int i = 0; i < 250; ++i) {
                Step();
                watch.Sample();
                const float x = a->getGlobalPosition().x;
                reached = reached || x > 2.45f;
                if (reached)
                    farthestBack = std::max(farthestBack, 2.5f - x);
            }
            const std::string what = std::to_string(it) + " iterations, " + std::to_string(speed) + " m/s";
            EXPECT_LT(watch.Gain(), kRounding) << what;
            EXPECT_TRUE(reached) << what;
            EXPECT_LT(farthestBack, 0.05f) << what << ": bounced back off the wall";
            EXPECT_LT(a->getGlobalPosition().x, 2.51f) << what << ": inside the wall";
            EXPECT_NEAR(a->getGlobalPosition().y, 0.5f, 0.01f) << what;
        }
}

// A box sliding over rough ground (friction 0.5) onto ice (0) loses what the rough stretch
// takes and keeps the rest, constant on the ice. Over the seam the rough part carries less
// than its share of the weight (the friction under the box pitches it onto its front, which
// is on the ice), so the speed it leaves with lies between v0^2 - 2 mu g (2 m) (friction
// gone at the seam) and v0^2 - 2 mu g (2.5 m) (the weight spread evenly over the crossing);
// how the solver shares the weight between the two grounds is its own (3 % under the even
// share at 6 and 8 iterations).
TEST_F(Scenario, ABoxSlidingFromRoughGroundOntoIceKeepsItsSpeed) {
    for (px::u32 it : kIterations)
        for (float speed : {6.0f, 8.0f}) {
            FreshScene();
            const px::u16 rough = Material(0.5f, 0.5f, px::kCombineMultiply);
            const px::u16 ice = Material(0.0f, 0.0f, px::kCombineMultiply);
            const px::u16 sole = Material(1.0f, 1.0f, px::kCombineMultiply);
            Static(px::Vec3(-10, -0.5f, 0), px::Vec3(10, 0.5f, 5), rough); // x < 0
            Static(px::Vec3(20, -0.5f, 0), px::Vec3(20, 0.5f, 5), ice);    // x > 0
            // The box's leading face starts 2 m from the ice.
            px::Actor* box = Box(px::Vec3(-2.5f, 0.5f, 0), px::Vec3(0.5f, 0.5f, 0.5f), 1.0f, it, sole);
            Step(5); // settled on the rough ground
            box->setLinearVelocity(px::Vec3(speed, 0, 0));
            pxtest::EnergyWatch watch(*scene, kGravity);
            float leaving = -1.0f, highest = 0.0f;
            for (int i = 0; i < 100; ++i) {
                Step();
                watch.Sample();
                if (leaving < 0.0f && box->getGlobalPosition().x > 0.5f)
                    leaving = box->getLinearVelocity().x;
                highest = std::max(highest, box->getGlobalPosition().y);
            }
            const float most = std::sqrt(speed * speed - 2.0f * 0.5f * 10.0f * 2.0f);
            const float least = std::sqrt(speed * speed - 2.0f * 0.5f * 10.0f * 2.5f);
            const std::string what = std::to_string(it) + " iterations, " + std::to_string(speed) + " m/s";
            EXPECT_LT(watch.Gain(), kRounding) << what;
            EXPECT_GT(leaving, least * 0.97f) << what;
            EXPECT_LT(leaving, most * 1.01f) << what;
            EXPECT_NEAR(box->getLinearVelocity().x, leaving, 0.01f * leaving) << what << ": constant on the ice";
            EXPECT_LT(highest, 0.51f) << what << ": no hop at the seam";
            EXPECT_LT(std::fabs(box->getLinearVelocity().y), 0.02f) << what;
        }
}

// A plank across a narrow block with a box of mass 1 on one end and 3 on the other tips to the
// heavy end and rests there, the light box still on it.
TEST_F(Scenario, ASeesawWithUnequalMassesTipsToTheHeavyEndAndRests) {
    for (px::u32 it : kIterations) {
        FreshScene();
        const px::u16 m = Material(0.6f, 0.5f);
        Static(px::Vec3(0, -0.5f, 0), px::Vec3(20, 0.5f, 20), m);
        Static(px::Vec3(0, 0.25f, 0), px::Vec3(0.05f, 0.25f, 0.5f), m); // fulcrum top at y 0.5
        px::Actor* plank = Box(px::Vec3(0, 0.55f, 0), px::Vec3(2, 0.05f, 0.4f), 1.0f, it, m);
        px::Actor* light = Box(px::Vec3(-1.7f, 0.8f, 0), px::Vec3(0.2f, 0.2f, 0.2f), 1.0f, it, m);
        px::Actor* heavy = Box(px::Vec3(1.7f, 0.8f, 0), px::Vec3(0.2f, 0.2f, 0.2f), 3.0f, it, m);
        pxtest::EnergyWatch watch(*scene, kGravity);
        const double gain = Run(4.0f, watch);
        const px::Vec3 h = heavy->getGlobalPosition(), l = light->getGlobalPosition();
        EXPECT_LT(gain, 5 * kRounding) << it << " iterations";
        EXPECT_LT(h.y, l.y - 0.3f) << it << " iterations: tipped to the heavy end";
        const px::Vec3 start = plank->getGlobalPosition();
        const px::Vec3 lightStart = light->getGlobalPosition();
        pxtest::EnergyWatch rest(*scene, kGravity);
        Run(2.0f, rest);
        EXPECT_LT(Distance(plank->getGlobalPosition(), start), 0.01f) << it << " iterations: the plank rests";
        EXPECT_LT(Distance(light->getGlobalPosition(), lightStart), 0.01f) << it << " iterations: the box rests";
        EXPECT_GT(light->getGlobalPosition().y, 0.5f) << it << " iterations: still on the plank";
    }
}

// A capsule lying along the fall line of a 30-degree slope (so it cannot roll) holds with
// static friction just above tan 30 and slides at g (sin 30 - mu cos 30) just below it.
TEST_F(Scenario, ACapsuleOnASlopeHoldsOrSlidesAtItsFrictionLimit) {
    const float slope = 30 * kDegree;
    struct Case {
        float staticFriction, dynamicFriction;
        bool holds;
    } cases[] = {{0.60f, 0.55f, true}, {0.59f, 0.59f, true}, {0.55f, 0.55f, false}, {0.50f, 0.45f, false}};
    for (px::u32 it : kIterations)
        for (const Case& c : cases) {
            FreshScene();
            const px::u16 m = Material(c.staticFriction, c.dynamicFriction);
            const px::Quat tilt = AboutZ(slope); // the ground falls towards -x
            Static(px::Vec3(0.5f * std::sin(slope), -0.5f * std::cos(slope), 0), px::Vec3(20, 0.5f, 5), m, tilt);
            px::CapsuleShapeDesc capsule;
            capsule.radius = 0.3f;
            capsule.height = 1.0f;
            capsule.materialIndex = m;
            // The capsule's axis along the fall line: local y turned onto the slope's x.
            const px::Quat lie = pxtest::Product(tilt, AboutZ(-90 * kDegree));
            const px::Vec3 normal(-std::sin(slope), std::cos(slope), 0);
            px::Actor* a = Dynamic(capsule, px::Vec3(0.3f * normal.x, 0.3f * normal.y, 0), 1.0f, it, lie);
            pxtest::EnergyWatch watch(*scene, kGravity);
            Run(1.0f, watch);
            const px::Vec3 p0 = a->getGlobalPosition();
            const px::Vec3 v0 = a->getLinearVelocity();
            Run(1.0f, watch);
            const std::string what = std::to_string(it) + " iterations, friction " + std::to_string(c.staticFriction);
            EXPECT_LT(watch.Gain(), kRounding) << what;
            if (c.holds) {
                EXPECT_LT(Distance(a->getGlobalPosition(), px::Vec3(0.3f * normal.x, 0.3f * normal.y, 0)), 0.01f)
                    << what << ": held";
            } else {
                const float rate = 10.0f * (std::sin(slope) - c.dynamicFriction * std::cos(slope));
                const float dv = Length(a->getLinearVelocity()) - Length(v0);
                EXPECT_NEAR(dv, rate * 1.0f, 0.05f * rate) << what << ": slides at the model's rate";
                EXPECT_LT(a->getGlobalPosition().x, p0.x) << what;
            }
            EXPECT_LT(Length(a->getAngularVelocity()), 0.05f) << what << ": it does not turn";
        }
}

// Two and three boxes of masses 1 and 100 stacked either way stand within 1 cm for 3 s after
// 1.5 s of settling.
TEST_F(Scenario, StacksOfMassesOneToAHundredStand) {
    const std::vector<std::vector<float>> stacks = {{1, 100}, {100, 1}, {1, 100, 1}, {100, 1, 100}};
    for (px::u32 it : kIterations)
        for (const std::vector<float>& masses : stacks) {
            FreshScene();
            const px::u16 m = Material(0.6f, 0.5f);
            Static(px::Vec3(0, -0.5f, 0), px::Vec3(20, 0.5f, 20), m);
            std::vector<px::Actor*> boxes;
            for (size_t k = 0; k < masses.size(); ++k)
                boxes.push_back(Box(px::Vec3(0, 0.5f + k, 0), px::Vec3(0.5f, 0.5f, 0.5f), masses[k], it, m));
            pxtest::EnergyWatch watch(*scene, kGravity);
            Run(1.5f, watch);
            std::vector<px::Vec3> places;
            for (px::Actor* b : boxes)
                places.push_back(b->getGlobalPosition());
            Run(3.0f, watch);
            std::string what = std::to_string(it) + " iterations, masses";
            for (float mass : masses)
                what += " " + std::to_string(int(mass));
            EXPECT_LT(watch.Gain(), 200 * kRounding) << what;
            for (size_t k = 0; k < boxes.size(); ++k) {
                EXPECT_LT(Distance(boxes[k]->getGlobalPosition(), places[k]), 0.01f) << what << ", box " << k;
                EXPECT_NEAR(boxes[k]->getGlobalPosition().y, 0.5f + k, 0.01f) << what << ", box " << k;
            }
        }
}

// A box thrown spinning onto the floor tumbles to rest on a face at the floor's surface, never
// gaining energy.
TEST_F(Scenario, ABoxThrownSpinningOntoTheFloorComesToRestOnAFace) {
    const px::Vec3 spins[] = {px::Vec3(5, 10, 3), px::Vec3(-12, 2, 8), px::Vec3(0, 20, 0)};
    for (px::u32 it : kIterations)
        for (const px::Vec3& w : spins) {
            FreshScene();
            const px::u16 m = Material(0.6f, 0.5f);
            Static(px::Vec3(0, -0.5f, 0), px::Vec3(20, 0.5f, 20), m);
            px::Actor* box = Box(px::Vec3(0, 1.5f, 0), px::Vec3(0.5f, 0.5f, 0.5f), 1.0f, it, m);
            box->setLinearVelocity(px::Vec3(2, -3, 0));
            box->setAngularVelocity(w);
            pxtest::EnergyWatch watch(*scene, kGravity);
            const double gain = Run(5.0f, watch);
            const std::string what = std::to_string(it) + " iterations, spin " + std::to_string(w.x) + " " +
                                     std::to_string(w.y) + " " + std::to_string(w.z);
            EXPECT_LT(gain, kRounding) << what;
            EXPECT_NEAR(box->getGlobalPosition().y, 0.5f, 0.01f) << what << ": on a face at the surface";
            EXPECT_LT(Length(box->getLinearVelocity()), 0.01f) << what;
            EXPECT_LT(Length(box->getAngularVelocity()), 0.02f) << what;
        }
}

// A stack of three unit boxes on a platform tilted slowly to 12 degrees (below both its
// slide at tan 31 and its tipping angle of 18.4) rides it without moving on it.
TEST_F(Scenario, AStackOnATiltingPlatformRidesItInPlace) {
    for (px::u32 it : kIterations) {
        FreshScene();
        const px::u16 m = Material(0.6f, 0.5f);
        px::BodyDesc body;
        body.mass = 10.0f;
        body.flags = px::kBodyKinematic;
        px::BoxShapeDesc slab;
        slab.dimensions = px::Vec3(3, 0.1f, 3);
        slab.materialIndex = m;
        px::ActorDesc desc;
        desc.globalPose.p = px::Vec3(0, -0.1f, 0);
        desc.body = &body;
        desc.shapes.push_back(&slab);
        px::Actor* platform = scene->createActor(desc);
        ASSERT_NE(platform, nullptr);
        std::vector<px::Actor*> boxes;
        for (int k = 0; k < 3; ++k)
            boxes.push_back(Box(px::Vec3(0, 0.5f + k, 0), px::Vec3(0.5f, 0.5f, 0.5f), 1.0f, it, m));
        Step(50);
        // The boxes' places in the platform's frame (it turns about the origin, on its top).
        auto local = [&](px::Actor* b) { return pxtest::RotatedIntoFrame(platform->getGlobalOrientation(), b->getGlobalPosition()); };
        std::vector<px::Vec3> places;
        for (px::Actor* b : boxes)
            places.push_back(local(b));
        // The tilt lowers the stack's centre; the platform's turn gives the boxes at most the
        // kinetic energy of riding it rigidly (turn rate w = 12 degrees in 3 s about the
        // origin): w^2 / 2 times the sum of 1/6 + r^2 over the boxes at heights r.
        pxtest::EnergyWatch watch(*scene, kGravity);
        const double w = 12 * kDegree / 3.0;
        watch.AddWork(0.5 * w * w * (3.0 / 6 + 0.25 + 2.25 + 6.25));
        std::vector<float> farthest(3, 0.0f);
        for (int i = 1; i <= 250; ++i) {
            const float a = std::min(1.0f, i / 150.0f) * 12 * kDegree;
            const px::Quat q = AboutZ(a);
            platform->moveGlobalPose(px::Pose(px::Vec3(0.1f * std::sin(a), -0.1f * std::cos(a), 0), q));
            Step();
            watch.Sample();
            for (int k = 0; k < 3; ++k)
                farthest[k] = std::max(farthest[k], Distance(local(boxes[k]), places[k]));
        }
        EXPECT_LT(watch.Gain(), 3 * kRounding) << it << " iterations";
        for (int k = 0; k < 3; ++k)
            EXPECT_LT(farthest[k], 0.01f) << it << " iterations, box " << k;
    }
}

// A floor of triangles (a grid of 1 m squares, two triangles each) is as smooth as a box
// floor: a box slid over it (friction 0.3) stops where friction says, less the half step's
// travel of the step's integration, without hopping at the triangles' edges; a ball rolled
// along and across the grid keeps its speed and stays on the surface; a box left on it where
// four squares meet stays put. The box meets the triangles with a point each a step, which
// lets it dip by up to 5 mm where few of its points are under it.
TEST_F(Scenario, ABoxAndABallGoOverATriangleFloorAsOverAFlatOne) {
    ASSERT_TRUE(px::GetCooking(px::kSDKVersion)->initCooking(nullptr, &errors));
    std::vector<float> points;
    std::vector<px::u32> faces;
    const int nx = 14, nz = 8; // x from -3, z from -4
    for (int i = 0; i <= nx; ++i)
        for (int k = 0; k <= nz; ++k) {
            points.push_back(-3.0f + i);
            points.push_back(0.0f);
            points.push_back(-4.0f + k);
        }
    for (int i = 0; i < nx; ++i)
        for (int k = 0; k < nz; ++k) {
            const px::u32 a = i * (nz + 1) + k, b = (i + 1) * (nz + 1) + k;
            const px::u32 quad[] = {a, a + 1, b, b, a + 1, b + 1};
            faces.insert(faces.end(), quad, quad + 6);
        }
    px::TriangleMesh* mesh = CookedMesh(points.data(), px::u32(points.size() / 3), faces.data(), px::u32(faces.size() / 3));
    ASSERT_NE(mesh, nullptr);
    px::GetCooking(px::kSDKVersion)->closeCooking();
    for (px::u32 it : kIterations) {
        FreshScene();
        const px::u16 m = Material(0.3f, 0.3f);
        px::TriangleMeshShapeDesc floor;
        floor.meshData = mesh;
        floor.materialIndex = m;
        px::ActorDesc floorDesc;
        floorDesc.shapes.push_back(&floor);
        ASSERT_NE(scene->createActor(floorDesc), nullptr);
        px::Actor* slider = Box(px::Vec3(-1.5f, 0.25f, 2.5f), px::Vec3(0.25f, 0.25f, 0.25f), 1.0f, it, m);
        px::Actor* resting = Box(px::Vec3(5, 0.5f, -2), px::Vec3(0.5f, 0.5f, 0.5f), 1.0f, it, m);
        px::SphereShapeDesc ballShape;
        ballShape.radius = 0.25f;
        ballShape.materialIndex = m;
        px::Actor* balls[2];
        const px::Vec3 rolls[2] = {px::Vec3(3, 0, 0), px::Vec3(2, 0, 2)};
        for (int b = 0; b < 2; ++b) {
            px::BodyDesc body;
            body.mass = 1.0f;
            body.angularDamping = 0.0f;
            body.maxAngularVelocity = 50.0f;
            body.sleepLinearVelocity = body.sleepAngularVelocity = 0.0f;
            body.solverIterationCount = it;
            px::ActorDesc desc;
            desc.globalPose.p = b == 0 ? px::Vec3(-2.5f, 0.25f, 0.3f) : px::Vec3(-2.2f, 0.25f, -3.2f);
            desc.body = &body;
            desc.shapes.push_back(&ballShape);
            balls[b] = scene->createActor(desc);
            ASSERT_NE(balls[b], nullptr);
        }
        Step(5);
        slider->setLinearVelocity(px::Vec3(4, 0, 0));
        const float from = slider->getGlobalPosition().x;
        for (int b = 0; b < 2; ++b) {
            balls[b]->setLinearVelocity(rolls[b]);
            // Rolling: w = up x v / r.
            balls[b]->setAngularVelocity(px::Vec3(rolls[b].z / 0.25f, 0, -rolls[b].x / 0.25f));
        }
        const px::Vec3 restingAt = resting->getGlobalPosition();
        pxtest::EnergyWatch watch(*scene, kGravity);
        float highest = 0.0f, lowest = 1.0f, fastestUp = 0.0f;
        float ballLow = 1.0f, ballHigh = 0.0f;
        for (int i = 0; i < 100; ++i) {
            Step();
            watch.Sample();
            highest = std::max(highest, slider->getGlobalPosition().y);
            lowest = std::min(lowest, slider->getGlobalPosition().y);
            fastestUp = std::max(fastestUp, std::fabs(slider->getLinearVelocity().y));
            for (px::Actor* ball : balls) {
                ballLow = std::min(ballLow, ball->getGlobalPosition().y);
                ballHigh = std::max(ballHigh, ball->getGlobalPosition().y);
            }
        }
        const std::string what = std::to_string(it) + " iterations";
        EXPECT_LT(watch.Gain(), 4 * kRounding) << what;
        const float stop = 16.0f / (2 * 0.3f * 10.0f) - 0.5f * 4.0f * 0.02f;
        EXPECT_NEAR(slider->getGlobalPosition().x - from, stop, 0.02f * stop) << what << ": the slide's length";
        EXPECT_LT(highest, 0.255f) << what << ": the slider hopped";
        EXPECT_GT(lowest, 0.24f) << what << ": the slider sank";
        EXPECT_LT(fastestUp, 0.15f) << what;
        for (int b = 0; b < 2; ++b)
            EXPECT_NEAR(Length(balls[b]->getLinearVelocity()), Length(rolls[b]), 0.01f * Length(rolls[b]))
                << what << ", ball " << b << ": rolling on";
        EXPECT_GT(ballLow, 0.24f) << what;
        EXPECT_LT(ballHigh, 0.26f) << what;
        EXPECT_LT(Distance(resting->getGlobalPosition(), restingAt), 0.002f) << what << ": the resting box";
    }
}

} // namespace
