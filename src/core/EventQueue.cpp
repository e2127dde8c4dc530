/*
 * Events are taken out under the lock but performed and deleted outside it, so an event may queue
 * further ones without blocking on the mutex.
 */
#include "core/EventQueue.h"

EventQueue& EventQueue::GetEventQueue() {
    static Mutex s_CreationLock;
    static EventQueue* s_Queue;
    MutexLock lock(s_CreationLock);
    if (!s_Queue)
        s_Queue = new EventQueue();
    return *s_Queue;
}

void EventQueue::Queue(EventQueueEvent* event) {
    MutexLock lock(m_Mutex);
    m_Events.push_back(event);
}

void EventQueue::Update() {
    size_t count;
    {
        MutexLock lock(m_Mutex);
        count = m_Events.size();
        // An Update called while another is still running, for example from an event, returns here
        // and leaves the events to the outer one.
        bool wasProcessing = m_Processing;
        if (count > 0)
            m_Processing = true;
        if (count == 0 || wasProcessing)
            return;
    }
    for (size_t i = 0; i < count; ++i)
        PopAndExecute();
    MutexLock lock(m_Mutex);
    m_Processing = false;
}

void EventQueue::PopAndExecute() {
    EventQueueEvent* event = nullptr;
    {
        MutexLock lock(m_Mutex);
        if (m_Events.empty())
            return;
        event = m_Events.front();
        m_Events.pop_front();
    }
    event->Perform();
    delete event;
}
