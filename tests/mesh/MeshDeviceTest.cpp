// The mesh's channels reach the graphics processor through its shared device buffer.
#include "MeshTestSupport.h"
#include "VBOFixture.h"

#include "gfx/VBO.h"
#include "mesh/DrawUtil.h"
#include "serialize/RemapPPtrTransfer.h"
#include "serialize/TransferUtility.h"
#include "shaders/Shader.h"
#include "support/BundleWriter.h"
#include "support/MeshFileWriter.h"

#include <cstring>
#include <memory>
#include <set>

namespace {

// One bit per shader channel: the same masks say which channels are requested and, on return,
// which of those are missing.
const UInt32 kPosition = 1u << kShaderChannelVertex, kNormal = 1u << kShaderChannelNormal,
             kColor = 1u << kShaderChannelColor, kUV0 = 1u << kShaderChannelTexCoord0,
             kUV1 = 1u << kShaderChannelTexCoord1, kTangent = 1u << kShaderChannelTangent;

class MeshDevice : public vbotest::DeviceTest {
protected:
    void TearDown() override {
        // The current shader is a plain pointer to a local of the test body, which is already
        // destroyed by now, so it must not stay set.
        Shader::s_CurrentShader = nullptr;
        m_Meshes.clear(); // their buffers go before the device
        vbotest::DeviceTest::TearDown();
    }
    Mesh& NewMesh() {
        // Each mesh has its own allocation, so references handed out earlier stay valid when the
        // vector grows.
        m_Meshes.emplace_back(new Mesh());
        return *m_Meshes.back();
    }
    // A quad of two list triangles with texture coordinates and no normals.
    Mesh& Quad() {
        Mesh& m = NewMesh();
        const Vector3f p[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
        // EXPECT is used since a failing ASSERT returns without a value, which a function
        // returning a reference cannot do.
        EXPECT_TRUE(m.SetVertices(p, 4));
        const Vector2f uv[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        EXPECT_TRUE(m.SetUV(uv, 4));
        const UInt16 tris[] = {0, 1, 2, 2, 1, 3};
        EXPECT_TRUE(m.SetTriangles(tris, 6, 0, false));
        return m;
    }
    static const VertexBufferData& Uploaded(VBO* vbo) {
        // The cast is unchecked, so the buffer has to be a WiiVBO.
        return static_cast<WiiVBO*>(vbo)->GetData();
    }

    std::vector<std::unique_ptr<Mesh>> m_Meshes;
};

TEST_F(MeshDevice, TheSharedBufferIsUploadedLazily) {
    Mesh& noIndices = NewMesh();
    const Vector3f p[] = {{0, 0, 0}};
    ASSERT_TRUE(noIndices.SetVertices(p, 1));
    // An arbitrary start value shows that a request answered with null leaves missing untouched. A
    // caller must look at the pointer before reading it.
    UInt32 missing = 77;
    EXPECT_EQ(noIndices.GetSharedVBO(kPosition, missing), nullptr);
    EXPECT_EQ(missing, 77u);

    Mesh& quad = Quad();
    ClearLogs();
    VBO* vbo = quad.GetSharedVBO(kPosition | kUV0, missing);
    ASSERT_NE(vbo, nullptr);
    EXPECT_EQ(missing, 0u);
    // Comparing addresses shows that the buffer points at the mesh's own arrays and holds no copy
    // of them.
    EXPECT_EQ(Uploaded(vbo).channel[kShaderChannelVertex], quad.GetVertices().data());
    EXPECT_EQ(Uploaded(vbo).channel[kShaderChannelTexCoord0], quad.GetUV().data());
    EXPECT_EQ(Uploaded(vbo).indices, quad.GetIndexBuffer().data());
    EXPECT_EQ(Uploaded(vbo).indexCount, 6u);
    EXPECT_FALSE(CacheOps().empty()) << "uploading stores the data for the processor";

    // More channels: the buffer takes all three; the mesh has no normals.
    ClearLogs();
    EXPECT_EQ(quad.GetSharedVBO(kPosition | kNormal, missing), vbo);
    EXPECT_EQ(missing, kNormal);
    // Texture coordinates were not requested this time but stay mapped, because the buffer keeps
    // the channels of earlier requests. Dropping them would make two shaders with different needs
    // upload in turn.
    EXPECT_EQ(Uploaded(vbo).channel[kShaderChannelTexCoord0], quad.GetUV().data());
    EXPECT_EQ(Uploaded(vbo).channel[kShaderChannelNormal], nullptr);
    const size_t second = CacheOps().size();
    EXPECT_GT(second, 0u);

    ClearLogs();
    // The variable still holds kNormal from the previous request, so it is cleared to make sure
    // this call writes it again.
    missing = 0;
    // The normals are still absent, but they were already asked for, so their absence must not
    // cause an upload on each request.
    EXPECT_EQ(quad.GetSharedVBO(kPosition | kNormal, missing), vbo);
    EXPECT_EQ(missing, kNormal);
    EXPECT_TRUE(CacheOps().empty()) << "nothing changed, nothing uploaded";

    // An edit marks the vertices again: the next request hands over the new arrays.
    const Vector3f n[] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    ASSERT_TRUE(quad.SetNormals(n, 4));
    EXPECT_EQ(quad.GetSharedVBO(kPosition | kNormal, missing), vbo);
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(Uploaded(vbo).channel[kShaderChannelNormal], quad.GetNormals().data());
    // Normals are set as three floats but stored as three 16-bit components, hence 6 bytes and not
    // 12.
    EXPECT_EQ(Uploaded(vbo).channelStrides[kShaderChannelNormal], 6);
}

TEST_F(MeshDevice, FallbacksAndMissingChannels) {
    Mesh& quad = Quad();
    VertexBufferData data;
    UInt32 missing = 0;
    quad.GetVertexBufferData(data, kUV1 | kTangent, missing);
    // The quad has neither channel, yet nothing counts as missing: uv0 stands in for uv1, and
    // absent tangents stay null without being reported.
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(data.channel[kShaderChannelTexCoord1], quad.GetUV().data()) << "uv0 serves uv1";
    EXPECT_EQ(data.channel[kShaderChannelTangent], nullptr);
    EXPECT_EQ(data.channel[kShaderChannelVertex], nullptr) << "only what was asked for";
    EXPECT_EQ(data.indexStride, 2u);

    quad.GetVertexBufferData(data, kColor, missing);
    EXPECT_EQ(missing, 0u);
    // Asking for colours changes the mesh: it gains one opaque white colour per vertex in an array
    // it owns, so the channel can be served and is not missing.
    ASSERT_EQ(quad.GetColors().size(), 4u);
    EXPECT_TRUE(quad.GetColors().is_managed());
    EXPECT_EQ(quad.GetColors()[2].GetWord(), 0xFFFFFFFFu);
    EXPECT_EQ(data.channel[kShaderChannelColor], quad.GetColors().data());
    EXPECT_EQ(data.channelStrides[kShaderChannelColor], 4);

    Mesh& empty = NewMesh();
    empty.GetVertexBufferData(data, kColor | kNormal | kUV0 | kUV1 | kTangent | kPosition, missing);
    // With no vertices there is nothing to fill with white and no uv0 to stand in for uv1, so both
    // are reported here. Position and tangents are not reported even now.
    EXPECT_EQ(missing, kColor | kNormal | kUV0 | kUV1);
}

TEST_F(MeshDevice, ABundleBackedMeshIsOneIndexedDrawOfItsBundleArrays) {
    const UInt32 id = bundle::MakeBundleId(0, bundle::kLevelReferrer, bundle::kMesh);
    RegisteredBundles bundles;
    testsupport::BundleWriter writer(id, bundle::kMesh);
    testsupport::MeshFixture fixture;
    fixture.vertices = {{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {2, 3, -1}};
    fixture.normals = {{0, 0, 1}, {0, 0.5f, 0.5f}, {1, 0, 0}, {0, -1, 0}};
    fixture.uv = {{0, 0}, {1.5f, 0}, {0, -2}, {0.25f, 0.75f}};
    fixture.indices = {0, 1, 2, 3};
    fixture.subMeshes = {{0, 4, 1, 2}};
    // All bits set puts the arrays in the bundle; the second fixture below uses 0 to keep them in
    // the stream.
    fixture.bundled = ~0u;
    const std::vector<UInt8> stream = testsupport::WriteMeshStream(fixture, &writer);
    // Writing the stream fills the bundle writer, so registration comes after it, and before the
    // mesh is read, which has to find the bundle by its id.
    bundles.Register(writer, id);
    Mesh& mesh = NewMesh();
    std::vector<UInt8> bytes = stream;
    ASSERT_TRUE(ReadObjectFromVector(&mesh, bytes, 0));
    mesh.AwakeFromLoad(true);
    // The arrays must still be borrowed from the bundle, or the address checks below would only be
    // about a copy.
    ASSERT_FALSE(mesh.GetVertices().is_managed());

    Shader shader;
    vbotest::UseShaderChannels(
        shader, "Bind \"vertex\", vertex Bind \"normal\", normal Bind \"texcoord\", texcoord0");
    Shader::s_CurrentShader = &shader;
    DrawUtil::DrawMeshRaw(mesh, 0);
    ASSERT_TRUE(Problems().empty()) << Problems()[0];
    std::vector<sdk_gx_draw> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    // 0x98 is GX_TRIANGLESTRIP: four indices make the two triangles.
    EXPECT_EQ(draws[0].prim, 0x98);
    ASSERT_EQ(draws[0].n, 4u);
    const sdk_gx_state* state = sdkctl_gx_state(draws[0].state_id);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->array[GX_VA_POS].base, mesh.GetVertices().data());
    EXPECT_EQ(state->array[GX_VA_NRM].base, mesh.GetNormals().data());
    EXPECT_EQ(state->array[GX_VA_TEX0].base, mesh.GetUV().data());
    for (int i = 0; i < 4; ++i) {
        const sdk_gx_vertex& v = draws[0].v[i];
        const Vector3f p = fixture.vertices[i];
        EXPECT_EQ(Vector3f(v.pos[0], v.pos[1], v.pos[2]), p) << i;
        const TangentWii& n = mesh.GetNormals()[i];
        // A stored component of 16384 stands for 1.0. Dividing by a power of two is exact, so the
        // comparison needs no tolerance.
        EXPECT_EQ(v.nrm[0], n.GetX() / 16384.0f) << i;
        EXPECT_EQ(v.nrm[1], n.GetY() / 16384.0f) << i;
        EXPECT_EQ(v.nrm[2], n.GetZ() / 16384.0f) << i;
        EXPECT_EQ(v.tex[0][0], fixture.uv[i].x) << i;
        EXPECT_EQ(v.tex[0][1], fixture.uv[i].y) << i;
    }

    // The same triangles as a list at 32 bits per index.
    testsupport::MeshFixture wide = fixture;
    wide.bundled = 0;
    wide.use16BitIndices = false;
    wide.indices = {0, 1, 2, 2, 1, 3};
    wide.OneListSubMesh();
    Mesh& list = NewMesh();
    bytes = testsupport::WriteMeshStream(wide, nullptr);
    ASSERT_TRUE(ReadObjectFromVector(&list, bytes, 0));
    list.AwakeFromLoad(true);
    // Clears the strip's draw, so the first entry below belongs to the list.
    sdkctl_gx_reset();
    DrawUtil::DrawMeshRaw(list, 0);
    draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].prim, 0x90);
    ASSERT_EQ(draws[0].n, 6u);
    // The strip 0, 1, 2, 3 unrolls to the triangles 0, 1, 2 and 2, 1, 3; the second is flipped to
    // keep its winding. The list therefore shows the same surface.
    const int order[] = {0, 1, 2, 2, 1, 3};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(draws[0].v[i].pos[1], fixture.vertices[order[i]].y) << i;
}

// A borrowed channel made owned (by the reference walk before a level's bundles go, or for the
// writer that copies the mesh) is what the device draws next: its buffer no longer points into
// the bundle, whose memory the next level may take.
TEST_F(MeshDevice, ChannelsMadeOwnedAreWhatTheDeviceDrawsNext) {
    const UInt32 id = bundle::MakeBundleId(3, bundle::kLevelReferrer, bundle::kMesh);
    Shader shader;
    vbotest::UseShaderChannels(shader, "Bind \"vertex\", vertex Bind \"texcoord\", texcoord0");
    Shader::s_CurrentShader = &shader;
    // Both ways of making channels owned are tried: true runs the reference walk, false writes the
    // mesh out.
    for (bool walk : {true, false}) {
        SCOPED_TRACE(walk ? "walked" : "written");
        RegisteredBundles bundles;
        testsupport::BundleWriter writer(id, bundle::kMesh);
        testsupport::MeshFixture fixture;
        fixture.vertices = {{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {2, 3, -1}};
        fixture.uv = {{0, 0}, {1.5f, 0}, {0, -2}, {0.25f, 0.75f}};
        fixture.indices = {0, 1, 2, 2, 1, 3};
        fixture.OneListSubMesh();
        fixture.bundled = ~0u;
        std::vector<UInt8> bytes = testsupport::WriteMeshStream(fixture, &writer);
        void* memory = bundles.Register(writer, id);
        Mesh& mesh = NewMesh();
        ASSERT_TRUE(ReadObjectFromVector(&mesh, bytes, 0));
        mesh.AwakeFromLoad(true);
        sdkctl_gx_reset();
        // The first draw leaves the shared buffer pointing into the bundle. Without it the second
        // draw would be the first upload and could not show that old addresses are replaced.
        DrawUtil::DrawMeshRaw(mesh, 0);
        ASSERT_EQ(Draws().size(), 1u);
        EXPECT_EQ(sdkctl_gx_state(Draws()[0].state_id)->array[GX_VA_POS].base,
                  mesh.GetVertices().data());

        if (walk) {
            std::set<SInt32> ids;
            // The walk is run for its effect on the arrays; the collected ids are not looked at.
            CollectPPtrs(mesh, &ids);
        } else {
            std::vector<UInt8> copy;
            WriteObjectToVector(mesh, &copy, 0);
        }
        ASSERT_TRUE(mesh.GetVertices().is_managed());
        ASSERT_TRUE(mesh.GetIndexBuffer().is_managed());
        // The walk makes the texture coordinates owned as well, while the writer leaves them
        // borrowed.
        ASSERT_EQ(mesh.GetUV().is_managed(), walk) << "the writer copies only what it must";
        // Only the walk allows this overwrite: after writing, the texture coordinates are still
        // read from the bundle, and the fill would spoil them.
        if (walk) // what the next level's bundle leaves there
            std::memset(memory, 0xEE, writer.Bytes().size());
        sdkctl_gx_reset();
        DrawUtil::DrawMeshRaw(mesh, 0);
        const std::vector<sdk_gx_draw> draws = Draws();
        ASSERT_EQ(draws.size(), 1u);
        const sdk_gx_state* state = sdkctl_gx_state(draws[0].state_id);
        // The owned array lies at another address than the one drawn before. Had the change of
        // ownership not marked the buffer for upload, the base would still be the bundle's.
        EXPECT_EQ(state->array[GX_VA_POS].base, mesh.GetVertices().data());
        EXPECT_EQ(state->array[GX_VA_TEX0].base, mesh.GetUV().data());
        ASSERT_EQ(draws[0].n, 6u);
        for (int i = 0; i < 6; ++i) {
            // The draw lists vertices after index lookup, so entry i is fixture vertex indices[i]:
            // entry 3 is vertex 2 and entry 5 is vertex 3.
            const UInt32 k = fixture.indices[size_t(i)];
            const sdk_gx_vertex& v = draws[0].v[i];
            EXPECT_EQ(Vector3f(v.pos[0], v.pos[1], v.pos[2]), fixture.vertices[k]) << i;
            EXPECT_EQ(v.tex[0][0], fixture.uv[k].x) << i;
            EXPECT_EQ(v.tex[0][1], fixture.uv[k].y) << i;
        }
    }
}

} // namespace
