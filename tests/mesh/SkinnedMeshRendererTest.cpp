// The skinned mesh renderer: the regroup by bone pair and the index rewrite, the channels it
// skins per frame, bones and bind poses, bounds and the active list, its stored form, and the
// removal of an old separate mesh renderer. Drawn through the device; read back from the GX
// draw log and the mapped buffer.
#include "RendererTestSupport.h"
#include "VBOFixture.h"

#include "support/LogCapture.h"
#include "support/StoredObject.h"

#include "animation/Animation.h"
#include "animation/AnimationClip.h"
#include "animation/AnimationManager.h"
#include "core/CallDelayed.h"
#include "core/ManagerContext.h"
#include "core/MessageIdentifier.h"
#include "gfx/VBO.h"
#include "mesh/MeshRenderer.h"
#include "mesh/SkinnedMeshRenderer.h"
#include "serialize/TypeTree.h"
#include "settings/TimeManager.h"
#include "shaders/Material.h"
#include "shaders/Shader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using Kelvo::GameObject;

namespace {

// The quaternion takes half the angle, so degrees become radians with pi / 360 instead of pi /
// 180. For 90 degrees the half angle is 0.785 and both z and w come out near 0.707, which turns
// (1, 0, 0) into (0, 1, 0).
Quaternionf AboutZ(float degrees) {
    const float half = degrees * 3.14159265f / 360.0f;
    return Quaternionf(0, 0, std::sin(half), std::cos(half));
}

// One mesh vertex with at most two influences. The bones may come in either order and may be
// equal, and the weights go into the mesh as given, without being normalized here.
struct SkinnedVertex {
    Vector3f position;
    Vector3f normal;
    int bone0, bone1;
    float weight0, weight1;
};

// A mesh of the given vertices (uv (x, y) of the position), skin and triangles.
Mesh* NewSkinnedMesh(const std::vector<SkinnedVertex>& vertices, const std::vector<UInt16>& triangles) {
    // The caller owns the returned mesh: a Rig built on it destroys it, and a test that uses it
    // without a Rig has to call DestroyObject itself.
    Mesh* mesh = new Mesh();
    std::vector<Vector3f> p, n;
    std::vector<Vector2f> uv;
    std::vector<BoneInfluenceHost> skin;
    for (const SkinnedVertex& v : vertices) {
        p.push_back(v.position);
        n.push_back(v.normal);
        uv.push_back(Vector2f(v.position.x, v.position.y));
        // The mesh's influences have four slots. The last two get weight 0 on bone 0, so they add
        // nothing, whatever bone 0 does.
        const float w[4] = {v.weight0, v.weight1, 0, 0};
        const SInt32 b[4] = {v.bone0, v.bone1, 0, 0};
        skin.push_back(BoneInfluenceHost(w, b));
    }
    // These are EXPECT and not ASSERT because a fatal gtest assertion returns without a value,
    // which does not compile in a function that returns a pointer.
    EXPECT_TRUE(mesh->SetVertices(p.data(), UInt32(p.size())));
    EXPECT_TRUE(mesh->SetNormals(n.data(), int(n.size())));
    EXPECT_TRUE(mesh->SetUV(uv.data(), int(uv.size())));
    EXPECT_TRUE(mesh->SetBoneWeights(skin.data(), int(skin.size())));
    EXPECT_TRUE(mesh->SetTriangles(triangles.data(), UInt32(triangles.size()), 0, false));
    mesh->RecalculateBounds();
    return mesh;
}

// Vertices on bones (3, 1), (1, 1), (1, 3) and (1, 1): keys (1, 1) and (1, 3).
const std::vector<SkinnedVertex> kFourVertices = {
    {{0, 0, 0}, {0, 0, 1}, 3, 1, 0.25f, 0.75f},
    {{1, 0, 0}, {0, 0, 1}, 1, 1, 0.5f, 0.5f},
    {{0, 1, 0}, {0, 0, 1}, 1, 3, 0.6f, 0.4f},
    {{1, 1, 0}, {0, 0, 1}, 1, 1, 1.0f, 0.0f},
};
// The two triangles share the edge between vertices 1 and 2. A full draw therefore logs six
// vertices, in the order 0, 1, 2, 2, 1, 3, and entry 1 of the log is mesh vertex 1.
const std::vector<UInt16> kTwoTriangles = {0, 1, 2, 2, 1, 3};

// A skinned renderer on its own game object with bone game objects.
struct Rig {
    // Takes ownership of the mesh. The bones start unmoved and the bind poses are the identity, so
    // a vertex stays at its mesh position until a test moves a bone. There are as many bind poses
    // as bones; a test that wants a mismatch replaces one of the two lists afterwards.
    Rig(Mesh* m, int boneCount) : mesh(m) {
        GameObject& go = CreateGameObject("Skinned", "Transform", "SkinnedMeshRenderer", nullptr);
        object = std::make_unique<OwnedObject>(&go);
        go.Activate();
        renderer = go.QueryComponent<SkinnedMeshRenderer>();
        SkinnedMeshRenderer::Bones list;
        for (int i = 0; i < boneCount; ++i) {
            GameObject& b = CreateGameObject("Bone", "Transform", nullptr);
            bones.push_back(std::make_unique<OwnedObject>(&b));
            list.push_back(PPtr<Transform>(b.QueryComponent<Transform>()));
        }
        renderer->SetBones(list);
        renderer->SetBindPoses(SkinnedMeshRenderer::BindPoses(size_t(boneCount), Matrix4x4f::identity));
        renderer->SetMesh(mesh);
    }
    // The renderer's game object goes first, then the bones and then the mesh, so the renderer is
    // gone before the things it refers to. The mesh is destroyed through the Rig's own pointer,
    // which still works after a test has set the renderer's mesh to null.
    ~Rig() {
        object.reset();
        bones.clear();
        DestroyObject(mesh);
    }
    // The first dereference reaches the OwnedObject and the second its game object. The bone must
    // still be there: after bones[i].reset() this would go through a null pointer.
    Transform& Bone(int i) { return *(*bones[size_t(i)])->QueryComponent<Transform>(); }
    Transform& Own() { return *(*object)->QueryComponent<Transform>(); }

    Mesh* mesh;
    std::unique_ptr<OwnedObject> object;
    std::vector<std::unique_ptr<OwnedObject>> bones;
    // Not owned. The component lives on the game object held by object, so the pointer dangles
    // once that is reset.
    SkinnedMeshRenderer* renderer = nullptr;
};

// Joins the device set-up with the renderer helpers. The shader made current decides which
// channels a draw asks for, so changing the shader is how a test makes a renderer skin further
// channels.
class SkinnedMeshRendererTest : public vbotest::DeviceTest, public RendererFixture {
protected:
    // The base set-up runs first, since the shader and the draws need the device. The default
    // shader binds positions and normals, which are channel bits 1 and 2, together the 3 that many
    // of the tests expect.
    void SetUp() override {
        vbotest::DeviceTest::SetUp();
        sdkctl_gx_set_pixels(0);
        vbotest::UseShaderChannels(m_Shader, "Bind \"vertex\", vertex Bind \"normal\", normal");
        Use(m_Shader);
    }
    // The current shader is a static pointer to a fixture member or to a test's local. It is
    // cleared here so that it does not outlive the shader it names; it is overwritten without
    // being dereferenced, as a test's local shader is already gone by now.
    void TearDown() override {
        Shader::s_CurrentShader = nullptr;
        vbotest::DeviceTest::TearDown();
    }
    // Stores the address, so the shader has to outlive the draws made with it.
    static void Use(Shader& shader) {
        Shader::s_CurrentShader = &shader;
        Shader::s_CurrentSubshaderIndex = 0;
    }
    static void ExpectPositions(const std::vector<sdk_gx_vertex>& v, const std::vector<Vector3f>& want) {
        ::ExpectPositions(v, want, 1e-4f);
    }
    static void ExpectNormals(const std::vector<sdk_gx_vertex>& v, const Vector3f& want) {
        // An empty draw would run the loop below zero times and pass. The assertion returns from
        // this helper alone; the calling test goes on.
        ASSERT_FALSE(v.empty());
        for (size_t i = 0; i < v.size(); ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(v[i].nrm[k], want[k], 1e-3f) << "vertex " << i << ", axis " << k;
    }
    // The four-vertex mesh's two triangles, each vertex by index.
    static std::vector<Vector3f> ByIndex(const std::vector<Vector3f>& vertices) {
        // Expected values are written once per mesh vertex and spread here into the six drawn
        // vertices. The regroup changes the order in the buffer but not the triangles, so the
        // original indices remain the right ones for the comparison.
        std::vector<Vector3f> out;
        for (UInt16 i : kTwoTriangles)
            out.push_back(vertices[i]);
        return out;
    }
    Shader m_Shader;
};

// Bone 1 at (10, 0, 0) and bone 3 at (0, 20, 0): the four vertices skinned.
const std::vector<Vector3f> kSkinnedFour = {{7.5f, 5, 0}, {11, 0, 0}, {6, 9, 0}, {11, 1, 0}};

// Checks the regroup from three sides: the drawn triangles, the pair map, and the raw vertex and
// index data in the buffer. Correct triangles alone would not show that the vertices had been
// reordered.
TEST_F(SkinnedMeshRendererTest, VerticesGroupByBonePairAndEveryIndexFollows) {
    Rig rig(NewSkinnedMesh(kFourVertices, kTwoTriangles), 4);
    rig.Bone(1).SetPosition(Vector3f(10, 0, 0));
    rig.Bone(3).SetPosition(Vector3f(0, 20, 0));
    SkinnedMeshRenderer& r = *rig.renderer;
    std::vector<sdk_gx_vertex> v = RenderOnce(r);
    // Vertex 0 has 0.25 on bone 3 and 0.75 on bone 1, which gives (0.75 * 10, 0.25 * 20) = (7.5,
    // 5). Vertex 2 starts at y = 1 and gets 0.6 * 10 in x and 0.4 * 20 in y, which gives (6, 9).
    ExpectPositions(v, ByIndex(kSkinnedFour));
    ExpectNormals(v, Vector3f(0, 0, 1));

    const BonePairMap& pairs = r.GetBonePairs();
    ASSERT_EQ(pairs.size(), 2u);
    const BonePairData& same = pairs.at({1, 1});
    const BonePairData& mixed = pairs.at({1, 3});
    // Vertices keep their mesh order inside a pair. The one weight kept for a vertex belongs to
    // the second bone of the key, so vertex 3 with weights 1 and 0 is stored as 0.
    EXPECT_EQ(same.vertices, (std::vector<UInt32>{1, 3}));
    EXPECT_EQ(same.weights, (std::vector<float>{0.5f, 0.0f}));
    // The smaller bone comes first in a key, so vertex 0 on bones (3, 1) joins vertex 2 on (1, 3).
    // Its stored weight is the 0.25 of bone 3, although the mesh lists that bone first.
    EXPECT_EQ(mixed.vertices, (std::vector<UInt32>{0, 2}));
    EXPECT_EQ(mixed.weights, (std::vector<float>{0.25f, 0.4f}));

    // The buffer holds the (1, 1) vertices first, and its indices say so.
    VertexBufferData data;
    ASSERT_TRUE(r.GetVBO()->MapVertexBuffer(&data));
    ASSERT_EQ(data.indexStride, 2u);
    std::vector<UInt32> indices;
    // The buffer's indices are big-endian, so they are read through ReadBE16 and not as host
    // integers.
    for (UInt32 i = 0; i < data.indexCount; ++i)
        indices.push_back(ReadBE16(static_cast<UInt8*>(data.indices) + 2 * i));
    // The buffer order is 1, 3, 0, 2, so old vertex 0 is now 2, 1 is 0, 2 is 3 and 3 is 1. Applied
    // to 0, 1, 2, 2, 1, 3 this gives the list below.
    EXPECT_EQ(indices, (std::vector<UInt32>{2, 0, 3, 3, 0, 1}));
    // The first float of the position channel is the x of mesh vertex 1: 1 from the mesh plus 10
    // from bone 1.
    EXPECT_FLOAT_EQ(quantized_mesh::ReadFloatBE(static_cast<UInt8*>(data.channel[0])), 11.0f);
    r.GetVBO()->UnmapVertexBuffer();
}

// RemapIndices replaces an old index i by remap[i], in place and in big-endian form. Both widths
// get the same values, so a rewrite at the wrong width would show up as mangled neighbours.
TEST(SkinnedMeshRegroup, IndicesAreRewrittenAtTheirOwnWidth) {
    const std::vector<UInt32> remap = {2, 0, 3, 1};
    for (UInt32 stride : {2u, 4u}) {
        SCOPED_TRACE(stride);
        std::vector<UInt8> bytes(stride * 5);
        // The remap table has four entries, so 0 to 3 are valid and 9 lies outside it.
        const UInt32 old[5] = {0, 1, 2, 3, 9};
        for (int i = 0; i < 5; ++i)
            stride == 2 ? WriteBE16(&bytes[i * stride], UInt16(old[i])) : WriteBE32(&bytes[i * stride], old[i]);
        RemapIndices(bytes.data(), stride, 5, remap);
        std::vector<UInt32> now;
        for (int i = 0; i < 5; ++i)
            now.push_back(stride == 2 ? ReadBE16(&bytes[i * stride]) : ReadBE32(&bytes[i * stride]));
        // An index outside the vertices becomes 0 rather than a read past them.
        EXPECT_EQ(now, (std::vector<UInt32>{2, 0, 3, 1, 0}));
    }
}

// Copies positions and normals (channel bits 1 and 2) into a buffer and looks at the raw normal
// block. A normal takes 12 bytes there, of which the first six come from the mesh and the other
// six are zero.
TEST_F(SkinnedMeshRendererTest, TheDevicesSkinningCopyTakesSixBytesAMeshNormal) {
    Mesh* mesh = NewSkinnedMesh(kFourVertices, kTwoTriangles);
    VBO* vbo = m_Device->CreateVBO();
    vbo->SetKeepsOwnCopy(true);
    UInt32 missing = 0;
    ASSERT_TRUE(mesh->CopyToVBO(3, missing, *vbo, true));
    VertexBufferData data;
    ASSERT_TRUE(vbo->MapVertexBuffer(&data));
    const UInt8* normals = static_cast<const UInt8*>(data.channel[1]);
    for (int v = 0; v < 4; ++v) {
        // The comparison is with the mesh's own memory, so these six bytes are expected exactly as
        // the host stores them, without a change of byte order.
        EXPECT_EQ(std::memcmp(normals + 12 * v, &mesh->GetNormals()[v], 6), 0) << v;
        for (int k = 6; k < 12; ++k)
            EXPECT_EQ(normals[12 * v + k], 0) << v;
    }
    // No Rig is involved, so the buffer is unmapped and deleted and the mesh destroyed by hand.
    vbo->UnmapVertexBuffer();
    m_Device->DeleteVBO(vbo);
    DestroyObject(mesh);
}

// Tells a regroup from a steady skinning by what happens to the texture coordinates, which a
// steady skinning leaves alone. The steps build on each other: a first draw, a shader that wants
// uv1, a steady frame over a marked buffer, and a dirty mesh.
TEST_F(SkinnedMeshRendererTest, ANewChannelRegroupsAndASteadyFrameDoesNot) {
    Rig rig(NewSkinnedMesh(kFourVertices, kTwoTriangles), 4);
    SkinnedMeshRenderer& r = *rig.renderer;
    RenderOnce(r);
    EXPECT_EQ(r.GetSkinnedChannels(), 3u);

    Shader second;
    vbotest::UseShaderChannels(second, "Bind \"vertex\", vertex Bind \"texcoord1\", texcoord0");
    Use(second);
    ASSERT_EQ(RenderOnce(r).size(), 6u);
    // Channels add up. The second shader does not bind normals, yet bit 2 stays set from the first
    // draw and bit 16 for uv1 joins it.
    EXPECT_EQ(r.GetSkinnedChannels(), 3u | 16u);
    // The uv1 block in buffer order (uv1 is the first set here: (x, y) of each position).
    auto uv1 = [&] {
        VertexBufferData data;
        EXPECT_TRUE(r.GetVBO()->MapVertexBuffer(&data));
        std::vector<float> out;
        // Eight values are two coordinates for four vertices. They are stored as signed big-endian
        // 16-bit numbers with 4096 standing for 1.0.
        for (int k = 0; k < 8; ++k)
            out.push_back(SInt16(ReadBE16(static_cast<UInt8*>(data.channel[4]) + 2 * k)) / 4096.0f);
        r.GetVBO()->UnmapVertexBuffer();
        return out;
    };
    // In the buffer order 1, 3, 0, 2 the positions' (x, y) are (1, 0), (1, 1), (0, 0) and (0, 1).
    const std::vector<float> regrouped = {1, 0, 1, 1, 0, 0, 0, 1};
    EXPECT_EQ(uv1(), regrouped);

    // Texture coordinates are written only by a regroup: a change in the buffer stays through
    // steady frames, while the positions follow the bones, and goes with the next regroup.
    VertexBufferData data;
    ASSERT_TRUE(r.GetVBO()->MapVertexBuffer(&data));
    // Sixteen bytes cover the whole block: four vertices of two 16-bit coordinates. The zeros
    // serve as a mark that a regroup would overwrite.
    std::memset(data.channel[4], 0, 16);
    r.GetVBO()->UnmapVertexBuffer();
    rig.Bone(1).SetPosition(Vector3f(1, 0, 0));
    // The first skinning has made the bounds, and after that a renderer that is not visible and
    // does not update off screen is not in the active list. The notice puts it back, so the update
    // below reaches it.
    r.BecameVisible();
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
    std::vector<sdk_gx_vertex> v = RenderOnce(r);
    ASSERT_EQ(v.size(), 6u);
    // Entry 1 of the draw is mesh vertex 1, which is wholly on bone 1: 1 from the mesh plus 1 from
    // the bone. This shows that the frame did skin, so the zeros checked next are not just the
    // result of an idle renderer.
    EXPECT_NEAR(v[1].pos[0], 2.0f, 1e-4f);
    EXPECT_EQ(uv1(), std::vector<float>(8, 0.0f));

    // The change is made on the mesh but read from the renderer: the mesh passes it on, and the
    // next draw regroups and brings the coordinates back.
    rig.mesh->SetChannelsDirty(true, false);
    EXPECT_TRUE(r.GetMeshDirty());
    RenderOnce(r);
    EXPECT_EQ(uv1(), regrouped);
}

// With normal skinning off, normals are still transformed once, by the regroup, and then stay. The
// bone is turned before the first draw and again after it, so the two cases give different
// normals.
TEST_F(SkinnedMeshRendererTest, WithoutNormalSkinningNormalsStayAsTheRegroupMadeThem) {
    std::vector<SkinnedVertex> one = kFourVertices;
    for (SkinnedVertex& v : one) {
        // The braces build a complete temporary before the assignment, so reading v.position on
        // the right still sees the old value. Each vertex ends up wholly on bone 0 with its normal
        // along x.
        v = {v.position, Vector3f(1, 0, 0), 0, 0, 1.0f, 0.0f};
    }
    Rig rig(NewSkinnedMesh(one, kTwoTriangles), 1);
    SkinnedMeshRenderer& r = *rig.renderer;
    r.SetSkinNormals(false);
    rig.Bone(0).SetRotation(AboutZ(90));
    std::vector<sdk_gx_vertex> v = RenderOnce(r);
    // The regroup happens with the bone at 90 degrees, so the normal (1, 0, 0) becomes (0, 1, 0)
    // although normal skinning is off.
    ExpectNormals(v, Vector3f(0, 1, 0));
    ExpectPositions(v, ByIndex({{0, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {-1, 1, 0}}));

    rig.Bone(0).SetRotation(AboutZ(180));
    // The same channels are asked for again, so nothing is regrouped. The positions move on to 180
    // degrees, where (1, 0, 0) lands on (-1, 0, 0), and the normals keep the 90 degrees of the
    // regroup.
    r.UpdateSkinnedMesh(r.GetSkinnedChannels());
    v = RenderOnce(r);
    ExpectNormals(v, Vector3f(0, 1, 0));
    ExpectPositions(v, ByIndex({{0, 0, 0}, {-1, 0, 0}, {0, -1, 0}, {-1, -1, 0}}));

    // With normal skinning they follow.
    r.SetSkinNormals(true);
    r.UpdateSkinnedMesh(r.GetSkinnedChannels());
    ExpectNormals(RenderOnce(r), Vector3f(-1, 0, 0));
}

// An unresolved bone counts as the identity as long as at least one bone resolves. If none does,
// skinning leaves the last result and the last bounds as they were, and neither case logs
// anything.
TEST_F(SkinnedMeshRendererTest, BonesThatDoNotResolveSkinNothingAndSayNothing) {
    Rig rig(NewSkinnedMesh(kFourVertices, kTwoTriangles), 4);
    SkinnedMeshRenderer& r = *rig.renderer;
    // Off-screen updating keeps the renderer in the active list after its first bounds, so the
    // UpdateAllSkinnedMeshes calls below do reach it.
    r.SetUpdateWhenOffscreen(true);
    rig.Bone(1).SetPosition(Vector3f(10, 0, 0));
    rig.Bone(3).SetPosition(Vector3f(0, 20, 0));
    ExpectPositions(RenderOnce(r), ByIndex(kSkinnedFour));
    const AABB bounds = r.GetSkinnedBounds();
    // The skinned y values are 5, 0, 9 and 1, so the box runs from 0 to 9 and its half height is
    // 4.5.
    EXPECT_NEAR(bounds.m_Extent.y, 4.5f, 1e-4f);

    testsupport::LogCapture log;
    // One bone gone, one never set: the identity for both, and no bone left.
    PPtr<Transform> gone(&rig.Bone(0));
    // The reference was taken first, because Bone(0) cannot be called once the game object is
    // destroyed. From here on gone refers to an object that no longer exists.
    rig.bones[0].reset();
    r.SetBones({gone, PPtr<Transform>(), gone, PPtr<Transform>()});
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
    // The list still has four entries, so the counts fit and no error is due. The drawn positions
    // are those of the previous skinning and not the bind pose, which shows that the buffer was
    // left alone.
    ExpectPositions(RenderOnce(r), ByIndex(kSkinnedFour));
    EXPECT_EQ(r.GetSkinnedBounds().m_Center, bounds.m_Center);
    EXPECT_EQ(r.GetSkinnedBounds().m_Extent, bounds.m_Extent);
    EXPECT_TRUE(log.Entries().empty()) << log.All();

    // One that resolves is enough; the others stand at the origin.
    r.SetBones({gone, PPtr<Transform>(), gone, PPtr<Transform>(&rig.Bone(3))});
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
    // Bone 1 now counts as the identity and bone 3 is still at (0, 20, 0). Vertex 0 gets 0.25 * 20
    // = 5 in y, vertex 2 gets 1 + 0.4 * 20 = 9, and the two vertices on bone 1 alone return to
    // their mesh positions.
    ExpectPositions(RenderOnce(r), ByIndex({{0, 5, 0}, {1, 0, 0}, {0, 9, 0}, {1, 1, 0}}));
}

// Three separate rigs: a bind pose count that stops the skinning, bind poses on both mesh and
// renderer, and a bone index past the list, which skips just the vertices concerned.
TEST_F(SkinnedMeshRendererTest, BindPosesAndBoneCountsThatDoNotFit) {
    const std::vector<Vector3f> bindPose = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    // A stopped skinning after the regroup draws the bind pose in the new order.
    {
        Rig rig(NewSkinnedMesh(kFourVertices, kTwoTriangles), 4);
        rig.Bone(1).SetPosition(Vector3f(10, 0, 0));
        // Three bind poses against four bones. Bone 1 has been moved, so a skinning that went
        // ahead anyway would show in the positions.
        rig.renderer->SetBindPoses(SkinnedMeshRenderer::BindPoses(3, Matrix4x4f::identity));
        testsupport::LogCapture log;
        std::vector<sdk_gx_vertex> v = RenderOnce(*rig.renderer);
        ExpectPositions(v, ByIndex(bindPose));
        ExpectNormals(v, Vector3f(0, 0, 1));
        // The draw has already tried once. This second attempt has to leave a second copy of the
        // message, which is why the search below starts again behind the first hit.
        rig.renderer->UpdateSkinnedMesh(3);
        const std::string message = "Number of bind poses doesn't match number of bones in skinned mesh.";
        const std::string all = log.All();
        ASSERT_NE(all.find(message), std::string::npos) << all;
        // Every attempt says so.
        EXPECT_NE(all.find(message, all.find(message) + 1), std::string::npos) << all;
    }
    // The mesh's bind poses come before the renderer's.
    {
        Rig rig(NewSkinnedMesh(kFourVertices, kTwoTriangles), 4);
        rig.Bone(1).SetPosition(Vector3f(10, 0, 0));
        rig.Bone(3).SetPosition(Vector3f(0, 20, 0));
        Matrix4x4f shift;
        shift.SetTranslate(Vector3f(-1, 0, 0));
        const std::vector<Matrix4x4f> poses(4, shift);
        // The renderer's own bind poses are still the identity from the Rig, so the shift shows
        // which set was used. All four bones get it and a vertex's weights add up to 1, so every x
        // is smaller by exactly 1.
        rig.mesh->SetBindposes(poses.data(), 4);
        std::vector<Vector3f> want = kSkinnedFour;
        for (Vector3f& p : want)
            p.x -= 1;
        ExpectPositions(RenderOnce(*rig.renderer), ByIndex(want));
    }
    // Vertices on a bone past the bone list stay in their bind pose, said once; the others are
    // skinned and make the bounds, until the list fits.
    {
        // The mesh names bone 3, but the list ends at bone 2. The bind poses are also three, so
        // the count check passes and the skinning reaches the vertices.
        Rig rig(NewSkinnedMesh(kFourVertices, kTwoTriangles), 3);
        rig.Bone(1).SetPosition(Vector3f(10, 0, 0));
        testsupport::LogCapture log;
        EXPECT_TRUE(rig.renderer->GetBoundsPending());
        // Vertices 0 and 2 have a share on the missing bone 3 and stay put as a whole; their share
        // on bone 1 is not applied either. Vertices 1 and 3 move by 10.
        const std::vector<Vector3f> onBoneOne = {{0, 0, 0}, {11, 0, 0}, {0, 1, 0}, {11, 1, 0}};
        ExpectPositions(RenderOnce(*rig.renderer), ByIndex(onBoneOne));
        EXPECT_FALSE(rig.renderer->GetBoundsPending());
        // The box covers the skinned vertices (11, 0, 0) and (11, 1, 0) alone. Had the two
        // unskinned ones counted, it would reach back to x = 0 and the centre would be at 5.5.
        const AABB bounds = rig.renderer->GetSkinnedBounds();
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(bounds.m_Center[k], Vector3f(11, 0.5f, 0)[k], 1e-4f) << k;
            EXPECT_NEAR(bounds.m_Extent[k], Vector3f(0, 0.5f, 0)[k], 1e-4f) << k;
        }
        // Another skinning from a different pose: the skipped vertices must still be in their bind
        // pose, and the log must not grow.
        rig.Bone(1).SetPosition(Vector3f(20, 0, 0));
        rig.renderer->UpdateSkinnedMesh(3);
        ExpectPositions(RenderOnce(*rig.renderer),
                        ByIndex({{0, 0, 0}, {21, 0, 0}, {0, 1, 0}, {21, 1, 0}}));
        rig.Bone(1).SetPosition(Vector3f(10, 0, 0));
        const std::string all = log.All();
        const std::string message = "refer to bones the renderer does not have; those vertices "
                                    "are not skinned.";
        ASSERT_NE(all.find(message), std::string::npos) << all;
        EXPECT_EQ(log.Entries().size(), 1u) << "one line for every skinning: " << all;

        GameObject& extra = CreateGameObject("Bone", "Transform", nullptr);
        // The Rig owns the new bone like the others, so it is destroyed after the renderer that
        // refers to it.
        rig.bones.push_back(std::make_unique<OwnedObject>(&extra));
        extra.QueryComponent<Transform>()->SetPosition(Vector3f(0, 20, 0));
        SkinnedMeshRenderer::Bones bones = rig.renderer->GetBones();
        bones.push_back(PPtr<Transform>(extra.QueryComponent<Transform>()));
        rig.renderer->SetBones(bones);
        // The bind poses have to grow together with the bones, or the count check would stop the
        // skinning. With both at four, the two vertices that were skipped are skinned again.
        rig.renderer->SetBindPoses(SkinnedMeshRenderer::BindPoses(4, Matrix4x4f::identity));
        rig.renderer->UpdateSkinnedMesh(3);
        ExpectPositions(RenderOnce(*rig.renderer), ByIndex(kSkinnedFour));
    }
}

TEST_F(SkinnedMeshRendererTest, TheTangentChannelNeverStopsTheProgram) {
    Rig rig(NewSkinnedMesh(kFourVertices, kTwoTriangles), 4);
    rig.Bone(1).SetRotation(AboutZ(90));
    rig.Bone(3).SetRotation(AboutZ(90));
    // The bits are positions (1), normals (2) and tangents (32), and NewSkinnedMesh gives its mesh
    // no tangents. The request is still recorded, as 1 + 2 + 32 = 35.
    rig.renderer->UpdateSkinnedMesh(1 | 2 | 32);
    // Normals skinned (about z they stay), no tangent block, no stop.
    ExpectNormals(RenderOnce(*rig.renderer), Vector3f(0, 0, 1));
    EXPECT_EQ(rig.renderer->GetSkinnedChannels(), 35u);
}

// The first bounds are made when somebody asks for them, without any channel being skinned. After
// that they follow the bones just for a renderer that updates off screen.
TEST_F(SkinnedMeshRendererTest, FirstBoundsComeWhenAskedAndFollowOnlyOffscreenUpdaters) {
    for (bool offscreen : {false, true}) {
        SCOPED_TRACE(offscreen);
        Rig rig(NewSkinnedMesh(kFourVertices, kTwoTriangles), 4);
        SkinnedMeshRenderer& r = *rig.renderer;
        r.SetUpdateWhenOffscreen(offscreen);
        // The renderer's own transform is moved and turned as well. The bones are not its
        // children, so none of this may show in the world box, which would differ if the way into
        // local space and back did not cancel out.
        rig.Own().SetPosition(Vector3f(0, 0, -5));
        rig.Own().SetRotation(AboutZ(90));
        rig.Bone(1).SetPosition(Vector3f(10, 0, 0));
        rig.Bone(3).SetPosition(Vector3f(0, 20, 0));
        EXPECT_TRUE(r.GetBoundsPending());
        // A renderer whose bounds are still pending is in the list even if nobody has seen it,
        // provided it is active.
        EXPECT_TRUE(r.IsInActiveList());
        // Before any draw; the bones are placed in the world, so the world box is theirs.
        AABB world;
        r.GetWorldAABB(world);
        EXPECT_FALSE(r.GetBoundsPending());
        // Zero channels: asking for the box ran the bounds without a regroup or any vertex output.
        EXPECT_EQ(r.GetSkinnedChannels(), 0u);
        for (int k = 0; k < 3; ++k) {
            // The skinned x values run from 6 to 11 and the y values from 0 to 9, which gives a
            // centre of (8.5, 4.5) and half sizes of 2.5 and 4.5.
            EXPECT_NEAR(world.m_Center[k], Vector3f(8.5f, 4.5f, 0)[k], 1e-4f) << k;
            EXPECT_NEAR(world.m_Extent[k], Vector3f(2.5f, 4.5f, 0)[k], 1e-4f) << k;
        }
        EXPECT_EQ(r.IsInActiveList(), offscreen);

        rig.Bone(1).SetPosition(Vector3f(30, 0, 0));
        SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
        r.GetWorldAABB(world);
        // With bone 1 at x = 30 the skinned x values are 22.5, 31, 18 and 31, so the centre is (18
        // + 31) / 2 = 24.5. A renderer that has left the list keeps the old box and its 8.5.
        EXPECT_NEAR(world.m_Center.x, offscreen ? 24.5f : 8.5f, 1e-4f);
    }
}

// UpdateAllSkinnedMeshes is not called in this test, so the new pose can reach the screen just
// through the visible notice and the draw that follows it.
TEST_F(SkinnedMeshRendererTest, ARendererThatBecomesVisibleIsSkinnedBeforeItsNextDraw) {
    Rig rig(NewSkinnedMesh(kFourVertices, kTwoTriangles), 4);
    SkinnedMeshRenderer& r = *rig.renderer;
    r.RendererBecameVisible();
    EXPECT_TRUE(r.GetCameraVisible());
    ExpectPositions(RenderOnce(r), ByIndex({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}));
    // The renderer has to be in the list already, or the second notice below would test joining
    // the list instead of asking for another skinning.
    ASSERT_TRUE(r.IsInActiveList());
    rig.Bone(1).SetPosition(Vector3f(10, 0, 0));
    rig.Bone(3).SetPosition(Vector3f(0, 20, 0));
    // A steady draw shows the last skinning ...
    ExpectPositions(RenderOnce(r), ByIndex({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}));
    // ... and a visible notice, though the renderer is in the active list already, skins again.
    r.RendererBecameVisible();
    // The notice itself does no skinning. It sets a flag, and the next draw skins and clears it.
    EXPECT_TRUE(r.GetReskinPending());
    ExpectPositions(RenderOnce(r), ByIndex(kSkinnedFour));
    EXPECT_FALSE(r.GetReskinPending());
}

// In these rows a renderer is in the list if it updates off screen, if it is visible, or if it is
// active and its bounds are still to be made. Deactivating it removes the last reason but not the
// other two.
TEST_F(SkinnedMeshRendererTest, WhoIsInTheActiveList) {
    struct Case {
        const char* name;
        bool offscreen, visible, boundsMade, active;
        bool inList;
    } cases[] = {
        {"new, active", false, false, false, true, true},
        {"new, inactive", false, false, false, false, false},
        {"bounds made", false, false, true, true, false},
        {"seen", false, true, true, true, true},
        {"seen, inactive", false, true, true, false, true},
        {"off screen updater", true, false, true, true, true},
        {"off screen updater, inactive", true, false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(NewSkinnedMesh(kFourVertices, kTwoTriangles), 4);
        SkinnedMeshRenderer& r = *rig.renderer;
        r.SetUpdateWhenOffscreen(c.offscreen);
        // Updating with zero channels makes the bounds and nothing else. The steps run in the
        // order bounds, visibility, deactivation, so a row ends in the combination its flags
        // describe.
        if (c.boundsMade)
            r.UpdateSkinnedMesh(0);
        if (c.visible)
            r.BecameVisible();
        if (!c.active)
            (*rig.object)->Deactivate();
        EXPECT_EQ(r.IsInActiveList(), c.inList);
    }
    // Becoming invisible leaves the list, unless the renderer updates off screen.
    for (bool offscreen : {false, true}) {
        Rig rig(NewSkinnedMesh(kFourVertices, kTwoTriangles), 4);
        SkinnedMeshRenderer& r = *rig.renderer;
        r.SetUpdateWhenOffscreen(offscreen);
        // The bounds are made first. While they are pending they are a reason of their own to stay
        // in the list, and that would hide the effect of becoming invisible.
        r.UpdateSkinnedMesh(0);
        r.RendererBecameVisible();
        r.RendererBecameInvisible();
        EXPECT_FALSE(r.GetCameraVisible());
        EXPECT_EQ(r.IsInActiveList(), offscreen) << offscreen;
    }
}

// The mesh has vertices 4 units apart but no bone weights. The bounds must come out empty all the
// same, and the draw log must stay empty both with this mesh and with none.
TEST_F(SkinnedMeshRendererTest, WithoutAMeshOrSkinTheBoundsAreEmptyAndNothingIsDrawn) {
    Mesh* plain = new Mesh();
    const Vector3f p[] = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}};
    ASSERT_TRUE(plain->SetVertices(p, 3));
    const UInt16 triangle[] = {0, 1, 2};
    ASSERT_TRUE(plain->SetTriangles(triangle, 3, 0, false));
    Rig rig(plain, 1);
    AABB local;
    rig.renderer->GetLocalAABB(local);
    EXPECT_EQ(local.m_Extent, Vector3f(0, 0, 0));
    EXPECT_TRUE(RenderOnce(*rig.renderer).empty());
    rig.renderer->SetMesh(nullptr);
    EXPECT_TRUE(RenderOnce(*rig.renderer).empty());
}

// Stores a renderer and reads it into two fresh ones: first with the current field names, then
// with two fields renamed in the type tree to what older files used.
TEST_F(SkinnedMeshRendererTest, TheStoredFieldsAndTheirOldNames) {
    Rig rig(NewSkinnedMesh(kFourVertices, kTwoTriangles), 2);
    SkinnedMeshRenderer& r = *rig.renderer;
    std::string error;
    // The animation is a real component on the rig's game object, so the stored reference has a
    // live target whose instance ID can be compared after reading.
    Animation* animation = static_cast<Animation*>(AddComponent(**rig.object, "Animation", &error));
    ASSERT_NE(animation, nullptr) << error;
    r.SetQuality(3);
    r.SetUpdateWhenOffscreen(true);
    r.SetSkinNormals(false);
    r.SetDisableAnimationWhenOffscreen(PPtr<Animation>(animation));
    Matrix4x4f pose;
    pose.SetTranslate(Vector3f(1, 2, 3));
    r.SetBindPoses({pose, Matrix4x4f::identity});
    testsupport::StoredObject stored = testsupport::StoreObject(r);

    std::vector<std::pair<std::string, std::string>> fields;
    for (const TypeTree& child : stored.tree.m_Children)
        fields.push_back({child.m_Name, child.m_Type});
    // The renderer's own fields in storage order. They are compared with the end of the list
    // because the fields of its base classes come before them.
    const std::vector<std::pair<std::string, std::string>> tail = {
        {"m_Quality", "int"},
        {"m_UpdateWhenOffscreen", "bool"},
        {"m_SkinNormals", "bool"},
        {"m_DisableAnimationWhenOffscreen", "PPtr<Animation>"},
        {"m_Mesh", "PPtr<Mesh>"},
        {"m_Bones", "vector"},
        {"m_BindPose", "vector"},
    };
    // Guards the step back by seven below, which would leave the vector if there were fewer
    // fields.
    ASSERT_GE(fields.size(), tail.size());
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>(fields.end() - 7, fields.end())), tail);
    for (const TypeTree& child : stored.tree.m_Children) {
        if (child.m_Name == "m_SkinNormals") {
            EXPECT_EQ(child.m_MetaFlag & 0x4800, 0x4800); // aligned after it
        }
    }

    // Compares a renderer that was read with the values set above. The assertion inside returns
    // from the lambda alone, and it keeps the access to the first bind pose from going past an
    // empty list.
    auto check = [&](SkinnedMeshRenderer& read) {
        EXPECT_EQ(read.GetQuality(), 3);
        EXPECT_TRUE(read.GetUpdateWhenOffscreen());
        EXPECT_FALSE(read.GetSkinNormals());
        EXPECT_EQ(read.GetDisableAnimationWhenOffscreen().GetInstanceID(), animation->GetInstanceID());
        EXPECT_EQ(read.GetMesh(), rig.mesh);
        EXPECT_EQ(read.GetBones(), r.GetBones());
        ASSERT_EQ(read.GetBindPoses().size(), 2u);
        // The matrix is stored by columns, so element 12 is the x of the translation, which is 1
        // in the pose above.
        EXPECT_EQ(read.GetBindPoses()[0].m_Data[12], 1.0f);
    };
    GameObject& other = CreateGameObject("Read", "Transform", "SkinnedMeshRenderer", nullptr);
    OwnedObject owned(&other);
    SkinnedMeshRenderer& read = *other.QueryComponent<SkinnedMeshRenderer>();
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, read));
    check(read);

    // A file of the old names.
    for (TypeTree& child : stored.tree.m_Children) {
        // Just the names in the tree change; the stored bytes stay the same. Reading then works
        // only if the renderer itself maps the old names to its fields.
        if (child.m_Name == "m_Mesh")
            child.m_Name = "m_LodMesh";
        if (child.m_Name == "m_DisableAnimationWhenOffscreen")
            child.m_Name = "m_Animation";
    }
    // A new renderer is used, so a field that was not found under its old name cannot pass with a
    // value left from the first read.
    GameObject& old = CreateGameObject("Old", "Transform", "SkinnedMeshRenderer", nullptr);
    OwnedObject ownedOld(&old);
    SkinnedMeshRenderer& readOld = *old.QueryComponent<SkinnedMeshRenderer>();
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, readOld));
    check(readOld);
}

// On loading, a skinned renderer takes over the material of a MeshRenderer on the same game object
// and has that one removed. The removal is a delayed call, so both exist until the manager runs
// its start of frame.
TEST_F(SkinnedMeshRendererTest, AnOldSeparateMeshRendererIsGoneAtTheNextFrame) {
    TimeManager* time = new TimeManager();
    DelayedCallManager* delayed = new DelayedCallManager();
    SetManagerPtrInContext(ManagerContext::kTimeManager, time);
    SetManagerPtrInContext(ManagerContext::kDelayedCallManager, delayed);
    Kelvo::Material* material = new Kelvo::Material();
    {
        Rig rig(NewSkinnedMesh(kFourVertices, kTwoTriangles), 4);
        GameObject& go = **rig.object;
        // In the camera's view.
        rig.Own().SetPosition(Vector3f(0, 0, -5));
        // The bounds come from the bones and not from the renderer's own transform. Without moving
        // the bones the box would stay at the origin instead of in front of the camera.
        for (int i = 0; i < 4; ++i)
            rig.Bone(i).SetPosition(Vector3f(0, 0, -5));
        std::string error;
        MeshRenderer* old = static_cast<MeshRenderer*>(AddComponent(go, "MeshRenderer", &error));
        ASSERT_NE(old, nullptr) << error;
        old->SetMaterial(PPtr<Kelvo::Material>(material), 0);
        // The ID is taken while the renderer exists. Afterwards the pointer dangles, and looking
        // up the ID is a way to ask whether the object is gone without touching it.
        const int oldID = old->GetInstanceID();
        SkinnedMeshRenderer& r = *rig.renderer;
        // The material is taken over at once, while the removal is queued for the next frame.
        r.AwakeFromLoad(true);
        EXPECT_EQ(r.GetMaterial(0), PPtr<Kelvo::Material>(material));
        // Both in the scene until the next frame starts.
        Renderer::UpdateAllRenderers();
        EXPECT_NE(old->GetSceneNode(), nullptr);

        // Runs the calls queued for the start of a frame, and with them the removal of the old
        // renderer.
        delayed->Update(DelayedCallManager::kRunStartupFrame);
        EXPECT_EQ(Object::IDToPointer(oldID), nullptr);
        EXPECT_EQ(go.QueryComponent<MeshRenderer>(), nullptr);
        EXPECT_EQ(go.QueryComponent<SkinnedMeshRenderer>(), &r);
        // Only the skinned renderer is drawn, with the old one's material.
        Kelvo::Culler culler;
        std::vector<SceneSlot*> slots = Cull(culler);
        ASSERT_EQ(slots.size(), 1u);
        // The node holds a BaseRenderer pointer. The cast brings the expected pointer to the same
        // type, so the comparison is right even if that base is not at the start of the object.
        EXPECT_EQ(slots[0]->m_Node->m_Renderer, static_cast<BaseRenderer*>(&r));
        EXPECT_EQ(r.GetMaterial(0), PPtr<Kelvo::Material>(material));
    }
    // The Rig is gone by now, at the end of its block. The context is cleared before the managers
    // are destroyed so that it does not point to dead objects, and the material goes last because
    // both renderers referred to it.
    SetManagerPtrInContext(ManagerContext::kDelayedCallManager, nullptr);
    SetManagerPtrInContext(ManagerContext::kTimeManager, nullptr);
    DestroyObject(delayed);
    DestroyObject(time);
    DestroyObject(material);
}

// Two renderers on separate game objects share one animation, which counts those that are visible.
// It is in the manager's list while the count is above zero, or if it has no count at all.
TEST_F(SkinnedMeshRendererTest, TheAnimationRunsOnlyWhileARendererOfItIsVisible) {
    TimeManager* time = new TimeManager();
    AnimationManager* manager = new AnimationManager();
    SetManagerPtrInContext(ManagerContext::kTimeManager, time);
    SetManagerPtrInContext(ManagerContext::kAnimationManager, manager);
    AnimationClip* clip = new AnimationClip();
    clip->SetName("Swing");
    for (bool offscreen : {false, true}) {
        SCOPED_TRACE(offscreen);
        Rig first(NewSkinnedMesh(kFourVertices, kTwoTriangles), 4);
        // Declared after first and so destroyed before it. The animation lives on first's game
        // object and is therefore still there when the second renderer goes away.
        Rig second(NewSkinnedMesh(kFourVertices, kTwoTriangles), 4);
        std::string error;
        Animation* animation = static_cast<Animation*>(AddComponent(**first.object, "Animation", &error));
        ASSERT_NE(animation, nullptr) << error;
        animation->AddClip(*clip);
        animation->BuildAnimationStates();
        // The animation must be in the list before the renderers are attached, or finding it
        // absent later would prove nothing.
        ASSERT_TRUE(animation->IsInManagerList());
        for (Rig* rig : {&first, &second}) {
            rig->renderer->SetUpdateWhenOffscreen(offscreen);
            rig->renderer->SetDisableAnimationWhenOffscreen(PPtr<Animation>(animation));
            // Loading is what connects the renderer to the animation. For renderers that do not
            // update off screen, the count becomes 0 and the animation leaves the list.
            rig->renderer->AwakeFromLoad(true);
        }
        if (offscreen) {
            // Renderers that update off screen leave the animation running and never count.
            for (Rig* rig : {&first, &second}) {
                rig->renderer->RendererBecameVisible();
                rig->renderer->RendererBecameInvisible();
            }
            // A count of -1 means that nobody is counting, which differs from 0, where renderers
            // count but none is visible and the animation stops.
            EXPECT_EQ(animation->GetVisibleRendererCount(), -1);
            EXPECT_TRUE(animation->IsInManagerList());
            EXPECT_TRUE(first.renderer->IsInActiveList());
            continue;
        }
        EXPECT_EQ(animation->GetVisibleRendererCount(), 0);
        EXPECT_FALSE(animation->IsInManagerList());
        first.renderer->RendererBecameVisible();
        second.renderer->RendererBecameVisible();
        EXPECT_EQ(animation->GetVisibleRendererCount(), 2);
        EXPECT_TRUE(animation->IsInManagerList());
        first.renderer->RendererBecameInvisible();
        // The count goes from 2 to 1 here, and one visible renderer is enough to keep the
        // animation running.
        EXPECT_TRUE(animation->IsInManagerList());
        second.renderer->RendererBecameInvisible();
        EXPECT_EQ(animation->GetVisibleRendererCount(), 0);
        EXPECT_FALSE(animation->IsInManagerList());
    }
    // The rigs, and with them the animation that used the clip, were destroyed at the end of each
    // round. The context entries are cleared before their managers are destroyed.
    DestroyObject(clip);
    SetManagerPtrInContext(ManagerContext::kAnimationManager, nullptr);
    SetManagerPtrInContext(ManagerContext::kTimeManager, nullptr);
    DestroyObject(manager);
    DestroyObject(time);
}

} // namespace
