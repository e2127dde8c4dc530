// Pictures drawn from a vertex buffer: two lit quads under a perspective camera, then fogged,
// checked on the embedded frame buffer against values worked out by hand.
#include "VBOFixture.h"

#include "camera/Camera.h"
#include "camera/RenderManager.h"
#include "core/ManagerContext.h"
#include "core/math/Matrix4x4.h"
#include "core/math/Quaternion.h"
#include "gfx/GfxDevice.h"
#include "gfx/VBO.h"
#include "mesh/DrawUtil.h"
#include "mesh/Mesh.h"
#include "shaders/Shader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The colours as the device hands them to GX: bytes.
float Byte(float f) {
    return std::floor(f * 255.0f + 0.5f) / 255.0f;
}

const float kAmbient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
const float kLight[4] = {0.6f, 0.8f, 1.0f, 1.0f};
const float kMaterial[4] = {1.0f, 0.5f, 0.8f, 1.0f};
const float kClear[4] = {0.0f, 0.25f, 0.5f, 1.0f};
const float kNear = 1.0f, kFar = 100.0f, kCameraZ = 5.0f;

// The camera sits at z = 5 looking down -z with a 60 degree vertical field of view over the
// 640 x 456 frame buffer. Quad A faces it at z = 0; quad B, nearer, is turned 60 degrees about
// y and covers A's right end.
class VertexBufferPicture : public vbotest::DeviceTest {
protected:
    void SetUp() override {
        vbotest::DeviceTest::SetUp();
        sdkctl_gx_set_pixels(1);
        // The object model is started by this program's environment.
        m_RenderManager =
            static_cast<RenderManager*>(Object::Produce(RenderManager::GetClassIDStatic()));
        ASSERT_NE(m_RenderManager, nullptr);
        SetManagerPtrInContext(ManagerContext::kRenderManager, m_RenderManager);
        Matrix4x4f view;
        view.SetTranslate(Vector3f(0, 0, -kCameraZ));
        m_Camera.SetWorldToCameraMatrix(view);
        m_Camera.SetNear(kNear);
        m_Camera.SetFar(kFar);
        Matrix4x4f projection;
        projection.SetPerspective(60.0f, 640.0f / 456.0f, kNear, kFar);
        m_Camera.SetProjectionMatrix(projection);
        m_RenderManager->SetCurrentCamera(&m_Camera);

        BuildQuads();
        vbotest::UseShaderChannels(m_Shader, "Bind \"vertex\", vertex Bind \"normal\", normal");
        Shader::s_CurrentShader = &m_Shader;
    }
    void TearDown() override {
        Shader::s_CurrentShader = nullptr;
        m_RenderManager->SetCurrentCamera(nullptr);
        SetManagerPtrInContext(ManagerContext::kRenderManager, nullptr);
        DestroyObject(m_RenderManager);
        m_Mesh.reset(); // its buffer goes with it, before the device
        vbotest::DeviceTest::TearDown();
    }

    void BuildQuads() {
        const float c = 0.5f, s = std::sqrt(3.0f) / 2.0f; // cos and sin of 60 degrees
        // B: centre (0.8, 0, 1), half width 0.6 along (cos 60, 0, -sin 60), normal (s, 0, c).
        const float bx = 0.6f * c, bz = 0.6f * s;
        const Vector3f positions[] = {{0.8f - bx, -1, 1 + bz},
                                      {0.8f + bx, -1, 1 - bz},
                                      {0.8f + bx, 1, 1 - bz},
                                      {0.8f - bx, 1, 1 + bz},
                                      // A: x from -1.5 to 1.2 at z = 0, facing the camera.
                                      {-1.5f, -1, 0},
                                      {1.2f, -1, 0},
                                      {1.2f, 1, 0},
                                      {-1.5f, 1, 0}};
        const Vector3f normals[] = {{s, 0, c}, {s, 0, c}, {s, 0, c}, {s, 0, c},
                                    {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
        m_Mesh.reset(new Mesh());
        ASSERT_TRUE(m_Mesh->SetVertices(positions, 8));
        ASSERT_TRUE(m_Mesh->SetNormals(normals, 8));
        // Submesh 0 is the nearer quad B, drawn first: the depth test keeps it.
        m_Mesh->SetSubMeshCount(2);
        const UInt16 b[] = {0, 1, 2, 0, 2, 3}, a[] = {4, 5, 6, 4, 6, 7};
        ASSERT_TRUE(m_Mesh->SetTriangles(b, 6, 0, false));
        ASSERT_TRUE(m_Mesh->SetTriangles(a, 6, 1, false));
    }

    // Camera, projection, one directional light shining down the view axis, the colours.
    void SetUpScene() {
        m_Device->SetProjectionMatrix(m_Camera.GetProjectionMatrix().GetPtr(), false);
        m_Device->Clear(true, true, kClear, 1.0f);
        m_Device->SetDepthParams(kDepthWriteOn, kFuncLEqual);
        m_Device->SetCulling(kCullOff);
        m_Device->SetAmbient(kAmbient);
        m_Device->SetMaterial(kMaterial, kMaterial, kMaterial, kMaterial, 0.0f);
        m_Device->SetColorMaterial(kColorMatDisabled);
        GfxVertexLight light;
        std::memset(&light, 0, sizeof(light));
        const float direction[4] = {0, 0, -1, 0};
        std::memcpy(light.position, direction, sizeof(direction));
        std::memcpy(light.color, kLight, sizeof(kLight));
        light.spotAngle = -1.0f;
        m_Device->SetLight(0, light, false);
        m_Device->EnableLight(0);
        m_Device->SetLighting(true, false);
    }

    // The screen pixel of a world point.
    static void Project(float x, float y, float z, int& px, int& py) {
        const float f = 1.0f / std::tan(30.0f * 3.14159265f / 180.0f);
        const float depth = kCameraZ - z;
        const float ndcX = f / (640.0f / 456.0f) * x / depth, ndcY = f * y / depth;
        px = int((ndcX + 1.0f) * 0.5f * 640.0f);
        py = int((1.0f - ndcY) * 0.5f * 456.0f);
    }
    static void ExpectPixel(int x, int y, const float expected[3], const char* what) {
        int rgb[4];
        EfbPixel(x, y, rgb);
        for (int i = 0; i < 3; ++i)
            EXPECT_LE(std::abs(rgb[i] - int(std::lround(expected[i] * 255.0f))), 2)
                << what << " at " << x << ", " << y << " channel " << i << ": " << rgb[i] << " for "
                << expected[i] * 255.0f;
    }
    // material x clamp(ambient + light x n.l), from the bytes GX gets.
    static void Lit(float nDotL, float out[3]) {
        for (int i = 0; i < 3; ++i)
            out[i] =
                Byte(kMaterial[i]) * std::min(1.0f, Byte(kAmbient[i]) + Byte(kLight[i]) * nDotL);
    }

    RenderManager* m_RenderManager = nullptr;
    Camera m_Camera;
    std::unique_ptr<Mesh> m_Mesh;
    Shader m_Shader;
};

TEST_F(VertexBufferPicture, LitQuadsShowTheirDiffuseLightAndTheNearerOne) {
    SetUpScene();
    DrawUtil::DrawMesh(*m_Mesh, Matrix4x4f::identity, -1);
    ASSERT_EQ(Draws().size(), 2u);
    ASSERT_TRUE(Problems().empty()) << Problems()[0];

    int ax, ay, bx, by, ox, oy;
    Project(-0.5f, 0, 0, ax, ay);    // A alone
    Project(0.8f, 0, 1, bx, by);     // B's centre, in front of A's right end
    Project(-2.5f, 1.5f, 0, ox, oy); // neither
    float facing[3], tilted[3];
    Lit(1.0f, facing);
    Lit(0.5f, tilted);
    ExpectPixel(ax, ay, facing, "quad A");
    ExpectPixel(bx, by, tilted, "quad B over A");
    ExpectPixel(ox, oy, kClear, "the clear colour");
    // Hand-worked: A is (0.8, 0.5, 0.8), B (0.5, 0.3, 0.56), each within rounding.
    EXPECT_NEAR(facing[0], 0.8f, 0.005f);
    EXPECT_NEAR(tilted[2], 0.56f, 0.005f);
}

TEST_F(VertexBufferPicture, ExponentialFogBlendsByTheEyeDepth) {
    SetUpScene();
    const float density = 0.1f;
    const float fogColor[4] = {0.2f, 0.4f, 1.0f, 1.0f};
    m_Device->EnableFog(kFogExp, 0.0f, 0.0f, density, fogColor);
    DrawUtil::DrawMesh(*m_Mesh, Matrix4x4f::identity, 1); // quad A alone, at eye depth 5
    ASSERT_EQ(Draws().size(), 1u);

    int ax, ay;
    Project(-0.5f, 0, 0, ax, ay);
    float lit[3], expected[3];
    Lit(1.0f, lit);
    const float f = 1.0f - std::exp(-density * kCameraZ);
    for (int i = 0; i < 3; ++i)
        expected[i] = (1.0f - f) * lit[i] + f * Byte(fogColor[i]);
    ExpectPixel(ax, ay, expected, "fogged quad A");
}

} // namespace
