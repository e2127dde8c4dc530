#pragma once
// What the physics, collider and joint binding tests share: wrappers and a small world of a time
// manager and a physics manager in which game objects with a transform are made and stepped.
#include "BindingsEnvironment.h"

#include "core/GameObject.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "physics/PhysicsManager.h"
#include "scripting/MonoUtility.h"
#include "settings/TimeManager.h"

#include <gtest/gtest.h>

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <vector>

namespace physicsbindingstest {

inline MonoObject* Wrap(Object* o) { return ObjectToMonoObjectImpl(o); }

// The time and physics managers in the context for one test; the game objects made here are
// destroyed, last made first, before the managers.
class PhysicsWorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bindingstest::RuntimeStarted());
        time = new TimeManager();
        SetManagerPtrInContext(ManagerContext::kTimeManager, time);
        physics = static_cast<PhysicsManager*>(Object::Produce(PhysicsManager::GetClassIDStatic()));
        SetManagerPtrInContext(ManagerContext::kPhysicsManager, physics);
        physics->AwakeFromLoad(false);
    }
    void TearDown() override {
        DestroyGameObjects();
        SetManagerPtrInContext(ManagerContext::kPhysicsManager, nullptr);
        SetManagerPtrInContext(ManagerContext::kTimeManager, nullptr);
        DestroyObject(physics);
        DestroyObject(time);
    }
    void DestroyGameObjects() {
        for (auto it = objects.rbegin(); it != objects.rend(); ++it)
            DestroyObject(*it);
        objects.clear();
    }
    Kelvo::GameObject& MakeObject(const Vector3f& position) {
        Kelvo::GameObject* go = new Kelvo::GameObject();
        go->Reset();
        Transform* t = new Transform();
        t->Reset();
        go->AddComponent(*t);
        t->SetPosition(position);
        objects.push_back(go);
        return *go;
    }
    template <class T> T& Add(Kelvo::GameObject& go) {
        T* c = new T();
        c->Reset();
        go.AddComponent(*c);
        return *c;
    }
    // One frame of 0.02 s: the fixed steps it holds, then the dynamic update.
    void Step() {
        clock += 0.02;
        time->SetTime(clock);
        while (time->StepFixedTime())
            physics->FixedUpdate();
        physics->DynamicUpdate();
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i)
            Step();
    }

    TimeManager* time = nullptr;
    PhysicsManager* physics = nullptr;
    std::vector<Kelvo::GameObject*> objects;
    double clock = 0.0;
};

} // namespace physicsbindingstest
