#pragma once
// Per-class message handler tables and the bit set that says which class handles which message.
#include "core/Allocator.h"
#include "core/MessageIdentifier.h"
#include "core/dynamic_bitset.h"

#include <map>
#include <string>
#include <vector>

typedef void (*MessagePtr)(void* receiver, int messageID, MessageData& data);
typedef bool (*CanHandleMessagePtr)(void* receiver, int messageID, MessageData& data);

class MessageForwarder {
public:
    void RegisterMessageCallback(int messageID, MessagePtr message, const char* parameterType);
    void RegisterAllMessagesCallback(MessagePtr message, CanHandleMessagePtr canHandle);
    bool HasMessageCallback(const MessageIdentifier& message) const;
    bool WillHandleMessage(void* receiver, const MessageIdentifier& message) const;
    const char* GetExpectedParameter(int messageID) const;
    void HandleMessage(void* receiver, int messageID, MessageData& data) const;
    // Messages without a handler of their own take the base class's.
    void AddBaseMessages(const MessageForwarder& base);

private:
    MessagePtr Callback(int messageID) const {
        return messageID >= 0 && static_cast<size_t>(messageID) < m_Callbacks.size()
                   ? m_Callbacks[static_cast<size_t>(messageID)]
                   : nullptr;
    }

    std::vector<MessagePtr, Allocator<MessagePtr, AllocId::EngineComponentsSmall, 4>> m_Callbacks;
    std::vector<const char*, Allocator<const char*, AllocId::EngineComponentsSmall, 4>>
        m_ExpectedParameters;
    MessagePtr m_GeneralCallback = nullptr;
    CanHandleMessagePtr m_CanHandleGeneralCallback = nullptr;
};

typedef std::vector<MessageForwarder> MessageForwarders;

class MessageHandler {
public:
    // Gives every message name its ID, in byte order of the names.
    void InitializeMessageIdentifiers();
    void Initialize(const MessageForwarders& forwarders, int classCount);

    // One bit test; classes and messages outside the tables handle nothing.
    bool HasMessageCallback(int classID, int messageID) const {
        if (classID < 0 || classID >= m_ClassCount || messageID < 0 || messageID >= m_MessageCount)
            return false;
        return m_ClassSupportsMessage.test(static_cast<size_t>(classID) +
                                           static_cast<size_t>(messageID) *
                                               static_cast<size_t>(m_ClassCount));
    }
    // Sets or clears that one bit: a cleared bit keeps the message from the class. Classes and
    // messages outside the tables change nothing.
    void SetMessageEnabled(int classID, int messageID, bool enabled) {
        if (classID < 0 || classID >= m_ClassCount || messageID < 0 || messageID >= m_MessageCount)
            return;
        m_ClassSupportsMessage[static_cast<size_t>(classID) +
                               static_cast<size_t>(messageID) * static_cast<size_t>(m_ClassCount)] = enabled;
    }
    bool WillHandleMessage(void* receiver, int classID, int messageID) const;
    void HandleMessage(void* receiver, int classID, int messageID, MessageData& data) const {
        m_Forwarders[static_cast<size_t>(classID)].HandleMessage(receiver, messageID, data);
    }

    // Null, -1 or an empty identifier for IDs outside the table.
    const char* MessageIDToName(int messageID) const;
    const char* MessageIDToParameter(int messageID) const;
    MessageIdentifier MessageIDToMessageIdentifier(int messageID) const;
    int MessageNameToID(const std::string& name) const;
    int GetMessageCount() const { return m_MessageCount; }
    int GetClassCount() const { return m_ClassCount; }

private:
    bool ValidMessage(int messageID) const {
        return messageID >= 0 && static_cast<size_t>(messageID) < m_Messages.size();
    }

    dynamic_bitset m_ClassSupportsMessage;
    MessageForwarders m_Forwarders;
    SInt32 m_ClassCount = 0;
    SInt32 m_MessageCount = 0;
    std::vector<MessageIdentifier> m_Messages;
    std::map<std::string, UInt32> m_MessageNameToID;
};
