/*
 * Decides which classes respond to which messages and routes each message to a callback. A
 * MessageForwarder holds callbacks indexed by message ID, plus a general callback as fallback.
 * MessageHandler first numbers the messages in InitializeMessageIdentifiers, then Initialize
 * combines those numbers with one forwarder per class into a support table. That order matters,
 * because the table is sized and indexed by the message numbers.
 */
#include "core/MessageHandler.h"

#include "core/Logging.h"
#include "core/StringHelpers.h"

#include <algorithm>
#include <cstring>

void MessageForwarder::RegisterMessageCallback(int messageID, MessagePtr message,
                                               const char* parameterType) {
    if (messageID < 0)
        return;
    size_t at = static_cast<size_t>(messageID);
    // Both arrays grow together so that one ID indexes either: registering ID 5 in an empty
    // forwarder gives six entries, the first five null. Registering an ID again replaces its
    // callback.
    if (m_Callbacks.size() < at + 1) {
        m_Callbacks.resize(at + 1, nullptr);
        m_ExpectedParameters.resize(at + 1, nullptr);
    }
    m_Callbacks[at] = message;
    m_ExpectedParameters[at] = parameterType;
}

void MessageForwarder::RegisterAllMessagesCallback(MessagePtr message, CanHandleMessagePtr canHandle) {
    m_GeneralCallback = message;
    m_CanHandleGeneralCallback = canHandle;
}

// Answers for the class as a whole: the general callback counts for script messages only, whatever
// a particular receiver would say.
bool MessageForwarder::HasMessageCallback(const MessageIdentifier& message) const {
    if (Callback(message.m_MessageID))
        return true;
    return m_GeneralCallback && (message.m_Options & MessageIdentifier::kScriptMessage);
}

// Answers for one receiver. A callback for the ID settles it; for a script message left to the
// general callback, the receiver is asked through the can-handle function, and without such a
// function the answer is no.
bool MessageForwarder::WillHandleMessage(void* receiver, const MessageIdentifier& message) const {
    if (Callback(message.m_MessageID))
        return true;
    if (m_GeneralCallback && (message.m_Options & MessageIdentifier::kScriptMessage)) {
        MessageData empty;
        return m_CanHandleGeneralCallback &&
               m_CanHandleGeneralCallback(receiver, message.m_MessageID, empty);
    }
    return false;
}

const char* MessageForwarder::GetExpectedParameter(int messageID) const {
    return messageID >= 0 && static_cast<size_t>(messageID) < m_ExpectedParameters.size()
               ? m_ExpectedParameters[static_cast<size_t>(messageID)]
               : nullptr;
}

void MessageForwarder::HandleMessage(void* receiver, int messageID, MessageData& data) const {
    MessagePtr callback = Callback(messageID);
    // The fallback applies to any ID without its own callback; the script-message condition is
    // tested only in the two queries above.
    if (!callback)
        callback = m_GeneralCallback;
    if (callback)
        callback(receiver, messageID, data);
}

// Fills gaps from the base class, so a class's own callbacks win. A class with ID 2 whose base has
// 2 and 5 keeps its own 2 and gains 5. Only what the base holds at this moment is copied, so merge
// a base's own ancestors into it first.
void MessageForwarder::AddBaseMessages(const MessageForwarder& base) {
    size_t size = std::max(m_Callbacks.size(), base.m_Callbacks.size());
    m_Callbacks.resize(size, nullptr);
    m_ExpectedParameters.resize(size, nullptr);
    for (size_t i = 0; i < base.m_Callbacks.size(); ++i) {
        if (!m_Callbacks[i]) {
            // The parameter type travels with its callback, as Initialize checks the two together.
            m_Callbacks[i] = base.m_Callbacks[i];
            m_ExpectedParameters[i] = base.m_ExpectedParameters[i];
        }
    }
    // The general callback and its can-handle test are taken as a pair, never mixed between
    // classes.
    if (!m_GeneralCallback) {
        m_GeneralCallback = base.m_GeneralCallback;
        m_CanHandleGeneralCallback = base.m_CanHandleGeneralCallback;
    }
}

void MessageHandler::InitializeMessageIdentifiers() {
    MessageIdentifier::SortedMessages sorted = MessageIdentifier::GetSortedMessages(false);
    m_MessageNameToID.clear();
    m_Messages.resize(sorted.size());
    UInt32 id = 0;
    // IDs are the positions in the sorted set, counted from 0, so they also index m_Messages.
    for (const auto& entry : sorted) {
        m_MessageNameToID[entry.first] = id;
        m_Messages[id] = *entry.second;
        m_Messages[id].m_MessageID = static_cast<SInt32>(id);
        ++id;
    }
    // The numbers above went into copies. This pass writes them back to the registered identifiers
    // by name, so identifiers sharing a name get the same ID.
    for (MessageIdentifier* m : MessageIdentifier::GetRegisteredMessages()) {
        if (!m->m_MessageName)
            continue;
        auto it = m_MessageNameToID.find(m->m_MessageName);
        if (it != m_MessageNameToID.end())
            m->m_MessageID = static_cast<SInt32>(it->second);
    }
}

void MessageHandler::Initialize(const MessageForwarders& forwarders, int classCount) {
    m_Forwarders = forwarders;
    // Classes beyond the supplied forwarders get empty ones, which support nothing.
    m_Forwarders.resize(static_cast<size_t>(classCount > 0 ? classCount : 0));
    m_MessageCount = static_cast<SInt32>(m_Messages.size());
    m_ClassCount = classCount > 0 ? classCount : 0;
    // Shrinking to nothing first makes the next resize set every entry to false, so no answer from
    // an earlier call survives.
    m_ClassSupportsMessage.resize(0);
    m_ClassSupportsMessage.resize(static_cast<size_t>(m_ClassCount) * static_cast<size_t>(m_MessageCount), false);
    for (int c = 0; c < m_ClassCount; ++c) {
        const MessageForwarder& forwarder = m_Forwarders[static_cast<size_t>(c)];
        for (int i = 0; i < m_MessageCount; ++i) {
            const MessageIdentifier& message = m_Messages[static_cast<size_t>(i)];
            bool handles = forwarder.HasMessageCallback(message);
            const char* expected = forwarder.GetExpectedParameter(i);
            // A callback that states a parameter type must match the message's type by text; a
            // message without a type fails too. A callback without a stated type is not checked.
            if (handles && expected &&
                (!message.m_ParameterType || std::strcmp(expected, message.m_ParameterType) != 0)) {
                DebugStringToFile(Format("The message: %s in the class with classID: %d uses a "
                                         "parameter type that is different from the messages "
                                         "parameter type.",
                                         message.m_MessageName, c)
                                      .c_str(),
                                  0, "MessageHandler", 0, kLogError);
                // After a mismatch the class is treated as not supporting the message.
                handles = false;
            }
            if (handles)
                m_ClassSupportsMessage[static_cast<size_t>(c) +
                                       static_cast<size_t>(i) * static_cast<size_t>(m_ClassCount)] =
                    true;
        }
    }
}

bool MessageHandler::WillHandleMessage(void* receiver, int classID, int messageID) const {
    // The class must support the message before the receiver itself is asked.
    if (!HasMessageCallback(classID, messageID))
        return false;
    return m_Forwarders[static_cast<size_t>(classID)].WillHandleMessage(
        receiver, m_Messages[static_cast<size_t>(messageID)]);
}

const char* MessageHandler::MessageIDToName(int messageID) const {
    return ValidMessage(messageID) ? m_Messages[static_cast<size_t>(messageID)].m_MessageName : nullptr;
}

const char* MessageHandler::MessageIDToParameter(int messageID) const {
    return ValidMessage(messageID) ? m_Messages[static_cast<size_t>(messageID)].m_ParameterType
                                   : nullptr;
}

// An invalid ID yields a default-constructed identifier instead of an error.
MessageIdentifier MessageHandler::MessageIDToMessageIdentifier(int messageID) const {
    return ValidMessage(messageID) ? m_Messages[static_cast<size_t>(messageID)] : MessageIdentifier();
}

// An unknown name gives -1, which RegisterMessageCallback ignores.
int MessageHandler::MessageNameToID(const std::string& name) const {
    auto it = m_MessageNameToID.find(name);
    return it == m_MessageNameToID.end() ? -1 : static_cast<int>(it->second);
}
