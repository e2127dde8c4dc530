#pragma once
// A one-frame drawable of the script draw calls: a mesh subset with a material at a matrix, for
// one camera or for all. It carries its own node and slot, never enters the scene's node list,
// and cameras see it without counting on its slot. Instances come from a pool of their own; the
// list a renderer is put in owns it, and the camera (or, for all cameras, the scene at the end
// of the frame) destroys it after rendering.
#include "camera/BaseRenderer.h"
#include "core/LinkedList.h"
#include "mesh/Mesh.h"

#include <vector>

class Camera;
class MaterialPropertyBlock;

class IntermediateRenderer final : public BaseRenderer, public IntermediateMeshUser {
public:
    // mesh may be null (nothing is drawn; the bounds are a point at the matrix position). The
    // slot's transform type marks a mirroring matrix (negative determinant), so it draws with
    // its faces the right way out.
    IntermediateRenderer(const Matrix4x4f& matrix, Mesh* mesh, PPtr<Kelvo::Material> material,
                         UInt32 layerMask, bool castShadows, bool receiveShadows, int subsetIndex);
    ~IntermediateRenderer() override;
    IntermediateRenderer(const IntermediateRenderer&) = delete;
    IntermediateRenderer& operator=(const IntermediateRenderer&) = delete;

    // From the renderers' pool.
    static void* operator new(size_t size);
    static void operator delete(void* block);

    // Overrides applied to the material for this renderer's draws only; the renderer keeps a
    // copy.
    void SetPropertyBlock(const MaterialPropertyBlock& block);
    const MaterialPropertyBlock* GetPropertyBlock() const { return m_Properties; }

    // The block's values go into the material's sheet; the values they replace come back
    // after each draw.
    void BeforeRender(int materialIndex) override;
    // The mesh subset, whatever material index is passed; nothing once the mesh is gone.
    void Render(int materialIndex) override;
    // The slot matrix and its inverse (the identity for a matrix that has none).
    void GetRenderData(Matrix4x4f& objectToWorld, Matrix4x4f& worldToObject) override;
    void GetObjectToWorldMatrix(Matrix4x4f& out) const override;
    void GetWorldAABB(AABB& out) override;
    // The mesh's bounds; a point at the origin without a mesh.
    void GetLocalAABB(AABB& out) override;
    void FillSceneInfo(SceneNode* node, SceneSlot* slot, int flags) override;
    UInt32 GetLayerMask() const override { return m_LayerMask; }
    int GetRendererType() const override { return 1; }
    int GetMaterialCount() const override { return 1; }
    PPtr<Kelvo::Material> GetMaterial(int) override { return m_Material; }

    void OnMeshDeleted() override { m_MeshPtr = nullptr; }
    void OnMeshBoundsChanged() override {}

    Mesh* GetMesh() const { return m_MeshPtr; }
    int GetSubsetIndex() const { return m_SubsetIndex; }
    SceneNode& GetNode() { return m_Node; }
    SceneSlot& GetOwnSlot() { return m_OwnSlot; }

    // Renderers made and not yet destroyed.
    static int GetLiveCount();

private:
    struct PropertyRestore;
    void ApplyProperties();
    void RestoreProperties();

    SceneNode m_Node;
    SceneSlot m_OwnSlot;
    Mesh::IntermediateUserNode m_MeshListNode;
    PPtr<Kelvo::Material> m_Material;
    Mesh* m_MeshPtr;
    MaterialPropertyBlock* m_Properties;
    PropertyRestore* m_Restore; // the replaced values while the block is applied
    UInt32 m_LayerMask;
    int m_SubsetIndex;
};

// The list takes ownership: the camera's one-frame renderers, or the scene's for all cameras
// when camera is null (none when there is no scene: the renderer is destroyed).
void AddIntermediateRenderer(IntermediateRenderer* renderer, Camera* camera);
// Destroys every renderer from index first on and shrinks the list to first entries.
void ClearIntermediateRendererList(std::vector<IntermediateRenderer*>& list, UInt32 first);
