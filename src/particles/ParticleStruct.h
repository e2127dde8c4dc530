#pragma once
// The records of a particle system: the live particle (its position kept apart, in a parallel
// array), the record scripts read and write, and the summary the emitter hands to the other
// parts of its system each frame. Life is counted in units of 1/1024 second.
#include "core/Allocator.h"
#include "core/Types.h"
#include "core/math/AABB.h"
#include "core/math/Color.h"
#include "core/math/Vector3.h"

#include <cstddef>
#include <vector>

// The most particles one emitter holds.
inline constexpr int kMaxParticleCount = 16250;
// The largest life in units (about 24 days), and the seconds from which every life takes it.
inline constexpr SInt32 kMaxParticleEnergy = 0x7ffffffe;
inline constexpr float kMaxParticleSeconds = 1048575.0f;

struct Particle {
    Vector3f velocity; // units per second in the emitter's simulation space
    float size;        // edge of the particle's quad
    SInt32 energy;     // remaining life; the particle dies below 1
    ColorRGBA32 color;
};
static_assert(sizeof(Particle) == 24, "velocity, size, energy, colour");

// What scripts see of a particle: the energy in seconds and the colour in floats.
struct SimpleParticle {
    Vector3f position;
    Vector3f velocity;
    float size;
    float energy;
    ColorRGBAf color;
};
static_assert(sizeof(SimpleParticle) == 48, "the managed particle record");
static_assert(offsetof(SimpleParticle, energy) == 28 && offsetof(SimpleParticle, color) == 32);

// Handed by the emitter to its animator, world collider and renderer each frame.
struct PrivateParticleInfo {
    MinMaxAABB aabb;              // of the positions; starts empty
    float maxEmitterParticleSize; // the emitter's maxSize
    float maxParticleSize;        // the emitter's maxSize, raised by the animator for growth
    float maxEnergy;              // seconds
    bool useWorldSpace;
    bool hadEverEmitted; // emitted with the emit flag on since activation or load
    bool isEmitting;     // the emit flag this frame

    PrivateParticleInfo()
        : maxEmitterParticleSize(0), maxParticleSize(0), maxEnergy(0), useWorldSpace(true),
          hadEverEmitted(false), isEmitting(false) {}
};

typedef std::vector<Particle, Allocator<Particle, AllocId::Particles, 32>> ParticleArray;
typedef std::vector<Vector3f, Allocator<Vector3f, AllocId::Particles, 32>> ParticlePositionArray;

// Seconds to units of 1/1024 s, truncated toward zero, within +-kMaxParticleEnergy: from
// kMaxParticleSeconds up (and down from its negative) the limit, and 0 for not a number.
inline SInt32 SecondsToEnergy(float seconds) {
    if (seconds >= kMaxParticleSeconds)
        return kMaxParticleEnergy;
    if (seconds <= -kMaxParticleSeconds)
        return -kMaxParticleEnergy;
    if (seconds != seconds)
        return 0;
    return static_cast<SInt32>(seconds * 1024.0f);
}

inline float EnergyToSeconds(SInt32 energy) {
    return static_cast<float>(energy) * (1.0f / 1024.0f);
}
