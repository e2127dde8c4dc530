#pragma once
// Frustum corners and convex hulls for focusing a light's shadow map: the view frustum (or a
// slice of it) as a convex body, clipped to the bounds of the shadow casters and receivers and
// extended along the light direction to those bounds. Pure functions of their arguments.
#include "core/math/AABB.h"
#include "core/math/Plane.h"
#include "core/math/Vector3.h"

#include <vector>

class Matrix4x4f;

// One polygon of a convex hull; a face of exactly two points stands for an edge.
struct HullFace {
    std::vector<Vector3f> points;
};
// A convex body as its faces.
struct HullObject {
    std::vector<HullFace> faces;
};

// The clip cube's corners through clipToWorld, near face first: (-1,-1,-1), (1,-1,-1), (1,1,-1),
// (-1,1,-1), then the same at z = 1. A corner whose w is too small comes out as (0, 0, 0).
void GetFrustumPoints(const Matrix4x4f& clipToWorld, Vector3f out[8]);
// The slice between two fractions of each corner edge (0: near corner, 1: far corner).
void GetFrustumPortion(const Vector3f points[8], float nearFraction, float farFraction,
                       Vector3f out[8]);
// Six faces of four corners each.
void CalculateFrustumHull(HullObject& hull, const Vector3f points[8]);
// The six inward unit planes of a box: +y, -y, +x, -x, +z, -z.
void CalcAABBPlanes(Plane planes[6], const MinMaxAABB& box);

// Keeps the part of a polygon in front of the plane (outFace) and the points where it crosses
// the plane (outEdge). Faces of fewer than three points are left alone.
void ClipPolyByPlane(const HullFace& face, const Plane& plane, HullFace& outFace, HullFace& outEdge);
// Clips a convex body and closes the cut with one face.
void ClipHullByPlane(HullObject& hull, const Plane& plane);
void ClipHullByAABB(HullObject& hull, const MinMaxAABB& box);
// Joins cut edges (two points each) into one closing face of the hull.
void AppendIntersectionFaces(HullObject& hull, std::vector<HullFace>& edges);
// The last two-point edge holding p is swapped to the end; the index of p in it, or -1.
int FindSamePointAndSwapWithLast(std::vector<HullFace>& edges, const Vector3f& p);
int FindSamePoint(const HullFace& face, const Vector3f& p);
double RelativeEpsilon(double a, double epsilon);
bool Alike(double a, double b, double epsilon);
bool AlikeVector3(const Vector3f& a, const Vector3f& b, double epsilon);

// Liang-Barsky: clips the parameter range [tNear, tFar] of a line against one slab side.
bool ClipTest(double p, double q, double& tNear, double& tFar);
// Where the line start + t * dir (t from 0) leaves the box, else where it enters; false when it
// misses.
bool IntersectLineAABB(Vector3f& out, const Vector3f& start, const Vector3f& dir, const MinMaxAABB& box);
// All points of the hull, then where each one's shadow along lightDir lands on the box.
void IncludeLightVolume(HullFace& face, const HullObject& hull, const Vector3f& lightDir,
                        const MinMaxAABB& box);
void CalculateFocusedLightHull(const Vector3f points[8], const Vector3f& lightDir,
                               const MinMaxAABB& box, HullFace& face, HullObject& hull);
