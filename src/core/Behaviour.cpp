/*
 * Enters a behaviour in its manager when it becomes both active and enabled, and takes it out when
 * either ends. Enabling, activation, deactivation and loading all go through UpdateEnabledState,
 * which acts only when that combined state changes. A manager's CommonUpdate then calls one member
 * function on its running entries. The managers themselves are looked up by context slot.
 */
#include "core/Behaviour.h"

#include "core/ManagerContext.h"
#include "serialize/TransferVisitors.h"

IMPLEMENT_CLASS(Behaviour)
IMPLEMENT_CLASS(BaseBehaviourManager)
IMPLEMENT_CLASS(BehaviourManager)
IMPLEMENT_CLASS(FixedBehaviourManager)
IMPLEMENT_CLASS(LateBehaviourManager)
IMPLEMENT_CLASS(UpdateManager)

Behaviour::Behaviour() : m_Enabled(1), m_IsRunning(0) {}
Behaviour::~Behaviour() {}

void Behaviour::SetEnabled(bool enabled) {
    if (static_cast<bool>(m_Enabled) == enabled)
        return;
    m_Enabled = enabled;
    UpdateEnabledState(IsActive());
    SetDirty();
}

void Behaviour::UpdateEnabledState(bool active) {
    bool shouldRun = active && m_Enabled;
    if (shouldRun == static_cast<bool>(m_IsRunning))
        return;
    // Stored before the manager call and kept even if no manager is found: a repeat with the same
    // state returns above without trying again, so the manager must exist before behaviours start.
    m_IsRunning = shouldRun;
    if (shouldRun)
        AddToManager();
    else
        RemoveFromManager();
}

void Behaviour::Activate() {
    Super::Activate();
    UpdateEnabledState(true);
}

void Behaviour::Deactivate(DeactivateOperation operation) {
    Super::Deactivate(operation);
    UpdateEnabledState(false);
}

void Behaviour::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    // Transfer sets m_Enabled without touching the manager, so the loaded value takes effect here.
    UpdateEnabledState(IsActive());
}

void Behaviour::AddToManager() {
    if (BehaviourManager* manager = GetBehaviourManager())
        manager->AddBehaviour(this);
}

void Behaviour::RemoveFromManager() {
    if (BehaviourManager* manager = GetBehaviourManager())
        manager->RemoveBehaviour(this);
}

template <class TransferFunction> void Behaviour::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    bool enabled = m_Enabled != 0;
    TransferCopy(transfer, enabled, "m_Enabled", kRecordedFlag1);
    m_Enabled = enabled;
    transfer.Align();
}
IMPLEMENT_OBJECT_SERIALIZE(Behaviour)

void BaseBehaviourManager::CommonUpdate(void (Behaviour::*operation)()) {
    m_Behaviours.apply_delayed();
    for (const PPtr<Behaviour>& entry : m_Behaviours.get()) {
        Behaviour* behaviour = entry;
        // Tested for each entry, since an operation earlier in the same pass may have disabled or
        // deactivated this behaviour.
        if (behaviour && behaviour->IsRunning())
            (behaviour->*operation)();
    }
}

namespace {
template <class T> T* ManagerIn(int slot) {
    return dynamic_pptr_cast<T>(GetManagerPtrFromContext(slot));
}
} // namespace

BehaviourManager* GetBehaviourManager() { return ManagerIn<BehaviourManager>(ManagerContext::kBehaviourManager); }
FixedBehaviourManager* GetFixedBehaviourManager() {
    return ManagerIn<FixedBehaviourManager>(ManagerContext::kFixedBehaviourManager);
}
LateBehaviourManager* GetLateBehaviourManager() {
    return ManagerIn<LateBehaviourManager>(ManagerContext::kLateBehaviourManager);
}
UpdateManager* GetUpdateManager() { return ManagerIn<UpdateManager>(ManagerContext::kUpdateManager); }
