#pragma once
// Named messages between the components of a game object. Each is a static identifier object;
// at start-up every message name gets a small ID in byte order of the names.
#include "core/BaseObject.h"
#include "core/Types.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

class MessageIdentifier {
public:
    enum Options {
        kNoOptions = 0,
        kScriptMessage = 1,       // script components receive it through their general handler
        kNotificationMessage = 2, // sent through the notification manager, no dispatch ID
    };

    MessageIdentifier(const char* name, Options options, const char* parameterType = nullptr,
                      const char* secondName = nullptr);
    MessageIdentifier();
    MessageIdentifier(const MessageIdentifier&) = default;
    MessageIdentifier& operator=(const MessageIdentifier&) = default;

    const char* m_MessageName;
    const char* m_ParameterType;
    const char* m_SecondName;
    SInt32 m_MessageID;
    Options m_Options;

    typedef std::vector<MessageIdentifier*> RegisteredMessages;
    typedef std::map<std::string, const MessageIdentifier*> SortedMessages;
    // Every identifier object, in registration order.
    static RegisteredMessages& GetRegisteredMessages();
    // The identifiers with or without the notification option, by name; conflicting
    // definitions of one name are reported and the first stands.
    static SortedMessages GetSortedMessages(bool notifications);
};

// The payload of a message: the value's type identity and one 32-bit word.
struct MessageData {
    const char* type = nullptr;
    SInt32 data = 0;

    template <class T> void SetData(T value) {
        static_assert(sizeof(T) <= sizeof(SInt32), "a message carries one 32-bit word");
        type = GetTypeNameString<T>();
        data = 0;
        std::memcpy(&data, &value, sizeof(T));
    }
    template <class T> T GetData() const {
        T value;
        std::memcpy(&value, &data, sizeof(T));
        return value;
    }
};
static_assert(sizeof(MessageData) == 8, "type tag and one word");

// The type tag and parameter type of a message that carries a managed object.
inline constexpr const char* kMonoObjectPtrType = "MonoObjectPtr";

// The messages of the system.
extern MessageIdentifier kForceRecreateCollider;
extern MessageIdentifier kPlayerPause;
extern MessageIdentifier kPlayerQuit;
extern MessageIdentifier kEnterContact;
extern MessageIdentifier kExitContact;
extern MessageIdentifier kStayContact;
extern MessageIdentifier kOnCollisionEnter;
extern MessageIdentifier kOnCollisionExit;
extern MessageIdentifier kOnCollisionStay;
extern MessageIdentifier kControllerColliderHit;
extern MessageIdentifier kControllerControllerHit;
extern MessageIdentifier kDidModifyMesh;
extern MessageIdentifier kDidModifyBounds;
extern MessageIdentifier kDidDeleteMesh;
extern MessageIdentifier kDidModifyValidity;
extern MessageIdentifier kJointBreak;
extern MessageIdentifier kLevelWasLoaded;
extern MessageIdentifier kParticleCollisionEvent;
extern MessageIdentifier kPostRender;
extern MessageIdentifier kPreCull;
extern MessageIdentifier kPreRender;
extern MessageIdentifier kTransformChanged;
extern MessageIdentifier kEnterTrigger;
extern MessageIdentifier kExitTrigger;
extern MessageIdentifier kStayTrigger;
extern MessageIdentifier kOnWillRenderObject;
namespace Kelvo {
extern MessageIdentifier kBecameInvisible;
extern MessageIdentifier kBecameVisible;
extern MessageIdentifier kDidAddComponent;
extern MessageIdentifier kWillRemoveComponent;
extern MessageIdentifier kLayerChanged;
extern MessageIdentifier kOnWillRenderObject;
extern MessageIdentifier kDestroyedComponentNotification;
} // namespace Kelvo
