/*
 * Fills in the new entries at the end of the particle arrays, starting each on submesh 0 of the
 * mesh. SetupParticles first checks that the chosen way of picking a point can succeed and
 * otherwise cuts the new entries off again. For each particle it then picks a vertex or a triangle
 * point, scales and rotates it, spreads it along the emitter's path and adds velocity along the
 * normal. Every random draw comes from gRand, so the order of the draws decides the outcome for a
 * given seed.
 */
#include "particles/MeshParticleEmitter.h"

#include "core/Endian.h"
#include "core/Logging.h"
#include "core/Transform.h"
#include "core/math/Matrix4x4.h"
#include "core/math/Random.h"
#include "mesh/Mesh.h"
#include "mesh/NormalCalculation.h"
#include "particles/EllipsoidParticleEmitter.h"
#include "serialize/TransferVisitors.h"
#include "settings/TimeManager.h"

IMPLEMENT_CLASS(MeshParticleEmitter)

namespace {

// This unit's generator.
Rand gRand(1);

Vector3f Scale(const Vector3f& a, const Vector3f& b) {
    return Vector3f(a.x * b.x, a.y * b.y, a.z * b.z);
}

// What submesh 0 of a mesh offers to start particles on.
struct MeshSource {
    const Vector3fBE* vertices;
    int vertexCount;
    const TangentWii* normals; // null: the mesh has none
    const UInt8* indices;      // big-endian 16-bit
    int indexCount;
    bool strip;

    UInt16 Index(int i) const { return ReadBE16(indices + 2 * i); }
    Vector3f Vertex(int i) const { return vertices[i].Get(); }
    Vector3f Normal(int i) const { return normals ? normals[i].GetNormal() : Vector3f(0, 0, 0); }
    // k is the position of the triangle's last corner and must be at least 2. Indices 4, 5, 5, 6
    // make two degenerate triangles, (4, 5, 5) at k = 2 and (5, 5, 6) at k = 3.
    bool Degenerate(int k) const {
        const UInt16 a = Index(k - 2), b = Index(k - 1), c = Index(k);
        return a == b || b == c || a == c;
    }
    // SetupParticles relies on this check: its search for a good strip triangle would never end
    // without one.
    bool HasStripTriangle() const {
        for (int k = 2; k < indexCount; ++k)
            if (!Degenerate(k))
                return true;
        return false;
    }
};

} // namespace

Rand& MeshParticleEmitter::GetRand() {
    return gRand;
}

// The swap folds the far half of the unit square back onto the triangle, which keeps the points
// evenly spread and the weights from going negative. Draws of 0.7 and 0.6 sum to 1.3 and become
// 0.3 and 0.4, leaving 0.3 for the third weight.
Vector3f RandomBarycentricCoord(Rand& r) {
    float b1 = r.GetFloat();
    float b2 = r.GetFloat();
    if (b1 + b2 > 1.0f) {
        b1 = 1.0f - b1;
        b2 = 1.0f - b2;
    }
    return Vector3f(b1, b2, 1.0f - b1 - b2);
}

MeshParticleEmitter::MeshParticleEmitter()
    : m_InterpolateTriangles(false), m_Systematic(false), m_MinNormalVelocity(0.0f),
      m_MaxNormalVelocity(0.0f), m_VertexIndex(0) {}

MeshParticleEmitter::~MeshParticleEmitter() {}

// The mesh reference and the systematic vertex position are left as they are.
void MeshParticleEmitter::Reset() {
    Super::Reset();
    m_InterpolateTriangles = false;
    m_Systematic = false;
    m_MinNormalVelocity = 0.0f;
    m_MaxNormalVelocity = 0.0f;
}

template <class TransferFunction> void MeshParticleEmitter::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.Transfer(m_InterpolateTriangles, "m_InterpolateTriangles");
    transfer.Transfer(m_Systematic, "m_Systematic");
    transfer.Transfer(m_MinNormalVelocity, "m_MinNormalVelocity");
    transfer.Transfer(m_MaxNormalVelocity, "m_MaxNormalVelocity");
    transfer.Transfer(m_Mesh, "m_Mesh");
}
IMPLEMENT_OBJECT_SERIALIZE(MeshParticleEmitter)

void MeshParticleEmitter::SetMesh(PPtr<Mesh> mesh) {
    m_Mesh = mesh;
    SetDirty();
}

void MeshParticleEmitter::SetupParticles(ParticlePositionArray& positions, ParticleArray& particles,
                                         const Vector3f& velocityOffset, const Matrix3x3f& rotation,
                                         int firstIndex) {
    const size_t first = size_t(firstIndex);
    // Nothing to start on: the new entries go again.
    auto drop = [&] {
        // The arrays run in parallel, so both are cut back to the same length.
        particles.resize(first);
        positions.resize(first);
    };
    const Mesh* mesh = m_Mesh;
    if (!mesh || mesh->GetSubMeshCount() == 0 || mesh->GetSubMeshFast(0).indexCount == 0)
        return drop();
    if (!mesh->GetUse16BitIndices()) {
        DebugStringToFile("Mesh particle emitter requires 16 bit index buffers. Please use a mesh "
                          "with fewer vertices.",
                          0, "MeshParticleEmitter", __LINE__, kLogError, this);
        return drop();
    }
    const SubMesh& subMesh = mesh->GetSubMeshFast(0);
    MeshSource source;
    source.vertices = mesh->GetVertices().data();
    source.vertexCount = mesh->GetVertexCount();
    // Normals count only if there is one for each vertex. Otherwise Normal returns zero and the
    // normal velocity range has no effect.
    source.normals = int(mesh->GetNormals().size()) >= source.vertexCount && source.vertexCount > 0
                         ? mesh->GetNormals().data()
                         : nullptr;
    source.indices = mesh->GetSubMeshBuffer16(0);
    source.indexCount = int(subMesh.indexCount);
    source.strip = subMesh.isTriStrip != 0;

    enum { kRandomVertex, kSystematicVertex, kTriangleList, kTriangleStrip } choice;
    // Systematic emission wins over triangle interpolation when both are switched on.
    if (m_Systematic)
        choice = kSystematicVertex;
    else if (m_InterpolateTriangles)
        choice = source.strip ? kTriangleStrip : kTriangleList;
    else
        choice = kRandomVertex;
    // A list needs one whole triangle and a strip one that is not degenerate; vertices need a
    // vertex.
    const int triangles = source.indexCount / 3;
    if ((choice == kTriangleList && triangles == 0) ||
        (choice == kTriangleStrip && !source.HasStripTriangle()) ||
        ((choice == kSystematicVertex || choice == kRandomVertex) && source.vertexCount == 0))
        return drop();
    // The index carries over between calls and SetMesh does not reset it, so it can lie past the
    // end of a smaller mesh: 40 on a mesh of 24 vertices restarts at 0.
    if (choice == kSystematicVertex && m_VertexIndex >= source.vertexCount)
        m_VertexIndex = 0;

    const Transform* transform = QueryComponent<Transform>();
    Matrix4x4f scale;
    if (transform)
        CalculateScaleOnlyTransform(*transform, scale);
    else
        scale.SetIdentity();
    // Normals go through the inverse transpose of rotation x scale.
    Matrix3x3f normalMatrix = rotation;
    normalMatrix *= Matrix3x3f(scale);
    // The inverse transpose keeps normals perpendicular to the surface under uneven scale. With
    // scale (2, 1, 1) and no rotation, normal (1, 1, 0) becomes (0.5, 1, 0) before it is
    // normalised.
    normalMatrix.InvertTranspose();

    const TimeManager* time = GetTimeManagerPtr();
    // Without a time manager the frame counts as zero seconds long.
    const float dt = time ? time->GetDeltaTime() : 0.0f;
    const Vector3f& from = GetPrevEmitterPos();
    const Vector3f travelled = GetEmitterPos() - from;
    const Vector3f& rndVelocity = GetRndVelocity();

    for (size_t i = first; i < particles.size(); ++i) {
        Particle& p = particles[i];
        int vertex = 0;
        if (choice == kRandomVertex)
            vertex = RangedRandom(gRand, 0, source.vertexCount);
        // The frame's own time is added to the drawn lifetime. The extra unit keeps a zero
        // lifetime at 1, the smallest energy ParticleAnimator lets live. With dt 0.5 and a draw of
        // 1.5 seconds the energy is 2 x 1024 + 1 = 2049.
        p.energy = SecondsToEnergy(dt + RangedRandom(gRand, GetMinEnergy(), GetMaxEnergy())) + 1;

        Vector3f point, normal;
        if (choice == kRandomVertex || choice == kSystematicVertex) {
            if (choice == kSystematicVertex) {
                vertex = m_VertexIndex;
                // Wraps right after the last vertex is used, so the stored index stays valid for
                // the next particle or the next call.
                if (++m_VertexIndex >= source.vertexCount)
                    m_VertexIndex = 0;
            }
            point = source.Vertex(vertex);
            normal = source.Normal(vertex);
        } else {
            // These are positions in the index buffer; they become vertex numbers only through
            // source.Index below.
            int a, b, c;
            if (choice == kTriangleList) {
                // Leftover indices that make no whole triangle are never reached: 10 indices give
                // 3 triangles, and j = 2 uses positions 6, 7 and 8.
                const int j = RangedRandom(gRand, 0, triangles);
                a = 3 * j;
                b = a + 1;
                c = a + 2;
            } else {
                // A degenerate triangle sends the search to the next good one from a new
                // draw; one beyond the strip's end draws again. The strip has a good one.
                int k = RangedRandom(gRand, 2, source.indexCount);
                if (source.Degenerate(k)) {
                    for (;;) {
                        k = RangedRandom(gRand, 2, source.indexCount);
                        // If positions 3 and 4 are degenerate and 5 is good, a draw of 3 ends at
                        // 5.
                        while (k < source.indexCount && source.Degenerate(k))
                            ++k;
                        if (k < source.indexCount)
                            break;
                    }
                }
                a = k - 2;
                b = k - 1;
                c = k;
            }
            const Vector3f w = RandomBarycentricCoord(gRand);
            const int ia = source.Index(a), ib = source.Index(b), ic = source.Index(c);
            point = source.Vertex(ia) * w.x + source.Vertex(ib) * w.y + source.Vertex(ic) * w.z;
            // The normal is blended with the same weights as the point. The blend can be shorter
            // than its inputs, which the normalisation below corrects.
            normal = source.Normal(ia) * w.x + source.Normal(ib) * w.y + source.Normal(ic) * w.z;
        }
        // Scale comes first, in the mesh's own axes; the rotation follows when the position is put
        // together.
        point = scale.MultiplyPoint3(point);
        normal = normalMatrix.MultiplyVector3(normal);
        // A normal of no length stays zero rather than becoming not a number.
        const float squared = SqrMagnitude(normal);
        normal = squared > 0.0f ? normal * FastInvSqrt(squared) : Vector3f(0, 0, 0);

        // The shift along velocityOffset and the shift along the emitter's path use separate
        // draws, so the particles spread over the whole frame's movement instead of clumping at
        // one spot.
        Vector3f position = from + velocityOffset * RangedRandom(gRand, 0.0f, dt);
        position += travelled * gRand.GetFloat();
        position += rotation.MultiplyVector3(point);
        // The normal is already rotated by normalMatrix, so unlike the point and the random
        // velocity it is not rotated again.
        Vector3f velocity =
            velocityOffset + normal * RangedRandom(gRand, m_MinNormalVelocity, m_MaxNormalVelocity);
        // A point in the unit ball stretched by rndVelocity gives a random velocity inside an
        // ellipsoid, which is then turned with the emitter.
        velocity +=
            rotation.MultiplyVector3(Scale(RandomPointInsideUnitSphere(gRand), rndVelocity));

        p.velocity = velocity;
        p.color = ColorRGBA32(255, 255, 255, 255);
        p.size = RangedRandom(gRand, GetMinSize(), GetMaxSize());
        positions[i] = position;
        // The box is only grown here; ParticleAnimator starts it afresh when it moves the
        // particles.
        m_PrivateInfo.aabb.Encapsulate(position);
    }
}
