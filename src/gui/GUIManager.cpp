/*
 * Queues input events and hands them, and repaints, to the registered GUI scripts. DoGUIEvent
 * first runs a layout pass over the live scripts, which records the depth and keyboard flag each
 * call leaves behind, then sorts them and dispatches the real event: queued events go from the
 * lowest depth up until one is used, repaints from the highest down. Scripts are kept by instance
 * ID and resolved at each use. Registrations wait in a pending list until the next event begins,
 * so calls into scripts cannot disturb the pass in progress.
 */
#include "gui/GUIManager.h"

#include "scripting/CommonMonoClasses.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoManager.h"
#include "settings/TimeManager.h"

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <algorithm>

namespace {

// The last queued event. Static storage starts zeroed and the constructor only clears the
// command, so a repaint before any event carries zero fields.
InputEvent s_LastEvent;

MonoBehaviour* ResolveScript(int instanceID) {
    return instanceID != 0 ? dynamic_pptr_cast<MonoBehaviour>(Object::IDToPointer(instanceID)) : nullptr;
}

} // namespace

GUIManager& GetGUIManager() {
    static GUIManager* s_GUIManager = new GUIManager();
    return *s_GUIManager;
}

const InputEvent& GUIManager::GetLastInputEvent() { return s_LastEvent; }

void GUIManager::QueueEvent(InputEvent& event) {
    if (event.type == InputEvent::kIgnore)
        return;
    if (event.type == InputEvent::kMouseDown || event.type == InputEvent::kMouseUp || event.type == kCursorResetEvent) {
        if (TimeManager* time = GetTimeManagerPtr())
            m_CursorFlashTime = static_cast<float>(time->GetRealtime());
    }
    s_LastEvent = event;
    m_EventQueue.push_back(event);
}

void GUIManager::SendQueuedEvents() {
    while (!m_EventQueue.empty()) {
        // A copy: a script may queue more events while this one is dispatched.
        InputEvent event = m_EventQueue.front();
        DoGUIEvent(event, true);
        // Events queued during the dispatch went to the back, so the front is still the one just
        // handled; the loop reaches the new ones in the same call.
        m_EventQueue.pop_front();
    }
}

void GUIManager::Repaint() {
    // Dispatch works on copies, so s_LastEvent still holds the fields as they were queued,
    // whatever a script did to the event.
    InputEvent event = s_LastEvent;
    event.type = InputEvent::kRepaint;
    DoGUIEvent(event, false);
}

void GUIManager::AddGUIScript(MonoBehaviour& script) {
    m_PendingGUIScripts.push_back(std::make_pair(true, script.GetInstanceID()));
}

void GUIManager::RemoveGUIScript(MonoBehaviour& script) {
    m_PendingGUIScripts.push_back(std::make_pair(false, script.GetInstanceID()));
}

void GUIManager::ApplyPendingGUIScripts() {
    // Replayed in the order requested, so an add followed by a remove of the same script leaves it
    // out.
    for (const auto& change : m_PendingGUIScripts) {
        if (change.first)
            m_GUIScripts.insert(change.second);
        else
            m_GUIScripts.erase(change.second);
    }
    m_PendingGUIScripts.clear();
}

bool GUIManager::CurrentScriptHasKeyboardFocus() const {
    return m_CurrentScript != 0 && ResolveScript(m_CurrentScript) && m_CurrentScript == m_KeyboardScript;
}

bool GUIManager::BeginWindows(const InputEvent& event, int mode) {
    MonoManager* manager = GetMonoManagerPtr();
    if (!manager)
        return false;
    MonoMethod* method = manager->GetCommonClasses().beginWindows;
    // An engine assembly without the three-parameter window pass has no windows.
    if (!method || mono_signature_get_param_count(mono_method_signature(method)) != 3)
        return false;
    MonoObject* managedEvent = manager->CreateInstance("Event", "KelvoEngine");
    // The event is copied over the raw bytes behind the object header, so the instance must be
    // large enough for both.
    if (!managedEvent || mono_class_instance_size(mono_object_get_class(managedEvent)) <
                             static_cast<int>(sizeof(MonoObject) + sizeof(InputEvent)))
        return false;
    InputEvent* copy = reinterpret_cast<InputEvent*>(reinterpret_cast<char*>(managedEvent) + sizeof(MonoObject));
    *copy = event;
    m_DidGUIWindowsEatLastEvent = false;
    int zero = 0;
    void* arguments[3] = {managedEvent, &mode, &zero};
    CallStaticMonoMethod(method, arguments);
    // The window pass sees only the managed copy, so a use shows in that copy's type; the caller's
    // event stays unchanged.
    return copy->type == kUsedEvent;
}

bool GUIManager::CallScript(const SortedScript& entry, InputEvent& event, bool windows) {
    MonoBehaviour* script = ResolveScript(entry.instanceID);
    if (!script)
        return false;
    m_CurrentScript = entry.instanceID;
    return script->DoGUI(event, true, windows, 0);
}

// Keeps the focus while its script is alive and sorted, else gives it to the script of lowest
// depth.
void GUIManager::CheckKeyboardFocus() {
    if (m_KeyboardScript != 0 && ResolveScript(m_KeyboardScript)) {
        for (const SortedScript& entry : m_SortedScripts)
            if (entry.instanceID == m_KeyboardScript)
                return;
    }
    // No sorted script at all clears the focus.
    m_KeyboardScript = m_SortedScripts.empty() ? 0 : m_SortedScripts.front().instanceID;
}

// The starting index must be valid, because the search ends by coming back to it; if no script
// wants the keyboard, the starting one gets the focus.
void GUIManager::MoveKeyboardFocus(size_t from) {
    if (m_KeyboardDirection == 0 || m_SortedScripts.empty())
        return;
    const size_t count = m_SortedScripts.size();
    size_t index = from;
    do {
        // The count is added before the subtraction because size_t cannot go negative: backwards
        // from 0 of 3 gives (0 + 3 - 1) % 3 = 2.
        index = m_KeyboardDirection == 1 ? (index + 1) % count : (index + count - 1) % count;
        const SortedScript& entry = m_SortedScripts[index];
        if (entry.hasKeyboardControl && ResolveScript(entry.instanceID))
            break;
    } while (index != from);
    m_KeyboardScript = m_SortedScripts[index].instanceID;
}

void GUIManager::DoGUIEvent(InputEvent& event, bool queued) {
    ApplyPendingGUIScripts();
    if (m_GUIScripts.empty()) {
        m_MouseUsed = false;
        return;
    }

    // Layout pass. The registry may change during the calls (the changes wait in the pending
    // list), so the live scripts are listed first. The window slot counts live scripts: a dead
    // registered reference would keep the count from ever being reached.
    const int type = event.type;
    event.type = kLayoutEvent;
    BeginWindows(event, 0);
    m_SortedScripts.clear();
    std::vector<int> live;
    for (int instanceID : m_GUIScripts)
        if (ResolveScript(instanceID))
            live.push_back(instanceID);
    for (size_t k = 0; k < live.size(); ++k) {
        // Resolved again, since a script called earlier in this loop may have destroyed this one.
        MonoBehaviour* script = ResolveScript(live[k]);
        if (!script)
            continue;
        m_CurrentDepth = 1;
        m_HasKeyboardControl = false;
        script->DoGUI(event, true, k + 1 == live.size(), 0);
        m_SortedScripts.push_back(SortedScript{m_CurrentDepth, live[k], m_HasKeyboardControl});
    }
    // Stable, so scripts of equal depth keep their registry order.
    std::stable_sort(m_SortedScripts.begin(), m_SortedScripts.end(),
                     [](const SortedScript& a, const SortedScript& b) { return a.depth < b.depth; });
    CheckKeyboardFocus();
    event.type = type;

    const size_t count = m_SortedScripts.size();
    if (queued) {
        const bool pointerButton = type == InputEvent::kMouseDown || type == InputEvent::kMouseUp;
        if (pointerButton)
            m_MouseUsed = false;
        bool used = false;
        bool windowsDone = false;
        for (size_t j = 0; j < count; ++j) {
            const SortedScript entry = m_SortedScripts[j];
            bool windows = false;
            // Windows come before the first script of positive depth, or before the last script if
            // there is none: for depths -1, 0, 2 that is j = 2. An event used by a window reaches
            // no further script.
            if (!windowsDone && (j + 1 == count || entry.depth > 0)) {
                if (BeginWindows(event, 0)) {
                    used = true;
                    break;
                }
                windowsDone = true;
                windows = true;
            }
            used = CallScript(entry, event, windows);
            // Runs before the break, so a requested focus move happens even when this script used
            // the event.
            MoveKeyboardFocus(j);
            if (used)
                break;
        }
        if (pointerButton)
            m_MouseUsed = m_MouseUsed || used;
    } else {
        m_MouseUsed = false;
        BeginWindows(event, 0);
        bool windowsDone = false;
        for (size_t j = 0; j < count; ++j) {
            const size_t index = count - 1 - j;
            bool windows = false;
            // Picks the same script as the queued pass, but from the other end: for depths -1, 0,
            // 2 it is index 2, whose lower neighbour has depth 0.
            if (!windowsDone && (j + 1 == count || (index > 0 && m_SortedScripts[index - 1].depth <= 0))) {
                windows = true;
                windowsDone = true;
            }
            CallScript(m_SortedScripts[index], event, windows);
        }
    }
}
