/*
 * Converts between world space, viewport pixels and clip space for cameras, and for drawing in
 * pixels or over the full screen. CameraProject and CameraUnProject undo each other and measure z
 * along the view axis, not as clip depth. The plane functions read frustum planes from matrix
 * rows. The orthographic functions build a matrix, shift it by half a texel where the device asks
 * for it, and load it as the projection.
 */
#include "camera/CameraUtility.h"

#include "camera/RenderManager.h"
#include "core/math/FloatConversion.h"
#include "core/math/Matrix4x4.h"
#include "core/math/Plane.h"
#include "gfx/GfxDevice.h"
#include "gfx/RenderTexture.h"
#include "platform/wii/ScreenManager.h"

#include <algorithm>
#include <cmath>

void RectfToViewport(const Rectf& rect, int viewport[4]) {
    viewport[0] = RoundfToInt(rect.x);
    viewport[1] = RoundfToInt(rect.y);
    viewport[2] = RoundfToInt(rect.width);
    viewport[3] = RoundfToInt(rect.height);
}

namespace {

Vector3f ColumnOf(const Matrix4x4f& m, int column) {
    return Vector3f(m[column * 4], m[column * 4 + 1], m[column * 4 + 2]);
}

// A bottom row other than (0, 0, 0, 1).
bool IsPerspective(const Matrix4x4f& m) {
    return m[3] != 0.0f || m[7] != 0.0f || m[11] != 0.0f || m[15] != 1.0f;
}

// Matrices are stored by column, so m[3], m[7], m[11] and m[15] form the fourth row. A point is
// inside when -w <= x <= w, and likewise for y and z, which makes each plane that row plus or
// minus the axis row.
void SetPlaneFromRows(const Matrix4x4f& m, int row, float sign, Plane& plane) {
    plane.SetABCD(m[3] + sign * m[row], m[7] + sign * m[4 + row], m[11] + sign * m[8 + row],
                  m[15] + sign * m[12 + row]);
}

} // namespace

bool CameraProject(const Vector3f& point, const Matrix4x4f& cameraToWorld,
                   const Matrix4x4f& worldToClip, const int viewport[4], Vector3f& out) {
    Vector3f clip;
    if (!worldToClip.PerspectiveMultiplyPoint3(point, clip)) {
        out = Vector3f::zero;
        return false;
    }
    const Vector3f cameraPosition = ColumnOf(cameraToWorld, 3);
    const Vector3f viewDirection = -ColumnOf(cameraToWorld, 2);
    // Clip -1..1 becomes the viewport's span: with x 100 and width 640, clip 0 gives 100 + 1 * 640
    // * 0.5 = 420.
    out.x = float(viewport[0]) + (1.0f + clip.x) * float(viewport[2]) * 0.5f;
    out.y = float(viewport[1]) + (1.0f + clip.y) * float(viewport[3]) * 0.5f;
    out.z = Dot(point - cameraPosition, viewDirection);
    return true;
}

bool CameraUnProject(const Vector3f& screenPoint, const Matrix4x4f& cameraToWorld,
                     const Matrix4x4f& clipToWorld, const int viewport[4], Vector3f& out) {
    // Cleared before screenPoint is read, so out must be a different object; the early returns
    // below rely on the zero.
    out = Vector3f::zero;
    // A viewport without area has no point to find; dividing by it would give NaNs that pass
    // the distance test below.
    if (viewport[2] == 0 || viewport[3] == 0)
        return false;
    // Undoes CameraProject's mapping: pixel 420 in a viewport at 100, 640 wide, gives 2 * 320 /
    // 640 - 1 = 0. Depth 0.95 only picks a point on the pixel's line.
    const Vector3f normalized(2.0f * (screenPoint.x - float(viewport[0])) / float(viewport[2]) - 1.0f,
                              2.0f * (screenPoint.y - float(viewport[1])) / float(viewport[3]) - 1.0f,
                              0.95f);
    Vector3f world;
    if (!clipToWorld.PerspectiveMultiplyPoint3(normalized, world))
        return false;
    const Vector3f cameraPosition = ColumnOf(cameraToWorld, 3);
    const Vector3f viewDirection = -ColumnOf(cameraToWorld, 2);
    const float d = Dot(world - cameraPosition, viewDirection);
    // The negated >= also refuses a NaN distance.
    if (!(std::fabs(d) >= 1e-6f))
        return false;
    // Perspective lines meet at the camera, so the offset is scaled: d 50 and z 10 end a fifth of
    // the way to world. Orthographic lines run parallel to the view axis, so the point slides
    // along it.
    if (IsPerspective(clipToWorld))
        out = cameraPosition + (world - cameraPosition) * (screenPoint.z / d);
    else
        out = world - viewDirection * (d - screenPoint.z);
    return true;
}

void ExtractProjectionPlanes(const Matrix4x4f& m, Plane planes[6]) {
    SetPlaneFromRows(m, 0, 1.0f, planes[0]);
    SetPlaneFromRows(m, 0, -1.0f, planes[1]);
    SetPlaneFromRows(m, 1, 1.0f, planes[2]);
    SetPlaneFromRows(m, 1, -1.0f, planes[3]);
    SetPlaneFromRows(m, 2, 1.0f, planes[4]);
    SetPlaneFromRows(m, 2, -1.0f, planes[5]);
}

void ExtractProjectionNearPlane(const Matrix4x4f& m, Plane* plane) { SetPlaneFromRows(m, 2, 1.0f, *plane); }

void CalcPixelMatrix(const Rectf& rect, Matrix4x4f& m) {
    m.SetOrtho(rect.x, rect.x + rect.width, rect.y, rect.y + rect.height, -1.0f, 100.0f);
}

void GetHalfTexelOffsets(float& x, float& y) {
    x = y = 0.0f;
    if (!GetGfxDevice().UsesHalfTexelOffset())
        return;
    x = y = 0.5f;
    if (!RenderTexture::GetActive())
        y = -y;
}

void ApplyTexelOffsetsToPixelMatrix(bool flipY, Matrix4x4f& m) {
    float x, y;
    GetHalfTexelOffsets(x, y);
    if (flipY)
        y = -y;
    // Acts as if every x were x pixels smaller: at width 640 m[0] is 2 / 640, so half a texel
    // moves clip x by 0.0015625.
    m[12] -= x * m[0];
    m[13] -= y * m[5];
}

void LoadPixelMatrix(const Rectf& rect, GfxDevice& device, bool setIdentityModelView, bool flipY) {
    Matrix4x4f m;
    CalcPixelMatrix(rect, m);
    ApplyTexelOffsetsToPixelMatrix(flipY, m);
    device.SetProjectionMatrix(m.GetPtr(), true);
    if (setIdentityModelView)
        device.SetIdentityMatrix();
}

void LoadFullScreenOrthoMatrix() {
    GfxDevice& device = GetGfxDevice();
    float x = 0.0f, y = 0.0f;
    if (device.UsesHalfTexelOffset()) {
        const RenderManager* manager = GetRenderManagerPtr();
        const int* viewport = manager ? manager->GetCurrentViewport() : nullptr;
        // The projection is one unit wide, so half a pixel is 0.5 / width; a missing or empty
        // viewport gives no shift.
        x = viewport && viewport[2] != 0 ? 0.5f / float(viewport[2]) : 0.0f;
        y = viewport && viewport[3] != 0 ? 0.5f / float(viewport[3]) : 0.0f;
        if (!RenderTexture::GetActive())
            y = -y;
    }
    Matrix4x4f m;
    m.SetOrtho(x, 1.0f + x, y, 1.0f + y, -1.0f, 100.0f);
    device.SetProjectionMatrix(m.GetPtr(), true);
    device.SetIdentityMatrix();
}

void FlipScreenRectIfNeeded(const GfxDevice& device, int rect[4]) {
    if (RenderTexture::GetActive())
        return;
    if (device.UsesFlippedScreenRects() && !device.GetInvertProjectionMatrix())
        return;
    const RenderManager* manager = GetRenderManagerPtr();
    const int windowHeight =
        manager ? int(manager->GetWindowRect().height) : GetScreenManager().GetHeight();
    // In a window 448 high, y 100 and height 48 give a = 348 and b = 300, so y becomes 300 and the
    // height stays 48. Taking min and max makes a negative height positive.
    const int a = windowHeight - rect[1];
    const int b = windowHeight - (rect[1] + rect[3]);
    rect[1] = std::min(a, b);
    rect[3] = std::max(a, b) - std::min(a, b);
}
