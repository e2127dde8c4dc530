/*
 * Casts a ray over the path each particle covered this frame and rewrites position, velocity and
 * remaining energy of those that hit something. UpdateParticleCollider works in place on two
 * parallel arrays, so an index names the same particle in both and each removal is made in both.
 * The ray and the bounce are worked out in world space; for a local-space emitter the values are
 * converted on the way in and back on the way out. The positions must already include this frame's
 * movement, because the ray starts one step behind them.
 */
#include "particles/WorldParticleCollider.h"

#include "core/MessageIdentifier.h"
#include "core/Transform.h"
#include "core/math/Matrix4x4.h"
#include "physics/Collider.h"
#include "physics/PhysicsManager.h"
#include "serialize/TransferVisitors.h"
#include "settings/TimeManager.h"

IMPLEMENT_CLASS(WorldParticleCollider)

WorldParticleCollider::WorldParticleCollider()
    : m_BounceFactor(0.5f), m_CollisionEnergyLoss(0.0f), m_CollidesWith(0xffffffffu), m_SendCollisionMessage(false),
      m_MinKillVelocity(0.0f) {}
WorldParticleCollider::~WorldParticleCollider() {}

void WorldParticleCollider::Reset() {
    Super::Reset();
    m_BounceFactor = 0.5f;
    m_CollisionEnergyLoss = 0.0f;
    m_CollidesWith.m_Bits = 0xffffffffu;
    m_SendCollisionMessage = false;
    m_MinKillVelocity = 0.0f;
}

void WorldParticleCollider::UpdateParticleCollider(ParticlePositionArray& positions, ParticleArray& particles,
                                                   PrivateParticleInfo& info) {
    const TimeManager* time = GetTimeManagerPtr();
    if (!time)
        return;
    // Converted once into the integer units of particle energy, so the loop subtracts like from
    // like.
    const SInt32 loss = SecondsToEnergy(m_CollisionEnergyLoss);
    // Squared to compare with SqrMagnitude. At the default of 0 the test is never true, so slow
    // particles live on.
    const float kill2 = m_MinKillVelocity * m_MinKillVelocity;
    const float dt = time->GetDeltaTime();
    const bool world = info.useWorldSpace;
    Matrix4x4f toWorld;
    toWorld.SetIdentity();
    if (!world) {
        Transform* transform = QueryComponent<Transform>();
        if (!transform)
            return;
        // Without scale the matrix only turns and moves, so speeds and distances keep their length
        // in both spaces.
        toWorld = transform->GetLocalToWorldMatrixNoScale();
    }
    // Receivers run during the loop: what they destroy goes at the end of the frame, so the
    // arrays (members of the emitter) stay; their length is checked again after each message.
    const bool wasDeferred = GetDisableImmediateDestruction();
    SetDisableImmediateDestruction(true);
    const int mask = static_cast<int>(m_CollidesWith.m_Bits);
    for (size_t i = 0; i < particles.size() && i < positions.size();) {
        const Vector3f position = world ? positions[i] : toWorld.MultiplyPoint3(positions[i]);
        const Vector3f velocity = world ? particles[i].velocity : toWorld.MultiplyVector3(particles[i].velocity);
        const Vector3f step = velocity * dt;
        const float d = Magnitude(step);
        RaycastHit hit;
        // The negated test also skips a NaN length, and it runs before step / d, so a resting
        // particle never causes a division by zero.
        if (!(d >= 0.00001f) || !RaycastInWorld(Ray(position - step, step / d), d, hit, mask)) {
            ++i;
            continue;
        }
        const Vector3f scaled = velocity * m_BounceFactor;
        // Reflects about the hit normal after scaling. Velocity (3, -4, 0) with factor 0.5 becomes
        // (1.5, -2, 0); on a floor with normal (0, 1, 0) it leaves as (1.5, 2, 0).
        const Vector3f bounced = scaled - hit.normal * (2.0f * Dot(hit.normal, scaled));
        const Vector3f lifted = hit.point + hit.normal * (0.01f * particles[i].size);
        positions[i] = world ? lifted : toWorld.InverseMultiplyPoint3Affine(lifted);
        particles[i].velocity = world ? bounced : toWorld.InverseMultiplyVector3Affine(bounced);

        if (m_SendCollisionMessage && hit.collider) {
            SendMessage(kParticleCollisionEvent, hit.collider->GetGameObjectPtr());
            hit.collider->SendMessage(kParticleCollisionEvent, GetGameObjectPtr());
            // A receiver may have removed particles, this one included.
            if (i >= particles.size() || i >= positions.size())
                break;
        }
        // In 64 bits, as the animator ages: a negative loss adds life, which must not wrap past
        // the longest one, and a large loss must not wrap into a long life.
        const SInt64 energy = SInt64(particles[i].energy) - SInt64(loss);
        // The speed tested is the one after the bounce, so a low bounce factor can kill a fast
        // particle.
        if (energy < 1 || SqrMagnitude(bounced) < kill2) {
            // The last particle takes slot i, which is examined again.
            const size_t last = particles.size() - 1;
            particles[i] = particles[last];
            positions[i] = positions[last];
            particles.pop_back();
            positions.pop_back();
            continue;
        }
        particles[i].energy = energy > kMaxParticleEnergy ? kMaxParticleEnergy : SInt32(energy);
        info.aabb.Encapsulate(positions[i]);
        ++i;
    }
    // The break after a message lands here too, and the early returns come before the flag is
    // changed, so the caller's setting survives each path.
    SetDisableImmediateDestruction(wasDeferred);
}

template <class TransferFunction> void WorldParticleCollider::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.Transfer(m_BounceFactor, "m_BounceFactor");
    transfer.Transfer(m_CollisionEnergyLoss, "m_CollisionEnergyLoss");
    transfer.Transfer(m_CollidesWith, "m_CollidesWith");
    transfer.Transfer(m_SendCollisionMessage, "m_SendCollisionMessage");
    transfer.Align();
    transfer.Transfer(m_MinKillVelocity, "m_MinKillVelocity");
}

IMPLEMENT_OBJECT_SERIALIZE(WorldParticleCollider)
