// Character controllers moved up, slanted and down against floors, ceilings, walls, ramps and
// steps: an upward part is risen as far as something above lets the capsule (a skin width
// short of it, with the above flag and its hit), a horizontal part goes on as it would without
// it, and a downward part lands on what is below. A controller is a kinematic capsule: no
// energy of its own to check; no move takes it higher than its upward parts and what the
// ground under it rose, nor farther sideways than asked.
#include "PxControllerSupport.h"

#include <cmath>
#include <functional>

using namespace pxtest;

namespace {

constexpr float kHeight = 1.4f; // between the cap centres: 2 in all
// The centre standing on the floor (y 0) with 2 mm to spare, as it is made.
constexpr double kStand = kHeight * 0.5 + kRadius + kSkin + 0.002;
constexpr float kDegree = 3.14159265f / 180.0f;

struct Hits : px::UserControllerHitReport {
    std::vector<px::ControllerShapeHit> shapeHits;
    px::ControllerAction onShapeHit(const px::ControllerShapeHit& hit) override {
        shapeHits.push_back(hit);
        return px::kActionNone;
    }
    px::ControllerAction onControllerHit(const px::ControllersHit&) override { return px::kActionNone; }
};

class PxControllerRiseTest : public PxControllerFixture {
public:
    px::Controller* Make(double x, double y) {
        return MakeCapsule(px::ExtendedVec3(x, y, 0), kHeight, std::cos(45.0f * kDegree), &hits);
    }
    // The shape of a static box made as StaticBox makes it.
    px::Shape* StaticBoxShape(const px::Vec3& centre, const px::Vec3& half, const px::Quat& q = px::Quat()) {
        px::Actor* actor = StaticBox(centre, half, q);
        return actor ? actor->getShapes()[0] : nullptr;
    }
    // A plank tilted about z by the angle, rising towards +x from x = 1, its top face through
    // (1, 0); answers the top's height at x.
    std::function<float(float)> Ramp(float degrees) {
        const float a = degrees * kDegree;
        const float half = 4.0f, thick = 0.05f;
        // The plank's centre sits half its thickness below the top face's middle.
        const px::Vec3 centre(1.0f + half * std::cos(a) + thick * std::sin(a),
                              half * std::sin(a) - thick * std::cos(a), 0.0f);
        StaticBox(centre, px::Vec3(half, thick, 2), px::Quat(0, 0, std::sin(a / 2), std::cos(a / 2)));
        return [a](float x) { return x <= 1.0f ? 0.0f : (x - 1.0f) * std::tan(a); };
    }

    Hits hits;
};

// The capsule's centre where its top stops under a ceiling at y.
double UnderCeiling(float y) { return y - kSkin - kOffset - kHeight * 0.5 - kRadius; }
// The capsule's centre where it stands on a surface at y.
double OnSurface(float y) { return y + kSkin + kOffset + kHeight * 0.5 + kRadius; }

} // namespace

TEST_F(PxControllerRiseTest, MovesUpSlantedAndDownAgainstFloorsCeilingsWallsRampsAndSteps) {
    using px::kControllerDown;
    using px::kControllerSides;
    using px::kControllerUp;
    struct Scenery {
        px::Shape* ceiling = nullptr;
        px::Shape* below = nullptr; // what the capsule ends on, where it lands
        std::function<float(float)> ground = [](float) { return 0.0f; }; // the height at x
    };
    const struct Case {
        const char* what;
        std::function<Scenery(PxControllerRiseTest&, px::Shape*)> build;
        double startY;
        px::Vec3 move;
        int moves;
        double endX, endY; // NAN: the ground under the capsule's axis decides
        px::u32 lastFlags;
    } cases[] = {
        {"up in the open", [](PxControllerRiseTest&, px::Shape*) { return Scenery(); }, kStand, {0, 0.02f, 0}, 30, 0.0,
         kStand + 0.6, 0u},
        {"up under a ceiling",
         [](PxControllerRiseTest& t, px::Shape*) {
             Scenery s;
             s.ceiling = t.StaticBoxShape(px::Vec3(0, 3.0f, 0), px::Vec3(3, 0.5f, 3)); // underside at 2.5
             return s;
         },
         kStand, {0, 0.02f, 0}, 40, 0.0, UnderCeiling(2.5f), kControllerUp},
        {"slanted in the open", [](PxControllerRiseTest&, px::Shape*) { return Scenery(); }, kStand, {0.03f, 0.03f, 0}, 30, 0.9,
         kStand + 0.9, 0u},
        {"slanted under a ceiling, sliding on beneath it",
         [](PxControllerRiseTest& t, px::Shape*) {
             Scenery s;
             s.ceiling = t.StaticBoxShape(px::Vec3(0, 3.0f, 0), px::Vec3(5, 0.5f, 3));
             return s;
         },
         kStand, {0.03f, 0.03f, 0}, 40, 1.2, UnderCeiling(2.5f), kControllerUp},
        {"slanted into a wall, rising along it",
         [](PxControllerRiseTest& t, px::Shape*) {
             t.StaticBoxShape(px::Vec3(2.0f, 2.0f, 0), px::Vec3(0.5f, 2.0f, 3)); // its face at x 1.5
             return Scenery();
         },
         kStand, {0.03f, 0.03f, 0}, 40, 1.5 - kRadius - kSkin - kOffset, kStand + 1.2, kControllerSides},
        {"slanted more steeply than a ramp of 25 degrees, off it",
         [](PxControllerRiseTest& t, px::Shape*) {
             Scenery s;
             s.ground = t.Ramp(25.0f);
             return s;
         },
         kStand, {0.03f, 0.03f, 0}, 60, 1.8, kStand + 1.8, 0u},
        {"slanted less steeply than a ramp of 25 degrees, walking up it",
         [](PxControllerRiseTest& t, px::Shape*) {
             Scenery s;
             s.ground = t.Ramp(25.0f);
             return s;
         },
         kStand, {0.03f, 0.005f, 0}, 80, 2.4, NAN, kControllerDown},
        {"slanted over a step, rising clear of it",
         [](PxControllerRiseTest& t, px::Shape*) {
             Scenery s;
             t.StaticBoxShape(px::Vec3(2.5f, 0.125f, 0), px::Vec3(1, 0.125f, 2)); // top 0.25, face x 1.5
             s.ground = [](float x) { return x > 1.5f ? 0.25f : 0.0f; };
             return s;
         },
         kStand, {0.03f, 0.03f, 0}, 50, 1.5, kStand + 1.5, 0u},
        {"down and along, landing, then up a step lower than the step offset",
         [](PxControllerRiseTest& t, px::Shape*) {
             Scenery s;
             s.below = t.StaticBoxShape(px::Vec3(2.5f, 0.125f, 0), px::Vec3(1, 0.125f, 2));
             s.ground = [](float x) { return x > 1.5f ? 0.25f : 0.0f; };
             return s;
         },
         kStand + 1.0, {0.03f, -0.05f, 0}, 70, 2.1, OnSurface(0.25f), kControllerDown},
        {"slanted at a step higher than it rises",
         [](PxControllerRiseTest& t, px::Shape*) {
             t.StaticBoxShape(px::Vec3(2.5f, 0.5f, 0), px::Vec3(1, 0.5f, 2)); // top 1, face x 1.5
             return Scenery();
         },
         kStand, {0.03f, 0.01f, 0}, 60, 1.5 - kRadius - kSkin - kOffset, kStand + 0.6, kControllerSides},
        {"down onto the floor",
         [](PxControllerRiseTest&, px::Shape* floor) {
             Scenery s;
             s.below = floor;
             return s;
         },
         kStand + 0.5, {0, -0.05f, 0}, 15, 0.0, OnSurface(0.0f), kControllerDown},
        {"down onto a step",
         [](PxControllerRiseTest& t, px::Shape*) {
             Scenery s;
             s.below = t.StaticBoxShape(px::Vec3(0, 0.2f, 0), px::Vec3(1, 0.2f, 1)); // top 0.4
             return s;
         },
         kStand + 1.0, {0, -0.05f, 0}, 20, 0.0, OnSurface(0.4f), kControllerDown},
        {"down and along onto a ramp",
         [](PxControllerRiseTest& t, px::Shape*) {
             Scenery s;
             s.ground = t.Ramp(25.0f);
             return s;
         },
         kStand + 2.0, {0.02f, -0.05f, 0}, 60, 1.2, NAN, kControllerDown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Scenery scenery = c.build(*this, Floor()->getShapes()[0]);
        px::Controller* controller = Make(0.0, c.startY);
        ASSERT_NE(controller, nullptr);
        px::u32 flags = 0;
        bool above = false;
        double rise = 0.0;
        float highestGround = 0.0f;
        for (int i = 0; i < c.moves; ++i) {
            const px::ExtendedVec3 before = controller->getPosition();
            hits.shapeHits.clear();
            controller->move(c.move, 0xffffffffu, 0.0f, flags);
            const px::ExtendedVec3 after = controller->getPosition();
            // Never higher than the upward parts so far took it, beyond what the ground under its
            // front rose (a ramp or a step walked up); never farther sideways than asked.
            rise += std::max(0.0f, c.move.y);
            highestGround = std::max(highestGround, scenery.ground(float(after.x) + kRadius + kSkin));
            EXPECT_LE(after.y, c.startY + rise + highestGround + 1e-4) << "move " << i;
            EXPECT_LE(std::hypot(after.x - before.x, after.z - before.z), std::hypot(c.move.x, c.move.z) + 1e-4)
                << "move " << i;
            if (flags & kControllerUp) {
                above = true;
                ASSERT_NE(scenery.ceiling, nullptr) << "move " << i;
                bool reported = false;
                for (const px::ControllerShapeHit& hit : hits.shapeHits)
                    if (hit.shape == scenery.ceiling) {
                        reported = true;
                        EXPECT_NEAR(hit.worldNormal.y, -1.0f, 1e-3f);
                    }
                EXPECT_TRUE(reported) << "move " << i << ": the hit above";
            }
            if (scenery.ceiling) { // a skin width short of what stops it, or farther
                EXPECT_LE(after.y, UnderCeiling(2.5f) + 1e-4) << "move " << i;
            }
        }
        EXPECT_EQ(above, scenery.ceiling != nullptr);
        EXPECT_EQ(flags, c.lastFlags);
        const px::ExtendedVec3 end = controller->getPosition();
        EXPECT_NEAR(end.x, c.endX, 2e-3);
        const double endY = std::isnan(c.endY) ? OnSurface(0.0f) : c.endY;
        if (std::isnan(c.endY)) {
            // On a ramp the round bottom rests on the slope a skin width off it: its centre
            // stands off the surface under the axis by (radius + skin) / cos(slope) - radius.
            const double a = 25.0 * kDegree;
            const double off = (kRadius + kSkin + kOffset) / std::cos(a) - kRadius;
            EXPECT_NEAR(end.y, scenery.ground(float(end.x)) + off + kHeight * 0.5 + kRadius, 5e-3);
        } else {
            EXPECT_NEAR(end.y, endY, 3e-3);
        }
        if (scenery.below && (flags & kControllerDown)) {
            bool reported = false;
            for (const px::ControllerShapeHit& hit : hits.shapeHits)
                reported |= hit.shape == scenery.below;
            EXPECT_TRUE(reported) << "the hit below";
        }
        manager->purgeControllers();
        while (scene->getNbActors() > 0)
            scene->releaseActor(*scene->getActors()[0]);
    }
}

TEST_F(PxControllerRiseTest, AJumpRisesByItsUpwardPartsAndLandsOnTheFloor) {
    // Rising 0.05 a move for ten moves, then falling 0.05 a move, 0.03 along x each move: it
    // peaks 0.5 up, lands with the flag below and a hit on the floor, and walks on.
    px::Shape* floor = Floor()->getShapes()[0];
    px::Controller* c = Make(0.0, kStand);
    px::u32 flags = 0;
    double peak = 0.0;
    for (int i = 0; i < 10; ++i) {
        c->move(px::Vec3(0.03f, 0.05f, 0), 0xffffffffu, 0.0f, flags);
        EXPECT_EQ(flags, 0u) << "in the air, move " << i;
        peak = std::max(peak, c->getPosition().y);
    }
    EXPECT_NEAR(peak, kStand + 0.5, 1e-3);
    for (int i = 0; i < 20; ++i) {
        hits.shapeHits.clear();
        c->move(px::Vec3(0.03f, -0.05f, 0), 0xffffffffu, 0.0f, flags);
        if (i < 9) {
            EXPECT_EQ(flags, 0u) << "falling, move " << i;
        }
    }
    EXPECT_EQ(flags, static_cast<px::u32>(px::kControllerDown));
    ASSERT_EQ(hits.shapeHits.size(), 1u);
    EXPECT_EQ(hits.shapeHits[0].shape, floor);
    EXPECT_NEAR(c->getPosition().y, OnSurface(0.0f), 2e-3);
    EXPECT_NEAR(c->getPosition().x, 0.9, 1e-3);
}
