/*
 * Keeps a halo component's entry in the level's manager in step with the component. HaloHandle
 * stands between the two: its methods first go through Current, which compares generations and
 * drops a handle that another manager gave. The component takes its entry in AddToManager, resends
 * its values through UpdateHalo, and gives the entry up in RemoveFromManager or the destructor.
 */
#include "camera/Halo.h"

#include "camera/HaloManager.h"
#include "core/GameObject.h"
#include "core/MessageIdentifier.h"
#include "core/Transform.h"
#include "serialize/TransferVisitors.h"

IMPLEMENT_CLASS_HAS_INIT(Halo, &Halo::InitializeClass, &Halo::CleanupClass)
IMPLEMENT_CLASS(HaloLayer)

// ---- Handles ----

HaloManager* HaloHandle::Current() {
    HaloManager* manager = GetHaloManagerPtr();
    if (handle && (!manager || manager->GetGeneration() != generation))
        handle = 0;
    return manager;
}

bool HaloHandle::Add() {
    HaloManager* manager = Current();
    if (!manager)
        return false;
    if (!handle) {
        handle = manager->AddHalo();
        generation = manager->GetGeneration();
    }
    return true;
}

void HaloHandle::Update(const Vector3f& position, const ColorRGBA32& color, float size, UInt32 layers) {
    HaloManager* manager = Current();
    if (manager && handle)
        manager->UpdateHalo(handle, position, color, size, layers);
}

void HaloHandle::Delete() {
    HaloManager* manager = Current();
    if (manager && handle)
        manager->DeleteHalo(handle);
    // Cleared even without a manager, so the destructor's call after RemoveFromManager finds
    // nothing left to delete.
    handle = 0;
}

// ---- The component ----

template <class TransferFunction> void Halo::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.Transfer(m_Color, "m_Color", kRecordedFlag800);
    transfer.Transfer(m_Size, "m_Size", kRecordedFlag800);
}
IMPLEMENT_OBJECT_SERIALIZE(Halo)

template <class TransferFunction> void HaloLayer::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
}
IMPLEMENT_OBJECT_SERIALIZE(HaloLayer)

void Halo::InitializeClass() {
    Kelvo::GameObject::RegisterMessageHandler(GetClassIDStatic(), kTransformChanged,
                                              &Halo::OnTransformChanged, "int");
}

Halo::Halo() : m_Color(128, 128, 128, 255), m_Size(5.0f) {}

Halo::~Halo() { m_Handle.Delete(); }

void Halo::Reset() {
    Super::Reset();
    m_Color = ColorRGBA32(128, 128, 128, 255);
    m_Size = 5.0f;
}

void Halo::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    // When the flag is true nothing is sent from here; AddToManager sends the values itself once
    // it has a handle.
    if (!awakeFromLoad)
        UpdateHalo();
}

void Halo::AddToManager() {
    if (m_Handle.Add())
        UpdateHalo();
}

void Halo::RemoveFromManager() { m_Handle.Delete(); }

// SetColor and SetSize only store their value; the manager sees it at the next call of this
// method.
void Halo::UpdateHalo() {
    // Tested before Current can clear the handle: 0 here means not registered, and a transform
    // message must not register such a halo.
    if (!m_Handle.handle)
        return;
    // A handle of an earlier level's manager is dropped; the halo, still registered as far as
    // it knows, takes an entry in the current one.
    m_Handle.Current();
    if (!m_Handle.handle && !m_Handle.Add())
        return;
    const Transform* transform = QueryComponent<Transform>();
    const Kelvo::GameObject* go = GetGameObjectPtr();
    // The layer goes out as a one-bit mask to be tested against a camera's culling mask: layer 3
    // gives 8.
    m_Handle.Update(transform ? transform->GetPosition() : Vector3f::zero, m_Color, m_Size,
                    1u << (go ? go->GetLayer() : 0));
}

void Halo::OnTransformChanged(void* receiver, int, MessageData&) {
    static_cast<Halo*>(static_cast<Object*>(receiver))->UpdateHalo();
}
