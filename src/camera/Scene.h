#pragma once
// The level's scene: one node per drawable that is in it, walked by the cameras' culling, and
// the one-frame renderers queued for every camera. Slots are made when the first camera sees a
// drawable and released when the last one stops (MakeSceneSlot, ReleaseSceneSlot).
#include "camera/BaseRenderer.h"
#include "core/GameManager.h"

#include <list>
#include <vector>

class IntermediateRenderer;
class Plane;

namespace Kelvo {

class Scene : public LevelGameManager {
    REGISTER_DERIVED_CLASS(Scene, LevelGameManager, 29)
    DECLARE_OBJECT_SERIALIZE()
public:
    typedef std::list<SceneNode> Nodes;
    typedef std::vector<IntermediateRenderer*> IntermediateRenderers;
    // callback(userData, node, planes, planes the box straddles, isIntermediate)
    typedef void CullCallback(void* userData, SceneNode* node, const Plane* planes, UInt32 planeMask,
                              bool isIntermediate);
    typedef void CustomCullCallback(void* userData, SceneNode* node, bool isIntermediate);

    Scene();
    // Drawables still in the scene lose their node (their slots are orphaned), so a drawable
    // that outlives the level enters the next level's scene at the next renderer update.
    ~Scene() override;

    // A new node at the front with the renderer's world bounds; the caller keeps the node.
    // Nothing checks whether the renderer already has one.
    SceneNode* AddIntoSpatialIndex(BaseRenderer* renderer);
    // Orphans the node's slot (the cullers release it later) and drops the node; a node that is
    // not in the scene changes nothing.
    void RemoveFromSpatialIndex(SceneNode* node);
    // Reads the renderer's world bounds again and marks its slot's matrix and bounds dirty.
    void BoundingVolumeChanged(SceneNode* node);

    // Every node whose bounds pass the planes (masked to planeCount, all 32 from 32 on), front
    // to back, then the scene's one-frame renderers, then the camera's.
    void Cull(CullCallback* callback, void* userData, const Plane* planes, int planeCount,
              IntermediateRenderers* cameraIntermediates);
    // The same walk without a frustum test.
    void CustomCull(CustomCullCallback* callback, void* userData,
                    IntermediateRenderers* cameraIntermediates);

    // Whether some drawable of the scene has a material slot naming the material.
    bool CheckForMaterialUsed(PPtr<Kelvo::Material> material) const;

    // One-frame renderers for all cameras, owned by the list; the frame loop destroys them after
    // rendering.
    IntermediateRenderers& GetIntermediateRenderers() { return m_IntermediateRenderers; }
    void ClearIntermediateRenderers();

    const Nodes& GetNodes() const { return m_Nodes; }

private:
    Nodes m_Nodes;
    IntermediateRenderers m_IntermediateRenderers;
};

// The scene of manager slot 17; null before a level has made one.
Scene* GetScene();

// Slot life, driven by the cullers.
// A slot on the node, filled whole; the drawable hears it became visible with the slot current.
SceneSlot* MakeSceneSlot(SceneNode* node);
// The same without the notice: the culler gives notices once its walk is done.
SceneSlot* MakeSceneSlotSilently(SceneNode* node);
// The became-visible notice of a slot made silently; nothing for a slot orphaned meanwhile.
void NotifySceneSlotVisible(SceneSlot* slot);
// Refills a slot whose matrix or bounds are dirty.
void UpdateSceneSlot(SceneSlot* slot);
// One camera lets go; the last one reports the drawable invisible (unless it left the scene,
// which reported it already) and frees the slot.
void ReleaseSceneSlot(SceneSlot& slot);
// Slots made and not yet released.
extern int gDebugSceneSlotCount;

} // namespace Kelvo
