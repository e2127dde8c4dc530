#pragma once
// The global manager that drives every playing animation component: once per frame for the
// ordinary ones, once per fixed step for those that animate physics. Also the delivery of clip
// events to scripts.
#include "core/GameManager.h"
#include "core/LinkedList.h"

#include <vector>

struct AnimationEvent;
class Animation;
class AnimationState;
namespace Kelvo {
class Component;
}

class AnimationManager : public GlobalGameManager {
    REGISTER_DERIVED_CLASS(AnimationManager, GlobalGameManager, 71)
    DECLARE_OBJECT_SERIALIZE()
public:
    typedef List<ListNode<Animation*>> AnimationList;

    AnimationManager();
    ~AnimationManager() override;

    // Updates the fixed-step list inside a fixed step, the per-frame list otherwise, most
    // recently linked first, at the time manager's current time.
    virtual void Update();

    // Components link and unlink themselves; the manager owns none of them.
    AnimationList& GetFrameList() { return m_FrameList; }
    AnimationList& GetFixedStepList() { return m_FixedStepList; }

private:
    AnimationList m_FrameList;
    AnimationList m_FixedStepList;
    // The instance IDs of the list being walked, kept for its memory.
    std::vector<SInt32> m_Walk;
};

// Manager slot 8; the pointer form is null when the global settings hold no manager.
AnimationManager& GetAnimationManager();
AnimationManager* GetAnimationManagerPtr();

// The script side of an event call: the managed AnimationEvent's fields after the object
// header. An event made for a call does not own its event (source 0).
struct AnimationEventWrapperFields {
    AnimationEvent* event;
    SInt32 source;
};
static_assert(sizeof(AnimationEventWrapperFields) == 8, "the native event, then the source flag");

// Calls the event's function on every script of the owner's game object that has it, with a
// managed AnimationEvent that reads the event and, as its firing state, the state. Always true.
bool FireEvent(const AnimationEvent& event, AnimationState* state, Kelvo::Component& owner);
