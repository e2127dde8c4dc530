// The world particle collider against a static box collider, with an emitter's arrays and info
// built by hand: bounces, stops and kills, energy loss, resting particles, the layer mask, the
// lift off the surface, a slow particle's bounce, the messages to both sides, local-space
// systems, receivers that empty the arrays during the loop, the stored form and the emitter
// driving the component.
#include "core/GameObject.h"
#include "core/ManagerContext.h"
#include "core/MessageIdentifier.h"
#include "core/Transform.h"
#include "TestEmitter.h"
#include "particles/WorldParticleCollider.h"
#include "physics/BoxCollider.h"
#include "physics/PhysicsManager.h"
#include "settings/TimeManager.h"
#include "scripting/MonoExportUtility.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Records each "OnParticleCollision" with the game object it carries.
class ParticleMessageRecorder : public Kelvo::Component {
    REGISTER_DERIVED_CLASS(ParticleMessageRecorder, Kelvo::Component, 1101)
public:
    static void InitializeClass();
    static void CleanupClass() {}
    std::vector<Kelvo::GameObject*> heard;
    std::function<void()> onMessage;
};

void Record(void* receiver, int, MessageData& data) {
    ParticleMessageRecorder& r = *static_cast<ParticleMessageRecorder*>(static_cast<Object*>(receiver));
    r.heard.push_back(data.GetData<Kelvo::GameObject*>());
    if (r.onMessage)
        r.onMessage();
}

} // namespace

IMPLEMENT_CLASS_HAS_INIT(ParticleMessageRecorder, &ParticleMessageRecorder::InitializeClass,
                         &ParticleMessageRecorder::CleanupClass)

void ParticleMessageRecorder::InitializeClass() {
    Kelvo::GameObject::RegisterMessageHandler(GetClassIDStatic(), kParticleCollisionEvent, &Record,
                                              kParticleCollisionEvent.m_ParameterType);
}

class WorldParticleColliderTest : public ::testing::Test {
protected:
    static constexpr float kDt = 0.02f;
    void SetUp() override {
        time = new TimeManager();
        SetManagerPtrInContext(ManagerContext::kTimeManager, time);
        time->SetTime(10.0);
        time->SetTime(10.0 + kDt);
        physics = static_cast<PhysicsManager*>(Object::Produce(PhysicsManager::GetClassIDStatic()));
        SetManagerPtrInContext(ManagerContext::kPhysicsManager, physics);
        physics->AwakeFromLoad(false);
        // A wall whose face is the plane y = 0, facing up.
        wall = &MakeObject(Vector3f(0, -0.5f, 0));
        wall->GetComponent<Transform>().SetLocalScale(Vector3f(100, 1, 100));
        BoxCollider* box = new BoxCollider();
        box->Reset();
        wall->AddComponent(*box);
        emitter = &MakeObject(Vector3f(0, 5, 0));
        collider = new WorldParticleCollider();
        collider->Reset();
        emitter->AddComponent(*collider);
    }
    void TearDown() override {
        for (auto it = objects.rbegin(); it != objects.rend(); ++it)
            if (Object* o = Object::IDToPointer(*it))
                DestroyObject(o);
        SetManagerPtrInContext(ManagerContext::kPhysicsManager, nullptr);
        DestroyObject(physics);
        SetManagerPtrInContext(ManagerContext::kTimeManager, nullptr);
        DestroyObject(time);
    }
    Kelvo::GameObject& MakeObject(const Vector3f& position) {
        Kelvo::GameObject* go = new Kelvo::GameObject();
        go->Reset();
        Transform* t = new Transform();
        t->Reset();
        go->AddComponent(*t);
        t->SetPosition(position);
        go->Activate();
        objects.push_back(go->GetInstanceID());
        return *go;
    }
    // A particle that the animator moved to the position this frame with the velocity.
    void Add(const Vector3f& position, const Vector3f& velocity, float lifeSeconds = 10.0f, float size = 1.0f) {
        positions.push_back(position);
        Particle p{};
        p.velocity = velocity;
        p.size = size;
        p.energy = SecondsToEnergy(lifeSeconds);
        particles.push_back(p);
    }
    void Update() { collider->UpdateParticleCollider(positions, particles, info); }
    // A recorder of the collision messages that the object's components hear.
    ParticleMessageRecorder* Listen(Kelvo::GameObject& go) {
        ParticleMessageRecorder* recorder = new ParticleMessageRecorder();
        recorder->Reset();
        go.AddComponent(*recorder);
        return recorder;
    }

    TimeManager* time = nullptr;
    PhysicsManager* physics = nullptr;
    Kelvo::GameObject* wall = nullptr;
    Kelvo::GameObject* emitter = nullptr;
    WorldParticleCollider* collider = nullptr;
    std::vector<int> objects;
    ParticlePositionArray positions;
    ParticleArray particles;
    PrivateParticleInfo info;
};

TEST_F(WorldParticleColliderTest, BounceFactorsScaleThenReflect) {
    const struct {
        float bounce;
        float killVelocity;
        bool survives;
        Vector3f velocity;
    } cases[] = {
        {1.0f, 0.0f, true, {3, 10, 0}},    // a mirror
        {0.5f, 0.0f, true, {1.5f, 5, 0}},  // half of it, reflected
        {0.0f, 0.0f, true, {0, 0, 0}},     // stopped at the surface
        {0.0f, 0.1f, false, {0, 0, 0}},    // stopped and too slow
        {0.5f, 6.0f, false, {1.5f, 5, 0}}, // the kill test takes the new velocity
    };
    for (const auto& c : cases) {
        positions.clear();
        particles.clear();
        info = PrivateParticleInfo();
        collider->SetBounceFactor(c.bounce);
        collider->SetMinKillVelocity(c.killVelocity);
        // Moving (3, -10, 0) per second, it crossed y = 0 this frame: from y 0.1 to -0.1.
        Add(Vector3f(0.06f, -0.1f, 0), Vector3f(3, -10, 0), 10.0f, 0.5f);
        Update();
        ASSERT_EQ(particles.size(), c.survives ? 1u : 0u) << c.bounce << " " << c.killVelocity;
        if (!c.survives)
            continue;
        EXPECT_NEAR(particles[0].velocity.x, c.velocity.x, 1e-4f);
        EXPECT_NEAR(particles[0].velocity.y, c.velocity.y, 1e-4f);
        // Put back where its path met the face, lifted by a hundredth of its size, not moved on.
        EXPECT_NEAR(positions[0].x, 0.03f, 1e-3f);
        EXPECT_NEAR(positions[0].y, 0.005f, 1e-4f);
        EXPECT_FALSE(info.aabb.IsEmpty());
    }
}

TEST_F(WorldParticleColliderTest, EnergyLossAtEachBounce) {
    collider->SetCollisionEnergyLoss(0.5f);
    Add(Vector3f(0, -0.1f, 0), Vector3f(0, -10, 0), 2.0f);
    Add(Vector3f(1, -0.1f, 0), Vector3f(0, -10, 0), 0.4f); // less life than the loss
    Add(Vector3f(2, 3, 0), Vector3f(0, -10, 0), 0.4f);     // in the air: no bounce, no loss
    Update();
    ASSERT_EQ(particles.size(), 2u) << "the second died at its first bounce";
    EXPECT_EQ(particles[0].energy, SecondsToEnergy(2.0f) - SecondsToEnergy(0.5f));
    EXPECT_EQ(positions[1].x, 2.0f) << "the last took the dead one's slot";
    EXPECT_EQ(particles[1].energy, SecondsToEnergy(0.4f));
    // A negative loss adds life.
    collider->SetCollisionEnergyLoss(-1.0f);
    particles[0].velocity = Vector3f(0, -10, 0);
    positions[0] = Vector3f(0, -0.1f, 0);
    Update();
    EXPECT_EQ(particles[0].energy, SecondsToEnergy(2.0f) - SecondsToEnergy(0.5f) + SecondsToEnergy(1.0f));
}

// The loss is taken in 64 bits: at the largest energy a negative loss keeps the longest life
// instead of wrapping into a dead particle, and the largest loss kills without wrapping.
TEST_F(WorldParticleColliderTest, LossesAtTheLargestEnergiesDoNotWrap) {
    const struct {
        float loss;
        SInt32 energy;
        bool survives;
        SInt32 after;
    } cases[] = {
        {-1.0f, kMaxParticleEnergy, true, kMaxParticleEnergy},
        {-1e9f, kMaxParticleEnergy, true, kMaxParticleEnergy},
        {-1e9f, 5, true, kMaxParticleEnergy},
        {-1.0f, kMaxParticleEnergy - 100, true, kMaxParticleEnergy},
        {1e9f, -kMaxParticleEnergy + 1, false, 0},
        {1e9f, kMaxParticleEnergy, false, 0},
        {1e9f / 1024.0f / 2.0f, kMaxParticleEnergy, true, kMaxParticleEnergy - SecondsToEnergy(1e9f / 1024.0f / 2.0f)},
    };
    for (const auto& c : cases) {
        positions.clear();
        particles.clear();
        info = PrivateParticleInfo();
        collider->SetCollisionEnergyLoss(c.loss);
        Add(Vector3f(0, -0.1f, 0), Vector3f(0, -10, 0));
        particles[0].energy = c.energy;
        Update();
        ASSERT_EQ(particles.size(), c.survives ? 1u : 0u) << c.loss << " from " << c.energy;
        if (c.survives) {
            EXPECT_EQ(particles[0].energy, c.after) << c.loss << " from " << c.energy;
        }
    }
}

TEST_F(WorldParticleColliderTest, RestingParticlesAndMaskZeroStayAlone) {
    // Resting on the face: no movement, no ray.
    Add(Vector3f(0, 0.001f, 0), Vector3f(0, 0, 0));
    Update();
    EXPECT_EQ(positions[0].y, 0.001f);
    EXPECT_TRUE(info.aabb.IsEmpty()) << "only bounced particles join the bounds";
    collider->SetCollidesWith(0);
    Add(Vector3f(0, -0.1f, 0), Vector3f(0, -10, 0));
    Update();
    EXPECT_EQ(positions[1].y, -0.1f) << "mask 0 collides with nothing";
    EXPECT_EQ(particles[1].velocity.y, -10.0f);
    collider->SetCollidesWith(1u << 4);
    Update();
    EXPECT_EQ(particles[1].velocity.y, -10.0f) << "the wall is on layer 0";
    collider->SetCollidesWith(1u);
    Update();
    EXPECT_EQ(particles[1].velocity.y, 5.0f);
}

// A slow particle's last step before the face starts just above it (0.004 at 0.3 units a second)
// and still meets it: it bounces once, with its messages, and rises off the face.
TEST_F(WorldParticleColliderTest, ASlowParticleBouncesOffTheFloor) {
    collider->SetSendCollisionMessage(true);
    ParticleMessageRecorder* onEmitter = Listen(*emitter);
    ParticleMessageRecorder* onWall = Listen(*wall);
    Add(Vector3f(0, 0.028f, 0), Vector3f(0, -0.3f, 0), 10.0f, 0.1f);
    int frame = 0;
    for (; frame < 10 && onWall->heard.empty(); ++frame) {
        positions[0] += particles[0].velocity * kDt; // the animator's move
        Update();
    }
    ASSERT_EQ(onWall->heard.size(), 1u) << "fell through the floor";
    EXPECT_EQ(frame, 5) << "the step from 0.004 to -0.002";
    ASSERT_EQ(onEmitter->heard.size(), 1u);
    EXPECT_EQ(onWall->heard[0], emitter);
    EXPECT_EQ(onEmitter->heard[0], wall);
    EXPECT_NEAR(particles[0].velocity.y, 0.15f, 1e-5f);
    EXPECT_NEAR(positions[0].y, 0.001f, 1e-5f) << "lifted by a hundredth of its size";
    for (int rising = 0; rising < 5; ++rising) {
        positions[0] += particles[0].velocity * kDt;
        Update();
    }
    EXPECT_EQ(onWall->heard.size(), 1u) << "leaving the face is no second bounce";
    EXPECT_NEAR(positions[0].y, 0.016f, 1e-5f);
}

TEST_F(WorldParticleColliderTest, AShowerSendsOneMessageToEachSidePerParticle) {
    ParticleMessageRecorder* onEmitter = Listen(*emitter);
    ParticleMessageRecorder* onWall = Listen(*wall);
    for (int i = 0; i < 100; ++i)
        Add(Vector3f(float(i % 10), -0.1f, float(i / 10)), Vector3f(0, -10, 0));
    Update();
    EXPECT_TRUE(onEmitter->heard.empty()) << "messages are off by default";
    collider->SetSendCollisionMessage(true);
    for (size_t i = 0; i < particles.size(); ++i) {
        particles[i].velocity = Vector3f(0, -10, 0);
        positions[i].y = -0.1f;
    }
    Update();
    ASSERT_EQ(onEmitter->heard.size(), 100u);
    ASSERT_EQ(onWall->heard.size(), 100u);
    for (size_t i = 0; i < 100; ++i) {
        EXPECT_EQ(onEmitter->heard[i], wall);
        EXPECT_EQ(onWall->heard[i], emitter);
    }
}

TEST_F(WorldParticleColliderTest, ReceiversThatEmptyTheArraysOrDestroyTheEmitter) {
    collider->SetSendCollisionMessage(true);
    ParticleMessageRecorder* onWall = Listen(*wall);
    for (int i = 0; i < 5; ++i)
        Add(Vector3f(float(i), -0.1f, 0), Vector3f(0, -10, 0));
    onWall->onMessage = [&] {
        particles.clear();
        positions.clear();
    };
    Update();
    EXPECT_EQ(onWall->heard.size(), 1u) << "the loop stops at the new end";
    for (int i = 0; i < 5; ++i)
        Add(Vector3f(float(i), -0.1f, 0), Vector3f(0, -10, 0));
    // A script's immediate destruction of the emitter is refused during the loop.
    const int emitterID = emitter->GetInstanceID();
    bool deferred = false;
    onWall->onMessage = [&] {
        deferred = GetDisableImmediateDestruction();
        particles.pop_back();
        positions.pop_back();
        DestroyObjectMonoImmediate(PPtr<Object>(emitter), false);
    };
    onWall->heard.clear();
    testsupport::LogCapture log;
    Update();
    EXPECT_TRUE(log.Contains("Destroying object immediately is not permitted"));
    EXPECT_TRUE(deferred);
    EXPECT_NE(Object::IDToPointer(emitterID), nullptr);
    EXPECT_EQ(onWall->heard.size(), 3u) << "1 and 2 bounce, each message takes the last particle";
    EXPECT_EQ(particles.size(), 2u);
    EXPECT_FALSE(GetDisableImmediateDestruction()) << "as it was before the loop";
}

TEST_F(WorldParticleColliderTest, LocalSystemsCollideInTheWorldAndStayLocal) {
    // The emitter at (0, 5, 0), turned half about z: local +y is world -y.
    Transform& t = emitter->GetComponent<Transform>();
    t.SetRotation(Quaternionf(0, 0, 1, 0));
    t.SetLocalScale(Vector3f(3, 3, 3)); // no part in the space change
    info.useWorldSpace = false;
    // World (0, -0.1, 0) is local (0, 5.1, 0); world velocity (0, -10, 0) is local (0, 10, 0).
    Add(Vector3f(0, 5.1f, 0), Vector3f(0, 10, 0), 10.0f, 0.5f);
    collider->SetBounceFactor(1.0f);
    Update();
    EXPECT_NEAR(particles[0].velocity.y, -10.0f, 1e-3f) << "bounced up in the world, down locally";
    EXPECT_NEAR(positions[0].y, 5.0f - 0.005f, 1e-3f);
}

TEST_F(WorldParticleColliderTest, TheEmittersUpdateDrivesTheComponentOnItsObject) {
    TestEmitter* system = new TestEmitter();
    emitter->AddComponent(*system);
    system->SetUseWorldSpace(true);
    system->SetEmit(false);
    // A particle that moved through the wall's face this frame.
    system->Emit(Vector3f(0, -0.1f, 0), Vector3f(0, -10, 0), 0.5f, 10.0f,
                 ColorRGBA32(255, 255, 255, 255));
    system->UpdateParticleSystem();
    ASSERT_EQ(system->GetParticleCount(), 1);
    EXPECT_NEAR(system->GetParticles()[0].velocity.y, 5.0f, 1e-3f) << "bounced at half speed";
    EXPECT_NEAR(system->GetParticlePositions()[0].y, 0.005f, 1e-3f) << "put back on the face";
}
