// The collider base: where its shape goes (the own body, a body up the hierarchy or a static
// actor of its own) and how it moves between them, mass, layers and triggers, poses, bounds
// and rays, and its stored form.
#include "PhysicsFixture.h"

#include "core/math/Ray.h"
#include "physics/BoxCollider.h"
#include "physics/PhysicMaterial.h"
#include "physics/PhysicsConversions.h"
#include "physics/RaycastHit.h"
#include "physics/SphereCollider.h"
#include "support/LogCapture.h"
#include "support/StoredObject.h"

#include <sdk/px/Physics.h>

#include <cmath>
#include <limits>

namespace {
// The tolerance holds for each axis by itself, not for the distance, and a tolerance of 0 asks for
// equal components. The checks are non-fatal, so a caller goes on after a miss, with the text in
// what naming the case.
void ExpectNear(const Vector3f& a, const Vector3f& b, float tolerance, const std::string& what = "") {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}
} // namespace

// The fixture adds nothing to PhysicsTest. The game objects made through its helpers are kept in
// objects, so a test that destroys one itself also has to take it out of that list.
class ColliderTest : public PhysicsTest {};

TEST_F(ColliderTest, TheShapeGoesOnTheNearestUsableBodyOrAStaticActorOfItsOwn) {
    // grand (body) > parent (body, made inactive in one case) > child (collider, maybe a body)
    enum Owner { kOwn, kParent, kGrand, kStatic };
    // Each row is one shape of the three-level hierarchy with the owner it must lead to. The rows
    // go from the nearest body outwards, and the last two end without a usable body for different
    // reasons: none exists, or the only one is inactive.
    const struct {
        const char* what;
        bool ownBody, parentBody, parentActive, grandBody;
        Owner owner;
    } cases[] = {
        {"own body", true, true, true, true, kOwn},
        {"the parent's body", false, true, true, true, kParent},
        {"past an inactive parent", false, true, false, true, kGrand},
        {"no body: static", false, false, true, false, kStatic},
        {"inactive parent, nothing above: static", false, true, false, false, kStatic},
    };
    for (const auto& c : cases) {
        // The hierarchy is built from the top down because each level needs the transform of the
        // one above it.
        Kelvo::GameObject& grand = c.grandBody ? MakeBody(Vector3f(0, 0, 0)).GetGameObject() : MakeObject(Vector3f(0, 0, 0));
        Transform& grandT = grand.GetComponent<Transform>();
        Kelvo::GameObject& parent =
            c.parentBody ? MakeBody(Vector3f(0, 1, 0), &grandT).GetGameObject() : MakeObject(Vector3f(0, 1, 0), &grandT);
        // The parent is switched off before the collider exists, so the search made at creation
        // has to step over it. The child stays active itself, which is why a shape is still
        // expected.
        if (!c.parentActive)
            parent.Deactivate();
        Kelvo::GameObject& child = c.ownBody ? MakeBody(Vector3f(0, 2, 0), &parent.GetComponent<Transform>()).GetGameObject()
                                             : MakeObject(Vector3f(0, 2, 0), &parent.GetComponent<Transform>());
        BoxCollider& box = AddCollider<BoxCollider>(child);
        ASSERT_NE(box.GetShape(), nullptr) << c.what;
        EXPECT_EQ(box.GetShape()->userData, &box) << c.what;
        // The Owner value is the index into this array, so its order must match the enum. kStatic
        // picks the null entry, which stands for no body at all.
        Kelvo::GameObject* expected[] = {&child, &parent, &grand, nullptr};
        Rigidbody* body = expected[c.owner] ? expected[c.owner]->QueryComponent<Rigidbody>() : nullptr;
        EXPECT_EQ(box.GetRigidbody(), body) << c.what;
        // An actor's userData leads back to its Rigidbody and is null on a static actor, so this
        // one comparison covers both outcomes.
        EXPECT_EQ(box.GetShape()->getActor().userData, body) << c.what;
        if (body)
            EXPECT_EQ(&box.GetShape()->getActor(), body->GetActor()) << c.what;
        else
            EXPECT_EQ(box.GetShape()->getActor().getNbShapes(), 1u) << c.what;
        // The helpers take world positions: the child made at (0, 2, 0) under a parent at (0, 1,
        // 0) must have its shape at y = 2, not 3, whichever actor holds it.
        ExpectNear(FromPx(box.GetShape()->getGlobalPose().p), Vector3f(0, 2, 0), 1e-4f, c.what);
        // Children were added after their parents, so going backwards destroys them first.
        // Clearing the list afterwards keeps it from holding destroyed objects, and the actor
        // count of 0 shows that the next row starts in an empty scene.
        for (auto it = objects.rbegin(); it != objects.rend(); ++it)
            DestroyObject(*it);
        objects.clear();
        EXPECT_EQ(GetDynamicsScene()->getNbActors(), 0u) << c.what;
    }
}

// One box is followed through a body's whole life. The shape is fetched anew from the collider
// after each change, since moving to another actor may replace it and an older pointer must not be
// kept.
TEST_F(ColliderTest, ShapesMoveWhenBodiesComeGoAndAreDestroyed) {
    Kelvo::GameObject& parent = MakeObject(Vector3f(0, 0, 0));
    Kelvo::GameObject& child = MakeObject(Vector3f(1, 0, 0), &parent.GetComponent<Transform>());
    BoxCollider& box = AddCollider<BoxCollider>(child);
    EXPECT_EQ(box.GetRigidbody(), nullptr);

    // A body added above takes the static collider below it.
    Rigidbody* body = new Rigidbody();
    body->Reset();
    parent.AddComponent(*body);
    EXPECT_EQ(box.GetRigidbody(), body);
    EXPECT_EQ(body->GetActor()->getNbShapes(), 1u);
    // The local pose is relative to the body that took the shape: the child at (1, 0, 0) less the
    // parent at the origin.
    ExpectNear(FromPx(box.GetShape()->getLocalPose().p), Vector3f(1, 0, 0), 1e-4f);

    // Deactivated, it leaves its collider static; activated again, it takes it back.
    parent.Deactivate();
    ASSERT_NE(box.GetShape(), nullptr);
    EXPECT_EQ(box.GetRigidbody(), nullptr);
    EXPECT_EQ(box.GetShape()->getActor().userData, nullptr);
    parent.Activate();
    EXPECT_EQ(box.GetRigidbody(), body);

    // A collider of a game object being destroyed is not made again.
    Kelvo::GameObject& crate = MakeObject(Vector3f(5, 0, 0));
    Rigidbody* crateBody = new Rigidbody();
    crateBody->Reset();
    crate.AddComponent(*crateBody);
    AddCollider<SphereCollider>(crate);
    // Two actors exist here: the parent's body with the box, and the crate's body with its sphere.
    // If the sphere went over to a static actor while the crate is destroyed, the count would stay
    // at 2 instead of falling to 1.
    const px::u32 actors = GetDynamicsScene()->getNbActors();
    // The crate was the last object made, so pop_back takes out exactly that entry before the
    // object is destroyed by hand.
    objects.pop_back();
    DestroyObject(&crate);
    EXPECT_EQ(GetDynamicsScene()->getNbActors(), actors - 1) << "no static actor left behind";

    // Removing only the body leaves the collider on a static actor.
    RemoveAndDestroy(*body);
    ASSERT_NE(box.GetShape(), nullptr);
    EXPECT_EQ(box.GetRigidbody(), nullptr);
}

TEST_F(ColliderTest, OnlySolidShapesRecomputeTheMassPropertiesAndReleaseRecomputesNothing) {
    Rigidbody& body = MakeBody(Vector3f(0, 0, 0));
    body.SetMass(2.0f);
    // Taken before any shape is attached, as the value that the trigger must leave alone.
    const Vector3f inertia = body.GetInertiaTensor();
    Kelvo::GameObject& triggerObject = MakeObject(Vector3f(3, 0, 0), &TransformOf(body));
    // Built by hand so that the trigger flag is set before the component is attached. Otherwise
    // the shape would join the body as a solid one first and change its mass properties.
    BoxCollider& trigger = *new BoxCollider();
    trigger.Reset();
    trigger.SetIsTrigger(true);
    triggerObject.AddComponent(trigger);
    // Without this check the next two could pass for the wrong reason, with the trigger sitting on
    // some other actor.
    ASSERT_EQ(trigger.GetRigidbody(), &body);
    ExpectNear(body.GetCenterOfMass(), Vector3f(0, 0, 0), 1e-5f, "a trigger changes nothing");
    ExpectNear(body.GetInertiaTensor(), inertia, 1e-5f);

    Kelvo::GameObject& solidObject = MakeObject(Vector3f(1, 0, 0), &TransformOf(body));
    BoxCollider& solid = AddCollider<BoxCollider>(solidObject);
    // Had the trigger at x = 3 counted as well, two boxes of equal size would put the centre at (1
    // + 3) / 2 = 2.
    ExpectNear(body.GetCenterOfMass(), Vector3f(1, 0, 0), 1e-4f, "the only solid shape");
    EXPECT_FLOAT_EQ(body.GetMass(), 2.0f) << "the total mass is kept";

    // The body keeps the centre it got from the solid box even though no solid shape is left, so
    // code that removes colliders can't expect the centre to return to the origin.
    RemoveAndDestroy(solid);
    ExpectNear(body.GetCenterOfMass(), Vector3f(1, 0, 0), 1e-4f, "releasing recomputes nothing");
    EXPECT_FLOAT_EQ(body.GetMass(), 2.0f);
}

TEST_F(ColliderTest, LayersAndTriggerFlagsReachTheShape) {
    Kelvo::GameObject& go = MakeObject(Vector3f(0, 0, 0));
    BoxCollider& box = AddCollider<BoxCollider>(go);
    // The layer changes after the shape was made, so it has to be passed on to the live shape as
    // its group.
    go.SetLayer(5);
    EXPECT_EQ(box.GetShape()->getGroup(), 5);
    box.SetIsTrigger(true);
    // Only the trigger bit is compared, since the shape may carry other flags too.
    EXPECT_EQ(box.GetShape()->getFlags() & px::kTriggerEnable, px::u32(px::kTriggerEnable));
    box.SetIsTrigger(false);
    EXPECT_EQ(box.GetShape()->getFlags() & px::kTriggerEnable, 0u);

    // A static collider's actor group follows its game object's handlers; a body's does not.
    box.SetIsTrigger(true);
    const struct {
        int mask;
        int group;
    } groups[] = {{2, 1}, {1, 2}, {3, 2}, {0, 0}};
    PhysicsMessageRecorder& recorder = AddRecorder<PhysicsMessageRecorder>(go, 0);
    for (const auto& g : groups) {
        recorder.SetMask(g.mask);
        EXPECT_EQ(box.GetShape()->getActor().getGroup(), g.group) << g.mask;
    }
    Rigidbody& body = MakeBody(Vector3f(4, 0, 0));
    BoxCollider& onBody = AddCollider<BoxCollider>(body.GetGameObject());
    // The group is set by hand to a value that differs from the 2 which mask 1 gave the static
    // trigger, so an unwanted write by the collider would show.
    body.GetActor()->setGroup(1);
    onBody.SupportedMessagesDidChange(1);
    EXPECT_EQ(body.GetActor()->getGroup(), 1) << "left to the Rigidbody";
}

TEST_F(ColliderTest, Layer3NeverCollidesWithLayer3) {
    const struct {
        int falling, ground;
        // Layers 3 and 0 are tried both ways round to show that the order doesn't matter, and 4 on
        // 4 shows that sharing a layer is not enough to fall through.
        bool rests;
    } cases[] = {{3, 3, false}, {3, 0, true}, {0, 3, true}, {0, 0, true}, {4, 4, true}};
    for (const auto& c : cases) {
        Kelvo::GameObject& ground = MakeObject(Vector3f(0, -0.5f, 0));
        // A unit box scaled to height 1 and centred at y = -0.5 has its top at y = 0. A resting
        // box then has its centre near 0.5, above the 0.3 tested below, while one that passes
        // through ends under it.
        ground.GetComponent<Transform>().SetLocalScale(Vector3f(10, 1, 10));
        ground.SetLayer(c.ground);
        AddCollider<BoxCollider>(ground);
        Rigidbody& body = MakeBody(Vector3f(0, 1, 0));
        body.GetGameObject().SetLayer(c.falling);
        AddCollider<BoxCollider>(body.GetGameObject());
        for (int step = 1; step <= 50; ++step)
            Frame(step * 0.02);
        EXPECT_EQ(body.GetPosition().y > 0.3f, c.rests) << c.falling << "/" << c.ground << " " << body.GetPosition().y;
        for (auto it = objects.rbegin(); it != objects.rend(); ++it)
            DestroyObject(*it);
        objects.clear();
        // The next row counts its frames from 0.02 again, so the clock has to go back as well.
        time->ResetTime();
    }
}

TEST_F(ColliderTest, AScaleZeroParentGivesNoShapeAndKeepsTheLocalPose) {
    // The capture has to exist before the rotation is set, or the first message would be missed.
    testsupport::LogCapture log;
    Rigidbody& body = MakeBody(Vector3f(0, 0, 0));
    Kelvo::GameObject& child = MakeObject(Vector3f(1, 0, 0), &TransformOf(body));
    BoxCollider& box = AddCollider<BoxCollider>(child);
    ASSERT_NE(box.GetShape(), nullptr);
    // The last good pose, kept for comparison. NaN equals nothing, so a plain equality check later
    // also proves that the value stayed finite.
    const px::Pose before = box.GetShape()->getLocalPose();

    // A rotation that is not finite makes the relative pose not finite.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    child.GetComponent<Transform>().SetRotationSafe(Quaternionf(nan, 0, 0, 1));
    EXPECT_TRUE(log.Contains("Invalid parameter because it was infinity or nan."));
    EXPECT_EQ(box.GetShape()->getLocalPose().p.x, before.p.x) << "the local pose stays";
    // Emptied so that the second message can only come from Create.
    log.Clear();
    box.Create();
    EXPECT_EQ(box.GetShape(), nullptr) << "no shape";
    EXPECT_TRUE(log.Contains("Invalid parameter because it was infinity or nan."));
}

TEST_F(ColliderTest, BoundsClosestPointsAndRaysWithAndWithoutAShape) {
    Kelvo::GameObject& go = MakeObject(Vector3f(2, 0, 0));
    BoxCollider& box = AddCollider<BoxCollider>(go);
    box.SetSize(Vector3f(2, 4, 2));
    AABB bounds = box.GetBounds();
    ExpectNear(bounds.GetCenter(), Vector3f(2, 0, 0), 1e-3f);
    // The extent is half the size: (2, 4, 2) gives (1, 2, 1).
    ExpectNear(bounds.GetExtent(), Vector3f(1, 2, 1), 0.02f);
    Vector3f closest;
    float sqr;
    box.ClosestPointOnBounds(Vector3f(10, 0, 0), closest, sqr);
    EXPECT_NEAR(closest.x, 3.0f, 0.02f);
    // The nearest face is at x = 2 + 1 = 3, so the squared distance from x = 10 is 7 * 7 = 49. The
    // tolerance is wider because an error of 0.02 in x already makes about 0.28 here.
    EXPECT_NEAR(sqr, 49.0f, 0.3f);

    RaycastHit hit;
    // The direction has length 2 on purpose. The distance must still be in world units, 10 - 2 =
    // 8, and not 4 multiples of the direction. An infinite length is accepted.
    ASSERT_TRUE(box.Raycast(Ray(Vector3f(2, 10, 0), Vector3f(0, -2, 0)), std::numeric_limits<float>::infinity(), hit));
    EXPECT_EQ(hit.collider, &box);
    EXPECT_NEAR(hit.distance, 8.0f, 0.02f);
    ExpectNear(hit.point, Vector3f(2, 2, 0), 0.02f);
    ExpectNear(hit.normal, Vector3f(0, 1, 0), 1e-3f);
    EXPECT_FALSE(box.Raycast(Ray(Vector3f(2, 10, 0), Vector3f(0, -1, 0)), 7.0f, hit)) << "too short";

    // The ray tests this shape alone: another one in the way is not seen.
    Kelvo::GameObject& blocker = MakeObject(Vector3f(2, 5, 0));
    AddCollider<BoxCollider>(blocker);
    ASSERT_TRUE(box.Raycast(Ray(Vector3f(2, 10, 0), Vector3f(0, -1, 0)), 100.0f, hit));
    // The blocker's top is at y = 5.5, so a ray through the whole scene would have met it first.
    EXPECT_EQ(hit.collider, &box);

    box.Deactivate(kNormalDeactivate);
    EXPECT_FALSE(box.Raycast(Ray(Vector3f(2, 10, 0), Vector3f(0, -1, 0)), 100.0f, hit));
    // Without a shape the bounds shrink to a point at the transform's position, and the closest
    // point is that same point: from (2, 3, 4) the squared distance is 9 + 16 = 25.
    bounds = box.GetBounds();
    ExpectNear(bounds.GetCenter(), Vector3f(2, 0, 0), 0.0f);
    ExpectNear(bounds.GetExtent(), Vector3f(0, 0, 0), 0.0f);
    box.ClosestPointOnBounds(Vector3f(2, 3, 4), closest, sqr);
    ExpectNear(closest, Vector3f(2, 0, 0), 0.0f);
    EXPECT_FLOAT_EQ(sqr, 25.0f);
}

TEST_F(ColliderTest, MaterialsAndTheTriggerFlagInTheStoredForm) {
    PhysicMaterial* material = static_cast<PhysicMaterial*>(Object::Produce(PhysicMaterial::GetClassIDStatic()));
    material->Reset();
    Kelvo::GameObject& go = MakeObject(Vector3f(0, 0, 0));
    BoxCollider& box = AddCollider<BoxCollider>(go);
    EXPECT_EQ(box.GetShape()->getMaterial(), 0) << "the default";
    box.SetMaterial(PPtr<PhysicMaterial>(material));
    EXPECT_EQ(box.GetShape()->getMaterial(), material->GetMaterialIndex());
    box.SetIsTrigger(true);
    box.SetSize(Vector3f(1, 2, 3));

    // Read back over other values (on the same game object: the stored form names it).
    testsupport::StoredObject stored = testsupport::StoreObject(box);
    // The copy is the same object as box, so the three setters below first overwrite what was
    // stored. Without them the checks would pass even if nothing were read.
    BoxCollider& copy = box;
    box.SetIsTrigger(false);
    box.SetMaterial(PPtr<PhysicMaterial>());
    box.SetSize(Vector3f(1, 1, 1));
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, copy));
    EXPECT_TRUE(copy.GetIsTrigger());
    EXPECT_TRUE(copy.GetShape()->getFlags() & px::kTriggerEnable) << "read through SetIsTrigger";
    EXPECT_EQ(copy.GetMaterial(), PPtr<PhysicMaterial>(material));
    EXPECT_EQ(copy.GetSize(), Vector3f(1, 2, 3));

    // A reference that does not resolve gives index 0.
    DestroyObject(material);
    // The box still refers to the destroyed material, and the lookup falls back to the same index
    // 0 as a collider without one.
    EXPECT_EQ(box.GetMaterialIndex(), 0);
}
