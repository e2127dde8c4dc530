#pragma once
// Each camera's culler: walks the level's scene with the camera's frustum and layer mask, fills
// the camera's list of visible slots, and keeps the set it saw last time, so that visibility
// becomes a count of cameras on each shared slot. The first camera to see a drawable makes its
// slot (the became-visible notice); the last to stop seeing it releases the slot (the
// became-invisible notice).
//
// Both sets are plain vectors kept in ascending address order: the walk appends what it finds,
// one sort (a radix sort for large sets) orders it, and one merge with the previous set finds
// what is new and what is gone, so a slot costs the same at a thousand drawables as at a
// hundred thousand and a cull allocates nothing once the vectors have grown.
#include "camera/Scene.h"

#include <functional>
#include <set>
#include <vector>

class Matrix4x4f;

namespace Kelvo {

class Culler {
public:
    // Ascending address, each slot once.
    typedef std::vector<SceneSlot*> SlotSet;
    typedef std::vector<SceneSlot*> VisibleSlots;

    Culler();
    // Releases the slots the camera holds, at once.
    ~Culler();
    Culler(const Culler&) = delete;
    Culler& operator=(const Culler&) = delete;

    // One cull into output, which must be empty: first the visible one-frame renderers (the
    // scene's, then the camera's), then the visible scene slots by address.
    void Cull(const Matrix4x4f& worldToClip, UInt32 cullingMask,
              Scene::IntermediateRenderers* cameraIntermediates, VisibleSlots* output);
    // Releases every slot the camera holds and empties its output list. Asked while a camera
    // culls or renders, it is reported and carried out once none does.
    void Flush();
    // Flushes every culler (level teardown, a destroyed material).
    static void FlushAll();
    // Cameras lock around their cull and their render.
    static void SetLocked(bool locked);
    // The callback of Scene::Cull.
    static void MarkVisibleFunc(void* culler, SceneNode* node, const Plane* planes, UInt32 planeMask,
                                bool isIntermediate);

    const SlotSet& GetPrevVisible() const { return m_PrevVisible; }
    bool IsCulling() const { return m_IsCulling; }

private:
    void FlushNow();
    static void Unlock();

    // In walk order during the walk, then sorted.
    SlotSet m_Visible;
    SlotSet m_PrevVisible;
    // Scratch of the cull, kept for its capacity: the radix sort's buffer, the slots that stop
    // being seen, those whose game objects want the will-render message.
    std::vector<SceneSlot*> m_SortScratch;
    std::vector<SceneSlot*> m_Leaving;
    std::vector<SceneSlot*> m_WillRender;
    VisibleSlots* m_Output;
    UInt32 m_CurrentCullingMask;
    bool m_IsCulling;
    bool m_FlushPending;
    // Slots made by the walk in progress, in walk order: they hear they became visible after it.
    std::vector<SceneSlot*> m_MadeSlots;
};

// Every live culler.
extern std::set<Culler*> gCullers;
// Above zero while some camera culls or renders.
extern int gDebugLocked;

} // namespace Kelvo
