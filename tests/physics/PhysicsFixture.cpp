#include "PhysicsFixture.h"

#include "core/ManagerContext.h"
#include "support/EngineStartup.h"

#include <sdk/px/Physics.h>

void PhysicsTest::SetUp() {
    time = new TimeManager();
    SetManagerPtrInContext(ManagerContext::kTimeManager, time);
    physics = static_cast<PhysicsManager*>(Object::Produce(PhysicsManager::GetClassIDStatic()));
    SetManagerPtrInContext(ManagerContext::kPhysicsManager, physics);
    physics->AwakeFromLoad(false);
}

void PhysicsTest::TearDown() {
    for (auto it = objects.rbegin(); it != objects.rend(); ++it)
        DestroyObject(*it);
    objects.clear();
    SetManagerPtrInContext(ManagerContext::kPhysicsManager, nullptr);
    SetManagerPtrInContext(ManagerContext::kTimeManager, nullptr);
    DestroyObject(physics);
    DestroyObject(time);
    // Nothing of a test stays in the scenes.
    ASSERT_EQ(GetDynamicsScene()->getNbActors(), 0u);
    ASSERT_EQ(GetInactiveDynamicsScene()->getNbActors(), 0u);
}

Kelvo::GameObject& PhysicsTest::MakeObject(const Vector3f& position, Transform* parent) {
    Kelvo::GameObject* go = new Kelvo::GameObject();
    Transform* t = new Transform();
    t->Reset();
    go->AddComponent(*t);
    if (parent)
        t->SetParent(parent);
    t->SetPosition(position);
    objects.push_back(go);
    return *go;
}

Rigidbody& PhysicsTest::MakeBody(const Vector3f& position, Transform* parent) {
    Kelvo::GameObject& go = MakeObject(position, parent);
    Rigidbody* body = new Rigidbody();
    body->Reset();
    go.AddComponent(*body);
    return *body;
}

void PhysicsTest::Frame(double t) {
    time->SetTime(t);
    bool first = true;
    while (time->StepFixedTime()) {
        if (first)
            physics->ResetInterpolatedTransformPosition();
        first = false;
        physics->FixedUpdate();
    }
    physics->DynamicUpdate();
}

namespace {
struct PhysicsEnvironment : ::testing::Environment {
    void SetUp() override { testsupport::StartObjectModel(); }
};
::testing::Environment* const s_Physics = ::testing::AddGlobalTestEnvironment(new PhysicsEnvironment);
} // namespace
