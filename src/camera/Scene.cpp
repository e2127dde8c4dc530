/*
 * Holds the scene's drawables as nodes with world boxes and reports those inside a set of planes
 * to a callback. A node that becomes visible gets a pooled SceneSlot with the data drawing needs;
 * moving the drawable only marks the slot, and UpdateSceneSlot refills it later. Node and slot
 * point at each other and either may go first: a leaving node orphans its slot, and a freed slot
 * is cleared from its node. A slot lives until ReleaseSceneSlot has counted down its cameras.
 */
#include "camera/Scene.h"

#include "camera/IntermediateRenderer.h"
#include "core/ManagerContext.h"
#include "core/MemoryPool.h"
#include "core/math/Intersection.h"
#include "serialize/TransferVisitors.h"

#include <new>

namespace Kelvo {

IMPLEMENT_CLASS(Scene)

int gDebugSceneSlotCount = 0;

Scene* GetScene() { return static_cast<Scene*>(GetManagerPtrFromContext(ManagerContext::kScene)); }

Scene::Scene() {}

// Slots are orphaned, not freed, because cameras may still hold them; ReleaseSceneSlot frees them
// later without touching a node.
Scene::~Scene() {
    ClearIntermediateRenderers();
    for (SceneNode& node : m_Nodes) {
        if (node.m_Slot) {
            node.m_Slot->m_Node = nullptr;
            node.m_Slot->m_DirtyFlags |= SceneSlot::kLeftScene;
        }
        // A renderer that points at a different node by now keeps that one.
        if (node.m_Renderer && node.m_Renderer->GetSceneNode() == &node)
            node.m_Renderer->SetSceneNode(nullptr);
    }
}

template <class TransferFunction> void Scene::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
}
IMPLEMENT_OBJECT_SERIALIZE(Scene)

SceneNode* Scene::AddIntoSpatialIndex(BaseRenderer* renderer) {
    // The node stores its own list position, so removal needs no search. The renderer is not told
    // about the node here; that is left to the caller.
    AABB bounds;
    renderer->GetWorldAABB(bounds);
    m_Nodes.emplace_front(bounds, renderer);
    SceneNode& node = m_Nodes.front();
    node.m_Scene = this;
    node.m_Position = m_Nodes.begin();
    return &node;
}

// The slot outlives the node. With its node pointer null, UpdateSceneSlot and ReleaseSceneSlot
// leave the renderer alone.
void Scene::RemoveFromSpatialIndex(SceneNode* node) {
    if (SceneSlot* slot = node->m_Slot) {
        slot->m_Node = nullptr;
        slot->m_DirtyFlags |= SceneSlot::kLeftScene;
        node->m_Slot = nullptr;
    }
    // A node that is not in this scene's list only loses its slot, since its position is no valid
    // iterator here.
    if (node->m_Scene == this)
        m_Nodes.erase(node->m_Position);
}

// The box is renewed at once because the next cull reads it, while the slot is only marked.
void Scene::BoundingVolumeChanged(SceneNode* node) {
    node->m_Renderer->GetWorldAABB(node->m_AABB);
    if (node->m_Slot)
        node->m_Slot->m_DirtyFlags |= SceneSlot::kTransformDirty | SceneSlot::kBoundsDirty;
}

namespace {

// One bit per plane: 6 planes give 63. From 32 on all bits are set directly, as shifting a 32-bit
// value by 32 is undefined.
UInt32 PlaneMask(int planeCount) {
    if (planeCount >= 32)
        return 0xFFFFFFFFu;
    return planeCount <= 0 ? 0u : (1u << planeCount) - 1u;
}

template <class Visit> void WalkIntermediates(Scene::IntermediateRenderers* list, Visit visit) {
    if (!list)
        return;
    for (size_t i = 0; i < list->size(); ++i)
        if (IntermediateRenderer* r = (*list)[i])
            visit(r->GetNode());
}

} // namespace

// Tests the scene's own nodes, then its intermediate renderers, then the camera's, whose list may
// be null. The callback's last argument is true for intermediates.
void Scene::Cull(CullCallback* callback, void* userData, const Plane* planes, int planeCount,
                 IntermediateRenderers* cameraIntermediates) {
    const UInt32 mask = PlaneMask(planeCount);
    UInt32 outMask = 0;
    for (Nodes::iterator it = m_Nodes.begin(); it != m_Nodes.end();) {
        // The iterator moves on before the callback runs, so the callback may remove the node it
        // is given, but not the one after it.
        SceneNode& node = *it++;
        if (IntersectAABBFrustum(node.m_AABB, planes, mask, outMask))
            callback(userData, &node, planes, outMask, false);
    }
    auto visit = [&](SceneNode& node) {
        if (IntersectAABBFrustum(node.m_AABB, planes, mask, outMask))
            callback(userData, &node, planes, outMask, true);
    };
    WalkIntermediates(&m_IntermediateRenderers, visit);
    WalkIntermediates(cameraIntermediates, visit);
}

void Scene::CustomCull(CustomCullCallback* callback, void* userData,
                       IntermediateRenderers* cameraIntermediates) {
    for (Nodes::iterator it = m_Nodes.begin(); it != m_Nodes.end();) {
        SceneNode& node = *it++;
        callback(userData, &node, false);
    }
    auto visit = [&](SceneNode& node) { callback(userData, &node, true); };
    WalkIntermediates(&m_IntermediateRenderers, visit);
    WalkIntermediates(cameraIntermediates, visit);
}

// Compares instance IDs, so no material has to be resolved. ID 0 is the null reference and matches
// nothing, and intermediate renderers are not searched.
bool Scene::CheckForMaterialUsed(PPtr<Material> material) const {
    const int id = material.GetInstanceID();
    if (id == 0)
        return false;
    for (const SceneNode& node : m_Nodes) {
        BaseRenderer* renderer = node.m_Renderer;
        const int count = renderer->GetMaterialCount();
        for (int i = 0; i < count; ++i)
            if (renderer->GetMaterial(i).GetInstanceID() == id)
                return true;
    }
    return false;
}

void Scene::ClearIntermediateRenderers() { ClearIntermediateRendererList(m_IntermediateRenderers, 0); }

// Until NotifySceneSlotVisible clears kNotAnnounced, releasing the slot sends no invisible notice,
// so a renderer never gets one without a visible notice before it.
SceneSlot* MakeSceneSlotSilently(SceneNode* node) {
    void* block = SceneSlot::s_PoolAllocator.Allocate();
    SceneSlot* slot = new (block) SceneSlot(node);
    slot->m_DirtyFlags = SceneSlot::kNotAnnounced;
    node->m_Slot = slot;
    node->m_Renderer->FillSceneInfo(node, slot, BaseRenderer::kFillMatrix | BaseRenderer::kFillBounds);
    ++gDebugSceneSlotCount;
    return slot;
}

// The drawable may have left since the slot was made; then only the flag is cleared. The slot is
// current just while the notice runs.
void NotifySceneSlotVisible(SceneSlot* slot) {
    SceneNode* node = slot->m_Node;
    slot->m_DirtyFlags &= ~SceneSlot::kNotAnnounced;
    if (!node)
        return;
    renderqueue::SetCurrentSlot(slot);
    node->m_Renderer->RendererBecameVisible();
    renderqueue::SetCurrentSlot(nullptr);
}

SceneSlot* MakeSceneSlot(SceneNode* node) {
    SceneSlot* slot = MakeSceneSlotSilently(node);
    NotifySceneSlotVisible(slot);
    return slot;
}

// The dirty bits double as the fill mask, so they must match the renderer's kFillMatrix and
// kFillBounds bits. Other flags, such as kNotAnnounced, are kept.
void UpdateSceneSlot(SceneSlot* slot) {
    const int dirty = slot->m_DirtyFlags & (SceneSlot::kTransformDirty | SceneSlot::kBoundsDirty);
    if (!dirty || !slot->m_Node)
        return;
    slot->m_Node->m_Renderer->FillSceneInfo(slot->m_Node, slot, dirty);
    slot->m_DirtyFlags &= ~dirty;
}

// With two cameras the first call only lowers the count to 1 and the second frees the slot. A slot
// whose count was still 0 is freed at once.
void ReleaseSceneSlot(SceneSlot& slot) {
    if (--slot.m_CameraCount > 0)
        return;
    if (!(slot.m_DirtyFlags & (SceneSlot::kLeftScene | SceneSlot::kNotAnnounced)) && slot.m_Node) {
        // Reported before the notice: a notice that removes the drawable sends no second one,
        // and it orphans the slot, after which the node is not touched again.
        slot.m_DirtyFlags |= SceneSlot::kLeftScene;
        renderqueue::SetCurrentSlot(&slot);
        slot.m_Node->m_Renderer->RendererBecameInvisible();
        renderqueue::SetCurrentSlot(nullptr);
    }
    // Read again because the notice may have orphaned the slot. A node still attached must not
    // keep a pointer to a block that returns to the pool.
    if (slot.m_Node)
        slot.m_Node->m_Slot = nullptr;
    // The slot was built with placement new, so its destructor is called by hand before the block
    // goes back.
    slot.~SceneSlot();
    SceneSlot::s_PoolAllocator.Deallocate(&slot);
    --gDebugSceneSlotCount;
}

} // namespace Kelvo
