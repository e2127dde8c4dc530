#pragma once
// The two components that draw a static mesh: the filter holds the game object's mesh and hands
// it to the drawing components beside it; the renderer draws it submesh by submesh with its
// materials. Renderers draw with rigid matrices, so a scaled renderer draws a private copy of
// the mesh with the scale applied to its vertices, rebuilt lazily before the next draw.
#include "mesh/Mesh.h"
#include "mesh/Renderer.h"

class MeshFilter : public Kelvo::Component {
    REGISTER_DERIVED_CLASS(MeshFilter, Kelvo::Component, 33)
    DECLARE_OBJECT_SERIALIZE()
public:
    static void InitializeClass();
    static void CleanupClass() {}

    MeshFilter();
    void AwakeFromLoad(bool awakeFromLoad) override;

    // Stores the mesh and pushes it to the renderer and the mesh particle emitter, changed or
    // not; marks the filter changed.
    void SetSharedMesh(PPtr<Mesh> mesh);
    PPtr<Mesh> GetSharedMesh() const { return m_Mesh; }
    // A mesh of this filter's own, copied from the shared one on the first call.
    Mesh* GetInstantiatedMesh();
    void SetInstantiatedMesh(Mesh* mesh);
    // Pushes the mesh only where it differs; the filter stays unchanged.
    void AssignMeshToRenderer();
    void OnDidAddMesh() { AssignMeshToRenderer(); }

private:
    PPtr<Mesh> m_Mesh;
};

class MeshRenderer : public Renderer {
    REGISTER_DERIVED_CLASS(MeshRenderer, Renderer, 23)
public:
    static void InitializeClass();

    MeshRenderer();
    // Destroys the private copy and stops hearing from the mesh.
    ~MeshRenderer() override;
    void AwakeFromLoad(bool awakeFromLoad) override;

    void Render(int subsetIndex) override;
    void GetLocalAABB(AABB& out) override;

    void SetSharedMesh(PPtr<Mesh> mesh);
    PPtr<Mesh> GetSharedMesh() const { return m_SharedMesh; }
    void UpdateCachedMesh();
    Mesh* GetCachedMesh() const { return m_CachedMesh; }
    // The private scaled copy; null while the transform has no scale (after the next draw).
    Mesh* GetScaledMesh() const { return m_ScaledMesh; }

    void TransformChanged(int changeMask);
    void DidModifyMesh() { m_ScaledMeshDirty = true; }
    void DidModifyMeshBounds() { BoundsChanged(); }
    void DidDeleteMesh() {
        m_CachedMesh = nullptr;
        BoundsChanged();
    }

private:
    Mesh::ObjectUserNode m_MeshUserNode;
    Mesh* m_CachedMesh;
    PPtr<Mesh> m_SharedMesh;
    Mesh* m_ScaledMesh;
    bool m_ScaledMeshDirty;
};
