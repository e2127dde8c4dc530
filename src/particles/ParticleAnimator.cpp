#include "particles/ParticleAnimator.h"

#include "core/CloneObject.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "core/math/FloatConversion.h"
#include "core/math/Random.h"
#include "serialize/TransferVisitors.h"
#include "settings/TimeManager.h"

#include <cmath>

IMPLEMENT_CLASS(ParticleAnimator)

namespace {

// This unit's generator.
Rand gRand(1);

// base to the power dt in double, rounded to float. A negative base (damping below 0, a growth
// below -1) has no real power: it is taken as 0, so the velocity or size drops to 0 instead of
// turning into not a number.
float PerFrameFactor(float base, float dt) {
    if (base < 0.0f)
        base = 0.0f;
    return static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(dt)));
}

// The colour position energy x cf within the key table, 0 to 4 - 0.00001; a position that is
// not a number (no finite longest life) is the table's end, as an infinite one is.
float ColorPosition(SInt32 energy, float cf) {
    const float x = static_cast<float>(energy) * cf;
    const float last = 4.0f - 0.00001f;
    if (x >= 0.0f)
        return x < last ? x : last;
    return x < 0.0f ? 0.0f : last;
}

} // namespace

Rand& ParticleAnimator::GetRand() {
    return gRand;
}

Vector3f RandomPointInsideCube(Rand& r, const Vector3f& extents) {
    const float z = RangedRandom(r, -extents.z, extents.z);
    const float y = RangedRandom(r, -extents.y, extents.y);
    const float x = RangedRandom(r, -extents.x, extents.x);
    return Vector3f(x, y, z);
}

ParticleAnimator::ParticleAnimator()
    : m_DoesAnimateColor(true), m_WorldRotationAxis(0, 0, 0), m_LocalRotationAxis(0, 0, 0),
      m_SizeGrow(0.0f), m_RndForce(0, 0, 0), m_Force(0, 0, 0), m_Damping(1.0f),
      m_StopSimulation(false), m_AutodestructState(kAutodestructOff), m_EnergyFrac(0.0f) {
    m_ColorAnimation[0] = ColorRGBA32(255, 255, 255, 10);
    m_ColorAnimation[1] = ColorRGBA32(255, 255, 255, 180);
    m_ColorAnimation[2] = ColorRGBA32(255, 255, 255, 255);
    m_ColorAnimation[3] = ColorRGBA32(255, 255, 255, 180);
    m_ColorAnimation[4] = ColorRGBA32(255, 255, 255, 10);
}

ParticleAnimator::~ParticleAnimator() {}

template <class TransferFunction> void ParticleAnimator::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.Transfer(m_DoesAnimateColor, "Does Animate Color?");
    transfer.Align();
    char name[] = "colorAnimation[0]";
    for (int i = 0; i < kColorKeys; ++i) {
        name[15] = char('0' + i);
        transfer.Transfer(m_ColorAnimation[i], name, kRecordedFlag800);
    }
    transfer.Transfer(m_WorldRotationAxis, "worldRotationAxis");
    transfer.Transfer(m_LocalRotationAxis, "localRotationAxis");
    transfer.Transfer(m_SizeGrow, "sizeGrow", kRecordedFlag800);
    transfer.Transfer(m_RndForce, "rndForce", kRecordedFlag800);
    transfer.Transfer(m_Force, "force", kRecordedFlag800);
    transfer.Transfer(m_Damping, "damping", kRecordedFlag800);
    transfer.Transfer(m_StopSimulation, "stopSimulation", kRecordedFlag1);
    // Stored as a bool: reading true arms an animator that was off and leaves an armed one as
    // it is; reading false switches it off.
    bool autodestruct = m_AutodestructState != kAutodestructOff;
    TransferCopy(transfer, autodestruct, "autodestruct");
    if (!autodestruct)
        m_AutodestructState = kAutodestructOff;
    else if (m_AutodestructState == kAutodestructOff)
        m_AutodestructState = kAutodestructArmed;
}
IMPLEMENT_OBJECT_SERIALIZE(ParticleAnimator)

void ParticleAnimator::GetColorAnimation(ColorRGBAf out[kColorKeys]) const {
    for (int i = 0; i < kColorKeys; ++i) {
        const ColorRGBA32& c = m_ColorAnimation[i];
        out[i] = ColorRGBAf(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
    }
}

void ParticleAnimator::SetColorAnimation(const ColorRGBAf colors[kColorKeys]) {
    for (int i = 0; i < kColorKeys; ++i) {
        const ColorRGBAf& c = colors[i];
        m_ColorAnimation[i] = ColorRGBA32(FastNormalizedToByte(c.r), FastNormalizedToByte(c.g),
                                          FastNormalizedToByte(c.b), FastNormalizedToByte(c.a));
    }
    SetDirty();
}

bool ParticleAnimator::WillAutoDestructIfNoParticles(const PrivateParticleInfo& info) const {
    if (m_AutodestructState == kAutodestructOff || !IsWorldPlaying())
        return false;
    return m_AutodestructState == kAutodestructSeen || (info.hadEverEmitted && !info.isEmitting);
}

void ParticleAnimator::UpdateAnimator(ParticlePositionArray& positions, ParticleArray& particles,
                                      PrivateParticleInfo& info) {
    if (particles.empty()) {
        m_EnergyFrac = 0.0f;
        // Due at the next pass of the delayed calls.
        if (WillAutoDestructIfNoParticles(info))
            DestroyObjectDelayed(GetGameObjectPtr(), -100.0f);
        return;
    }
    if (m_AutodestructState == kAutodestructArmed)
        m_AutodestructState = kAutodestructSeen;
    if (m_StopSimulation)
        return;
    info.aabb.Init();
    const TimeManager* time = GetTimeManagerPtr();
    UpdateParticles(time ? time->GetDeltaTime() : 0.0f, positions, particles, info);
    info.maxParticleSize = info.maxEmitterParticleSize + m_SizeGrow * info.maxEnergy;
}

void ParticleAnimator::UpdateParticles(float dt, ParticlePositionArray& positions,
                                       ParticleArray& particles, PrivateParticleInfo& info) {
    const Vector3f forceStep = m_Force * dt;
    const Transform* transform = QueryComponent<Transform>();
    Vector3f axis;
    if (info.useWorldSpace)
        axis = m_WorldRotationAxis + (transform ? transform->TransformDirection(m_LocalRotationAxis)
                                                : m_LocalRotationAxis);
    else
        axis = (transform ? transform->InverseTransformDirection(m_WorldRotationAxis)
                          : m_WorldRotationAxis) +
               m_LocalRotationAxis;
    const Vector3f rotationStep = axis * dt;
    const float damp = PerFrameFactor(m_Damping, dt);
    const float grow = PerFrameFactor(1.0f + m_SizeGrow, dt);
    const Vector3f rndStep = m_RndForce * dt;

    const float carried = dt + m_EnergyFrac;
    const SInt32 decrement = SecondsToEnergy(carried);
    m_EnergyFrac = carried - static_cast<float>(decrement) * (1.0f / 1024.0f);

    const float cf = (4.0f / info.maxEnergy) * (1.0f / 1024.0f);
    // Key 0 belongs to a particle at the longest life, key 4 to a dying one.
    ColorRGBA32 keys[kColorKeys];
    for (int i = 0; i < kColorKeys; ++i)
        keys[i] = m_ColorAnimation[kColorKeys - 1 - i];

    size_t count = particles.size();
    size_t i = 0;
    while (i < count) {
        Particle& p = particles[i];
        // In 64 bits: a very long frame or a very negative life must not wrap into a long one.
        const SInt64 energy = SInt64(p.energy) - SInt64(decrement);
        if (energy < 1) {
            // The last particle takes the slot and is aged in this same pass.
            --count;
            particles[i] = particles[count];
            positions[i] = positions[count];
            particles.pop_back();
            positions.pop_back();
            continue;
        }
        p.energy = energy > kMaxParticleEnergy ? kMaxParticleEnergy : SInt32(energy);
        if (m_DoesAnimateColor) {
            const float x = ColorPosition(p.energy, cf);
            const int k = static_cast<int>(x);
            p.color = Lerp(keys[k], keys[k + 1], static_cast<int>(255.0f * (x - float(k)) + 0.5f));
        }
        Vector3f v = p.velocity * damp;
        v += forceStep;
        v += RandomPointInsideCube(gRand, rndStep);
        v += Cross(rotationStep, v);
        p.velocity = v;
        positions[i] += v * dt;
        p.size *= grow;
        info.aabb.Encapsulate(positions[i]);
        ++i;
    }
}
