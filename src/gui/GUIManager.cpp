#include "gui/GUIManager.h"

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
