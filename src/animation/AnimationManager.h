#pragma once
// The animation driver, as far as the player drives it, and the delivery of clip events to
// scripts. The animation system replaces the driver with the global manager of manager slot 8;
// until then no animation plays.
#include "core/Types.h"

struct AnimationEvent;
class AnimationState;
namespace Kelvo {
class Component;
}

class AnimationManager {
public:
    // Advances and applies every playing animation.
    void Update() {}
};

inline AnimationManager& GetAnimationManager() {
    static AnimationManager s_Manager;
    return s_Manager;
}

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
