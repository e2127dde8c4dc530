/*
 * Checks the intersection tests between rays, boxes, spheres, planes and segments, and the plane
 * that some of them rely on. The tables concentrate on touching and parallel cases, because the
 * functions differ there: box against box and box against sphere are strict, while a ray along a
 * face or a box that just reaches a plane still counts. Where a function has outputs, the tests
 * also fix what they hold after a miss. Sentinel values put in before the call make an unwanted
 * write visible.
 */
#include "MathExpect.h"

#include "core/math/AABB.h"
#include "core/math/Intersection.h"
#include "core/math/Plane.h"
#include "core/math/Ray.h"
#include "core/math/Sphere.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>

namespace {

// Spans -1 to 1 on each axis, so the distances in the tables can be worked out in the head.
const AABB kUnitBox(Vector3f(0, 0, 0), Vector3f(1, 1, 1));

TEST(IntersectRayAABB, TableOfRays) {
    const float inf = Vector3f::infinity;
    // The parameters are multiples of the direction, not lengths: the diagonal ray enters at (-1 +
    // 3) / 1 = 2, though it has travelled 2 * sqrt(2). From inside, tNear is negative, (-1 - 0.5)
    // = -1.5, and is not clamped to 0. A zero direction inside the box leaves the interval
    // unbounded on both sides.
    const struct {
        const char* what;
        Ray ray;
        bool hit;
        float tNear, tFar;
    } cases[] = {
        {"head on", Ray({-5, 0, 0}, {1, 0, 0}), true, 4, 6},
        {"from inside", Ray({0.5f, 0, 0}, {1, 0, 0}), true, -1.5f, 0.5f},
        {"pointing away", Ray({-5, 0, 0}, {-1, 0, 0}), false, 0, 0},
        {"behind the origin", Ray({5, 0, 0}, {1, 0, 0}), false, 0, 0},
        {"parallel, outside the slab", Ray({-5, 2, 0}, {1, 0, 0}), false, 0, 0},
        {"parallel, inside the slab", Ray({-5, 0.5f, 0.5f}, {1, 0, 0}), true, 4, 6},
        {"diagonal", Ray({-3, -3, 0}, {1, 1, 0}), true, 2, 4},
        {"missing diagonally", Ray({-3, 0, 0}, {1, 1, 0}), false, 0, 0},
        {"the line along a face", Ray({-5, 1, 0}, {1, 0, 0}), true, 4, 6},
        {"zero direction inside", Ray({0, 0, 0}, {0, 0, 0}), true, -inf, inf},
    };
    for (const auto& c : cases) {
        float tNear = 99, tFar = 99;
        EXPECT_EQ(IntersectRayAABB(c.ray, kUnitBox, tNear, tFar), c.hit) << c.what;
        if (c.hit) {
            EXPECT_FLOAT_EQ(tNear, c.tNear) << c.what;
            EXPECT_FLOAT_EQ(tFar, c.tFar) << c.what;
            // The overload without tFar has to agree with the longer one to the last bit.
            float nearOnly = 99;
            EXPECT_TRUE(IntersectRayAABB(c.ray, kUnitBox, nearOnly)) << c.what;
            EXPECT_EQ(nearOnly, tNear) << c.what;
        } else {
            EXPECT_EQ(tNear, 99) << c.what << ": nothing stored on a miss";
        }
    }
}

TEST(IntersectRayAABB, DiagonalHitIsADistanceForAUnitDirection) {
    const Ray ray(Vector3f(-3, 0.5f, 0.25f), Vector3f(1, 0, 0));
    float t;
    // The box starts at x = 1, four units from the origin of the ray. The assertion stops the test
    // on a miss, where t would be read without a value.
    ASSERT_TRUE(IntersectRayAABB(ray, AABB(Vector3f(2, 0, 0), Vector3f(1, 1, 1)), t));
    EXPECT_FLOAT_EQ(t, 4);
}

TEST(IntersectAABBAABB, StrictOnEveryAxis) {
    // Boxes overlap when the centre distance is less than the sum of the extents on each axis. At
    // a distance of 2 the sum is 1 + 1 = 2, so boxes that share just a face do not intersect.
    const struct {
        AABB other;
        bool hit;
    } cases[] = {
        {AABB({1.5f, 0, 0}, {1, 1, 1}), true},
        {AABB({2, 0, 0}, {1, 1, 1}), false}, // face to face
        {AABB({0, -2, 0}, {1, 1, 1}), false},
        {AABB({1.9f, 1.9f, 1.9f}, {1, 1, 1}), true},
        {AABB({0, 0, 0}, {0.1f, 0.1f, 0.1f}), true}, // inside
        {AABB({0, 0, 5}, {1, 1, 1}), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IntersectAABBAABB(kUnitBox, c.other), c.hit) << c.other.m_Center;
        // The answer must not depend on the order of the arguments.
        EXPECT_EQ(IntersectAABBAABB(c.other, kUnitBox), c.hit) << c.other.m_Center;
    }
}

TEST(IntersectAABBSphere, StrictAgainstTheSquaredRadius) {
    // The squared distance from the box to the centre is compared with the squared radius: for (3,
    // 0, 0) it is 4, less than 6.25 but not less than 4. At (2, 2, 0) it is 1 + 1 = 2 against
    // 2.25, a hit, and at (2, 2, 2) it is 3, a miss.
    const struct {
        Sphere sphere;
        bool hit;
    } cases[] = {
        {Sphere({3, 0, 0}, 2.5f), true},
        {Sphere({3, 0, 0}, 2), false}, // touching
        {Sphere({0, 0, 0}, 0), false}, // inside, but 0 < 0 is false
        {Sphere({0.5f, 0, 0}, 0.1f), true},
        {Sphere({2, 2, 0}, 1.5f), true}, // distance sqrt(2) from the edge
        {Sphere({2, 2, 2}, 1.5f), false}, // distance sqrt(3) from the corner
    };
    for (const auto& c : cases)
        EXPECT_EQ(IntersectAABBSphere(kUnitBox, c.sphere), c.hit) << c.sphere.m_Center;
}

TEST(IntersectAABBFrustum, RejectsOnlyBoxesWhollyBehindASelectedPlane) {
    // Planes facing inwards: x >= -1 ... with the box placed around x = 5.
    const Plane planes[3] = {
        Plane(Vector3f(1, 0, 0), 0),   // x >= 0
        Plane(Vector3f(-1, 0, 0), 3),  // x <= 3
        Plane(Vector3f(0, 1, 0), 10),  // y >= -10
    };
    const AABB box(Vector3f(5, 0, 0), Vector3f(1, 1, 1)); // spans x 4..6: behind plane 1 only
    const AABB straddling(Vector3f(3.5f, 0, 0), Vector3f(1, 1, 1));
    const AABB touching(Vector3f(4, 0, 0), Vector3f(1, 1, 1)); // reaches x = 3 exactly
    // Bit i of the mask selects plane i, so mask 5 leaves out plane 1, the one the first box is
    // behind. Against that plane its centre lies at -5 + 3 = -2 and its reach of 1 brings it to
    // -1, still behind. The touching box comes to -4 + 3 + 1 = 0 and stays visible.
    const struct {
        const AABB* box;
        UInt32 mask;
        bool visible;
    } cases[] = {
        {&box, 0, true},     {&box, 1, true},        {&box, 2, false},      {&box, 7, false},
        {&box, 5, true},     {&straddling, 7, true}, {&touching, 2, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Starting from all ones shows that outMask is written in each case, on rejection too. It
        // is 0 even for the box that straddles plane 1, so it does not tell which planes cut a
        // box.
        UInt32 outMask = 0xFFFFFFFF;
        EXPECT_EQ(IntersectAABBFrustum(*cases[i].box, planes, cases[i].mask, outMask),
                  cases[i].visible)
            << i;
        EXPECT_EQ(outMask, 0u) << i;
    }
    // With a mask of 0 no plane is read at all.
    UInt32 outMask = 1;
    EXPECT_TRUE(IntersectAABBFrustum(box, nullptr, 0, outMask));
    EXPECT_EQ(outMask, 0u);
}

TEST(IntersectSegmentPlane, CrossingsAndMisses) {
    Plane ground;
    // All four numbers are divided by the normal's length of 2, which gives the normal (0, 1, 0)
    // and the distance -1.
    ground.SetABCD(0, 2, 0, -2); // y = 1 after normalising
    // The second segment starts 2 above the plane and ends 2 below, so it crosses halfway, at y =
    // 1. The end point counts as a hit, but a segment lying in the plane has no single crossing
    // and is a miss.
    const struct {
        Vector3f p0, p1;
        bool hit;
        Vector3f point;
    } cases[] = {
        {{0, 0, 0}, {0, 4, 0}, true, {0, 1, 0}},
        {{2, 3, 1}, {2, -1, 1}, true, {2, 1, 1}},
        {{0, 0, 0}, {0, 1, 0}, true, {0, 1, 0}},   // ends on the plane
        {{0, 0, 0}, {0, 0.5f, 0}, false, {}},      // stops short
        {{0, 2, 0}, {0, 3, 0}, false, {}},         // wholly in front
        {{0, 1, 0}, {5, 1, 0}, false, {}},         // lying in the plane
        {{0, 3, 0}, {5, 3, 0}, false, {}},         // parallel
    };
    for (const auto& c : cases) {
        Vector3f out(-7, -7, -7);
        EXPECT_EQ(IntersectSegmentPlane(c.p0, c.p1, ground, out), c.hit) << c.p0 << c.p1;
        if (c.hit) {
            EXPECT_EQ(out, c.point) << c.p0 << c.p1;
        } else {
            // A miss leaves the output point as the caller set it.
            EXPECT_EQ(out, Vector3f(-7, -7, -7));
        }
    }
}

TEST(Plane, SetABCDNormalisesAndMeasuresSignedDistance) {
    Plane p;
    p.SetABCD(0, 0, 4, 8);
    EXPECT_EQ(p.GetNormal(), Vector3f(0, 0, 1));
    EXPECT_EQ(p.GetDistance(), 2);
    // The signed distance is the dot product with the normal plus the plane's distance: 1 + 2 = 3
    // in front, and -3 + 2 = -1 behind.
    EXPECT_EQ(p.GetDistanceToPoint(Vector3f(5, 5, 1)), 3);
    EXPECT_EQ(p.GetDistanceToPoint(Vector3f(0, 0, -3)), -1);
    // A zero normal is not guarded: the members become non-finite.
    p.SetABCD(0, 0, 0, 1);
    EXPECT_FALSE(std::isfinite(p.GetDistance()));
}

} // namespace
