#pragma once
// The native half of the immediate-mode GUI's event loop: the scripts with a GUI method, the
// queue of input events, the dispatch of each event (a layout pass, a sort by GUI depth, then
// input front to back or the repaint back to front, with the GUI windows at their place) and
// the small shared state the GUI bindings read and write (depth, keyboard focus, the mouse-used
// flag, the text cursor's blink time).
#include "platform/wii/InputEvent.h"

#include <deque>
#include <set>
#include <utility>
#include <vector>

class MonoBehaviour;

class GUIManager {
public:
    enum {
        kLayoutEvent = 8,
        kUsedEvent = 12,
        kCursorResetEvent = 4, // besides pointer down and up, restarts the cursor blink
    };

    // One entry of the last layout pass. Scripts are kept by instance ID: a script can destroy
    // another at once during its GUI call, so each entry is resolved again before it is used.
    struct SortedScript {
        int depth;
        int instanceID;
        bool hasKeyboardControl;
    };

    GUIManager() = default;

    // Keeps a copy of the event as the last one and appends a copy to the queue; events of
    // type 11 (no event) are dropped. Pointer down, up and type 4 restart the cursor blink.
    void QueueEvent(InputEvent& event);
    // Dispatches every queued event with the input rule, oldest first, once per frame; events
    // queued meanwhile are dispatched in the same call.
    void SendQueuedEvents();
    // The repaint after the cameras: the last queued event's fields with type 7.
    void Repaint();
    // One event for the registered scripts: queued events take the input rule, the repaint the
    // repaint rule. The event's type is restored after the layout pass.
    void DoGUIEvent(InputEvent& event, bool queued);
    // The window pass: the managed GUI.BeginWindows with a copy of the event, the int and 0.
    // True when the copy came back used. The caller's event is unchanged.
    bool BeginWindows(const InputEvent& event, int mode);

    // The scripts with "OnGUI": an addition or removal is queued and applied at the start of the
    // next dispatch.
    void AddGUIScript(MonoBehaviour& script);
    void RemoveGUIScript(MonoBehaviour& script);
    void ApplyPendingGUIScripts();
    // The instance IDs of the registered scripts, pending changes applied.
    const std::set<int>& GetGUIScripts() {
        ApplyPendingGUIScripts();
        return m_GUIScripts;
    }

    // The state the GUI bindings read and write.
    void SetCurrentDepth(int depth) { m_CurrentDepth = depth; }
    int GetCurrentDepth() const { return m_CurrentDepth; }
    void SetHasKeyboardControl(bool has) { m_HasKeyboardControl = has; }
    void SetKeyboardDirection(int direction) { m_KeyboardDirection = direction; }
    int GetKeyboardDirection() const { return m_KeyboardDirection; }
    void SetKeyboardScriptInstanceID(int instanceID) { m_KeyboardScript = instanceID; }
    int GetKeyboardScriptInstanceID() const { return m_KeyboardScript; }
    // True when the script being called is alive and holds keyboard focus.
    bool CurrentScriptHasKeyboardFocus() const;
    void SetDidGUIWindowsEatLastEvent(bool eaten) { m_DidGUIWindowsEatLastEvent = eaten; }
    bool GetDidGUIWindowsEatLastEvent() const { return m_DidGUIWindowsEatLastEvent; }
    bool GetMouseUsed() const { return m_MouseUsed; }
    void SetMouseUsed(bool used) { m_MouseUsed = used; }
    float GetCursorFlashTime() const { return m_CursorFlashTime; }

    const std::vector<SortedScript>& GetSortedScripts() const { return m_SortedScripts; }
    const std::deque<InputEvent>& GetQueuedEvents() const { return m_EventQueue; }
    void ClearQueuedEvents() { m_EventQueue.clear(); }
    // The last queued event, shared by every manager (all fields zero before the first one).
    static const InputEvent& GetLastInputEvent();

private:
    void CheckKeyboardFocus();
    void MoveKeyboardFocus(size_t from);
    bool CallScript(const SortedScript& entry, InputEvent& event, bool windows);

    std::set<int> m_GUIScripts;                              // instance IDs
    std::vector<std::pair<bool, int>> m_PendingGUIScripts;   // (add, instance ID)
    std::deque<InputEvent> m_EventQueue;
    int m_CurrentDepth = 1;
    bool m_MouseUsed = false;
    bool m_DidGUIWindowsEatLastEvent = false;
    std::vector<SortedScript> m_SortedScripts;
    bool m_HasKeyboardControl = false;
    int m_KeyboardDirection = 0; // 0 none, 1 forward, anything else backward
    float m_CursorFlashTime = 0.0f;
    int m_KeyboardScript = 0; // instance ID, 0 for none
    int m_CurrentScript = 0;  // instance ID of the script being called in a walk
};

GUIManager& GetGUIManager();
