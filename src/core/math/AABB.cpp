/*
 * Computes corners, unions, transforms and closest points of axis-aligned boxes. The rigid
 * transforms move the centre and turn the half size separately through RotateExtents, while a
 * scaled matrix takes the route over eight corners and a MinMaxAABB. CalculateSqrDistance relies
 * on the closest-point query.
 */
#include "core/math/AABB.h"

#include "core/math/Matrix3x3.h"
#include "core/math/Matrix4x4.h"
#include "core/math/Quaternion.h"

#include <cmath>

void AABB::GetVertices(Vector3f out[8]) const {
    const Vector3f& c = m_Center;
    const Vector3f& e = m_Extent;
    for (int i = 0; i < 8; ++i)
        out[i] = Vector3f(c.x + (i & 1 ? e.x : -e.x), c.y + (i & 2 ? e.y : -e.y),
                          c.z + (i & 4 ? e.z : -e.z));
}

bool AABB::IsInside(const Vector3f& p) const {
    const Vector3f lo = m_Center - m_Extent;
    const Vector3f hi = m_Center + m_Extent;
    // Written as a negated test so that a NaN coordinate counts as outside.
    for (int i = 0; i < 3; ++i)
        if (!(p[i] >= lo[i] && p[i] <= hi[i]))
            return false;
    return true;
}

void MinMaxAABB::GetVertices(Vector3f out[8]) const {
    const Vector3f& a = m_Min;
    const Vector3f& b = m_Max;
    out[0] = Vector3f(a.x, a.y, a.z);
    out[1] = Vector3f(b.x, a.y, a.z);
    out[2] = Vector3f(b.x, b.y, a.z);
    out[3] = Vector3f(a.x, b.y, a.z);
    out[4] = Vector3f(a.x, a.y, b.z);
    out[5] = Vector3f(b.x, a.y, b.z);
    out[6] = Vector3f(b.x, b.y, b.z);
    out[7] = Vector3f(a.x, b.y, b.z);
}

MinMaxAABB AddAABB(const MinMaxAABB& a, const MinMaxAABB& b) {
    MinMaxAABB result;
    if (!a.IsEmpty())
        result = a;
    // An empty box must be skipped: its infinite corners would stretch the result over all space.
    // With both boxes empty the result stays empty.
    if (!b.IsEmpty()) {
        result.Encapsulate(b.m_Max);
        result.Encapsulate(b.m_Min);
    }
    return result;
}

namespace {

// Absolute values pick, for each output axis, the corner that reaches furthest. A quarter turn
// about z takes the half size (1, 2, 3) to (2, 1, 3).
template <class Matrix> Vector3f RotateExtentsOf(const Vector3f& e, const Matrix& m) {
    Vector3f out;
    for (int i = 0; i < 3; ++i)
        out[i] = (std::fabs(e.x * m.Get(i, 0)) + std::fabs(e.y * m.Get(i, 1))) +
                 std::fabs(e.z * m.Get(i, 2));
    return out;
}

} // namespace

Vector3f RotateExtents(const Vector3f& extent, const Matrix3x3f& rotation) {
    return RotateExtentsOf(extent, rotation);
}

Vector3f RotateExtents(const Vector3f& extent, const Matrix4x4f& rotation) {
    return RotateExtentsOf(extent, rotation);
}

void TransformAABB(const AABB& box, const Quaternionf& rotation, const Vector3f& position,
                   AABB& out) {
    Matrix3x3f m;
    QuaternionToMatrix(rotation, m);
    // The box is read before the matching member of out is written, so out may be the same object
    // as box.
    const Vector3f center = m.MultiplyVector3(box.m_Center) + position;
    out.m_Extent = RotateExtents(box.m_Extent, m);
    out.m_Center = center;
}

void TransformAABB(const AABB& box, const Matrix4x4f& matrix, int transformType, AABB& out) {
    // Scale bits of the transform type: uniform 2, non-uniform 4.
    if ((transformType & 6) == 0) {
        const Vector3f center = matrix.MultiplyPoint3(box.m_Center);
        out.m_Extent = RotateExtents(box.m_Extent, matrix);
        out.m_Center = center;
        return;
    }
    Vector3f corners[8];
    box.GetVertices(corners);
    // Starts empty, so the first corner sets both ends and the others widen them.
    MinMaxAABB fitted;
    for (const Vector3f& corner : corners)
        fitted.Encapsulate(matrix.MultiplyPoint3(corner));
    out.FromMinMaxAABB(fitted);
}

void InverseTransformAABB(const AABB& box, const Quaternionf& rotation, const Vector3f& position,
                          AABB& out) {
    Matrix3x3f m;
    // The conjugate undoes the rotation only for a unit quaternion. The position is subtracted
    // before turning, the reverse of the order in TransformAABB.
    QuaternionToMatrix(Conjugate(rotation), m);
    const Vector3f center = m.MultiplyVector3(box.m_Center - position);
    out.m_Extent = RotateExtents(box.m_Extent, m);
    out.m_Center = center;
}

void CalculateClosestPoint(const Vector3f& p, const AABB& box, Vector3f& out, float& sqrDistance) {
    // d is the offset from the centre, clamped axis by axis to the half size. For a box at the
    // origin with half size 1 and p = (3, 0, -2), the excesses 2 and -1 give the squared distance
    // 5 and the point (1, 0, -1).
    Vector3f d = p - box.m_Center;
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float e = box.m_Extent[i];
        if (d[i] < -e) {
            const float delta = d[i] + e;
            sum += delta * delta;
            d[i] = -e;
        } else if (d[i] > e) {
            const float delta = d[i] - e;
            sum += delta * delta;
            d[i] = e;
        }
    }
    // Returning p itself avoids the rounding of subtracting the centre and adding it again.
    if (sum == 0.0f) {
        out = p;
        sqrDistance = 0.0f;
    } else {
        out = box.m_Center + d;
        sqrDistance = sum;
    }
}

float CalculateSqrDistance(const Vector3f& p, const AABB& box) {
    Vector3f closest;
    float sqrDistance;
    CalculateClosestPoint(p, box, closest, sqrDistance);
    return sqrDistance;
}
