// The mesh collider and its memory stream: what reaches the cooker (single triangles, flipped
// windings, counts from the file), hulls and triangle meshes that hold bodies, meshes that give
// no shape, re-cooking on scale changes only, the cooked mesh's release, the setters, Reset,
// the stored form, mesh hits with their triangle, and the stream's reads, growth and buffers.
#include "PhysicsFixture.h"

#include "core/CallDelayed.h"
#include "core/ManagerContext.h"
#include "mesh/Mesh.h"
#include "mesh/MeshRenderer.h"
#include "physics/BoxCollider.h"
#include "physics/MemoryStream.h"
#include "physics/MeshCollider.h"
#include "physics/PhysicsConversions.h"
#include "physics/SphereCollider.h"
#include "support/LogCapture.h"
#include "support/StoredObject.h"

#include <sdk/px/Physics.h>

#include <cstring>

namespace {
// Bit 30 of the flag word. Clearing the persistent marks resets it, and a setter that changes a
// value sets it again.
bool Dirty(const Object& o) { return ((o.GetFlagWord() >> 30) & 1) != 0; }

// The cooked triangle's normal (unnormalised) in the shape's frame.
Vector3f CookedNormal(const px::TriangleMesh& mesh, px::u32 triangle) {
    // Three indices make one triangle, so triangle 2 starts at index 6. The number is not checked
    // here and must be below the mesh's triangle count.
    const px::u32* t = mesh.getTriangles() + 3 * triangle;
    const Vector3f p0 = FromPx(mesh.getVertices()[t[0]]);
    const Vector3f p1 = FromPx(mesh.getVertices()[t[1]]);
    const Vector3f p2 = FromPx(mesh.getVertices()[t[2]]);
    // The order of the corners decides the sign. For the plane's first triangle the edges (0, 0,
    // 10) and (10, 0, 0) give (0, 100, 0), which points up.
    return Cross(p1 - p0, p2 - p0);
}
} // namespace

class MeshColliderTest : public PhysicsTest {
protected:
    // The base goes first so that the colliders are gone before the meshes they refer to. The
    // library must then hold no cooked mesh, which makes each test here a leak check too.
    void TearDown() override {
        PhysicsTest::TearDown();
        for (Mesh* m : meshes)
            DestroyObject(m);
        EXPECT_EQ(GetDynamicsSDK()->getNbTriangleMeshes(), 0u) << "every cooked mesh released";
        EXPECT_EQ(GetDynamicsSDK()->getNbConvexMeshes(), 0u);
    }
    // The fixture owns the mesh and destroys it in TearDown. Empty lists are allowed: without
    // indices the mesh has points but no triangles, and without vertices it has neither.
    Mesh& MakeMesh(const std::vector<Vector3f>& vertices, const std::vector<UInt32>& indices,
                   const std::vector<Vector2f>& uv = {}) {
        Mesh* mesh = new Mesh();
        meshes.push_back(mesh);
        EXPECT_TRUE(mesh->SetVertices(vertices.data(), UInt32(vertices.size())));
        if (!uv.empty()) {
            EXPECT_TRUE(mesh->SetUV(uv.data(), int(uv.size())));
        }
        if (!indices.empty()) {
            EXPECT_TRUE(mesh->SetTriangles(indices.data(), UInt32(indices.size()), 0, false));
        }
        return *mesh;
    }
    // A 10 x 10 floor at y = 0, facing up.
    Mesh& Plane() {
        return MakeMesh({{-5, 0, -5}, {5, 0, -5}, {-5, 0, 5}, {5, 0, 5}}, {0, 2, 1, 1, 2, 3},
                        {{0, 0}, {1, 0}, {0, 1}, {1, 1}});
    }
    // A cube of edge 2 around the origin.
    Mesh& Cube() {
        std::vector<Vector3f> v;
        // Each bit of i picks the sign of one axis: i = 5 is binary 101 and gives (1, -1, 1). The
        // index list below relies on this numbering, with two triangles to a face.
        for (int i = 0; i < 8; ++i)
            v.push_back(Vector3f(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f));
        return MakeMesh(v, {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                            2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3});
    }
    // The convex flag is set while there is no mesh yet, so the mesh is cooked once, in the form
    // wanted.
    MeshCollider& MeshOn(Kelvo::GameObject& go, Mesh& mesh, bool convex = false) {
        MeshCollider& collider = AddCollider<MeshCollider>(go);
        collider.SetConvex(convex);
        collider.SetSharedMesh(&mesh);
        return collider;
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) {
            // The clock runs on across calls. At 0.02 a step, 100 steps are two seconds.
            clock += 0.02;
            Frame(clock);
        }
    }
    std::vector<Mesh*> meshes;
    double clock = 0.0;
};

TEST_F(MeshColliderTest, OneTriangleReachesTheCookerTwice) {
    Mesh& one = MakeMesh({{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}, {0, 1, 2});
    MeshCollider& collider = MeshOn(MakeObject(Vector3f(0, 0, 0)), one);
    ASSERT_NE(collider.GetShape(), nullptr);
    const px::TriangleMesh* cooked = collider.GetShape()->getTriangleMesh();
    ASSERT_EQ(cooked->getTriangleCount(), 2u);
    // The same three indices in the same order, so the doubled triangle has one facing and not a
    // front and a back.
    EXPECT_EQ(0, std::memcmp(cooked->getTriangles(), cooked->getTriangles() + 3, 3 * sizeof(px::u32)));
}

TEST_F(MeshColliderTest, AnOddNumberOfNegativeAxesFlipsTheWinding) {
    Mesh& plane = Plane();
    // The scale goes into the cooked points. For (-1, 1, 1) the mirrored edges alone would give a
    // normal of -100 in y, and the flipped winding makes it +100. For (-1, -1, 1) there is no flip
    // and it stays at -100.
    const struct {
        Vector3f scale;
        float normalY; // the sign of the cooked face's y in the world
    } cases[] = {
        {{1, 1, 1}, 1}, {{-1, 1, 1}, 1}, {{1, 1, -2}, 1}, {{-1, -1, 1}, -1}, {{-1, -1, -1}, -1},
    };
    for (const auto& c : cases) {
        Kelvo::GameObject& go = MakeObject(Vector3f(0, 0, 0));
        go.GetComponent<Transform>().SetLocalScale(c.scale);
        MeshCollider& collider = MeshOn(go, plane);
        ASSERT_NE(collider.GetShape(), nullptr);
        // The face keeps its side through a mirror: y stays up for one negative axis, and two
        // are a half turn, which turns it down.
        const Vector3f n = CookedNormal(*collider.GetShape()->getTriangleMesh(), 0);
        // The product is positive when both signs agree, whatever the length of the normal.
        EXPECT_GT(n.y * c.normalY, 0.0f) << c.scale.x << " " << c.scale.y << " " << c.scale.z;
        RaycastHit hit{};
        // The ray comes from above in each case, so the faces turned down have to be hit from
        // behind.
        ASSERT_TRUE(physics->Raycast(Ray(Vector3f(1, 3, 1), Vector3f(0, -1, 0)), 10.0f, hit, -1));
        EXPECT_NEAR(hit.point.y, 0.0f, 1e-4f);
        // The objects all stand at the origin. Removing the collider keeps the next case's ray
        // from meeting this one.
        RemoveAndDestroy(collider);
    }
}

TEST_F(MeshColliderTest, AHullHoldsASphereAndATriangleMeshHoldsABox) {
    MeshCollider& hull = MeshOn(MakeObject(Vector3f(0, 0, 0)), Cube(), true);
    ASSERT_NE(hull.GetShape(), nullptr);
    EXPECT_EQ(hull.GetShape()->getType(), px::kShapeConvex);
    // A little off the middle but well inside the top face, which reaches to x = 1. The ball
    // should settle at 1 + 0.5 = 1.5.
    Rigidbody& ball = MakeBody(Vector3f(0.3f, 3, 0));
    AddCollider<SphereCollider>(ball.GetGameObject()).SetRadius(0.5f);

    // Placed 20 units away, where the floor covers x from 15 to 25, so the two pairs do not
    // disturb each other. The crate is half a unit high above its centre and settles at 0.5.
    MeshCollider& floor = MeshOn(MakeObject(Vector3f(20, 0, 0)), Plane());
    EXPECT_EQ(floor.GetShape()->getType(), px::kShapeMesh);
    Rigidbody& crate = MakeBody(Vector3f(20, 2, 0));
    AddCollider<BoxCollider>(crate.GetGameObject());
    Steps(100);
    EXPECT_NEAR(ball.GetPosition().y, 1.5f, 0.05f) << "on the hull's top face";
    EXPECT_NEAR(crate.GetPosition().y, 0.5f, 0.05f) << "on the floor";
}

TEST_F(MeshColliderTest, MeshesWithoutCollisionDataGiveNoShapeAndNoMessage) {
    testsupport::LogCapture log;
    // Three points that no triangle names: the vertices alone must not lead to a shape.
    Mesh& noTriangles = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {});
    Mesh& noVertices = MakeMesh({}, {});
    // A flat point set has no hull.
    Mesh& flat = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}}, {0, 1, 2, 1, 3, 2});
    // Positions cut in place below the collision data (code that edits the channels may leave
    // them so until it sets the triangles again): the points named are not there.
    Mesh& cut = Cube();
    // Shortens the position list from 8 to 4 behind the back of the collision data, whose indices
    // still name points up to 7. The check that follows makes sure this state is really there.
    cut.GetVertices().resize(4);
    ASSERT_GT(cut.GetCollisionVertexCount(), cut.GetVertexCount());
    // The flat mesh has to stay last. The log is never cleared, so the library's report about it
    // would count against a case that came after it.
    const struct {
        const char* what;
        Mesh* mesh;
        bool convex;
    } cases[] = {
        {"no mesh", nullptr, false},
        {"collision data past the positions", &cut, false},
        {"collision data past the positions, convex", &cut, true},
        {"no triangles", &noTriangles, false},
        {"no vertices", &noVertices, false},
        {"no hull", &flat, true},
    };
    for (const auto& c : cases) {
        MeshCollider& collider = AddCollider<MeshCollider>(MakeObject(Vector3f(0, 0, 0)));
        collider.SetConvex(c.convex);
        collider.SetSharedMesh(c.mesh);
        EXPECT_EQ(collider.GetShape(), nullptr) << c.what;
        // The component says nothing; a refused hull is the library's own report.
        if (c.mesh != &flat) {
            EXPECT_TRUE(log.Entries().empty()) << c.what << ": " << log.All();
        }
    }
}

TEST_F(MeshColliderTest, AScaleChangeCooksAgainAndAMoveOnlyPoses) {
    Kelvo::GameObject& go = MakeObject(Vector3f(0, 0, 0));
    MeshCollider& collider = MeshOn(go, Cube(), true);
    // Kept for its address. Once the scale has changed this mesh is released, and the pointer must
    // not be followed.
    const px::ConvexMesh* first = collider.GetShape()->getConvexMesh();
    Transform& t = go.GetComponent<Transform>();
    t.SetPosition(Vector3f(3, 0, 0));
    EXPECT_EQ(collider.GetShape()->getConvexMesh(), first) << "posed, not cooked";
    // Shows that the shape did follow the object, even though its cooked mesh is the same as
    // before.
    EXPECT_NEAR(collider.GetBounds().GetCenter().x, 3.0f, 0.02f);
    t.SetLocalScale(Vector3f(2, 2, 2));
    const px::ConvexMesh* second = collider.GetShape()->getConvexMesh();
    EXPECT_EQ(GetDynamicsSDK()->getNbConvexMeshes(), 1u) << "the first one released";
    // Looks for the highest cooked point. The cube reaches 1 unscaled, so 2 shows that the new
    // scale is in the points themselves.
    float top = 0.0f;
    for (px::u32 i = 0; i < second->getVertexCount(); ++i)
        top = std::max(top, second->getVertices()[i].y);
    EXPECT_NEAR(top, 2.0f, 1e-4f) << "cooked at the new scale";
    // Deactivation gives up the cooked mesh together with the shape, so the count falls to 0.
    collider.GetGameObject().Deactivate();
    EXPECT_EQ(collider.GetShape(), nullptr);
    EXPECT_EQ(GetDynamicsSDK()->getNbConvexMeshes(), 0u);
}

TEST_F(MeshColliderTest, SettersWithTheCurrentValueDoNothing) {
    MeshCollider& collider = MeshOn(MakeObject(Vector3f(0, 0, 0)), Cube());
    const px::Shape* shape = collider.GetShape();
    // Clears the marks from the set-up so that the checks below see only what the next setters do.
    collider.SetPersistentMarks(false);
    ASSERT_FALSE(Dirty(collider));
    collider.SetConvex(false);
    collider.SetSmoothSphereCollisions(false);
    EXPECT_FALSE(Dirty(collider));
    // The same address means that the shape was not built again for values that were already set.
    EXPECT_EQ(collider.GetShape(), shape);
    collider.SetSmoothSphereCollisions(true);
    EXPECT_TRUE(Dirty(collider));
    ASSERT_NE(collider.GetShape(), nullptr);
    EXPECT_EQ(collider.GetShape()->getMeshFlags() & px::kMeshSmoothSphereCollisions, 1u);
    // The change of form takes effect at once: the triangle mesh gives way to a hull without the
    // mesh being set again.
    collider.SetConvex(true);
    EXPECT_EQ(collider.GetShape()->getType(), px::kShapeConvex);
}

TEST_F(MeshColliderTest, ResetTakesTheFiltersMeshThenClearsTheFlags) {
    Mesh& cube = Cube();
    Kelvo::GameObject& go = MakeObject(Vector3f(0, 0, 0));
    MeshFilter* filter = new MeshFilter();
    filter->Reset();
    go.AddComponent(*filter);
    filter->SetSharedMesh(&cube);
    go.Activate();
    // The collider gets no mesh here even though the filter has one. It takes the filter's mesh in
    // the reset below, which runs when it is on the object.
    MeshCollider& collider = AddCollider<MeshCollider>(go);
    ASSERT_EQ(collider.GetShape(), nullptr);
    collider.Reset(); // on its game object now
    EXPECT_EQ(collider.GetSharedMesh(), PPtr<Mesh>(&cube));
    ASSERT_NE(collider.GetShape(), nullptr);
    // Both flags are switched on first so that the second reset has something to clear.
    collider.SetConvex(true);
    collider.SetSmoothSphereCollisions(true);
    collider.Reset();
    EXPECT_FALSE(collider.GetConvex());
    EXPECT_FALSE(collider.GetSmoothSphereCollisions());
}

TEST_F(MeshColliderTest, TheStoredFormAlignsAfterTheTwoFlagsAndRoundTrips) {
    Mesh& cube = Cube();
    MeshCollider& collider = MeshOn(MakeObject(Vector3f(0, 0, 0)), cube, true);
    // Both flags are true before storing. Left at false, a copy that read nothing would pass as
    // well.
    collider.SetSmoothSphereCollisions(true);
    testsupport::StoredObject stored = testsupport::StoreObject(collider);
    std::vector<std::string> names;
    for (const TypeTree& child : stored.tree.m_Children)
        names.push_back(child.m_Name);
    // Stops the test if there are fewer than three fields, since stepping back three from the end
    // would then leave the list.
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
              (std::vector<std::string>{"m_SmoothSphereCollisions", "m_Convex", "m_Mesh"}));
    EXPECT_EQ(stored.tree.m_Version, 2);
    EXPECT_EQ(stored.bytes.size() % 4, 0u) << "aligned before the mesh";
    MeshCollider* read = new MeshCollider();
    // Starts from the defaults, with both flags off and no mesh, so the values checked below must
    // come from the stored bytes.
    read->Reset();
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, *read));
    EXPECT_TRUE(read->GetConvex());
    EXPECT_TRUE(read->GetSmoothSphereCollisions());
    EXPECT_EQ(read->GetSharedMesh(), PPtr<Mesh>(&cube));
    DestroyObject(read);
}

TEST_F(MeshColliderTest, AMeshHitGivesItsTriangleAndWeights) {
    Kelvo::GameObject& go = MakeObject(Vector3f(1, 2, 3));
    go.GetComponent<Transform>().SetLocalScale(Vector3f(2, 1, 1));
    Mesh& plane = Plane();
    MeshCollider& collider = MeshOn(go, plane);
    // With the position (1, 2, 3) and the x scale of 2 these are (0.5, 1), (-3.5, -3) and (3.5, 4)
    // in the mesh's x and z. The diagonal runs where x + z = 0, so both triangles are hit.
    const Vector3f targets[] = {{2, 2, 4}, {-6, 2, 0}, {8, 2, 7}};
    for (const Vector3f& target : targets) {
        RaycastHit hit{};
        ASSERT_TRUE(physics->Raycast(Ray(target + Vector3f(0, 5, 0), Vector3f(0, -1, 0)), 10.0f, hit, -1));
        EXPECT_EQ(hit.collider, &collider);
        UInt32 t[3];
        // The face index must name a triangle of the source mesh, not one in an order the cooker
        // may have chosen.
        ASSERT_TRUE(plane.ExtractTriangle(hit.faceIndex, t));
        Vector3f p[3];
        for (int i = 0; i < 3; ++i)
            p[i] = go.GetComponent<Transform>().TransformPoint(plane.GetVertices()[t[i]].Get());
        // The two weights belong to the second and third corner, and the first takes the rest, 1 -
        // x - y. The sum must land on the hit point in the world.
        const Vector3f back =
            p[0] * (1 - hit.barycentric.x - hit.barycentric.y) + p[1] * hit.barycentric.x + p[2] * hit.barycentric.y;
        EXPECT_NEAR(Magnitude(back - hit.point), 0.0f, 1e-3f) << target.x;
        EXPECT_NEAR(hit.point.x, target.x, 1e-4f);
        EXPECT_NEAR(hit.point.z, target.z, 1e-4f);
    }
}

TEST(MemoryStreamTest, ReadsGiveTheBytesAsWrittenAndZerosPastThem) {
    MemoryStream stream(nullptr, 0);
    const double d = 1.25;
    // The sizes add up to 1 + 2 + 4 + 4 + 8 = 19. Nothing is padded, so the word starts at the odd
    // offset 1.
    stream.storeByte(0x12).storeWord(0x3456).storeDword(0x789abcde).storeFloat(2.5f).storeDouble(d);
    EXPECT_EQ(stream.GetSize(), 19u);
    // In memory order, as written: no swapping.
    const UInt16 word = 0x3456;
    EXPECT_EQ(0, std::memcmp(stream.GetBuffer() + 1, &word, 2));
    // Reading has a position of its own that starts at 0, although the writing has already gone to
    // the end.
    EXPECT_EQ(stream.readByte(), 0x12u);
    EXPECT_EQ(stream.GetReadPosition(), 1u);
    EXPECT_EQ(stream.readWord(), 0x3456u);
    EXPECT_EQ(stream.GetReadPosition(), 3u);
    EXPECT_EQ(stream.readDword(), 0x789abcdeu);
    EXPECT_EQ(stream.GetReadPosition(), 7u);
    EXPECT_EQ(stream.readFloat(), 2.5f);
    EXPECT_EQ(stream.GetReadPosition(), 11u);
    EXPECT_EQ(stream.readDouble(), d);
    EXPECT_EQ(stream.GetReadPosition(), 19u);
    // Past the written bytes (the capacity goes on): zeros, and the position stays.
    EXPECT_GT(stream.GetCapacity(), stream.GetSize());
    EXPECT_EQ(stream.readDword(), 0u);
    EXPECT_EQ(stream.readByte(), 0u);
    EXPECT_EQ(stream.GetReadPosition(), 19u);
    unsigned char untouched[4] = {7, 7, 7, 7};
    // A block read past the end leaves the caller's bytes as they were, where the single-value
    // reads return 0.
    stream.readBuffer(untouched, 4);
    EXPECT_EQ(untouched[0], 7);
}

TEST(MemoryStreamTest, GrowthComesBeforeTheBytesReachTheCapacity) {
    // Growth happens when the used size plus the new bytes reach the capacity. 4 + 4 reaches 8 and
    // adds 4096; 4 + 3 does not. The step is 4096, or twice the stored size when that is more than
    // 4096, so 5000 adds 10000.
    const struct {
        UInt32 capacity;
        UInt32 first, second; // stored sizes
        UInt32 expectedCapacity;
    } cases[] = {
        {8, 4, 4, 8 + 4096},              // exactly the rest: grows first
        {8, 4, 3, 8},                     // less than the rest: no growth
        {0, 1, 0, 4096},                  // an empty stream
        {16, 5000, 0, 16 + 10000},        // more than 4096: twice the size
        {16, 4096, 0, 16 + 4096},
    };
    for (const auto& c : cases) {
        MemoryStream stream(nullptr, c.capacity);
        std::vector<UInt8> bytes(c.first + c.second);
        // A changing pattern, so that bytes lost or moved while the buffer grows show up in the
        // comparison.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = UInt8(i * 7);
        stream.storeBuffer(bytes.data(), c.first);
        stream.storeBuffer(bytes.data() + c.first, c.second);
        EXPECT_EQ(stream.GetCapacity(), c.expectedCapacity) << c.capacity << " " << c.first << " " << c.second;
        ASSERT_EQ(stream.GetSize(), c.first + c.second);
        EXPECT_EQ(0, std::memcmp(stream.GetBuffer(), bytes.data(), bytes.size())) << "kept through the growth";
    }
}

TEST(MemoryStreamTest, ACallersBufferIsLeftAloneWhenTheStreamGrows) {
    UInt8 own[8] = {};
    {
        MemoryStream stream(own, sizeof(own));
        EXPECT_FALSE(stream.OwnsBuffer());
        stream.storeDword(0x01020304);
        EXPECT_EQ(stream.GetBuffer(), own) << "written in place";
        // 4 + 4 reaches the 8 bytes of the caller's array, so the stream moves to a buffer of its
        // own and copies the first value there.
        stream.storeDword(0x05060708);
        EXPECT_TRUE(stream.OwnsBuffer());
        EXPECT_NE(stream.GetBuffer(), own);
        EXPECT_EQ(stream.readDword(), 0x01020304u);
        EXPECT_EQ(stream.readDword(), 0x05060708u);
    }
    // Checked after the stream is gone, so its destructor is covered too: the caller's array must
    // still hold the first value and nothing of the second.
    const UInt32 first = 0x01020304;
    EXPECT_EQ(0, std::memcmp(own, &first, 4));
    EXPECT_EQ(own[4], 0) << "the second value went into the stream's own buffer";
}

TEST_F(MeshColliderTest, ATriangleMeshOnABodyIsFoundAndMeetsConvexShapesOnly) {
    // The body's mass comes from its own settings: the mesh has no volume.
    Rigidbody& body = MakeBody(Vector3f(0, 3, 0));
    // Not convex, so the body carries a real triangle mesh. The cube's top lies at 3 + 1 = 4,
    // where the ray is expected to hit.
    MeshCollider& collider = MeshOn(body.GetGameObject(), Cube());
    ASSERT_NE(collider.GetShape(), nullptr);
    EXPECT_EQ(collider.GetRigidbody(), &body);
    EXPECT_FLOAT_EQ(body.GetMass(), 1.0f);
    // A script's mass is set directly: the mesh has none to share it out by.
    body.SetMass(5.0f);
    EXPECT_FLOAT_EQ(body.GetMass(), 5.0f);
    RaycastHit hit{};
    ASSERT_TRUE(physics->Raycast(Ray(Vector3f(0, 10, 0), Vector3f(0, -1, 0)), 20.0f, hit, -1));
    EXPECT_EQ(hit.collider, &collider);
    EXPECT_NEAR(hit.point.y, 4.0f, 1e-3f);
    // A box floor holds it; a triangle-mesh floor does not (two meshes never touch).
    Kelvo::GameObject& boxFloor = MakeObject(Vector3f(0, -0.5f, 0));
    // Centred at -0.5 and one unit high, the box has its top at 0. The cube reaches 1 below its
    // centre and so rests at 1.
    boxFloor.GetComponent<Transform>().SetLocalScale(Vector3f(10, 1, 10));
    AddCollider<BoxCollider>(boxFloor);
    // The same cube over a triangle-mesh floor, 20 units aside so that the box floor, which ends
    // at x = 5, cannot catch it.
    Rigidbody& other = MakeBody(Vector3f(20, 3, 0));
    MeshOn(other.GetGameObject(), Cube());
    MeshOn(MakeObject(Vector3f(20, 0, 0)), Plane());
    Steps(100);
    EXPECT_NEAR(body.GetPosition().y, 1.0f, 0.1f) << "on the box floor";
    EXPECT_LT(other.GetPosition().y, -1.0f) << "through the mesh floor";
}
