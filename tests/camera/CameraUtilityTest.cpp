/*
 * Checks the free functions that turn points, rects and planes between world, clip and pixel
 * space. The pure math is tested with matrices built by hand, projecting and unprojecting through
 * one shared view setup that serves both perspective and orthographic cameras. The last tests need
 * a graphics device from the fixture: one reads back the matrices that reach GX, the other flips a
 * rect by the window height of a render manager placed in the context for that time.
 */
#include "GfxDeviceFixture.h"

#include "camera/CameraUtility.h"
#include "camera/RenderManager.h"
#include "core/ManagerContext.h"
#include "core/math/Matrix4x4.h"
#include "core/math/Plane.h"
#include "core/math/Quaternion.h"
#include "gfx/RenderTexture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Halves tell the rounding rules apart: rounding to even would turn 2.5 into 2, and adding 0.5 and
// taking the floor would turn -0.5 into 0.
TEST(CameraUtilityTest, RectfToViewportRoundsHalvesAwayFromZero) {
    int viewport[4];
    RectfToViewport(Rectf(0.5f, 1.5f, 2.5f, -0.5f), viewport);
    EXPECT_EQ(std::vector<int>(viewport, viewport + 4), (std::vector<int>{1, 2, 3, -1}));
}

// A camera at (1, 2, 10) turned a quarter about y, so it looks along -x in the world.
struct ViewSetup {
    Matrix4x4f cameraToWorld, worldToClip, clipToWorld;
    // The origin is not zero, so a conversion that drops the viewport's offset fails.
    int viewport[4] = {20, 10, 640, 480};

    explicit ViewSetup(bool orthographic) {
        const Vector3f position(1, 2, 10);
        const Quaternionf rotation = EulerToQuaternion(Vector3f(0, float(M_PI) * 0.5f, 0));
        cameraToWorld.SetTR(position, rotation);
        Matrix4x4f worldToCamera;
        // The view is built as the inverse of the same position and rotation, so it and
        // cameraToWorld undo each other.
        worldToCamera.SetTRInverse(position, rotation);
        Matrix4x4f projection;
        if (orthographic)
            projection.SetOrtho(-8, 8, -6, 6, 0.3f, 100);
        else
            projection.SetPerspective(60, 640.0f / 480.0f, 0.3f, 100);
        worldToClip = projection * worldToCamera;
        clipToWorld = worldToClip;
        InvertMatrix4x4_Full(worldToClip.GetPtr(), clipToWorld.GetPtr());
    }
    // Elements 8 to 10 are the camera's z axis in the world. The camera looks down its own -z,
    // hence the minus sign; here the result is (-1, 0, 0).
    Vector3f ViewDirection() const { return -Vector3f(cameraToWorld[8], cameraToWorld[9], cameraToWorld[10]); }
};

TEST(CameraUtilityTest, ProjectingThenUnprojectingGivesTheWorldPointBack) {
    for (bool orthographic : {false, true}) {
        SCOPED_TRACE(orthographic ? "orthographic" : "perspective");
        const ViewSetup v(orthographic);
        for (float depth : {0.5f, 3.0f, 40.0f}) {
            // sx and sy are positions from -1 to 1 across the viewport, scaled by its half size of
            // 320 by 240. For example, sx = -0.9 gives 20 + 0.1 * 320 = 52.
            for (float sx : {-0.9f, 0.0f, 0.7f}) {
                for (float sy : {-0.8f, 0.3f}) {
                    // A point at that place of the view and that depth.
                    Vector3f screen(v.viewport[0] + (1 + sx) * 320, v.viewport[1] + (1 + sy) * 240, depth);
                    Vector3f world, projected;
                    ASSERT_TRUE(CameraUnProject(screen, v.cameraToWorld, v.clipToWorld, v.viewport, world));
                    ASSERT_TRUE(CameraProject(world, v.cameraToWorld, v.worldToClip, v.viewport, projected));
                    EXPECT_NEAR(projected.x, screen.x, 1e-2f);
                    EXPECT_NEAR(projected.y, screen.y, 1e-2f);
                    // The allowed error grows with the depth, from 0.0015 at 0.5 to 0.041 at 40.
                    EXPECT_NEAR(projected.z, depth, 1e-3f * (1 + depth));
                }
            }
        }
    }
}

TEST(CameraUtilityTest, UnprojectingMeasuresDepthAlongTheViewAxis) {
    const ViewSetup v(false);
    const Vector3f camera = v.cameraToWorld.GetPosition();
    Vector3f corner;
    // (20, 10) is the viewport's low corner. Depth 10 counts along the view axis, so the point
    // itself lies about 13.9 from the camera.
    ASSERT_TRUE(CameraUnProject(Vector3f(20, 10, 10), v.cameraToWorld, v.clipToWorld, v.viewport, corner));
    EXPECT_NEAR(Dot(corner - camera, v.ViewDirection()), 10.0f, 1e-3f);
    EXPECT_GT(Magnitude(corner - camera), 10.5f) << "the ray to a corner is longer than the axis";
    Vector3f centre;
    // The middle of the viewport is (20 + 320, 10 + 240), where the ray and the view axis
    // coincide.
    ASSERT_TRUE(CameraUnProject(Vector3f(340, 250, 10), v.cameraToWorld, v.clipToWorld, v.viewport, centre));
    EXPECT_NEAR(Magnitude(centre - (camera + v.ViewDirection() * 10)), 0.0f, 1e-3f);
}

TEST(CameraUtilityTest, PointsThatCannotBeMappedFailWithZero) {
    const ViewSetup v(false);
    Vector3f out(7, 7, 7);
    // At the camera's own position the perspective w is 0, so there is nothing to divide by. The
    // sevens in out show that failure writes zero and does not leave the old value.
    EXPECT_FALSE(CameraProject(v.cameraToWorld.GetPosition(), v.cameraToWorld, v.worldToClip, v.viewport, out));
    EXPECT_EQ(out, Vector3f::zero);
    // Indices 2 and 3 are the viewport's width and height. With either at 0, a pixel cannot be
    // scaled back to clip space.
    for (int empty : {2, 3}) {
        int viewport[4] = {0, 0, 640, 480};
        viewport[empty] = 0;
        out = Vector3f(7, 7, 7);
        EXPECT_FALSE(CameraUnProject(Vector3f(5, 5, 10), v.cameraToWorld, v.clipToWorld, viewport, out));
        EXPECT_EQ(out, Vector3f::zero);
    }
}

TEST(CameraUtilityTest, ProjectionPlanesFaceIntoTheFrustum) {
    Matrix4x4f m;
    m.SetOrtho(-2, 2, -1, 1, 1, 11); // looks down -z from the origin
    Plane planes[6];
    ExtractProjectionPlanes(m, planes);
    // The planes come in the order left, right, bottom, top, near, far, with normals pointing
    // inwards. A point is inside where normal · point + d is positive: the near plane gives 6 - 1
    // = 5 at z = -6 and -0.5 at z = -0.5.
    const Vector3f normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}};
    const float distances[6] = {2, 2, 1, 1, -1, 11};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(Magnitude(planes[i].normal - normals[i]), 0.0f, 1e-5f);
        EXPECT_NEAR(planes[i].d, distances[i], 1e-4f);
    }
    const Vector3f inside(1.5f, -0.5f, -6), outside[] = {{-3, 0, -6}, {0, 1.5f, -6}, {0, 0, -0.5f}, {0, 0, -12}};
    for (const Plane& p : planes)
        EXPECT_GT(p.GetDistanceToPoint(inside), 0.0f);
    for (const Vector3f& o : outside) {
        int behind = 0;
        for (const Plane& p : planes)
            behind += p.GetDistanceToPoint(o) < 0.0f;
        // Each outside point crosses a single side, so a plane that is swapped or faces the wrong
        // way changes the count.
        EXPECT_EQ(behind, 1);
    }
    Plane nearPlane;
    ExtractProjectionNearPlane(m, &nearPlane);
    EXPECT_NEAR(nearPlane.d, -1.0f, 1e-4f);
}

TEST(CameraUtilityTest, ThePixelMatrixMapsTheRectToTheUnitCube) {
    Matrix4x4f m;
    CalcPixelMatrix(Rectf(10, 20, 300, 200), m);
    const Vector3f low = m.MultiplyPoint3(Vector3f(10, 20, 0));
    const Vector3f high = m.MultiplyPoint3(Vector3f(310, 220, 0));
    EXPECT_NEAR(low.x, -1, 1e-6f);
    EXPECT_NEAR(low.y, -1, 1e-6f);
    EXPECT_NEAR(high.x, 1, 1e-6f);
    EXPECT_NEAR(high.y, 1, 1e-6f);
    // The camera looks down -z, so a near distance of -1 is z = 1, behind the origin, and a far
    // distance of 100 is z = -100.
    EXPECT_NEAR(m.MultiplyPoint3(Vector3f(0, 0, 1)).z, -1, 1e-6f) << "near -1";
    EXPECT_NEAR(m.MultiplyPoint3(Vector3f(0, 0, -100)).z, 1, 1e-6f) << "far 100";
}

using CameraUtilityDeviceTest = gfxtest::GfxDeviceTest;

TEST_F(CameraUtilityDeviceTest, FullScreenOrthoIsTheUnitSquareWithIdentityModelView) {
    // A translation is loaded first, so the identity found later must come from the call and not
    // from an untouched device.
    Matrix4x4f moved;
    moved.SetTranslate(Vector3f(3, 4, 5));
    Device().SetMatrix(moved.GetPtr());
    LoadFullScreenOrthoMatrix();
    EXPECT_EQ(Device().GetProjectionMatrixType(), 1);
    float modelView[16];
    Device().GetMatrix(modelView);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(modelView[i], Matrix4x4f::identity[i]) << i;
    // What reaches GX: the ortho of [0, 1] x [0, 1] with depth -1 to 100, depth moved into GX's
    // -w..0 range.
    const float expected[4][4] = {{2, 0, 0, -1}, {0, 2, 0, -1}, {0, 0, -1.0f / 101, -100.0f / 101}, {0, 0, 0, 1}};
    EXPECT_EQ(Gx().projType, GX_ORTHOGRAPHIC);
    // In the depth row, z = 1 gives (-1 - 100) / 101 = -1 and z = -100 gives (100 - 100) / 101 =
    // 0, the two ends of GX's range.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(Gx().proj[r][c], expected[r][c], 1e-6f) << r << "," << c;
}

TEST_F(CameraUtilityDeviceTest, ScreenRectsFlipWithinTheWindowHeight) {
    RenderManager manager;
    manager.SetWindowRect(Rectf(0, 0, 640, 480.9f)); // the height is taken as a whole number
    SetManagerPtrInContext(ManagerContext::kRenderManager, &manager);
    int rect[4] = {0, 0, 640, 100};
    // The new y is the window height minus y and the rect's height: 480 - 0 - 100 = 380. Rounding
    // 480.9 up would give 381. A second flip gives 480 - 380 - 100 = 0.
    FlipScreenRectIfNeeded(Device(), rect);
    EXPECT_EQ(std::vector<int>(rect, rect + 4), (std::vector<int>{0, 380, 640, 100}));
    FlipScreenRectIfNeeded(Device(), rect);
    EXPECT_EQ(std::vector<int>(rect, rect + 4), (std::vector<int>{0, 0, 640, 100})) << "flipped back";
    // The manager is a local object, so the context must let go of it before the test returns.
    SetManagerPtrInContext(ManagerContext::kRenderManager, nullptr);
}

} // namespace
