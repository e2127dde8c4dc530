#pragma once
// What the particle tests share: the units' generator states at program start, and the
// builder's 20-byte big-endian vertices read back.
#include "core/Endian.h"
#include "core/Types.h"

#include <bit>
#include <vector>

namespace particlestest {

extern int g_InitialEmitterSeed;
// The ellipsoid emitter's, the mesh emitter's and the animator's.
extern int g_InitialUnitSeeds[3];

struct LineVertex {
    float x, y, z;
    UInt8 r, g, b, a;
    float u, v;
};

inline std::vector<LineVertex> DecodeLineVertices(const UInt8* bytes, int count) {
    std::vector<LineVertex> out;
    for (int i = 0; i < count; ++i) {
        const UInt8* p = bytes + 20 * i;
        LineVertex v;
        v.x = std::bit_cast<float>(UInt32(ReadBE32(p)));
        v.y = std::bit_cast<float>(UInt32(ReadBE32(p + 4)));
        v.z = std::bit_cast<float>(UInt32(ReadBE32(p + 8)));
        v.r = p[12];
        v.g = p[13];
        v.b = p[14];
        v.a = p[15];
        v.u = float(SInt16(ReadBE16(p + 16))) / 4096.0f;
        v.v = float(SInt16(ReadBE16(p + 18))) / 4096.0f;
        out.push_back(v);
    }
    return out;
}

} // namespace particlestest
