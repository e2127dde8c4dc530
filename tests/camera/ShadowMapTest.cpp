// Shadow map calculations: cascade splits, map sizes, the memory fit and the shadow cameras of
// the three light types.
#include "LightFixture.h"

#include "camera/Light.h"
#include "camera/Shadows.h"
#include "core/math/HullObject.h"
#include "core/math/Quaternion.h"
#include "gfx/GraphicsCaps.h"
#include "shaders/PropertySheet.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using lighttest::ExpectNear;

// Gives each test camera parameters with known geometry and lets it change gGraphicsCaps freely.
// The capabilities are global, so the copy taken in SetUp is put back in TearDown; without that,
// limits set by one test would leak into the next.
class ShadowMapTest : public lighttest::LightFixture {
protected:
    void SetUp() override {
        LightFixture::SetUp();
        // Taken after the base set-up, so the copy includes whatever that set-up left in the
        // capabilities. TearDown undoes the two steps in the opposite order.
        m_SavedCaps = gGraphicsCaps;
    }
    void TearDown() override {
        gGraphicsCaps = m_SavedCaps;
        LightFixture::TearDown();
    }

    // An orthographic camera at the origin looking down -Z, one world unit per pixel over a
    // 640 x 480 viewport.
    static ShadowCameraParams OrthoParams() {
        ShadowCameraParams p;
        Matrix4x4f projection;
        projection.SetOrtho(-320.0f, 320.0f, -240.0f, 240.0f, 0.1f, 1000.0f);
        p.worldToClip = projection;
        // The camera sits unrotated at the origin, so the projection alone is the whole
        // world-to-clip matrix. clipToWorld must be its inverse, because frustum corners are
        // computed from it.
        InvertMatrix4x4_Full(p.worldToClip.GetPtr(), p.clipToWorld.GetPtr());
        p.viewPos = Vector3f::zero;
        p.viewDir = Vector3f(0.0f, 0.0f, -1.0f);
        p.nearClip = 0.1f;
        p.farClip = 1000.0f;
        p.shadowDistance = 100.0f;
        p.viewWidth = 640.0f;
        p.viewHeight = 480.0f;
        p.cullingMask = ~0u;
        return p;
    }

    // A perspective camera at the origin looking down -Z (60 degrees, 4:3, 0.3..1000).
    static ShadowCameraParams PerspectiveParams(int splits) {
        // Starts from the orthographic values and replaces what differs; the far plane stays at
        // 1000 and the viewport at 640 x 480. Both matrices have to be replaced together, or the
        // frustum corners would not match the projection.
        ShadowCameraParams p = OrthoParams();
        Matrix4x4f projection;
        projection.SetPerspective(60.0f, 640.0f / 480.0f, 0.3f, 1000.0f);
        p.worldToClip = projection;
        InvertMatrix4x4_Full(p.worldToClip.GetPtr(), p.clipToWorld.GetPtr());
        p.nearClip = 0.3f;
        p.shadowDistance = 50.0f;
        p.splitCount = splits;
        // The splits cover the near plane to the shadow distance, 0.3 to 50, not the whole depth
        // of the camera. Change either value and this call must be repeated.
        CalculatePSSMDistances(p.nearClip, p.shadowDistance, splits, p.splitDistances, p.splitFractions);
        return p;
    }

    // Rotation that turns the light's +Z towards -Z (facing the orthographic camera's view).
    static Quaternionf FacingAway() { return Quaternionf(0.0f, 1.0f, 0.0f, 0.0f); }

    GraphicsCaps m_SavedCaps;
};

// Each split is twice as deep as the one before. For four splits the range 1..151 is 150 long and
// is shared as 1 + 2 + 4 + 8 = 15 parts of 10, giving borders at 11, 31, 71 and 151. Fractions
// measure the same borders within the range, so (31 - 1) / 150 is 3/15. Two splits share it as 1 +
// 2 parts of 50.
TEST(ShadowSplitsTest, DistancesAndFractionsByCount) {
    struct Case {
        int count;
        int used; // entries filled: used + 1
        float distances[5];
        float fractions[5];
    };
    const Case cases[] = {
        {1, 1, {1, 151}, {0, 1}},
        {2, 2, {1, 51, 151}, {0, 1.0f / 3.0f, 1}},
        {4, 4, {1, 11, 31, 71, 151}, {0, 1.0f / 15.0f, 3.0f / 15.0f, 7.0f / 15.0f, 1}},
        // Other counts round down; nothing is written past the five entries.
        {3, 2, {1, 51, 151}, {0, 1.0f / 3.0f, 1}},
        {5, 4, {1, 11, 31, 71, 151}, {0, 1.0f / 15.0f, 3.0f / 15.0f, 7.0f / 15.0f, 1}},
        {64, 4, {1, 11, 31, 71, 151}, {0, 1.0f / 15.0f, 3.0f / 15.0f, 7.0f / 15.0f, 1}},
        {0, 1, {1, 151}, {0, 1}},
        {-3, 1, {1, 151}, {0, 1}},
    };
    for (const Case& c : cases) {
        // The arrays are longer than the five entries a caller provides at most, and the filler
        // -99 is no valid result. A write past the last border, for instance with a count of 64,
        // therefore shows up in the second loop.
        float distances[8], fractions[8];
        for (int i = 0; i < 8; ++i)
            distances[i] = fractions[i] = -99.0f;
        CalculatePSSMDistances(1.0f, 151.0f, c.count, distances, fractions);
        for (int i = 0; i <= c.used; ++i) {
            EXPECT_NEAR(distances[i], c.distances[i], 1e-3f) << c.count << " entry " << i;
            EXPECT_NEAR(fractions[i], c.fractions[i], 1e-6f) << c.count << " entry " << i;
        }
        for (int i = c.used + 1; i < 8; ++i) {
            EXPECT_EQ(distances[i], -99.0f) << c.count << " entry " << i;
            EXPECT_EQ(fractions[i], -99.0f) << c.count << " entry " << i;
        }
    }
}

TEST(ShadowSplitsTest, NextPowerOfTwo) {
    // Powers of two return themselves and other values go up, so 1025 becomes 2048 while 65536
    // stays. Zero stays zero rather than becoming 1.
    const unsigned long cases[][2] = {{0, 0},    {1, 1},       {2, 2},       {3, 4},
                                      {16, 16},  {17, 32},     {1216, 2048}, {1025, 2048},
                                      {65536, 65536}};
    for (const auto& c : cases)
        EXPECT_EQ(NextPowerOfTwo(c[0]), c[1]) << c[0];
}

TEST_F(ShadowMapTest, MapSizeByLightTypeCoverageShiftAndDevice) {
    struct Case {
        const char* what;
        int type;
        Vector3f position;
        bool facingAway;
        float range;
        float spotAngle;
        int shift;
        float videoMemory;
        int maxRenderTexture;
        int maxCubemap;
        int expected;
    };
    // A spot angle whose base half-size is half the range: it covers range pixels across.
    const float halfAngle = 2.0f * std::atan(0.5f) * 180.0f / kPI;
    // With this spot angle the cone is as wide as its range, and one unit is one pixel, so ranges
    // of 10, 100 and 200 give maps of 16, 128 and, before its shift, 256. The directional rows
    // show the order of steps: 2048 shifted by 2 is 512, which passes the limit of 1024; limiting
    // first would have left 256. A point light's lower bound of 16 holds even when the cube map
    // limit is zero.
    const Case cases[] = {
        {"directional 640x480: 2048 clamped", kLightDirectional, Vector3f::zero, true, 10, 30, 0, 32, 1024, 0, 1024},
        {"directional, large memory", kLightDirectional, Vector3f::zero, true, 10, 30, 0, 512, 4096, 0, 2048},
        {"directional, shift 2", kLightDirectional, Vector3f::zero, true, 10, 30, 2, 32, 1024, 0, 512},
        {"spot covering 10 pixels", kLightSpot, Vector3f(0, 0, -20), true, 10, halfAngle, 0, 32, 1024, 0, 16},
        {"spot covering 100 pixels", kLightSpot, Vector3f(0, 0, -20), true, 100, halfAngle, 0, 32, 1024, 0, 128},
        {"spot 256, shift 2", kLightSpot, Vector3f(0, 0, -20), true, 200, halfAngle, 2, 32, 1024, 0, 64},
        {"spot wholly behind the near plane", kLightSpot, Vector3f(0, 0, 50), false, 10, 60, 0, 32, 1024, 0, 16},
        {"point, no cube maps", kLightPoint, Vector3f(0, 0, -300), true, 100, 30, 0, 32, 1024, 0, 0},
        {"point below the lower bound", kLightPoint, Vector3f(0, 0, -300), true, 5, 30, 0, 32, 1024, 0, 16},
        {"point with cube maps", kLightPoint, Vector3f(0, 0, -300), true, 100, 30, 0, 32, 1024, 512, 128},
        {"unknown light type", 7, Vector3f::zero, true, 10, 30, 0, 32, 1024, 0, 128},
    };
    for (const Case& c : cases) {
        gGraphicsCaps.videoMemoryMB = c.videoMemory;
        gGraphicsCaps.maxRenderTextureSize = c.maxRenderTexture;
        gGraphicsCaps.numberC = c.maxCubemap;
        // The light is created with a known type and switched to 7 afterwards, so the unknown
        // value reaches only the size calculation.
        Light& light = MakeLight(c.type == 7 ? kLightPoint : c.type, c.position,
                                 c.facingAway ? FacingAway() : Quaternionf(0, 0, 0, 1));
        light.SetType(c.type);
        light.SetRange(c.range);
        light.SetSpotAngle(c.spotAngle);
        // Fresh parameters for each row keep one row's shift from carrying over to the next.
        ShadowCameraParams params = OrthoParams();
        params.resolutionShift = c.shift;
        EXPECT_EQ(CalculateShadowMapSize(params, &light), c.expected) << c.what;
    }
}

TEST_F(ShadowMapTest, ScreenBoundsOfASpotLight) {
    // The light faces the same way as the camera from z = -20, so its cone ends at z = -120, well
    // inside the far plane. There it is 100 units wide and high, hence 100 pixels each way. The
    // sideways offset of 10 moves the bounds but must not change their size.
    Light& light = MakeLight(kLightSpot, Vector3f(10, 0, -20), FacingAway());
    light.SetRange(100.0f);
    light.SetSpotAngle(2.0f * std::atan(0.5f) * 180.0f / kPI);
    float width = 0, height = 0;
    CalculateLightScreenBounds(OrthoParams(), light, width, height);
    EXPECT_NEAR(width, 100.0f, 0.05f);
    EXPECT_NEAR(height, 100.0f, 0.05f);
    // A resolution shift from an unclamped light setting stays within 0..2.
    ShadowCameraParams params = OrthoParams();
    params.resolutionShift = -3;
    // A shift of -3 counts as 0 and leaves the full 128; a shift of 9 counts as 2 and gives 128 /
    // 4 = 32.
    EXPECT_EQ(CalculateShadowMapSize(params, &light), 128);
    params.resolutionShift = 9;
    EXPECT_EQ(CalculateShadowMapSize(params, &light), 32);
}

TEST_F(ShadowMapTest, MemoryFitHalvesUntilUnderThirtyPercentOfTheFreeMemory) {
    const GfxDeviceStats& stats = Device().GetFrameStats();
    // Earlier tests may have left textures on the device, so the amount in use is measured here.
    // Adding it back to each case's freeKB makes the free memory exactly the amount in the table.
    const float inUseKB = float(stats.GetScreenBytes() + stats.GetRenderTextureBytes()) / 1024.0f;
    struct Case {
        float freeKB; // video memory beyond what is in use
        int size;
        bool cube;
        bool fits;
        int expected;
    };
    const Case cases[] = {
        {100000, 1024, false, true, 1024},
        // Budget 300 kB: 1024 KB and 512 KB halve, 256 KB fits.
        {1000, 1024, false, true, 512},
        // More in use than the device has: a negative budget, never a huge one.
        {-500, 1024, false, false, 4},
        // A budget of a few kB: 8 x 8 still needs more, and 4 texels is no map.
        {0.2f, 64, false, false, 4},
    };
    for (const Case& c : cases) {
        // The capability is in megabytes while the table and the measured use are in kilobytes,
        // hence the division.
        gGraphicsCaps.videoMemoryMB = (inUseKB + c.freeKB) / 1024.0f;
        // Both sizes are passed by reference and halved together. A failed fit leaves them at 4,
        // so callers must go by the returned value and not by the size.
        int width = c.size, height = c.size;
        EXPECT_EQ(FitShadowMapToMemory(width, height, c.cube, kRTFormatDepth), c.fits) << c.freeKB;
        EXPECT_EQ(width, c.expected) << c.freeKB;
        EXPECT_EQ(height, c.expected) << c.freeKB;
    }
}

TEST_F(ShadowMapTest, PointCameraPerFace) {
    Light& light = MakeLight(kLightPoint, Vector3f(1, 2, 3));
    light.SetRange(50.0f);
    const Vector3f directions[6] = {Vector3f(1, 0, 0),  Vector3f(-1, 0, 0), Vector3f(0, 1, 0),
                                    Vector3f(0, -1, 0), Vector3f(0, 0, 1),  Vector3f(0, 0, -1)};
    for (int face = 0; face < 6; ++face) {
        ShadowCamera camera;
        PositionShadowPointCamera(light, face, camera);
        // The near plane is 1 percent of the range but at most 0.01: a range of 50 would give 0.5
        // and is held at 0.01, while the range of 0.5 further down gives 0.005. The far plane lies
        // 1 percent beyond the range, 50 * 1.01 = 50.5.
        EXPECT_FLOAT_EQ(camera.nearPlane, 0.01f);
        EXPECT_FLOAT_EQ(camera.farPlane, 50.5f);
        // The face's direction is straight ahead of its camera.
        ExpectNear(camera.view.MultiplyPoint3(Vector3f(1, 2, 3) + directions[face] * 7.0f),
                   Vector3f(0, 0, -7));
        Vector3f clip;
        // The perspective divide can fail, in which case clip would hold nothing to compare, so
        // the test stops here instead of going on.
        ASSERT_TRUE(camera.viewProjection.PerspectiveMultiplyPoint3(Vector3f(1, 2, 3) + directions[face] * 7.0f, clip));
        EXPECT_NEAR(clip.x, 0.0f, 1e-5f);
        EXPECT_NEAR(clip.y, 0.0f, 1e-5f);
        // Positioning a point camera also publishes its planes to the global sheet, near in y and
        // far in z. It is read inside the loop because each face's call has to leave it set.
        const Vector4f params = Tintora::GetGlobalProperties(Tintora::kGlobalSheet)
                                    ->GetVector(Tintora::Property("_ShadowProjectionParams"));
        ExpectNear(params, Vector4f(0.0f, 0.01f, 50.5f, 0.0f));
    }
    light.SetRange(0.5f);
    ShadowCamera small;
    PositionShadowPointCamera(light, 0, small);
    EXPECT_FLOAT_EQ(small.nearPlane, 0.005f);
}

TEST_F(ShadowMapTest, SpotCameraMapsTheAxisToTheMapCentre) {
    // The rotation is a unit quaternion (0.09 + 0.04 + 0.01 + 0.86 = 1) about a slanted axis, so a
    // mix-up of axes or signs would show, which an unrotated light could hide.
    Light& light = MakeLight(kLightSpot, Vector3f(1, 2, 3), Quaternionf(0.3f, 0.2f, 0.1f, 0.9273618f));
    light.SetRange(20.0f);
    light.SetSpotAngle(40.0f);
    ShadowCamera camera;
    PositionShadowSpotCamera(light, camera);
    const Vector3f axis = light.GetWorldDirection();
    // The distances lie between the near plane at 0.8, which is 4 percent of the range, and the
    // far plane at 20. worldToShadow yields map coordinates from 0 to 1, not clip coordinates from
    // -1 to 1, so the centre is 0.5.
    for (float distance : {1.0f, 5.0f, 19.0f}) {
        Vector3f shadow;
        ASSERT_TRUE(camera.worldToShadow.PerspectiveMultiplyPoint3(Vector3f(1, 2, 3) + axis * distance, shadow));
        EXPECT_NEAR(shadow.x, 0.5f, 1e-4f) << distance;
        EXPECT_NEAR(shadow.y, 0.5f, 1e-4f) << distance;
        EXPECT_GE(shadow.z, 0.0f) << distance;
        EXPECT_LE(shadow.z, 1.0f) << distance;
    }
    EXPECT_FLOAT_EQ(camera.nearPlane, 0.8f);
    EXPECT_FLOAT_EQ(camera.farPlane, 20.0f);
}

TEST_F(ShadowMapTest, DirectionalCameraHoldsTheSplitAndSnapsToTexels) {
    // A light shining down and a little sideways onto the area in front of the camera.
    Light& light = MakeLight(kLightDirectional, Vector3f(0, 10, 0),
                             Quaternionf(0.6f, 0.1f, 0.0f, 0.794f));
    light.GetShadows().m_Projection = 0;
    const MinMaxAABB casters(Vector3f(-20, -1, -60), Vector3f(20, 5, -1));
    const MinMaxAABB receivers(Vector3f(-30, -2, -60), Vector3f(30, 0, -1));
    for (int splits : {1, 2, 4}) {
        const ShadowCameraParams params = PerspectiveParams(splits);
        // Each split gets its own camera, and its corners are rebuilt here independently of the
        // function under test. Split 1 of 4, for example, covers 1/15 to 3/15 of the shadowed
        // depth.
        for (int split = 0; split < splits; ++split) {
            ShadowCamera camera;
            ASSERT_TRUE(PositionShadowDirectionalCamera(params, light, split, 256, 256, casters,
                                                        receivers, camera));
            Vector3f frustum[8], shadowed[8], corners[8];
            GetFrustumPoints(params.clipToWorld, frustum);
            // Two cuts are needed because splitFractions are relative to the shadowed part, not to
            // the whole frustum. The first keeps 50 / 1000 = 0.05 of the camera's depth, the
            // second takes the split out of that.
            GetFrustumPortion(frustum, 0.0f, params.shadowDistance / params.farClip, shadowed);
            GetFrustumPortion(shadowed, params.splitFractions[split], params.splitFractions[split + 1],
                              corners);
            for (const Vector3f& corner : corners) {
                const Vector3f clip = camera.viewProjection.MultiplyPoint3(corner);
                // One texel of a 256 map is 2 / 256, about 0.008, in clip units. The limit of 1.02
                // thus leaves room for the shift that snapping causes, but not for a corner that
                // is really outside.
                EXPECT_LE(std::fabs(clip.x), 1.02f) << splits << "/" << split;
                EXPECT_LE(std::fabs(clip.y), 1.02f) << splits << "/" << split;
            }
            // Whole texels across the light.
            const float x = Dot(camera.axisX, camera.lightPosition) / camera.texelX;
            const float y = Dot(camera.axisY, camera.lightPosition) / camera.texelY;
            // The light's position, measured in texels along each axis, must be a whole number.
            // The map then moves in whole texels as the camera moves; otherwise shadow edges would
            // shimmer.
            EXPECT_NEAR(x, std::round(x), 2e-3f) << splits << "/" << split;
            EXPECT_NEAR(y, std::round(y), 2e-3f) << splits << "/" << split;
        }
    }
}

TEST_F(ShadowMapTest, DirectionalCameraFailsWithNothingToFocusOn) {
    Light& light = MakeLight(kLightDirectional, Vector3f(0, 10, 0), Quaternionf(0.707f, 0, 0, 0.707f));
    light.GetShadows().m_Projection = 1;
    const ShadowCameraParams params = PerspectiveParams(1);
    // Receivers far behind the camera: the focused hull is empty.
    const MinMaxAABB away(Vector3f(-1, -1, 500), Vector3f(1, 1, 502));
    ShadowCamera camera;
    // The camera looks down -Z, so boxes at z = 500 share no volume with its frustum. On failure
    // the matrices are identity, which gives callers defined values even if they read them.
    EXPECT_FALSE(PositionShadowDirectionalCamera(params, light, 0, 256, 256, away, away, camera));
    EXPECT_TRUE(camera.worldToShadow.IsIdentity());
    EXPECT_TRUE(camera.viewProjection.IsIdentity());

    // A split box of no depth along the light gives no projection either (no NaN matrices).
    light.GetShadows().m_Projection = 0;
    const MinMaxAABB flat(Vector3f(-5, 0, -20), Vector3f(5, 0, -10));
    // This rotation is a quarter turn about X, so the light points straight down. The box has y =
    // 0 at both ends and therefore no depth in exactly that direction, leaving nothing to divide
    // by in the projection.
    Light& down = MakeLight(kLightDirectional, Vector3f(0, 10, 0), Quaternionf(0.7071068f, 0, 0, 0.7071068f));
    down.GetShadows().m_Projection = 0;
    EXPECT_FALSE(PositionShadowDirectionalCamera(params, down, 0, 256, 256, flat, flat, camera));
    EXPECT_TRUE(camera.worldToShadow.IsIdentity());
}

} // namespace
