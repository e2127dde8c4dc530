#pragma once
// What the scene, the cullers and the render queue know of a drawable: the renderer components
// and the one-frame renderers of the script draw calls both present themselves through
// BaseRenderer. While a drawable is in the level's scene it has a SceneNode; while at least one
// camera sees it, the node has a SceneSlot shared by all cameras.
#include "core/PPtr.h"
#include "core/Types.h"
#include "core/math/AABB.h"
#include "core/math/Matrix4x4.h"
#include "core/math/Vector4.h"

#include <list>

class MemoryPool;
struct SceneNode;
struct SceneSlot;
namespace Kelvo {
class Material;
class Scene;
}

class BaseRenderer {
public:
    // FillSceneInfo flags: which parts of the slot to fill.
    enum { kFillMatrix = 4, kFillBounds = 8 };

    BaseRenderer();
    // Leaves the scene silently when still in it.
    virtual ~BaseRenderer();

    // Draws the geometry that goes with material slot materialIndex.
    virtual void Render(int materialIndex) = 0;
    // Called once per queue record before its passes are drawn.
    virtual void BeforeRender(int /*materialIndex*/) {}
    virtual void GetRenderData(Matrix4x4f& objectToWorld, Matrix4x4f& worldToObject) = 0;
    virtual void GetObjectToWorldMatrix(Matrix4x4f& out) const = 0;
    virtual void GetWorldAABB(AABB& out) = 0;
    virtual void GetLocalAABB(AABB& out) = 0;
    // Stores node in m_SceneNode and fills the parts of the slot that flags name.
    virtual void FillSceneInfo(SceneNode* node, SceneSlot* slot, int flags) = 0;
    // The first camera started seeing the drawable; the last one stopped.
    virtual void RendererBecameVisible() {}
    virtual void RendererBecameInvisible() {}
    // One bit per layer the drawable is on.
    virtual UInt32 GetLayerMask() const = 0;
    // 0 for renderer components, 1 for one-frame renderers.
    virtual int GetRendererType() const = 0;
    virtual int GetMaterialCount() const = 0;
    virtual PPtr<Kelvo::Material> GetMaterial(int index) = 0;

    // Takes the drawable out of the level's scene; nothing when it is not in it. A camera that
    // was seeing it gives the invisibility notice once, after the node is gone, so a notice that
    // removes the drawable again finds nothing left to remove.
    void RemoveFromScene();
    SceneNode* GetSceneNode() const { return m_SceneNode; }
    void SetSceneNode(SceneNode* node) { m_SceneNode = node; }

    // -1 for none (stored as 255).
    int GetLightmapIndexInt() const { return m_LightmapIndex == 255 ? -1 : m_LightmapIndex; }
    // -1 means none; 0 to 254 are stored; anything else stores none and is reported.
    void SetLightmapIndexInt(int index);
    UInt8 GetLightmapIndex() const { return m_LightmapIndex; }
    const Vector4f& GetLightmapTilingOffset() const { return m_LightmapTilingOffset; }
    void SetLightmapTilingOffset(const Vector4f& tilingOffset) { m_LightmapTilingOffset = tilingOffset; }
    bool GetCastShadows() const { return m_CastShadows; }
    void SetCastShadows(bool cast) { m_CastShadows = cast; }
    bool GetReceiveShadows() const { return m_ReceiveShadows; }
    void SetReceiveShadows(bool receive) { m_ReceiveShadows = receive; }

protected:
    SceneNode* m_SceneNode;
    Vector4f m_LightmapTilingOffset;
    bool m_CastShadows;
    bool m_ReceiveShadows;
    UInt8 m_LightmapIndex;
};

// A drawable's entry in the scene's node list, owned by the list.
struct SceneNode {
    AABB m_AABB;            // world bounds
    SceneSlot* m_Slot;      // while some camera sees the drawable
    BaseRenderer* m_Renderer;
    // The scene whose node list holds this node (null for the nodes of one-frame renderers),
    // and where in that list, so that leaving the scene takes no search.
    Kelvo::Scene* m_Scene;
    std::list<SceneNode>::iterator m_Position;

    SceneNode(const AABB& bounds, BaseRenderer* renderer)
        : m_AABB(bounds), m_Slot(nullptr), m_Renderer(renderer), m_Scene(nullptr) {}
};

// The record of a visible drawable, shared by every camera that sees it.
struct SceneSlot {
    enum DirtyFlags {
        kNotAnnounced = 1,     // made by a cull whose became-visible notices are still to come
        kLeftScene = 2,        // the drawable left the scene and was reported invisible
        kTransformDirty = 4,
        kBoundsDirty = 8,
    };

    Matrix4x4f m_WorldMatrix; // rigid object-to-world (the full matrix of one-frame renderers)
    AABB m_Bounds;            // object bounds in the frame of m_WorldMatrix, scale included
    SceneNode* m_Node;        // null once the drawable has left the scene
    UInt16 m_DirtyFlags;
    SInt16 m_CameraCount;     // cullers whose visible set holds the slot
    UInt16 m_WillRenderObject;
    SInt16 m_TransformType;   // only the odd-negative-scale bit (8) is stored

    explicit SceneSlot(SceneNode* node)
        : m_Node(node), m_DirtyFlags(0), m_CameraCount(0), m_WillRenderObject(0), m_TransformType(0) {}

    // Blocks of the slot's size, 256 per bubble.
    static MemoryPool s_PoolAllocator;
};

// The slot being drawn, so that shader code can ask which renderer it draws for.
namespace renderqueue {
extern SceneSlot* currentlyRenderedNode;
void SetCurrentSlot(SceneSlot* slot);
bool HasCurrentSlot();
// The current slot's renderer; null with no current slot or when its drawable left the scene.
BaseRenderer* GetCurrentRenderer();
} // namespace renderqueue
