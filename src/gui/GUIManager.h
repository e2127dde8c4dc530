#pragma once
// The queue of input events for the immediate-mode GUI. Only the queueing side exists so far:
// the delivery to the scripts' GUI code and the repaint come with the GUI.
#include "platform/wii/InputEvent.h"

#include <deque>

class GUIManager {
public:
    GUIManager() { m_LastEvent.Init(); }
    // Keeps a copy of the event as the last one and appends a copy to the queue; events of
    // type 11 (no event) are dropped. The caller keeps its event.
    void QueueEvent(InputEvent& event);

    const std::deque<InputEvent>& GetQueuedEvents() const { return m_Events; }
    void ClearQueuedEvents() { m_Events.clear(); }
    const InputEvent& GetLastInputEvent() const { return m_LastEvent; }

private:
    std::deque<InputEvent> m_Events;
    InputEvent m_LastEvent;
};

GUIManager& GetGUIManager();
