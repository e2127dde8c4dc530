#include "camera/Culler.h"

#include "camera/CameraUtility.h"
#include "core/GameObject.h"
#include "core/Logging.h"
#include "core/MessageIdentifier.h"
#include "core/math/Plane.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace Kelvo {

std::set<Culler*> gCullers;
int gDebugLocked = 0;

namespace {

const char kFlushWhileRendering[] =
    "Flushing Culler but we havent completed rendering. Are you setting material.shader inside of a Render call?";

// The set is emptied before the first notice, which may run scripts.
void ReleaseAll(Culler::SlotSet& slots) {
    Culler::SlotSet leaving;
    leaving.swap(slots);
    for (SceneSlot* slot : leaving)
        ReleaseSceneSlot(*slot);
}

// Below this many slots a comparison sort is quicker than the radix passes.
const size_t kRadixSortFrom = 256;

// Sorts slots by address, with scratch as the radix sort's second buffer: three passes of 11
// bits, each skipped when every address has the same digit there (slots share their high bits).
void SortByAddress(std::vector<SceneSlot*>& slots, std::vector<SceneSlot*>& scratch) {
    const size_t n = slots.size();
    if (std::is_sorted(slots.begin(), slots.end(), std::less<SceneSlot*>()))
        return;
    if (n < kRadixSortFrom) {
        std::sort(slots.begin(), slots.end(), std::less<SceneSlot*>());
        return;
    }
    const int kBits = 11, kBuckets = 1 << kBits, kPasses = 3;
    static_assert(kBits * kPasses >= 32, "every bit of an address");
    static UInt32 counts[kPasses][kBuckets];
    std::memset(counts, 0, sizeof(counts));
    for (SceneSlot* slot : slots) {
        const UInt32 a = UInt32(reinterpret_cast<uintptr_t>(slot));
        for (int p = 0; p < kPasses; ++p)
            ++counts[p][(a >> (p * kBits)) & (kBuckets - 1)];
    }
    scratch.resize(n);
    SceneSlot** from = slots.data();
    SceneSlot** to = scratch.data();
    for (int p = 0; p < kPasses; ++p) {
        UInt32* c = counts[p];
        const UInt32 a0 = UInt32(reinterpret_cast<uintptr_t>(from[0]));
        if (c[(a0 >> (p * kBits)) & (kBuckets - 1)] == n)
            continue;
        UInt32 sum = 0;
        for (int b = 0; b < kBuckets; ++b) {
            const UInt32 k = c[b];
            c[b] = sum;
            sum += k;
        }
        for (size_t i = 0; i < n; ++i) {
            const UInt32 a = UInt32(reinterpret_cast<uintptr_t>(from[i]));
            to[c[(a >> (p * kBits)) & (kBuckets - 1)]++] = from[i];
        }
        std::swap(from, to);
    }
    if (from != slots.data())
        std::memcpy(slots.data(), from, n * sizeof(SceneSlot*));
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

    // In ascending address order, each slot once, beside the previous set in the same order.
    SortByAddress(m_Visible, m_SortScratch);
    m_Visible.erase(std::unique(m_Visible.begin(), m_Visible.end()), m_Visible.end());
    std::vector<SceneSlot*> willRender;
    willRender.swap(m_WillRender);
    willRender.clear();
    std::vector<SceneSlot*> leaving;
    leaving.swap(m_Leaving);
    leaving.clear();
    if (output)
        output->reserve(output->size() + m_Visible.size());
    SceneSlot* const* prev = m_PrevVisible.data();
    SceneSlot* const* const prevEnd = prev + m_PrevVisible.size();
    for (SceneSlot* slot : m_Visible) {
        if (output)
            output->push_back(slot);
        if (slot->m_WillRenderObject)
            willRender.push_back(slot);
        while (prev != prevEnd && *prev < slot)
            leaving.push_back(*prev++);
        if (prev != prevEnd && *prev == slot)
            ++prev; // counted since an earlier cull
        else
            ++slot->m_CameraCount;
    }
    leaving.insert(leaving.end(), prev, prevEnd);
    m_PrevVisible.clear();
    // What this camera no longer sees.
    for (SceneSlot* slot : leaving)
        ReleaseSceneSlot(*slot);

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
    m_Leaving.swap(leaving);
    m_WillRender.swap(willRender);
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
        culler.m_Visible.push_back(slot);
        culler.m_MadeSlots.push_back(slot);
        return;
    }
    UpdateSceneSlot(node->m_Slot);
    if (layerPasses)
        culler.m_Visible.push_back(node->m_Slot);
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
