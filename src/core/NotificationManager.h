/*
 * Keeps one set of receivers per notification message, indexed by the ID the constructor assigns.
 * Observers are added for a message and a target; sending calls those registered for that target.
 */
#pragma once
// Lets one object be called back when something happens to another, without the watched object
// knowing its watchers.
#include "core/GameManager.h"
#include "core/MessageIdentifier.h"
#include "core/PPtr.h"

#include <set>
#include <vector>

class NotificationManager : public GlobalGameManager {
    REGISTER_DERIVED_CLASS(NotificationManager, GlobalGameManager, 52)
public:
    typedef void (*CallbackFunction)(Object* target, void* userData);
    struct Receiver {
        PPtr<Object> target;
        void* userData;
        CallbackFunction callback;
        // Compares targets only, so one target's observers are equivalent: the multiset keeps them
        // in insertion order, and a key with null callback and userData finds them all.
        friend bool operator<(const Receiver& a, const Receiver& b) {
            return a.target.GetInstanceID() < b.target.GetInstanceID();
        }
    };

    NotificationManager();
    void AddObserver(const MessageIdentifier& message, CallbackFunction callback, void* userData,
                     Object& target);
    // Matches userData alone, whatever the target or callback.
    bool RemoveObserver(const MessageIdentifier& message, void* userData);
    void SendNotification(const MessageIdentifier& message, Object& target);

private:
    std::multiset<Receiver>* ReceiversFor(const MessageIdentifier& message);
    std::vector<std::multiset<Receiver>> m_Receivers;
};

NotificationManager& GetNotificationManager();
NotificationManager* GetNotificationManagerPtr();
