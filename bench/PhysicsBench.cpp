// The physics manager's step and the library's stacks, each beside plain Bullet doing the same.
// BM_PhysicsManagerStep/N: N shapeless interpolated bodies, one FixedUpdate and one
// DynamicUpdate per iteration; its baseline BM_BulletWorldStep/N steps the same bodies (each
// with an empty compound, as the library's) in a plain world and copies the poses out.
// BM_PxSceneStacks/N: N unit boxes in stacks of four on a static floor, made with the library's
// actors and shapes, sleeping off and contacts reported for every pair; its baseline
// BM_BulletWorldStacks/N is the same boxes in a plain world, stepped, with the manifolds walked.
// BM_PhysicsManagerStacks/N: the same stacks made of components, each box a Rigidbody with a
// BoxCollider and the floor a static BoxCollider, sleeping off; a contact handler on every game
// object asks for the touching as well (actor group 2), so every pair reports on every step and
// each record is delivered to both sides. One FixedUpdate per iteration, beside
// BM_BulletWorldStacks/N's step in the same run.
// The counters give nanoseconds per body and the ratio to the baseline of the same run.
// BM_PhysicsManagerRaycast/N: N rays cast straight down through PhysicsManager::Raycast (mask
// -1) over 256 static unit-high boxes, which cover half of the floor's area, and a static
// floor: about half the rays stop on a box, the others on the floor. Beside it in the same run
// BM_BulletRayTest/N: btCollisionWorld::rayTest with a closest-hit callback over the same
// objects in a plain world. BM_PhysicsManagerRaycastAll/N and BM_BulletRayTestAll/N do the
// same for every hit (RaycastAll; an all-hits callback). The counters give nanoseconds per ray,
// the plain world's, their ratio and the hits per ray.
// BM_PhysicsManagerJoints: a chain of 20 shapeless bodies, each hinged to the one before (the
// first to the world), and a ragdoll-like chain of 10 bodies on character joints, all with
// finite break values so every joint is checked after each step; one FixedUpdate per
// iteration. Beside it in the same run the same bodies and six-axis constraints (with feedback)
// stepped by Bullet directly. The counters give nanoseconds per joint and the ratio.
#include "Goal.h"
#include "MeanSeconds.h"
#include "ThreadTime.h"
#include "PhysicsBenchWorld.h"

#include "core/GameObject.h"
#include "core/ManagerContext.h"
#include "core/MessageIdentifier.h"
#include "core/Transform.h"
#include "core/math/Ray.h"
#include "physics/BoxCollider.h"
#include "physics/Collision.h"
#include "physics/PhysicsManager.h"
#include "physics/CharacterJoint.h"
#include "physics/HingeJoint.h"
#include "physics/Rigidbody.h"
#include "settings/TimeManager.h"
#include "support/EngineStartup.h"

#include <sdk/px/Physics.h>
#include <sdk/px/Reports.h>

#include <btBulletDynamicsCommon.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using physicsbench::kStep;

// Counts the contact messages delivered to it, as a script with OnCollisionEnter, Exit and Stay
// would receive them.
class ContactCounter : public Kelvo::Component {
    REGISTER_DERIVED_CLASS(ContactCounter, Kelvo::Component, 1002)
public:
    static void InitializeClass();
    static void CleanupClass() {}
    // Bit value 2 for Enter and Exit, 1 for Stay: the body's actor goes to group 2.
    int CalculateSupportedMessages() override { return 3; }
    static long long s_Delivered;
    static long long s_Flipped;
};
long long ContactCounter::s_Delivered = 0;
long long ContactCounter::s_Flipped = 0;

void CountContact(void*, int, MessageData& data) {
    ++ContactCounter::s_Delivered;
    ContactCounter::s_Flipped += data.GetData<Collision*>()->flipped ? 1 : 0;
}

void ContactCounter::InitializeClass() {
    const MessageIdentifier* messages[] = {&kEnterContact, &kExitContact, &kStayContact};
    for (const MessageIdentifier* message : messages)
        Kelvo::GameObject::RegisterMessageHandler(GetClassIDStatic(), *message, &CountContact, message->m_ParameterType);
}

void StartOnce() {
    static bool started = false;
    if (!started) {
        testsupport::StartObjectModel();
        started = true;
    }
}

// ---- Plain Bullet ----

// The plain world stepped as the engine's: the poses copied out after each step.
struct PlainWorld : physicsbench::PlainWorld {
    std::vector<btTransform> poses;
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

struct ManagerWorld : physicsbench::ComponentWorld {
    explicit ManagerWorld(int n) : ComponentWorld(false) {
        for (int i = 0; i < n; ++i) {
            Rigidbody& body = Add<Rigidbody>(Object(Vector3f(float(i), 100, 0)));
            body.SetInterpolation(kInterpolate);
            body.SetSleepVelocity(0.0f);
            body.SetSleepAngularVelocity(0.0f);
        }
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

// The stacks of PlainStacks made of game objects: the floor a static box collider scaled to
// the plain floor, each box a Rigidbody with a unit BoxCollider, and a ContactCounter on each.
struct ManagerStacks : physicsbench::ComponentWorld {
    std::vector<Rigidbody*> bodies;
    explicit ManagerStacks(int n) : ComponentWorld(true) {
        Kelvo::GameObject& floor = Object(Vector3f(0, -0.5f, 0));
        floor.GetComponent<Transform>().SetLocalScale(Vector3f(400, 1, 400));
        Add<BoxCollider>(floor);
        Add<ContactCounter>(floor);
        ForStackedBoxes(n, [&](const btVector3& at) {
            Kelvo::GameObject& go = Object(Vector3f(at.x(), at.y(), at.z()));
            Rigidbody& body = Add<Rigidbody>(go);
            body.SetSleepVelocity(0.0f); // never still enough to sleep
            body.SetSleepAngularVelocity(0.0f);
            Add<BoxCollider>(go);
            Add<ContactCounter>(go);
            bodies.push_back(&body);
        });
    }
    // Every box asks for all three contact reports, and its shape is on its body.
    bool EveryPairReports() const {
        for (Rigidbody* body : bodies)
            if (!body->GetActor() || body->GetActor()->getGroup() != 2 || body->GetActor()->getNbShapes() != 1)
                return false;
        return true;
    }
};

void BM_PhysicsManagerStacks(benchmark::State& state) {
    StartOnce();
    const int n = static_cast<int>(state.range(0));
    ManagerStacks stacks(n);
    if (!stacks.EveryPairReports()) {
        state.SkipWithError("a box does not report its contacts");
        return;
    }
    std::unique_ptr<PlainWorld> plain = PlainStacks(n);
    for (auto _ : state)
        stacks.physics->FixedUpdate();
    // Messages of a step once the stacks have settled: both sides of every pair's Stay.
    ContactCounter::s_Delivered = 0;
    int steps = 0;
    const double engine = MeanSeconds([&] {
        stacks.physics->FixedUpdate();
        ++steps;
    });
    const double delivered = double(ContactCounter::s_Delivered) / steps;
    int points = 0;
    const double baseline = MeanSeconds([&] {
        plain->Step();
        points += plain->WalkManifolds();
    });
    benchmark::DoNotOptimize(points);
    benchmark::DoNotOptimize(ContactCounter::s_Flipped);
    state.counters["ns_per_body"] = engine * 1e9 / n;
    state.counters["plain_ns_per_body"] = baseline * 1e9 / n;
    state.counters["ratio"] = engine / baseline;
    state.counters["messages_per_step"] = delivered;
}

// ---- Ray casts ----

// The ray field: 16 x 16 cells of 2 m over x and z in [0, 32); each cell holds a static box
// 1 m wide (x), 2 m deep (z) and 1 m high, so the boxes cover half of the floor below them.
constexpr int kRayBoxes = 256;
constexpr float kRayField = 32.0f;
constexpr float kRayHeight = 10.0f;
constexpr float kRayDistance = 20.0f;

template <class Add> void ForRayBoxes(Add add) {
    for (int i = 0; i < kRayBoxes; ++i)
        add(btVector3(2.0f * float(i % 16) + 0.5f, 0.5f, 2.0f * float(i / 16) + 1.0f), btVector3(1, 1, 2));
}

// The rays' origins, spread over the field by a fixed linear congruential sequence, each cast
// straight down from kRayHeight.
std::vector<btVector3> RayOrigins(int n) {
    std::vector<btVector3> origins;
    UInt32 seed = 12345u;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    for (int i = 0; i < n; ++i) {
        const float x = next() * kRayField;
        const float z = next() * kRayField;
        origins.emplace_back(x, kRayHeight, z);
    }
    return origins;
}

std::unique_ptr<PlainWorld> PlainRayField() {
    std::unique_ptr<PlainWorld> plain(new PlainWorld());
    plain->Add(new btBoxShape(btVector3(kRayField, 0.5f, kRayField)), 0.0f,
               btVector3(kRayField / 2, -0.5f, kRayField / 2), btVector3(0, 0, 0));
    ForRayBoxes([&](const btVector3& at, const btVector3& size) {
        plain->Add(new btBoxShape(size / 2), 0.0f, at, btVector3(0, 0, 0));
    });
    return plain;
}

// The closest hit of every ray; returns the rays that stopped on a box (above the floor).
int PlainClosestRays(PlainWorld& plain, const std::vector<btVector3>& origins) {
    int boxHits = 0;
    for (const btVector3& from : origins) {
        const btVector3 to = from - btVector3(0, kRayDistance, 0);
        btCollisionWorld::ClosestRayResultCallback callback(from, to);
        plain.world.rayTest(from, to, callback);
        boxHits += callback.hasHit() && callback.m_hitPointWorld.y() > 0.5f ? 1 : 0;
    }
    return boxHits;
}

// Every hit of every ray; returns the hits.
int PlainAllRays(PlainWorld& plain, const std::vector<btVector3>& origins) {
    int hits = 0;
    for (const btVector3& from : origins) {
        const btVector3 to = from - btVector3(0, kRayDistance, 0);
        btCollisionWorld::AllHitsRayResultCallback callback(from, to);
        plain.world.rayTest(from, to, callback);
        hits += callback.m_collisionObjects.size();
    }
    return hits;
}

// The same field of static box colliders: the floor a box collider scaled to the plain floor.
struct ManagerRayField : physicsbench::ComponentWorld {
    ManagerRayField() : ComponentWorld(true) {
        Make(Vector3f(kRayField / 2, -0.5f, kRayField / 2), Vector3f(2 * kRayField, 1, 2 * kRayField));
        ForRayBoxes([&](const btVector3& at, const btVector3& size) {
            Make(Vector3f(at.x(), at.y(), at.z()), Vector3f(size.x(), size.y(), size.z()));
        });
        physics->FixedUpdate();
    }
    void Make(const Vector3f& position, const Vector3f& scale) {
        Kelvo::GameObject& go = Object(position);
        go.GetComponent<Transform>().SetLocalScale(scale);
        Add<BoxCollider>(go);
    }
    int ClosestRays(const std::vector<btVector3>& origins) const {
        int boxHits = 0;
        RaycastHit hit;
        for (const btVector3& o : origins)
            if (physics->Raycast(Ray(Vector3f(o.x(), o.y(), o.z()), Vector3f(0, -1, 0)), kRayDistance, hit, -1))
                boxHits += hit.point.y > 0.5f ? 1 : 0;
        return boxHits;
    }
    int AllRays(const std::vector<btVector3>& origins) const {
        int hits = 0;
        for (const btVector3& o : origins)
            hits += int(physics->RaycastAll(Ray(Vector3f(o.x(), o.y(), o.z()), Vector3f(0, -1, 0)), kRayDistance, -1)
                            .size());
        return hits;
    }
};

void BM_BulletRayTest(benchmark::State& state) {
    StartOnce();
    const std::vector<btVector3> origins = RayOrigins(static_cast<int>(state.range(0)));
    std::unique_ptr<PlainWorld> plain = PlainRayField();
    int boxHits = 0;
    for (auto _ : state)
        boxHits = PlainClosestRays(*plain, origins);
    state.counters["ns_per_ray"] = MeanSeconds([&] { boxHits = PlainClosestRays(*plain, origins); }) * 1e9 /
                                   double(origins.size());
    state.counters["box_hits_per_ray"] = double(boxHits) / double(origins.size());
}

void BM_BulletRayTestAll(benchmark::State& state) {
    StartOnce();
    const std::vector<btVector3> origins = RayOrigins(static_cast<int>(state.range(0)));
    std::unique_ptr<PlainWorld> plain = PlainRayField();
    int hits = 0;
    for (auto _ : state)
        hits = PlainAllRays(*plain, origins);
    state.counters["ns_per_ray"] =
        MeanSeconds([&] { hits = PlainAllRays(*plain, origins); }) * 1e9 / double(origins.size());
    state.counters["hits_per_ray"] = double(hits) / double(origins.size());
}

void BM_PhysicsManagerRaycast(benchmark::State& state) {
    StartOnce();
    const std::vector<btVector3> origins = RayOrigins(static_cast<int>(state.range(0)));
    ManagerRayField field;
    std::unique_ptr<PlainWorld> plain = PlainRayField();
    int boxHits = 0;
    for (auto _ : state)
        boxHits = field.ClosestRays(origins);
    int plainBoxHits = 0;
    const double engine = MeanSeconds([&] { boxHits = field.ClosestRays(origins); });
    const double baseline = MeanSeconds([&] { plainBoxHits = PlainClosestRays(*plain, origins); });
    // Rays within a hair of a box's edge may fall either way (the worlds' box margins differ):
    // the counts are reported side by side, and a field the engine's rays miss is an error.
    if (boxHits == 0) {
        state.SkipWithError("the engine's rays stop on no box");
        return;
    }
    state.counters["ns_per_ray"] = engine * 1e9 / double(origins.size());
    state.counters["plain_ns_per_ray"] = baseline * 1e9 / double(origins.size());
    ReportAtMost(state, "ratio", engine / baseline, 0.3);
    state.counters["box_hits_per_ray"] = double(boxHits) / double(origins.size());
    state.counters["plain_box_hits_per_ray"] = double(plainBoxHits) / double(origins.size());
}

void BM_PhysicsManagerRaycastAll(benchmark::State& state) {
    StartOnce();
    const std::vector<btVector3> origins = RayOrigins(static_cast<int>(state.range(0)));
    ManagerRayField field;
    std::unique_ptr<PlainWorld> plain = PlainRayField();
    int hits = 0;
    for (auto _ : state)
        hits = field.AllRays(origins);
    int plainHits = 0;
    const double engine = MeanSeconds([&] { hits = field.AllRays(origins); });
    const double baseline = MeanSeconds([&] { plainHits = PlainAllRays(*plain, origins); });
    if (hits < int(origins.size())) {
        state.SkipWithError("an engine's ray misses the floor");
        return;
    }
    state.counters["ns_per_ray"] = engine * 1e9 / double(origins.size());
    state.counters["plain_ns_per_ray"] = baseline * 1e9 / double(origins.size());
    ReportAtMost(state, "ratio", engine / baseline, 0.3);
    state.counters["hits_per_ray"] = double(hits) / double(origins.size());
    state.counters["plain_hits_per_ray"] = double(plainHits) / double(origins.size());
}

// ---- Joints ----

constexpr int kChainJoints = 20;
constexpr int kRagdollJoints = 10;

struct ManagerJoints : physicsbench::ComponentWorld {
    ManagerJoints() : ComponentWorld(false) {
        Chain<Kelvo::HingeJoint>(kChainJoints, 0.0f);
        Chain<Kelvo::CharacterJoint>(kRagdollJoints, 10.0f);
    }
    template <class T> void Chain(int n, float z) {
        Rigidbody* previous = nullptr;
        for (int i = 0; i < n; ++i) {
            Kelvo::GameObject& go = Object(Vector3f(float(i), 20, z));
            Rigidbody& body = Add<Rigidbody>(go);
            body.SetSleepVelocity(0.0f);
            body.SetSleepAngularVelocity(0.0f);
            T& joint = Add<T>(go);
            joint.SetAxis(Vector3f(0, 0, 1));
            joint.SetAnchor(Vector3f(-0.5f, 0, 0));
            joint.SetBreakForce(1e6f);
            joint.SetBreakTorque(1e6f);
            if (previous)
                joint.SetConnectedBody(previous);
            previous = &body;
        }
    }
    // The fixed step only: the joints break there.
    void Step() { physics->FixedUpdate(); }
};

struct PlainJoints {
    PlainWorld plain;
    std::vector<std::unique_ptr<btGeneric6DofSpring2Constraint>> constraints;
    std::vector<btJointFeedback> feedback;
    PlainJoints() {
        feedback.resize(kChainJoints + kRagdollJoints);
        Chain(kChainJoints, 0.0f, false);
        Chain(kRagdollJoints, 10.0f, true);
    }
    void Chain(int n, float z, bool limited) {
        btRigidBody* previous = nullptr;
        for (int i = 0; i < n; ++i) {
            btRigidBody& body = plain.Add(new btCompoundShape(), 1.0f, btVector3(float(i), 20, z), btVector3(1, 1, 1));
            body.setActivationState(DISABLE_DEACTIVATION);
            const btTransform inBody(btQuaternion::getIdentity(), btVector3(-0.5f, 0, 0));
            const btTransform inOther(btQuaternion::getIdentity(),
                                      previous ? btVector3(0.5f, 0, 0) : btVector3(float(i) - 0.5f, 20, z));
            btRigidBody& other = previous ? *previous : btTypedConstraint::getFixedBody();
            constraints.emplace_back(new btGeneric6DofSpring2Constraint(body, other, inBody, inOther, RO_XYZ));
            btGeneric6DofSpring2Constraint& c = *constraints.back();
            c.setLinearLowerLimit(btVector3(0, 0, 0));
            c.setLinearUpperLimit(btVector3(0, 0, 0));
            if (limited) {
                c.setAngularLowerLimit(btVector3(-0.35f, -0.7f, -0.7f));
                c.setAngularUpperLimit(btVector3(1.2f, 0.7f, 0.7f));
            } else {
                c.setAngularLowerLimit(btVector3(1, 0, 0));
                c.setAngularUpperLimit(btVector3(-1, 0, 0));
            }
            c.setJointFeedback(&feedback[constraints.size() - 1]);
            c.enableFeedback(true);
            plain.world.addConstraint(&c, previous != nullptr);
            previous = &body;
        }
    }
    ~PlainJoints() {
        for (auto& c : constraints)
            plain.world.removeConstraint(c.get());
    }
    // A step and the break check the library makes: each joint's force and torque read.
    float Step() {
        plain.world.stepSimulation(kStep, 0);
        float largest = 0.0f;
        for (const btJointFeedback& f : feedback)
            largest = std::max(largest, std::max(f.m_appliedForceBodyA.length(), f.m_appliedTorqueBodyA.length()));
        return largest;
    }
};

void BM_PhysicsManagerJoints(benchmark::State& state) {
    StartOnce();
    ManagerJoints world;
    PlainJoints plain;
    for (auto _ : state)
        world.Step();
    float largest = 0.0f;
    const double engine = MeanSeconds([&] { world.Step(); });
    const double baseline = MeanSeconds([&] { largest += plain.Step(); });
    benchmark::DoNotOptimize(largest);
    const double joints = kChainJoints + kRagdollJoints;
    state.counters["ns_per_joint"] = engine * 1e9 / joints;
    state.counters["plain_ns_per_joint"] = baseline * 1e9 / joints;
    state.counters["ratio"] = engine / baseline;
    state.counters["joints_left"] = GetDynamicsScene()->getNbJoints();
}

} // namespace

// The object model, started once for every benchmark of the program (PhysicsVehicleBench.cpp too).
void PhysicsBenchStartOnce() { StartOnce(); }

IMPLEMENT_CLASS_HAS_INIT(ContactCounter, &ContactCounter::InitializeClass, &ContactCounter::CleanupClass)

// ---- A resting pile ----

// About 120 unit boxes at rest, awake: 49 on the floor (a 7 x 7 grid), 50 on a static slope of
// 20 degrees (a 5 x 10 grid), static friction 0.9 and dynamic 0.5 holding them there, and a
// pile of towers on the floor beside the grid (of 2, 4, 6 and 8 boxes).
constexpr float kPileSlope = 0.34906585f;
template <class Add> void ForPiledBoxes(Add add) {
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 7; ++j)
            add(btTransform(btQuaternion::getIdentity(), btVector3(1.5f * float(i), 0.5f, 1.5f * float(j))));
    const btQuaternion tilt(btVector3(0, 0, 1), kPileSlope);
    const btVector3 along(std::cos(kPileSlope), std::sin(kPileSlope), 0), up(-std::sin(kPileSlope), std::cos(kPileSlope), 0);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 10; ++j)
            add(btTransform(tilt, btVector3(-30, 0, 0) + along * (1.5f * float(i) - 3.0f) + up * 0.5f +
                                      btVector3(0, 0, 1.5f * float(j) - 7.0f)));
    for (int tower = 0; tower < 4; ++tower)
        for (int level = 0; level < 2 * (tower + 1); ++level)
            add(btTransform(btQuaternion::getIdentity(), btVector3(14, 0.5f + float(level), 3.0f * float(tower))));
}
// The slope's pose: its top face through (-30, 0, 0), half extents 6 x 0.5 x 9.
btTransform PileSlopePose() {
    const btVector3 up(-std::sin(kPileSlope), std::cos(kPileSlope), 0);
    return btTransform(btQuaternion(btVector3(0, 0, 1), kPileSlope), btVector3(-30, 0, 0) - up * 0.5f);
}

// The plain pile, its solver at the engine's iteration count and Bullet's friction (the product
// of the two bodies') at about 0.6.
std::unique_ptr<PlainWorld> PlainPile(int iterations, float friction) {
    std::unique_ptr<PlainWorld> plain(new PlainWorld());
    plain->world.getSolverInfo().m_numIterations = iterations;
    plain->Add(new btBoxShape(btVector3(20, 0.5f, 20)), 0.0f, btVector3(5, -0.5f, 5), btVector3(0, 0, 0)).setFriction(friction);
    btRigidBody& slope = plain->Add(new btBoxShape(btVector3(6, 0.5f, 9)), 0.0f, btVector3(0, 0, 0), btVector3(0, 0, 0));
    slope.setWorldTransform(PileSlopePose());
    slope.setFriction(friction);
    ForPiledBoxes([&](const btTransform& at) {
        btRigidBody& body = plain->Add(new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)), 1.0f, at.getOrigin(),
                                       btVector3(1.0f / 6, 1.0f / 6, 1.0f / 6));
        body.setWorldTransform(at);
        body.setFriction(friction);
        body.setActivationState(DISABLE_DEACTIVATION);
    });
    return plain;
}

struct LibraryPile {
    px::Scene* scene;
    int boxes = 0;
    LibraryPile() {
        px::SceneDesc desc;
        desc.gravity = px::Vec3(0, -9.81f, 0);
        scene = GetDynamicsSDK()->createScene(desc);
        scene->setTiming(1.0f, 8, px::kTimeStepVariable);
        px::Material* material = scene->getMaterialFromIndex(0);
        material->setStaticFriction(0.9f);
        material->setDynamicFriction(0.5f);
        px::BoxShapeDesc floor;
        floor.dimensions = px::Vec3(20, 0.5f, 20);
        px::ActorDesc floorDesc;
        floorDesc.globalPose.p = px::Vec3(5, -0.5f, 5);
        floorDesc.shapes.push_back(&floor);
        scene->createActor(floorDesc);
        px::BoxShapeDesc slope;
        slope.dimensions = px::Vec3(6, 0.5f, 9);
        px::ActorDesc slopeDesc;
        const btTransform slopePose = PileSlopePose();
        slopeDesc.globalPose = px::Pose(px::Vec3(slopePose.getOrigin().x(), slopePose.getOrigin().y(), slopePose.getOrigin().z()),
                                        px::Quat(slopePose.getRotation().x(), slopePose.getRotation().y(),
                                                 slopePose.getRotation().z(), slopePose.getRotation().w()));
        slopeDesc.shapes.push_back(&slope);
        scene->createActor(slopeDesc);
        px::BoxShapeDesc box;
        box.dimensions = px::Vec3(0.5f, 0.5f, 0.5f);
        px::BodyDesc body;
        body.mass = 1.0f;
        body.sleepLinearVelocity = 0.0f; // never still enough to sleep
        body.sleepAngularVelocity = 0.0f;
        body.solverIterationCount = 4; // the kit's own default, as the plain world steps
        px::ActorDesc boxDesc;
        boxDesc.body = &body;
        boxDesc.shapes.push_back(&box);
        ForPiledBoxes([&](const btTransform& at) {
            boxDesc.globalPose = px::Pose(px::Vec3(at.getOrigin().x(), at.getOrigin().y(), at.getOrigin().z()),
                                          px::Quat(at.getRotation().x(), at.getRotation().y(), at.getRotation().z(),
                                                   at.getRotation().w()));
            scene->createActor(boxDesc);
            ++boxes;
        });
    }
    ~LibraryPile() { GetDynamicsSDK()->releaseScene(*scene); }
    void Step() {
        scene->simulate(kStep);
        scene->flushStream();
        scene->fetchResults(px::kRigidBodyFinished, true);
    }
};

// The pile made of game objects: the floor and the slope static box colliders scaled to the
// plain ones, each box a Rigidbody with a unit BoxCollider, sleeping off; the physics manager's
// default material (static and dynamic friction 0.6) holds them.
struct ManagerPile : physicsbench::ComponentWorld {
    std::vector<Rigidbody*> bodies;
    ManagerPile() : ComponentWorld(true) {
        Kelvo::GameObject& floor = Object(Vector3f(5, -0.5f, 5));
        floor.GetComponent<Transform>().SetLocalScale(Vector3f(40, 1, 40));
        Add<BoxCollider>(floor);
        const btTransform slopePose = PileSlopePose();
        Kelvo::GameObject& slope = Object(Vector3f(slopePose.getOrigin().x(), slopePose.getOrigin().y(), slopePose.getOrigin().z()));
        const btQuaternion slopeTurn = slopePose.getRotation();
        slope.GetComponent<Transform>().SetRotation(Quaternionf(slopeTurn.x(), slopeTurn.y(), slopeTurn.z(), slopeTurn.w()));
        slope.GetComponent<Transform>().SetLocalScale(Vector3f(12, 1, 18));
        Add<BoxCollider>(slope);
        ForPiledBoxes([&](const btTransform& at) {
            Kelvo::GameObject& go = Object(Vector3f(at.getOrigin().x(), at.getOrigin().y(), at.getOrigin().z()));
            const btQuaternion turn = at.getRotation();
            go.GetComponent<Transform>().SetRotation(Quaternionf(turn.x(), turn.y(), turn.z(), turn.w()));
            Rigidbody& body = Add<Rigidbody>(go);
            body.SetSleepVelocity(0.0f); // never still enough to sleep
            body.SetSleepAngularVelocity(0.0f);
            Add<BoxCollider>(go);
            bodies.push_back(&body);
        });
    }
    int Iterations() const {
        return bodies.empty() || !bodies[0]->GetActor() ? 0 : int(bodies[0]->GetActor()->getSolverIterationCount());
    }
    // The boxes that have left their places since they were made.
    int Moved(const std::vector<btVector3>& start) const {
        int moved = 0;
        for (size_t i = 0; i < bodies.size(); ++i) {
            const Vector3f p = bodies[i]->GetGameObject().GetComponent<Transform>().GetPosition();
            moved += (btVector3(p.x, p.y, p.z) - start[i]).length() > 0.05f ? 1 : 0;
        }
        return moved;
    }
};

// The processor time of a step of each side, the median of three rounds taken in turn, so that
// a busy machine tilts neither side.
template <class Engine, class Plain>
void PileTimes(Engine engine, Plain plain, double& engineSeconds, double& plainSeconds) {
    double e[3], p[3];
    for (int round = 0; round < 3; ++round) {
        e[round] = MeanThreadSeconds(engine);
        p[round] = MeanThreadSeconds(plain);
    }
    std::sort(e, e + 3);
    std::sort(p, p + 3);
    engineSeconds = e[1];
    plainSeconds = p[1];
}

// BM_PhysicsManagerPile: the physics manager's FixedUpdate of the resting pile (every contact
// patch held) beside the plain world's step of the same boxes at the same solver iteration
// count, in processor time; both settle for 2 s first. Goal: at most 1.5 times the plain step. It stops with an
// error if a box has left its place (the pile does not rest).
void BM_PhysicsManagerPile(benchmark::State& state) {
    StartOnce();
    ManagerPile pile;
    std::vector<btVector3> start;
    ForPiledBoxes([&](const btTransform& at) { start.push_back(at.getOrigin()); });
    std::unique_ptr<PlainWorld> plain = PlainPile(pile.Iterations(), 0.7746f);
    for (int i = 0; i < 100; ++i) {
        pile.physics->FixedUpdate();
        plain->Step();
    }
    if (pile.Moved(start) != 0) {
        state.SkipWithError("the pile does not rest");
        return;
    }
    for (auto _ : state)
        pile.physics->FixedUpdate();
    double engine, baseline;
    PileTimes([&] { pile.physics->FixedUpdate(); }, [&] { plain->Step(); }, engine, baseline);
    const int n = int(pile.bodies.size());
    state.counters["ns_per_body"] = engine * 1e9 / n;
    state.counters["plain_ns_per_body"] = baseline * 1e9 / n;
    state.counters["moved"] = pile.Moved(start);
    ReportAtMost(state, "ratio", engine / baseline, 1.5);
}

// BM_PxScenePile: the same pile of the library's own actors (static friction 0.9, dynamic 0.5,
// four iterations) beside the plain world at four iterations; no goal of its own.
void BM_PxScenePile(benchmark::State& state) {
    StartOnce();
    LibraryPile pile;
    std::unique_ptr<PlainWorld> plain = PlainPile(4, 0.9f);
    for (int i = 0; i < 100; ++i) {
        pile.Step();
        plain->Step();
    }
    for (auto _ : state)
        pile.Step();
    double library, baseline;
    PileTimes([&] { pile.Step(); }, [&] { plain->Step(); }, library, baseline);
    state.counters["ns_per_body"] = library * 1e9 / pile.boxes;
    state.counters["plain_ns_per_body"] = baseline * 1e9 / pile.boxes;
    state.counters["ratio"] = library / baseline;
}

BENCHMARK(BM_PhysicsManagerStep)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BulletWorldStep)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PxSceneStacks)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BulletWorldStacks)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PhysicsManagerStacks)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PhysicsManagerRaycast)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BulletRayTest)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PhysicsManagerRaycastAll)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BulletRayTestAll)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PhysicsManagerJoints)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PhysicsManagerPile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PxScenePile)->Unit(benchmark::kMicrosecond);
