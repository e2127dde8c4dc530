/*
 * Builds a convex hull from eight frustum corners, clips it against a box and collects the points
 * that a light's view has to cover. Clipping goes plane by plane: each face is cut on its own, the
 * cut segments are gathered, and AppendIntersectionFaces joins them into a new face that closes
 * the hole. CalculateFocusedLightHull runs the whole chain, and IncludeLightVolume finally extends
 * the clipped points against the light direction.
 */
#include "core/math/HullObject.h"

#include "core/math/Intersection.h"
#include "core/math/Matrix4x4.h"

#include <algorithm>
#include <cmath>
#include <utility>

void GetFrustumPoints(const Matrix4x4f& clipToWorld, Vector3f out[8]) {
    static const float kCorners[8][3] = {
        {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
        {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1},
    };
    // Corners i and i + 4 differ only in clip-space z and so lie on one side edge, the pairing
    // that GetFrustumPortion relies on. A corner that cannot be projected becomes the origin, so
    // every element is set.
    for (int i = 0; i < 8; ++i) {
        Vector3f corner(kCorners[i][0], kCorners[i][1], kCorners[i][2]);
        if (!clipToWorld.PerspectiveMultiplyPoint3(corner, out[i]))
            out[i] = Vector3f::zero;
    }
}

void GetFrustumPortion(const Vector3f points[8], float nearFraction, float farFraction,
                       Vector3f out[8]) {
    // Blends along each side edge: with ends at depth 0 and 100, fractions 0.1 and 0.5 give 10 and
    // 50. The output must be a separate array, because out[i] is written before points[i] is read
    // for the second time.
    for (int i = 0; i < 4; ++i) {
        out[i] = points[i + 4] * nearFraction + points[i] * (1.0f - nearFraction);
        out[i + 4] = points[i + 4] * farFraction + points[i] * (1.0f - farFraction);
    }
}

void CalculateFrustumHull(HullObject& hull, const Vector3f points[8]) {
    // All faces wind the same way round the solid: an edge shared by two faces is walked in
    // opposite directions, such as 0 to 1 in the first and 1 to 0 in the fifth.
    static const int kFaces[6][4] = {
        {0, 1, 2, 3}, {7, 6, 5, 4}, {0, 3, 7, 4}, {1, 5, 6, 2}, {4, 5, 1, 0}, {6, 7, 3, 2},
    };
    hull.faces.assign(6, HullFace());
    for (int f = 0; f < 6; ++f)
        for (int k = 0; k < 4; ++k)
            hull.faces[f].points.push_back(points[kFaces[f][k]]);
}

// The normals point into the box, so its interior lies on the non-negative side, the one
// ClipPolyByPlane keeps.
void CalcAABBPlanes(Plane planes[6], const MinMaxAABB& box) {
    const Vector3f& mn = box.GetMin();
    const Vector3f& mx = box.GetMax();
    planes[0] = Plane(Vector3f(0, 1, 0), -mn.y);
    planes[1] = Plane(Vector3f(0, -1, 0), mx.y);
    planes[2] = Plane(Vector3f(1, 0, 0), -mn.x);
    planes[3] = Plane(Vector3f(-1, 0, 0), mx.x);
    planes[4] = Plane(Vector3f(0, 0, 1), -mn.z);
    planes[5] = Plane(Vector3f(0, 0, -1), mx.z);
}

// Walks the polygon's edges and appends what lies on the non-negative side; points on the plane
// are kept. Both outputs must be empty on entry, since nothing here clears them. For a square a,
// b, c, d with c and d outside, outFace gets b, the crossing on bc, the crossing on da, then a,
// and outEdge gets the two crossings.
void ClipPolyByPlane(const HullFace& face, const Plane& plane, HullFace& outFace, HullFace& outEdge) {
    const size_t count = face.points.size();
    if (count < 3)
        return;
    std::vector<unsigned char> outside(count);
    for (size_t i = 0; i < count; ++i)
        outside[i] = plane.GetDistanceToPoint(face.points[i]) < 0.0f;
    for (size_t i = 0; i < count; ++i) {
        const size_t next = (i + 1) % count;
        const Vector3f& a = face.points[i];
        const Vector3f& b = face.points[next];
        if (outside[i] && outside[next])
            continue;
        Vector3f crossing;
        // The crossing goes in before b, which keeps the order of the points when the edge comes
        // back inside.
        if (outside[i] != outside[next] && IntersectSegmentPlane(a, b, plane, crossing)) {
            outFace.points.push_back(crossing);
            outEdge.points.push_back(crossing);
        }
        if (!outside[next])
            outFace.points.push_back(b);
    }
}

void ClipHullByPlane(HullObject& hull, const Plane& plane) {
    if (hull.faces.empty())
        return;
    std::vector<HullFace> faces;
    faces.swap(hull.faces);
    std::vector<HullFace> edges;
    for (const HullFace& face : faces) {
        hull.faces.emplace_back();
        edges.emplace_back();
        ClipPolyByPlane(face, plane, hull.faces.back(), edges.back());
        // Nothing of this face survived, so it goes together with its edge record. A face that was
        // not cut stays, with an edge record of no points.
        if (hull.faces.back().points.empty()) {
            hull.faces.pop_back();
            edges.pop_back();
        }
    }
    AppendIntersectionFaces(hull, edges);
}

void ClipHullByAABB(HullObject& hull, const MinMaxAABB& box) {
    Plane planes[6];
    CalcAABBPlanes(planes, box);
    // Each plane cuts the result of the one before, including the closing faces added so far.
    for (const Plane& p : planes)
        ClipHullByPlane(hull, p);
}

// Chains loose two-point segments into one polygon and uses up the edges list. From AB, BC, CD and
// DA it starts with D, A, then finds the segment touching the last point and adds its other end:
// B, C and D again.
void AppendIntersectionFaces(HullObject& hull, std::vector<HullFace>& edges) {
    if (edges.size() < 3)
        return;
    // The chain starts from the last entry, which must be a real segment; records without exactly
    // two points further down are passed over by the search.
    while (!edges.empty() && edges.back().points.size() != 2)
        edges.pop_back();
    if (edges.size() < 3)
        return;
    hull.faces.emplace_back();
    HullFace& face = hull.faces.back();
    face.points = edges.back().points;
    edges.pop_back();
    while (!edges.empty()) {
        int at = FindSamePointAndSwapWithLast(edges, face.points.back());
        // The other end of the segment, whichever way round it was stored: match 0 takes point 1,
        // match 1 takes point 0.
        if (at >= 0)
            face.points.push_back(edges.back().points[static_cast<size_t>((at + 1) % 2)]);
        // Runs without a match too, so the list shrinks on each pass and the loop ends.
        edges.pop_back();
    }
    face.points.pop_back(); // it repeats the first
}

// Returns which end of the segment matched, and moves that segment to the back, where the caller
// reads and removes it. Without a match the order is unchanged.
int FindSamePointAndSwapWithLast(std::vector<HullFace>& edges, const Vector3f& p) {
    for (size_t i = edges.size(); i-- > 0;) {
        if (edges[i].points.size() != 2)
            continue;
        int at = FindSamePoint(edges[i], p);
        if (at >= 0) {
            std::swap(edges[i], edges.back());
            return at;
        }
    }
    return -1;
}

int FindSamePoint(const HullFace& face, const Vector3f& p) {
    // Neighbouring faces compute the same crossing separately, so the results may differ by
    // rounding and need a tolerance.
    for (size_t i = 0; i < face.points.size(); ++i)
        if (AlikeVector3(face.points[i], p, 0.001))
            return static_cast<int>(i);
    return -1;
}

// The tolerance is absolute for small values and grows with large ones: with 0.001 it is 0.001 at
// 0.5 and 0.2 at 200.
double RelativeEpsilon(double a, double epsilon) { return std::max(epsilon, std::fabs(a * epsilon)); }

bool Alike(double a, double b, double epsilon) {
    // Also lets equal infinities match, for which the range below would be NaN.
    if (a == b)
        return true;
    const double e = RelativeEpsilon(a, epsilon);
    return b >= a - e && b <= a + e;
}

bool AlikeVector3(const Vector3f& a, const Vector3f& b, double epsilon) {
    return Alike(a.x, b.x, epsilon) && Alike(a.y, b.y, epsilon) && Alike(a.z, b.z, epsilon);
}

// Narrows [tNear, tFar] to the part of the line where p * t <= q. A negative p is an entry and can
// raise tNear, a positive one an exit and can lower tFar; false means that nothing is left. With p
// near zero the line runs parallel to the side, and the sign of q alone decides.
bool ClipTest(double p, double q, double& tNear, double& tFar) {
    if (p < -1e-10) {
        const double r = q / p;
        if (r > tFar)
            return false;
        tNear = std::max(tNear, r);
    } else if (p > 1e-10) {
        const double r = q / p;
        if (r < tNear)
            return false;
        tFar = std::min(tFar, r);
    } else {
        return q >= 0.0;
    }
    return true;
}

bool IntersectLineAABB(Vector3f& out, const Vector3f& start, const Vector3f& dir, const MinMaxAABB& box) {
    double tNear = 0.0, tFar = 1e30;
    const Vector3f& mn = box.GetMin();
    const Vector3f& mx = box.GetMax();
    if (!ClipTest(-dir.z, start.z - mn.z, tNear, tFar) || !ClipTest(dir.z, mx.z - start.z, tNear, tFar) ||
        !ClipTest(-dir.y, start.y - mn.y, tNear, tFar) || !ClipTest(dir.y, mx.y - start.y, tNear, tFar) ||
        !ClipTest(-dir.x, start.x - mn.x, tNear, tFar) || !ClipTest(dir.x, mx.x - start.x, tNear, tFar))
        return false;
    bool written = false;
    auto at = [&](double t) {
        out = Vector3f(static_cast<float>(start.x + dir.x * t), static_cast<float>(start.y + dir.y * t),
                       static_cast<float>(start.z + dir.z * t));
        written = true;
    };
    // The second call overwrites the first, so out ends as the point where the line leaves the
    // box. From x = -5 in direction +1 through a box from -1 to 1, t is 4 and then 6, and out.x is
    // 1.
    if (tNear >= 0.0)
        at(tNear);
    if (tFar >= 0.0)
        at(tFar);
    return written;
}

void IncludeLightVolume(HullFace& face, const HullObject& hull, const Vector3f& lightDir,
                        const MinMaxAABB& box) {
    face.points.clear();
    for (const HullFace& f : hull.faces)
        face.points.insert(face.points.end(), f.points.begin(), f.points.end());
    // The count is taken before the loop, so the hits appended below are not cast again. The
    // result is a loose set of points, with corners shared by several faces repeated, and not an
    // ordered polygon.
    const size_t count = face.points.size();
    for (size_t i = 0; i < count; ++i) {
        Vector3f hit;
        if (IntersectLineAABB(hit, face.points[i], -lightDir, box))
            face.points.push_back(hit);
    }
}

void CalculateFocusedLightHull(const Vector3f points[8], const Vector3f& lightDir,
                               const MinMaxAABB& box, HullFace& face, HullObject& hull) {
    // The order matters: the light volume is cast from the points left after clipping, and a hull
    // clipped away entirely leaves face empty.
    CalculateFrustumHull(hull, points);
    ClipHullByAABB(hull, box);
    IncludeLightVolume(face, hull, lightDir, box);
}
