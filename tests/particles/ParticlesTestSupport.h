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

namespace particlestest {

// The particle renderer's 32-byte big-endian vertices read back.
struct ParticleVertex {
    float x, y, z;
    float nx, ny, nz;
    UInt8 r, g, b, a;
    float u, v;
};

inline std::vector<ParticleVertex> DecodeParticleVertices(const UInt8* bytes, int count) {
    std::vector<ParticleVertex> out;
    auto f = [](const UInt8* p) { return std::bit_cast<float>(UInt32(ReadBE32(p))); };
    for (int i = 0; i < count; ++i) {
        const UInt8* p = bytes + 32 * i;
        ParticleVertex v;
        v.x = f(p);
        v.y = f(p + 4);
        v.z = f(p + 8);
        v.nx = f(p + 12);
        v.ny = f(p + 16);
        v.nz = f(p + 20);
        v.r = p[24];
        v.g = p[25];
        v.b = p[26];
        v.a = p[27];
        v.u = float(SInt16(ReadBE16(p + 28))) / 4096.0f;
        v.v = float(SInt16(ReadBE16(p + 30))) / 4096.0f;
        out.push_back(v);
    }
    return out;
}

} // namespace particlestest
