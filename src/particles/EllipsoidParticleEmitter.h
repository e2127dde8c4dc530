#pragma once
// The emitter that starts its particles inside an ellipsoid shell around its position, spread
// along the way the emitter travelled in the frame, with velocity that can run along the
// shell's tangents and normal.
#include "particles/ParticleEmitter.h"

class EllipsoidParticleEmitter : public ParticleEmitter {
    REGISTER_DERIVED_CLASS(EllipsoidParticleEmitter, ParticleEmitter, 15)
    DECLARE_OBJECT_SERIALIZE()
public:
    EllipsoidParticleEmitter();
    ~EllipsoidParticleEmitter() override;

    // The radii along x, y and z.
    const Vector3f& GetEllipsoid() const { return m_Ellipsoid; }
    void SetEllipsoid(const Vector3f& v) { m_Ellipsoid = v; }
    // 0 fills the ellipsoid; 1 keeps every particle on its surface.
    float GetMinEmitterRange() const { return m_MinEmitterRange; }
    void SetMinEmitterRange(float v) { m_MinEmitterRange = v; }

    // The generator this unit draws from (seeded with 1 at start-up; tests read and set it).
    static Rand& GetRand();

protected:
    void SetupParticles(ParticlePositionArray& positions, ParticleArray& particles,
                        const Vector3f& velocityOffset, const Matrix3x3f& rotation,
                        int firstIndex) override;

private:
    Vector3f m_Ellipsoid;
    float m_MinEmitterRange;
};

// A point of the shell between the fraction cbrt(minRange) of the radii and the radii: a unit
// direction scaled by the radii, then by a cube root of a draw between minRange and 1.
Vector3f RandomPointBetweenEllipsoid(Rand& r, const Vector3f& radii, float minRange);
// A point uniformly inside the unit ball: a unit direction, then a cube root of a unit draw.
Vector3f RandomPointInsideUnitSphere(Rand& r);
