#include "gui/GUIManager.h"

#include "scripting/MonoBehaviour.h"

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
