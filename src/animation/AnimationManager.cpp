#include "animation/AnimationManager.h"

#include "animation/AnimationClip.h"
#include "core/GameObject.h"
#include "scripting/CommonMonoClasses.h"
#include "scripting/MonoExportUtility.h"
#include "scripting/MonoManager.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include <cstring>

namespace {
void SetWrapperFields(MonoObject* wrapper, AnimationEvent* event, SInt32 source) {
    const AnimationEventWrapperFields fields = {event, source};
    std::memcpy(reinterpret_cast<char*>(wrapper) + sizeof(MonoObject), &fields, sizeof(fields));
}
} // namespace

bool FireEvent(const AnimationEvent& event, AnimationState* state, Kelvo::Component& owner) {
    Kelvo::GameObject* go = owner.GetGameObjectPtr();
    MonoManager* mono = GetMonoManagerPtr();
    MonoClass* klass = mono ? mono->GetCommonClasses().animationEvent : nullptr;
    if (!go || !klass)
        return true; // without the managed class there is nothing to send
    // The script reads a copy on this stack frame: a handler that adds events to the clip moves
    // its event list, and the copy stays where the managed object points until the call ends.
    AnimationEvent sent = event;
    sent.stateSender = state;
    // Made without its constructor; the collector finds it on this stack while the call runs.
    MonoObject* wrapper = mono_object_new(mono_domain_get(), klass);
    if (!wrapper)
        return true;
    SetWrapperFields(wrapper, &sent, 0);
    SendMonoMessage(*go, sent.functionName.c_str(), wrapper);
    // A script that kept the object reaches neither the event nor the state from now on.
    SetWrapperFields(wrapper, nullptr, 0);
    sent.stateSender = nullptr;
    return true;
}
