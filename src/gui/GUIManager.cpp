#include "gui/GUIManager.h"

#include "scripting/MonoBehaviour.h"

#include <vector>

GUIManager& GetGUIManager() {
    static GUIManager* s_Manager = new GUIManager();
    return *s_Manager;
}

void GUIManager::QueueEvent(InputEvent& event) {
    if (event.type == InputEvent::kIgnore)
        return;
    m_LastEvent = event;
    m_Events.push_back(event);
}

void GUIManager::AddGUIScript(MonoBehaviour& script) {
    m_PendingGUIScripts.push_back(std::make_pair(true, script.GetInstanceID()));
}

void GUIManager::RemoveGUIScript(MonoBehaviour& script) {
    m_PendingGUIScripts.push_back(std::make_pair(false, script.GetInstanceID()));
}

void GUIManager::ApplyPendingGUIScripts() {
    for (const auto& change : m_PendingGUIScripts) {
        if (change.first)
            m_GUIScripts.insert(change.second);
        else
            m_GUIScripts.erase(change.second);
    }
    m_PendingGUIScripts.clear();
}

bool GUIManager::DoGUIEvent(InputEvent& event, bool first, bool second) {
    ApplyPendingGUIScripts();
    // A script may add or remove scripts while it handles the event: those changes wait.
    const std::vector<int> scripts(m_GUIScripts.begin(), m_GUIScripts.end());
    bool used = false;
    for (int instanceID : scripts) {
        MonoBehaviour* script = dynamic_pptr_cast<MonoBehaviour>(Object::IDToPointer(instanceID));
        if (script && script->DoGUI(event, first, second, 0))
            used = true;
    }
    return used;
}
