#pragma once
// The component that makes the particles of the emitter on its game object live: each frame it
// ages them and removes the dead, damps and pushes their velocities, turns them about an axis,
// moves and grows them, colours them from five keys spread over the emitter's longest life and
// rebuilds their bounds. With autodestruct on it destroys its game object once the system has
// finished. It has no frame hook of its own: the emitter's update calls it. Main thread only.
#include "core/GameObject.h"
#include "core/math/Color.h"
#include "core/math/Vector3.h"
#include "particles/ParticleStruct.h"

class Rand;

class ParticleAnimator : public Kelvo::Component {
    REGISTER_DERIVED_CLASS(ParticleAnimator, Kelvo::Component, 12)
    DECLARE_OBJECT_SERIALIZE()
public:
    // Autodestruct: off; armed, no particle seen yet; armed, particles have existed.
    enum { kAutodestructOff = 0, kAutodestructArmed = 1, kAutodestructSeen = 2 };
    static const int kColorKeys = 5;

    ParticleAnimator();
    ~ParticleAnimator() override;

    // True when the system will be destroyed once it has no particles.
    bool WillAutoDestructIfNoParticles(const PrivateParticleInfo& info) const;
    // One frame of the emitter's particles.
    void UpdateAnimator(ParticlePositionArray& positions, ParticleArray& particles,
                        PrivateParticleInfo& info);

    // The keys as colours of 0 to 1; setting clamps each channel to 0..1 and rounds it.
    void GetColorAnimation(ColorRGBAf out[kColorKeys]) const;
    void SetColorAnimation(const ColorRGBAf colors[kColorKeys]);
    const ColorRGBA32* GetColorKeys() const { return m_ColorAnimation; }

    bool GetDoesAnimateColor() const { return m_DoesAnimateColor; }
    void SetDoesAnimateColor(bool v) { m_DoesAnimateColor = v; }
    const Vector3f& GetWorldRotationAxis() const { return m_WorldRotationAxis; }
    void SetWorldRotationAxis(const Vector3f& v) { m_WorldRotationAxis = v; }
    const Vector3f& GetLocalRotationAxis() const { return m_LocalRotationAxis; }
    void SetLocalRotationAxis(const Vector3f& v) { m_LocalRotationAxis = v; }
    float GetSizeGrow() const { return m_SizeGrow; }
    void SetSizeGrow(float v) { m_SizeGrow = v; }
    const Vector3f& GetRndForce() const { return m_RndForce; }
    void SetRndForce(const Vector3f& v) { m_RndForce = v; }
    const Vector3f& GetForce() const { return m_Force; }
    void SetForce(const Vector3f& v) { m_Force = v; }
    float GetDamping() const { return m_Damping; }
    void SetDamping(float v) { m_Damping = v; }
    bool GetStopSimulation() const { return m_StopSimulation; }
    void SetStopSimulation(bool v) { m_StopSimulation = v; }
    // The script's view: any armed state reads true; writing true arms afresh.
    bool GetAutodestruct() const { return m_AutodestructState != kAutodestructOff; }
    void SetAutodestruct(bool v) {
        m_AutodestructState = v ? kAutodestructArmed : kAutodestructOff;
    }
    int GetAutodestructState() const { return m_AutodestructState; }
    float GetEnergyFrac() const { return m_EnergyFrac; }

    // The generator this unit draws from (seeded with 1 at start-up; tests read and set it).
    static Rand& GetRand();

private:
    void UpdateParticles(float deltaTime, ParticlePositionArray& positions,
                         ParticleArray& particles, PrivateParticleInfo& info);

    bool m_DoesAnimateColor;
    ColorRGBA32 m_ColorAnimation[kColorKeys];
    Vector3f m_WorldRotationAxis;
    Vector3f m_LocalRotationAxis;
    float m_SizeGrow;
    Vector3f m_RndForce;
    Vector3f m_Force;
    float m_Damping;
    bool m_StopSimulation;
    int m_AutodestructState;
    float m_EnergyFrac; // of an energy unit, carried between frames
};

// A point of the box of half sizes extents: z drawn first, then y, then x.
Vector3f RandomPointInsideCube(Rand& r, const Vector3f& extents);
