#include "animation/Animation.h"

#include "animation/AnimationClip.h"
#include "animation/AnimationManager.h"
#include "animation/AnimationState.h"
#include "player/TimeManager.h"
#include "serialize/SafeBinaryRead.h"
#include "serialize/TransferVisitors.h"

IMPLEMENT_CLASS_HAS_INIT(Animation, &Animation::InitializeClass, &Animation::CleanupClass)

void Animation::InitializeClass() {
    AnimationState::InitializeClass();
    SafeBinaryRead::RegisterAllowNameConversion("Animation", "m_PlayFixedFrameRate", "m_AnimatePhysics");
}

Animation::Animation()
    : m_WrapMode(0), m_PlayAutomatically(true), m_AnimatePhysics(false), m_DirtyMask(0), m_ManagerNode(this) {}

Animation::~Animation() { ReleaseAnimationStates(); }

void Animation::Deactivate(DeactivateOperation operation) {
    Super::Deactivate(operation);
    // A level load keeps what it is about to destroy as it is.
    if (operation != kLevelLoadDeactivate)
        ReleaseAnimationStates();
}

void Animation::AddToManager() {
    m_ManagerNode.RemoveNode();
    AnimationManager* manager = GetAnimationManagerPtr();
    if (!manager || !GetEnabled() || !IsActive() || m_States.empty())
        return;
    if (m_AnimatePhysics)
        manager->GetFixedStepList().push_back(m_ManagerNode);
    else
        manager->GetFrameList().push_back(m_ManagerNode);
}

void Animation::RemoveFromManager() { m_ManagerNode.RemoveNode(); }

void Animation::SetAnimatePhysics(bool animatePhysics) {
    m_AnimatePhysics = animatePhysics;
    SetDirty();
    if (m_ManagerNode.IsInList())
        AddToManager();
}

void Animation::SetClip(PPtr<AnimationClip> clip) {
    m_Animation = clip;
    SetDirty();
}

void Animation::BuildAnimationStates() {
    if (!m_States.empty() || m_Animations.empty())
        return;
    ReleaseAnimationStates();
    m_States.reserve(m_Animations.size());
    TimeManager* time = GetTimeManagerPtr();
    const double now = time ? time->GetCurTime() : 0.0;
    for (const PPtr<AnimationClip>& entry : m_Animations) {
        AnimationClip* clip = entry;
        if (!clip)
            continue;
        AnimationState* state = new AnimationState();
        state->Init(clip->GetName(), clip, now, m_WrapMode, false);
        m_States.push_back(state);
    }
    m_DirtyMask |= AnimationState::kRequireRebind;
    AddToManager();
}

void Animation::ReleaseAnimationStates() {
    // Taken out of the member first: the component holds no state while they go.
    AnimationStates states;
    states.swap(m_States);
    for (AnimationState* state : states)
        state->Release();
}

AnimationState* Animation::GetState(const std::string& name) {
    BuildAnimationStates();
    for (AnimationState* state : m_States)
        if (state->GetName() == name)
            return state;
    return nullptr;
}

void Animation::UpdateAnimation(double globalTime) {
    const SInt32 id = GetInstanceID();
    for (size_t i = 0; i < m_States.size();) {
        AnimationState* state = m_States[i];
        // Event handlers may release the state, all states or this component.
        state->AddRef();
        if (state->GetEnabled())
            state->UpdateAnimationState(globalTime, *this);
        const bool pending = state->IsPendingDestroy();
        const int dirty = state->GetDirtyMask();
        state->SetDirtyMask(0);
        state->Release();
        if (Object::IDToPointer(id) != this)
            return; // destroyed by a handler
        // The list may have changed: go on from the state's place, wherever it now is.
        size_t at = i;
        if (at >= m_States.size() || m_States[at] != state) {
            at = 0;
            while (at < m_States.size() && m_States[at] != state)
                ++at;
        }
        if (at == m_States.size()) {
            i = std::min(i, m_States.size());
            continue; // released during its update
        }
        m_DirtyMask |= dirty;
        if (pending) {
            m_States.erase(m_States.begin() + static_cast<std::ptrdiff_t>(at));
            state->Release();
            m_DirtyMask |= AnimationState::kRequireSort;
            i = at;
        } else {
            i = at + 1;
        }
    }
}

template <class TransferFunction> void Animation::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_Animation, "m_Animation", kRecordedFlag800);
    transfer.Transfer(m_Animations, "m_Animations", kRecordedFlag800);
    transfer.Transfer(m_WrapMode, "m_WrapMode", kRecordedFlag800);
    transfer.Transfer(m_PlayAutomatically, "m_PlayAutomatically", kRecordedFlag800);
    transfer.Transfer(m_AnimatePhysics, "m_AnimatePhysics");
}
IMPLEMENT_OBJECT_SERIALIZE(Animation)
