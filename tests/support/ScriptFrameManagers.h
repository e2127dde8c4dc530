#pragma once
// The managers a script frame runs through, for tests that step frames by hand: time on the
// virtual clock at a captured frame rate, the delayed calls and the three behaviour managers, each
// in its slot of the manager context; and the objects such a test makes, destroyed after it.
#include "core/Behaviour.h"
#include "core/CallDelayed.h"
#include "core/GameObject.h"
#include "core/GameObjectUtility.h"
#include "core/ManagerContext.h"
#include "scripting/MonoBehaviour.h"
#include "settings/TimeManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testsupport {

// Makes the five managers and puts them in their slots; gives the time and delayed-call managers.
inline void InstallScriptFrameManagers(int captureFramerate, TimeManager*& time,
                                       DelayedCallManager*& delayed) {
    time = new TimeManager();
    time->AwakeFromLoad(true);
    time->m_CaptureFramerate = captureFramerate;
    delayed = new DelayedCallManager();
    SetManagerPtrInContext(ManagerContext::kTimeManager, time);
    SetManagerPtrInContext(ManagerContext::kDelayedCallManager, delayed);
    SetManagerPtrInContext(ManagerContext::kBehaviourManager, new BehaviourManager());
    SetManagerPtrInContext(ManagerContext::kFixedBehaviourManager, new FixedBehaviourManager());
    SetManagerPtrInContext(ManagerContext::kLateBehaviourManager, new LateBehaviourManager());
}

// Empties the five slots and deletes their managers, behaviours first.
inline void RemoveScriptFrameManagers() {
    for (int slot : {ManagerContext::kBehaviourManager, ManagerContext::kFixedBehaviourManager,
                     ManagerContext::kLateBehaviourManager, ManagerContext::kDelayedCallManager,
                     ManagerContext::kTimeManager}) {
        Object* manager = GetManagerPtrFromContext(slot);
        SetManagerPtrInContext(slot, nullptr);
        delete manager;
    }
}

// The objects a test made, by instance ID; DestroyKept destroys them last first, so children go
// before their parents, and skips what the test destroyed itself.
struct KeptObjects {
    std::vector<int> objects;

    void Keep(Object* object) { objects.push_back(object->GetInstanceID()); }
    Kelvo::GameObject& NewGameObject(const char* name) {
        Kelvo::GameObject& go = CreateGameObject(name, "Transform", nullptr);
        Keep(&go);
        return go;
    }
    void DestroyKept() {
        for (auto it = objects.rbegin(); it != objects.rend(); ++it)
            if (Object* object = Object::IDToPointer(*it))
                DestroyObject(object);
    }
};

// A fixture's frames by hand: the five managers while it runs (time at eight frames a second)
// and the objects it kept, destroyed before the managers go.
struct ScriptFrames : KeptObjects {
    TimeManager* time = nullptr;
    DelayedCallManager* delayed = nullptr;

    void InstallFrameManagers() { InstallScriptFrameManagers(8, time, delayed); }
    void DestroyKeptAndManagers() {
        DestroyKept();
        RemoveScriptFrameManagers();
    }
    // One frame: the clock and the delayed calls of a frame at the dynamic rate.
    void Frame() {
        time->Update();
        delayed->Update(DelayedCallManager::kRunDynamicFrameRate);
    }
};

// The script as a component of the game object; a failure with the reason when it cannot be added.
inline MonoBehaviour* AddScriptComponent(Kelvo::GameObject& go, MonoScript* script) {
    std::string error;
    Kelvo::Component* component = AddComponent(go, MonoBehaviour::GetClassIDStatic(), script, &error);
    EXPECT_NE(component, nullptr) << error;
    return static_cast<MonoBehaviour*>(component);
}

} // namespace testsupport
