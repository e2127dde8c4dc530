// Character controllers among boxes, steps and slopes: walking, walls and sliding, steps,
// slopes, the minimum distance, hit reports, pushing, other controllers and a release from a
// report; and the swept capsule of almost no radius standing on a box.
#include "PxControllerSupport.h"

#include <cmath>
#include <functional>

using namespace pxtest;

namespace {

constexpr float kHeight = 1.4f; // between the cap centres: 2 in all

// Both lists grow across moves until a test clears them, so a count holds for one move only when
// the list was empty before it. The action is the answer to shape hits alone; touches of other
// controllers get kActionNone whatever it is set to.
struct Reports : px::UserControllerHitReport {
    std::vector<px::ControllerShapeHit> shapeHits;
    std::vector<px::ControllersHit> controllerHits;
    px::ControllerAction action = px::kActionNone;
    std::function<void(const px::ControllerShapeHit&)> onHit;
    px::ControllerAction onShapeHit(const px::ControllerShapeHit& hit) override {
        shapeHits.push_back(hit);
        // Runs while the move that found the hit is still under way, so what it does to the
        // manager happens in the middle of that move.
        if (onHit)
            onHit(hit);
        return action;
    }
    px::ControllerAction onControllerHit(const px::ControllersHit& hit) override {
        controllerHits.push_back(hit);
        return px::kActionNone;
    }
};

// Every capsule a test makes reports into the same record, so with two controllers the hit's own
// controller field tells them apart. The record is a member and the manager is reset in TearDown,
// so the controllers go before the callback they were given.
class PxControllerTest : public PxControllerFixture {
protected:
    void SetUp() override {
        PxControllerFixture::SetUp();
        floor = Floor();
    }

    // The centre starts at 0.7 + 0.3 + 0.05 + 0.002 = 1.052, which leaves 2 mm between the skin
    // and the floor. The default slope limit is the cosine of 45 degrees.
    px::Controller* Make(double x, double z, float slopeCos = 0.7071f) {
        return MakeCapsule(px::ExtendedVec3(x, kHeight * 0.5f + kRadius + kSkin + 0.002, z), kHeight, slopeCos,
                           &reports);
    }
    // Moves by d n times, answering the last flags.
    px::u32 Walk(px::Controller* c, const px::Vec3& d, int n, float minDist = 0.0f) {
        px::u32 flags = 0;
        for (int i = 0; i < n; ++i)
            c->move(d, 0xffffffffu, minDist, flags);
        return flags;
    }
    // The skin is not taken off, so a capsule at rest on a surface answers about kSkin above it,
    // not 0.
    float Bottom(px::Controller* c) const {
        return static_cast<float>(c->getPosition().y) - kHeight * 0.5f - kRadius;
    }

    px::Actor* floor = nullptr;
    Reports reports;
};

} // namespace

TEST_F(PxControllerTest, WalksOnFlatGroundAndReportsGround) {
    px::Controller* c = Make(0, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->getActor(), nullptr);
    EXPECT_TRUE(c->getActor()->readBodyFlag(px::kBodyKinematic));
    EXPECT_EQ(c->getActor()->userData, nullptr);
    // 40 moves of 0.05 make the 2.0 expected below. The small downward part keeps the capsule
    // meeting the floor, without which the last move would have no ground to flag.
    const px::u32 flags = Walk(c, px::Vec3(0.05f, -0.02f, 0), 40);
    EXPECT_EQ(flags, static_cast<px::u32>(px::kControllerDown));
    EXPECT_NEAR(c->getPosition().x, 2.0, 0.02);
    EXPECT_NEAR(Bottom(c), kSkin, 0.02f); // the skin stays off the floor
    EXPECT_NEAR(c->getActor()->getGlobalPosition().x, 2.0f, 0.02f);
    manager->updateControllers();
    EXPECT_EQ(c->getFilteredPosition().x, c->getPosition().x);
}

TEST_F(PxControllerTest, StopsAtAWallAndSlidesAlongIt) {
    StaticBox(px::Vec3(2, 1, 0), px::Vec3(0.5f, 1, 5)); // its face at x 1.5
    px::Controller* c = Make(0, 0);
    // Unhindered it would reach x 3; the wall holds it near 1.5 - 0.3 - 0.05 = 1.15.
    px::u32 flags = Walk(c, px::Vec3(0.05f, -0.02f, 0), 60);
    EXPECT_TRUE(flags & px::kControllerSides);
    EXPECT_TRUE(flags & px::kControllerDown);
    EXPECT_NEAR(c->getPosition().x, 1.5 - kRadius - kSkin, 0.02);
    flags = Walk(c, px::Vec3(0.05f, -0.02f, 0.05f), 20);
    EXPECT_TRUE(flags & px::kControllerSides);
    EXPECT_NEAR(c->getPosition().z, 1.0, 0.05); // the z part goes on
    EXPECT_LT(c->getPosition().x, 1.5 - kRadius);
}

TEST_F(PxControllerTest, ClimbsAStepLowerThanTheStepOffsetOnly) {
    // One height on either side of the step offset of 0.3 that MakeCapsule sets.
    const struct {
        float stepHeight;
        bool climbs;
    } cases[] = {{0.25f, true}, {0.45f, false}};
    for (const auto& k : cases) {
        // The last case's capsule has to go before a new one is made at the same place; the floor
        // stays for both cases.
        manager->purgeControllers();
        px::Actor* step = StaticBox(px::Vec3(2.5f, k.stepHeight * 0.5f, 0), px::Vec3(1, k.stepHeight * 0.5f, 2));
        px::Controller* c = Make(0, 0);
        // A climbing capsule ends at x 3, still on the box's top, which runs from 1.5 to 3.5.
        const px::u32 flags = Walk(c, px::Vec3(0.03f, -0.02f, 0), 100);
        if (k.climbs) {
            EXPECT_GT(c->getPosition().x, 2.5) << k.stepHeight;
            EXPECT_NEAR(Bottom(c), k.stepHeight + kSkin, 0.03f) << k.stepHeight;
            EXPECT_TRUE(flags & px::kControllerDown);
        } else {
            EXPECT_LT(c->getPosition().x, 1.5 - kRadius) << k.stepHeight;
            EXPECT_NEAR(Bottom(c), kSkin, 0.03f) << k.stepHeight;
        }
        scene->releaseActor(*step);
    }
}

TEST_F(PxControllerTest, DoesNotWalkUpASlopeSteeperThanItsLimit) {
    // The limit is compared with the normal's upward part: cos 25° is about 0.91, above 0.7071,
    // and cos 60° is 0.5, below it.
    const struct {
        float degrees;
        bool climbs;
    } cases[] = {{25.0f, true}, {60.0f, false}};
    for (const auto& k : cases) {
        manager->purgeControllers();
        // A thin plank tilted about z, rising towards +x from x 1.
        const float a = k.degrees * 3.14159265f / 180.0f;
        const px::Quat q(0, 0, std::sin(a * 0.5f), std::cos(a * 0.5f));
        const float half = 3.0f;
        px::Actor* ramp = StaticBox(px::Vec3(1 + half * std::cos(a), half * std::sin(a) - 0.05f, 0),
                                    px::Vec3(half, 0.05f, 2), q);
        px::Controller* c = Make(0, 0);
        // The plank starts at x 1, so a full walk to x 2.4 climbs 1.4 × tan 25°, about 0.65. The
        // round bottom rides some 0.09 above the slope under its axis, which brings Bottom to
        // about 0.74, a narrow margin over the bound of 0.7.
        Walk(c, px::Vec3(0.03f, -0.03f, 0), 80);
        // Walking on, it would end near 80 × 0.03 × tan(angle) up the plank: 1.1 or 4.
        if (k.climbs)
            EXPECT_GT(Bottom(c), 0.7f) << k.degrees;
        else
            EXPECT_LT(Bottom(c), 0.5f) << k.degrees; // at the foot, no higher than one step

        scene->releaseActor(*ramp);
    }
}

TEST_F(PxControllerTest, AMoveShorterThanTheMinimumDistanceDoesNotMove) {
    px::Controller* c = Make(0, 0);
    const double x = c->getPosition().x;
    // Compared exactly, without a tolerance: a skipped move leaves the position untouched and
    // flags nothing, though the floor is only 2 mm below the skin.
    EXPECT_EQ(Walk(c, px::Vec3(0.001f, 0, 0), 5, 0.01f), 0u);
    EXPECT_EQ(c->getPosition().x, x);
    Walk(c, px::Vec3(0.02f, 0, 0), 1, 0.01f);
    EXPECT_NEAR(c->getPosition().x, x + 0.02, 1e-4);
}

TEST_F(PxControllerTest, ReportsEachTouchedShapeOncePerMove) {
    // The wall's face is at x 0.4 and the capsule's skin reaches 0.35, so a move of 0.3 meets it
    // after 0.05.
    px::Actor* wall = StaticBox(px::Vec3(0.9f, 1, 0), px::Vec3(0.5f, 1, 5));
    px::Controller* c = Make(0, 0);
    px::u32 flags = 0;
    c->move(px::Vec3(0.3f, -0.1f, 0), 0xffffffffu, 0.0f, flags);
    ASSERT_EQ(reports.shapeHits.size(), 2u);
    // Points into the list of hits, so it must be read before that list is cleared.
    const px::ControllerShapeHit* wallHit = nullptr;
    for (const px::ControllerShapeHit& hit : reports.shapeHits) {
        EXPECT_EQ(hit.controller, c);
        // The length is that of the displacement asked for, about 0.316, not of the way covered
        // before the wall.
        EXPECT_NEAR(hit.length, std::sqrt(0.09f + 0.01f), 1e-4f);
        EXPECT_NEAR(hit.dir.x, 0.3f / hit.length, 1e-4f);
        if (hit.shape == wall->getShapes()[0])
            wallHit = &hit;
    }
    ASSERT_NE(wallHit, nullptr);
    EXPECT_NEAR(wallHit->worldNormal.x, -1.0f, 1e-3f);
    EXPECT_NEAR(wallHit->worldPos.x, 0.4, 0.01);
    // Without a displacement towards the wall, only the floor.
    reports.shapeHits.clear();
    c->move(px::Vec3(0, -0.1f, 0), 0xffffffffu, 0.0f, flags);
    ASSERT_EQ(reports.shapeHits.size(), 1u);
    EXPECT_EQ(reports.shapeHits[0].shape, floor->getShapes()[0]);
    // A group left out of the active groups is passed through.
    reports.shapeHits.clear();
    // The mask has one bit per group; clearing bit 0 drops the floor's group.
    c->move(px::Vec3(0, -0.1f, 0), 0xfffffffeu, 0.0f, flags);
    EXPECT_TRUE(reports.shapeHits.empty());
}

TEST_F(PxControllerTest, PushesADynamicBodyOnlyWhenAsked) {
    for (const px::ControllerAction action : {px::kActionNone, px::kActionPush}) {
        manager->purgeControllers();
        px::Actor* box = Body(px::Vec3(1.0f, 0.5f, 0), 0.5f);
        Step(20);
        reports.action = action;
        px::Controller* c = Make(-0.5, 0);
        // The scene steps after each move, so the box can react before the capsule comes on.
        // Unhindered, the capsule's centre would go from -0.5 to 0.4.
        for (int i = 0; i < 30; ++i) {
            px::u32 flags;
            c->move(px::Vec3(0.03f, -0.02f, 0), 0xffffffffu, 0.0f, flags);
            Step(1);
        }
        if (action == px::kActionPush)
            EXPECT_GT(box->getGlobalPosition().x, 1.2f);
        else
            EXPECT_NEAR(box->getGlobalPosition().x, 1.0f, 0.05f);
        scene->releaseActor(*box);
    }
}

TEST_F(PxControllerTest, OtherControllersBlockAndAreReported) {
    px::Controller* a = Make(0, 0);
    px::Controller* b = Make(1.5, 0);
    // Only the first capsule moves, and its 1.5 would take it right to the other's place.
    Walk(a, px::Vec3(0.05f, -0.02f, 0), 30);
    EXPECT_LT(a->getPosition().x, 1.5 - 2 * kRadius);
    ASSERT_FALSE(reports.controllerHits.empty());
    EXPECT_EQ(reports.controllerHits[0].controller, a);
    EXPECT_EQ(reports.controllerHits[0].other, b);
}

TEST_F(PxControllerTest, AReleaseFromAReportWaitsForTheMoveToEnd) {
    px::Controller* c = Make(0, 0);
    int calls = 0;
    reports.onHit = [&](const px::ControllerShapeHit& hit) {
        ++calls;
        manager->releaseController(*hit.controller);
        EXPECT_EQ(manager->getNbControllers(), 1u); // still there during the move
    };
    StaticBox(px::Vec3(0.9f, 1, 0), px::Vec3(0.5f, 1, 5));
    // Counted with the controller's own actor, so its release must lower the number by exactly
    // one.
    const px::u32 actors = scene->getNbActors();
    px::u32 flags = 0;
    // The controller is gone once this returns, so c must not be used afterwards.
    c->move(px::Vec3(0.3f, -0.1f, 0), 0xffffffffu, 0.0f, flags);
    EXPECT_EQ(calls, 1); // the other touch is not reported to a released controller
    EXPECT_EQ(manager->getNbControllers(), 0u);
    EXPECT_EQ(scene->getNbActors(), actors - 1);
}

TEST_F(PxControllerTest, RefusesInvalidDescriptionsAndPositions) {
    px::CapsuleControllerDesc desc;
    desc.radius = 0.0f;
    EXPECT_EQ(manager->createController(scene, desc), nullptr);
    // With the radius valid again, the position is the only reason left to refuse.
    desc.radius = 0.5f;
    desc.position.y = NAN;
    EXPECT_EQ(manager->createController(scene, desc), nullptr);
    px::Controller* c = Make(0, 0);
    EXPECT_FALSE(c->setPosition(px::ExtendedVec3(INFINITY, 0, 0)));
    EXPECT_TRUE(c->setPosition(px::ExtendedVec3(3, 2, 1)));
    EXPECT_FLOAT_EQ(c->getActor()->getGlobalPosition().x, 3.0f);
    c->setCollision(false);
    // Starts nonzero to show that the move overwrites it even when nothing is hit.
    px::u32 flags = 1;
    c->move(px::Vec3(0, -5, 0), 0xffffffffu, 0.0f, flags);
    EXPECT_EQ(flags, 0u);
    EXPECT_NEAR(c->getPosition().y, -3.0, 1e-6); // through the floor
}

TEST(PxSweptCapsuleTest, AThinLegStandsOnABox) {
    CountingAllocator allocator;
    KeptErrors errors;
    px::PhysicsSDK* sdk = px::CreatePhysicsSDK(px::kSDKVersion, &allocator, &errors);
    px::SceneDesc sceneDesc;
    sceneDesc.gravity = px::Vec3(0, -10, 0);
    px::Scene* scene = sdk->createScene(sceneDesc);
    px::BoxShapeDesc ground;
    ground.dimensions = px::Vec3(5, 0.5f, 5);
    ground.localPose.p = px::Vec3(0, -0.5f, 0);
    px::ActorDesc groundDesc;
    groundDesc.shapes.push_back(&ground);
    scene->createActor(groundDesc);
    // A body standing on a segment of length 1 below it, turned upright by its frozen rotation.
    px::BodyDesc body;
    body.mass = 1.0f;
    body.massSpaceInertia = px::Vec3(1, 1, 1);
    body.flags = px::kBodyFrozenRot;
    px::CapsuleShapeDesc leg;
    leg.radius = 0.00001f;
    leg.height = 1.0f;
    leg.flags = px::kCapsuleSwept;
    px::ActorDesc desc;
    // The leg's lower end starts at 0.8 - 0.5 = 0.3 and falls for about 0.25 s; the 120 steps of
    // 0.02 s leave over 2 s to settle.
    desc.globalPose.p = px::Vec3(0, 0.8f, 0);
    desc.body = &body;
    desc.shapes.push_back(&leg);
    px::Actor* actor = scene->createActor(desc);
    ASSERT_NE(actor, nullptr);
    EXPECT_FLOAT_EQ(actor->getShapes()[0]->getRadius(), 0.00001f);
    for (int i = 0; i < 120; ++i) {
        scene->simulate(0.02f);
        scene->fetchResults(px::kRigidBodyFinished, true);
    }
    // Holds because the frozen rotation keeps the leg upright; half its length of 1 lies below the
    // centre.
    const float lowerEnd = actor->getGlobalPosition().y - 0.5f;
    EXPECT_NEAR(lowerEnd, 0.0f, 0.02f);
    sdk->release();
}
