#include "animation/AnimationManager.h"

#include "animation/Animation.h"
#include "animation/AnimationClip.h"
#include "core/GameObject.h"
#include "core/ManagerContext.h"
#include "scripting/CommonMonoClasses.h"
#include "scripting/MonoExportUtility.h"
#include "scripting/MonoManager.h"
#include "serialize/TransferVisitors.h"
#include "settings/TimeManager.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include <cstring>

namespace {
void SetWrapperFields(MonoObject* wrapper, AnimationEvent* event, SInt32 source) {
    const AnimationEventWrapperFields fields = {event, source};
    std::memcpy(reinterpret_cast<char*>(wrapper) + sizeof(MonoObject), &fields, sizeof(fields));
}
} // namespace

IMPLEMENT_CLASS(AnimationManager)

AnimationManager::AnimationManager() {}
AnimationManager::~AnimationManager() {}

AnimationManager& GetAnimationManager() {
    return *static_cast<AnimationManager*>(GetManagerFromContext(ManagerContext::kAnimationManager));
}

AnimationManager* GetAnimationManagerPtr() {
    return static_cast<AnimationManager*>(GetManagerPtrFromContext(ManagerContext::kAnimationManager));
}

void AnimationManager::Update() {
    TimeManager* time = GetTimeManagerPtr();
    if (!time)
        return;
    const double globalTime = time->GetCurTime();
    const bool fixedStep = time->IsInsideFixedStep();
    AnimationList& list = fixedStep ? m_FixedStepList : m_FrameList;
    // Event handlers may unlink, relink or destroy any component of the list while it is
    // walked: the walk goes over the IDs taken before it, and passes over a component that is
    // gone or no longer in this list. Components linked during the walk wait for the next one.
    std::vector<SInt32> walk;
    walk.swap(m_Walk);
    walk.clear();
    for (ListNode<Animation*>& node : list)
        walk.push_back(node.GetData()->GetInstanceID());
    for (SInt32 id : walk) {
        Animation* animation = dynamic_pptr_cast<Animation>(Object::IDToPointer(id));
        // A component is in one list at most, the one its physics flag names.
        if (!animation || !animation->IsInManagerList() || animation->GetAnimatePhysics() != fixedStep)
            continue;
        animation->UpdateAnimation(globalTime);
    }
    if (walk.capacity() > m_Walk.capacity())
        m_Walk.swap(walk);
}

// Stored as the global manager is: nothing of its own.
template <class TransferFunction> void AnimationManager::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
}
IMPLEMENT_OBJECT_SERIALIZE(AnimationManager)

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
