#pragma once
// The component that owns one particle system: the live particles (records and positions in
// two parallel arrays), the emission settings and the once-per-frame update that emits and
// then drives the animator, the world collider and the renderer on the same game object. Where
// new particles appear and how fast they start is the subclasses'. Main thread only.
#include "core/GameObject.h"
#include "core/LinkedList.h"
#include "core/math/Matrix3x3.h"
#include "core/math/Vector3.h"
#include "particles/ParticleStruct.h"

class Rand;
class Transform;

class ParticleEmitter : public Kelvo::Component {
    REGISTER_DERIVED_ABSTRACT_CLASS(ParticleEmitter, Kelvo::Component, 88)
    DECLARE_OBJECT_SERIALIZE()
public:
    typedef ListNode<ParticleEmitter*> EmitterListNode;
    typedef List<EmitterListNode> EmitterList;

    ParticleEmitter();
    ~ParticleEmitter() override;

    void AwakeFromLoad(bool awakeFromLoad) override;
    void Activate() override;
    void Deactivate(DeactivateOperation operation) override;

    // Every active system, in the order they joined the list; a system may leave the list (or
    // others may) during its own update.
    static void UpdateAllParticleSystems();
    // One frame of this system.
    void UpdateParticleSystem();

    // Appends up to count particles (the store stops at kMaxParticleCount) and has the subclass
    // set them up; a count of 0 or less does nothing.
    void Emit(int count);
    // Appends one particle as given (energy in seconds, one unit added); nothing at the limit.
    void Emit(const Vector3f& position, const Vector3f& velocity, float size, float energy,
              const ColorRGBA32& color);
    void ClearParticles();
    // The emitter position becomes the current one, so the next emission shows no motion.
    void ResetEmitterPos();

    int GetParticleCount() const { return static_cast<int>(m_Particles.size()); }
    // Copies count particles from index first; out of range is reported and copies nothing.
    void ReadParticles(SimpleParticle* out, int first, int count) const;
    // Replaces the particles by those of in whose life is above 0, in order.
    void WriteParticles(const SimpleParticle* in, int count);

    bool IsEmitting() const { return m_Emit; }
    void SetEmit(bool emit);
    float GetMinSize() const { return m_MinSize; }
    void SetMinSize(float v) { m_MinSize = v; }
    float GetMaxSize() const { return m_MaxSize; }
    void SetMaxSize(float v) { m_MaxSize = v; }
    float GetMinEnergy() const { return m_MinEnergy; }
    void SetMinEnergy(float v) { m_MinEnergy = v; }
    float GetMaxEnergy() const { return m_MaxEnergy; }
    void SetMaxEnergy(float v) { m_MaxEnergy = v; }
    float GetMinEmission() const { return m_MinEmission; }
    void SetMinEmission(float v) { m_MinEmission = v; }
    float GetMaxEmission() const { return m_MaxEmission; }
    void SetMaxEmission(float v) { m_MaxEmission = v; }
    float GetEmitterVelocityScale() const { return m_EmitterVelocityScale; }
    void SetEmitterVelocityScale(float v) { m_EmitterVelocityScale = v; }
    const Vector3f& GetWorldVelocity() const { return m_WorldVelocity; }
    void SetWorldVelocity(const Vector3f& v) { m_WorldVelocity = v; }
    const Vector3f& GetLocalVelocity() const { return m_LocalVelocity; }
    void SetLocalVelocity(const Vector3f& v) { m_LocalVelocity = v; }
    const Vector3f& GetRndVelocity() const { return m_RndVelocity; }
    void SetRndVelocity(const Vector3f& v) { m_RndVelocity = v; }
    const Vector3f& GetTangentVelocity() const { return m_TangentVelocity; }
    void SetTangentVelocity(const Vector3f& v) { m_TangentVelocity = v; }
    bool GetUseWorldSpace() const { return m_UseWorldSpace; }
    void SetUseWorldSpace(bool v) { m_UseWorldSpace = v; }
    bool GetOneShot() const { return m_OneShot; }
    void SetOneShot(bool v) { m_OneShot = v; }

    const Vector3f& GetEmitterPos() const { return m_EmitterPos; }
    const Vector3f& GetPrevEmitterPos() const { return m_PrevEmitterPos; }
    ParticleArray& GetParticles() { return m_Particles; }
    ParticlePositionArray& GetParticlePositions() { return m_ParticlePositions; }
    PrivateParticleInfo& GetPrivateInfo() { return m_PrivateInfo; }
    bool IsInActiveList() const { return m_EmittersListNode.IsInList(); }

    // The generator this unit's emission draws from (seeded with 1 at start-up; tests read and
    // set its state).
    static Rand& GetRand();

protected:
    // Fills particles and positions from firstIndex to their end (the arrays already have
    // their new size) and adds each new position to m_PrivateInfo.aabb. velocityOffset and
    // rotation carry the emitter's velocities and orientation in its simulation space.
    virtual void SetupParticles(ParticlePositionArray& positions, ParticleArray& particles,
                                const Vector3f& velocityOffset, const Matrix3x3f& rotation,
                                int firstIndex) = 0;

    PrivateParticleInfo m_PrivateInfo;

private:
    void UpdateManagerState(bool active);
    void TimedEmit(float deltaTime);
    void CalcOffsets(Vector3f& velocityOffset, Matrix3x3f& rotation);
    Transform* GetTransformPtr() const;

    EmitterListNode m_EmittersListNode;
    ParticleArray m_Particles;
    ParticlePositionArray m_ParticlePositions;
    Vector3f m_EmitterPos;
    Vector3f m_PrevEmitterPos;
    float m_EmissionFrac;
    bool m_FirstFrame;

    bool m_Emit;
    float m_MinSize;
    float m_MaxSize;
    float m_MinEnergy;
    float m_MaxEnergy;
    float m_MinEmission;
    float m_MaxEmission;
    Vector3f m_WorldVelocity;
    Vector3f m_LocalVelocity;
    Vector3f m_RndVelocity;
    float m_EmitterVelocityScale;
    Vector3f m_TangentVelocity;
    bool m_UseWorldSpace;
    bool m_OneShot;
};

// The systems UpdateAllParticleSystems walks.
extern ParticleEmitter::EmitterList& gActiveEmitters;
