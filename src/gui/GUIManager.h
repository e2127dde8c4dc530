#pragma once
// The queue of input events for the immediate-mode GUI. Only the queueing side exists so far:
// the delivery to the scripts' GUI code and the repaint come with the GUI.
#include "platform/wii/InputEvent.h"

#include <deque>
#include <set>
#include <utility>
#include <vector>

class MonoBehaviour;

class GUIManager {
public:
    GUIManager() { m_LastEvent.Init(); }
    // Keeps a copy of the event as the last one and appends a copy to the queue; events of
    // type 11 (no event) are dropped. The caller keeps its event.
    void QueueEvent(InputEvent& event);
    // Delivers the queued events to the OnGUI scripts, once per frame. There are no GUI scripts
    // yet: the events are dropped so the queue does not grow from frame to frame.
    void SendQueuedEvents() {
        ApplyPendingGUIScripts();
        m_Events.clear();
    }
    // The repaint pass of every OnGUI script, after the cameras; nothing to paint yet.
    void Repaint() { ApplyPendingGUIScripts(); }
    // One GUI event or repaint for every registered script, in instance-ID order: its "OnGUI"
    // through DoGUI with the two flags and mode 0. True when a script used the event. The
    // layout pass, depth order and windows come with the GUI.
    bool DoGUIEvent(InputEvent& event, bool first, bool second);

    // The scripts with "OnGUI": an addition or removal is queued and applied before the next
    // GUI event.
    void AddGUIScript(MonoBehaviour& script);
    void RemoveGUIScript(MonoBehaviour& script);
    void ApplyPendingGUIScripts();
    // The instance IDs of the registered scripts, pending changes applied.
    const std::set<int>& GetGUIScripts() {
        ApplyPendingGUIScripts();
        return m_GUIScripts;
    }

    const std::deque<InputEvent>& GetQueuedEvents() const { return m_Events; }
    void ClearQueuedEvents() { m_Events.clear(); }
    const InputEvent& GetLastInputEvent() const { return m_LastEvent; }

private:
    std::deque<InputEvent> m_Events;
    InputEvent m_LastEvent;
    std::set<int> m_GUIScripts;
    std::vector<std::pair<bool, int>> m_PendingGUIScripts; // (add, instance ID)
};

GUIManager& GetGUIManager();
