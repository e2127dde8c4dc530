#pragma once
// The emitter that starts its particles on a mesh: at its vertices, one after the other or at
// random, or anywhere on the triangles of its first submesh, pushed along the mesh normals if
// asked. The mesh follows the mesh filter on the same game object.
#include "core/PPtr.h"
#include "particles/ParticleEmitter.h"

class Mesh;

class MeshParticleEmitter : public ParticleEmitter {
    REGISTER_DERIVED_CLASS(MeshParticleEmitter, ParticleEmitter, 87)
    DECLARE_OBJECT_SERIALIZE()
public:
    MeshParticleEmitter();
    ~MeshParticleEmitter() override;

    // Both choices off, no normal velocity.
    void Reset() override;

    PPtr<Mesh> GetMesh() const { return m_Mesh; }
    void SetMesh(PPtr<Mesh> mesh);
    bool GetInterpolateTriangles() const { return m_InterpolateTriangles; }
    void SetInterpolateTriangles(bool v) { m_InterpolateTriangles = v; }
    bool GetSystematic() const { return m_Systematic; }
    void SetSystematic(bool v) { m_Systematic = v; }
    float GetMinNormalVelocity() const { return m_MinNormalVelocity; }
    void SetMinNormalVelocity(float v) { m_MinNormalVelocity = v; }
    float GetMaxNormalVelocity() const { return m_MaxNormalVelocity; }
    void SetMaxNormalVelocity(float v) { m_MaxNormalVelocity = v; }
    // The vertex systematic emission uses next.
    int GetVertexIndex() const { return m_VertexIndex; }

    // The generator this unit draws from (seeded with 1 at start-up; tests read and set it).
    static Rand& GetRand();

protected:
    // Sets up every new particle or, when the mesh gives no place to start one, none: the new
    // entries are then dropped again.
    void SetupParticles(ParticlePositionArray& positions, ParticleArray& particles,
                        const Vector3f& velocityOffset, const Matrix3x3f& rotation,
                        int firstIndex) override;

private:
    bool m_InterpolateTriangles;
    bool m_Systematic;
    float m_MinNormalVelocity;
    float m_MaxNormalVelocity;
    PPtr<Mesh> m_Mesh;
    int m_VertexIndex;
};

// Two unit draws b1, b2, both replaced by 1 - b1 and 1 - b2 when their sum is above 1; the
// third weight makes the sum 1.
Vector3f RandomBarycentricCoord(Rand& r);
