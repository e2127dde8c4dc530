#pragma once
// The animation component, as far as its manager and its states need it so far: the clips it
// may play and their stored form, the states built from them, the link into the animation
// manager's per-frame or fixed-step list, and the per-update advance of its states. Playing,
// cross-fading, queueing, binding and sampling come with the rest of the component.
#include "core/Behaviour.h"
#include "core/LinkedList.h"
#include "core/PPtr.h"

#include <string>
#include <vector>

class AnimationClip;
class AnimationState;

class Animation : public Behaviour {
    REGISTER_DERIVED_CLASS(Animation, Behaviour, 111)
    DECLARE_OBJECT_SERIALIZE()
public:
    typedef std::vector<PPtr<AnimationClip>> Animations;
    typedef std::vector<AnimationState*> AnimationStates;

    static void InitializeClass();
    static void CleanupClass() {}

    Animation();
    ~Animation() override;

    void Deactivate(DeactivateOperation operation) override;
    void AddToManager() override;
    void RemoveFromManager() override;

    bool GetAnimatePhysics() const { return m_AnimatePhysics; }
    // Moves a linked component to the list of the new value.
    void SetAnimatePhysics(bool animatePhysics);
    int GetWrapMode() const { return m_WrapMode; }
    bool GetPlayAutomatically() const { return m_PlayAutomatically; }
    PPtr<AnimationClip> GetClip() const { return m_Animation; }
    void SetClip(PPtr<AnimationClip> clip);
    // The clips this component may play; states are built from them on demand.
    Animations& GetAnimations() { return m_Animations; }
    const Animations& GetAnimations() const { return m_Animations; }

    // Builds one state per clip when there are none yet.
    void BuildAnimationStates();
    void ReleaseAnimationStates();
    AnimationState* GetState(const std::string& name);
    const AnimationStates& GetStates() const { return m_States; }
    bool IsInManagerList() const { return m_ManagerNode.IsInList(); }

    // One update to the global time: advances every enabled state, drops stopped queued clones.
    void UpdateAnimation(double globalTime);

private:
    SInt32 m_WrapMode;
    bool m_PlayAutomatically;
    bool m_AnimatePhysics;
    AnimationStates m_States;
    SInt32 m_DirtyMask;
    ListNode<Animation*> m_ManagerNode;
    PPtr<AnimationClip> m_Animation;
    Animations m_Animations;
};
