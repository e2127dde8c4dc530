// Character controllers that do not fit where they are: a crouching capsule grown to its full
// height under ceilings of several heights, a ceiling lowered onto a standing one and a floor
// raised under one against a fixed ceiling. Pinched between a surface below and one above, the
// capsule keeps out of the one below (its feet on the floor, its top in the ceiling) and is not
// shoved sideways; once it walks out from under it stands as it would anywhere. A controller is
// a kinematic capsule: no energy of its own to check; it never ends below the floor it stands on
// nor moves farther sideways than asked.
#include "PxControllerSupport.h"

#include <cmath>

using namespace pxtest;

namespace {

constexpr float kStanding = 1.4f;  // between the cap centres: 2 in all
constexpr float kCrouching = 0.6f; // 1.2 in all

class PxControllerPinchTest : public PxControllerFixture {
protected:
    px::Controller* Make(double y, float height) { return MakeCapsule(px::ExtendedVec3(0, y, 0), height, 0.7071f); }
    // A box of half extents (3, 0.25, 3) whose lower face is at y; kinematic when asked.
    px::Actor* Slab(float y, bool kinematic) {
        px::BoxShapeDesc box;
        box.dimensions = px::Vec3(3, 0.25f, 3);
        px::BodyDesc body;
        body.mass = 100.0f;
        body.flags = px::kBodyKinematic;
        px::ActorDesc desc;
        desc.globalPose.p = px::Vec3(0, y + 0.25f, 0);
        desc.shapes.push_back(&box);
        if (kinematic)
            desc.body = &body;
        return scene->createActor(desc);
    }
    // The capsule's bottom with its skin: 0 (and the offset) where it stands on a floor at 0.
    static double Sole(const px::Controller& c) {
        return c.getPosition().y - c.getHeight() * 0.5 - kRadius - kSkin;
    }
};

} // namespace

TEST_F(PxControllerPinchTest, ACapsuleGrownUnderACeilingKeepsItsFeetOnTheFloorAndWalksOutStanding) {
    // Crouching under a ceiling at each height, it stands up (its height set to the full one)
    // and moves by (0.01, -0.01, 0): where the room is too low it stays on the floor with its
    // top in the ceiling (within 2 mm of the floor whichever overlap is the deeper), where it is
    // enough it stands free of both. Then it walks out 4 m along x, 0.05 a move, never below the
    // floor, and stands on the floor at its full height (its last flag: below).
    for (float room : {1.3f, 1.5f, 1.8f, 2.2f}) {
        SCOPED_TRACE(room);
        Floor();
        Slab(room, false);
        px::Controller* c = Make(kCrouching * 0.5 + kRadius + kSkin + 0.002, kCrouching);
        ASSERT_NE(c, nullptr);
        px::u32 flags = 0;
        c->move(px::Vec3(0.01f, -0.01f, 0), 0xffffffffu, 0.0f, flags);
        EXPECT_NEAR(Sole(*c), kOffset, 2e-3);
        c->setHeight(kStanding);
        for (int i = 0; i < 3; ++i) {
            c->move(px::Vec3(0.01f, -0.01f, 0), 0xffffffffu, 0.0f, flags);
            EXPECT_GE(Sole(*c), -1e-3) << "move " << i << ": below the floor";
            EXPECT_LE(Sole(*c), 2e-3 + 1e-4) << "move " << i << ": off the floor";
            EXPECT_NEAR(c->getPosition().z, 0.0, 1e-4) << "move " << i << ": shoved sideways";
        }
        EXPECT_NEAR(c->getPosition().x, 0.04, 1e-3);
        double lowest = Sole(*c);
        for (int i = 0; i < 80; ++i) {
            c->move(px::Vec3(0.05f, -0.05f, 0), 0xffffffffu, 0.0f, flags);
            lowest = std::min(lowest, Sole(*c));
            EXPECT_NEAR(c->getPosition().z, 0.0, 1e-4) << "move " << i;
        }
        EXPECT_GE(lowest, -1e-3);
        // Where its top is still in the ceiling at the ceiling's edge (x 3) it leaves it the
        // shortest way, out through the edge's face: at most its width ahead of its walk.
        EXPECT_GE(c->getPosition().x, 4.04 - 1e-3);
        EXPECT_LE(c->getPosition().x, 4.04 + 2.0 * (kRadius + kSkin) + 0.2);
        EXPECT_NEAR(Sole(*c), kOffset, 2e-3);
        EXPECT_EQ(flags, static_cast<px::u32>(px::kControllerDown));
        manager->purgeControllers();
        while (scene->getNbActors() > 0)
            scene->releaseActor(*scene->getActors()[0]);
    }
}

TEST_F(PxControllerPinchTest, ACeilingLoweredOntoAStandingCapsuleOrAFloorRaisedUnderOneDoesNotPushItThrough) {
    // A kinematic ceiling comes down from 2.5 to 1.5 over a standing capsule, 0.01 a step, or a
    // kinematic floor rises under it from 0 to 1 towards a fixed ceiling at 2.5; the capsule
    // moves by (0, -0.05, 0) each step. It never ends below the floor it stands on by more than
    // 1 mm, nor moves sideways, and while the room is enough it stands on the floor with its top
    // under the ceiling.
    for (bool ceilingMoves : {true, false}) {
        SCOPED_TRACE(ceilingMoves ? "ceiling lowered" : "floor raised");
        px::Actor* floor = nullptr;
        px::Actor* ceiling = nullptr;
        if (ceilingMoves) {
            Floor();
            ceiling = Slab(2.5f, true);
        } else {
            floor = Slab(-0.5f, true);
            Slab(2.5f, false);
        }
        px::Controller* c = Make(kStanding * 0.5 + kRadius + kSkin + 0.002, kStanding);
        ASSERT_NE(c, nullptr);
        px::u32 flags = 0;
        for (int i = 1; i <= 100; ++i) {
            const float floorTop = ceilingMoves ? 0.0f : 0.01f * i;
            const float ceilingBottom = ceilingMoves ? 2.5f - 0.01f * i : 2.5f;
            if (ceilingMoves)
                ceiling->moveGlobalPosition(px::Vec3(0, ceilingBottom + 0.25f, 0));
            else
                floor->moveGlobalPosition(px::Vec3(0, floorTop - 0.25f, 0));
            Step(1);
            c->move(px::Vec3(0, -0.05f, 0), 0xffffffffu, 0.0f, flags);
            const double sole = Sole(*c) - floorTop;
            EXPECT_GE(sole, -1e-3) << "step " << i << ": below the floor";
            EXPECT_NEAR(c->getPosition().x, 0.0, 1e-4) << "step " << i;
            EXPECT_NEAR(c->getPosition().z, 0.0, 1e-4) << "step " << i;
            if (ceilingBottom - floorTop > 2.0f + 2.0f * kSkin + 0.01f) {
                EXPECT_NEAR(sole, kOffset, 2e-3) << "step " << i;
                EXPECT_LE(c->getPosition().y + kStanding * 0.5 + kRadius + kSkin, ceilingBottom + 1e-4) << "step " << i;
            }
        }
        EXPECT_LE(Sole(*c) - (ceilingMoves ? 0.0 : 1.0), 2e-3);
        manager->purgeControllers();
        while (scene->getNbActors() > 0)
            scene->releaseActor(*scene->getActors()[0]);
    }
}
