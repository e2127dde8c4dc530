// Walkers and cars in scenes as a game builds them: a character controller walks up a flight
// of stairs it can climb and stops at one it cannot, passes under a ceiling that clears its
// head and stops at one that does not, and pushes a box ahead of it without passing into it or
// flinging it; a car coasting over a speed bump rides over it on its springs,
// level, and keeps no energy from it. Gravity 10, steps of 0.02 s.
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

} // namespace
