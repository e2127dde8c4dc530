// Drawing a mesh's submeshes through its vertex buffer with the current shader.
#include "VBOFixture.h"

#include "core/math/Matrix4x4.h"
#include "core/math/Quaternion.h"
#include "gfx/GfxDevice.h"
#include "gfx/VBO.h"
#include "mesh/DrawUtil.h"
#include "mesh/Mesh.h"
#include "shaders/Shader.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Three submeshes over six vertices: a triangle, a strip of four and a triangle list of two.
class DrawUtilTest : public vbotest::DeviceTest {
protected:
    void SetUp() override {
        vbotest::DeviceTest::SetUp();
        m_Mesh.reset(new Mesh());
        const Vector3f positions[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0},
                                      {0, 1, 0}, {2, 0, 0}, {2, 1, 0}};
        ASSERT_TRUE(m_Mesh->SetVertices(positions, 6));
        m_Mesh->SetSubMeshCount(3);
        const UInt16 triangle[] = {0, 1, 2}, strip[] = {0, 1, 3, 2}, list[] = {1, 4, 5, 1, 5, 2};
        ASSERT_TRUE(m_Mesh->SetTriangles(triangle, 3, 0, false));
        ASSERT_TRUE(m_Mesh->SetTriangles(strip, 4, 1, true));
        ASSERT_TRUE(m_Mesh->SetTriangles(list, 6, 2, false));
        UInt32 missing = 0;
        m_VBO = m_Mesh->GetSharedVBO(1u << kShaderChannelVertex, missing);
        ASSERT_NE(m_VBO, nullptr);
        vbotest::UseShaderChannels(m_Shader, "Bind \"vertex\", vertex");
        Shader::s_CurrentShader = &m_Shader;
        Shader::s_CurrentSubshaderIndex = 0;
    }
    void TearDown() override {
        Shader::s_CurrentShader = nullptr;
        m_Mesh.reset(); // its buffer goes with it, before the device
        vbotest::DeviceTest::TearDown();
    }
    // The vertex counts of the draws so far.
    static std::vector<UInt32> DrawnCounts() {
        std::vector<UInt32> counts;
        for (const sdk_gx_draw& d : Draws())
            counts.push_back(d.valid ? d.n : 0);
        return counts;
    }

    std::unique_ptr<Mesh> m_Mesh;
    VBO* m_VBO = nullptr;
    Shader m_Shader;
};

TEST_F(DrawUtilTest, ASubmeshIndexPastTheLastDrawsTheLast) {
    struct Case {
        int subMesh;
        std::vector<UInt32> counts;
    } cases[] = {{0, {3}}, {1, {4}}, {2, {6}}, {3, {6}}, {1000, {6}}, {-1, {}}, {-7, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subMesh);
        sdkctl_gx_reset();
        DrawUtil::DrawVBOMeshRaw(*m_VBO, *m_Mesh, m_Shader, c.subMesh, 0);
        EXPECT_EQ(DrawnCounts(), c.counts);
    }
    std::vector<sdk_gx_draw> draws;
    sdkctl_gx_reset();
    m_Device->GetFrameStats().ResetFrame();
    DrawUtil::DrawVBOMeshRaw(*m_VBO, *m_Mesh, m_Shader, 1, 0);
    draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].prim, GX_TRIANGLESTRIP);
    EXPECT_FLOAT_EQ(draws[0].v[2].pos[1], 1.0f); // indices 0, 1, 3, 2 from byte 6
    EXPECT_EQ(m_Device->GetFrameStats().GetDrawStats().triangles, 2);
    EXPECT_EQ(m_Device->GetFrameStats().GetDrawStats().vertices, 6);
}

TEST_F(DrawUtilTest, AMeshWithoutSubmeshesOrWithoutShaderDrawsNothing) {
    Mesh empty;
    empty.SetSubMeshCount(0);
    DrawUtil::DrawVBOMeshRaw(*m_VBO, empty, m_Shader, 0, 0);
    DrawUtil::DrawMeshRaw(empty, 0);
    Shader::s_CurrentShader = nullptr;
    DrawUtil::DrawMeshRaw(*m_Mesh, 0);
    // Nor does a mesh whose shared buffer is not there (a mesh without indices).
    Shader::s_CurrentShader = &m_Shader;
    Mesh noBuffer;
    const Vector3f p[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    ASSERT_TRUE(noBuffer.SetVertices(p, 3));
    DrawUtil::DrawMeshRaw(noBuffer, 0);
    EXPECT_TRUE(Draws().empty());
}

TEST_F(DrawUtilTest, DrawMeshDrawsEverySubmeshInItsPlaceAndRestoresTheModelView) {
    float before[16];
    const float someView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1};
    m_Device->SetMatrix(someView);
    m_Device->GetMatrix(before);

    Matrix4x4f model;
    model.SetTranslate(Vector3f(3, 4, 5));
    DrawUtil::DrawMesh(*m_Mesh, model, -1);
    EXPECT_EQ(DrawnCounts(), (std::vector<UInt32>{3, 4, 6}));
    // Without a camera the view is the identity: the draws were made with the model matrix.
    const sdk_gx_state* state = sdkctl_gx_state(Draws()[0].state_id);
    ASSERT_NE(state, nullptr);
    EXPECT_FLOAT_EQ(state->posMtx[0][0][3], 3.0f);
    EXPECT_FLOAT_EQ(state->posMtx[0][1][3], 4.0f);
    EXPECT_FLOAT_EQ(state->posMtx[0][2][3], 5.0f);

    float after[16];
    m_Device->GetMatrix(after);
    EXPECT_EQ(std::memcmp(before, after, sizeof(before)), 0);
    EXPECT_FLOAT_EQ(sdkctl_gx_current_state()->posMtx[0][0][3], 7.0f);

    // One submesh by position and rotation.
    sdkctl_gx_reset();
    const float h = std::sqrt(0.5f); // a quarter turn about z
    DrawUtil::DrawMesh(*m_Mesh, Vector3f(1, 2, 3), Quaternionf(0, 0, h, h), 2);
    EXPECT_EQ(DrawnCounts(), (std::vector<UInt32>{6}));
    state = sdkctl_gx_state(Draws()[0].state_id);
    ASSERT_NE(state, nullptr);
    EXPECT_FLOAT_EQ(state->posMtx[0][2][3], 3.0f);
    EXPECT_NEAR(state->posMtx[0][0][1], -1.0f, 1e-6f);
    EXPECT_NEAR(state->posMtx[0][1][0], 1.0f, 1e-6f);
    m_Device->GetMatrix(after);
    EXPECT_EQ(std::memcmp(before, after, sizeof(before)), 0);
}

} // namespace
