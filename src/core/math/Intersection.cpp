#include "core/math/Intersection.h"

#include "core/math/AABB.h"
#include "core/math/Plane.h"
#include "core/math/Ray.h"
#include "core/math/Sphere.h"

#include <algorithm>
#include <cmath>

bool IntersectRayAABB(const Ray& ray, const AABB& box, float& tNear) {
    float tFar;
    return IntersectRayAABB(ray, box, tNear, tFar);
}

bool IntersectRayAABB(const Ray& ray, const AABB& box, float& tNear, float& tFar) {
    float tMin = -Vector3f::infinity;
    float tMax = Vector3f::infinity;
    const Vector3f d = box.m_Center - ray.origin;
    for (int i = 0; i < 3; ++i) {
        // A zero direction component gives an infinite k. When the origin also lies exactly on
        // that slab's border, 0 * infinity is NaN; std::max and std::min keep their first
        // argument against a NaN, so such an axis leaves the interval as it was.
        const float k = 1.0f / ray.direction[i];
        const float t1 = (d[i] + box.m_Extent[i]) * k;
        const float t2 = (d[i] - box.m_Extent[i]) * k;
        if (t1 < t2) {
            tMin = std::max(tMin, t1);
            tMax = std::min(tMax, t2);
        } else {
            tMin = std::max(tMin, t2);
            tMax = std::min(tMax, t1);
        }
        if (tMax < tMin || tMax < 0.0f)
            return false;
    }
    tNear = tMin;
    tFar = tMax;
    return true;
}

bool IntersectAABBAABB(const AABB& a, const AABB& b) {
    const Vector3f d = b.m_Center - a.m_Center;
    for (int i = 0; i < 3; ++i)
        if (!(a.m_Extent[i] + b.m_Extent[i] > std::fabs(d[i])))
            return false;
    return true;
}

bool IntersectAABBSphere(const AABB& box, const Sphere& sphere) {
    return CalculateSqrDistance(sphere.m_Center, box) < sphere.m_Radius * sphere.m_Radius;
}

bool IntersectAABBFrustum(const AABB& box, const Plane* planes, UInt32 planeMask,
                          UInt32& outMask) {
    outMask = 0;
    const Vector3f& c = box.m_Center;
    const Vector3f& e = box.m_Extent;
    // One plane per bit; the walk stops at the highest bit of the mask, which must stay below
    // bit 31 so the bit never overflows.
    int i = 0;
    for (UInt32 bit = 1; bit <= planeMask && bit != 0; bit <<= 1, ++i) {
        if (!(planeMask & bit))
            continue;
        const Plane& p = planes[i];
        const Vector3f& n = p.normal;
        const float radius = (std::fabs(n.x) * e.x + std::fabs(n.y) * e.y) + std::fabs(n.z) * e.z;
        if (Dot(n, c) + p.d + radius < 0.0f)
            return false;
    }
    return true;
}

bool IntersectSegmentPlane(const Vector3f& p0, const Vector3f& p1, const Plane& plane,
                           Vector3f& out) {
    const Vector3f d = p1 - p0;
    const float denominator = Dot(d, plane.normal);
    if (std::fabs(denominator) < 1e-6f)
        return false;
    const float t = (-Dot(p0, plane.normal) - plane.d) / denominator;
    if (t < 0.0f || t > 1.0f)
        return false;
    out = p0 + d * t;
    return true;
}
