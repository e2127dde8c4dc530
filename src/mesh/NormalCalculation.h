#pragma once
// Smooth vertex normals weighted by triangle area, and the fast normalisation shared with the
// skinning code.
#include "core/Types.h"
#include "core/math/Vector3.h"

#include <cmath>

class TangentWii;
class Vector3fBE;

// 1 / sqrt(x): the host's estimate refined by two Newton steps; 0 for x <= 0, so that a zero
// vector normalises to zero rather than to NaN. Inline: the skinning loop calls it per vertex.
inline float FastInvSqrt(float x) {
    if (!(x > 0.0f))
        return x != x ? x : 0.0f;
    float r = 1.0f / std::sqrt(x);
    r = r + 0.5f * r * (1.0f - x * r * r);
    r = r + 0.5f * r * (1.0f - x * r * r);
    return r;
}
// v times FastInvSqrt of its squared length.
Vector3f NormalizeFast(const Vector3f& v);

// Writes vertexCount normals: each vertex gets the normalised sum of the unnormalised face
// normals of the triangles that use it (three indices per triangle). A vertex no triangle
// uses gets (0, 0, 0); a triangle with an index not below vertexCount is skipped.
void CalculateNormals(const Vector3fBE* positions, const UInt32* indices, int vertexCount,
                      int triangleCount, TangentWii* normals);
