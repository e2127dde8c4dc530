// The rigid body component: its defaults, falling and forces, following its Transform when
// kinematic, the transform notices, deactivation, actor groups, explosions, closest points,
// mass handling and its stored form.
#include "PhysicsFixture.h"

#include "core/ManagerContext.h"
#include "serialize/RemapPPtrTransfer.h"
#include "serialize/TransferUtility.h"
#include "support/LogCapture.h"
#include "support/StoredObject.h"

#include <sdk/px/Physics.h>
#include <sdk/px/Wheel.h>

#include <cmath>
#include <functional>
#include <set>

namespace {
// Drives the rigid body component through its setters, its Transform and the physics manager, then
// reads the result from the component or straight from the library actor. Pose data flows both
// ways: a step writes the simulated pose to the Transform, while a change notice from the
// Transform moves the actor. Several tests therefore write the Transform silently and send the
// notice by hand, to keep the two paths apart. The last tests turn to storage, where the actor has
// to exist before values are read into it.
constexpr float kTol = 1e-4f;

// A tolerance of 0 demands equal components, for values that nothing may have touched.
void ExpectNear(const Vector3f& a, const Vector3f& b, float tolerance, const std::string& what = "") {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// A unit box straight on the body's actor (colliders do this once they exist).
px::Shape* AddBox(Rigidbody& body, const Vector3f& at, bool trigger = false) {
    // The dimensions are half extents, so 0.5 gives a box of side 1 and volume 1; the mass and
    // density checks count on that volume.
    px::BoxShapeDesc box;
    box.dimensions = px::Vec3(0.5f, 0.5f, 0.5f);
    box.localPose.p = px::Vec3(at.x, at.y, at.z);
    box.shapeFlags = trigger ? px::kTriggerEnable : 0;
    return body.GetActor()->createShape(box);
}
} // namespace

class RigidbodyTest : public PhysicsTest {};

TEST_F(RigidbodyTest, StartWithTheDefaultsAndTheManagersSolverCount) {
    // Comes before MakeBody, since a body takes the count when it is made; 9 differs from the
    // fallback of 6, so the source shows.
    physics->SetSolverIterationCount(9);
    Rigidbody& body = MakeBody(Vector3f(1, 2, 3));
    ASSERT_NE(body.GetActor(), nullptr);
    EXPECT_TRUE(body.IsInActiveScene());
    EXPECT_FLOAT_EQ(body.GetMass(), 1.0f);
    ExpectNear(body.GetInertiaTensor(), Vector3f(1, 1, 1), 0.0f);
    EXPECT_FLOAT_EQ(body.GetDrag(), 0.0f);
    EXPECT_FLOAT_EQ(body.GetAngularDrag(), 0.05f);
    EXPECT_TRUE(body.GetUseGravity());
    EXPECT_FALSE(body.GetIsKinematic());
    EXPECT_FALSE(body.GetFreezeRotation());
    EXPECT_EQ(body.GetSolverIterationCount(), 9);
    EXPECT_EQ(body.GetInterpolation(), kNoInterpolation);
    ExpectNear(body.GetPosition(), Vector3f(1, 2, 3), kTol, "the pose comes from the Transform");
    physics->SetSolverIterationCount(6);

    // With no manager in slot 10 (as in the sample builder) a body takes 6.
    SetManagerPtrInContext(ManagerContext::kPhysicsManager, nullptr);
    Rigidbody& lone = MakeBody(Vector3f(0, 0, 0));
    EXPECT_EQ(lone.GetSolverIterationCount(), 6);
    // The slot is shared through the context, so the manager goes back before anything else looks
    // it up.
    SetManagerPtrInContext(ManagerContext::kPhysicsManager, physics);

    // Cone friction keeps its inverted flag: what is set reads back.
    for (bool cone : {false, true}) {
        body.SetUseConeFriction(cone);
        EXPECT_EQ(body.GetUseConeFriction(), cone);
        EXPECT_EQ(body.GetActor()->readActorFlag(px::kActorForceConeFriction), !cone);
    }
    body.SetDetectCollisions(false);
    EXPECT_FALSE(body.GetDetectCollisions());
    // Inverted as well: detection off means the disable flag is on.
    EXPECT_TRUE(body.GetActor()->readActorFlag(px::kActorDisableCollision));
}

TEST_F(RigidbodyTest, TheSampleCrateIsAtFiveNineteenWhenItsScriptSeesStepFifty) {
    // The script's 50th FixedUpdate runs before the 50th physics step: 49 steps of 0.02 s from
    // y = 10, integrated velocity first (exact free fall would give about 5.29).
    Rigidbody& crate = MakeBody(Vector3f(-2, 10, 4));
    crate.SetInterpolation(kInterpolate);
    // Each step adds 9.81 * 0.02 to the speed before moving, so the drop is 9.81 * 0.0004 * (1 + 2
    // + ... + 49) = 9.81 * 0.0004 * 1225 = 4.807, which leaves y at 5.193.
    for (int step = 0; step < 49; ++step)
        physics->FixedUpdate();
    EXPECT_NEAR(TransformOf(crate).GetPosition().y, 5.19f, 0.005f);
}

TEST_F(RigidbodyTest, FallAsTheLibraryStepsThemAndForcesSkipKinematicBodies) {
    Rigidbody& body = MakeBody(Vector3f(0, 10, 0));
    for (int n = 1; n <= 5; ++n) {
        physics->FixedUpdate();
        // Each step adds 0.1962 downwards, so after five the speed is 0.981; the default drag of 0
        // takes nothing away.
        EXPECT_NEAR(body.GetVelocity().y, -9.81f * 0.02f * n, 1e-4f);
        EXPECT_NEAR(TransformOf(body).GetPosition().y, body.GetPosition().y, kTol);
    }
    EXPECT_LT(TransformOf(body).GetPosition().y, 10.0f);

    Rigidbody& kinematic = MakeBody(Vector3f(5, 0, 0));
    kinematic.SetIsKinematic(true);
    // A kinematic body must ignore all the modes from 0 to 5, for a push, a turn and a push off
    // its centre.
    for (int mode = 0; mode <= 5; ++mode) {
        kinematic.AddForce(Vector3f(10, 0, 0), mode);
        kinematic.AddTorque(Vector3f(10, 0, 0), mode);
        kinematic.AddForceAtPosition(Vector3f(10, 0, 0), Vector3f(5, 1, 0), mode);
    }
    physics->FixedUpdate();
    ExpectNear(kinematic.GetVelocity(), Vector3f(0, 0, 0), 0.0f);
    ExpectNear(kinematic.GetPosition(), Vector3f(5, 0, 0), kTol);
}

TEST_F(RigidbodyTest, KinematicBodiesFollowTheirTransformUntilAScriptMovesThem) {
    Rigidbody& body = MakeBody(Vector3f(0, 0, 0));
    body.SetIsKinematic(true);
    EXPECT_FALSE(body.IsDrivenByTransform()) << "set kinematic: not driven yet";
    // This setter sends a change notice, and that notice is what makes the body driven, not the
    // kinematic flag.
    TransformOf(body).SetPosition(Vector3f(1, 0, 0));
    EXPECT_TRUE(body.IsDrivenByTransform());
    ExpectNear(body.GetPosition(), Vector3f(1, 0, 0), kTol, "teleported at once");
    physics->FixedUpdate();
    EXPECT_NEAR(body.GetVelocity().x, 0.0f, kTol) << "a teleport carries no speed";

    // An animation of the physics step moves it along instead (mask 16): reached in the step.
    TransformOf(body).SetPositionAndRotationSafeWithoutNotification(Vector3f(1.2f, 0, 0), Quaternionf(0, 0, 0, 1));
    // The Transform was written silently, so this call is the only notice. Without the 16, the
    // position bit would teleport the body and leave it no speed.
    body.TransformChanged(kPositionChanged | 16);
    ExpectNear(body.GetPosition(), Vector3f(1, 0, 0), kTol, "not teleported");
    physics->FixedUpdate();
    ExpectNear(body.GetPosition(), Vector3f(1.2f, 0, 0), kTol, "moved there in the step");
    // 0.2 covered in one step of 0.02 s is a speed of 10.
    EXPECT_NEAR(body.GetVelocity().x, 10.0f, 1e-2f);

    // Either way of moving the body from a script must end the drive. Each round sets the
    // Transform first, which starts the drive again.
    for (auto move : {&Rigidbody::SetPosition, &Rigidbody::MovePosition}) {
        TransformOf(body).SetPosition(Vector3f(2, 0, 0));
        ASSERT_TRUE(body.IsDrivenByTransform());
        (body.*move)(Vector3f(3, 0, 0));
        EXPECT_FALSE(body.IsDrivenByTransform());
        physics->FixedUpdate();
        // With the drive over, the body's pose flows to the Transform; if the body still followed,
        // both would be at 2.
        ExpectNear(TransformOf(body).GetPosition(), Vector3f(3, 0, 0), kTol, "written back again");
    }
}

TEST_F(RigidbodyTest, TransformNoticesTakeWhatTheirMaskNames) {
    // 1 lets the position through, 2 the rotation and 3 both; 8 takes both as well, while 4 takes
    // neither.
    struct Case {
        int mask;
        bool position, rotation;
    } cases[] = {{1, true, false}, {2, false, true}, {3, true, true}, {8, true, true}, {4, false, false}};
    // One radian about Y. The x and z parts stay 0, so the y part alone tells a turned body from
    // an unturned one.
    const Quaternionf turned(0, std::sin(0.5f), 0, std::cos(0.5f));
    for (const Case& c : cases) {
        Rigidbody& body = MakeBody(Vector3f(0, 0, 0));
        // Written silently, so the body keeps its old pose and moves only by what the mask lets
        // through.
        TransformOf(body).SetPositionAndRotationSafeWithoutNotification(Vector3f(4, 5, 6), turned);
        body.TransformChanged(c.mask);
        ExpectNear(body.GetPosition(), c.position ? Vector3f(4, 5, 6) : Vector3f(0, 0, 0), kTol,
                   "mask " + std::to_string(c.mask));
        EXPECT_NEAR(body.GetRotation().y, c.rotation ? turned.y : 0.0f, kTol) << c.mask;
    }
}

TEST_F(RigidbodyTest, DeactivationKeepsTheBodyStateAndReactivationTakesTheTransformsPose) {
    Rigidbody& body = MakeBody(Vector3f(0, 0, 0));
    body.SetVelocity(Vector3f(1, 2, 3));
    body.SetDrag(0.7f);
    body.SetMass(4.0f);
    body.SetUseGravity(false);
    body.SetInterpolation(kExtrapolate);
    ASSERT_NE(body.GetInterpolationNode(), nullptr);
    Kelvo::GameObject& go = body.GetGameObject();
    // While inactive the body still has an actor, in a scene that does not step it, and its
    // settings have to outlast the stay there.
    go.Deactivate();
    EXPECT_FALSE(body.IsInActiveScene());
    EXPECT_EQ(body.GetActor()->getScene().getGravity().y, 0.0f) << "in the inactive scene";
    EXPECT_EQ(body.GetInterpolationNode(), nullptr) << "no node, so no extrapolation, while inactive";
    EXPECT_FALSE(body.IsSleeping()) << "awake: only the missing node keeps it from being smoothed";
    time->SetTime(0.5); // half a second past the last step: an extrapolation would move it
    physics->FixedUpdate();
    physics->DynamicUpdate();
    // A single step at velocity (1, 2, 3) would have put it at (0.02, 0.04, 0.06).
    ExpectNear(body.GetPosition(), Vector3f(0, 0, 0), 0.0f, "never stepped");
    ExpectNear(TransformOf(body).GetPosition(), Vector3f(0, 0, 0), 0.0f, "not extrapolated");

    // No notice is sent, so the body can learn of this pose only through Activate.
    TransformOf(body).SetPositionAndRotationSafeWithoutNotification(Vector3f(7, 8, 9), Quaternionf(0, 0, 0, 1));
    go.Activate();
    EXPECT_TRUE(body.IsInActiveScene());
    ExpectNear(body.GetVelocity(), Vector3f(1, 2, 3), kTol, "velocity kept");
    EXPECT_FLOAT_EQ(body.GetDrag(), 0.7f);
    EXPECT_FLOAT_EQ(body.GetMass(), 4.0f);
    EXPECT_FALSE(body.GetUseGravity());
    ExpectNear(body.GetPosition(), Vector3f(7, 8, 9), kTol, "pose from the Transform");
    EXPECT_NE(body.GetInterpolationNode(), nullptr);
}

TEST_F(RigidbodyTest, ScriptMessagesChooseTheActorGroup) {
    Rigidbody& body = MakeBody(Vector3f(0, 0, 0));
    // Pairs of message mask and expected group. The value 1 gives group 2 and wins over the value
    // 2, which gives group 1; 8 counts for nothing. One body takes them in turn, so the 0 after
    // the 3 also shows the group falling back.
    for (auto c : {std::pair<int, int>{1, 2}, {2, 1}, {3, 2}, {0, 0}, {8, 0}}) {
        body.SupportedMessagesDidChange(c.first);
        EXPECT_EQ(body.GetActor()->getGroup(), c.second) << c.first;
    }
}

TEST_F(RigidbodyTest, ExplosionsPushAwayFromTheirOriginWithAWearOff) {
    // The strength is 10 in each case. With a radius it fades with distance: 2 away of 4 leaves 1
    // - 2 / 4 = half, so 5. The upwards value lowers the origin: (-2, 0, 0) becomes (-2, -2, 0),
    // and the push splits evenly into 10 / sqrt(2) = 7.07 on X and Y. At distance 0 there is no
    // direction to take, so it goes up.
    struct Case {
        const char* what;
        Vector3f at;
        float radius, upwards;
        Vector3f velocity;
    } cases[] = {
        {"radius 0: the full force", Vector3f(-3, 0, 0), 0.0f, 0.0f, Vector3f(10, 0, 0)},
        {"at the body: straight up", Vector3f(0, 0, 0), 5.0f, 0.0f, Vector3f(0, 10, 0)},
        {"half the radius away: half", Vector3f(-2, 0, 0), 4.0f, 0.0f, Vector3f(5, 0, 0)},
        {"lowered origin", Vector3f(-2, 0, 0), 0.0f, 2.0f, Vector3f(7.0710678f, 7.0710678f, 0)},
    };
    for (const auto& c : cases) {
        Rigidbody& body = MakeBody(Vector3f(0, 0, 0)); // shapeless: its closest point is its centre
        // A velocity change acts regardless of mass and step length, so the speed can be read at
        // once, without a step.
        body.AddExplosionForce(10.0f, c.at, c.radius, c.upwards, px::kVelocityChange);
        ExpectNear(body.GetVelocity(), c.velocity, 1e-3f, c.what);
    }
}

TEST_F(RigidbodyTest, TheClosestPointOnBoundsComesFromTheShapes) {
    Rigidbody& body = MakeBody(Vector3f(0, 0, 0));
    Vector3f closest;
    float sqr;
    // The distance comes back squared: 3 * 3 + 4 * 4 = 25.
    body.ClosestPointOnBounds(Vector3f(3, 4, 0), closest, sqr);
    ExpectNear(closest, Vector3f(0, 0, 0), kTol, "no shapes: the centre of mass");
    EXPECT_NEAR(sqr, 25.0f, 1e-3f);
    AddBox(body, Vector3f(2, 0, 0));
    AddBox(body, Vector3f(-2, 0, 0));
    // The box at -2 ends at -2.5, which is 2.5 from the point asked about, or 6.25 squared. The
    // other box comes no nearer than x = 1.5 and loses.
    body.ClosestPointOnBounds(Vector3f(-5, 0, 0), closest, sqr);
    ExpectNear(closest, Vector3f(-2.5f, 0, 0), 1e-2f, "the nearer box");
    EXPECT_NEAR(sqr, 6.25f, 0.1f);
    // Both boxes equally far: the first keeps it (only a strictly smaller one takes over).
    body.ClosestPointOnBounds(Vector3f(0, 5, 0), closest, sqr);
    // The box at x = 2 was added first, so a positive x shows that it was kept.
    EXPECT_GT(closest.x, 0.0f);
}

TEST_F(RigidbodyTest, MassGoesToTheShapesUntilTheCentreIsChosen) {
    Rigidbody& body = MakeBody(Vector3f(0, 0, 0));
    AddBox(body, Vector3f(0, 0, 0), true);
    // A trigger takes no part in the mass, so there is no solid shape to share the 3 by and the
    // inertia stays at 1.
    body.SetMass(3.0f);
    EXPECT_FLOAT_EQ(body.GetMass(), 3.0f) << "only a trigger: set directly";
    ExpectNear(body.GetInertiaTensor(), Vector3f(1, 1, 1), kTol);

    AddBox(body, Vector3f(1, 0, 0));
    body.SetMass(6.0f);
    EXPECT_FLOAT_EQ(body.GetMass(), 6.0f);
    // Had the trigger at the origin counted, the centre would lie at x = 0.5.
    ExpectNear(body.GetCenterOfMass(), Vector3f(1, 0, 0), kTol, "from the solid shape");
    EXPECT_NEAR(body.GetInertiaTensor().x, 1.0f, kTol) << "6 / 6 for a unit box";
    EXPECT_TRUE(body.GetAutoMassProperties());

    // Choosing a centre ends the automatic mode, so the next SetMass must not work the centre out
    // from the shapes again.
    body.SetCenterOfMass(Vector3f(0, 0.5f, 0));
    EXPECT_FALSE(body.GetAutoMassProperties());
    body.SetMass(2.0f);
    EXPECT_FLOAT_EQ(body.GetMass(), 2.0f);
    ExpectNear(body.GetCenterOfMass(), Vector3f(0, 0.5f, 0), kTol, "the chosen centre stays");

    body.SetDensity(2.0f);
    // The trigger's volume is left out; counted in, it would make the mass 4.
    EXPECT_NEAR(body.GetMass(), 2.0f, kTol) << "density 2 over the solid unit box";
}

// Solid shapes without volume give the library nothing to share the mass by: the mass is set
// directly, the inertia stays.
TEST_F(RigidbodyTest, SetMassOnShapesWithoutVolumeSetsTheMassDirectly) {
    const struct {
        const char* what;
        // Adds the shapes and returns the last one, so that a refused shape is caught before the
        // mass is set.
        std::function<px::Shape*(Rigidbody&)> add;
    } cases[] = {
        {"wheels only",
         [](Rigidbody& body) {
             px::WheelShapeDesc wheel;
             wheel.radius = 0.4f;
             wheel.localPose.p = px::Vec3(1, 0, 0);
             body.GetActor()->createShape(wheel);
             wheel.localPose.p = px::Vec3(-1, 0, 0);
             return body.GetActor()->createShape(wheel);
         }},
        {"a box of no thickness",
         [](Rigidbody& body) {
             px::BoxShapeDesc flat;
             // A half extent of 0 makes the volume 0, although the shape is solid and not a
             // trigger.
             flat.dimensions = px::Vec3(0.5f, 0.0f, 0.5f);
             return body.GetActor()->createShape(flat);
         }},
    };
    for (const auto& c : cases) {
        Rigidbody& body = MakeBody(Vector3f(0, 0, 0));
        ASSERT_NE(c.add(body), nullptr) << c.what;
        // The automatic mode is still on, so a missing volume, not a chosen centre, is what makes
        // SetMass go the direct way.
        ASSERT_TRUE(body.GetAutoMassProperties());
        body.SetMass(12.5f);
        EXPECT_FLOAT_EQ(body.GetMass(), 12.5f) << c.what;
        ExpectNear(body.GetInertiaTensor(), Vector3f(1, 1, 1), kTol, c.what);
        // A solid shape added later shares the mass out again.
        AddBox(body, Vector3f(0, 2, 0));
        body.SetMass(4.0f);
        EXPECT_FLOAT_EQ(body.GetMass(), 4.0f) << c.what;
        // Only the added box has volume, so the centre is its position and the older shapes do not
        // pull on it.
        ExpectNear(body.GetCenterOfMass(), Vector3f(0, 2, 0), kTol, c.what);
        // The next case makes its body at the same place, so this one leaves the active scene
        // first.
        body.GetGameObject().Deactivate();
    }
}

// The mode reaches the library as given: one it does not know is refused there and reported,
// and the body keeps its velocity (it used to be taken as mode 0).
TEST_F(RigidbodyTest, AnUnknownForceModeIsRefusedByTheLibrary) {
    Rigidbody& body = MakeBody(Vector3f(0, 10, 0));
    // Gravity would add speed in the step and hide whether a refused force had acted.
    body.SetUseGravity(false);
    for (int mode : {6, -1, 1000}) {
        // A new capture for each mode, so that a message from the round before cannot satisfy this
        // one.
        testsupport::LogCapture log;
        body.AddForce(Vector3f(100, 0, 0), mode);
        body.AddRelativeForce(Vector3f(100, 0, 0), mode);
        body.AddTorque(Vector3f(100, 0, 0), mode);
        body.AddRelativeTorque(Vector3f(100, 0, 0), mode);
        // Pushes one unit above the centre, so if it were accepted it would spin the body as well
        // as move it.
        body.AddForceAtPosition(Vector3f(100, 0, 0), Vector3f(0, 11, 0), mode);
        EXPECT_TRUE(log.Contains("Actor::addForce: invalid force or mode")) << mode;
        EXPECT_TRUE(log.Contains("Actor::addLocalForce: invalid force or mode")) << mode;
        EXPECT_TRUE(log.Contains("Actor::addTorque: invalid torque or mode")) << mode;
        EXPECT_TRUE(log.Contains("Actor::addLocalTorque: invalid torque or mode")) << mode;
        EXPECT_TRUE(log.Contains("Actor::addForceAtPos: invalid force, position or mode")) << mode;
        physics->FixedUpdate();
        ExpectNear(body.GetVelocity(), Vector3f(0, 0, 0), 0.0f, "no push");
        ExpectNear(body.GetAngularVelocity(), Vector3f(0, 0, 0), 0.0f, "no turn");
    }
    body.AddForce(Vector3f(100, 0, 0), 2);
    physics->FixedUpdate();
    // All of the 100 becomes speed; as a force over one step it would give only 100 * 0.02 = 2 at
    // mass 1.
    EXPECT_NEAR(body.GetVelocity().x, 100.0f, kTol) << "a known mode acts";
}

TEST_F(RigidbodyTest, EveryWalkMakesTheActorAndTheStoredFormRoundTrips) {
    Rigidbody* loose = static_cast<Rigidbody*>(Object::Produce(Rigidbody::GetClassIDStatic()));
    ASSERT_EQ(loose->GetActor(), nullptr);
    TypeTree tree;
    GenerateTypeTree(*loose, &tree);
    ASSERT_NE(loose->GetActor(), nullptr) << "the type-tree walk makes one too";
    EXPECT_FALSE(loose->IsInActiveScene()) << "no active game object";

    Rigidbody& body = MakeBody(Vector3f(0, 0, 0));
    body.SetMass(2.5f);
    body.SetDrag(0.25f);
    body.SetAngularDrag(0.5f);
    body.SetUseGravity(false);
    body.SetFreezeRotation(true);
    body.SetInterpolation(kInterpolate);
    testsupport::StoredObject stored = testsupport::StoreObject(body);
    // Each value set above differs from its default, so a match can come only from the stored
    // data.
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, *loose));
    EXPECT_FLOAT_EQ(loose->GetMass(), 2.5f);
    EXPECT_FLOAT_EQ(loose->GetDrag(), 0.25f);
    EXPECT_FLOAT_EQ(loose->GetAngularDrag(), 0.5f);
    EXPECT_FALSE(loose->GetUseGravity());
    EXPECT_TRUE(loose->GetFreezeRotation());
    EXPECT_EQ(loose->GetInterpolation(), kInterpolate);

    // A field the file lacks keeps the actor's value.
    for (TypeTree& child : stored.tree.m_Children)
        if (child.m_Name == "m_Drag")
            child.m_Name = "m_Unknown";
    // Neither the default 0 nor the stored 0.25, so finding 0.75 afterwards shows the field was
    // left alone. Only the name in the tree was changed: the reader still has to step over the old
    // bytes to get the other fields right.
    loose->SetDrag(0.75f);
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, *loose));
    EXPECT_FLOAT_EQ(loose->GetDrag(), 0.75f);
    EXPECT_FLOAT_EQ(loose->GetMass(), 2.5f);
    DestroyObject(loose);
}

TEST_F(RigidbodyTest, EachVisitorMakesTheActorBeforeItWalksTheValues) {
    Rigidbody& source = MakeBody(Vector3f(0, 0, 0));
    source.SetMass(2.5f);
    source.SetDrag(0.25f);
    testsupport::StoredObject stored = testsupport::StoreObject(source);
    // Each walk on a body that has no actor yet, then the mass it holds: a reader sets what it
    // read only on an actor made before the values.
    struct Case {
        const char* walk;
        std::function<void(Rigidbody&)> run;
        // The mass expected after the walk: 2.5 for the two readers, the default 1 for the walks
        // that bring in no data.
        float mass;
    } cases[] = {
        {"type tree", [](Rigidbody& b) { TypeTree tree; GenerateTypeTree(b, &tree); }, 1.0f},
        {"streamed reader", [&](Rigidbody& b) { EXPECT_TRUE(ReadObjectFromVector(&b, stored.bytes, 0)); }, 2.5f},
        {"tolerant reader", [&](Rigidbody& b) { EXPECT_TRUE(testsupport::ReadStoredTolerant(stored, b)); }, 2.5f},
        {"reference collector", [](Rigidbody& b) { std::set<SInt32> ids; CollectPPtrs(b, &ids); }, 1.0f},
        {"reference remapper", [](Rigidbody& b) { RemapPPtrs(b, {}, 0); }, 1.0f},
        {"writer", [&](Rigidbody& b) {
             // What it writes is the actor's: the defaults, read back over the source's values.
             std::vector<unsigned char> bytes;
             WriteObjectToVector(b, &bytes, 0);
             Rigidbody& other = MakeBody(Vector3f(0, 0, 0));
             // Moved away from the default, so that the 1 read back must come from the written
             // bytes.
             other.SetMass(2.5f);
             EXPECT_TRUE(ReadObjectFromVector(&other, bytes, 0));
             EXPECT_FLOAT_EQ(other.GetMass(), 1.0f);
             EXPECT_FLOAT_EQ(other.GetAngularDrag(), 0.05f);
         }, 1.0f},
    };
    for (const Case& c : cases) {
        // A new object for each walk, because an actor left by an earlier one would hide a walk
        // that makes none.
        Rigidbody* fresh = static_cast<Rigidbody*>(Object::Produce(Rigidbody::GetClassIDStatic()));
        ASSERT_EQ(fresh->GetActor(), nullptr) << c.walk;
        c.run(*fresh);
        EXPECT_NE(fresh->GetActor(), nullptr) << c.walk;
        EXPECT_FLOAT_EQ(fresh->GetMass(), c.mass) << c.walk;
        DestroyObject(fresh);
    }
}
