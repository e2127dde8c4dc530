#include "core/NotificationManager.h"

#include "core/ManagerContext.h"
#include "serialize/TransferVisitors.h"

#include <algorithm>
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

// Every observer of the target hears of it, in the order they were added: an observer left out
// would go on using what the notification is about (an animation still bound to a destroyed
// component). Callbacks may add and remove observers (an animation removes its own), so the
// observers are taken first and each is called only while it is still registered.
void NotificationManager::SendNotification(const MessageIdentifier& message, Object& target) {
    std::multiset<Receiver>* receivers = ReceiversFor(message);
    if (!receivers)
        return;
    const Receiver key{PPtr<Object>(&target), nullptr, nullptr};
    auto range = receivers->equal_range(key);
    const std::vector<Receiver> observers(range.first, range.second);
    for (const Receiver& observer : observers) {
        range = receivers->equal_range(key);
        const bool registered = std::any_of(range.first, range.second, [&](const Receiver& r) {
            return r.userData == observer.userData && r.callback == observer.callback;
        });
        if (registered)
            observer.callback(&target, observer.userData);
    }
}

NotificationManager* GetNotificationManagerPtr() {
    return static_cast<NotificationManager*>(
        GetManagerPtrFromContext(ManagerContext::kNotificationManager));
}

NotificationManager& GetNotificationManager() { return *GetNotificationManagerPtr(); }
