#pragma once
// Ray, box, sphere, segment and frustum tests used by culling, picking and the script API.
#include "core/Types.h"
#include "core/math/Vector3.h"

class AABB;
class Plane;
class Ray;
class Sphere;

// Slab test of the line origin + t * direction against the box: the entry and exit parameters
// (distances for a unit direction). False when the box lies wholly behind the origin or is
// missed. tNear is negative when the origin is inside.
bool IntersectRayAABB(const Ray& ray, const AABB& box, float& tNear);
bool IntersectRayAABB(const Ray& ray, const AABB& box, float& tNear, float& tFar);
// Overlap with a strict test per axis: boxes touching face to face do not intersect.
bool IntersectAABBAABB(const AABB& a, const AABB& b);
bool IntersectAABBSphere(const AABB& box, const Sphere& sphere);
// False when the box lies wholly behind one of the planes selected by planeMask (bit i selects
// planes[i]; bit 31 must be clear). outMask is always set to 0.
bool IntersectAABBFrustum(const AABB& box, const Plane* planes, UInt32 planeMask,
                          UInt32& outMask);
// The point where the segment from p0 to p1 crosses the plane; false for a segment parallel to
// the plane or ending before it.
bool IntersectSegmentPlane(const Vector3f& p0, const Vector3f& p1, const Plane& plane,
                           Vector3f& out);
