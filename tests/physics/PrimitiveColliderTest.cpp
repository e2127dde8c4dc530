// The box, sphere and capsule colliders: the library sizes from the stored fields and the world
// scale, the capsule's direction, setters on live shapes, scale changes, the first-layout files,
// the reset sizes, and bodies that rest, roll and bounce on them.
#include "PhysicsFixture.h"

#include "physics/BoxCollider.h"
#include "physics/CapsuleCollider.h"
#include "physics/PhysicsConversions.h"
#include "physics/SphereCollider.h"
#include "support/StoredObject.h"

#include <sdk/px/Physics.h>

#include <cmath>

namespace {
// Compares component by component. A tolerance of 0 demands exact equality, which the box size
// checks use.
void ExpectNear(const Vector3f& a, const Vector3f& b, float tolerance, const std::string& what = "") {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}
// The lower change mark: SetDirty sets it, and the persistent marks can clear it.
bool Dirty(const Object& o) { return ((o.GetFlagWord() >> 30) & 1) != 0; }
// Looks at the direct children only; a field of that name deeper in the tree keeps its name.
void Rename(TypeTree& tree, const std::string& from, const std::string& to) {
    for (TypeTree& child : tree.m_Children)
        if (child.m_Name == from)
            child.m_Name = to;
}
} // namespace

class BoxColliderTest : public PhysicsTest {
protected:
    // Runs the world for n fixed steps of 0.02 s from the current time.
    void Steps(int n) {
        for (int i = 0; i < n; ++i) {
            // The clock is kept between calls, so a second Steps continues from where the first
            // ended instead of going back in time.
            clock += 0.02;
            Frame(clock);
        }
    }
    Kelvo::GameObject& Floor(const Vector3f& position, const Vector3f& scale) {
        Kelvo::GameObject& floor = MakeObject(position);
        floor.GetComponent<Transform>().SetLocalScale(scale);
        AddCollider<BoxCollider>(floor);
        return floor;
    }
    double clock = 0.0;
};
// The two derived fixtures add nothing; they share the helpers and give the sphere and capsule
// tests their own suite names.
class SphereColliderTest : public BoxColliderTest {};
class CapsuleColliderTest : public BoxColliderTest {};

// The library's box takes half sizes without a sign: the size (2, -4, 0) becomes (1, 2, 0), and
// the zero stays zero. Spheres and capsules, in contrast, are kept at 0.00001 or more where a
// value would reach zero.
TEST_F(BoxColliderTest, KitSizesOfTheThreeShapesFollowTheScaleRules) {
    Kelvo::GameObject& boxObject = MakeObject(Vector3f(0, 0, 0));
    BoxCollider& box = AddCollider<BoxCollider>(boxObject);
    box.SetSize(Vector3f(2, -4, 0));
    ExpectNear(box.GetGlobalExtents(), Vector3f(1, 2, 0), 0.0f, "no minimum for boxes");
    ExpectNear(FromPx(box.GetShape()->getDimensions()), Vector3f(1, 2, 0), 0.0f);

    // A sphere can't be stretched, so the largest absolute scale of the three axes counts: 0.5
    // times 3 from the scale (1, -3, 2) is 1.5.
    const struct {
        Vector3f scale;
        float radius, expected;
    } spheres[] = {{Vector3f(1, -3, 2), 0.5f, 1.5f}, {Vector3f(1, 1, 1), 0.0f, 0.00001f}};
    for (const auto& c : spheres) {
        Kelvo::GameObject& go = MakeObject(Vector3f(0, 0, 0));
        go.GetComponent<Transform>().SetLocalScale(c.scale);
        SphereCollider& sphere = AddCollider<SphereCollider>(go);
        sphere.SetRadius(c.radius);
        EXPECT_FLOAT_EQ(sphere.GetScaledRadius(), c.expected);
        EXPECT_FLOAT_EQ(sphere.GetShape()->getRadius(), c.expected);
    }

    // The radius takes the larger absolute scale of X and Z, and the library's height is the
    // scaled height less both round ends. First row: 1 * 3 - 2 * 0.5 = 2. Second row: 0.8 - 1 is
    // negative, so it becomes 0.00001. Third row: the radius is 0.5 * 3 = 1.5 and the height 4 - 3
    // = 1.
    const struct {
        Vector3f scale;
        float radius, height;
        int direction;
        float kitRadius, kitHeight;
    } capsules[] = {
        {Vector3f(1, 3, 1), 0.5f, 1.0f, 0, 0.5f, 2.0f}, // the height follows Y even along X
        {Vector3f(1, 1, 1), 0.5f, 0.8f, 1, 0.5f, 0.00001f},
        {Vector3f(2, 1, -3), 0.5f, 4.0f, 2, 1.5f, 1.0f},
    };
    for (const auto& c : capsules) {
        Kelvo::GameObject& go = MakeObject(Vector3f(0, 0, 0));
        go.GetComponent<Transform>().SetLocalScale(c.scale);
        CapsuleCollider& capsule = AddCollider<CapsuleCollider>(go);
        capsule.SetDirection(c.direction);
        capsule.SetRadius(c.radius);
        // The height is set last because SetHeight works out the library height from the current
        // radius, while SetRadius leaves that height as it was.
        capsule.SetHeight(c.height);
        EXPECT_FLOAT_EQ(capsule.GetGlobalExtents().x, c.kitRadius) << c.height;
        EXPECT_FLOAT_EQ(capsule.GetGlobalExtents().y, c.kitHeight) << c.height;
        EXPECT_FLOAT_EQ(capsule.GetShape()->getRadius(), c.kitRadius);
        EXPECT_FLOAT_EQ(capsule.GetShape()->getHeight(), c.kitHeight);
    }
}

TEST_F(CapsuleColliderTest, TheDirectionLaysTheAxisAlongXYOrZ) {
    // The sine and cosine of 45 degrees, the half angle of a quarter turn. It turns the library's
    // Y axis onto X when used about Z, and onto Z when used about X. The direction 7 is out of
    // range and gets the same turn as 1.
    const float h = std::sqrt(0.5f);
    const struct {
        int direction;
        Vector3f axis;
        Quaternionf turn;
    } cases[] = {
        {0, Vector3f(1, 0, 0), Quaternionf(0, 0, h, h)},
        {1, Vector3f(0, 1, 0), Quaternionf(1, 0, 0, 0)},
        {2, Vector3f(0, 0, 1), Quaternionf(h, 0, 0, h)},
        {7, Vector3f(0, 1, 0), Quaternionf(1, 0, 0, 0)},
    };
    Rigidbody& body = MakeBody(Vector3f(0, 0, 0));
    for (const auto& c : cases) {
        // A static capsule (the actor is turned) and one on a body (the shape is).
        Kelvo::GameObject& go = MakeObject(Vector3f(3, 0, 0));
        CapsuleCollider& still = AddCollider<CapsuleCollider>(go);
        Kelvo::GameObject& child = MakeObject(Vector3f(0, 2, 0), &TransformOf(body));
        CapsuleCollider& carried = AddCollider<CapsuleCollider>(child);
        for (CapsuleCollider* capsule : {&still, &carried}) {
            capsule->SetDirection(c.direction);
            const Quaternionf q = capsule->GetDirectionRotation();
            // A quaternion and its negative are the same rotation, so the absolute dot product
            // must be 1, whichever sign comes back.
            EXPECT_NEAR(std::fabs(q.x * c.turn.x + q.y * c.turn.y + q.z * c.turn.z + q.w * c.turn.w), 1.0f, 1e-5f);
            const Quaternionf world = FromPx(capsule->GetShape()->getGlobalPose().q);
            const Vector3f axis = world * Vector3f(0, 1, 0);
            // Absolute values are compared because a capsule is the same from either end: the half
            // turn used for direction 1 takes Y to -Y, which still lies along Y.
            ExpectNear(Vector3f(std::fabs(axis.x), std::fabs(axis.y), std::fabs(axis.z)), c.axis, 1e-4f,
                       std::to_string(c.direction));
        }
        EXPECT_EQ(FromPx(still.GetShape()->getLocalPose().q).w, 1.0f) << "the static actor is turned, not the shape";
        ExpectNear(FromPx(still.GetShape()->getActor().getGlobalPosition()), Vector3f(3, 0, 0), 1e-5f);
    }
}

TEST_F(CapsuleColliderTest, SettersOnALiveShapePushOnlyTheirOwnScaledValue) {
    Kelvo::GameObject& go = MakeObject(Vector3f(0, 0, 0));
    go.GetComponent<Transform>().SetLocalScale(Vector3f(2, 2, 2));
    CapsuleCollider& capsule = AddCollider<CapsuleCollider>(go);
    capsule.SetHeight(4.0f); // kit: radius 1, height 8 - 2 = 6
    EXPECT_FLOAT_EQ(capsule.GetShape()->getHeight(), 6.0f);
    // The library radius becomes 1 * 2 = 2 while the height stays at 6, although 4 * 2 - 2 * 2
    // would be 4. Calling SetHeight again with the same value brings it to 4.
    capsule.SetRadius(1.0f);
    EXPECT_FLOAT_EQ(capsule.GetShape()->getRadius(), 2.0f);
    EXPECT_FLOAT_EQ(capsule.GetShape()->getHeight(), 6.0f) << "from the previous radius until the next height";
    capsule.SetHeight(4.0f);
    EXPECT_FLOAT_EQ(capsule.GetShape()->getHeight(), 4.0f);

    // A scale change resizes both.
    go.GetComponent<Transform>().SetLocalScale(Vector3f(1, 1, 1));
    EXPECT_FLOAT_EQ(capsule.GetShape()->getRadius(), 1.0f);
    EXPECT_FLOAT_EQ(capsule.GetShape()->getHeight(), 2.0f);

    // The direction is stored without marking the component dirty.
    CapsuleCollider* loose = new CapsuleCollider();
    // Clears the mark first, so that a set bit later can only come from the setter under test.
    // This component was added to no game object, so the test destroys it itself.
    loose->SetPersistentMarks(false);
    ASSERT_FALSE(Dirty(*loose));
    loose->SetDirection(0);
    EXPECT_EQ(loose->GetDirection(), 0);
    EXPECT_FALSE(Dirty(*loose));
    loose->SetRadius(2.0f);
    EXPECT_TRUE(Dirty(*loose));
    DestroyObject(loose);
}

TEST_F(BoxColliderTest, SettersScaleChangesAndTheCentre) {
    Rigidbody& body = MakeBody(Vector3f(0, 0, 0));
    Kelvo::GameObject& child = MakeObject(Vector3f(0, 1, 0), &TransformOf(body));
    child.GetComponent<Transform>().SetLocalScale(Vector3f(2, 3, 4));
    BoxCollider& box = AddCollider<BoxCollider>(child);
    ExpectNear(FromPx(box.GetShape()->getDimensions()), Vector3f(1, 1.5f, 2), 1e-6f);
    // Half the size times the child's scale (2, 3, 4): 0.5 * 2 = 1, 1 * 3 = 3 and 0.5 * 4 = 2.
    box.SetSize(Vector3f(1, 2, 1));
    ExpectNear(FromPx(box.GetShape()->getDimensions()), Vector3f(1, 3, 2), 1e-6f);
    // The centre is in local units, scale included.
    box.SetCenter(Vector3f(0, 0, 1));
    ExpectNear(FromPx(box.GetShape()->getLocalPose().p), Vector3f(0, 1, 4), 1e-5f);
    child.GetComponent<Transform>().SetLocalScale(Vector3f(1, 1, 1));
    ExpectNear(FromPx(box.GetShape()->getDimensions()), Vector3f(0.5f, 1, 0.5f), 1e-6f);
    ExpectNear(FromPx(box.GetShape()->getLocalPose().p), Vector3f(0, 1, 1), 1e-5f);

    SphereCollider& sphere = AddCollider<SphereCollider>(MakeObject(Vector3f(5, 0, 0)));
    sphere.SetRadius(2.0f);
    EXPECT_FLOAT_EQ(sphere.GetShape()->getRadius(), 2.0f);
    sphere.SetCenter(Vector3f(0, 1, 0));
    ExpectNear(FromPx(sphere.GetShape()->getGlobalPose().p), Vector3f(5, 1, 0), 1e-5f);
    // The shape must move with the transform and keep its centre offset: x goes to 6 while y stays
    // 1.
    sphere.GetGameObject().GetComponent<Transform>().SetPosition(Vector3f(6, 0, 0));
    ExpectNear(FromPx(sphere.GetShape()->getGlobalPose().p), Vector3f(6, 1, 0), 1e-5f, "a static shape follows");
}

TEST_F(BoxColliderTest, FirstLayoutFilesAreConverted) {
    // A box of the first layout stored half extents.
    Kelvo::GameObject& go = MakeObject(Vector3f(0, 0, 0));
    BoxCollider& box = AddCollider<BoxCollider>(go);
    box.SetSize(Vector3f(1, 2, 3));
    testsupport::StoredObject stored = testsupport::StoreObject(box);
    EXPECT_EQ(stored.tree.m_Version, 2);
    // An old file is imitated by storing a current box, then changing the version and the field
    // name in its type tree. The stored numbers stay (1, 2, 3) but now count as half sizes, so the
    // size reads back as (2, 4, 6).
    stored.tree.m_Version = 1;
    Rename(stored.tree, "m_Size", "m_Extents");
    BoxCollider& old = AddCollider<BoxCollider>(MakeObject(Vector3f(0, 0, 0)));
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, old));
    EXPECT_EQ(old.GetSize(), Vector3f(2, 4, 6));

    // A sphere of the first layout stored its radius in world units.
    const struct {
        Vector3f scale;
        float radius;
    } cases[] = {{Vector3f(2, 1, 1), 1.5f}, {Vector3f(0.0005f, 0.0005f, 0.0005f), 1.0f}};
    for (const auto& c : cases) {
        // Stored and read back on the same game object (the stored form names it).
        Kelvo::GameObject& target = MakeObject(Vector3f(0, 0, 0));
        target.GetComponent<Transform>().SetLocalScale(c.scale);
        SphereCollider& read = AddCollider<SphereCollider>(target);
        read.SetRadius(3.0f);
        testsupport::StoredObject s = testsupport::StoreObject(read);
        EXPECT_EQ(s.tree.m_Version, 2);
        ASSERT_TRUE(testsupport::ReadStoredTolerant(s, read));
        read.AwakeFromLoad(false);
        EXPECT_FLOAT_EQ(read.GetRadius(), 3.0f) << "a current file is in local units";
        s.tree.m_Version = 1;
        ASSERT_TRUE(testsupport::ReadStoredTolerant(s, read));
        read.AwakeFromLoad(false);
        EXPECT_FLOAT_EQ(read.GetRadius(), c.radius) << c.scale.x;
        // Waking again must leave the radius alone; a second conversion would turn 1.5 into 0.75.
        read.AwakeFromLoad(false);
        EXPECT_FLOAT_EQ(read.GetRadius(), c.radius) << "converted once";
    }
}

TEST_F(BoxColliderTest, ResetWithoutBoundsGivesTheDefaults) {
    Kelvo::GameObject& go = MakeObject(Vector3f(0, 0, 0));
    BoxCollider& box = AddCollider<BoxCollider>(go);
    SphereCollider& sphere = AddCollider<SphereCollider>(go);
    CapsuleCollider& capsule = AddCollider<CapsuleCollider>(go);
    // Each value is moved away from its default first, so a Reset that skipped one of them would
    // be noticed.
    box.SetSize(Vector3f(5, 5, 5));
    box.SetCenter(Vector3f(1, 1, 1));
    sphere.SetRadius(3.0f);
    capsule.SetRadius(2.0f);
    capsule.SetHeight(7.0f);
    capsule.SetDirection(2);
    box.Reset();
    sphere.Reset();
    capsule.Reset();
    EXPECT_EQ(box.GetSize(), Vector3f(1, 1, 1));
    EXPECT_EQ(box.GetCenter(), Vector3f(0, 0, 0));
    EXPECT_FLOAT_EQ(sphere.GetRadius(), 0.5f);
    EXPECT_FLOAT_EQ(capsule.GetRadius(), 0.5f);
    EXPECT_FLOAT_EQ(capsule.GetHeight(), 1.0f);
    EXPECT_EQ(capsule.GetDirection(), 1);
    // The default height 1 less twice the default radius 0.5 is 0, so the library shape gets the
    // minimum height.
    EXPECT_FLOAT_EQ(capsule.GetShape()->getHeight(), 0.00001f) << "the live shape follows the setters";
}

// ---- Bodies on colliders ----

TEST_F(BoxColliderTest, AFallingBoxRestsOnAStaticBox) {
    Floor(Vector3f(0, -0.5f, 0), Vector3f(10, 1, 10));
    Rigidbody& body = MakeBody(Vector3f(0, 2, 0));
    AddCollider<BoxCollider>(body.GetGameObject());
    // Two seconds, long enough to fall 1.5 units and settle. The floor's top is at y 0, so the
    // centre of the unit box comes to rest at half its height, 0.5.
    Steps(100);
    EXPECT_NEAR(body.GetPosition().y, 0.5f, 0.03f);
    EXPECT_NEAR(body.GetVelocity().y, 0.0f, 0.05f);
}

TEST_F(SphereColliderTest, ASphereRollsDownATiltedBoxAndAThinBoxHoldsOne) {
    Kelvo::GameObject& ramp = Floor(Vector3f(0, 0, 0), Vector3f(20, 1, 4));
    // The quaternion holds the half angle, so the tilt is 0.3 radians, about 17 degrees, about Z.
    // That lifts the +X side and makes -X downhill. The ball starts about 0.15 above the point
    // where it would touch the slope.
    ramp.GetComponent<Transform>().SetRotation(Quaternionf(0, 0, std::sin(0.15f), std::cos(0.15f)));
    Rigidbody& ball = MakeBody(Vector3f(0, 1.2f, 0));
    AddCollider<SphereCollider>(ball.GetGameObject());
    Steps(50);
    EXPECT_LT(ball.GetPosition().x, -1.0f) << "rolled down to the left";
    EXPECT_GT(Magnitude(ball.GetAngularVelocity()), 1.0f) << "rolling, not sliding";

    // A box 0.02 thick: its half height is no deeper than the library's margin.
    Kelvo::GameObject& sheet = Floor(Vector3f(20, 0, 0), Vector3f(4, 0.02f, 4));
    (void)sheet;
    Rigidbody& drop = MakeBody(Vector3f(20, 2, 0));
    AddCollider<SphereCollider>(drop.GetGameObject());
    Steps(100);
    EXPECT_NEAR(drop.GetPosition().y, 0.51f, 0.03f);
}

TEST_F(CapsuleColliderTest, ACapsuleLyingOnTheFloorRestsAtItsRadius) {
    Floor(Vector3f(0, -0.5f, 0), Vector3f(10, 1, 10));
    Rigidbody& body = MakeBody(Vector3f(0, 1, 0));
    CapsuleCollider& capsule = AddCollider<CapsuleCollider>(body.GetGameObject());
    // Radius before height, so that the library height is worked out from 0.3: 2 - 0.6 = 1.4.
    capsule.SetRadius(0.3f);
    capsule.SetHeight(2.0f);
    capsule.SetDirection(0);
    Steps(100);
    EXPECT_NEAR(body.GetPosition().y, 0.3f, 0.03f);
    // On a body the direction turns the shape and not the actor, so the capsule's long axis is the
    // body's own X axis, and it lies flat when that axis has almost no Y part.
    const Vector3f axis = body.GetRotation() * Vector3f(1, 0, 0);
    EXPECT_NEAR(std::fabs(axis.y), 0.0f, 0.05f) << "still lying";
}
