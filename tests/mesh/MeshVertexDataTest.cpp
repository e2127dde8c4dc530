/*
 * Exercises stored mesh data through the Mesh calls: finding one triangle across submeshes,
 * deriving smaller skin forms, copying under a matrix and making instances for an owner. The tests
 * build their own meshes from small literal arrays and read the result back, partly through the
 * Positions, UVs and Triangles decoders. Setters that report success are asserted first, since the
 * later checks index into the data they store. The copy test also listens through a MeshWatcher
 * and the shared journal.
 */
#include "MeshTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

TEST(MeshVertexData, ExtractTriangleCountsAcrossSubmeshes) {
    Mesh mesh;
    const std::vector<Vector3f> p = GridPositions(2, 2);
    ASSERT_TRUE(mesh.SetVertices(p.data(), UInt32(p.size())));
    const UInt16 list[] = {0, 1, 3, 3, 1, 4};
    // Index 8 is the highest used, so the nine corners of the 2 x 2 grid are enough.
    const UInt16 strip[] = {4, 5, 7, 8};
    mesh.SetSubMeshCount(2);
    ASSERT_TRUE(mesh.SetTriangles(list, 6, 0, false));
    ASSERT_TRUE(mesh.SetTriangles(strip, 4, 1, true));
    UInt32 out[3] = {99, 99, 99};
    // Triangle numbers run on through the submeshes: 0 and 1 are the list's, and the four strip
    // indices give 4 - 2 = 2 more, numbered 2 and 3.
    ASSERT_TRUE(mesh.ExtractTriangle(1, out));
    EXPECT_EQ(std::vector<UInt32>(out, out + 3), (std::vector<UInt32>{3, 1, 4}));
    ASSERT_TRUE(mesh.ExtractTriangle(3, out));
    // The strip's second window is 5, 7, 8. Odd strip triangles swap their first two corners to
    // keep the winding, which gives 7, 5, 8.
    EXPECT_EQ(std::vector<UInt32>(out, out + 3), (std::vector<UInt32>{7, 5, 8}));
    // 4 is the first number past the end. 0x55555556 times 3 wraps to 2 in 32 bits, so a range
    // check made after multiplying would let it through. A refused call must leave the output as
    // it was.
    for (UInt32 past : {4u, 0x55555556u, 0xFFFFFFFFu}) {
        out[0] = 42;
        EXPECT_FALSE(mesh.ExtractTriangle(past, out)) << past;
        EXPECT_EQ(out[0], 42u);
    }
}

TEST(MeshVertexData, SkinInfluencesInTheSkinningForms) {
    Mesh mesh;
    EXPECT_EQ(mesh.GetSkinInfluence(2), nullptr);
    const Vector3f p[] = {{0, 0, 0}, {1, 0, 0}};
    ASSERT_TRUE(mesh.SetVertices(p, 2));
    const float w0[4] = {0.5f, 0.25f, 0.25f, 0}, w1[4] = {0, 0, 0.5f, 0.5f};
    const SInt32 b0[4] = {3, 7, 9, 0}, b1[4] = {4, 5, 6, 7};
    const BoneInfluenceHost skin[] = {{w0, b0}, {w1, b1}};
    ASSERT_TRUE(mesh.SetBoneWeights(skin, 2));
    const BoneInfluence2Host* two =
        static_cast<const BoneInfluence2Host*>(mesh.GetSkinInfluence(2));
    ASSERT_NE(two, nullptr);
    // The two kept weights are scaled to sum to one: 0.5 / 0.75 and 0.25 / 0.75. The third bone's
    // 0.25 is dropped.
    EXPECT_FLOAT_EQ(two[0].weight[0], 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(two[0].weight[1], 1.0f / 3.0f);
    EXPECT_EQ(two[0].boneIndex[0], 3);
    EXPECT_EQ(two[0].boneIndex[1], 7);
    // Both strongest weights zero: the first bone takes the vertex, no NaN.
    EXPECT_EQ(two[1].weight[0], 1.0f);
    // The two-bone form takes the first two entries as they stand, so the 0.5 weights in the last
    // two places of w1 do not count.
    EXPECT_EQ(two[1].weight[1], 0.0f);
    const SInt32* one = static_cast<const SInt32*>(mesh.GetSkinInfluence(1));
    EXPECT_EQ(one[1], 4);
    // The four-bone form is the stored skin itself, not a converted copy.
    EXPECT_EQ(mesh.GetSkinInfluence(4), mesh.GetSkin().data());
    // New weights replace the derived forms.
    const BoneInfluenceHost swapped[] = {{w1, b1}, {w0, b0}};
    ASSERT_TRUE(mesh.SetBoneWeights(swapped, 2));
    // The one-bone form was already asked for above, so a stale cached array would still answer 4
    // here.
    EXPECT_EQ(static_cast<const SInt32*>(mesh.GetSkinInfluence(1))[1], 3);
}

TEST(MeshVertexData, CopyMeshBakesTheMatrixIntoPositionsAndNormals) {
    Mesh source;
    const Vector3f p[] = {{1, 1, 1}, {0, 0, 0}, {0, 1, 0}};
    ASSERT_TRUE(source.SetVertices(p, 3));
    const float r = 1.0f / std::sqrt(2.0f);
    const Vector3f n[] = {{1, 0, 0}, {r, r, 0}, {0, 0, 1}};
    ASSERT_TRUE(source.SetNormals(n, 3));
    const UInt16 tri[] = {0, 1, 2};
    ASSERT_TRUE(source.SetTriangles(tri, 3, 0, false));
    const Vector2f uv[] = {{0.5f, 0}, {0, 0}, {1, 1}};
    ASSERT_TRUE(source.SetUV(uv, 3));
    Matrix4x4f scale;
    scale.SetScale(Vector3f(2, 1, 1));
    Mesh target;
    MeshWatcher watcher;
    watcher.Watch(target);
    // The journal is global and may hold messages from earlier tests.
    g_MeshJournal.clear();
    CopyMesh(source, scale, target);
    EXPECT_EQ(Positions(target)[0], Vector3f(2, 1, 1));
    const Vector3f n0 = target.GetNormals()[0].GetNormal();
    EXPECT_EQ(n0, Vector3f(1, 0, 0));
    const Vector3f n1 = target.GetNormals()[1].GetNormal();
    // Normals go through the inverse transpose: (r, r, 0) becomes (r / 2, r, 0), which normalises
    // to (1, 2, 0) / sqrt(5). Transforming it like a position would give (2, 1, 0) / sqrt(5)
    // instead. The tolerance is one step of the stored 16384 scale.
    const float s = 1.0f / std::sqrt(5.0f);
    EXPECT_NEAR(n1.x, s, 1.0f / 16384);
    EXPECT_NEAR(n1.y, 2 * s, 1.0f / 16384);
    EXPECT_EQ(Triangles(target), (std::vector<UInt32>{0, 1, 2}));
    // UVs are stored as integers with 4096 to the unit, so 0.5 reads as 2048.
    EXPECT_EQ(UVs(target.GetUV())[0], std::make_pair(2048, 0));
    EXPECT_EQ(g_MeshJournal, std::vector<std::string>{"user:OnDidModifyMesh"})
        << "no bounds message";

    // A zero axis leaves the matrix without an inverse. Positions still flatten to x = 0, and the
    // normals must not turn into infinities or NaN.
    scale.SetScale(Vector3f(0, 1, 1));
    CopyMesh(source, scale, target);
    for (const TangentWii& t : target.GetNormals()) {
        const Vector3f v = t.GetNormal();
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    }
    EXPECT_EQ(Positions(target)[0], Vector3f(0, 1, 1));
}

TEST(MeshVertexData, InstancesPerOwner) {
    Mesh* owner = new Mesh();
    owner->SetName("owner");
    Mesh* other = new Mesh();
    other->SetName("other");
    // With no shared mesh the owner gets a new one carrying the owner's name. A Mesh serves as
    // owner here because its name and instance ID are all that is checked.
    Mesh* empty = Mesh::GetInstantiatedMesh(nullptr, *owner);
    EXPECT_EQ(empty->GetName(), "owner");
    EXPECT_EQ(empty->GetOwner().GetInstanceID(), owner->GetInstanceID());

    Mesh* shared = new Mesh();
    shared->SetName("Cube");
    const Vector3f p[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    ASSERT_TRUE(shared->SetVertices(p, 3));
    Mesh* instance = Mesh::GetInstantiatedMesh(shared, *owner);
    ASSERT_NE(instance, shared);
    EXPECT_EQ(instance->GetName(), "Cube Instance");
    EXPECT_EQ(Positions(*instance), Positions(*shared));
    // A mesh that already belongs to the asking owner comes back unchanged, so repeated calls do
    // not pile up copies.
    EXPECT_EQ(Mesh::GetInstantiatedMesh(instance, *owner), instance);
    // For a different owner the instance is itself the source of a copy, so the suffix is added a
    // second time.
    Mesh* again = Mesh::GetInstantiatedMesh(instance, *other);
    EXPECT_NE(again, instance);
    EXPECT_EQ(again->GetName(), "Cube Instance Instance");
    for (Mesh* m : {owner, other, empty, shared, instance, again})
        delete m;
}

} // namespace
