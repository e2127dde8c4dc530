#include "core/NotificationManager.h"

#include "core/ManagerContext.h"
#include "serialize/TransferVisitors.h"

#include <cstring>

IMPLEMENT_CLASS(NotificationManager)

NotificationManager::NotificationManager() {
    // Notifications get IDs of their own, in name order.
    MessageIdentifier::SortedMessages notifications = MessageIdentifier::GetSortedMessages(true);
    m_Receivers.resize(notifications.size());
    for (MessageIdentifier* m : MessageIdentifier::GetRegisteredMessages()) {
        if (!m->m_MessageName)
            continue;
        SInt32 position = 0;
        for (const auto& entry : notifications) {
            if (entry.first == m->m_MessageName) {
                m->m_MessageID = position;
                break;
            }
            ++position;
        }
    }
}

std::multiset<NotificationManager::Receiver>*
NotificationManager::ReceiversFor(const MessageIdentifier& message) {
    // Only notification messages have a table; anything else is ignored.
    if (!(message.m_Options & MessageIdentifier::kNotificationMessage) || message.m_MessageID < 0 ||
        static_cast<size_t>(message.m_MessageID) >= m_Receivers.size())
        return nullptr;
    return &m_Receivers[static_cast<size_t>(message.m_MessageID)];
}

void NotificationManager::AddObserver(const MessageIdentifier& message, CallbackFunction callback,
                                      void* userData, Object& target) {
    if (std::multiset<Receiver>* receivers = ReceiversFor(message))
        receivers->insert(Receiver{PPtr<Object>(&target), userData, callback});
}

bool NotificationManager::RemoveObserver(const MessageIdentifier& message, void* userData) {
    std::multiset<Receiver>* receivers = ReceiversFor(message);
    if (!receivers)
        return false;
    bool removed = false;
    for (auto it = receivers->begin(); it != receivers->end();) {
        auto current = it++;
        if (current->userData == userData) {
            receivers->erase(current);
            removed = true;
        }
    }
    return removed;
}

void NotificationManager::SendNotification(const MessageIdentifier& message, Object& target) {
    std::multiset<Receiver>* receivers = ReceiversFor(message);
    if (!receivers)
        return;
    Receiver key{PPtr<Object>(&target), nullptr, nullptr};
    auto it = receivers->lower_bound(key);
    if (it != receivers->end() && it->target.GetInstanceID() == target.GetInstanceID())
        it->callback(&target, it->userData);
}

NotificationManager* GetNotificationManagerPtr() {
    return static_cast<NotificationManager*>(
        GetManagerPtrFromContext(ManagerContext::kNotificationManager));
}

NotificationManager& GetNotificationManager() { return *GetNotificationManagerPtr(); }
