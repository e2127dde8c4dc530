// Wheels and character controllers, each beside plain Bullet doing the rays or sweeps they need.
// BM_WheelCarts/10: ten carts of components (a Rigidbody with a BoxCollider and four
// WheelColliders) on a ground box, one FixedUpdate per iteration through the physics manager;
// beside it in the same run the same ten boxes stepped in a plain world with one rayTest per
// wheel per step. Counters: nanoseconds per wheel, the plain world's, their ratio.
// BM_ControllerMoves/50: fifty CharacterControllers over a ground with steps, one Move each per
// iteration; beside it fifty plain convexSweepTest calls of the same capsule over the same boxes.
// Counters: nanoseconds per move, per sweep, their ratio.
#include "Goal.h"
#include "MeanSeconds.h"
#include "PhysicsBenchWorld.h"

#include "core/GameObject.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "physics/BoxCollider.h"
#include "physics/CharacterController.h"
#include "physics/PhysicsManager.h"
#include "physics/Rigidbody.h"
#include "physics/WheelCollider.h"
#include "settings/TimeManager.h"

#include <btBulletDynamicsCommon.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

void PhysicsBenchStartOnce();

namespace {

using physicsbench::kStep;
using physicsbench::PlainWorld;

// Components over ground boxes.
struct ComponentWorld : physicsbench::ComponentWorld {
    ComponentWorld() : physicsbench::ComponentWorld(true) {}
    void Box(const Vector3f& at, const Vector3f& size) {
        Kelvo::GameObject& go = Object(at);
        go.GetComponent<Transform>().SetLocalScale(size);
        Add<BoxCollider>(go);
    }
};

constexpr int kCarts = 10;

void BM_WheelCarts(benchmark::State& state) {
    PhysicsBenchStartOnce();
    ComponentWorld world;
    world.Box(Vector3f(0, -0.5f, 0), Vector3f(200, 1, 200));
    const float corners[4][2] = {{-0.6f, 0.7f}, {0.6f, 0.7f}, {-0.6f, -0.7f}, {0.6f, -0.7f}};
    std::vector<WheelCollider*> wheels;
    for (int c = 0; c < kCarts; ++c) {
        Kelvo::GameObject& root = world.Object(Vector3f(float(c) * 4.0f, 0.62f, 0));
        Rigidbody& body = world.Add<Rigidbody>(root);
        body.SetMass(10.0f);
        body.SetSleepVelocity(0.0f);
        body.SetSleepAngularVelocity(0.0f);
        world.Add<BoxCollider>(root).SetSize(Vector3f(1.2f, 0.4f, 2.0f));
        for (const auto& corner : corners) {
            Kelvo::GameObject& child = world.Object(Vector3f(0, 0, 0), &root.GetComponent<Transform>());
            child.GetComponent<Transform>().SetLocalPosition(Vector3f(corner[0], -0.2f, corner[1]));
            WheelCollider& wheel = world.Add<WheelCollider>(child);
            wheel.SetRadius(0.3f);
            wheel.SetSuspensionDistance(0.2f);
            JointSpring spring;
            spring.spring = 2000.0f;
            spring.damper = 100.0f;
            wheel.SetSuspensionSpring(spring);
            wheels.push_back(&wheel);
        }
    }
    for (size_t i = 2; i < wheels.size(); i += 4) {
        wheels[i]->SetMotorTorque(5.0f);
        wheels[i + 1]->SetMotorTorque(5.0f);
    }
    PlainWorld plain;
    plain.Add(new btBoxShape(btVector3(100, 0.5f, 100)), 0.0f, btVector3(0, -0.5f, 0));
    std::vector<btRigidBody*> boxes;
    for (int c = 0; c < kCarts; ++c) {
        btRigidBody* b = static_cast<btRigidBody*>(&plain.Add(new btBoxShape(btVector3(0.6f, 0.2f, 1.0f)), 10.0f,
                                                              btVector3(float(c) * 4.0f, 0.62f, 0)));
        b->setActivationState(DISABLE_DEACTIVATION);
        boxes.push_back(b);
    }
    int plainHits = 0;
    const auto plainStep = [&] {
        for (btRigidBody* b : boxes)
            for (const auto& corner : corners) {
                const btVector3 from = b->getWorldTransform() * btVector3(corner[0], -0.2f, corner[1]);
                btCollisionWorld::ClosestRayResultCallback ray(from, from - btVector3(0, 0.5f, 0));
                plain.world.rayTest(from, from - btVector3(0, 0.5f, 0), ray);
                plainHits += ray.hasHit() ? 1 : 0;
            }
        plain.world.stepSimulation(kStep, 0);
    };
    for (auto _ : state)
        world.Step();
    const double engine = MeanSeconds([&] { world.Step(); });
    const double baseline = MeanSeconds(plainStep);
    benchmark::DoNotOptimize(plainHits);
    const double n = double(wheels.size());
    state.counters["ns_per_wheel"] = engine * 1e9 / n;
    state.counters["plain_ns_per_wheel"] = baseline * 1e9 / n;
    ReportAtMost(state, "ratio", engine / baseline, 5.0);
}

constexpr int kControllers = 50;

void BM_ControllerMoves(benchmark::State& state) {
    PhysicsBenchStartOnce();
    ComponentWorld world;
    world.Box(Vector3f(0, -0.5f, 0), Vector3f(200, 1, 200));
    for (int s = 0; s < 10; ++s)
        world.Box(Vector3f(float(s) * 2.0f + 1.0f, 0.1f, 0), Vector3f(0.8f, 0.2f, 120));
    world.time->SetTime(kStep);
    std::vector<CharacterController*> controllers;
    for (int c = 0; c < kControllers; ++c) {
        Kelvo::GameObject& go = world.Object(Vector3f(0, 1.05f, float(c) * 2.0f - 50.0f));
        controllers.push_back(&world.Add<CharacterController>(go));
    }
    PlainWorld plain;
    plain.Add(new btBoxShape(btVector3(100, 0.5f, 100)), 0.0f, btVector3(0, -0.5f, 0));
    for (int s = 0; s < 10; ++s)
        plain.Add(new btBoxShape(btVector3(0.4f, 0.1f, 60)), 0.0f, btVector3(float(s) * 2.0f + 1.0f, 0.1f, 0));
    btCapsuleShape capsule(0.3f + 0.08f, 1.4f);
    int sweeps = 0;
    const auto plainSweeps = [&] {
        for (int c = 0; c < kControllers; ++c) {
            const btVector3 from(0.5f, 1.3f, float(c) * 2.0f - 50.0f);
            const btVector3 to = from + btVector3(0.03f, 0, 0);
            btCollisionWorld::ClosestConvexResultCallback sweep(from, to);
            plain.world.convexSweepTest(&capsule, btTransform(btQuaternion::getIdentity(), from),
                                        btTransform(btQuaternion::getIdentity(), to), sweep, 0.0f);
            sweeps += sweep.hasHit() ? 1 : 0;
        }
    };
    // Back and forth over the steps, so that the moves climb and descend.
    int frame = 0;
    const auto moves = [&] {
        const float dx = (frame++ / 200) % 2 == 0 ? 0.03f : -0.03f;
        for (CharacterController* c : controllers)
            c->Move(Vector3f(dx, -0.05f, 0));
    };
    for (auto _ : state)
        moves();
    const double engine = MeanSeconds(moves);
    const double baseline = MeanSeconds(plainSweeps);
    benchmark::DoNotOptimize(sweeps);
    state.counters["ns_per_move"] = engine * 1e9 / kControllers;
    state.counters["plain_ns_per_sweep"] = baseline * 1e9 / kControllers;
    // A move is a recovery test and three or four sweeps of the capsule.
    ReportAtMost(state, "ratio", engine / baseline, 30.0);
}

} // namespace

BENCHMARK(BM_WheelCarts)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ControllerMoves)->Unit(benchmark::kMicrosecond);
