#include "camera/BaseRenderer.h"

#include "camera/Scene.h"
#include "core/Logging.h"
#include "core/MemoryPool.h"

MemoryPool SceneSlot::s_PoolAllocator(sizeof(SceneSlot), 256, "SceneSlot");

BaseRenderer::BaseRenderer()
    : m_SceneNode(nullptr), m_LightmapTilingOffset(1.0f, 1.0f, 0.0f, 0.0f), m_CastShadows(true),
      m_ReceiveShadows(true), m_LightmapIndex(255) {}

// A drawable destroyed while still in the scene leaves it without notices: nothing may reach it
// through its node any more.
BaseRenderer::~BaseRenderer() {
    if (m_SceneNode)
        if (Kelvo::Scene* scene = Kelvo::GetScene())
            scene->RemoveFromSpatialIndex(m_SceneNode);
}

void BaseRenderer::RemoveFromScene() {
    SceneNode* node = m_SceneNode;
    if (!node)
        return;
    m_SceneNode = nullptr;
    // A slot whose release is under way has reported already; one whose became-visible notice
    // has not come yet has nothing to take back.
    const SceneSlot* slot = node->m_Slot;
    const bool seen = slot && !(slot->m_DirtyFlags & (SceneSlot::kLeftScene | SceneSlot::kNotAnnounced));
    if (Kelvo::Scene* scene = Kelvo::GetScene())
        scene->RemoveFromSpatialIndex(node);
    if (seen)
        RendererBecameInvisible();
}

void BaseRenderer::SetLightmapIndexInt(int index) {
    if (index == -1) {
        m_LightmapIndex = 255;
        return;
    }
    if (static_cast<unsigned>(index) < 255u) {
        m_LightmapIndex = static_cast<UInt8>(index);
        return;
    }
    m_LightmapIndex = 255;
    DebugStringToFile("Lightmap index must be less than 256", 0, "BaseRenderer", 58, kLogError);
}

namespace renderqueue {

SceneSlot* currentlyRenderedNode = nullptr;

void SetCurrentSlot(SceneSlot* slot) { currentlyRenderedNode = slot; }
bool HasCurrentSlot() { return currentlyRenderedNode != nullptr; }
BaseRenderer* GetCurrentRenderer() {
    if (!currentlyRenderedNode || !currentlyRenderedNode->m_Node)
        return nullptr;
    return currentlyRenderedNode->m_Node->m_Renderer;
}

} // namespace renderqueue
