// Walkers and cars in scenes as a game builds them: a character controller walks up a flight
// of stairs it can climb and stops at one it cannot, passes under a ceiling that clears its
// head and stops at one that does not, and pushes a box ahead of it without passing into it or
// flinging it; a car coasting over a speed bump rides over it on its springs, level, and keeps
// no energy from it; a car coasting round a banked turn keeps its circle. Gravity 10, steps of
// 0.02 s.
#include "PxCarSupport.h"

#include <sdk/px/Controller.h>

#include <memory>
#include <string>

namespace {

constexpr float kRadius = 0.3f;
constexpr float kHeight = 1.4f;
constexpr float kSkin = 0.05f;
// The centre of a capsule standing on a surface at y, with what the sweeps keep off it.
double Standing(float y) { return y + kSkin + 0.001 + kHeight * 0.5 + kRadius; }

struct Pusher : px::UserControllerHitReport {
    px::ControllerAction action = px::kActionNone;
    px::ControllerAction onShapeHit(const px::ControllerShapeHit&) override { return action; }
    px::ControllerAction onControllerHit(const px::ControllersHit&) override { return px::kActionNone; }
};

class Walker : public pxtest::PxFixture {
protected:
    void SetUp() override {
        PxFixture::SetUp();
        manager = std::make_unique<px::ControllerManager>();
        Floor();
    }
    void TearDown() override {
        manager.reset();
        PxFixture::TearDown();
    }
    px::Controller* Make(double x) {
        px::CapsuleControllerDesc desc;
        desc.position = px::ExtendedVec3(x, Standing(0) + 0.001, 0);
        desc.radius = kRadius;
        desc.height = kHeight;
        desc.skinWidth = kSkin;
        desc.stepOffset = 0.3f;
        desc.slopeLimit = 0.707f;
        desc.callback = &report;
        return manager->createController(scene, desc);
    }
    void Block(const px::Vec3& centre, const px::Vec3& half) {
        px::BoxShapeDesc box;
        box.dimensions = half;
        px::ActorDesc desc;
        desc.globalPose.p = centre;
        desc.shapes.push_back(&box);
        ASSERT_NE(scene->createActor(desc), nullptr);
    }
    // Walks at 1.5 m/s (+x) with a fall of 0.1 a move, a physics step after each move; answers
    // the last move's flags.
    px::u32 Walk(px::Controller* c, int moves) {
        px::u32 flags = 0;
        for (int i = 0; i < moves; ++i) {
            c->move(px::Vec3(0.03f, -0.1f, 0), 0xffffffffu, 0.0f, flags);
            Step();
        }
        return flags;
    }
    Pusher report;
    std::unique_ptr<px::ControllerManager> manager;
};

// A flight of five steps from x 1, each 0.5 deep: a rise of 0.2 (below the step offset) is
// climbed to the top, a rise of 0.4 stops the walker at the first step's face.
TEST_F(Walker, WalksUpStairsItCanClimbAndStopsAtOnesItCannot) {
    const struct {
        float rise;
        bool climbs;
    } cases[] = {{0.2f, true}, {0.25f, true}, {0.4f, false}};
    for (const auto& c : cases) {
        manager->purgeControllers();
        sdk->releaseScene(*scene);
        px::SceneDesc desc;
        desc.gravity = px::Vec3(0, -10, 0);
        scene = sdk->createScene(desc);
        ASSERT_NE(scene, nullptr);
        Floor();
        for (int k = 0; k < 5; ++k)
            Block(px::Vec3(1.25f + 0.5f * k + 1.5f, 0.5f * c.rise * (k + 1), 0),
                  px::Vec3(0.25f + 1.5f, 0.5f * c.rise * (k + 1), 1)); // step k's top from x 1 + 0.5 k
        px::Controller* walker = Make(0);
        const px::u32 flags = Walk(walker, 150); // 4.5 m asked
        const px::ExtendedVec3 p = walker->getPosition();
        const std::string what = "rise " + std::to_string(c.rise);
        if (c.climbs) {
            EXPECT_NEAR(p.x, 4.5, 0.01) << what;
            EXPECT_NEAR(p.y, Standing(5 * c.rise), 0.01) << what << ": on the top step";
            EXPECT_TRUE(flags & px::kControllerDown) << what;
        } else {
            EXPECT_NEAR(p.x, 1.0 - kRadius - kSkin, 0.01) << what << ": at the first step's face";
            EXPECT_NEAR(p.y, Standing(0), 0.01) << what;
            EXPECT_TRUE(flags & px::kControllerSides) << what;
        }
    }
}

// A slab over the way from x 1: one 5 cm above the walker's head is walked under, one 15 cm
// below it stops the walker at its edge.
TEST_F(Walker, WalksUnderACeilingThatClearsItsHeadAndStopsAtOneThatDoesNot) {
    const double top = Standing(0) + kHeight * 0.5 + kRadius; // the capsule's top, standing
    for (float clearance : {0.05f, -0.15f}) {
        manager->purgeControllers();
        sdk->releaseScene(*scene);
        px::SceneDesc desc;
        desc.gravity = px::Vec3(0, -10, 0);
        scene = sdk->createScene(desc);
        ASSERT_NE(scene, nullptr);
        Floor();
        const float underside = float(top + kSkin) + clearance;
        Block(px::Vec3(4, underside + 0.25f, 0), px::Vec3(3, 0.25f, 2));
        px::Controller* walker = Make(0);
        Walk(walker, 100); // 3 m asked
        const px::ExtendedVec3 p = walker->getPosition();
        const std::string what = "clearance " + std::to_string(clearance);
        if (clearance > 0)
            EXPECT_NEAR(p.x, 3.0, 0.01) << what << ": under the slab";
        else
            EXPECT_LT(p.x, 1.0 - 0.2) << what << ": stopped at the slab's edge";
        EXPECT_NEAR(p.y, Standing(0), 0.01) << what << ": on the floor";
    }
}

// A walker pushing a box of mass 1 (friction of the default material) keeps it ahead: the box
// never comes into the capsule, goes no faster than twice the walk, and stays on the floor.
TEST_F(Walker, PushesABoxAheadWithoutPassingIntoItOrFlingingIt) {
    report.action = px::kActionPush;
    px::Actor* box = Body(px::Vec3(1.0f, 0.5f, 0), 0.5f);
    Step(20);
    px::Controller* walker = Make(0);
    float nearest = 10.0f, fastest = 0.0f, highest = 0.0f;
    for (int i = 0; i < 60; ++i) {
        Walk(walker, 1);
        nearest = std::min(nearest, float(box->getGlobalPosition().x - walker->getPosition().x));
        const px::Vec3 v = box->getLinearVelocity();
        fastest = std::max(fastest, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
        highest = std::max(highest, box->getGlobalPosition().y);
    }
    EXPECT_GT(box->getGlobalPosition().x, 1.6f) << "pushed on";
    EXPECT_GT(nearest, 0.5f + kRadius - 0.01f) << "the box passed into the capsule";
    EXPECT_LT(fastest, 3.0f) << "flung";
    EXPECT_LT(highest, 0.52f) << "lifted";
}

using pxtest::PxCarFixture;
class SpeedBump : public PxCarFixture {};

// A bump 10 cm high and 40 cm deep across the road 3 m ahead: the car coasting over it at 2
// to 6 m/s rides over it, level and straight on, on its four wheels after it, its body lifted
// by no more than the bump's height. A wheel's ray meets the bump's top at once, so its spring
// takes the bump's height in one step (up to 33 J at 4 m/s) and the body is thrown up a little
// by it, as over a curb; the dampers take that back, and once the car is past the bump its
// energy (body, axles, springs) is no more than at the start.
TEST_F(SpeedBump, ACarCoastsOverASpeedBumpAndRidesOnLevel) {
    for (float speed : {2.0f, 4.0f, 6.0f}) {
        MakeCar(pxtest::CarGround{});
        px::BoxShapeDesc bump;
        bump.dimensions = px::Vec3(3, 0.05f, 0.2f);
        bump.materialIndex = ground->getShapes()[0]->getMaterial();
        px::ActorDesc bumpDesc;
        bumpDesc.globalPose.p = px::Vec3(0, 0.05f, 3.0f);
        bumpDesc.shapes.push_back(&bump);
        px::Actor* bumpActor = scene->createActor(bumpDesc);
        ASSERT_NE(bumpActor, nullptr);
        Drive(25);
        Roll(speed);
        const px::Vec3 g(0, -pxtest::kCarGravity, 0);
        const double start = pxtest::MechanicalEnergy(*scene, g) + HeldEnergy();
        const float level = car->getGlobalPosition().y;
        double gainPast = -1e30;
        float highest = level, lowest = level;
        const int steps = int((8.0f / speed) / 0.02f) + 25;
        for (int i = 0; i < steps; ++i) {
            Drive(1);
            highest = std::max(highest, car->getGlobalPosition().y);
            lowest = std::min(lowest, car->getGlobalPosition().y);
            if (car->getGlobalPosition().z > 5.0f) // the rear wheels 0.8 m past the bump
                gainPast = std::max(gainPast, pxtest::MechanicalEnergy(*scene, g) + HeldEnergy() - start);
        }
        const std::string what = std::to_string(speed) + " m/s";
        const px::Vec3 p = car->getGlobalPosition();
        EXPECT_LT(gainPast, 0.05) << what;
        EXPECT_GT(p.z, 5.5f) << what << ": over the bump";
        EXPECT_NEAR(Speed(), speed, 0.01f * speed) << what;
        EXPECT_GT(Dot(Heading(), px::Vec3(0, 0, 1)), 0.995f) << what << ": straight on";
        const px::Quat q = car->getGlobalOrientation();
        EXPECT_LT(std::fabs(q.x) + std::fabs(q.z), 0.02f) << what << ": level";
        int touching = 0;
        for (px::WheelShape* w : wheels) {
            px::WheelContactData contact;
            touching += w->getContact(contact) != nullptr;
        }
        EXPECT_EQ(touching, 4) << what;
        EXPECT_LT(highest, level + 0.1f) << what << ": thrown up";
        EXPECT_GT(lowest, level - 0.1f) << what;
        scene->releaseActor(*bumpActor);
        ReleaseCar();
    }
}

class BankedTurn : public PxCarFixture {
protected:
    static float Length(const px::Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
    // The turn whose matrix has the columns x, y, z (orthonormal, right-handed).
    static px::Quat FromColumns(const px::Vec3& x, const px::Vec3& y, const px::Vec3& z) {
        const float trace = x.x + y.y + z.z;
        if (trace > 0.0f) {
            const float s = 0.5f / std::sqrt(trace + 1.0f);
            return px::Quat((y.z - z.y) * s, (z.x - x.z) * s, (x.y - y.x) * s, 0.25f / s);
        }
        if (x.x > y.y && x.x > z.z) {
            const float s = 2.0f * std::sqrt(1.0f + x.x - y.y - z.z);
            return px::Quat(0.25f * s, (y.x + x.y) / s, (z.x + x.z) / s, (y.z - z.y) / s);
        }
        if (y.y > z.z) {
            const float s = 2.0f * std::sqrt(1.0f + y.y - x.x - z.z);
            return px::Quat((y.x + x.y) / s, 0.25f * s, (z.y + y.z) / s, (z.x - x.z) / s);
        }
        const float s = 2.0f * std::sqrt(1.0f + z.z - x.x - y.y);
        return px::Quat((z.x + x.z) / s, (z.y + y.z) / s, 0.25f * s, (x.y - y.x) / s);
    }
};

// A ring of road from 7 to 15 m out banked at 15 degrees (rising outwards), of triangles: the
// car coasting round it at 11 m with its front wheels steered to that circle keeps the circle
// and its height on the bank within 3 %, at the speed the bank alone
// turns (v^2 = g r tan 15, 5.43 m/s) and slower, where its tires hold it up the bank; upright
// to the bank, its energy never rising.
TEST_F(BankedTurn, ACarCoastingRoundABankedTurnKeepsItsCircle) {
    const float bank = 15.0f * 3.14159265f / 180.0f, radius = 11.0f;
    std::vector<float> points;
    std::vector<px::u32> faces;
    const int sectors = 64;
    for (int i = 0; i < sectors; ++i)
        for (float r : {7.0f, 15.0f}) {
            const float a = 2.0f * 3.14159265f * i / sectors;
            points.push_back(r * std::cos(a));
            points.push_back((r - 7.0f) * std::tan(bank));
            points.push_back(r * std::sin(a));
        }
    for (int i = 0; i < sectors; ++i) {
        const px::u32 in0 = 2 * i, out0 = 2 * i + 1, in1 = 2 * ((i + 1) % sectors), out1 = in1 + 1;
        const px::u32 quad[] = {in0, in1, out0, out0, in1, out1};
        faces.insert(faces.end(), quad, quad + 6);
    }
    ASSERT_TRUE(px::GetCooking(px::kSDKVersion)->initCooking(nullptr, &errors));
    px::TriangleMesh* mesh = CookedMesh(points.data(), px::u32(points.size() / 3), faces.data(), px::u32(faces.size() / 3));
    px::GetCooking(px::kSDKVersion)->closeCooking();
    ASSERT_NE(mesh, nullptr);
    for (float speed : {3.0f, 5.43f}) {
        MakeCar(pxtest::CarGround{});
        const px::u16 road = ground->getShapes()[0]->getMaterial();
        scene->releaseActor(*ground);
        px::TriangleMeshShapeDesc shape;
        shape.meshData = mesh;
        shape.materialIndex = road;
        px::ActorDesc desc;
        desc.shapes.push_back(&shape);
        ground = scene->createActor(desc);
        ASSERT_NE(ground, nullptr);
        // On the bank at (rc, 0, 0), its up the bank's normal, its forward along the bank and
        // turned out by the angle that puts the circle of its rear axle (radius 11 for the
        // steer) round the origin: forward . centre = half the wheelbase.
        const float steer = -std::atan(pxtest::kCarWheelbase / radius); // towards the centre
        const float half = 0.5f * pxtest::kCarWheelbase;
        const float rc = std::sqrt(radius * radius + half * half);
        const float surface = (rc - 7.0f) * std::tan(bank);
        const px::Vec3 normal0(-std::sin(bank), std::cos(bank), 0);
        px::Vec3 f(half / rc, half / rc * std::tan(bank), 0);
        f.z = std::sqrt(1.0f - f.x * f.x - f.y * f.y);
        const px::Vec3 x(normal0.y * f.z - normal0.z * f.y, normal0.z * f.x - normal0.x * f.z,
                         normal0.x * f.y - normal0.y * f.x);
        car->setGlobalPose(px::Pose(px::Vec3(rc + 0.9f * normal0.x, surface + 0.9f * normal0.y, 0),
                                    FromColumns(x, normal0, f)));
        wheels[0]->setSteerAngle(steer);
        wheels[1]->setSteerAngle(steer);
        Drive(25);
        const px::Vec3 start = car->getGlobalPosition();
        const float circle = std::sqrt(start.x * start.x + start.z * start.z);
        const float height = start.y;
        // Rolling round the origin: along +z, turning at -v / rc about y.
        car->setLinearVelocity(px::Vec3(0, 0, speed));
        car->setAngularVelocity(px::Vec3(0, -speed / rc, 0));
        for (px::WheelShape* w : wheels)
            w->setAxleSpeed(speed / pxtest::kCarWheelRadius);
        const px::Vec3 g(0, -pxtest::kCarGravity, 0);
        const double e0 = pxtest::MechanicalEnergy(*scene, g) + HeldEnergy();
        double gain = -1e30;
        float farthest = 0.0f, tilt = 0.0f, drop = 0.0f;
        for (int i = 0; i < 150; ++i) {
            Drive(1);
            gain = std::max(gain, pxtest::MechanicalEnergy(*scene, g) + HeldEnergy() - e0);
            const px::Vec3 p = car->getGlobalPosition();
            farthest = std::max(farthest, std::fabs(std::sqrt(p.x * p.x + p.z * p.z) - circle));
            drop = std::max(drop, std::fabs(p.y - height));
            // The body's up against the bank's normal there.
            const px::Quat q = car->getGlobalOrientation();
            const px::Vec3 up(2.0f * (q.x * q.y - q.w * q.z), 1.0f - 2.0f * (q.x * q.x + q.z * q.z),
                              2.0f * (q.y * q.z + q.w * q.x));
            const float r = std::sqrt(p.x * p.x + p.z * p.z);
            const px::Vec3 normal(-std::sin(bank) * p.x / r, std::cos(bank), -std::sin(bank) * p.z / r);
            tilt = std::max(tilt, std::acos(std::min(1.0f, Dot(up, normal))));
        }
        const std::string what = std::to_string(speed) + " m/s";
        EXPECT_LT(gain, 0.05) << what;
        EXPECT_LT(farthest, 0.03f * circle) << what << ": off its circle";
        EXPECT_LT(drop, 0.03f * circle * std::tan(bank)) << what << ": its height on the bank";
        // The two front wheels steered alike scrub (their circles a track apart): it slows a little.
        const float now = Length(car->getLinearVelocity());
        EXPECT_GT(now, 0.9f * speed) << what;
        EXPECT_LT(now, 1.01f * speed) << what;
        EXPECT_LT(tilt, 3.0f * 3.14159265f / 180.0f) << what << ": upright to the bank";
        ReleaseCar();
    }
}


} // namespace
