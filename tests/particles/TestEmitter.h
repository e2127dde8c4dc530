#pragma once
// An emitter that places every new particle at a known point, with the velocity offset it is
// given, its minSize and maxEnergy, opaque white, and grows the bounds by it. It records the
// offsets and first indices it was handed. The program that uses it makes its registration
// with IMPLEMENT_CLASS(TestEmitter).
#include "particles/ParticleEmitter.h"

#include <vector>

class TestEmitter : public ParticleEmitter {
    REGISTER_DERIVED_CLASS(TestEmitter, ParticleEmitter, 980)
public:
    Vector3f point = Vector3f(0, 0, 0);
    std::vector<Vector3f> offsets;
    std::vector<int> firsts;

protected:
    void SetupParticles(ParticlePositionArray& positions, ParticleArray& particles,
                        const Vector3f& velocityOffset, const Matrix3x3f&,
                        int firstIndex) override {
        offsets.push_back(velocityOffset);
        firsts.push_back(firstIndex);
        const SInt32 energy = SecondsToEnergy(GetMaxEnergy());
        for (size_t i = size_t(firstIndex); i < particles.size(); ++i) {
            positions[i] = point;
            Particle& p = particles[i];
            p.velocity = velocityOffset;
            p.size = GetMinSize();
            p.energy = energy;
            p.color = ColorRGBA32(255, 255, 255, 255);
            m_PrivateInfo.aabb.Encapsulate(point);
        }
    }
};
