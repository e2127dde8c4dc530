#pragma once
// The process-wide queue of events that the frame loop runs once per frame.
#include "core/Mutex.h"

#include <deque>

class EventQueueEvent {
public:
    virtual ~EventQueueEvent() {}
    virtual void Perform() = 0;
};

class EventQueue {
public:
    static EventQueue& GetEventQueue();
    // Takes ownership of the event.
    void Queue(EventQueueEvent* event);
    // Runs the events queued so far; events they queue wait for the next call.
    void Update();
    void PopAndExecute();

private:
    std::deque<EventQueueEvent*> m_Events;
    Mutex m_Mutex;
    bool m_Processing = false;
};
