#include "camera/Culler.h"

#include "camera/CameraUtility.h"
#include "core/GameObject.h"
#include "core/Logging.h"
#include "core/MessageIdentifier.h"
#include "core/math/Plane.h"

#include <algorithm>

namespace Kelvo {

std::set<Culler*> gCullers;
int gDebugLocked = 0;

namespace {

const char kFlushWhileRendering[] =
    "Flushing Culler but we havent completed rendering. Are you setting material.shader inside of a Render call?";

void ReleaseAll(Culler::SlotSet& slots) {
    Culler::SlotSet leaving;
    leaving.swap(slots);
    for (SceneSlot* slot : leaving)
        ReleaseSceneSlot(*slot);
}

} // namespace

Culler::Culler()
    : m_Output(nullptr), m_CurrentCullingMask(0xFFFFFFFFu), m_IsCulling(false), m_FlushPending(false) {
    gCullers.insert(this);
}

// The output list may be gone already (the camera owns it): only the slots are let go.
Culler::~Culler() {
    ReleaseAll(m_PrevVisible);
    gCullers.erase(this);
}

void Culler::SetLocked(bool locked) {
    if (locked)
        ++gDebugLocked;
    else
        Unlock();
}

// Flushes asked for while locked are carried out when the last lock goes: releasing slots from
// inside a cull or a render would free what the walk or the render queue still reads.
void Culler::Unlock() {
    if (--gDebugLocked > 0)
        return;
    std::vector<Culler*> pending;
    for (Culler* culler : gCullers)
        if (culler->m_FlushPending)
            pending.push_back(culler);
    for (Culler* culler : pending)
        if (gCullers.count(culler) && culler->m_FlushPending && gDebugLocked <= 0)
            culler->FlushNow();
}

void Culler::Cull(const Matrix4x4f& worldToClip, UInt32 cullingMask,
                  Scene::IntermediateRenderers* cameraIntermediates, VisibleSlots* output) {
    ++gDebugLocked;
    if (m_IsCulling) {
        DebugStringToFile("Recursive culling with the same camera is not possible", 0, "Culler", 165,
                          kLogError);
        Unlock();
        return;
    }
    m_Output = output;
    m_IsCulling = true;
    m_CurrentCullingMask = cullingMask;
    m_MadeSlots.clear();

    Scene* scene = GetScene();
    if (cullingMask != 0 && scene) {
        Plane planes[6];
        ExtractProjectionPlanes(worldToClip, planes);
        scene->Cull(&MarkVisibleFunc, this, planes, 6, cameraIntermediates);
    }
    // Notices run scripts, which may take drawables out of the scene: not under the walk.
    std::vector<SceneSlot*> made;
    made.swap(m_MadeSlots);
    for (SceneSlot* slot : made)
        NotifySceneSlotVisible(slot);

    std::vector<SceneSlot*> willRender;
    for (SceneSlot* slot : m_Visible) {
        if (output)
            output->push_back(slot);
        if (slot->m_WillRenderObject)
            willRender.push_back(slot);
        SlotSet::iterator seen = m_PrevVisible.find(slot);
        if (seen != m_PrevVisible.end())
            m_PrevVisible.erase(seen);
        else
            ++slot->m_CameraCount;
    }
    // What this camera no longer sees.
    ReleaseAll(m_PrevVisible);

    for (SceneSlot* slot : willRender) {
        // An earlier receiver may have taken this drawable out of the scene.
        if (!slot->m_Node)
            continue;
        if (Component* component = dynamic_cast<Component*>(slot->m_Node->m_Renderer)) {
            MessageData data;
            component->SendMessageAny(kOnWillRenderObject, data);
        }
    }

    m_PrevVisible.swap(m_Visible);
    m_Visible.clear();
    m_IsCulling = false;
    Unlock();
}

void Culler::MarkVisibleFunc(void* userData, SceneNode* node, const Plane*, UInt32, bool isIntermediate) {
    Culler& culler = *static_cast<Culler*>(userData);
    const bool layerPasses = (culler.m_CurrentCullingMask & node->m_Renderer->GetLayerMask()) != 0;
    if (isIntermediate) {
        if (layerPasses && culler.m_Output)
            culler.m_Output->push_back(node->m_Slot);
        return;
    }
    if (!node->m_Slot) {
        if (!layerPasses)
            return;
        SceneSlot* slot = MakeSceneSlotSilently(node);
        culler.m_Visible.insert(slot);
        culler.m_MadeSlots.push_back(slot);
        return;
    }
    UpdateSceneSlot(node->m_Slot);
    if (layerPasses)
        culler.m_Visible.insert(node->m_Slot);
}

void Culler::Flush() {
    if (gDebugLocked > 0) {
        if (!m_PrevVisible.empty() || (m_Output && !m_Output->empty()))
            DebugStringToFile(kFlushWhileRendering, 0, "Culler", 143, kLogError);
        m_FlushPending = true;
        return;
    }
    FlushNow();
}

void Culler::FlushNow() {
    m_FlushPending = false;
    ReleaseAll(m_PrevVisible);
    if (m_Output)
        m_Output->clear();
}

void Culler::FlushAll() {
    if (gDebugLocked > 0) {
        DebugStringToFile(kFlushWhileRendering, 0, "Culler", 254, kLogError);
        for (Culler* culler : gCullers)
            culler->m_FlushPending = true;
        return;
    }
    // A flush's notices may make or destroy cameras.
    std::vector<Culler*> cullers(gCullers.begin(), gCullers.end());
    for (Culler* culler : cullers)
        if (gCullers.count(culler))
            culler->FlushNow();
}

} // namespace Kelvo
