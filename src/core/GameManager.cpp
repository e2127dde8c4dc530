/*
 * Holds the class registrations and serialization of the base classes, and keeps the manager
 * context consistent when a manager dies. The two manager bases add no fields of their own to the
 * stream.
 */
#include "core/GameManager.h"

#include "core/ManagerContext.h"
#include "core/NamedObject.h"
#include "serialize/TransferVisitors.h"

IMPLEMENT_CLASS(EditorExtension)
IMPLEMENT_CLASS(NamedObject)
IMPLEMENT_CLASS(GameManager)
IMPLEMENT_CLASS(GlobalGameManager)
IMPLEMENT_CLASS(LevelGameManager)

void NamedObject::SetName(const std::string& name) {
    // Setting the same name again does not mark the object dirty.
    if (name == m_Name)
        return;
    m_Name = name;
    SetDirty();
}

template <class TransferFunction> void NamedObject::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.Transfer(m_Name, "m_Name", kRecordedFlag1);
}
IMPLEMENT_OBJECT_SERIALIZE(NamedObject)

GameManager::~GameManager() {
    ManagerContext& context = GetManagerContext();
    // Every slot is compared, so a manager entered in several is cleared from all of them.
    for (Object*& slot : context.m_Managers)
        if (slot == this)
            slot = nullptr;
}

template <class TransferFunction> void GlobalGameManager::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
}
IMPLEMENT_OBJECT_SERIALIZE(GlobalGameManager)

template <class TransferFunction> void LevelGameManager::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
}
IMPLEMENT_OBJECT_SERIALIZE(LevelGameManager)
