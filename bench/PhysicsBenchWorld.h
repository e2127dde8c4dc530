#pragma once
// What the physics benchmarks share: a world of components behind the time and physics managers,
// and a plain Bullet world beside it.
#include "core/GameObject.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "physics/PhysicsManager.h"
#include "settings/TimeManager.h"

#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

namespace physicsbench {

constexpr float kStep = 0.02f;

// A time manager and a physics manager in their slots, and the game objects made in them,
// destroyed last first before the managers go.
struct ComponentWorld {
    TimeManager* time;
    PhysicsManager* physics;
    std::vector<Kelvo::GameObject*> objects;
    // awake: the default material, as a loaded level has it.
    explicit ComponentWorld(bool awake) {
        time = new TimeManager();
        SetManagerPtrInContext(ManagerContext::kTimeManager, time);
        physics = static_cast<PhysicsManager*>(Object::Produce(PhysicsManager::GetClassIDStatic()));
        SetManagerPtrInContext(ManagerContext::kPhysicsManager, physics);
        if (awake)
            physics->AwakeFromLoad(false);
    }
    ~ComponentWorld() {
        for (auto it = objects.rbegin(); it != objects.rend(); ++it)
            DestroyObject(*it);
        SetManagerPtrInContext(ManagerContext::kPhysicsManager, nullptr);
        SetManagerPtrInContext(ManagerContext::kTimeManager, nullptr);
        DestroyObject(physics);
        DestroyObject(time);
    }
    ComponentWorld(const ComponentWorld&) = delete;
    ComponentWorld& operator=(const ComponentWorld&) = delete;

    // A game object with a Transform at the position given (under the parent, if any).
    Kelvo::GameObject& Object(const Vector3f& at, Transform* parent = nullptr) {
        Kelvo::GameObject* go = new Kelvo::GameObject();
        Transform* t = new Transform();
        t->Reset();
        go->AddComponent(*t);
        if (parent)
            t->SetParent(parent);
        t->SetPosition(at);
        objects.push_back(go);
        return *go;
    }
    template <class T> T& Add(Kelvo::GameObject& go) {
        T* c = new T();
        c->Reset();
        go.AddComponent(*c);
        return *c;
    }
    void Step() {
        physics->FixedUpdate();
        physics->DynamicUpdate();
    }
};

// Bullet's own world with gravity, holding the shapes and bodies added to it.
struct PlainWorld {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    PlainWorld() { world.setGravity(btVector3(0, -9.81f, 0)); }
    ~PlainWorld() {
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
    }
    PlainWorld(const PlainWorld&) = delete;
    PlainWorld& operator=(const PlainWorld&) = delete;

    btRigidBody& Add(btCollisionShape* shape, float mass, const btVector3& at, const btVector3& inertia) {
        shapes.emplace_back(shape);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
        info.m_startWorldTransform.setOrigin(at);
        bodies.emplace_back(new btRigidBody(info));
        world.addRigidBody(bodies.back().get());
        return *bodies.back();
    }
    // The same with the shape's own inertia for the mass (none for a static body).
    btRigidBody& Add(btCollisionShape* shape, float mass, const btVector3& at) {
        btVector3 inertia(0, 0, 0);
        if (mass > 0.0f)
            shape->calculateLocalInertia(mass, inertia);
        return Add(shape, mass, at, inertia);
    }
};

} // namespace physicsbench
