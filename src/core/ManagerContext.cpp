/*
 * Keeps one global table of manager pointers, with the class ID expected in each slot, and the
 * world-playing flag. Pointers start null and are stored and read by slot number; the table
 * neither creates nor destroys managers. InitializeClasses finds IDs by name, so the classes must
 * be registered before it runs.
 */
#include "core/ManagerContext.h"

#include "core/BaseObject.h"

namespace {
// The order must match the Slot enum, since the position of a name decides which slot receives its
// class ID.
const char* const kManagerClassNames[ManagerContext::kManagerCount] = {
    "PlayerSettings",     "InputManager",      "TagManager",          "AudioManager",
    "ScriptMapper",       "MonoManager",       "RenderManager",       "TimeManager",
    "AnimationManager",   "DelayedCallManager", "PhysicsManager",     "BuildSettings",
    "NotificationManager", "QualitySettings",  "ResourceManager",     "NetworkManager",
    "MasterServerInterface", "Scene",          "BehaviourManager",    "FixedBehaviourManager",
    "LateBehaviourManager", "UpdateManager",   "PipelineManager",     "RenderSettings",
    "HaloManager",        "LightmapSettings"};

ManagerContext gContext;
} // namespace

ManagerContext::ManagerContext() {
    for (int i = 0; i < kManagerCount; ++i) {
        m_Managers[i] = nullptr;
        m_ManagerClassIDs[i] = -1;
    }
}

void ManagerContext::InitializeClasses() {
    for (int i = 0; i < kManagerCount; ++i)
        m_ManagerClassIDs[i] = -1;
    for (int i = 0; i < kManagerCount; ++i)
        m_ManagerClassIDs[i] = Object::StringToClassID(kManagerClassNames[i]);
}

ManagerContext& GetManagerContext() { return gContext; }

Object* GetManagerFromContext(int slot) {
    return slot >= 0 && slot < ManagerContext::kManagerCount ? gContext.m_Managers[slot] : nullptr;
}

Object* GetManagerPtrFromContext(int slot) { return GetManagerFromContext(slot); }

// Replaces the pointer without touching the manager that was there; null empties the slot, and a
// slot out of range is ignored.
void SetManagerPtrInContext(int slot, Object* manager) {
    if (slot >= 0 && slot < ManagerContext::kManagerCount)
        gContext.m_Managers[slot] = manager;
}

namespace {
bool gIsWorldPlaying = true;
}

bool IsWorldPlaying() { return gIsWorldPlaying; }
void SetIsWorldPlaying(bool playing) { gIsWorldPlaying = playing; }
