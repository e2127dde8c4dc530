// The raycast collider: the library capsule's height and radius, the segment it covers under a
// turned and scaled Transform, the unaligned stored centre, the reset values, a non-finite
// pose, and a body standing on a raycast leg.
#include "PhysicsFixture.h"

#include "core/math/Matrix4x4.h"
#include "physics/BoxCollider.h"
#include "physics/PhysicsConversions.h"
#include "physics/RaycastCollider.h"
#include "serialize/TransferUtility.h"
#include "support/LogCapture.h"
#include "support/StoredObject.h"

#include <sdk/px/Physics.h>

#include <cmath>
#include <limits>

// Checks how a thin library capsule stands in for a ray. The tests add the collider to a fresh
// object, change a property or the Transform, then read back the library shape or the stored
// bytes. The two sides need not agree: the stored length stays as given while the shape's height
// also takes in the Y scale. Only the last test runs the simulation, through Steps, to show that
// the capsule carries a body.
class RaycastColliderTest : public PhysicsTest {
protected:
    // Frame takes an absolute time, so the clock runs on between calls; 50 steps make one second.
    void Steps(int n) {
        for (int i = 0; i < n; ++i) {
            clock += 0.02;
            Frame(clock);
        }
    }
    double clock = 0.0;
};

TEST_F(RaycastColliderTest, LibraryHeightAndRadius) {
    // The height is the length times the size of the Y scale, with a floor: 2 * |-3| = 6, 3 * 0.5
    // = 1.5, and length 0 gives 0.00001. The X and Z scales must leave the radius alone.
    const struct {
        Vector3f scale;
        float length, height;
    } cases[] = {{Vector3f(5, -3, 5), 2.0f, 6.0f}, {Vector3f(1, 1, 1), 0.0f, 0.00001f}, {Vector3f(9, 0.5f, 9), 3.0f, 1.5f}};
    for (const auto& c : cases) {
        Kelvo::GameObject& go = MakeObject(Vector3f(0, 0, 0));
        go.GetComponent<Transform>().SetLocalScale(c.scale);
        RaycastCollider& ray = AddCollider<RaycastCollider>(go);
        ray.SetLength(c.length);
        EXPECT_FLOAT_EQ(ray.GetLength(), c.length) << "stored unchanged";
        EXPECT_FLOAT_EQ(ray.GetShape()->getHeight(), c.height) << c.length;
        EXPECT_FLOAT_EQ(ray.GetShape()->getRadius(), 0.00001f);
    }
    // A trigger is made wide enough to be found; changing the flag later keeps the radius.
    Kelvo::GameObject& go = MakeObject(Vector3f(0, 0, 0));
    RaycastCollider& trigger = AddCollider<RaycastCollider>(go);
    // The flag leaves the live capsule's width as it is; Create builds the shape again and picks
    // the radius by the flag.
    trigger.SetIsTrigger(true);
    EXPECT_FLOAT_EQ(trigger.GetShape()->getRadius(), 0.00001f);
    trigger.Create();
    EXPECT_FLOAT_EQ(trigger.GetShape()->getRadius(), 0.05f);
    // A scale change resizes the height only.
    go.GetComponent<Transform>().SetLocalScale(Vector3f(1, 4, 1));
    EXPECT_FLOAT_EQ(trigger.GetShape()->getHeight(), 4.0f);
    EXPECT_FLOAT_EQ(trigger.GetShape()->getRadius(), 0.05f);
}

TEST_F(RaycastColliderTest, TheCapsuleCoversTheCentreDownByTheLength) {
    for (bool onBody : {false, true}) {
        Kelvo::GameObject& go = onBody ? MakeBody(Vector3f(1, 2, 3)).GetGameObject() : MakeObject(Vector3f(1, 2, 3));
        Transform& t = go.GetComponent<Transform>();
        // A turn of 0.8 radians about X, since a quaternion holds the sine and cosine of half the
        // angle.
        t.SetRotation(Quaternionf(std::sin(0.4f), 0, 0, std::cos(0.4f)));
        t.SetLocalScale(Vector3f(2, 2, 2));
        RaycastCollider& ray = AddCollider<RaycastCollider>(go);
        // The length sets the height only; the centre re-poses.
        ray.SetLength(1.5f);
        // Has to follow SetLength: this call places the capsule half a length below the centre and
        // would use the old length if it came first.
        ray.SetCenter(Vector3f(0, 1, 0.5f));
        // The library capsule: its pose's Y axis, half its height each way.
        const px::Pose pose = ray.GetShape()->getGlobalPose();
        const Vector3f axis = FromPx(pose.q) * Vector3f(0, 1, 0);
        const float half = ray.GetShape()->getHeight() * 0.5f;
        const Vector3f ends[2] = {FromPx(pose.p) + axis * half, FromPx(pose.p) - axis * half};
        const Vector3f top = t.TransformPoint(Vector3f(0, 1, 0.5f));
        const Vector3f bottom = t.TransformPoint(Vector3f(0, 1 - 1.5f, 0.5f));
        // A capsule is the same either way up, so its Y axis may point up or down the segment;
        // both pairings count.
        const bool matches = (Magnitude(ends[0] - bottom) < 1e-4f && Magnitude(ends[1] - top) < 1e-4f) ||
                             (Magnitude(ends[0] - top) < 1e-4f && Magnitude(ends[1] - bottom) < 1e-4f);
        EXPECT_TRUE(matches) << onBody;
        // The middle of the segment, local (0, 0.25, 0.5), not the Transform's own position.
        const Matrix4x4f m = ray.CalculateTransform();
        EXPECT_NEAR(Magnitude(m.GetPosition() - (top + bottom) * 0.5f), 0.0f, 1e-4f);
    }
}

TEST_F(RaycastColliderTest, TheCentreFollowsTheTriggerByteUnaligned) {
    Kelvo::GameObject& go = MakeObject(Vector3f(0, 0, 0));
    RaycastCollider& ray = AddCollider<RaycastCollider>(go);
    ray.SetCenter(Vector3f(1.5f, -2.25f, 3.0f));
    ray.SetLength(0.75f);
    testsupport::StoredObject stored = testsupport::StoreObject(ray);
    // The centre and the length are the last 16 bytes, right after the one trigger byte.
    ASSERT_GE(stored.bytes.size(), 17u);
    // Reader 0 takes the bytes strictly in order, reader 1 goes by the stored type tree.
    for (int reader = 0; reader < 2; ++reader) {
        RaycastCollider& copy = AddCollider<RaycastCollider>(MakeObject(Vector3f(0, 0, 0)));
        if (reader == 0)
            ASSERT_TRUE(ReadObjectFromVector(&copy, stored.bytes, 0));
        else
            ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, copy));
        EXPECT_EQ(copy.GetCenter(), Vector3f(1.5f, -2.25f, 3.0f)) << reader;
        EXPECT_FLOAT_EQ(copy.GetLength(), 0.75f);
    }
    std::vector<unsigned char> padded = stored.bytes;
    // Three zeros after the trigger byte are what aligning to 4 would add. The reader then builds
    // x from those zeros and just the first byte of 1.5.
    padded.insert(padded.end() - 16, 3, 0);
    RaycastCollider& copy = AddCollider<RaycastCollider>(MakeObject(Vector3f(0, 0, 0)));
    ReadObjectFromVector(&copy, padded, 0);
    EXPECT_NE(copy.GetCenter(), Vector3f(1.5f, -2.25f, 3.0f)) << "padding shifts the centre";
}

TEST_F(RaycastColliderTest, ResetFromBoundsOrDefaults) {
    Kelvo::GameObject& go = MakeObject(Vector3f(0, 0, 0));
    RaycastCollider& ray = AddCollider<RaycastCollider>(go);
    ray.SetLength(7.0f);
    ray.SetCenter(Vector3f(1, 1, 1));
    ray.Reset();
    EXPECT_FLOAT_EQ(ray.GetLength(), 1.0f);
    EXPECT_EQ(ray.GetCenter(), Vector3f(0, 0, 0));
    // Reset must resize the live capsule too, not only the stored length of 7.
    EXPECT_FLOAT_EQ(ray.GetShape()->getHeight(), 1.0f);
}

TEST_F(RaycastColliderTest, ANonFiniteRelativePoseKeepsTheLocalPose) {
    Rigidbody& body = MakeBody(Vector3f(0, 0, 0));
    Kelvo::GameObject& child = MakeObject(Vector3f(0, 1, 0), &TransformOf(body));
    RaycastCollider& ray = AddCollider<RaycastCollider>(child);
    const px::Pose before = ray.GetShape()->getLocalPose();
    testsupport::LogCapture log;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    child.GetComponent<Transform>().SetRotationSafe(Quaternionf(nan, 0, 0, 1));
    EXPECT_TRUE(log.Contains("Invalid parameter because it was infinity or nan."));
    // An exact comparison, which also fails if NaN got into the pose, as NaN equals nothing.
    EXPECT_EQ(ray.GetShape()->getLocalPose().p.y, before.p.y);
}

TEST_F(RaycastColliderTest, ABodyStandsOnARaycastLeg) {
    Kelvo::GameObject& floor = MakeObject(Vector3f(0, -0.5f, 0));
    // A box of height 1 centred at -0.5 has its top at y = 0.
    floor.GetComponent<Transform>().SetLocalScale(Vector3f(10, 1, 10));
    AddCollider<BoxCollider>(floor);
    Rigidbody& body = MakeBody(Vector3f(0, 1.5f, 0));
    // One thin leg cannot balance a body; if it tipped over, the height check would fail.
    body.SetFreezeRotation(true);
    RaycastCollider& leg = AddCollider<RaycastCollider>(body.GetGameObject());
    leg.SetCenter(Vector3f(0, 0, 0));
    leg.SetLength(1.0f);
    // 2.4 seconds: the leg's end starts 0.5 above the floor, falls that far in about 0.32 s and
    // has the rest to settle.
    Steps(120);
    // The leg's lower end, 1 below the body, rests on the floor.
    EXPECT_NEAR(body.GetPosition().y - 1.0f, 0.0f, 0.02f);
    EXPECT_NEAR(body.GetVelocity().y, 0.0f, 0.05f);
}
