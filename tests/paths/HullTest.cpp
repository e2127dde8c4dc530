/*
 * Checks the routines that turn a frustum into a hull of polygon faces and cut that hull by planes
 * and boxes. The usual path inverts a projection, takes eight corners from the inverse, builds six
 * faces from the corners and then clips those faces. Corner order and face order are pinned
 * exactly because each stage reads its input by index. The clipped results are judged by geometric
 * limits and face counts instead of stored vertices. The tests share no state, only the small
 * helpers at the top.
 */
#include "../math/MathExpect.h"

#include "core/math/HullObject.h"
#include "core/math/Matrix4x4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// A failed inversion is recorded but does not stop the test, so the caller still goes on with
// whatever the output matrix holds.
Matrix4x4f Inverse(const Matrix4x4f& m) {
    Matrix4x4f out;
    EXPECT_TRUE(InvertMatrix4x4_Full(m.GetPtr(), out.GetPtr()));
    return out;
}

// The view looks down negative z, so a near of 0 and a far of -1 put the volume between z = 0 and
// z = 1, which makes it the unit cube.
HullObject UnitCubeHull() {
    Matrix4x4f ortho;
    ortho.SetOrtho(0, 1, 0, 1, 0, -1); // clip z -1 at z = 0, z 1 at z = 1
    Vector3f corners[8];
    GetFrustumPoints(Inverse(ortho), corners);
    HullObject hull;
    CalculateFrustumHull(hull, corners);
    return hull;
}

// The margin e widens the box on every side, so a vertex that a clip placed on a box face still
// counts as inside after rounding.
bool Inside(const MinMaxAABB& box, const Vector3f& p, float e = 1e-4f) {
    return p.x >= box.m_Min.x - e && p.y >= box.m_Min.y - e && p.z >= box.m_Min.z - e &&
           p.x <= box.m_Max.x + e && p.y <= box.m_Max.y + e && p.z <= box.m_Max.z + e;
}

TEST(FrustumHull, CornersOfAnOrthographicFrustum) {
    Matrix4x4f ortho;
    ortho.SetOrtho(-2, 4, -1, 3, 1, 10);
    Vector3f c[8];
    GetFrustumPoints(Inverse(ortho), c);
    // Four near corners come first, then the four far ones in the same turn, so corner i and
    // corner i + 4 end the same side edge.
    const Vector3f expected[8] = {{-2, -1, -1}, {4, -1, -1}, {4, 3, -1}, {-2, 3, -1},
                                  {-2, -1, -10}, {4, -1, -10}, {4, 3, -10}, {-2, 3, -10}};
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(VectorsNear(c[i], expected[i], 1e-4f)) << i;

    // A matrix that sends every point to w = 0 gives zero corners.
    Matrix4x4f flat;
    flat.SetIdentity();
    // An identity's bottom row is 0, 0, 0, 1, so clearing this last element makes w zero whatever
    // the point is.
    flat.GetPtr()[15] = 0;
    GetFrustumPoints(flat, c);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(VectorsNear(c[i], Vector3f::zero)) << i;

    Vector3f slice[8];
    GetFrustumPortion(expected, 0, 1, slice);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(VectorsNear(slice[i], expected[i])) << i;
    // Equal fractions squeeze the slice flat: halfway along each side edge z is -1 + 0.5 * -9 =
    // -5.5, for the near and the far four alike.
    GetFrustumPortion(expected, 0.5f, 0.5f, slice);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(VectorsNear(slice[i], slice[i + 4]));
        EXPECT_NEAR(slice[i].z, -5.5f, 1e-5f);
    }
}

TEST(FrustumHull, FacesAndBoxPlanes) {
    Vector3f p[8];
    // Each corner carries its own index as x, so the faces built below reveal which corner went
    // where.
    for (int i = 0; i < 8; ++i)
        p[i] = Vector3f(static_cast<float>(i), 0, 0);
    HullObject hull;
    CalculateFrustumHull(hull, p);
    // The order within a row is compared too, so a reversed winding fails even when the four
    // corners are right.
    const int faces[6][4] = {{0, 1, 2, 3}, {7, 6, 5, 4}, {0, 3, 7, 4}, {1, 5, 6, 2}, {4, 5, 1, 0}, {6, 7, 3, 2}};
    ASSERT_EQ(hull.faces.size(), 6u);
    for (int f = 0; f < 6; ++f)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(hull.faces[f].points[k].x, faces[f][k]);

    Plane planes[6];
    CalcAABBPlanes(planes, MinMaxAABB(Vector3f(1, 2, 3), Vector3f(4, 5, 6)));
    // The normals point into the box, in the order y, x, z with the minimum side first. For y = 2
    // the plane is y - 2: 0 on that side and 3 at the opposite side, y = 5.
    const float expected[6][4] = {{0, 1, 0, -2}, {0, -1, 0, 5}, {1, 0, 0, -1},
                                  {-1, 0, 0, 4}, {0, 0, 1, -3}, {0, 0, -1, 6}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(VectorsNear(planes[i].normal, Vector3f(expected[i][0], expected[i][1], expected[i][2])));
        EXPECT_EQ(planes[i].d, expected[i][3]);
    }
}

TEST(FrustumHull, CubeCutInHalf) {
    HullObject hull = UnitCubeHull();
    // The plane keeps points where -x + 0.5 is not negative, that is x up to 0.5.
    ClipHullByPlane(hull, Plane(Vector3f(-1, 0, 0), 0.5f));
    // The face at x = 1 is lost and a cap at the cut is appended, so the count is six again and
    // the cap is the last face.
    ASSERT_EQ(hull.faces.size(), 6u);
    EXPECT_EQ(hull.faces.back().points.size(), 4u);
    for (const HullFace& f : hull.faces) {
        EXPECT_GE(f.points.size(), 4u);
        for (const Vector3f& v : f.points)
            EXPECT_LE(v.x, 0.5f + 1e-5f);
    }
    for (const Vector3f& v : hull.faces.back().points)
        EXPECT_NEAR(v.x, 0.5f, 1e-5f);

    // A plane that keeps nothing empties the hull; an empty hull stays empty.
    ClipHullByPlane(hull, Plane(Vector3f(1, 0, 0), -3));
    // What was left has x of about 0.5 at most, so x - 3 is near -2.5 or lower and no point is
    // kept.
    EXPECT_TRUE(hull.faces.empty());
    ClipHullByPlane(hull, Plane(Vector3f(1, 0, 0), 0));
    EXPECT_TRUE(hull.faces.empty());
}

TEST(FrustumHull, DegenerateFacesAndEdges) {
    HullFace edge;
    edge.points = {Vector3f(-1, 0, 0), Vector3f(1, 0, 0)};
    HullFace outFace, outEdge;
    // The two points straddle x = 0, yet a two-point polygon has no area, so neither a clipped
    // face nor a cut edge comes out.
    ClipPolyByPlane(edge, Plane(Vector3f(1, 0, 0), 0), outFace, outEdge);
    EXPECT_TRUE(outFace.points.empty());
    EXPECT_TRUE(outEdge.points.empty());

    HullObject hull;
    std::vector<HullFace> edges(2, edge);
    AppendIntersectionFaces(hull, edges);
    EXPECT_TRUE(hull.faces.empty());
    // Trailing entries that are no edges are dropped before counting.
    std::vector<HullFace> padded(2, edge);
    padded.push_back(HullFace());
    // The clip above left this face without points, so it pads the list just as the default one
    // does.
    padded.push_back(outFace);
    AppendIntersectionFaces(hull, padded);
    EXPECT_TRUE(hull.faces.empty());

    std::vector<HullFace> none;
    EXPECT_EQ(FindSamePointAndSwapWithLast(none, Vector3f::zero), -1);
    // The tolerance here is 1000 * 0.001 = 1, so a difference of 0.9 passes and 1.1 does not.
    EXPECT_TRUE(Alike(1000.0, 1000.9, 0.001));  // relative to the first value
    EXPECT_FALSE(Alike(1000.0, 1001.1, 0.001));
    // A purely relative tolerance would be zero for a first value of 0; the 0.001 holds as an
    // absolute limit instead.
    EXPECT_TRUE(Alike(0.0, 0.001, 0.001));      // inclusive
    EXPECT_FALSE(Alike(0.0, 0.0011, 0.001));
}

TEST(FrustumHull, LineThroughBox) {
    MinMaxAABB box(Vector3f(0, 0, 0), Vector3f(2, 2, 2));
    Vector3f out;
    ASSERT_TRUE(IntersectLineAABB(out, Vector3f(1, 1, 1), Vector3f(0, 1, 0), box));
    EXPECT_TRUE(VectorsNear(out, Vector3f(1, 2, 1)));
    // From y = -3 the line enters at distance 3 and leaves at distance 5; the answer is the exit,
    // y = 2.
    ASSERT_TRUE(IntersectLineAABB(out, Vector3f(1, -3, 1), Vector3f(0, 1, 0), box));
    EXPECT_TRUE(VectorsNear(out, Vector3f(1, 2, 1))); // the far crossing wins
    EXPECT_FALSE(IntersectLineAABB(out, Vector3f(5, 5, 5), Vector3f(0, 1, 0), box));
    EXPECT_FALSE(IntersectLineAABB(out, Vector3f(1, 3, 1), Vector3f(0, 1, 0), box)); // behind

    struct Case {
        double p, q;
        bool passes;
    } cases[] = {{0, 0, true}, {0, 1, true}, {0, -1, false}, {1e-11, -1, false}, {-1e-11, 2, true}};
    for (const Case& c : cases) {
        // The range starts afresh for each case, since a p at or near zero must decide by passing
        // or failing alone and leave both ends as they were.
        double tNear = 0, tFar = 1e30;
        EXPECT_EQ(ClipTest(c.p, c.q, tNear, tFar), c.passes) << c.p << " " << c.q;
        EXPECT_EQ(tNear, 0);
        EXPECT_EQ(tFar, 1e30);
    }
    // The next three calls narrow one shared range, so their order matters. A negative p raises
    // the near end to q / p = -4 / -2 = 2, and a positive p lowers the far end to 5 / 1 = 5.
    double tNear = 0, tFar = 1e30;
    EXPECT_TRUE(ClipTest(-2, -4, tNear, tFar));
    EXPECT_EQ(tNear, 2);
    EXPECT_TRUE(ClipTest(1, 5, tNear, tFar));
    EXPECT_EQ(tFar, 5);
    EXPECT_FALSE(ClipTest(1, 1, tNear, tFar)); // r = 1 < tNear
}

// Frusta against boxes: the clipped hull lies inside both, is empty when they do not meet and
// unchanged when the box holds the whole frustum.
TEST(FrustumHull, ClippedToBoxes) {
    Matrix4x4f perspective;
    perspective.SetPerspective(60, 1.5f, 1, 20);
    Matrix4x4f ortho;
    ortho.SetOrtho(-3, 3, -2, 2, 0.5f, 8);
    struct Case {
        const char* name;
        Matrix4x4f projection;
        MinMaxAABB box;
        // A cut that removes a whole face adds a cap, so the count often stays six. The ortho slab
        // loses both x sides, the near and the far face and gains four caps, while its y range of
        // -10 to 10 cuts nothing.
        int faces; // -1: at least 4
    } cases[] = {
        {"perspective inside", perspective, MinMaxAABB(Vector3f(-100, -100, -100), Vector3f(100, 100, 100)), 6},
        {"perspective far half", perspective, MinMaxAABB(Vector3f(-100, -100, -100), Vector3f(100, 100, -10)), 6},
        {"perspective corner", perspective, MinMaxAABB(Vector3f(0, 0, -30), Vector3f(50, 50, -5)), -1},
        {"perspective missed", perspective, MinMaxAABB(Vector3f(-5, -5, 5), Vector3f(5, 5, 10)), 0},
        {"ortho slab", ortho, MinMaxAABB(Vector3f(-1, -10, -4), Vector3f(1, 10, -2)), 6},
        {"ortho missed", ortho, MinMaxAABB(Vector3f(10, 10, -4), Vector3f(11, 11, -2)), 0},
    };
    for (const Case& c : cases) {
        Matrix4x4f clipToWorld = Inverse(c.projection);
        Vector3f corners[8];
        GetFrustumPoints(clipToWorld, corners);
        HullObject hull;
        CalculateFrustumHull(hull, corners);
        ClipHullByAABB(hull, c.box);
        if (c.faces >= 0)
            EXPECT_EQ(static_cast<int>(hull.faces.size()), c.faces) << c.name;
        else
            EXPECT_GE(hull.faces.size(), 4u) << c.name;
        for (const HullFace& f : hull.faces) {
            EXPECT_GE(f.points.size(), 3u) << c.name;
            for (const Vector3f& v : f.points) {
                EXPECT_TRUE(Inside(c.box, v, 1e-3f)) << c.name << " " << v;
                Vector3f clip;
                // Sending the vertex back through the projection tests it against the frustum
                // itself: inside means each clip coordinate lies between -1 and 1.
                ASSERT_TRUE(c.projection.PerspectiveMultiplyPoint3(v, clip));
                EXPECT_TRUE(Inside(MinMaxAABB(Vector3f(-1, -1, -1), Vector3f(1, 1, 1)), clip, 1e-3f))
                    << c.name << " " << v;
            }
        }
    }
}

TEST(FrustumHull, FocusedLightHull) {
    // The unit cube's corners, focused on a box that holds its lower half; light straight down.
    Matrix4x4f ortho;
    ortho.SetOrtho(0, 1, 0, 1, 0, -1);
    Vector3f corners[8];
    GetFrustumPoints(Inverse(ortho), corners);
    MinMaxAABB box(Vector3f(-1, -1, -1), Vector3f(2, 0.5f, 2));
    HullFace face;
    HullObject hull;
    CalculateFocusedLightHull(corners, Vector3f(0, -1, 0), box, face, hull);
    // A corner counts once for each face that holds it, so six four-sided faces give 24 entries
    // for 8 corners, and 48 with the shadows.
    size_t hullPoints = 0;
    for (const HullFace& f : hull.faces)
        hullPoints += f.points.size();
    ASSERT_EQ(hull.faces.size(), 6u);
    ASSERT_EQ(face.points.size(), 2 * hullPoints); // each point and its shadow toward the light
    // The hull's own points fill the first half and the shadows the second. Against the downward
    // light each shadow moves up until it meets the box's top at y = 0.5.
    for (size_t i = hullPoints; i < face.points.size(); ++i)
        EXPECT_NEAR(face.points[i].y, 0.5f, 1e-5f);
    for (size_t i = 0; i < hullPoints; ++i)
        EXPECT_LE(face.points[i].y, 0.5f + 1e-5f);
}

} // namespace
