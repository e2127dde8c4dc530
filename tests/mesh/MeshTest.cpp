/*
 * These tests pin how a Mesh is edited through its setters: what is accepted, what is refused, and
 * what other data changes as a result. Most tests start from a small quad or grid, call one
 * setter, and read back the stored big-endian or fixed-point data through the helpers of the
 * support file. Messages to the mesh's users are checked through the global g_MeshJournal, which
 * tests clear between steps so that each comparison covers one action. Vertices have to be set
 * before the other channels and the triangles, because those are checked against the vertex count.
 */
#include "MeshTestSupport.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace {

// Gives each test a new mesh and an empty journal. The journal is global and outlives a test, so
// entries left by an earlier one would otherwise be counted here.
class MeshEditing : public ::testing::Test {
protected:
    MeshEditing() { g_MeshJournal.clear(); }
    // A quad of four vertices with uv, colours, normals, skin and two list triangles.
    void MakeQuad() {
        // Positions go first: the setters below want arrays of exactly four entries, and the
        // triangles may name only vertices 0 to 3. A failing ASSERT in this helper ends the helper
        // alone, and the calling test runs on.
        const Vector3f p[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
        ASSERT_TRUE(mesh.SetVertices(p, 4));
        const Vector2f uv[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        ASSERT_TRUE(mesh.SetUV(uv, 4));
        ASSERT_TRUE(mesh.SetUV1(uv, 4));
        // The last vertex differs from the others in colour, normal and bones, so the growth test
        // can tell a copied last entry from a default one.
        const ColorRGBAf c[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {0, 0, 0, 0}};
        ASSERT_TRUE(mesh.SetColors(c, 4));
        const Vector3f n[] = {{0, 0, 1}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
        ASSERT_TRUE(mesh.SetNormals(n, 4));
        const float w[4] = {0.5f, 0.5f, 0, 0};
        const SInt32 b[4] = {1, 2, 0, 0};
        const SInt32 last[4] = {3, 4, 0, 0};
        const BoneInfluenceHost skin[] = {{w, b}, {w, b}, {w, b}, {w, last}};
        ASSERT_TRUE(mesh.SetBoneWeights(skin, 4));
        const UInt16 tris[] = {0, 1, 2, 2, 1, 3};
        ASSERT_TRUE(mesh.SetTriangles(tris, 6, 0, false));
    }
    Mesh mesh;
};

TEST_F(MeshEditing, ANewMeshIsEmptyWithOneSubmesh) {
    EXPECT_EQ(mesh.GetSubMeshCount(), 1);
    EXPECT_EQ(mesh.GetSubMeshFast(0).indexCount, 0u);
    EXPECT_TRUE(mesh.GetUse16BitIndices());
    EXPECT_EQ(mesh.GetVertexCount(), 0);
    EXPECT_EQ(mesh.GetBounds().m_Center, Vector3f::zero);
    EXPECT_EQ(mesh.GetBounds().m_Extent, Vector3f::zero);
    EXPECT_TRUE(Triangles(mesh).empty());
    EXPECT_EQ(mesh.GetBundleID(), 0xFFFFFFFFu);
    EXPECT_EQ(mesh.GetClassID(), 43);
    EXPECT_EQ(Object::ClassIDToString(43), "Mesh");
}

// Runs one table of bad calls against the same quad. As a refused call must leave the mesh as it
// was, the cases do not disturb one another.
TEST_F(MeshEditing, RefusalsLogTheirMessageAndChangeNothing) {
    MakeQuad();
    const Vector2f uv3[3] = {};
    const ColorRGBAf c3[3] = {};
    const Vector3f v3[3] = {};
    const BoneInfluenceHost s3[3] = {};
    // One more than the largest accepted count: 65536 is refused in the table, and 65535 passes at
    // the end of the test.
    const std::vector<Vector3f> big(65536, Vector3f(0, 0, 0));
    // Passed with a count of 3 for submesh 1, so that only the submesh index is wrong, and with a
    // count of 4 for submesh 0, so that only the count is wrong.
    const UInt16 four[] = {0, 1, 2, 3};
    // Index 4 is the first one past the quad's vertices 0 to 3.
    const UInt16 outside[] = {0, 1, 4};
    // The 7 is a marker: AppendTriangles has to leave it alone when it refuses, while GetStrips
    // has to hand back an empty vector.
    std::vector<UInt32> out = {7};
    const std::string sizeNote = " is out of bounds. The supplied array needs to be the same size "
                                 "as the Mesh.vertices array.";
    const struct {
        // False means the call was refused as expected. Methods without a result are wrapped in a
        // lambda that returns true if the output vector is not what a refusal should leave.
        std::function<bool()> call;
        std::string message;
    } cases[] = {
        {[&] { return mesh.SetVertices(big.data(), 65536); },
         "Mesh.vertices is too large. A mesh may not have more than 65000 vertices."},
        {[&] { return mesh.SetVertices(v3, 3); },
         "Mesh.vertices is too small. The supplied vertex array has less vertices than are "
         "referenced by the triangles array."},
        {[&] { return mesh.SetUV(uv3, 3); }, "Mesh.uv" + sizeNote},
        {[&] { return mesh.SetUV1(uv3, 3); }, "Mesh.uv1" + sizeNote},
        {[&] { return mesh.SetColors(c3, 3); }, "Mesh.colors" + sizeNote},
        {[&] { return mesh.SetNormals(v3, 3); }, "Mesh.normals" + sizeNote},
        {[&] { return mesh.SetBoneWeights(s3, 3); }, "Mesh.boneWeights" + sizeNote},
        {[&] { return mesh.SetTangents(nullptr, 4); }, "Mesh::SetTangents is not supported on Wii"},
        {[&] { return mesh.SetTriangles(four, 3, 1, false); },
         "Failed setting triangles. Submesh index is out of bounds."},
        {[&] { return mesh.SetTriangles(four, 4, 0, false); },
         "Failed setting triangles. The number of supplied triangle indices must be a multiple "
         "of 3."},
        {[&] { return mesh.SetTriangles(outside, 3, 0, false); },
         "Failed setting triangles. Some indices are referencing out of bounds vertices."},
        {[&] {
             mesh.AppendTriangles(out, 1);
             return out != std::vector<UInt32>{7};
         },
         "Failed getting triangles. Submesh index is out of bounds."},
        {[&] {
             mesh.GetStrips(out, 0);
             return !out.empty();
         },
         "Failed getting triangle strip, triangle indices are not stripified. use Optimize to "
         "stripify them."},
        {[&] {
             // There is no result to test, so the fixed false passes the first check and the log,
             // snapshot and journal checks decide the case.
             mesh.SetSubMeshCount(-1);
             return false;
         },
         "Failed setting the submesh count. The count may not be negative."},
    };
    for (const auto& c : cases) {
        // Snapshot, journal and log capture are renewed for each case, so a message or change from
        // one case cannot pass or fail another.
        const std::vector<UInt8> before = Snapshot(mesh);
        g_MeshJournal.clear();
        testsupport::LogCapture log;
        EXPECT_FALSE(c.call()) << c.message;
        EXPECT_TRUE(log.Contains(c.message)) << c.message << "\n" << log.All();
        EXPECT_EQ(Snapshot(mesh), before) << c.message;
        EXPECT_TRUE(g_MeshJournal.empty()) << c.message;
    }
    // The quad's triangles are still set, but their highest index is 3, so growing to 65535
    // vertices keeps them in range.
    const std::vector<Vector3f> most(65535, Vector3f(1, 2, 3));
    EXPECT_TRUE(mesh.SetVertices(most.data(), 65535));
    EXPECT_EQ(mesh.GetVertexCount(), 65535);
}

// Scripts reach the setters with null arrays: no array counts as none, whatever the count.
TEST_F(MeshEditing, ANullArrayActsAsACountOfZero) {
    MakeQuad();
    testsupport::LogCapture log;
    // The quad's triangles reach index 3, so a count taken as zero is too small and the four old
    // vertices stay.
    EXPECT_FALSE(mesh.SetVertices(nullptr, 4)) << "no vertices are too few for the triangles";
    EXPECT_TRUE(log.Contains("Mesh.vertices is too small")) << log.All();
    EXPECT_EQ(mesh.GetVertexCount(), 4);

    // The cast picks the index type: SetTriangles takes both 16-bit and 32-bit arrays, and a bare
    // nullptr would not say which.
    EXPECT_TRUE(mesh.SetTriangles(static_cast<const UInt16*>(nullptr), 6, 0, false));
    EXPECT_EQ(mesh.GetSubMeshFast(0).indexCount, 0u);
    EXPECT_TRUE(mesh.GetIndexBuffer().empty());
    EXPECT_TRUE(mesh.GetCollisionTriangles().empty());
    // Seven strip indices would make 7 - 2 = 5 triangles. With no array the count is zero, and the
    // triangle count has to be 0 instead of wrapping below it.
    EXPECT_TRUE(mesh.SetTrianglesComplex(nullptr, 7, 0, Mesh::kIndicesAreStrip));
    EXPECT_EQ(mesh.GetSubMeshFast(0).triangleCount, 0u);
    EXPECT_TRUE(Triangles(mesh).empty());

    // Without triangles, no vertices is accepted and empties every per-vertex channel.
    EXPECT_TRUE(mesh.SetVertices(nullptr, 4));
    EXPECT_EQ(mesh.GetVertexCount(), 0);
    for (size_t size : {mesh.GetUV().size(), mesh.GetUV1().size(), mesh.GetColors().size(),
                        mesh.GetNormals().size(), mesh.GetSkin().size()})
        EXPECT_EQ(size, 0u);
}

TEST_F(MeshEditing, TheSameVertexCountSkipsTheChecksAndGrowthFillsTheChannels) {
    MakeQuad();
    // An index past the vertices (as direct writes can leave it): the same count is not checked.
    WriteBE16(mesh.GetIndexBuffer().data() + 10, 9);
    // Byte 10 holds the sixth index, at 2 bytes each. It now reads 9, which four vertices do not
    // cover, yet replacing four vertices by four succeeds.
    const Vector3f moved[] = {{5, 0, 0}, {6, 0, 0}, {5, 1, 0}, {6, 1, 0}};
    EXPECT_TRUE(mesh.SetVertices(moved, 4));
    EXPECT_EQ(Positions(mesh)[1], Vector3f(6, 0, 0));
    WriteBE16(mesh.GetIndexBuffer().data() + 10, 3);

    // Index 3 is back in place, because a changed count is checked and 9 would be out of range for
    // six vertices too. Growth then fills each channel in its own way: UVs with zero, colours with
    // white although the last one was all zero, and bone weights with those of the last old
    // vertex, bones 3 and 4. New normals read the same as the last old one, (1, 0, 0).
    const Vector3f six[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 0}, {2, 1, 0}};
    ASSERT_TRUE(mesh.SetVertices(six, 6));
    const auto uv = UVs(mesh.GetUV());
    ASSERT_EQ(uv.size(), 6u);
    EXPECT_EQ(uv[4], std::make_pair(0, 0));
    EXPECT_EQ(uv[5], std::make_pair(0, 0));
    EXPECT_EQ(uv[3], std::make_pair(4096, 4096));
    ASSERT_EQ(mesh.GetColors().size(), 6u);
    EXPECT_EQ(mesh.GetColors()[5].GetWord(), 0xFFFFFFFFu);
    const auto normals = Normals(mesh);
    ASSERT_EQ(normals.size(), 6u);
    EXPECT_EQ(normals[5], (std::array<int, 3>{16384, 0, 0}));
    ASSERT_EQ(mesh.GetSkin().size(), 6u);
    EXPECT_EQ(mesh.GetSkin()[5].GetBoneIndex(0), 3);
    EXPECT_EQ(mesh.GetSkin()[4].GetBoneIndex(1), 4);
}

TEST_F(MeshEditing, BoundsComeWithTheFirstFillOnly) {
    MeshWatcher watcher;
    watcher.Watch(mesh);
    // The box runs from (-1, 0, 0) to (3, 2, 4), which gives the centre (1, 1, 2) and, as half the
    // size, the extent (2, 1, 2).
    const Vector3f p[] = {{-1, 0, 0}, {3, 2, 0}, {0, 0, 4}};
    ASSERT_TRUE(mesh.SetVertices(p, 3));
    EXPECT_EQ(g_MeshJournal,
              (std::vector<std::string>{"user:OnDidModifyMeshBounds", "user:OnDidModifyMesh"}));
    EXPECT_EQ(mesh.GetBounds().m_Center, Vector3f(1, 1, 2));
    EXPECT_EQ(mesh.GetBounds().m_Extent, Vector3f(2, 1, 2));
    g_MeshJournal.clear();
    // The point (9, 9, 9) lies outside the old box, but the mesh already had vertices: the bounds
    // stay and no bounds message is sent. Code that moves vertices later has to update the bounds
    // itself.
    const Vector3f q[] = {{-1, 0, 0}, {3, 2, 0}, {0, 0, 4}, {9, 9, 9}};
    ASSERT_TRUE(mesh.SetVertices(q, 4));
    EXPECT_EQ(g_MeshJournal, std::vector<std::string>{"user:OnDidModifyMesh"});
    EXPECT_EQ(mesh.GetBounds().m_Extent, Vector3f(2, 1, 2));
}

// UVs are stored as value * 4096 and normals as value * 16384, cut to 16 bits. So 1.5 gives 6144
// and 24576, while 8.0 gives 32768, which wraps to -32768, and 131072, whose low 16 bits are 0.
// The tiny negative value is cut to 0 and does not become -1. Infinity gives -1 and minus infinity
// 0, the low 16 bits of the largest and smallest 32-bit integers.
TEST_F(MeshEditing, TextureCoordinatesAndNormalsAreEncoded) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float value;
        int uv, normal;
    } cases[] = {
        {1.5f, 6144, 24576}, {-0.00001f, 0, 0},      {8.0f, -32768, 0},
        {0.25f, 1024, 4096}, {-1.0f, -4096, -16384}, {nan, 0, 0},
        {inf, -1, -1},       {-inf, 0, 0},           {1.0f, 4096, 16384},
    };
    for (const auto& c : cases) {
        const Vector3f p[] = {{0, 0, 0}};
        mesh.SetVertices(p, 1);
        const Vector2f uv[] = {{c.value, -c.value}};
        ASSERT_TRUE(mesh.SetUV(uv, 1));
        EXPECT_EQ(mesh.GetUV()[0].GetU(), c.uv) << c.value;
        const Vector3f n[] = {{c.value, 0, 0}};
        ASSERT_TRUE(mesh.SetNormals(n, 1));
        EXPECT_EQ(mesh.GetNormals()[0].GetX(), c.normal) << c.value;
    }
    const Vector3f up[] = {{0, 0, 1}};
    mesh.SetNormals(up, 1);
    EXPECT_EQ(Normals(mesh)[0], (std::array<int, 3>{0, 0, 16384}));
    // The bytes are the console's order: 0x4000 as 0x40, 0x00.
    EXPECT_EQ(reinterpret_cast<const UInt8*>(mesh.GetNormals().data())[4], 0x40);
}

TEST_F(MeshEditing, SettingTrianglesMovesTheLaterSubmeshes) {
    // The quad's six indices take 12 bytes, so submesh 1 starts at byte 12. Nine indices in
    // submesh 0 push it to 18, and a strip of four pulls it back to 8. Its own indices have to
    // survive both moves.
    MakeQuad();
    mesh.SetSubMeshCount(2);
    const UInt16 second[] = {3, 2, 1};
    ASSERT_TRUE(mesh.SetTriangles(second, 3, 1, false));
    EXPECT_EQ(mesh.GetSubMeshFast(1).firstByte, 12u);
    const UInt32 nine[] = {0, 1, 2, 2, 1, 3, 0, 2, 3};
    ASSERT_TRUE(mesh.SetTriangles(nine, 9, 0, false));
    EXPECT_EQ(mesh.GetSubMeshFast(1).firstByte, 18u) << "2 bytes per added index";
    std::vector<UInt32> out;
    mesh.GetTriangles(out, 1);
    EXPECT_EQ(out, (std::vector<UInt32>{3, 2, 1}));
    mesh.GetTriangles(out, 0);
    EXPECT_EQ(out, std::vector<UInt32>(nine, nine + 9));
    EXPECT_EQ(mesh.GetTotalIndexCount(), 12u);

    const UInt16 strip[] = {0, 1, 2, 3};
    ASSERT_TRUE(mesh.SetTriangles(strip, 4, 0, true));
    EXPECT_EQ(mesh.GetSubMeshFast(0).isTriStrip, 2u);
    EXPECT_EQ(mesh.GetSubMeshFast(0).triangleCount, 2u);
    EXPECT_EQ(mesh.GetSubMeshFast(1).firstByte, 8u);
    mesh.GetStrips(out, 0);
    EXPECT_EQ(out, (std::vector<UInt32>{0, 1, 2, 3}));
    // Reading a strip as a list turns every second triangle round to keep the winding: 0, 1, 2, 3
    // becomes (0, 1, 2) and (2, 1, 3), not (1, 2, 3).
    mesh.GetTriangles(out, 0);
    EXPECT_EQ(out, (std::vector<UInt32>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(Triangles(mesh), (std::vector<UInt32>{0, 1, 2, 2, 1, 3, 3, 2, 1}));
}

TEST_F(MeshEditing, SubmeshCountGrowsShrinksAndEmpties) {
    MakeQuad();
    // Added submeshes are empty and start where the index data ends, at byte 12. Dropping them
    // again leaves the first submesh's 12 bytes alone.
    mesh.SetSubMeshCount(3);
    ASSERT_EQ(mesh.GetSubMeshCount(), 3);
    EXPECT_EQ(mesh.GetSubMeshFast(1).firstByte, 12u);
    EXPECT_EQ(mesh.GetSubMeshFast(2).firstByte, 12u);
    EXPECT_EQ(mesh.GetSubMeshFast(2).indexCount, 0u);
    mesh.SetSubMeshCount(1);
    EXPECT_EQ(mesh.GetSubMeshCount(), 1);
    EXPECT_EQ(mesh.GetIndexBuffer().size(), 12u);
    // Zero submeshes is a legal state, unlike a negative count. Even index 0 is then out of
    // bounds, so setting triangles fails and the buffer pointer is null.
    mesh.SetSubMeshCount(0);
    EXPECT_EQ(mesh.GetSubMeshCount(), 0);
    EXPECT_TRUE(mesh.GetIndexBuffer().empty());
    testsupport::LogCapture log;
    const UInt16 tri[] = {0, 1, 2};
    EXPECT_FALSE(mesh.SetTriangles(tri, 3, 0, false));
    EXPECT_TRUE(log.Contains("Failed setting triangles. Submesh index is out of bounds."));
    EXPECT_EQ(mesh.GetSubMeshBuffer16(0), nullptr);
}

TEST_F(MeshEditing, CollisionTrianglesFollowTheTriangles) {
    // All six positions coincide, so the triangle has no area, yet its indices still reach the
    // collision data in the same order.
    std::vector<Vector3f> p(6, Vector3f(0, 0, 0));
    ASSERT_TRUE(mesh.SetVertices(p.data(), 6));
    const UInt32 tri[] = {0, 5, 2};
    ASSERT_TRUE(mesh.SetTriangles(tri, 3, 0, false));
    EXPECT_EQ(mesh.GetCollisionVertexCount(), 6);
    ASSERT_EQ(mesh.GetCollisionTriangles().size(), 3u);
    EXPECT_EQ(mesh.GetCollisionTriangles()[1].Get(), 5u);
}

TEST_F(MeshEditing, OptimizeStripsListsKeepsStripsAndRecomputesBounds) {
    // A grid of 4 by 3 cells has 20 vertices and 24 triangles, that is 72 list indices. Submesh 1
    // is already a strip over the first cell and has to come through unchanged.
    const std::vector<Vector3f> p = GridPositions(4, 3);
    ASSERT_TRUE(mesh.SetVertices(p.data(), UInt32(p.size())));
    const std::vector<UInt32> list = GridIndices(4, 3);
    mesh.SetSubMeshCount(2);
    ASSERT_TRUE(mesh.SetTriangles(list.data(), UInt32(list.size()), 0, false));
    const UInt16 strip[] = {0, 1, 5, 6};
    ASSERT_TRUE(mesh.SetTriangles(strip, 4, 1, true));
    // Deliberately wrong bounds, so the centre (2, 1.5, 0) read after Optimize proves that they
    // were computed again from the vertices.
    mesh.SetBounds(AABB(Vector3f(100, 0, 0), Vector3f(1, 1, 1)));
    std::vector<UInt32> before;
    mesh.GetTriangles(before, 0);

    mesh.Optimize();
    EXPECT_EQ(mesh.GetBounds().m_Center, Vector3f(2, 1.5f, 0));
    ASSERT_NE(mesh.GetSubMeshFast(0).isTriStrip, 0u);
    EXPECT_EQ(mesh.GetSubMeshFast(0).triangleCount, 24u);
    std::vector<UInt32> after;
    mesh.GetTriangles(after, 0);
    // Only the sizes are compared, since stripping may put the triangles in another order.
    EXPECT_EQ(after.size(), before.size());
    std::vector<UInt32> strip1;
    mesh.GetStrips(strip1, 1);
    EXPECT_EQ(strip1, (std::vector<UInt32>{0, 1, 5, 6}));
    EXPECT_EQ(mesh.GetSubMeshFast(1).firstByte, mesh.GetSubMeshFast(0).indexCount * 2)
        << "the strip follows the new strip";
    // Collision data is a plain list for both submeshes: the 72 indices of the grid plus 6 for the
    // two triangles of the four-index strip.
    EXPECT_EQ(mesh.GetCollisionTriangles().size(), after.size() + 6);
}

TEST_F(MeshEditing, RecalculatedNormalsAndClear) {
    // No triangle uses the fourth vertex, so its recalculated normal is zero. The other three
    // share the triangle's +Z normal, stored as 16384.
    const Vector3f p[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {7, 7, 7}};
    ASSERT_TRUE(mesh.SetVertices(p, 4));
    const UInt16 tri[] = {0, 1, 2};
    ASSERT_TRUE(mesh.SetTriangles(tri, 3, 0, false));
    mesh.RecalculateNormals();
    EXPECT_EQ(Normals(mesh), (std::vector<std::array<int, 3>>{
                                 {0, 0, 16384}, {0, 0, 16384}, {0, 0, 16384}, {0, 0, 0}}));
    mesh.SetName("kept");
    // Clear returns the geometry to that of a new mesh, with one submesh and not zero, but the
    // object's name stays.
    mesh.Clear();
    EXPECT_EQ(mesh.GetVertexCount(), 0);
    EXPECT_EQ(mesh.GetSubMeshCount(), 1);
    EXPECT_TRUE(mesh.GetNormals().empty());
    EXPECT_TRUE(mesh.GetCollisionTriangles().empty());
    EXPECT_EQ(mesh.GetName(), "kept");
}

TEST_F(MeshEditing, UsersHearChangesAndTheDeletionFirst) {
    // Held by pointer so that the mesh can be destroyed while its watchers and the renderer are
    // still alive to record it.
    std::unique_ptr<Mesh> doomed(new Mesh());
    MeshWatcher first, second;
    first.tag = "first";
    second.tag = "second";
    first.Watch(*doomed);
    second.Watch(*doomed);
    FakeIntermediateRenderer intermediate(*doomed);
    doomed->SetChannelsDirty(false, false);
    EXPECT_EQ(g_MeshJournal.size(), 2u) << "both hear OnDidModifyMesh";
    g_MeshJournal.clear();
    // A bounds change also reaches the intermediate renderer, after both users. The
    // SetChannelsDirty call above reached the users only.
    doomed->SetBounds(AABB(Vector3f::zero, Vector3f::one));
    EXPECT_EQ(g_MeshJournal.size(), 3u);
    EXPECT_EQ(g_MeshJournal.back(), "intermediate:bounds");
    g_MeshJournal.clear();
    doomed.reset();
    ASSERT_EQ(g_MeshJournal.size(), 3u);
    // The tag before the colon is cut off, so the order of the two watchers is left open. Both
    // must still come before the intermediate renderer, whose mesh pointer is then null.
    EXPECT_EQ(g_MeshJournal[0].substr(g_MeshJournal[0].find(':')), ":OnDidModifyMeshDelete");
    EXPECT_EQ(g_MeshJournal[1].substr(g_MeshJournal[1].find(':')), ":OnDidModifyMeshDelete");
    EXPECT_EQ(g_MeshJournal[2], "intermediate:deleted");
    EXPECT_EQ(intermediate.m_Mesh, nullptr);
    EXPECT_FALSE(first.m_Node.IsInList()) << "the list lets its nodes go";
}

TEST_F(MeshEditing, AUserMayLeaveWhileItHearsAMessage) {
    MeshWatcher a, b, c;
    a.tag = "a";
    b.tag = "b";
    c.tag = "c";
    a.Watch(mesh);
    b.Watch(mesh);
    c.Watch(mesh);
    // The node that leaves was added between two others, so one watcher is still to be visited
    // after it whichever way the list is walked. The second round reaches only the two that
    // remain.
    b.leaveOnMessage = true;
    mesh.SetChannelsDirty(true, false);
    EXPECT_EQ(g_MeshJournal.size(), 3u) << "the walk goes on after the node that left";
    EXPECT_FALSE(b.m_Node.IsInList());
    g_MeshJournal.clear();
    mesh.SetChannelsDirty(true, false);
    EXPECT_EQ(g_MeshJournal.size(), 2u);
}

} // namespace
