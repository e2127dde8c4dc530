/*
 * Builds small meshes and shader text for drawing tests, reads back the colours that were drawn
 * and supplies an image filter that tints. The pixel reads at world points share one path: the
 * camera turns the point into a screen point, which is scaled to the frame buffer and flipped to
 * rows counted from the top, and the red, green and blue bytes found there are returned as ints
 * for ExpectColor. The meshes are handed out as raw pointers that nothing here keeps or frees.
 */
#include "PictureSupport.h"

#include "camera/Camera.h"
#include "camera/CameraUtility.h"
#include "gfx/GfxDevice.h"
#include "gfx/RenderTexture.h"
#include "shaders/Material.h"
#include "shaders/PropertySheet.h"
#include "shaders/Tintora.h"
#include "core/math/Vector2.h"
#include "mesh/Mesh.h"
#include "platform/wii/ScreenManager.h"
#include "platform/wii/WiiDeviceContext.h"

#include <sdk/sdkctl_gx.h>
#include <sdk/sdkctl_vi.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace cameratest {

const char* const kTexturedShaderText =
    "Shader \"Textured\" { Properties { _MainTex (\"T\", 2D) = \"white\" { } } "
    "SubShader { Pass { SetTexture [_MainTex] { combine texture } } } }";

std::string ColorShaderText(const char* name, const char* color) {
    return std::string("Shader \"") + name + "\" { SubShader { Pass { Color " + color + " } } }";
}

Mesh* MakeQuadMesh() {
    Mesh* mesh = new Mesh();
    mesh->SetName("Quad");
    const Vector3f p[] = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}};
    const Vector3f n[] = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
    const Vector2f uv[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // EXPECT rather than ASSERT, because gtest's ASSERT macros compile only in functions that
    // return void.
    EXPECT_TRUE(mesh->SetVertices(p, 4));
    EXPECT_TRUE(mesh->SetNormals(n, 4));
    EXPECT_TRUE(mesh->SetUV(uv, 4));
    // The first six indices wind clockwise seen from -z and the last six repeat the two triangles
    // reversed, so back-face culling cannot hide the quad from either side.
    const UInt16 both[] = {0, 2, 1, 0, 3, 2, 0, 1, 2, 0, 2, 3};
    EXPECT_TRUE(mesh->SetTriangles(both, 12, 0, false));
    mesh->RecalculateBounds();
    return mesh;
}

Mesh* MakeCubeMesh() {
    Mesh* mesh = new Mesh();
    mesh->SetName("Cube");
    // Per face: the normal, then two axes whose cross product is the normal.
    const Vector3f axes[6][3] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};
    std::vector<Vector3f> positions, normals;
    std::vector<UInt16> triangles;
    // Corners are not shared between faces, which keeps the normals flat: 6 * 4 = 24 vertices and
    // 36 indices. For the first face, corner 1 has a = 0.5 and b = -0.5 and lands at (0.5, 0.5,
    // -0.5).
    for (const auto& face : axes) {
        const UInt16 first = UInt16(positions.size());
        for (int corner = 0; corner < 4; ++corner) {
            const float a = corner & 1 ? 0.5f : -0.5f, b = corner & 2 ? 0.5f : -0.5f;
            positions.push_back(face[0] * 0.5f + face[1] * a + face[2] * b);
            normals.push_back(face[0]);
        }
        // Clockwise seen from outside: front faces face along the normal.
        triangles.insert(triangles.end(), {first, UInt16(first + 1), UInt16(first + 2), UInt16(first + 2),
                                           UInt16(first + 1), UInt16(first + 3)});
    }
    EXPECT_TRUE(mesh->SetVertices(positions.data(), UInt32(positions.size())));
    EXPECT_TRUE(mesh->SetNormals(normals.data(), int(normals.size())));
    EXPECT_TRUE(mesh->SetTriangles(triangles.data(), UInt32(triangles.size()), 0, false));
    mesh->RecalculateBounds();
    return mesh;
}

namespace {
// The frame-buffer pixel (x from the left, y from the top) under the world point, for a frame
// buffer of that size.
void FramePoint(const Camera& camera, const Vector3f& world, int width, int height, int& x, int& y) {
    // Screen points count y upwards from the bottom. With a frame 480 high and a screen manager
    // height of 240, screen y 60 scales to 120 and becomes row 360. Nothing is clamped, so the
    // point must project inside the frame.
    const Vector3f screen = camera.WorldToScreenPoint(world);
    const float sx = float(width) / float(GetScreenManager().GetWidth());
    const float sy = float(height) / float(GetScreenManager().GetHeight());
    x = int(screen.x * sx);
    y = int(float(height) - screen.y * sy);
}
} // namespace

std::vector<int> EfbPixelAt(const Camera& camera, const Vector3f& world) {
    const GXRenderModeObj* mode = wii::GetFramebufferInfo();
    int x = 0, y = 0;
    FramePoint(camera, world, mode->fbWidth, mode->efbHeight, x, y);
    // Rows are SDK_GX_EFB_WIDTH pixels apart, not fbWidth; using the mode's width as the stride
    // would read the wrong row whenever the two differ.
    const u8* p = sdkctl_gx_efb() + (size_t(y) * SDK_GX_EFB_WIDTH + size_t(x)) * 4;
    return {p[0], p[1], p[2]};
}

std::vector<int> FramePixel(const sdk_vi_frame& frame, int x, int y) {
    const u8* p = frame.rgba + (size_t(y) * frame.width + size_t(x)) * 4;
    return {p[0], p[1], p[2]};
}

std::vector<int> FramePixelAt(const sdk_vi_frame& frame, const Camera& camera, const Vector3f& world) {
    int x = 0, y = 0;
    FramePoint(camera, world, int(frame.width), int(frame.height), x, y);
    return FramePixel(frame, x, y);
}

void ExpectColor(const std::vector<int>& got, const std::vector<int>& want, int tolerance, const char* what) {
    for (int i = 0; i < 3; ++i)
        EXPECT_LE(std::abs(got[i] - want[i]), tolerance) << what << " channel " << i << ": " << got[i];
}

// The colour is spliced into the shader text, so it must carry its own brackets. ZTest Always and
// Cull Off let the quad cover the target whatever depth or winding it meets, and ZWrite Off leaves
// the depth buffer as it was.
TintFilter::TintFilter(const char* color, int sortIndex)
    : m_Material(Kelvo::Material::CreateMaterial(
          (std::string("Shader \"Test/Tint\" { SubShader { Pass { ZTest Always Cull Off ZWrite Off "
                       "SetTexture [_TintSource] { constantColor ") +
           color + " combine texture * constant } } } }")
              .c_str(),
          0)),
      m_SortIndex(sortIndex) {}

TintFilter::~TintFilter() { DestroyObject(m_Material); }

void TintFilter::RenderImageFilter(RenderTexture* source, RenderTexture* destination) {
    RenderTexture::SetActive(destination);
    // The shader declares no property of this name, so the source reaches it as a global one.
    source->SetGlobalProperty(Tintora::Property("_TintSource"));
    GfxDevice& device = GetGfxDevice();
    device.PushMVPMatrices();
    LoadFullScreenOrthoMatrix();
    ASSERT_TRUE(m_Material->SetPass(0));
    device.ImmediateBegin(kPrimitiveQuads);
    // The corners serve as both positions and texture coordinates, which maps the source one to
    // one onto the target. Each coordinate is set before the vertex it belongs to.
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& corner : corners) {
        device.ImmediateTexCoordAll(corner[0], corner[1], 0.0f);
        device.ImmediateVertex(corner[0], corner[1], 0.0f);
    }
    device.ImmediateEnd();
    device.PopMVPMatrices();
}

} // namespace cameratest
