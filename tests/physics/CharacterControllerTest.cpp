// The character controller: what reaches the library (sizes, slope, centre), moves and their
// flags, SimpleMove's grounded speed and fall, teleports, the hit messages and pushes, the
// frame's position update, hit handlers that destroy or deactivate, the reset values and the
// stored form.
#include "PhysicsFixture.h"

#include "core/ManagerContext.h"
#include "physics/BoxCollider.h"
#include "physics/CharacterController.h"
#include "physics/PhysicsConversions.h"
#include "scripting/MonoExportUtility.h"
#include "serialize/TransferUtility.h"
#include "support/LogCapture.h"
#include "support/StoredObject.h"

#include <sdk/px/Controller.h>
#include <sdk/px/Physics.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace {

// Hears the controller's hit message and the transform notice.
class ControllerHitRecorder : public Kelvo::Component {
    REGISTER_DERIVED_CLASS(ControllerHitRecorder, Kelvo::Component, 1013)
public:
    static void InitializeClass();
    static void CleanupClass() {}
    // Hits are copied by value here, so a test can read them after Move has returned.
    std::vector<ControllerHitData> hits;
    int transformNotices = 0;
    // Runs inside the Move that reports the hit, after the hit is stored, so a handler may
    // deactivate or try to destroy the controller while its move is still in progress.
    std::function<void(ControllerHitRecorder&)> onHit;
};

// The hit objects the fake converter hands out: copies of the native data.
std::vector<std::unique_ptr<ControllerHitData>> g_Made;
// Answers the push question for all hits alike; SetUp sets it back to false, so a value left by
// one test does not reach the next.
bool g_PushRequested = false;
void* FakeToMono(const ControllerHitData& hit) {
    // Each copy has its own allocation, so the address handed out stays valid while g_Made grows;
    // TearDown ends the copies' lives.
    g_Made.push_back(std::make_unique<ControllerHitData>(hit));
    return g_Made.back().get();
}
bool FakePushRequest(void*) { return g_PushRequested; }

// The receiver is read as an Object pointer first and only then narrowed to the recorder; going
// from void straight to the derived type would skip any base adjustment.
void RecordHit(void* receiver, int, MessageData& data) {
    ControllerHitRecorder& r = *static_cast<ControllerHitRecorder*>(static_cast<Object*>(receiver));
    ControllerHitData* hit = nullptr;
    // The message carries the pointer itself in its data field, so the size copied is that of a
    // pointer, not of the hit structure.
    std::memcpy(&hit, &data.data, sizeof(hit));
    EXPECT_STREQ(data.type, kMonoObjectPtrType);
    // A null hit adds nothing to hits, but onHit below still runs.
    if (hit)
        r.hits.push_back(*hit);
    if (r.onHit)
        r.onHit(r);
}
// The tolerance holds for each axis on its own, not for the distance between the points.
void ExpectVecNear(const Vector3f& a, const Vector3f& b, float tolerance, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}
void RecordTransform(void* receiver, int, MessageData&) {
    ++static_cast<ControllerHitRecorder*>(static_cast<Object*>(receiver))->transformNotices;
}
} // namespace

IMPLEMENT_CLASS_HAS_INIT(ControllerHitRecorder, &ControllerHitRecorder::InitializeClass,
                         &ControllerHitRecorder::CleanupClass)

void ControllerHitRecorder::InitializeClass() {
    // The type name given here is the one RecordHit expects to find in data.type.
    Kelvo::GameObject::RegisterMessageHandler(GetClassIDStatic(), kControllerColliderHit, &RecordHit,
                                              kMonoObjectPtrType);
    Kelvo::GameObject::RegisterMessageHandler(GetClassIDStatic(), kTransformChanged, &RecordTransform, "int");
}

class CharacterControllerTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        // The two hooks are globals, so the values found are kept and put back in TearDown;
        // otherwise later tests would go on calling the fakes.
        savedToMono = gControllerHitToMono;
        savedPush = gControllerHitPushRequest;
        gControllerHitToMono = &FakeToMono;
        gControllerHitPushRequest = &FakePushRequest;
        g_PushRequested = false;
    }
    void TearDown() override {
        // The base fixture is torn down while the fakes are still installed; the hit copies are
        // freed last.
        PhysicsTest::TearDown();
        gControllerHitToMono = savedToMono;
        gControllerHitPushRequest = savedPush;
        g_Made.clear();
    }
    // One frame of the clock (the delta time of SimpleMove) with its physics steps.
    void Tick() {
        // The step of 0.02 is what the tests divide by or multiply with: a move of 0.05 gives a
        // speed of 2.5, and a speed of 3 gives a move of 0.06.
        clock += 0.02;
        Frame(clock);
    }
    Kelvo::GameObject& Box(const Vector3f& centre, const Vector3f& size) {
        Kelvo::GameObject& go = MakeObject(centre);
        // The size is set as the Transform's scale, with the centre as position: centre y -0.5 and
        // height 1 put the top of the usual floor at y 0.
        go.GetComponent<Transform>().SetLocalScale(size);
        boxes.push_back(&AddCollider<BoxCollider>(go));
        return go;
    }
    // The sample's walker: height 2, radius 0.3, its feet at y 0 when the position is at y 1.
    CharacterController& Walker(const Vector3f& position) {
        Kelvo::GameObject& go = MakeObject(position);
        recorder = new ControllerHitRecorder();
        go.AddComponent(*recorder);
        return AddCollider<CharacterController>(go);
    }

    ControllerHitToMonoFunc savedToMono = nullptr;
    ControllerHitPushRequestFunc savedPush = nullptr;
    double clock = 0.0;
    // In order of creation, so in a test that makes the floor first and the wall second, boxes[1]
    // is the wall.
    std::vector<BoxCollider*> boxes;
    // Replaced by each call of Walker: it belongs to the walker made last.
    ControllerHitRecorder* recorder = nullptr;
};

TEST_F(CharacterControllerTest, SizesSlopeAndCentreAsTheLibraryGetsThem) {
    // The radius grows with the larger of the x and z scales and the height with y, and the
    // library wants the cylinder without its caps. First row: radius 0.5 × 2 = 1, height 2 × 3 =
    // 6, cylinder 6 - 2 × 1 = 4. Second row: 0.5 - 2 × 0.5 is negative, so the smallest cylinder,
    // 1e-5, is used.
    const struct {
        Vector3f scale;
        float height, radius, libraryRadius, cylinder;
    } sizes[] = {{Vector3f(1, 3, 2), 2, 0.5f, 1, 4}, {Vector3f(1, 1, 1), 0.5f, 0.5f, 0.5f, 1e-5f}};
    for (const auto& c : sizes) {
        Kelvo::GameObject& go = MakeObject(Vector3f(0, 0, 0));
        go.GetComponent<Transform>().SetLocalScale(c.scale);
        CharacterController& cc = AddCollider<CharacterController>(go);
        cc.SetHeight(c.height);
        cc.SetRadius(c.radius);
        ASSERT_NE(cc.GetController(), nullptr);
        EXPECT_FLOAT_EQ(cc.GetController()->getRadius(), c.libraryRadius);
        EXPECT_FLOAT_EQ(cc.GetController()->getHeight(), c.cylinder);
    }
    // The library takes the cosine of the limit, so a limit of 90 degrees becomes 0.
    const struct {
        float degrees, cosine;
    } slopes[] = {{90, 0.0f}, {45, 0.7071f}};
    for (const auto& s : slopes) {
        CharacterController& cc = AddCollider<CharacterController>(MakeObject(Vector3f(5, 0, 0)));
        cc.SetSlopeLimit(s.degrees);
        EXPECT_NEAR(cc.GetController()->getSlopeLimit(), s.cosine, 1e-4f);
    }
    // The centre is scaled, never turned: the capsule stands upright.
    Kelvo::GameObject& go = MakeObject(Vector3f(1, 2, 3));
    // A quarter turn about x. If the centre turned along, (0, 1, 0) would become (0, 0, 1) and the
    // capsule would sit at (1, 2, 4); the checks below want (1, 3, 3).
    go.GetComponent<Transform>().SetRotation(Quaternionf(std::sin(0.7853982f), 0, 0, std::cos(0.7853982f)));
    CharacterController& cc = AddCollider<CharacterController>(go);
    cc.SetCenter(Vector3f(0, 1, 0));
    EXPECT_NEAR(cc.GetController()->getPosition().y, 3.0, 1e-5);
    EXPECT_NEAR(cc.GetController()->getPosition().z, 3.0, 1e-5);
    // The controller's actor is the manager's: user data null, the shape's this collider.
    EXPECT_EQ(cc.GetShape()->getActor().userData, nullptr);
    EXPECT_EQ(cc.GetShape()->userData, &cc);
}

TEST_F(CharacterControllerTest, MoveWalksReportsGroundAndWritesTheTransform) {
    Box(Vector3f(0, -0.5f, 0), Vector3f(20, 1, 20));
    CharacterController& cc = Walker(Vector3f(0, 1.1f, 0));
    // Gives the clock a delta time before the moves, which the velocity check below depends on.
    Tick();
    int flags = 0;
    // Twenty moves of 0.05 add up to x 1.0. The downward part closes the first gap of 0.1 and then
    // keeps pressing on the floor, so the last move still reports ground.
    for (int i = 0; i < 20; ++i)
        flags = cc.Move(Vector3f(0.05f, -0.05f, 0));
    EXPECT_EQ(flags, 4);
    EXPECT_TRUE(cc.IsGrounded());
    EXPECT_EQ(cc.GetCollisionFlags(), 4u);
    const Vector3f p = TransformOf(cc).GetPosition();
    EXPECT_NEAR(p.x, 1.0f, 0.01f);
    EXPECT_NEAR(p.y - 1.0f, cc.GetSkinWidth(), 0.02f) << "the feet a skin above the floor";
    // The velocity is that of the last move alone: 0.05 in 0.02 seconds is 2.5.
    EXPECT_NEAR(cc.GetVelocity().x, 0.05f / 0.02f, 0.01f);
    EXPECT_EQ(recorder->transformNotices, 0) << "Move writes without notification";

    // Inactive: nothing moves.
    cc.GetGameObject().Deactivate();
    // The return value is 0 here, not the flags of the last real move.
    EXPECT_EQ(cc.Move(Vector3f(1, 0, 0)), 0);
    EXPECT_EQ(TransformOf(cc).GetPosition(), p);
    cc.GetGameObject().Activate();
}

TEST_F(CharacterControllerTest, SimpleMoveKeepsTheGroundedSpeedInTheAirAndFalls) {
    Box(Vector3f(-5, -0.5f, 0), Vector3f(10, 1, 4)); // ends at x 0
    CharacterController& cc = Walker(Vector3f(-1, 1.1f, 0));
    Tick();
    // The feet start 0.1 above the floor; a move of 0.2 down lands the walker, so that SimpleMove
    // starts out grounded.
    cc.Move(Vector3f(0, -0.2f, 0));
    ASSERT_TRUE(cc.IsGrounded());
    float lastFall = 0.0f;
    int airborne = 0;
    // At 0.06 a call the centre passes the edge at x 0 after about 17 of the 40 calls. The
    // capsule's radius may delay the fall a little, which is why only more than 10 airborne calls
    // are asked for at the end.
    for (int i = 0; i < 40; ++i) {
        Tick();
        // The first airborne call still gets (3, 0, 0); from then on the input is (0, 50, -7). The
        // velocity checks show that this new input steers nothing in the air: x stays 3 and z
        // stays 0.
        const bool grounded = cc.SimpleMove(airborne ? Vector3f(0, 50, -7) : Vector3f(3, 0, 0));
        if (!grounded) {
            ++airborne;
            EXPECT_NEAR(cc.GetVelocity().x, 3.0f, 0.01f) << i;
            EXPECT_NEAR(cc.GetVelocity().z, 0.0f, 0.01f) << i;
            EXPECT_LT(cc.GetFallSpeed(), lastFall) << "falling faster each call";
        }
        // Also stored on grounded calls, so the first airborne one is compared with the last fall
        // speed on the ground.
        lastFall = cc.GetFallSpeed();
    }
    // Without this the loop would pass even if the walker never left the floor, since the checks
    // inside run only in the air.
    EXPECT_GT(airborne, 10);
}

// Both managers are optional: without the physics settings SimpleMove falls at the scene's
// default gravity, without a clock no time passes (no fall, no velocity).
TEST_F(CharacterControllerTest, SimpleMoveAndMoveWithoutThePhysicsOrTimeManager) {
    CharacterController& cc = Walker(Vector3f(0, 5, 0));
    // Differs from the default -9.81 on purpose of the checks: one step adds -0.4 with this
    // gravity and -0.1962 with the default, so the result tells which was used.
    physics->SetGravity(Vector3f(0, -20, 0));
    Tick();
    cc.SimpleMove(Vector3f(0, 0, 0));
    EXPECT_NEAR(cc.GetFallSpeed(), 0.02f * -20.0f, 1e-5f) << "the manager's gravity";

    SetManagerPtrInContext(ManagerContext::kPhysicsManager, nullptr);
    // The fall speed adds up over calls, so the default gravity is checked on the difference to
    // this value.
    const float before = cc.GetFallSpeed();
    const float y = TransformOf(cc).GetPosition().y;
    EXPECT_FALSE(cc.SimpleMove(Vector3f(0, 0, 0)));
    EXPECT_NEAR(cc.GetFallSpeed() - before, 0.02f * -9.81f, 1e-5f) << "the default gravity";
    EXPECT_LT(TransformOf(cc).GetPosition().y, y);
    SetManagerPtrInContext(ManagerContext::kPhysicsManager, physics);

    SetManagerPtrInContext(ManagerContext::kTimeManager, nullptr);
    const float fall = cc.GetFallSpeed();
    const Vector3f p = TransformOf(cc).GetPosition();
    cc.SimpleMove(Vector3f(0, 0, 0));
    EXPECT_EQ(cc.GetFallSpeed(), fall) << "no time passes";
    // Move takes a distance, not a speed, so without a clock it still moves the full 0.5; only the
    // velocity has no time to be computed from.
    EXPECT_EQ(cc.Move(Vector3f(0.5f, 0, 0)), 0);
    EXPECT_NEAR(TransformOf(cc).GetPosition().x, p.x + 0.5f, 1e-4f);
    EXPECT_EQ(cc.GetVelocity(), Vector3f(0, 0, 0)) << "no time, no velocity";
    // This test changed the context and the gravity, so it puts them back itself. The checks above
    // are EXPECT, which go on after a failure, so these lines are still reached.
    SetManagerPtrInContext(ManagerContext::kTimeManager, time);
    physics->SetGravity(Vector3f(0, -9.81f, 0));
}

// Every real character has a centre: the capsule sits at the Transform plus the scaled centre,
// and both Move and the frame's update put the Transform back that far below the capsule.
TEST_F(CharacterControllerTest, MoveAndTheFrameUpdateKeepTheCentreBetweenTransformAndCapsule) {
    Box(Vector3f(0, -0.5f, 0), Vector3f(40, 1, 40));
    const struct {
        Vector3f centre, scale;
    } cases[] = {{Vector3f(0, 1, 0), Vector3f(1, 1, 1)},
                 {Vector3f(0.5f, 1, -0.25f), Vector3f(1, 1, 1)},
                 {Vector3f(0, 0.5f, 0), Vector3f(2, 2, 2)}};
    // The walkers stand at x -10, 0 and 10, well apart and all on the floor, which reaches from
    // -20 to 20.
    float x = -10.0f;
    for (const auto& c : cases) {
        const std::string what = "centre " + std::to_string(c.centre.y) + ", scale " + std::to_string(c.scale.y);
        const Vector3f offset(c.centre.x * c.scale.x, c.centre.y * c.scale.y, c.centre.z * c.scale.z);
        // The capsule (height 2, scaled) starts 0.1 above the floor.
        CharacterController& cc = Walker(Vector3f(x, 0.1f + c.scale.y - offset.y, 0));
        x += 10.0f;
        // Scale and centre are changed after the collider exists, so the live controller has to
        // follow both.
        TransformOf(cc).SetLocalScale(c.scale);
        cc.SetCenter(c.centre);
        auto capsule = [&] {
            const px::ExtendedVec3 q = cc.GetController()->getPosition();
            return Vector3f(float(q.x), float(q.y), float(q.z));
        };
        const Vector3f start = TransformOf(cc).GetPosition();
        ExpectVecNear(capsule(), start + offset, 1e-4f, what);
        Tick();
        int flags = 0;
        for (int i = 0; i < 10; ++i)
            flags = cc.Move(Vector3f(0.1f, -0.05f, 0));
        EXPECT_EQ(flags, 4) << what;
        const Vector3f moved = TransformOf(cc).GetPosition();
        EXPECT_NEAR(moved.x, start.x + 1.0f, 0.01f) << what;
        EXPECT_NEAR(moved.z, start.z, 1e-4f) << what;
        ExpectVecNear(capsule(), moved + offset, 1e-4f, what);
        // The capsule's bottom rests a skin above the floor.
        const float bottom = capsule().y - 0.5f * 2.0f * c.scale.y;
        EXPECT_NEAR(bottom, cc.GetSkinWidth(), 0.02f) << what;

        // Called twice below: if the offset were applied in one direction only, the Transform
        // would drift by it at each update, and the second call would show a drift that the first
        // might hide.
        CharacterController::UpdateControllers();
        ExpectVecNear(TransformOf(cc).GetPosition(), moved, 1e-4f, what + ": the update keeps it");
        ExpectVecNear(capsule(), moved + offset, 1e-4f, what);
        CharacterController::UpdateControllers();
        ExpectVecNear(TransformOf(cc).GetPosition(), moved, 1e-4f, what + ": and again");
        cc.GetGameObject().Deactivate();
    }
}

TEST_F(CharacterControllerTest, SettingThePositionTeleportsAndEndsTheFall) {
    CharacterController& cc = Walker(Vector3f(0, 5, 0));
    Tick();
    cc.SimpleMove(Vector3f(0, 0, 0));
    cc.SimpleMove(Vector3f(0, 0, 0));
    ASSERT_LT(cc.GetFallSpeed(), 0.0f);
    // The frame's update keeps the fall and tells the other components.
    CharacterController::UpdateControllers();
    EXPECT_LT(cc.GetFallSpeed(), 0.0f);
    // Move itself sends no notice, so these come from the frame's update.
    EXPECT_GT(recorder->transformNotices, 0);
    // A position written from outside counts as a teleport: unlike the update above, it clears the
    // fall speed and takes the controller along at once.
    TransformOf(cc).SetPosition(Vector3f(3, 7, 1));
    EXPECT_EQ(cc.GetFallSpeed(), 0.0f);
    EXPECT_NEAR(cc.GetController()->getPosition().x, 3.0, 1e-5);
    EXPECT_NEAR(cc.GetController()->getPosition().y, 7.0, 1e-5);
}

TEST_F(CharacterControllerTest, ClimbsTheSampleStepWithSimpleMove) {
    Box(Vector3f(0, -0.5f, 0), Vector3f(20, 1, 20));
    // The step covers x 3.6 to 4.9 with its top at y 0.25, just below the step offset of 0.3.
    Box(Vector3f(4.25f, 0.125f, -4), Vector3f(1.3f, 0.25f, 1.2f));
    CharacterController& cc = Walker(Vector3f(2.8f, 1, -4));
    cc.SetStepOffset(0.3f);
    const Vector3f start = TransformOf(cc).GetPosition();
    // Sixty calls of 1.5 × 0.02 cover at most 1.8, so the walker ends on the step and not past it.
    // One stopped by its face would gain only about 0.5, less than the 1.0 asked for below.
    for (int i = 0; i < 60; ++i) {
        Tick();
        cc.SimpleMove(Vector3f(1.5f, 0, 0));
    }
    const Vector3f end = TransformOf(cc).GetPosition();
    EXPECT_GT(end.x - start.x, 1.0f);
    EXPECT_GT(end.y - start.y, 0.2f);
    EXPECT_TRUE(cc.IsGrounded());
    EXPECT_FALSE(recorder->hits.empty());
}

TEST_F(CharacterControllerTest, EachTouchedShapeSendsOneHitPerMoveAndPushesOnRequest) {
    Box(Vector3f(0, -0.5f, 0), Vector3f(20, 1, 20));
    // The wall's near face is at x 0.9 - 0.5 = 0.4. The capsule reaches x 0.3 and y 0.1, so the
    // one diagonal move below meets both wall and floor.
    Box(Vector3f(0.9f, 1, 0), Vector3f(1, 2, 10));
    CharacterController& cc = Walker(Vector3f(0, 1.1f, 0));
    cc.Move(Vector3f(0.3f, -0.15f, 0));
    ASSERT_EQ(recorder->hits.size(), 2u);
    for (const ControllerHitData& hit : recorder->hits) {
        EXPECT_EQ(hit.controller, &cc);
        // The length and direction are those of the move asked for, not of the shorter way
        // actually gone: about 0.335, with 0.894 as the direction's x.
        EXPECT_NEAR(hit.moveLength, std::sqrt(0.09f + 0.0225f), 1e-4f);
        EXPECT_NEAR(hit.moveDirection.x, 0.3f / hit.moveLength, 1e-4f);
    }
    // The order of the two hits is not relied on; the wall's hit is picked by its collider.
    const ControllerHitData& wall = recorder->hits[0].collider == boxes[1] ? recorder->hits[0] : recorder->hits[1];
    EXPECT_EQ(wall.collider, boxes[1]);
    EXPECT_NEAR(wall.normal.x, -1.0f, 1e-3f);
    EXPECT_NEAR(wall.point.x, 0.4f, 0.01f);

    for (bool push : {false, true}) {
        g_PushRequested = push;
        Rigidbody& body = MakeBody(Vector3f(0, 0.5f, 3));
        AddCollider<BoxCollider>(body.GetGameObject());
        CharacterController& pusher = Walker(Vector3f(0, 1.1f, 1.8f));
        // The body's near face is at z 2.5 and the capsule's front starts at 2.1. Thirty moves of
        // 0.03 would bring it to 3.0, so contact is certain in both rounds, and only the answer to
        // the push request differs.
        for (int i = 0; i < 30; ++i) {
            Tick();
            pusher.Move(Vector3f(0, -0.02f, 0.03f));
        }
        if (push)
            EXPECT_GT(body.GetPosition().z, 3.2f);
        else
            EXPECT_NEAR(body.GetPosition().z, 3.0f, 0.05f);
        // Both rounds use the same places, so the first pair has to be out of the way before the
        // second is made.
        pusher.GetGameObject().Deactivate();
        body.GetGameObject().Deactivate();
    }
}

TEST_F(CharacterControllerTest, HandlersThatDestroyOrDeactivateEndSafely) {
    Box(Vector3f(0, -0.5f, 0), Vector3f(20, 1, 20));
    Box(Vector3f(0.9f, 1, 0), Vector3f(1, 2, 10));
    {
        // An immediate destruction is refused during the move, as in the physics callbacks.
        CharacterController& cc = Walker(Vector3f(0, 1.1f, 0));
        testsupport::LogCapture log;
        recorder->onHit = [&](ControllerHitRecorder&) { DestroyObjectMonoImmediate(PPtr<Object>(&cc), false); };
        const bool before = GetDisableImmediateDestruction();
        cc.Move(Vector3f(0.3f, -0.15f, 0));
        EXPECT_TRUE(log.Contains("Destroying object immediately is not permitted during physics trigger and contact "
                                 "callbacks. You must use Destroy instead."));
        EXPECT_EQ(GetDisableImmediateDestruction(), before) << "the flag found is put back";
        EXPECT_NE(cc.GetController(), nullptr);
        // Inside a delivery that holds the flag, the move leaves it held.
        SetDisableImmediateDestruction(true);
        cc.Move(Vector3f(0, -0.1f, 0));
        EXPECT_TRUE(GetDisableImmediateDestruction());
        SetDisableImmediateDestruction(false);
        // The handler captures locals of this block by reference, so it is dropped before the
        // block ends.
        recorder->onHit = nullptr;
        cc.GetGameObject().Deactivate();
    }
    {
        // Deactivating the game object releases the controller after the move; the Transform stays.
        CharacterController& cc = Walker(Vector3f(0, 1.1f, 0));
        // Counted with this walker's controller already made, so its release must lower the number
        // by exactly one.
        const px::u32 controllers = GetControllerManager().getNbControllers();
        const Vector3f p = TransformOf(cc).GetPosition();
        int calls = 0;
        recorder->onHit = [&](ControllerHitRecorder& r) {
            ++calls;
            r.GetGameObject().Deactivate();
        };
        // The same move meets wall and floor and would give two hits; the handler deactivates on
        // the first, so the second is not delivered. The flags gathered are still returned.
        const int flags = cc.Move(Vector3f(0.3f, -0.15f, 0));
        EXPECT_NE(flags, 0);
        EXPECT_EQ(calls, 1) << "the released controller reports no more";
        EXPECT_EQ(cc.GetController(), nullptr);
        EXPECT_EQ(GetControllerManager().getNbControllers(), controllers - 1);
        EXPECT_EQ(TransformOf(cc).GetPosition(), p);
    }
}

TEST_F(CharacterControllerTest, ResetValuesAndTheStoredForm) {
    Kelvo::GameObject& go = MakeObject(Vector3f(0, 0, 0));
    CharacterController& cc = AddCollider<CharacterController>(go);
    EXPECT_FLOAT_EQ(cc.GetRadius(), 0.3f);
    EXPECT_FLOAT_EQ(cc.GetHeight(), 2.0f);
    EXPECT_FLOAT_EQ(cc.GetSkinWidth(), 0.08f); // 0.16 × the fitted radius 0.5
    EXPECT_FLOAT_EQ(cc.GetSlopeLimit(), 90.0f);
    EXPECT_FLOAT_EQ(cc.GetStepOffset(), 0.3f);
    EXPECT_EQ(cc.GetCenter(), Vector3f(0, 0, 0));

    // These five values all differ from the reset values, so a reader that leaves the copy
    // untouched fails.
    cc.SetHeight(3.0f);
    cc.SetRadius(0.4f);
    cc.SetSlopeLimit(50.0f);
    cc.SetStepOffset(0.2f);
    cc.SetCenter(Vector3f(0, 1, 2));
    testsupport::StoredObject stored = testsupport::StoreObject(cc);
    for (const TypeTree& child : stored.tree.m_Children) {
        EXPECT_NE(child.m_Name, "m_Material");
        EXPECT_NE(child.m_Name, "m_IsTrigger");
    }
    // The first reader takes the bare bytes; the second is given the whole stored object with its
    // type tree. Both must give the same values.
    for (int reader = 0; reader < 2; ++reader) {
        CharacterController& copy = AddCollider<CharacterController>(MakeObject(Vector3f(0, 0, 0)));
        if (reader == 0)
            ASSERT_TRUE(ReadObjectFromVector(&copy, stored.bytes, 0));
        else
            ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, copy));
        EXPECT_FLOAT_EQ(copy.GetHeight(), 3.0f) << reader;
        EXPECT_FLOAT_EQ(copy.GetRadius(), 0.4f);
        EXPECT_FLOAT_EQ(copy.GetSlopeLimit(), 50.0f);
        EXPECT_FLOAT_EQ(copy.GetStepOffset(), 0.2f);
        EXPECT_FLOAT_EQ(copy.GetSkinWidth(), 0.08f);
        EXPECT_EQ(copy.GetCenter(), Vector3f(0, 1, 2));
    }
}
