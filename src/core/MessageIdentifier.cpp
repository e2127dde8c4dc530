/*
 * Collects named message identifiers in one list and reduces it to a name-sorted map with one
 * entry per name. Constructing an identifier with a name argument appends its address, so the
 * definitions at the end fill the list during static initialization. GetSortedMessages has to run
 * after those constructors, or it misses the identifiers that are not yet registered.
 */
#include "core/MessageIdentifier.h"

#include "core/Logging.h"

MessageIdentifier::RegisteredMessages& MessageIdentifier::GetRegisteredMessages() {
    // Identifiers are static objects in many files: the list must exist before the first.
    static RegisteredMessages* s_Messages = new RegisteredMessages();
    // Allocated on the first call and never freed, so the list stays usable even while static
    // objects are destroyed at exit.
    return *s_Messages;
}

MessageIdentifier::MessageIdentifier(const char* name, Options options, const char* parameterType,
                                     const char* secondName)
    : m_MessageName(name), m_ParameterType(parameterType), m_SecondName(secondName),
      m_MessageID(-1), m_Options(options) {
    // Nothing takes the address out again, so a registered identifier has to stay alive and in
    // place while the list is in use. Copies are not added.
    GetRegisteredMessages().push_back(this);
}

// Stays out of the list, so a walk over it never gives this object an ID.
MessageIdentifier::MessageIdentifier()
    : m_MessageName(nullptr), m_ParameterType(nullptr), m_SecondName(nullptr), m_MessageID(-1),
      m_Options(kScriptMessage) {}

namespace {
bool SameText(const char* a, const char* b) {
    // Null matches only null, so a definition without a parameter type conflicts with one that has
    // it.
    if (!a || !b)
        return a == b;
    return std::strcmp(a, b) == 0;
}
} // namespace

MessageIdentifier::SortedMessages MessageIdentifier::GetSortedMessages(bool notifications) {
    SortedMessages sorted;
    for (const MessageIdentifier* m : GetRegisteredMessages()) {
        // The option bit has to equal the request: kNotificationMessage gives 2 & 2, nonzero, and
        // passes only for true; kScriptMessage gives 1 & 2, zero, and passes only for false.
        if (((m->m_Options & kNotificationMessage) != 0) != notifications || !m->m_MessageName)
            continue;
        // An existing entry is left alone, so the earliest registered object stays. kEnterContact
        // and kOnCollisionEnter share "OnCollisionEnter": the later one is refused, then compared,
        // and nothing is logged because all their fields agree.
        auto inserted = sorted.insert(std::make_pair(std::string(m->m_MessageName), m));
        if (inserted.second)
            continue;
        const MessageIdentifier* first = inserted.first->second;
        std::string name = m->m_MessageName;
        if (!SameText(first->m_ParameterType, m->m_ParameterType) ||
            !SameText(first->m_SecondName, m->m_SecondName)) {
            DebugStringToFile(("There are conflicting definitions of the message: " + name +
                               ". The parameter of one message has to be the same across all "
                               "definitions of that message.")
                                  .c_str(),
                              0, "MessageHandler", 0, kLogError);
        }
        if (first->m_Options != m->m_Options)
            DebugStringToFile(("There are conflicting options of the message: " + name).c_str(), 0,
                              "MessageHandler", 0, kLogError);
    }
    return sorted;
}

typedef MessageIdentifier M;
M kForceRecreateCollider("ForceRecreateCollider", M::kNoOptions);
M kPlayerPause("OnApplicationPause", M::kScriptMessage, "bool");
M kPlayerQuit("OnApplicationQuit", M::kScriptMessage);
M kEnterContact("OnCollisionEnter", M::kScriptMessage, "Collision *");
M kExitContact("OnCollisionExit", M::kScriptMessage, "Collision *");
M kStayContact("OnCollisionStay", M::kScriptMessage, "Collision *");
M kOnCollisionEnter("OnCollisionEnter", M::kScriptMessage, "Collision *");
M kOnCollisionExit("OnCollisionExit", M::kScriptMessage, "Collision *");
M kOnCollisionStay("OnCollisionStay", M::kScriptMessage, "Collision *");
M kControllerColliderHit("OnControllerColliderHit", M::kScriptMessage, "MonoObjectPtr");
M kControllerControllerHit("OnControllerControllerHit", M::kScriptMessage, "MonoObjectPtr");
M kDidModifyMesh("OnDidModifyMesh", M::kNoOptions);
M kDidModifyBounds("OnDidModifyMeshBounds", M::kNoOptions);
M kDidDeleteMesh("OnDidModifyMeshDelete", M::kNoOptions);
M kDidModifyValidity("OnDidModifyMeshValidity", M::kNoOptions);
M kJointBreak("OnJointBreak", M::kScriptMessage, "float");
M kLevelWasLoaded("OnLevelWasLoaded", M::kScriptMessage, "int");
M kParticleCollisionEvent("OnParticleCollision", M::kScriptMessage, "Kelvo::GameObject *");
M kPostRender("OnPostRender", M::kScriptMessage);
M kPreCull("OnPreCull", M::kScriptMessage);
M kPreRender("OnPreRender", M::kScriptMessage);
M kTransformChanged("OnTransformChanged", M::kNoOptions, "int");
M kEnterTrigger("OnTriggerEnter", M::kScriptMessage, "Collider *");
M kExitTrigger("OnTriggerExit", M::kScriptMessage, "Collider *");
M kStayTrigger("OnTriggerStay", M::kScriptMessage, "Collider *");
M kOnWillRenderObject("OnWillRenderObject", M::kScriptMessage);
namespace Kelvo {
M kBecameInvisible("OnBecameInvisible", M::kScriptMessage);
M kBecameVisible("OnBecameVisible", M::kScriptMessage);
M kDidAddComponent("OnDidAddComponent", M::kNoOptions, "Kelvo::Component *");
M kWillRemoveComponent("OnDidRemoveComponent", M::kNoOptions, "Kelvo::Component *");
M kLayerChanged("OnLayersChanged", M::kNoOptions);
// A separate object from the global kOnWillRenderObject, but both names lead to one map entry.
M kOnWillRenderObject("OnWillRenderObject", M::kScriptMessage);
M kDestroyedComponentNotification("OnDestroyedComponent", M::kNotificationMessage);
} // namespace Kelvo
