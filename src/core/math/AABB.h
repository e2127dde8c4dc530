#pragma once
// Axis-aligned boxes in two forms: centre and half size (AABB, the serialized one) and minimum
// and maximum corners (MinMaxAABB, for accumulating points). Conversions, box transforms and
// closest-point queries.
#include "core/math/Vector3.h"

class Matrix3x3f;
class Matrix4x4f;
class Quaternionf;
class MinMaxAABB;

class AABB {
public:
    Vector3f m_Center;
    Vector3f m_Extent; // half size per axis

    AABB() = default; // members left unset
    AABB(const Vector3f& center, const Vector3f& extent) : m_Center(center), m_Extent(extent) {}
    explicit AABB(const MinMaxAABB& mm) { FromMinMaxAABB(mm); }

    const Vector3f& GetCenter() const { return m_Center; }
    const Vector3f& GetExtent() const { return m_Extent; }
    Vector3f& GetCenter() { return m_Center; }
    Vector3f& GetExtent() { return m_Extent; }
    Vector3f GetMin() const { return m_Center - m_Extent; }
    Vector3f GetMax() const { return m_Center + m_Extent; }

    void FromMinMaxAABB(const MinMaxAABB& mm);
    void Expand(float d) { m_Extent += Vector3f(d, d, d); }
    // The eight corners, x varying fastest, then y, then z.
    void GetVertices(Vector3f out[8]) const;
    // Borders count as inside.
    bool IsInside(const Vector3f& p) const;

    static const char* GetTypeString() { return "AABB"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) {
        transfer.Transfer(m_Center, "m_Center");
        transfer.Transfer(m_Extent, "m_Extent");
    }
};

static_assert(sizeof(AABB) == 24);

class MinMaxAABB {
public:
    Vector3f m_Min;
    Vector3f m_Max;

    // The empty box: minimum at +infinity, maximum at -infinity, so that the first point
    // encapsulated becomes both corners.
    MinMaxAABB() { Init(); }
    MinMaxAABB(const Vector3f& min, const Vector3f& max) : m_Min(min), m_Max(max) {}
    explicit MinMaxAABB(const AABB& a) { FromAABB(a); }

    void Init() {
        m_Min = Vector3f::infinityVec;
        m_Max = -Vector3f::infinityVec;
    }
    const Vector3f& GetMin() const { return m_Min; }
    const Vector3f& GetMax() const { return m_Max; }
    Vector3f GetCenter() const { return (m_Max + m_Min) * 0.5f; }
    Vector3f GetExtent() const { return (m_Max - m_Min) * 0.5f; }

    void FromAABB(const AABB& a) {
        m_Min = a.m_Center - a.m_Extent;
        m_Max = a.m_Center + a.m_Extent;
    }
    void Encapsulate(const Vector3f& p) {
        m_Min = min(m_Min, p);
        m_Max = max(m_Max, p);
    }
    void Encapsulate(const AABB& a) {
        Encapsulate(a.m_Center + a.m_Extent);
        Encapsulate(a.m_Center - a.m_Extent);
    }
    void Expand(float d) {
        m_Min -= Vector3f(d, d, d);
        m_Max += Vector3f(d, d, d);
    }
    // Either corner still at its empty value, compared exactly.
    bool IsEmpty() const { return m_Min == Vector3f::infinityVec || m_Max == -Vector3f::infinityVec; }
    // The face of minimum z as a loop, then the face of maximum z in the same order.
    void GetVertices(Vector3f out[8]) const;
};

static_assert(sizeof(MinMaxAABB) == 24);

inline void AABB::FromMinMaxAABB(const MinMaxAABB& mm) {
    m_Center = (mm.m_Max + mm.m_Min) * 0.5f;
    m_Extent = (mm.m_Max - mm.m_Min) * 0.5f;
}

// A box holding both; an empty box adds nothing.
MinMaxAABB AddAABB(const MinMaxAABB& a, const MinMaxAABB& b);

// The extent of the box turned by the matrix's upper 3x3 block.
Vector3f RotateExtents(const Vector3f& extent, const Matrix3x3f& rotation);
Vector3f RotateExtents(const Vector3f& extent, const Matrix4x4f& rotation);

void TransformAABB(const AABB& box, const Quaternionf& rotation, const Vector3f& position,
                   AABB& out);
// transformType as the transform hierarchy reports it: without a scale bit the extent is
// rotated, otherwise the eight corners are transformed and fitted.
void TransformAABB(const AABB& box, const Matrix4x4f& matrix, int transformType, AABB& out);
// The box in the local space of the rigid transform (rotation, position).
void InverseTransformAABB(const AABB& box, const Quaternionf& rotation, const Vector3f& position,
                          AABB& out);

// Squared distance from p to the box; 0 inside.
float CalculateSqrDistance(const Vector3f& p, const AABB& box);
// The point of the box closest to p and its squared distance; p itself and 0 inside.
void CalculateClosestPoint(const Vector3f& p, const AABB& box, Vector3f& out, float& sqrDistance);
