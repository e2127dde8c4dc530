/*
 * Declares a game object as a list of component entries and a component as an object with a
 * pointer back to its owner. Queries go by class ID: a component's QueryComponent passes through
 * its owner to the owner's entries. In both classes the SendMessage template packs a typed value
 * into a MessageData and hands it to that class's SendMessageAny. An active game object is
 * reachable through its list node in one of the manager's two lists.
 */
#pragma once
// Game objects and their components, the manager of active game objects, and message dispatch
// to components.
#include "core/Allocator.h"
#include "core/EditorExtension.h"
#include "core/LinkedList.h"
#include "core/MessageHandler.h"
#include "core/ObjectSerialize.h"
#include "core/PPtr.h"

#include <string>
#include <utility>
#include <vector>

enum DeactivateOperation { kNormalDeactivate = 0, kLevelLoadDeactivate = 1 };

namespace Kelvo {

class Component;

class GameObject : public EditorExtension {
    REGISTER_DERIVED_CLASS(GameObject, EditorExtension, 1)
    DECLARE_OBJECT_SERIALIZE()
public:
    // The class ID is stored beside the pointer, so GetComponentClassIDAtIndex can answer without
    // touching the component itself.
    typedef std::pair<SInt32, ImmediatePtr<Component>> ComponentPair;
    typedef std::vector<ComponentPair, Allocator<ComponentPair, AllocId::EngineComponentsSmall, 8>>
        Container;

    GameObject();
    ~GameObject() override;

    void AwakeFromLoad(bool awakeFromLoad) override;
    void CheckConsistency() override;
    void Reset() override;
    const std::string& GetName() const override { return m_Name; }
    void SetName(const std::string& name) override;
    void ClearPropertiesForCloning() override;
    void SetHideFlags(int flags) override;

    // ---- Components ----
    int GetComponentCount() const { return static_cast<int>(m_Component.size()); }
    Component& GetComponentAtIndex(int index) const;
    // The index is not checked and must lie between 0 and GetComponentCount() - 1; a negative one
    // would become a huge size_t.
    int GetComponentClassIDAtIndex(int index) const { return m_Component[static_cast<size_t>(index)].first; }
    Component* QueryComponentImplementation(int classID) const;
    // The static_cast relies on the lookup returning a component of class T or of a class derived
    // from it.
    template <class T> T* QueryComponent() const {
        return static_cast<T*>(QueryComponentImplementation(T::GetClassIDStatic()));
    }
    // Dereferences the lookup result directly, so the component must be known to be present. Use
    // QueryComponent where it may be missing.
    template <class T> T& GetComponent() const { return *QueryComponent<T>(); }
    int CountDerivedComponents(int classID) const;
    void AddComponent(Component& component);
    void RemoveComponent(Component& component);
    void RemoveComponentAtIndex(int index);
    Container& GetComponentContainer() { return m_Component; }

    // ---- State ----
    bool IsActive() const { return m_IsActive; }
    bool IsDestroying() const { return m_IsDestroying; }
    void Activate();
    void Deactivate(DeactivateOperation operation = kNormalDeactivate);
    UInt32 GetLayer() const { return m_Layer; }
    // Layer 0 gives 1 and layer 5 gives 32. The shift is on an int, so the layer must stay below
    // 32.
    int GetLayerMask() const { return 1 << m_Layer; }
    void SetLayer(int layer);
    UInt32 GetTag() const { return m_Tag; }
    void SetTag(UInt32 tag);

    // ---- Messages ----
    UInt32 GetSupportedMessages();
    void SetSupportedMessagesDirty();
    void SendMessageAny(const MessageIdentifier& message, MessageData& data);
    // The MessageData lives on this stack frame, so a pointer to it must not be kept once
    // SendMessageAny has returned.
    template <class T> void SendMessage(const MessageIdentifier& message, T value) {
        MessageData data;
        data.SetData(value);
        SendMessageAny(message, data);
    }
    bool WillHandleMessage(const MessageIdentifier& message);

    void UpdateActiveGONode();
    ListNode<GameObject*>& GetActiveGONode() { return m_ActiveGONode; }

    // Start-up: message IDs, then (after the class initialisation callbacks) the tables.
    static void InitializeMessageIdentifiers();
    static void InitializeMessageHandlers();
    static void RegisterMessageHandler(int classID, const MessageIdentifier& message,
                                       MessagePtr handler, const char* parameterType);
    static void RegisterAllMessagesHandler(int classID, MessagePtr handler,
                                           CanHandleMessagePtr canHandle);
    static MessageHandler& GetMessageHandler();

private:
    friend void ClearActiveBitHack(GameObject& go);
    Container m_Component;
    UInt32 m_Layer;
    // Only 16 bits wide although GetTag and SetTag use UInt32, so tags above 65535 do not fit.
    UInt16 m_Tag;
    bool m_IsActive;
    bool m_IsDestroying;
    UInt32 m_SupportedMessages;
    std::string m_Name;
    ListNode<GameObject*> m_ActiveGONode;
};

class Component : public EditorExtension {
    REGISTER_DERIVED_CLASS(Component, EditorExtension, 2)
    DECLARE_OBJECT_SERIALIZE()
public:
    Component();
    ~Component() override;

    const std::string& GetName() const override;
    void SetName(const std::string& name) override;
    void ClearPropertiesForCloning() override;

    // The base class returns 0, so a component reports no message bits unless its class overrides
    // this.
    virtual int CalculateSupportedMessages() { return 0; }
    virtual void SupportedMessagesDidChange(int /*newMask*/) {}
    virtual void Activate() {}
    virtual void Deactivate(DeactivateOperation /*operation*/) {}
    // Takes a const pointer but stores a mutable one, because GetGameObject hands out a non-const
    // reference to the owner.
    virtual void SetGameObject(const GameObject* go) { m_GameObject = const_cast<GameObject*>(go); }

    // Needs an owner. Code that may meet a detached component has to test GetGameObjectPtr first,
    // as QueryComponent below does.
    GameObject& GetGameObject() const { return *m_GameObject; }
    GameObject* GetGameObjectPtr() const { return m_GameObject; }
    int GetGameObjectInstanceID() const { return m_GameObject.GetInstanceID(); }
    bool IsDestroying() const;
    bool IsActive() const;
    void SendMessageAny(const MessageIdentifier& message, MessageData& data);
    template <class T> void SendMessage(const MessageIdentifier& message, T value) {
        MessageData data;
        data.SetData(value);
        SendMessageAny(message, data);
    }
    // Null can mean two things here: the component has no owner, or the owner holds no T.
    template <class T> T* QueryComponent() const {
        GameObject* go = GetGameObjectPtr();
        return go ? go->QueryComponent<T>() : nullptr;
    }

protected:
    ImmediatePtr<GameObject> m_GameObject;
};

// Tagged and untagged objects are kept apart so that a tag search can skip the untagged ones; a
// walk over all active objects has to visit both lists.
class GameObjectManager {
public:
    typedef List<ListNode<GameObject*>> GameObjectList;
    GameObjectList m_TaggedNodes; // active game objects with a tag
    GameObjectList m_ActiveNodes; // active untagged game objects
};
GameObjectManager& GetGameObjectManager();

void ClearActiveBitHack(GameObject& go);
// The highest class ID of a component class, abstract ones included.
int GetHighestGOComponentClassID();
void SendMessageDirect(Object& receiver, const MessageIdentifier& message, MessageData& data);

} // namespace Kelvo

// Every active game object, in instance-ID order, gets the message.
void SendMessageToEveryone(MessageIdentifier message, MessageData data);
