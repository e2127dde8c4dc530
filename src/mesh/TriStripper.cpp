/*
 * Wraps Striper to make one joined 32-bit strip, and offers the way back and a triangle count in
 * 16-bit and 32-bit overloads that share the header's templates.
 */
#include "mesh/TriStripper.h"

#include "mesh/Striper.h"

bool Stripify(const UInt32* indices, int indexCount, std::vector<UInt32>& out) {
    if (!indices || indexCount < 3)
        return false;
    STRIPERCREATE create;
    // One or two leftover indices are ignored: 8 indices give 2 triangles.
    create.triangleCount = static_cast<UInt32>(indexCount / 3);
    create.indices32 = indices;
    create.wantShortIndices = false;
    create.joinStrips = true;
    Striper striper;
    STRIPERRESULT result;
    if (!striper.Init(create) || !striper.Compute(result) || result.stripCount != 1)
        return false;
    // The strip belongs to the local striper, so it is copied before returning; out is not touched
    // until stripping has succeeded.
    const UInt32* strip = static_cast<const UInt32*>(result.indices);
    out.clear();
    out.reserve(result.lengths[0]);
    out.assign(strip, strip + result.lengths[0]);
    return true;
}

void Destripify(const UInt16* strip, int count, std::vector<UInt32>& out) {
    DestripifyIndices(strip, count, out);
}
void Destripify(const UInt32* strip, int count, std::vector<UInt32>& out) {
    DestripifyIndices(strip, count, out);
}
int CountTrianglesInStrip(const UInt16* strip, int count) {
    return CountTrianglesInStripIndices(strip, count);
}
int CountTrianglesInStrip(const UInt32* strip, int count) {
    return CountTrianglesInStripIndices(strip, count);
}
