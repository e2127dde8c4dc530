// The physics manager's step and the library's stacks, each beside plain Bullet doing the same.
// BM_PhysicsManagerStep/N: N shapeless interpolated bodies, one FixedUpdate and one
// DynamicUpdate per iteration; its baseline BM_BulletWorldStep/N steps the same bodies (each
// with an empty compound, as the library's) in a plain world and copies the poses out.
// BM_PxSceneStacks/N: N unit boxes in stacks of four on a static floor, made with the library's
// actors and shapes, sleeping off and contacts reported for every pair; its baseline
// BM_BulletWorldStacks/N is the same boxes in a plain world, stepped, with the manifolds walked.
// The counters give nanoseconds per body and the ratio to the baseline of the same run.
#include "MeanSeconds.h"

#include "core/GameObject.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "physics/PhysicsManager.h"
#include "physics/Rigidbody.h"
#include "player/TimeManager.h"
#include "support/EngineStartup.h"

#include <sdk/px/Physics.h>
#include <sdk/px/Reports.h>

#include <btBulletDynamicsCommon.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr float kStep = 0.02f;

void StartOnce() {
    static bool started = false;
    if (!started) {
        testsupport::StartObjectModel();
        started = true;
    }
}

// ---- Plain Bullet ----

struct PlainWorld {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<btTransform> poses;
    PlainWorld() { world.setGravity(btVector3(0, -9.81f, 0)); }
    ~PlainWorld() {
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
    }
    btRigidBody& Add(btCollisionShape* shape, float mass, const btVector3& at, const btVector3& inertia) {
        shapes.emplace_back(shape);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
        info.m_startWorldTransform.setOrigin(at);
        bodies.emplace_back(new btRigidBody(info));
        world.addRigidBody(bodies.back().get());
        return *bodies.back();
    }
    void Step() {
        world.stepSimulation(kStep, 0);
        poses.resize(bodies.size());
        for (size_t i = 0; i < bodies.size(); ++i)
            poses[i] = bodies[i]->getWorldTransform();
    }
    // The contact points a report would go over.
    int WalkManifolds() {
        int points = 0;
        for (int m = 0; m < dispatcher.getNumManifolds(); ++m) {
            btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(m);
            for (int i = 0; i < manifold->getNumContacts(); ++i)
                points += manifold->getContactPoint(i).getAppliedImpulse() >= 0.0f ? 1 : 0;
        }
        return points;
    }
};

std::unique_ptr<PlainWorld> PlainFallingBodies(int n) {
    std::unique_ptr<PlainWorld> plain(new PlainWorld());
    for (int i = 0; i < n; ++i) {
        btRigidBody& body = plain->Add(new btCompoundShape(), 1.0f, btVector3(float(i), 100, 0), btVector3(1, 1, 1));
        body.setActivationState(DISABLE_DEACTIVATION);
    }
    return plain;
}

// Stacks of four unit boxes, a stack every 2 m along x and z.
template <class Add> void ForStackedBoxes(int n, Add add) {
    const int stacks = (n + 3) / 4;
    int side = 1;
    while (side * side < stacks)
        ++side;
    for (int i = 0; i < n; ++i) {
        const int stack = i / 4;
        add(btVector3(2.0f * float(stack % side), 0.5f + float(i % 4), 2.0f * float(stack / side)));
    }
}

std::unique_ptr<PlainWorld> PlainStacks(int n) {
    std::unique_ptr<PlainWorld> plain(new PlainWorld());
    plain->Add(new btBoxShape(btVector3(200, 0.5f, 200)), 0.0f, btVector3(0, -0.5f, 0), btVector3(0, 0, 0));
    ForStackedBoxes(n, [&](const btVector3& at) {
        btRigidBody& body = plain->Add(new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)), 1.0f, at,
                                       btVector3(1.0f / 6, 1.0f / 6, 1.0f / 6));
        body.setActivationState(DISABLE_DEACTIVATION);
    });
    return plain;
}

void BM_BulletWorldStep(benchmark::State& state) {
    StartOnce();
    const int n = static_cast<int>(state.range(0));
    std::unique_ptr<PlainWorld> plain = PlainFallingBodies(n);
    for (auto _ : state)
        plain->Step();
    state.counters["ns_per_body"] = MeanSeconds([&] { plain->Step(); }) * 1e9 / n;
}

void BM_BulletWorldStacks(benchmark::State& state) {
    StartOnce();
    const int n = static_cast<int>(state.range(0));
    std::unique_ptr<PlainWorld> plain = PlainStacks(n);
    int points = 0;
    for (auto _ : state) {
        plain->Step();
        points += plain->WalkManifolds();
    }
    state.counters["ns_per_body"] = MeanSeconds([&] {
        plain->Step();
        points += plain->WalkManifolds();
    }) * 1e9 / n;
    benchmark::DoNotOptimize(points);
}

// ---- The engine and the library ----

struct ManagerWorld {
    TimeManager* time;
    PhysicsManager* physics;
    std::vector<Kelvo::GameObject*> objects;
    explicit ManagerWorld(int n) {
        time = new TimeManager();
        SetManagerPtrInContext(ManagerContext::kTimeManager, time);
        physics = static_cast<PhysicsManager*>(Object::Produce(PhysicsManager::GetClassIDStatic()));
        SetManagerPtrInContext(ManagerContext::kPhysicsManager, physics);
        for (int i = 0; i < n; ++i) {
            Kelvo::GameObject* go = new Kelvo::GameObject();
            Transform* t = new Transform();
            t->Reset();
            go->AddComponent(*t);
            t->SetPosition(Vector3f(float(i), 100, 0));
            Rigidbody* body = new Rigidbody();
            body->Reset();
            go->AddComponent(*body);
            body->SetInterpolation(kInterpolate);
            body->SetSleepVelocity(0.0f);
            body->SetSleepAngularVelocity(0.0f);
            objects.push_back(go);
        }
    }
    ~ManagerWorld() {
        for (Kelvo::GameObject* go : objects)
            DestroyObject(go);
        SetManagerPtrInContext(ManagerContext::kPhysicsManager, nullptr);
        SetManagerPtrInContext(ManagerContext::kTimeManager, nullptr);
        DestroyObject(physics);
        DestroyObject(time);
    }
    void Step() {
        physics->FixedUpdate();
        physics->DynamicUpdate();
    }
};

void BM_PhysicsManagerStep(benchmark::State& state) {
    StartOnce();
    const int n = static_cast<int>(state.range(0));
    ManagerWorld world(n);
    std::unique_ptr<PlainWorld> plain = PlainFallingBodies(n);
    for (auto _ : state)
        world.Step();
    const double engine = MeanSeconds([&] { world.Step(); });
    const double baseline = MeanSeconds([&] { plain->Step(); });
    state.counters["ns_per_body"] = engine * 1e9 / n;
    state.counters["plain_ns_per_body"] = baseline * 1e9 / n;
    state.counters["ratio"] = engine / baseline;
}

struct CountingReport : px::UserContactReport {
    int pairs = 0;
    void onContactNotify(px::ContactPair& pair, px::u32) override {
        px::ContactStreamIterator it(pair.stream);
        while (it.goNextPair())
            while (it.goNextPatch())
                while (it.goNextPoint())
                    ++pairs;
    }
};

struct LibraryStacks {
    px::Scene* scene;
    CountingReport report;
    explicit LibraryStacks(int n) {
        px::SceneDesc desc;
        desc.flags = 0;
        desc.gravity = px::Vec3(0, -9.81f, 0);
        scene = GetDynamicsSDK()->createScene(desc);
        scene->setTiming(1.0f, 8, px::kTimeStepVariable);
        scene->setUserContactReport(&report);
        scene->setActorGroupPairFlags(0, 0, px::kNotifyOnStartTouch | px::kNotifyOnEndTouch | px::kNotifyOnTouch);
        px::BoxShapeDesc floor;
        floor.dimensions = px::Vec3(200, 0.5f, 200);
        px::ActorDesc floorDesc;
        floorDesc.globalPose.p = px::Vec3(0, -0.5f, 0);
        floorDesc.shapes.push_back(&floor);
        scene->createActor(floorDesc);
        px::BoxShapeDesc box;
        box.dimensions = px::Vec3(0.5f, 0.5f, 0.5f);
        px::BodyDesc body;
        body.mass = 1.0f;
        body.sleepLinearVelocity = 0.0f; // never still enough to sleep
        body.sleepAngularVelocity = 0.0f;
        px::ActorDesc boxDesc;
        boxDesc.body = &body;
        boxDesc.shapes.push_back(&box);
        ForStackedBoxes(n, [&](const btVector3& at) {
            boxDesc.globalPose.p = px::Vec3(at.x(), at.y(), at.z());
            scene->createActor(boxDesc);
        });
    }
    ~LibraryStacks() { GetDynamicsSDK()->releaseScene(*scene); }
    void Step() {
        scene->simulate(kStep);
        scene->flushStream();
        scene->fetchResults(px::kRigidBodyFinished, true);
    }
};

void BM_PxSceneStacks(benchmark::State& state) {
    StartOnce();
    const int n = static_cast<int>(state.range(0));
    LibraryStacks stacks(n);
    std::unique_ptr<PlainWorld> plain = PlainStacks(n);
    for (auto _ : state)
        stacks.Step();
    int points = 0;
    const double library = MeanSeconds([&] { stacks.Step(); });
    const double baseline = MeanSeconds([&] {
        plain->Step();
        points += plain->WalkManifolds();
    });
    benchmark::DoNotOptimize(points);
    state.counters["ns_per_body"] = library * 1e9 / n;
    state.counters["plain_ns_per_body"] = baseline * 1e9 / n;
    state.counters["ratio"] = library / baseline;
}

} // namespace

BENCHMARK(BM_PhysicsManagerStep)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BulletWorldStep)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PxSceneStacks)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BulletWorldStacks)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
