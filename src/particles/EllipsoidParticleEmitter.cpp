/*
 * Spawns particles at random points of an ellipsoid, or of its outer shell, around the emitter.
 * SetupParticles fills the new entries of the parallel position and particle arrays, drawing from
 * one generator shared by the emitters of this class, so the order of the draws affects the
 * results. The ellipsoid point is found in local space, because it also gives directions for the
 * tangent velocity, and is rotated only when added.
 */
#include "particles/EllipsoidParticleEmitter.h"

#include "core/math/Random.h"
#include "serialize/TransferVisitors.h"
#include "settings/TimeManager.h"

#include <cmath>

IMPLEMENT_CLASS(EllipsoidParticleEmitter)

namespace {
// This unit's generator.
Rand gRand(1);

Vector3f Scale(const Vector3f& a, const Vector3f& b) {
    return Vector3f(a.x * b.x, a.y * b.y, a.z * b.z);
}
} // namespace

Rand& EllipsoidParticleEmitter::GetRand() {
    return gRand;
}

Vector3f RandomPointBetweenEllipsoid(Rand& r, const Vector3f& radii, float minRange) {
    const Vector3f direction = Scale(RandomUnitVector(r), radii);
    // The cube root of a negative draw is not a number: a stored range below 0 (or not a
    // number) is taken as 0, the whole ellipsoid.
    if (!(minRange > 0.0f))
        minRange = 0.0f;
    // The cube root spreads points evenly by volume, so minRange is a share of the volume and not
    // of the radius: 0.125 keeps points outside half the radii.
    const float shell = std::pow(RangedRandom(r, minRange, 1.0f), 1.0f / 3.0f);
    return direction * shell;
}

Vector3f RandomPointInsideUnitSphere(Rand& r) {
    const Vector3f direction = RandomUnitVector(r);
    return direction * std::pow(r.GetFloat(), 1.0f / 3.0f);
}

EllipsoidParticleEmitter::EllipsoidParticleEmitter()
    : m_Ellipsoid(1, 1, 1), m_MinEmitterRange(0.0f) {}

EllipsoidParticleEmitter::~EllipsoidParticleEmitter() {}

template <class TransferFunction>
void EllipsoidParticleEmitter::Transfer(TransferFunction& transfer) {
    // The order of the fields and the alignment are part of the stored layout, so changing them
    // breaks data already written.
    Super::Transfer(transfer);
    transfer.Align();
    transfer.Transfer(m_Ellipsoid, "m_Ellipsoid", kRecordedFlag800);
    transfer.Transfer(m_MinEmitterRange, "m_MinEmitterRange");
}
IMPLEMENT_OBJECT_SERIALIZE(EllipsoidParticleEmitter)

void EllipsoidParticleEmitter::SetupParticles(ParticlePositionArray& positions,
                                              ParticleArray& particles,
                                              const Vector3f& velocityOffset,
                                              const Matrix3x3f& rotation, int firstIndex) {
    const TimeManager* time = GetTimeManagerPtr();
    const float dt = time ? time->GetDeltaTime() : 0.0f;
    const Vector3f& from = GetPrevEmitterPos();
    const Vector3f travelled = GetEmitterPos() - from;
    const Vector3f& tangentVelocity = GetTangentVelocity();
    const Vector3f& rndVelocity = GetRndVelocity();
    // Entries before firstIndex are left alone; positions must be at least as long as particles.
    for (size_t i = size_t(firstIndex); i < particles.size(); ++i) {
        Particle& p = particles[i];
        p.energy = SecondsToEnergy(dt + RangedRandom(gRand, GetMinEnergy(), GetMaxEnergy())) + 1;
        Vector3f position = from + velocityOffset * RangedRandom(gRand, 0.0f, dt);
        // Spreads the spawns along the emitter's path since its previous position: for a move from
        // 0 to 10, a draw of 0.3 adds 3.
        position += travelled * gRand.GetFloat();
        const Vector3f e = RandomPointBetweenEllipsoid(gRand, m_Ellipsoid, m_MinEmitterRange);
        position += rotation.MultiplyVector3(e);

        Vector3f velocity = velocityOffset;
        velocity +=
            rotation.MultiplyVector3(Scale(RandomPointInsideUnitSphere(gRand), rndVelocity));
        // At right angles to e in the local xz plane: e = (3, 0, 4) gives (0.8, 0, -0.6).
        const Vector3f t1 = NormalizeSafe(Vector3f(e.z, 0.0f, -e.x));
        const Vector3f t2 = NormalizeSafe(Vector3f(e.x, 0.0f, -e.y));
        const Vector3f n = NormalizeSafe(e);
        velocity += rotation.MultiplyVector3(t1 * tangentVelocity.x);
        velocity += rotation.MultiplyVector3(t2 * tangentVelocity.y);
        velocity += rotation.MultiplyVector3(n * tangentVelocity.z);

        p.velocity = velocity;
        p.color = ColorRGBA32(255, 255, 255, 255);
        p.size = RangedRandom(gRand, GetMinSize(), GetMaxSize());
        positions[i] = position;
        m_PrivateInfo.aabb.Encapsulate(position);
    }
}
