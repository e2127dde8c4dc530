/*
 * Keeps a drawable component's place in the scene in step with its enabled, visible and active
 * state. Changes of state mostly just queue the renderer in gRenderersToUpdate; UpdateAllRenderers
 * then walks that list, and UpdateRenderer does the actual entering, refreshing or leaving.
 * Leaving can also happen at once, through SetVisible or Deactivate. While m_SceneNode is set,
 * bounds changes go straight to the scene; otherwise m_BoundsDirty holds them for the next update.
 */
#include "mesh/Renderer.h"

#include "camera/ImageFilters.h"
#include "camera/Scene.h"
#include "core/MessageIdentifier.h"
#include "core/Transform.h"
#include "serialize/TransferVisitors.h"
#include "shaders/Material.h"

IMPLEMENT_CLASS_HAS_INIT(Renderer, &Renderer::InitializeClass, &Renderer::CleanupClass)

// Made at start-up and kept for the whole run, so no renderer outlives it.
Renderer::RendererList& gRenderersToUpdate = *new Renderer::RendererList();

namespace {
// The cast goes through Object because Renderer has two bases: a void pointer must first become
// the type it was made from before the compiler can adjust it to Renderer.
void OnTransformChanged(void* receiver, int, MessageData&) {
    static_cast<Renderer*>(static_cast<Object*>(receiver))->TransformChanged();
}

// The materials a visibility notice goes to.
template <class Call> void ForNoticeMaterials(const Renderer::MaterialArray& materials, Call call) {
    for (size_t i = 0; i < materials.size(); ++i) {
        Kelvo::Material* material = materials[i];
        if (material && material->GetWantsVisibilityEvents())
            call(*material);
    }
}
} // namespace

void Renderer::InitializeClass() {
    Kelvo::GameObject::RegisterMessageHandler(GetClassIDStatic(), kTransformChanged, &OnTransformChanged,
                                              "int");
}

// A new renderer starts with one material slot, which holds a null reference until SetMaterial
// fills it.
Renderer::Renderer() : m_RenderersListNode(this), m_BoundsDirty(false), m_Enabled(true), m_Visible(true) {
    m_Materials.clear();
    SetMaterialCount(1);
}

Renderer::~Renderer() { m_RenderersListNode.RemoveNode(); }

template <class TransferFunction> void Renderer::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.Transfer(m_Enabled, "m_Enabled", kRecordedFlag1);
    transfer.Transfer(m_CastShadows, "m_CastShadows");
    transfer.Transfer(m_ReceiveShadows, "m_ReceiveShadows");
    transfer.Transfer(m_LightmapIndex, "m_LightmapIndex", kRecordedFlag1);
    if (!transfer.SkipsHierarchyLinks())
        transfer.Transfer(m_Materials, "m_Materials", kKeepReferenceOnCloneFlag);
    transfer.Transfer(m_LightmapTilingOffset, "m_LightmapTilingOffset", kRecordedFlag1);
}
IMPLEMENT_OBJECT_SERIALIZE(Renderer)

void Renderer::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    // SetVisible with the unchanged flag runs the membership decision again, as the transferred
    // m_Enabled may no longer agree with the scene node.
    if (!awakeFromLoad)
        SetVisible(m_Visible);
    CheckMaterialsRenderToTexture(m_Materials);
    UpdateManagerState(IsActive());
}

void Renderer::SupportedMessagesDidChange(int newMask) {
    // A slot exists only for a renderer in the scene. FillSceneInfo takes the same bit of the mask
    // on entry, so the two must stay alike.
    if (m_SceneNode && m_SceneNode->m_Slot)
        m_SceneNode->m_Slot->m_WillRenderObject = static_cast<UInt16>(newMask & 16);
}

void Renderer::Activate() { UpdateManagerState(true); }

void Renderer::Deactivate(DeactivateOperation) {
    // The scene is left here and not in UpdateRenderer, because a renderer off the update list is
    // no longer visited by the walk.
    RemoveFromScene();
    UpdateManagerState(false);
}

// ---- Materials ----

void CheckMaterialsRenderToTexture(const Renderer::MaterialArray& materials) {
    for (size_t i = 0; i < materials.size(); ++i) {
        Kelvo::Material* material = materials[i];
        if (material && material->GetRequiresRenderToTexture())
            ImageFilters::SetRender2TextureRequired(true);
    }
}

PPtr<Kelvo::Material> Renderer::GetMaterial(int index) {
    if (index < 0 || index >= GetMaterialCount())
        return PPtr<Kelvo::Material>();
    return m_Materials[static_cast<size_t>(index)];
}

void Renderer::SetMaterialCount(int count) {
    if (count < 0)
        count = 0;
    // An unchanged count returns before SetDirty, so asking for the same size does not mark the
    // object as changed.
    if (count == GetMaterialCount())
        return;
    m_Materials.resize(static_cast<size_t>(count));
    m_Materials.shrink_to_fit();
    SetDirty();
}

void Renderer::SetMaterial(PPtr<Kelvo::Material> material, int index) {
    if (index < 0 || index >= GetMaterialCount())
        return;
    m_Materials[static_cast<size_t>(index)] = material;
    // The reference is resolved once into a pointer, which may be null; an empty slot is a valid
    // setting.
    Kelvo::Material* resolved = material;
    if (resolved && resolved->GetRequiresRenderToTexture())
        ImageFilters::SetRender2TextureRequired(true);
    SetDirty();
}

void Renderer::SetMaterialArray(const MaterialArray& materials) {
    m_Materials = materials;
    CheckMaterialsRenderToTexture(m_Materials);
}

// ---- Scene membership ----

bool Renderer::ShouldBeInScene() const { return m_Enabled && m_Visible && IsActive(); }

void Renderer::SetEnabled(bool enabled) {
    m_Enabled = enabled;
    SetDirty();
    // The visible flag keeps its value; the call is made for its comparison of ShouldBeInScene
    // with the present scene node.
    SetVisible(m_Visible);
}

// Entering is deferred and leaving is immediate: a renderer that should be in the scene is only
// queued, and UpdateRenderer adds it. One hidden while still waiting has no node, so it returns
// early and stays queued, and UpdateRenderer tests ShouldBeInScene again before adding it.
void Renderer::SetVisible(bool visible) {
    m_Visible = visible;
    const bool should = ShouldBeInScene();
    const bool has = m_SceneNode != nullptr;
    if (should == has)
        return;
    if (should) {
        UpdateManagerState(true);
    } else {
        RemoveFromScene();
        UpdateManagerState(false);
    }
}

void Renderer::UpdateManagerState(bool wanted) {
    // The node can be in the list only once, so a request that matches the present state does
    // nothing.
    if (wanted == m_RenderersListNode.IsInList())
        return;
    if (wanted)
        gRenderersToUpdate.push_back(m_RenderersListNode);
    else
        m_RenderersListNode.RemoveNode();
}

void Renderer::BoundsChanged() {
    if (m_SceneNode) {
        if (Kelvo::Scene* scene = Kelvo::GetScene())
            scene->BoundingVolumeChanged(m_SceneNode);
        m_BoundsDirty = false;
    } else {
        // With no node there is nothing to tell the scene, so the flag waits for UpdateRenderer.
        m_BoundsDirty = true;
    }
}

void Renderer::TransformChanged() {
    if (ShouldBeInScene())
        BoundsChanged();
    else
        m_BoundsDirty = true;
}

void Renderer::UpdateRenderer() {
    if (ShouldBeInScene()) {
        // Without a level scene the renderer stays queued for the next one.
        Kelvo::Scene* scene = Kelvo::GetScene();
        if (!m_SceneNode) {
            // Returning here also skips the clearing of m_BoundsDirty below.
            if (!scene)
                return;
            m_SceneNode = scene->AddIntoSpatialIndex(this);
        } else if (m_BoundsDirty && scene) {
            scene->BoundingVolumeChanged(m_SceneNode);
        }
    } else {
        RemoveFromScene();
    }
    m_BoundsDirty = false;
}

void Renderer::UpdateAllRenderers() {
    // A cursor node (no renderer) walks the list just ahead of the renderer being updated, so
    // whatever leaves the list during an update, the walk goes on from where it stands.
    if (gRenderersToUpdate.empty())
        return;
    // With renderers A and B the list goes from cursor, A, B to A, cursor, B while A updates. If A
    // or B leaves meanwhile, the cursor's links are still good, and a renderer appended during the
    // walk is reached before it ends.
    RendererListNode cursor(nullptr);
    ListNode_* head = gRenderersToUpdate.begin()->GetPrev();
    cursor.InsertAfter(*head);
    for (;;) {
        ListNode_* next = cursor.GetNext();
        if (next == head)
            break;
        RendererListNode& node = static_cast<RendererListNode&>(*next);
        RendererList::insert_after(cursor, node);
        // The null test passes over nodes without a renderer, such as the cursor of another walk.
        if (Renderer* renderer = node.GetData())
            renderer->UpdateRenderer();
    }
    // The cursor lives on the stack, so it must be out of the list before the function returns.
    cursor.RemoveNode();
}

// ---- Scene queries ----

void Renderer::GetRenderData(Matrix4x4f& objectToWorld, Matrix4x4f& worldToObject) {
    Vector3f position;
    Quaternionf rotation;
    GetGameObject().GetComponent<Transform>().GetPositionAndRotation(position, rotation);
    // Both matrices are built from position and rotation alone, so the inverse needs no general
    // matrix inversion and neither matrix holds scale.
    objectToWorld.SetTR(position, rotation);
    worldToObject.SetTRInverse(position, rotation);
}

void Renderer::GetObjectToWorldMatrix(Matrix4x4f& out) const {
    out = GetGameObject().GetComponent<Transform>().GetLocalToWorldMatrixNoScale();
}

void Renderer::GetWorldAABB(AABB& out) {
    Matrix4x4f matrix;
    // The full matrix, scale included, is used here, and its type tells TransformAABB what kind of
    // scale to expect.
    const int type = GetGameObject().GetComponent<Transform>().CalculateTransformMatrix(matrix);
    AABB local;
    GetLocalAABB(local);
    TransformAABB(local, matrix, type, out);
}

void Renderer::FillSceneInfo(SceneNode* node, SceneSlot* slot, int flags) {
    m_SceneNode = node;
    slot->m_WillRenderObject = static_cast<UInt16>(GetGameObject().GetSupportedMessages() & 16);
    Transform& transform = GetGameObject().GetComponent<Transform>();
    if (flags & kFillMatrix) {
        slot->m_WorldMatrix = transform.GetLocalToWorldMatrixNoScale();
        Matrix4x4f full;
        // The stored matrix has no scale, so a mirroring by an odd number of negative scales would
        // be lost without this bit.
        slot->m_TransformType =
            static_cast<SInt16>(transform.CalculateTransformMatrix(full) & kOddNegativeScaleTransform);
    }
    if (flags & kFillBounds) {
        AABB local;
        GetLocalAABB(local);
        Matrix4x4f scaleOnly;
        // The slot's bounds belong with its scale-free matrix, so the scale goes into the box
        // instead: a local half-size of 1 under a uniform scale of 2 is stored as 2.
        const int type = CalculateScaleOnlyTransform(transform, scaleOnly);
        if (type & (kUniformScaleTransform | kNonUniformScaleTransform))
            TransformAABB(local, scaleOnly, type, slot->m_Bounds);
        else
            slot->m_Bounds = local;
    }
}

void Renderer::RendererBecameVisible() {
    // Materials hear of it before the game object's message goes out; on becoming invisible the
    // order is reversed.
    ForNoticeMaterials(m_Materials, [](Kelvo::Material& m) { m.BecameVisible(); });
    MessageData data;
    SendMessageAny(Kelvo::kBecameVisible, data);
}

void Renderer::RendererBecameInvisible() {
    MessageData data;
    SendMessageAny(Kelvo::kBecameInvisible, data);
    ForNoticeMaterials(m_Materials, [](Kelvo::Material& m) { m.BecameInvisible(); });
}

// The mask keeps the shift within 0 to 31, as shifting a 32-bit value by 32 or more is undefined.
// Layer 3 gives 8.
UInt32 Renderer::GetLayerMask() const { return 1u << (GetGameObject().GetLayer() & 31); }
