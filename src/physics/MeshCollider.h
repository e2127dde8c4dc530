#pragma once
// A collider whose shape comes from a mesh asset: its collision triangles as a triangle mesh,
// or, convex, the hull of its points. The mesh is cooked, scaled by the world scale, into a
// memory stream each time the shape is built and read back by the SDK; the cooked mesh belongs
// to the shape.
#include "core/PPtr.h"
#include "physics/Collider.h"

namespace px {
class ConvexMesh;
class TriangleMesh;
} // namespace px
class Matrix4x4f;
class Mesh;

class MeshCollider : public Collider {
    REGISTER_DERIVED_CLASS(MeshCollider, Collider, 64)
    DECLARE_OBJECT_SERIALIZE()
public:
    static void InitializeClass();
    static void CleanupClass() {}

    MeshCollider();
    ~MeshCollider() override;

    // Takes the MeshFilter's mesh when none is set, then clears both flags.
    void Reset() override;
    void Create() override;
    void ScaleChanged() override;
    // Releases the shape, then its cooked mesh.
    void Cleanup() override;
    bool GetRelativeToParentPositionAndRotation(Transform& transform, Transform& parent, Matrix4x4f& out) override;
    void FetchPoseFromTransform() override;

    PPtr<Mesh> GetSharedMesh() const { return m_Mesh; }
    void SetSharedMesh(PPtr<Mesh> mesh);
    bool GetConvex() const { return m_Convex; }
    void SetConvex(bool convex);
    bool GetSmoothSphereCollisions() const { return m_SmoothSphereCollisions; }
    void SetSmoothSphereCollisions(bool smooth);

    // The mesh's collision triangles (or hull) scaled by the matrix's 3x3 part, cooked and read
    // back: a px::ConvexMesh or px::TriangleMesh, or null when the mesh gives nothing to cook
    // or the cooker refuses it.
    static void* CreateTriangleMesh(Mesh& mesh, bool convex, const Matrix4x4f& scale, int transformType);

private:
    bool m_SmoothSphereCollisions;
    bool m_Convex;
    PPtr<Mesh> m_Mesh;
};
