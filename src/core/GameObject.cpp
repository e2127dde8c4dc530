/*
 * A game object owns an ordered list of pairs, each a component's class ID and a handle to it, and
 * keeps the components' back links, activation and hide flags in step with its own. Two values are
 * derived and must be refreshed after changes: the mask of supported messages and the object's
 * place in the manager's active or tagged list. Message handlers are first registered per class,
 * then InitializeMessageHandlers merges in those of the base classes and passes the table to the
 * message handler. After that, sends look up each component's class ID there.
 */
#include "core/GameObject.h"

#include "core/Logging.h"
#include "core/NotificationManager.h"
#include "core/StringHelpers.h"
#include "core/Tags.h"
#include "serialize/TransferVisitors.h"

namespace Kelvo {

IMPLEMENT_CLASS(GameObject)
IMPLEMENT_CLASS(Component)

namespace {
// Created on first use, so registration works at any point of start-up, and never freed, so it
// outlasts static destruction.
MessageForwarders& gRegisteredMessageForwarders() {
    static MessageForwarders* s = new MessageForwarders();
    return *s;
}
MessageHandler& gMessageHandler() {
    static MessageHandler* s = new MessageHandler();
    return *s;
}
} // namespace

GameObjectManager& GetGameObjectManager() {
    static GameObjectManager* s_Manager = new GameObjectManager();
    return *s_Manager;
}

// ---- GameObject ----

GameObject::GameObject()
    : m_Layer(0), m_Tag(0), m_IsActive(true), m_IsDestroying(false), m_SupportedMessages(0),
      m_ActiveGONode(this) {
    UpdateActiveGONode();
}

GameObject::~GameObject() {
    // Leaves the manager's list first, so nothing that walks it can reach a half-destroyed object.
    m_ActiveGONode.RemoveNode();
    if (!IsPersistent()) {
        // Components of a file's game object belong to the file; all others go with it, the
        // last added first.
        m_IsDestroying = true;
        bool wasActive = m_IsActive;
        m_IsActive = false;
        // The list is read afresh on each turn. A component is deactivated while still linked,
        // then unlinked and taken off the list before it is destroyed, so its destructor finds no
        // game object to go back to.
        while (!m_Component.empty()) {
            Component* c = m_Component.back().second;
            if (c && wasActive)
                c->Deactivate(kNormalDeactivate);
            if (c)
                c->SetGameObject(nullptr);
            m_Component.pop_back();
            DestroyObject(c);
        }
    }
}

void GameObject::Reset() {
    Super::Reset();
    m_Layer = static_cast<UInt32>(GetDefaultLayer());
    m_Tag = 0;
    UpdateActiveGONode();
}

void GameObject::SetName(const std::string& name) {
    m_Name = name;
    SetDirty();
}

// Puts the node in the one list that fits: none when inactive, the tagged list for a nonzero tag,
// the active list otherwise. Removing it first keeps it from being in two. Call this after any
// change to m_Tag or m_IsActive.
void GameObject::UpdateActiveGONode() {
    m_ActiveGONode.RemoveNode();
    if (!m_IsActive)
        return;
    GameObjectManager& manager = GetGameObjectManager();
    if (m_Tag != 0)
        manager.m_TaggedNodes.push_back(m_ActiveGONode);
    else
        manager.m_ActiveNodes.push_back(m_ActiveGONode);
}

void GameObject::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    // Loading writes the fields directly, past the setters, so the mask and the list place are
    // worked out again here.
    SetSupportedMessagesDirty();
    UpdateActiveGONode();
}

void GameObject::ClearPropertiesForCloning() {
    Super::ClearPropertiesForCloning();
    // Only the list is emptied; the components in it are not destroyed.
    m_Component.clear();
}

void GameObject::SetHideFlags(int flags) {
    Super::SetHideFlags(flags);
    for (ComponentPair& entry : m_Component)
        if (Component* c = entry.second)
            c->SetHideFlags(flags);
}

void GameObject::SetLayer(int layer) {
    // The cast turns -1 into 4294967295, so this one comparison rejects negative layers as well as
    // those above 31.
    if (static_cast<UInt32>(layer) > 31) {
        DebugStringToFile("A game object can only be in one layer. The layer needs to be in the "
                          "range [0...32]",
                          0, "GameObject", __LINE__, kLogError, this);
        return;
    }
    m_Layer = static_cast<UInt32>(layer);
    MessageData data;
    SendMessageAny(kLayerChanged, data);
    SetDirty();
}

void GameObject::SetTag(UInt32 tag) {
    // Tags are 16-bit: a larger number would silently turn into another tag.
    if (tag > 0xFFFF) {
        DebugStringToFile(Format("Tag %lu is out of range; tags go up to 65535", tag).c_str(), 0,
                          "GameObject", __LINE__, kLogError, this);
        return;
    }
    m_Tag = static_cast<UInt16>(tag);
    // A change from tag 0 to 5, for instance, moves the node from the active list to the tagged
    // one.
    UpdateActiveGONode();
    // Tag changes are announced with the same message as layer changes, so its handlers must
    // expect both.
    MessageData data;
    SendMessageAny(kLayerChanged, data);
    SetDirty();
}

Component& GameObject::GetComponentAtIndex(int index) const {
    // Neither the index nor the handle is checked: the index must be in range and its component
    // must exist.
    return *m_Component[static_cast<size_t>(index)].second;
}

Component* GameObject::QueryComponentImplementation(int classID) const {
    // Returns the first match in list order, derived classes included. The stored class ID is
    // enough for the test, so components that do not match are never resolved.
    for (const ComponentPair& entry : m_Component)
        if (Object::IsDerivedFromClassID(entry.first, classID))
            return entry.second;
    return nullptr;
}

int GameObject::CountDerivedComponents(int classID) const {
    int count = 0;
    for (const ComponentPair& entry : m_Component)
        if (Object::IsDerivedFromClassID(entry.first, classID))
            ++count;
    return count;
}

void GameObject::AddComponent(Component& component) {
    // The list entry and the back link come first, so that Activate or AwakeFromLoad already finds
    // the game object and its other components.
    m_Component.push_back(ComponentPair(component.GetClassID(), &component));
    component.SetGameObject(this);
    if (m_IsActive)
        component.Activate();
    else
        component.AwakeFromLoad(false);
    component.SetHideFlags(GetHideFlags());
    component.SetDirty();
    SetDirty();
    // Sent after the component is fully set up, so handlers can use it; the mask follows last,
    // when the list has settled.
    SendMessage(kDidAddComponent, &component);
    SetSupportedMessagesDirty();
}

void GameObject::RemoveComponent(Component& component) {
    int found = -1;
    for (size_t i = 0; i < m_Component.size(); ++i) {
        if (m_Component[i].second == &component) {
            found = static_cast<int>(i);
            break;
        }
    }
    // Sent while the component is still attached and active, so handlers can still use it. It goes
    // out even if the component was not in the list.
    SendMessage(kWillRemoveComponent, &component);
    // The message may have changed the list: look the component up again.
    if (found >= 0 && (static_cast<size_t>(found) >= m_Component.size() ||
                       m_Component[static_cast<size_t>(found)].second != &component)) {
        found = -1;
        for (size_t i = 0; i < m_Component.size(); ++i)
            if (m_Component[i].second == &component)
                found = static_cast<int>(i);
    }
    if (found >= 0)
        RemoveComponentAtIndex(found);
}

void GameObject::RemoveComponentAtIndex(int index) {
    // Detaches without destroying: the component lives on with no game object, and its fate is the
    // caller's business. It is deactivated while still listed and linked.
    Component* c = m_Component[static_cast<size_t>(index)].second;
    if (m_IsActive && c)
        c->Deactivate(kNormalDeactivate);
    m_Component.erase(m_Component.begin() + index);
    if (c) {
        c->SetGameObject(nullptr);
        c->SetDirty();
    }
    SetDirty();
    SetSupportedMessagesDirty();
}

void GameObject::Activate() {
    if (m_IsActive)
        return;
    // Set before the loop, so components that ask IsActive during their own activation get true.
    m_IsActive = true;
    // Walked by index with the size read each time, because a component's activation may change
    // the list and would invalidate iterators.
    for (size_t i = 0; i < m_Component.size(); ++i) {
        Component* c = m_Component[i].second;
        if (!c)
            continue;
        c->SetGameObject(this);
        c->Activate();
    }
    UpdateActiveGONode();
    SetDirty();
}

void GameObject::Deactivate(DeactivateOperation operation) {
    if (!m_IsActive)
        return;
    // Cleared before the loop, so the guard above stops a nested Deactivate and components already
    // see an inactive object.
    m_IsActive = false;
    for (size_t i = 0; i < m_Component.size(); ++i) {
        Component* c = m_Component[i].second;
        if (!c)
            continue;
        c->Deactivate(operation);
        c->SetGameObject(this);
    }
    m_ActiveGONode.RemoveNode();
    SetDirty();
}

UInt32 GameObject::GetSupportedMessages() {
    // All bits set marks the mask as unknown. Otherwise it is the union of the components' masks:
    // 1 and 4 give 5.
    if (m_SupportedMessages == 0xFFFFFFFFu) {
        UInt32 mask = 0;
        for (ComponentPair& entry : m_Component)
            if (Component* c = entry.second)
                mask |= static_cast<UInt32>(c->CalculateSupportedMessages());
        m_SupportedMessages = mask;
    }
    return m_SupportedMessages;
}

void GameObject::SetSupportedMessagesDirty() {
    UInt32 old = m_SupportedMessages;
    m_SupportedMessages = 0xFFFFFFFFu;
    // An inactive or dying object stays marked as unknown and informs nobody; the mask is worked
    // out when next asked for.
    if (m_IsDestroying || !m_IsActive)
        return;
    UInt32 mask = GetSupportedMessages();
    // Components hear only of real changes. If the old value was the unknown mark, any ordinary
    // mask differs from it and they are told.
    if (mask == old)
        return;
    for (size_t i = 0; i < m_Component.size(); ++i)
        if (Component* c = m_Component[i].second)
            c->SupportedMessagesDidChange(static_cast<int>(mask));
}

void GameObject::CheckConsistency() {
    Super::CheckConsistency();
    // The first pass drops entries whose object is not available, going by instance ID alone. The
    // index moves on only when an entry stays, because erasing brings the next one to the same
    // place.
    for (size_t i = 0; i < m_Component.size();) {
        if (!IsObjectAvailable(m_Component[i].second.GetInstanceID())) {
            DebugStringToFile("Component could not be loaded. Cleaning up!", 0, "GameObject",
                              __LINE__, kLogError, this);
            m_Component.erase(m_Component.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
    // Resolves all remaining handles before the next pass compares back links.
    for (ComponentPair& entry : m_Component)
        entry.second.GetPtr();
    for (size_t i = 0; i < m_Component.size();) {
        Component* c = m_Component[i].second;
        // An entry stays only if the component names this object as its owner, so one that belongs
        // to another game object is taken off this list.
        if (c && c->GetGameObjectPtr() == this) {
            ++i;
            continue;
        }
        // With no component to ask, the class ID stored in the pair still supplies a name for the
        // message.
        std::string name = c ? c->GetClassName() : Object::ClassIDToString(m_Component[i].first);
        DebugStringToFile(("Failed to load component (" + name + ")! Removing it!").c_str(), 0,
                          "GameObject", __LINE__, kLogError, this);
        if (c)
            c->SetHideFlags(13);
        m_Component.erase(m_Component.begin() + static_cast<long>(i));
    }
    SetSupportedMessagesDirty();
}

template <class TransferFunction> void GameObject::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_Component, "m_Component",
                      kRecordedFlag1 | kRecordedFlag20 | kCollectReferencesFlag | kRecordedFlag10000);
    transfer.Transfer(m_Layer, "m_Layer");
    transfer.Transfer(m_Name, "m_Name");
    transfer.Transfer(m_Tag, "m_Tag");
    // The flag travels as a byte, and any nonzero value read back counts as active. When writing,
    // the byte returns unchanged.
    UInt8 active = m_IsActive;
    TransferCopy(transfer, active, "m_IsActive", kRecordedFlag1);
    m_IsActive = active != 0;
}
IMPLEMENT_OBJECT_SERIALIZE(GameObject)

void ClearActiveBitHack(GameObject& go) {
    // Clears the flag without deactivating the components, unlike Deactivate. This suits fresh
    // clones, whose components were never activated and whose Activate must not return early.
    go.m_IsActive = false;
    go.UpdateActiveGONode();
}

// ---- Messages ----

MessageHandler& GameObject::GetMessageHandler() { return gMessageHandler(); }

void GameObject::InitializeMessageIdentifiers() { gMessageHandler().InitializeMessageIdentifiers(); }

int GetHighestGOComponentClassID() {
    static int s_Highest = -1;
    // Searched once and then remembered, so component classes registered after the first
    // successful search do not count.
    if (s_Highest < 0) {
        std::vector<SInt32> classes;
        Object::FindAllDerivedClasses(Component::GetClassIDStatic(), &classes, false);
        for (SInt32 id : classes)
            if (id > s_Highest)
                s_Highest = static_cast<int>(id);
    }
    return s_Highest;
}

namespace {
MessageForwarder* ForwarderFor(int classID) {
    if (classID < 0)
        return nullptr;
    MessageForwarders& forwarders = gRegisteredMessageForwarders();
    // Class IDs index the table directly, so its size is the highest ID plus one: with 200 as the
    // highest component ID, an ID of 250 needs 251 entries. A later resize can move the entries,
    // so the returned pointer is for immediate use.
    size_t wanted = static_cast<size_t>(std::max(GetHighestGOComponentClassID(), classID)) + 1;
    if (forwarders.size() < wanted)
        forwarders.resize(wanted);
    return &forwarders[static_cast<size_t>(classID)];
}
} // namespace

void GameObject::RegisterMessageHandler(int classID, const MessageIdentifier& message,
                                        MessagePtr handler, const char* parameterType) {
    // A negative class ID gives no forwarder, and the registration is silently ignored.
    if (MessageForwarder* f = ForwarderFor(classID))
        f->RegisterMessageCallback(message.m_MessageID, handler, parameterType);
}

void GameObject::RegisterAllMessagesHandler(int classID, MessagePtr handler,
                                            CanHandleMessagePtr canHandle) {
    if (MessageForwarder* f = ForwarderFor(classID))
        f->RegisterAllMessagesCallback(handler, canHandle);
}

void GameObject::InitializeMessageHandlers() {
    MessageForwarders& forwarders = gRegisteredMessageForwarders();
    // Classes inherit the handlers of their bases, the nearest base winning.
    int highest = -1;
    std::vector<SInt32> concrete;
    Object::FindAllDerivedClasses(Object::GetClassIDStatic(), &concrete, true);
    for (SInt32 id : concrete)
        highest = std::max(highest, static_cast<int>(id));
    // The table is extended to every concrete class, so that those with no handlers of their own
    // also have an entry to receive inherited ones.
    if (forwarders.size() < static_cast<size_t>(highest + 1))
        forwarders.resize(static_cast<size_t>(highest + 1));
    for (size_t c = 0; c < forwarders.size(); ++c) {
        if (!Object::ClassIDToRTTI(static_cast<int>(c)))
            continue;
        // Climbs from the direct base upwards and stops at class ID 0, whose handlers are not
        // merged.
        for (int base = Object::GetSuperCassID(static_cast<int>(c)); base != 0;
             base = Object::GetSuperCassID(base))
            if (static_cast<size_t>(base) < forwarders.size())
                forwarders[c].AddBaseMessages(forwarders[static_cast<size_t>(base)]);
    }
    gMessageHandler().Initialize(forwarders, static_cast<int>(forwarders.size()));
    // Handlers must be registered before this method runs. Later ones land in the emptied table
    // and are not passed on until it runs again.
    forwarders.clear();
}

void GameObject::SendMessageAny(const MessageIdentifier& message, MessageData& data) {
    const MessageHandler& handler = gMessageHandler();
    // Handlers may add or remove components: the count is read again at every step.
    for (size_t i = 0; i < m_Component.size(); ++i) {
        int classID = m_Component[i].first;
        // Tested by class ID before the handle is touched, so components that do not care about
        // the message are not resolved. One appended by a handler is still reached in this send.
        if (!handler.HasMessageCallback(classID, message.m_MessageID))
            continue;
        Component* c = m_Component[i].second;
        if (c)
            handler.HandleMessage(c, classID, message.m_MessageID, data);
    }
}

bool GameObject::WillHandleMessage(const MessageIdentifier& message) {
    const MessageHandler& handler = gMessageHandler();
    for (size_t i = 0; i < m_Component.size(); ++i) {
        int classID = m_Component[i].first;
        if (!handler.HasMessageCallback(classID, message.m_MessageID))
            continue;
        // Asks without delivering anything, and the first component that agrees settles the
        // answer.
        if (handler.WillHandleMessage(m_Component[i].second.GetPtr(), classID, message.m_MessageID))
            return true;
    }
    return false;
}

void SendMessageDirect(Object& receiver, const MessageIdentifier& message, MessageData& data) {
    const MessageHandler& handler = gMessageHandler();
    int classID = receiver.GetClassID();
    // Goes to this one object alone: no components are walked, and whether the receiver is active
    // is not considered.
    if (handler.HasMessageCallback(classID, message.m_MessageID))
        handler.HandleMessage(&receiver, classID, message.m_MessageID, data);
}

// ---- Component ----

Component::Component() {}

Component::~Component() {
    // Derived destructors have already run by now, so listeners may treat the object only as a
    // plain Component.
    if (NotificationManager* manager = GetNotificationManagerPtr())
        manager->SendNotification(kDestroyedComponentNotification, *this);
}

const std::string& Component::GetName() const {
    GameObject* go = m_GameObject;
    // A component has no name of its own: it shows its game object's name, or its class name when
    // detached. Setting a name likewise renames the game object and does nothing without one.
    return go ? go->GetName() : GetClassName();
}

void Component::SetName(const std::string& name) {
    if (GameObject* go = m_GameObject)
        go->SetName(name);
}

void Component::ClearPropertiesForCloning() {
    Super::ClearPropertiesForCloning();
    // Drops the link to the source's game object.
    m_GameObject = nullptr;
}

bool Component::IsDestroying() const {
    GameObject* go = m_GameObject;
    return go && go->IsDestroying();
}

bool Component::IsActive() const {
    GameObject* go = m_GameObject;
    // A detached component counts as inactive.
    return go && go->IsActive();
}

void Component::SendMessageAny(const MessageIdentifier& message, MessageData& data) {
    if (GameObject* go = m_GameObject)
        go->SendMessageAny(message, data);
}

template <class TransferFunction> void Component::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    // Visitors that skip hierarchy links do not get the owner, so it must be set by other means
    // after such a transfer.
    if (!transfer.SkipsHierarchyLinks())
        transfer.Transfer(m_GameObject, "m_GameObject",
                          kRecordedFlag1 | kRecordedFlag20 | kCollectReferencesFlag |
                              kRecordedFlag10000);
}
IMPLEMENT_OBJECT_SERIALIZE(Component)

} // namespace Kelvo

void SendMessageToEveryone(MessageIdentifier message, MessageData data) {
    // By ID: a handler may destroy game objects that come later in the walk.
    std::vector<SInt32> ids;
    Object::FindAllDerivedObjects(Kelvo::GameObject::GetClassIDStatic(), &ids);
    for (SInt32 id : ids) {
        Kelvo::GameObject* go = static_cast<Kelvo::GameObject*>(Object::IDToPointer(id));
        // Objects destroyed since the list was made come back as null and are skipped, as are
        // inactive ones. All receivers share this function's own copy of data, so a handler's
        // change is seen by later receivers but not by the caller.
        if (go && go->IsActive())
            go->SendMessageAny(message, data);
    }
}
