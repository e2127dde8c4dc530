#pragma once
// Draws a mesh bent by a list of bone transforms. The vertices are skinned on the CPU into a
// device buffer of the renderer's own: once per change of the mesh or of the channels asked
// for, the vertices are regrouped by bone pair (and the indices rewritten to match), so that
// each frame the two-bone routine runs over whole runs sharing one pair of matrices. The
// renderer skins while a camera sees it or while it is told to update off screen, and can put
// an animation to sleep while none of its renderers is visible.
#include "mesh/Mesh.h"
#include "mesh/Renderer.h"
#include "mesh/Skinning.h"

#include <vector>

class Animation;
class Transform;
class VBO;

class SkinnedMeshRenderer : public Renderer {
    REGISTER_DERIVED_CLASS(SkinnedMeshRenderer, Renderer, 137)
    DECLARE_OBJECT_SERIALIZE()
public:
    typedef std::vector<PPtr<Transform>> Bones;
    typedef std::vector<Matrix4x4f> BindPoses;
    typedef ListNode<SkinnedMeshRenderer*> ActiveListNode;
    typedef List<ActiveListNode> ActiveList;

    static void InitializeClass();
    static void CleanupClass() {}

    SkinnedMeshRenderer();
    ~SkinnedMeshRenderer() override;

    void AwakeFromLoad(bool awakeFromLoad) override;
    void Reset() override;
    void Activate() override;
    void Deactivate(DeactivateOperation operation) override;

    void GetWorldAABB(AABB& out) override;
    void FillSceneInfo(SceneNode* node, SceneSlot* slot, int flags) override;
    void GetLocalAABB(AABB& out) override;
    void Render(int subsetIndex) override;

    void SetMesh(Mesh* mesh);
    Mesh* GetMesh();
    // Replaces the bone list (the object is not marked changed).
    void SetBones(const Bones& bones);
    const Bones& GetBones() const { return m_Bones; }
    void SetBindPoses(const BindPoses& poses) { m_BindPose = poses; }
    const BindPoses& GetBindPoses() const { return m_BindPose; }
    void SetQuality(int quality);
    int GetQuality() const { return m_Quality; }
    void SetUpdateWhenOffscreen(bool update);
    bool GetUpdateWhenOffscreen() const { return m_UpdateWhenOffscreen; }
    void SetSkinNormals(bool skin) { m_SkinNormals = skin; }
    bool GetSkinNormals() const { return m_SkinNormals; }
    void SetDisableAnimationWhenOffscreen(PPtr<Animation> animation) {
        m_DisableAnimationWhenOffscreen = animation;
    }
    PPtr<Animation> GetDisableAnimationWhenOffscreen() const {
        return m_DisableAnimationWhenOffscreen;
    }
    static int GetBonesPerVertexCount() { return 2; }

    void UpdateCachedMesh();
    // In the active list exactly while it updates off screen, a camera sees it, or its bounds
    // were never made and it is enabled and active.
    void UpdateManagerState(bool active);
    bool IsInActiveList() const { return m_ActiveListNode.IsInList(); }
    // Regroups when needed, skins the requested channels (with those already in the buffer)
    // and makes the bounds when they are wanted.
    void UpdateSkinnedMesh(UInt32 requestedChannels);
    // Skins every renderer of the active list.
    static void UpdateAllSkinnedMeshes();

    void BecameVisible();
    void BecameInvisible();
    void DidModifyMesh();
    void DidDeleteMesh();
    // A game object saved with a separate mesh renderer for its skinned mesh: that renderer is
    // removed (and destroyed) at the start of the next frame, its materials taken over now.
    void HandleOldSkinnedFilter();

    // What tests and tools read.
    VBO* GetVBO() const { return m_VBO; }
    UInt32 GetSkinnedChannels() const { return m_SkinnedChannels; }
    const BonePairMap& GetBonePairs() const { return m_BonePairs; }
    const AABB& GetSkinnedBounds() const { return m_SkinnedBounds; }
    bool GetBoundsPending() const { return m_BoundsPending; }
    bool GetCameraVisible() const { return m_CameraVisible; }
    bool GetReskinPending() const { return m_ReskinPending; }
    bool GetMeshDirty() const { return m_MeshDirty; }

private:
    // Steps of UpdateSkinnedMesh: false when the regroup could not be done.
    bool Regroup(UInt32 wanted);
    // Makes the device buffer once there is a device; false without one.
    bool EnsureVBO();
    void InvalidateBoneCheck();

    PPtr<Mesh> m_Mesh;
    Mesh* m_CachedMesh;
    BindPoses m_BindPose;
    Bones m_Bones;
    AABB m_SkinnedBounds;
    PPtr<Animation> m_DisableAnimationWhenOffscreen;
    int m_Quality;
    bool m_UpdateWhenOffscreen;
    bool m_SkinNormals;
    bool m_BoundsPending;
    bool m_CameraVisible;
    VBO* m_VBO;
    UInt8* m_SourceBuffer;
    int m_SourceBufferSize;
    int m_SourceStride;
    UInt32 m_SkinnedChannels;
    UInt32 m_MissingChannels;
    bool m_MeshDirty;
    bool m_ReskinPending;
    Mesh::ObjectUserNode m_MeshUserNode;
    int m_ChannelOffsets[6];
    BonePairMap m_BonePairs;
    // New index of each old vertex index.
    std::vector<UInt32> m_VertexRemap;
    ActiveListNode m_ActiveListNode;
    // The bones the mesh's influences use (one more than the highest), found again after the
    // mesh changes; a bone list shorter than that is reported once and nothing is skinned.
    int m_BoneLimit;
    bool m_BoneLimitDirty;
    bool m_BadBonesReported;
};

// Every skinned renderer skinned each frame.
extern SkinnedMeshRenderer::ActiveList& gActiveSkinnedMeshes;
