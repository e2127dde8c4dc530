#pragma once
// The component base of every drawable on a game object. It owns the material list, decides
// when the component belongs in the level's scene, keeps its scene node current through the
// per-frame update list, answers the scene's questions (rigid matrices, bounds with the scale
// applied, layer mask, materials) and turns visibility changes into "OnBecameVisible" and
// "OnBecameInvisible". Drawing and the local bounds are the subclasses'.
#include "camera/BaseRenderer.h"
#include "core/GameObject.h"
#include "core/LinkedList.h"

#include <vector>

namespace Kelvo {
class Material;
}

class Renderer : public Kelvo::Component, public BaseRenderer {
    REGISTER_DERIVED_ABSTRACT_CLASS(Renderer, Kelvo::Component, 25)
    DECLARE_OBJECT_SERIALIZE()
public:
    typedef std::vector<PPtr<Kelvo::Material>> MaterialArray;
    typedef ListNode<Renderer*> RendererListNode;
    typedef List<RendererListNode> RendererList;

    static void InitializeClass();
    static void CleanupClass() {}

    Renderer();
    // Leaves the update list. A renderer still in the scene (it should have been deactivated
    // first) leaves it without notices through the drawable's own destructor.
    ~Renderer() override;

    void AwakeFromLoad(bool awakeFromLoad) override;
    void SupportedMessagesDidChange(int newMask) override;
    void Activate() override;
    void Deactivate(DeactivateOperation operation) override;

    // The scene's questions.
    void GetRenderData(Matrix4x4f& objectToWorld, Matrix4x4f& worldToObject) override;
    void GetObjectToWorldMatrix(Matrix4x4f& out) const override;
    void GetWorldAABB(AABB& out) override;
    void FillSceneInfo(SceneNode* node, SceneSlot* slot, int flags) override;
    void RendererBecameVisible() override;
    void RendererBecameInvisible() override;
    UInt32 GetLayerMask() const override;
    int GetRendererType() const override { return 0; }
    int GetMaterialCount() const override { return static_cast<int>(m_Materials.size()); }
    // An index outside the list gives a null reference.
    PPtr<Kelvo::Material> GetMaterial(int index) override;

    // Materials.
    void SetMaterialCount(int count);
    // An index outside the list changes nothing.
    void SetMaterial(PPtr<Kelvo::Material> material, int index);
    void SetMaterialArray(const MaterialArray& materials);
    const MaterialArray& GetMaterialArray() const { return m_Materials; }

    // Scene membership.
    void SetEnabled(bool enabled);
    bool GetEnabled() const { return m_Enabled; }
    void SetVisible(bool visible);
    bool GetVisible() const { return m_Visible; }
    bool ShouldBeInScene() const;
    void UpdateManagerState(bool wanted);
    bool IsInUpdateList() const { return m_RenderersListNode.IsInList(); }
    bool GetBoundsDirty() const { return m_BoundsDirty; }
    // Subclasses call it when their local bounds change.
    void BoundsChanged();
    void TransformChanged();

    // The per-frame update of one renderer: enters, refreshes or leaves the scene.
    virtual void UpdateRenderer();
    // Walks the update list; any renderer may leave the list during the walk.
    static void UpdateAllRenderers();

private:
    RendererListNode m_RenderersListNode;
    MaterialArray m_Materials;
    bool m_BoundsDirty;
    bool m_Enabled;
    bool m_Visible;
};

// Every renderer waiting to enter the scene or in it.
extern Renderer::RendererList& gRenderersToUpdate;

// Asks for render-to-texture when some material of the list needs it.
void CheckMaterialsRenderToTexture(const Renderer::MaterialArray& materials);
