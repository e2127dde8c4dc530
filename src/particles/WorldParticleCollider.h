#pragma once
// The component that makes the particles of the emitter on its game object bounce off the
// physics world: each frame, after the animator has moved them, a ray along each particle's
// movement of the frame; a particle that hit a collider is put back at the hit point (lifted by
// a hundredth of its size), its velocity scaled and reflected, its life shortened, and it may
// die; both game objects may hear "OnParticleCollision". It has no frame hook of its own: the
// emitter's update calls it. Main thread only.
#include "camera/BitField.h"
#include "core/GameObject.h"
#include "particles/ParticleStruct.h"

class WorldParticleCollider : public Kelvo::Component {
    REGISTER_DERIVED_CLASS(WorldParticleCollider, Kelvo::Component, 76)
    DECLARE_OBJECT_SERIALIZE()
public:
    WorldParticleCollider();
    ~WorldParticleCollider() override;
    void Reset() override;

    // One frame of the emitter's arrays. Receivers of the message may change the particles or
    // destroy the emitter: the loop runs with immediate destruction deferred and re-reads the
    // count after each message. A derived component may take the frame instead.
    virtual void UpdateParticleCollider(ParticlePositionArray& positions, ParticleArray& particles,
                                        PrivateParticleInfo& info);

    float GetBounceFactor() const { return m_BounceFactor; }
    void SetBounceFactor(float v) { m_BounceFactor = v; }
    float GetCollisionEnergyLoss() const { return m_CollisionEnergyLoss; }
    void SetCollisionEnergyLoss(float v) { m_CollisionEnergyLoss = v; }
    UInt32 GetCollidesWith() const { return m_CollidesWith.m_Bits; }
    void SetCollidesWith(UInt32 mask) { m_CollidesWith.m_Bits = mask; }
    bool GetSendCollisionMessage() const { return m_SendCollisionMessage; }
    void SetSendCollisionMessage(bool v) { m_SendCollisionMessage = v; }
    float GetMinKillVelocity() const { return m_MinKillVelocity; }
    void SetMinKillVelocity(float v) { m_MinKillVelocity = v; }

private:
    float m_BounceFactor;
    float m_CollisionEnergyLoss;
    BitField m_CollidesWith;
    bool m_SendCollisionMessage;
    float m_MinKillVelocity;
};
