/*
 * Sums triangle cross products per vertex in host floats, then normalises each sum and encodes it
 * once into the fixed-point normal.
 */
#include "mesh/NormalCalculation.h"

#include "mesh/QuantizedMesh.h"

#include <cmath>
#include <new>

Vector3f NormalizeFast(const Vector3f& v) {
    return v * FastInvSqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

void CalculateNormals(const Vector3fBE* positions, const UInt32* indices, int vertexCount,
                      int triangleCount, TangentWii* normals) {
    if (vertexCount <= 0)
        return;
    // Written before the allocation, so the normals are defined even if it fails.
    for (int i = 0; i < vertexCount; ++i)
        normals[i].Set(0, 0, 0);
    Vector3f* sums = new (std::nothrow) Vector3f[vertexCount];
    if (!sums)
        return;
    for (int i = 0; i < vertexCount; ++i)
        sums[i] = Vector3f::zero;
    const UInt32 count = static_cast<UInt32>(vertexCount);
    for (int t = 0; t < triangleCount; ++t) {
        const UInt32 i0 = indices[t * 3], i1 = indices[t * 3 + 1], i2 = indices[t * 3 + 2];
        if (i0 >= count || i1 >= count || i2 >= count)
            continue;
        const Vector3f p0 = positions[i0].Get();
        const Vector3f a = positions[i1].Get() - p0;
        const Vector3f b = positions[i2].Get() - p0;
        // The length is twice the triangle's area, which provides the weighting: perpendicular
        // edges of 2 and 3 add a vector of length 6.
        const Vector3f n = Cross(a, b);
        sums[i0] += n;
        sums[i1] += n;
        sums[i2] += n;
    }
    for (int i = 0; i < vertexCount; ++i)
        normals[i].SetNormal(NormalizeFast(sums[i]));
    delete[] sums;
}
