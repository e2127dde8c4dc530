// The physics manager's queries against real colliders: distances, layer masks, triggers, the
// fields of a hit, the shared result lists, the exact sphere test, the sphere and capsule
// checks, rays that are not finite, and the per-pair ignore flag.
#include "PhysicsFixture.h"

#include "core/CallDelayed.h"
#include "core/ManagerContext.h"
#include "physics/BoxCollider.h"
#include "physics/SphereCollider.h"
#include "support/LogCapture.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
} // namespace

// Extends the base physics fixture with a delayed call manager, a helper that places static boxes,
// and a clock that survives between calls to Steps. The queries themselves go through the physics
// pointer that PhysicsTest provides.
class PhysicsQueriesTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        delayed = new DelayedCallManager();
        SetManagerPtrInContext(ManagerContext::kDelayedCallManager, delayed);
    }
    void TearDown() override {
        // The context slot is emptied before the manager is destroyed, so the context never holds
        // a dangling pointer. The base fixture comes down last, the reverse of SetUp.
        SetManagerPtrInContext(ManagerContext::kDelayedCallManager, nullptr);
        DestroyObject(delayed);
        PhysicsTest::TearDown();
    }
    // A box without a rigidbody. At scale 1 it reaches 0.5 from its centre, which is where the
    // expected distances come from: a box at z 5 has its near face at 4.5. The layer is set after
    // the collider is added, so the mask cases also depend on a later SetLayer reaching the
    // queries.
    BoxCollider& StaticBox(const Vector3f& position, const Vector3f& scale = Vector3f(1, 1, 1), int layer = 0) {
        Kelvo::GameObject& go = MakeObject(position);
        go.GetComponent<Transform>().SetLocalScale(scale);
        BoxCollider& box = AddCollider<BoxCollider>(go);
        go.SetLayer(layer);
        return box;
    }
    // Frame takes the absolute time, so the clock is kept in the fixture and a second call goes on
    // from where the first stopped. Forty steps make 0.8 seconds.
    void Steps(int n) {
        for (int i = 0; i < n; ++i) {
            clock += 0.02;
            Frame(clock);
        }
    }
    DelayedCallManager* delayed = nullptr;
    double clock = 0.0;
};

TEST_F(PhysicsQueriesTest, AnInfiniteDistanceIsTheLargestFloat) {
    BoxCollider& far = StaticBox(Vector3f(0, 0, 1000));
    const Ray ray(Vector3f(0, 0, 0), Vector3f(0, 0, 1));
    RaycastHit hit{};
    ASSERT_TRUE(physics->Raycast(ray, kInfinity, hit, -1));
    EXPECT_EQ(hit.collider, &far);
    // The centre at 1000 less the half size of 0.5.
    EXPECT_NEAR(hit.distance, 999.5f, 0.01f);
    EXPECT_TRUE(physics->RaycastTest(ray, kInfinity, -1));
    EXPECT_EQ(physics->RaycastAll(ray, kInfinity, -1).size(), 1u);

    EXPECT_FALSE(physics->Raycast(ray, 5.0f, hit, -1));
    EXPECT_FALSE(physics->RaycastTest(ray, 5.0f, -1));
    EXPECT_TRUE(physics->RaycastAll(ray, 5.0f, -1).empty());
}

TEST_F(PhysicsQueriesTest, EveryQueryFindsOnlyTheLayersOfTheMask) {
    // Layer n answers to bit n of the mask. ~1 holds every bit except layer 0's, and 0x7fffffff
    // every bit except layer 31's. Layer 31 sits in the sign bit, so its mask is built from an
    // unsigned 1 and is negative as an int.
    const struct {
        int layer;
        int mask;
        bool found;
    } cases[] = {
        {0, 0, false},           {0, 1, true},         {0, ~1, false},
        {5, 1 << 5, true},       {5, 1 << 4, false},   {5, 0, false},
        {31, int(1u << 31), true}, {31, 0x7fffffff, false}, {31, -1, true},
    };
    for (const auto& c : cases) {
        BoxCollider& box = StaticBox(Vector3f(0, 0, 5), Vector3f(1, 1, 1), c.layer);
        const std::string what = "layer " + std::to_string(c.layer) + " mask " + std::to_string(c.mask);
        const Ray ray(Vector3f(0, 0, 0), Vector3f(0, 0, 1));
        RaycastHit hit{};
        EXPECT_EQ(physics->RaycastTest(ray, 10.0f, c.mask), c.found) << what;
        EXPECT_EQ(physics->Raycast(ray, 10.0f, hit, c.mask), c.found) << what;
        EXPECT_EQ(physics->RaycastAll(ray, 10.0f, c.mask).size(), c.found ? 1u : 0u) << what;
        EXPECT_EQ(physics->OverlapSphere(Vector3f(0, 0, 5), 0.2f, c.mask).size(), c.found ? 1u : 0u) << what;
        EXPECT_EQ(physics->SphereTest(Vector3f(0, 0, 5), 0.2f, c.mask), c.found) << what;
        // Both ends of the capsule lie well above and below the box, their caps reaching only to y
        // 2.8 and -2.8, so it is the middle section that has to meet it.
        EXPECT_EQ(physics->CapsuleTest(Vector3f(0, -3, 5), Vector3f(0, 3, 5), 0.2f, c.mask), c.found) << what;
        // The cases all use the same spot. If the boxes stayed, the last case with mask -1 would
        // count nine hits instead of one.
        RemoveAndDestroy(box);
    }
}

TEST_F(PhysicsQueriesTest, TriggersAreHitByRaysAndReturnedByOverlaps) {
    Kelvo::GameObject& go = MakeObject(Vector3f(0, 0, 5));
    BoxCollider& trigger = AddCollider<BoxCollider>(go);
    trigger.SetIsTrigger(true);
    RaycastHit hit{};
    ASSERT_TRUE(physics->Raycast(Ray(Vector3f(0, 0, 0), Vector3f(0, 0, 1)), 10.0f, hit, -1));
    EXPECT_EQ(hit.collider, &trigger);
    // The sphere lies wholly inside the box and touches no face, so containment counts as an
    // overlap too.
    const std::vector<Collider*>& found = physics->OverlapSphere(Vector3f(0, 0, 5), 0.1f, -1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], &trigger);
}

TEST_F(PhysicsQueriesTest, RaycastFillsPointNormalDistanceAndCollider) {
    BoxCollider& near = StaticBox(Vector3f(0, 0, 5));
    // On the same ray behind the first box, so that returning just any hit would not be enough.
    StaticBox(Vector3f(0, 0, 9));
    RaycastHit hit{};
    // A direction of any length: distances are in world units.
    ASSERT_TRUE(physics->Raycast(Ray(Vector3f(0.2f, 0.1f, 0), Vector3f(0, 0, 2)), 100.0f, hit, -1));
    EXPECT_EQ(hit.collider, &near) << "the closest";
    // With a direction of length 2, a distance counted in direction lengths would come out as
    // 2.25.
    EXPECT_NEAR(hit.distance, 4.5f, 1e-4f);
    EXPECT_NEAR(hit.point.x, 0.2f, 1e-4f);
    EXPECT_NEAR(hit.point.y, 0.1f, 1e-4f);
    EXPECT_NEAR(hit.point.z, 4.5f, 1e-4f);
    // The normal points out of the face, back against the ray.
    EXPECT_NEAR(hit.normal.z, -1.0f, 1e-4f);
    EXPECT_NEAR(hit.normal.x, 0.0f, 1e-4f);
}

TEST_F(PhysicsQueriesTest, RaycastAllGivesEveryHitInOneSharedList) {
    BoxCollider* boxes[3] = {&StaticBox(Vector3f(0, 0, 3)), &StaticBox(Vector3f(0, 0, 6)), &StaticBox(Vector3f(0, 0, 9))};
    // The near faces are at 2.5, 5.5 and 8.5, so a limit of 7 takes in the first two.
    std::vector<RaycastHit>& first = physics->RaycastAll(Ray(Vector3f(0, 0, 0), Vector3f(0, 0, 1)), 7.0f, -1);
    ASSERT_EQ(first.size(), 2u) << "within the distance";
    std::vector<Collider*> found = {first[0].collider, first[1].collider};
    // Both lists are sorted by address because the order of the hits is not part of what is
    // promised here.
    std::sort(found.begin(), found.end());
    std::vector<Collider*> expected = {boxes[0], boxes[1]};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    for (const RaycastHit& h : first)
        EXPECT_NEAR(h.distance, h.collider == boxes[0] ? 2.5f : 5.5f, 1e-4f);

    // A second call, here from behind the last box, refills the same list.
    std::vector<RaycastHit>& second = physics->RaycastAll(Ray(Vector3f(0, 0, 20), Vector3f(0, 0, -1)), 11.0f, -1);
    // From z 20 the ray ends at z 9. It meets the last box's far face at 9.5 after 10.5 units,
    // while the next box would need 13.5. Reading through the first reference now shows the new
    // hit, so a caller that wants to keep results must copy them before the next query.
    EXPECT_EQ(&first, &second);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].collider, boxes[2]);
}

TEST_F(PhysicsQueriesTest, OverlapSphereKeepsOnlyShapesTheSphereReallyMeets) {
    // Turned by 45 degrees, the box has a side facing the point, 0.5 from the centre. The point is
    // 0.6 * sqrt(2) = 0.849 away, which leaves the gap of about 0.35. The query sphere spans 0.5
    // to 0.7 on x and z, inside the bounds, so a test of bounds alone would report it.
    BoxCollider& box = StaticBox(Vector3f(0, 0, 0));
    box.GetGameObject().GetComponent<Transform>().SetRotation(EulerToQuaternion(Vector3f(0, float(M_PI) / 4, 0)));
    // Inside the turned box's bounds (+-0.707 on x and z) but 0.35 from its side.
    EXPECT_TRUE(physics->OverlapSphere(Vector3f(0.6f, 0, 0.6f), 0.1f, -1).empty());
    // A body with two colliders on one object reports each shape.
    Rigidbody& body = MakeBody(Vector3f(3, 0, 0));
    body.SetUseGravity(false);
    BoxCollider& bodyBox = AddCollider<BoxCollider>(body.GetGameObject());
    SphereCollider& bodySphere = AddCollider<SphereCollider>(body.GetGameObject());
    std::vector<Collider*>& found = physics->OverlapSphere(Vector3f(2.6f, 0, 0), 0.2f, -1);
    // Sorting a copy leaves the shared list as the query filled it.
    std::vector<Collider*> sorted = found;
    std::sort(sorted.begin(), sorted.end());
    std::vector<Collider*> expected = {&bodyBox, &bodySphere};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);
    EXPECT_EQ(&physics->OverlapSphere(Vector3f(0, 0, 0), 0.1f, -1), &found) << "one shared list";
    // Read through the old reference: the two shapes of the body are gone and only the turned box
    // remains.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], &box);
}

TEST_F(PhysicsQueriesTest, SphereAndCapsuleChecks) {
    StaticBox(Vector3f(0, 0, 0));
    // The box's side is at x 0.5 and the upright axis at x 2, a gap of 1.5 that radius 1.6 bridges
    // and 1.4 does not. For the level capsule at y 5 the top face is 4.5 away, hence 4.4 and 4.6.
    const struct {
        Vector3f start, end;
        float radius;
        bool overlaps;
    } cases[] = {
        {Vector3f(2, -3, 0), Vector3f(2, 3, 0), 1.6f, true},
        {Vector3f(2, -3, 0), Vector3f(2, 3, 0), 1.4f, false},
        {Vector3f(2, 0, 0), Vector3f(2, 0, 0), 1.6f, true}, // a point: a sphere
        {Vector3f(2, 0, 0), Vector3f(2, 0, 0), 1.4f, false},
        {Vector3f(2, 5, 0), Vector3f(-2, 5, 0), 4.4f, false},
        {Vector3f(2, 5, 0), Vector3f(-2, 5, 0), 4.6f, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(physics->CapsuleTest(c.start, c.end, c.radius, -1), c.overlaps) << c.radius << " " << c.start.y;
        if (c.start == c.end) {
            EXPECT_EQ(physics->SphereTest(c.start, c.radius, -1), c.overlaps);
        }
    }
}

TEST_F(PhysicsQueriesTest, RaysThatAreNotFiniteHitNothing) {
    // Within reach of a sound ray of length 10, so a miss below comes from the bad value and not
    // from an empty scene.
    StaticBox(Vector3f(0, 0, 5));
    // One bad value per case. The last ray is finite but has a zero direction, which cannot be
    // normalised. A distance of plus infinity is left out because it is valid.
    const struct {
        Ray ray;
        float distance;
    } cases[] = {
        {Ray(Vector3f(kNaN, 0, 0), Vector3f(0, 0, 1)), 10.0f},
        {Ray(Vector3f(0, 0, 0), Vector3f(0, kNaN, 1)), 10.0f},
        {Ray(Vector3f(0, 0, 0), Vector3f(0, 0, kInfinity)), 10.0f},
        {Ray(Vector3f(0, 0, 0), Vector3f(0, 0, 1)), kNaN},
        {Ray(Vector3f(0, 0, 0), Vector3f(0, 0, 1)), -kInfinity},
        {Ray(Vector3f(0, 0, 0), Vector3f(0, 0, 0)), 10.0f},
    };
    for (const auto& c : cases) {
        RaycastHit hit{};
        EXPECT_FALSE(physics->Raycast(c.ray, c.distance, hit, -1));
        EXPECT_FALSE(physics->RaycastTest(c.ray, c.distance, -1));
        EXPECT_TRUE(physics->RaycastAll(c.ray, c.distance, -1).empty());
    }
    EXPECT_TRUE(physics->OverlapSphere(Vector3f(kNaN, 0, 5), 1.0f, -1).empty());
    EXPECT_FALSE(physics->SphereTest(Vector3f(0, 0, 5), kNaN, -1));
}

TEST_F(PhysicsQueriesTest, IgnoredPairsPassThroughUntilClearedOrRemade) {
    // The top face is at y 0.5. A body box starting at y 1.5 falls half a unit and comes to rest
    // with its centre at 1.0.
    BoxCollider& floor = StaticBox(Vector3f(0, 0, 0), Vector3f(10, 1, 10));
    PhysicsMessageRecorder& heard = AddRecorder<PhysicsMessageRecorder>(floor.GetGameObject(), 0);
    // A body dropped onto the floor with the pair ignored, then cleared or the floor remade.
    enum Then { kKeep, kClear, kRemakeFloor };
    // Each drop makes a fresh body and box, so an ignore flag set in one drop belongs to a pair
    // the next does not use. The floor is shared by all three.
    auto drop = [&](Then then) {
        Rigidbody& body = MakeBody(Vector3f(0, 1.5f, 0));
        BoxCollider& box = AddCollider<BoxCollider>(body.GetGameObject());
        AddRecorder<PhysicsMessageRecorder>(body.GetGameObject(), 2); // the pair reports contacts
        physics->IgnoreCollision(box, floor, true);
        // The colliders are passed in the opposite order from the call that set the flag, so
        // clearing must work whichever comes first.
        if (then == kClear)
            physics->IgnoreCollision(floor, box, false);
        if (then == kRemakeFloor)
            floor.Create();
        // Emptied after the setup, so only messages from this fall count.
        heard.entries.clear();
        Steps(40);
        // Both results are taken before the body and its collider are removed.
        const float y = body.GetPosition().y;
        const bool reported = !heard.entries.empty();
        RemoveAndDestroy(box);
        RemoveAndDestroy(body);
        return std::make_pair(y, reported);
    };
    auto [ignoredY, ignoredReported] = drop(kKeep);
    EXPECT_LT(ignoredY, -1.0f) << "falls through";
    EXPECT_FALSE(ignoredReported);
    auto [clearedY, clearedReported] = drop(kClear);
    EXPECT_NEAR(clearedY, 1.0f, 0.05f) << "rests on the floor";
    EXPECT_TRUE(clearedReported);
    auto [remadeY, remadeReported] = drop(kRemakeFloor);
    EXPECT_NEAR(remadeY, 1.0f, 0.05f) << "a remade shape is a new pair";
    EXPECT_TRUE(remadeReported);
}

TEST_F(PhysicsQueriesTest, IgnoreCollisionNeedsBothShapes) {
    BoxCollider& floor = StaticBox(Vector3f(0, 0, 0), Vector3f(10, 1, 10));
    Rigidbody& body = MakeBody(Vector3f(0, 1.5f, 0));
    BoxCollider& box = AddCollider<BoxCollider>(body.GetGameObject());
    // Deactivating the object drops the floor's shape, which leaves no pair of shapes to flag.
    floor.GetGameObject().Deactivate();
    ASSERT_EQ(floor.GetShape(), nullptr);
    testsupport::LogCapture log;
    physics->IgnoreCollision(box, floor, true);
    EXPECT_TRUE(log.Contains(
        "Ignore collision failed. Both colliders need to be activated when calling this IgnoreCollision"));
    floor.GetGameObject().Activate();
    ASSERT_NE(floor.GetShape(), nullptr);
    // The body lands on the shape made by the reactivation, so the failed call was not remembered
    // and applied later.
    Steps(40);
    EXPECT_NEAR(body.GetPosition().y, 1.0f, 0.05f) << "nothing was ignored";
}
