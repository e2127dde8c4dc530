// The mesh emitter: systematic and random vertices, triangles of lists and strips chosen by
// index, the normal velocity through the emitter's scale and rotation, the meshes that give no
// start (and set nothing up), 32-bit indices, and the stored form.
#include "ParticlesTestSupport.h"

#include "core/GameObject.h"
#include "core/GameObjectUtility.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "core/math/Quaternion.h"
#include "core/math/Random.h"
#include "mesh/Mesh.h"
#include "particles/MeshParticleEmitter.h"
#include "serialize/TransferFlags.h"
#include "serialize/TransferUtility.h"
#include "settings/TimeManager.h"
#include "support/LogCapture.h"
#include "support/MeshFileWriter.h"
#include "support/StoredObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using Kelvo::GameObject;

// Each test builds meshes and emitters through the helpers, calls Emit itself and then reads the
// particles. The fixture owns the clock, the objects and the meshes, and takes them down in that
// dependence.
class MeshParticleEmitterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock is in place before a test makes an emitter. Setting the time twice moves it on
        // by one step of 1/60 second, as between two frames.
        SetManagerPtrInContext(ManagerContext::kTimeManager, &m_Time);
        m_Time.SetTime(5.0);
        m_Time.SetTime(5.0 + 1.0 / 60.0);
    }
    void TearDown() override {
        // The emitters go before the meshes they refer to. The context pointer is cleared last,
        // since m_Time ends with the fixture and must not stay reachable through it.
        for (GameObject* go : m_Objects)
            DestroyObject(go);
        for (Mesh* mesh : m_Meshes)
            DestroyObject(mesh);
        SetManagerPtrInContext(ManagerContext::kTimeManager, nullptr);
    }
    // A mesh built through the setters: 16-bit indices, a list or a strip, normals if given.
    Mesh* MakeMesh(const std::vector<Vector3f>& vertices, const std::vector<UInt16>& indices,
                   bool strip, const std::vector<Vector3f>& normals = {}) {
        Mesh* mesh = new Mesh();
        // The mesh is listed before the setters are checked, so it is destroyed even when one of
        // them fails.
        m_Meshes.push_back(mesh);
        EXPECT_TRUE(mesh->SetVertices(vertices.data(), UInt32(vertices.size())));
        if (!normals.empty()) {
            EXPECT_TRUE(mesh->SetNormals(normals.data(), int(normals.size())));
        }
        // Empty indices skip the call, so the mesh then has vertices but no triangles set.
        if (!indices.empty()) {
            EXPECT_TRUE(mesh->SetTriangles(indices.data(), UInt32(indices.size()), 0, strip));
        }
        return mesh;
    }
    // A mesh read from its stored form, as a file gives it.
    Mesh* LoadMesh(const testsupport::MeshFixture& fixture) {
        Mesh* mesh = new Mesh();
        m_Meshes.push_back(mesh);
        std::vector<UInt8> bytes = testsupport::WriteMeshStream(fixture, nullptr);
        EXPECT_TRUE(ReadObjectFromVector(mesh, bytes, 0));
        // Reading only fills in the fields; the awake step follows it, as it does for a loaded
        // mesh.
        mesh->AwakeFromLoad(true);
        return mesh;
    }
    // An emitter that only emits when asked, with no velocities, on an object at the position.
    MeshParticleEmitter& MakeEmitter(Mesh* mesh, const Vector3f& position = Vector3f(0, 0, 0)) {
        GameObject& go =
            CreateGameObject("Mesh emitter", "Transform", "MeshParticleEmitter", nullptr);
        m_Objects.push_back(&go);
        go.GetComponent<Transform>().SetPosition(position);
        MeshParticleEmitter& e = *go.QueryComponent<MeshParticleEmitter>();
        // With emission off and no share of the emitter's own motion, particles come only from a
        // test's Emit calls and get no velocity from moving the object.
        e.SetEmit(false);
        e.SetEmitterVelocityScale(0.0f);
        e.SetMesh(PPtr<Mesh>(mesh));
        return e;
    }

    TimeManager m_Time;
    std::vector<GameObject*> m_Objects;
    std::vector<Mesh*> m_Meshes;
};

void ExpectNear(const Vector3f& got, const Vector3f& want, float tolerance,
                const std::string& what) {
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// Each vertex lies on its own axis at its own distance, so a particle's position tells which
// vertex it came from.
const std::vector<Vector3f> kThree = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}};

TEST_F(MeshParticleEmitterTest, SystematicEmissionWalksTheVerticesAndComesFirst) {
    MeshParticleEmitter& e = MakeEmitter(MakeMesh(kThree, {0, 1, 2}, false));
    // Both modes are switched on to show that the systematic walk wins: the positions below are
    // exact vertices, not points inside a triangle.
    e.SetSystematic(true);
    e.SetInterpolateTriangles(true);
    e.Emit(5);
    ASSERT_EQ(e.GetParticleCount(), 5);
    // Five particles on three vertices wrap once, 0 1 2 0 1, which leaves the index at 5 mod 3 = 2
    // for the next call.
    const int order[] = {0, 1, 2, 0, 1};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(e.GetParticlePositions()[size_t(i)], kThree[size_t(order[i])]) << i;
    EXPECT_EQ(e.GetVertexIndex(), 2);
    e.Emit(1);
    EXPECT_EQ(e.GetParticlePositions()[5], kThree[2]);
    EXPECT_EQ(e.GetVertexIndex(), 0);
    // A reloaded emitter starts at vertex 0.
    e.Emit(1);
    // The index has to be other than 0 before storing, or the 0 after reading would prove nothing.
    ASSERT_EQ(e.GetVertexIndex(), 1);
    testsupport::StoredObject stored = testsupport::StoreObject(e);
    MeshParticleEmitter reloaded;
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, reloaded));
    EXPECT_EQ(reloaded.GetVertexIndex(), 0);
    // An index past a smaller mesh starts again at 0.
    e.Emit(1);
    // The emission just before took vertex 1 and left the index at 2, which is past the two
    // vertices of this mesh.
    e.SetMesh(PPtr<Mesh>(MakeMesh({{7, 7, 7}, {8, 8, 8}}, {0, 1, 1}, false)));
    e.Emit(1);
    EXPECT_EQ(e.GetParticlePositions().back(), Vector3f(7, 7, 7));
}

TEST_F(MeshParticleEmitterTest, ARandomVertexIsDrawnBeforeTheParticlesOwnDraws) {
    MeshParticleEmitter& e = MakeEmitter(MakeMesh(kThree, {0, 1, 2}, false));
    e.SetMinSize(0.1f);
    e.SetMaxSize(0.9f);
    Rand& rand = MeshParticleEmitter::GetRand();
    rand.SetSeed(4242);
    // A second generator with the same seed replays the emitter's draws. The loop has to take them
    // in exactly the emitter's order, because one draw too many or too few shifts all the values
    // after it.
    Rand m(4242);
    e.Emit(6);
    for (int i = 0; i < 6; ++i) {
        const int vertex = RangedRandom(m, 0, 3);
        // Energy, two position draws, the normal velocity, a unit vector and its length.
        for (int d = 0; d < 7; ++d)
            m.Get15();
        // The size is checked as well as the vertex: it comes after the skipped draws, so it
        // matches only if their number is right.
        const float size = RangedRandom(m, 0.1f, 0.9f);
        EXPECT_EQ(e.GetParticlePositions()[size_t(i)], kThree[size_t(vertex)]) << i;
        EXPECT_EQ(e.GetParticles()[size_t(i)].size, size) << i;
    }
    // Equal seeds at the end show that the emitter made no further draws after the last particle.
    EXPECT_EQ(rand.GetSeed(), m.GetSeed());
}

TEST_F(MeshParticleEmitterTest, TrianglesAreChosenByIndexNotByArea) {
    // A large triangle (0, 1, 2) left of x = 0 and a tiny one (1, 2, 3) right of it.
    const std::vector<Vector3f> v = {{-100, 0, 0}, {0, 0, 0}, {0, 0.01f, 0}, {0.01f, 0, 0}};
    // Both forms describe the same two triangles: six indices as a list, and four as a strip whose
    // windows are (0, 1, 2) and (1, 2, 3).
    const struct {
        const char* what;
        std::vector<UInt16> indices;
        bool strip;
    } cases[] = {{"list", {0, 1, 2, 1, 2, 3}, false}, {"strip", {0, 1, 2, 3}, true}};
    for (const auto& c : cases) {
        MeshParticleEmitter& e = MakeEmitter(MakeMesh(v, c.indices, c.strip));
        e.SetInterpolateTriangles(true);
        MeshParticleEmitter::GetRand().SetSeed(99);
        // The areas are 0.5 and 0.00005, so a choice by area would put nearly all 2000 particles
        // on the large triangle. A choice by index gives about 1000 each, and 80 is more than
        // three standard deviations of about 22.
        e.Emit(2000);
        ASSERT_EQ(e.GetParticleCount(), 2000) << c.what;
        int large = 0;
        for (const Vector3f& p : e.GetParticlePositions()) {
            // Both triangles lie between y = 0 and y = 0.01, so a value outside would mean weights
            // that leave the triangle.
            EXPECT_GE(p.y, 0.0f) << c.what;
            EXPECT_LE(p.y, 0.01f) << c.what;
            if (p.x < 0)
                ++large;
        }
        EXPECT_NEAR(large, 1000, 80) << c.what;
    }
}

TEST_F(MeshParticleEmitterTest, DegenerateStripTrianglesSendTheSearchToTheNextGoodOne) {
    // Good windows (0, 1, 2) near the origin and (3, 4, 5) at x = 10; the four windows between
    // are degenerate and lie on the segments from 1 to 4 between them.
    const std::vector<Vector3f> v = {{0, 0, 0},  {1, 0, 0},  {0, 1, 0},
                                     {10, 0, 0}, {11, 0, 0}, {10, 1, 0}};
    // Eight indices give six windows, and four of these repeat an index: (1, 2, 2), (2, 2, 3), (2,
    // 3, 3) and (3, 3, 4).
    MeshParticleEmitter& e = MakeEmitter(MakeMesh(v, {0, 1, 2, 2, 3, 3, 4, 5}, true));
    e.SetInterpolateTriangles(true);
    MeshParticleEmitter::GetRand().SetSeed(5);
    e.Emit(3000);
    ASSERT_EQ(e.GetParticleCount(), 3000);
    // The sum below names a window by its last index, 2 to 7, so the good ones are 2 and 7. It
    // comes to 6/36 + 4/36 = 0.278, about 833 of the 3000 particles, where an even split would
    // give 1500.
    int first = 0;
    for (const Vector3f& p : e.GetParticlePositions()) {
        EXPECT_TRUE(p.x <= 1.0f || p.x >= 10.0f) << p.x << " lies on a degenerate triangle";
        if (p.x <= 1.0f)
            ++first;
    }
    // Window 2 directly (1 in 6), or after a degenerate one a new draw of window 2 (4 in 6
    // times 1 in 6); every other draw scans forward to window 7.
    EXPECT_NEAR(first / 3000.0f, 1.0f / 6 + 4.0f / 36, 0.03f);
}

TEST_F(MeshParticleEmitterTest, MeshesThatOfferNoStartSetNothingUp) {
    using testsupport::MeshFixture;
    // Builds one submesh over all the indices. Its last value counts whole triangles by division,
    // so two indices give 0.
    auto fixture = [](std::vector<UInt32> indices, bool strip) {
        MeshFixture f;
        f.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        f.indices = indices;
        f.subMeshes = {{0, UInt32(indices.size()), strip ? 1u : 0u, UInt32(indices.size() / 3)}};
        return f;
    };
    MeshFixture noSubMesh = fixture({}, false);
    noSubMesh.subMeshes.clear();
    MeshFixture emptyFirst = fixture({0, 1, 2}, false);
    // The second submesh has a good triangle, so the case passes only if the emitter looks at the
    // first submesh alone.
    emptyFirst.subMeshes = {{0, 0, 0, 0}, {0, 3, 0, 1}};
    // A case gives its mesh either by pointer or as a stored fixture. When the pointer is null and
    // the fixture has no vertices, the emitter gets no mesh at all.
    const struct {
        const char* what;
        const MeshFixture* mesh; // null: no mesh
        MeshFixture stored;
        bool triangles;
    } cases[] = {
        {"no mesh", nullptr, {}, false},
        {"no submesh", &noSubMesh, {}, false},
        {"an empty first submesh", &emptyFirst, {}, false},
        {"a list of two indices", nullptr, fixture({0, 1}, false), true},
        {"a list of one index", nullptr, fixture({2}, false), true},
        {"a strip of two indices", nullptr, fixture({0, 1}, true), true},
        {"a strip of degenerate triangles", nullptr, fixture({0, 0, 1, 1, 2, 2}, true), true},
    };
    for (const auto& c : cases) {
        Mesh* mesh = nullptr;
        if (c.mesh)
            mesh = LoadMesh(*c.mesh);
        else if (!c.stored.vertices.empty())
            mesh = LoadMesh(c.stored);
        MeshParticleEmitter& e = MakeEmitter(mesh);
        e.SetInterpolateTriangles(c.triangles);
        // One particle given by a script stays; the new ones go again.
        e.Emit(Vector3f(5, 5, 5), Vector3f(0, 0, 0), 1.0f, 1.0f, ColorRGBA32(255, 255, 255, 255));
        e.Emit(10);
        EXPECT_EQ(e.GetParticleCount(), 1) << c.what;
        // The position array has to shrink along with the count, or later particles would be
        // paired with positions left over from the failed emission.
        EXPECT_EQ(e.GetParticlePositions().size(), 1u) << c.what;
        EXPECT_EQ(e.GetParticlePositions()[0], Vector3f(5, 5, 5)) << c.what;
    }
}

TEST_F(MeshParticleEmitterTest, AMeshWith32BitIndicesIsReportedAndSetsNothingUp) {
    testsupport::MeshFixture wide;
    wide.use16BitIndices = false;
    wide.vertices = kThree;
    wide.indices = {0, 1, 2};
    wide.OneListSubMesh();
    Mesh* mesh = LoadMesh(wide);
    // Makes sure that the wide indices survived loading; otherwise the emission below would test
    // the ordinary path.
    ASSERT_FALSE(mesh->GetUse16BitIndices());
    MeshParticleEmitter& e = MakeEmitter(mesh);
    // The capture opens after the mesh is loaded, so the message it finds comes from the emission.
    testsupport::LogCapture log;
    e.Emit(4);
    EXPECT_TRUE(log.Contains("Mesh particle emitter requires 16 bit index buffers. Please use a "
                             "mesh with fewer vertices."))
        << log.All();
    EXPECT_EQ(e.GetParticleCount(), 0);
}

TEST_F(MeshParticleEmitterTest, NormalVelocityFollowsTheScaledAndTurnedNormals) {
    // A quarter turn about z: x goes to y.
    const Quaternionf quarter(0, 0, std::sqrt(0.5f), std::sqrt(0.5f));
    const std::vector<Vector3f> normals = {
        {1, 0, 0}, {std::sqrt(0.5f), std::sqrt(0.5f), 0}, {0, 0, 0}};
    // For the diagonal, the scale turns (0.707, 0.707) into (0.354, 0.707), and the quarter turn
    // makes that (-0.707, 0.354). Brought to length 1 and multiplied by 3 it is about (-2.68,
    // 1.34, 0). Without the new normalising, the speed would depend on the scale.
    const struct {
        const char* what;
        bool withNormals;
        int vertex;
        Vector3f velocity; // for a speed of 3
    } cases[] = {
        // The scale (2, 1, 1) halves x of a normal before the turn.
        {"along x", true, 0, {0, 3, 0}},
        {"diagonal", true, 1, Vector3f(-1, 0.5f, 0) * (3 / std::sqrt(1.25f))},
        {"a normal of no length", true, 2, {0, 0, 0}},
        {"no normals", false, 1, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        Mesh* mesh =
            MakeMesh(kThree, {0, 1, 2}, false, c.withNormals ? normals : std::vector<Vector3f>{});
        // The object stands away from the origin, so a velocity that wrongly took in the position
        // would show.
        MeshParticleEmitter& e = MakeEmitter(mesh, Vector3f(10, 0, 0));
        Transform& t = e.GetGameObject().GetComponent<Transform>();
        t.SetRotation(quarter);
        t.SetLocalScale(Vector3f(2, 1, 1));
        e.SetSystematic(true);
        // Equal limits fix the random speed at 3, so the velocities can be compared directly.
        e.SetMinNormalVelocity(3);
        e.SetMaxNormalVelocity(3);
        // The systematic walk starts at vertex 0, so vertex + 1 particles put the last one on the
        // vertex under test.
        e.Emit(c.vertex + 1);
        const size_t i = size_t(c.vertex);
        // A normal of no length must give a velocity of zero, not the result of a division by
        // zero.
        ExpectNear(e.GetParticles()[i].velocity, c.velocity, 1e-3f, c.what);
        // Positions go through the scale, then the turn.
        ExpectNear(e.GetParticlePositions()[i], t.TransformPoint(kThree[i]), 1e-4f, c.what);
    }
}

TEST_F(MeshParticleEmitterTest, StoredFormAndReset) {
    Mesh* mesh = MakeMesh(kThree, {0, 1, 2}, false);
    MeshParticleEmitter& a = MakeEmitter(mesh);
    // All four values differ from what Reset gives, so a field lost in storing, or one that Reset
    // leaves alone, shows up below.
    a.SetInterpolateTriangles(true);
    a.SetSystematic(true);
    a.SetMinNormalVelocity(1.5f);
    a.SetMaxNormalVelocity(2.5f);
    testsupport::StoredObject stored = testsupport::StoreObject(a);
    std::vector<std::string> names;
    for (const TypeTree& child : stored.tree.m_Children)
        names.push_back(child.m_Name);
    ASSERT_GE(names.size(), 6u);
    // The order is part of the stored form: the emitter's own five fields come straight after
    // m_OneShot.
    EXPECT_EQ(std::vector<std::string>(names.end() - 6, names.end()),
              (std::vector<std::string>{"m_OneShot", "m_InterpolateTriangles", "m_Systematic",
                                        "m_MinNormalVelocity", "m_MaxNormalVelocity", "m_Mesh"}));
    // No padding after the emitter's 90 bytes: two flags, two floats and the reference.
    EXPECT_EQ(stored.bytes.size(), 90u + 2u + 8u + 8u);
    for (const TypeTree& child : stored.tree.m_Children)
        if (child.m_Name == "m_OneShot") {
            // An alignment flag here would put padding between m_OneShot and the next flag, and
            // the byte count above would no longer be 90 + 2 + 8 + 8 = 108.
            EXPECT_FALSE(child.m_MetaFlag & kAlignAfterFieldFlag);
        }

    MeshParticleEmitter b;
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, b));
    EXPECT_TRUE(b.GetInterpolateTriangles());
    EXPECT_TRUE(b.GetSystematic());
    EXPECT_EQ(b.GetMinNormalVelocity(), 1.5f);
    EXPECT_EQ(b.GetMaxNormalVelocity(), 2.5f);
    // The reference is stored, not the mesh data, so the copy points to the same mesh object.
    EXPECT_EQ(b.GetMesh(), PPtr<Mesh>(mesh));
    b.Reset();
    EXPECT_FALSE(b.GetInterpolateTriangles());
    EXPECT_FALSE(b.GetSystematic());
    EXPECT_EQ(b.GetMinNormalVelocity(), 0.0f);
    EXPECT_EQ(b.GetMaxNormalVelocity(), 0.0f);
}

} // namespace
