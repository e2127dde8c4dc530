// The particle emitter: the frame's fixed order over the system's parts, the active list,
// timed and explicit emission with their limits, the emitter's motion in both spaces, the
// energies and the script records, the unit's generator and the stored form.
#include "ParticlesTestSupport.h"
#include "TestEmitter.h"

#include "core/GameObject.h"
#include "core/GameObjectUtility.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "core/math/Quaternion.h"
#include "core/math/Random.h"
#include "particles/ParticleAnimator.h"
#include "particles/ParticleRenderer.h"
#include "particles/WorldParticleCollider.h"
#include "serialize/TransferFlags.h"
#include "settings/TimeManager.h"
#include "support/LogCapture.h"
#include "support/StoredObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

using Kelvo::GameObject;

// What the recording colliders saw: each call written into the journal as
// "<object>:collider", and onCollide run with the object.
struct ColliderRecord {
    struct Call {
        // The addresses show that the collider was given the emitter's own arrays and info and not
        // copies of them.
        ParticlePositionArray* positions;
        ParticleArray* particles;
        PrivateParticleInfo* info;
        size_t count;
        // Taken by value at the time of the call, because the emitter goes on changing its info in
        // later frames while the tests look at this one.
        PrivateParticleInfo copy;
        SInt32 firstEnergy;
    };

    bool collider = false; // the colliders take their frames while this is on
    std::function<void(GameObject&)> onCollide;
    std::vector<Call> calls;
    std::vector<std::string> journal;
};

} // namespace

// A world collider that records the frames the emitter hands it instead of casting rays.
class RecordingCollider : public WorldParticleCollider {
    REGISTER_DERIVED_CLASS(RecordingCollider, WorldParticleCollider, 981)
public:
    ColliderRecord* record = nullptr;
    // Does not call the base class, so particles are left untouched. Without a record, or with the
    // recording switched off, it returns before asking for its object.
    void UpdateParticleCollider(ParticlePositionArray& positions, ParticleArray& particles,
                                PrivateParticleInfo& info) override {
        if (!record || !record->collider)
            return;
        GameObject& go = GetGameObject();
        // The journal and the call are written before onCollide runs, so an object that the
        // callback deactivates still appears in the record.
        record->journal.push_back(go.GetName() + ":collider");
        record->calls.push_back({&positions, &particles, &info, particles.size(), info,
                                 particles.empty() ? 0 : particles[0].energy});
        if (record->onCollide)
            record->onCollide(go);
    }
};

// Both classes stand outside the unnamed namespaces. The animator tests use TestEmitter as well
// and do not expand this macro themselves.
IMPLEMENT_CLASS(TestEmitter)
IMPLEMENT_CLASS(RecordingCollider)

namespace {

// A quarter turn about +y: x goes to -z, z to x.
Quaternionf QuarterTurnAboutY() {
    // Half of 90 degrees is 45, whose sine and cosine are both the square root of 0.5: the sine
    // goes to y, the cosine to w.
    return Quaternionf(0, std::sqrt(0.5f), 0, std::sqrt(0.5f));
}

// Tests here run through the real update of the active list, and a recording collider on the same
// object as the emitter reports what a frame handed over. The emitters of earlier cases in a loop
// stay on the list unless the test deactivates them.
class ParticleEmitterTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetManagerPtrInContext(ManagerContext::kTimeManager, &m_Time);
        // With a capture rate set, TimeManager::Update steps by 1/60 s whatever the real time
        // between calls, which the counts and energies below rely on.
        m_Time.m_CaptureFramerate = 60;
    }
    void TearDown() override {
        // Plain pointers, destroyed one by one: a test must deactivate its objects and leave the
        // destroying to this loop.
        for (GameObject* go : m_Objects)
            DestroyObject(go);
        SetManagerPtrInContext(ManagerContext::kTimeManager, nullptr);
    }

    // An emitter on an active object of that name at the position, with its defaults, beside a
    // recording world collider.
    TestEmitter& MakeEmitter(const std::string& name = "Emitter",
                             const Vector3f& position = Vector3f(0, 0, 0), bool active = true) {
        GameObject& go = CreateGameObject(name, "Transform", nullptr);
        m_Objects.push_back(&go);
        go.GetComponent<Transform>().SetPosition(position);
        // Deactivated before the components are added, so the emitter does not enter the active
        // list on being attached.
        if (!active)
            go.Deactivate();
        RecordingCollider* collider = new RecordingCollider();
        // The record belongs to the fixture and outlives the collider, which is destroyed with its
        // object in TearDown.
        collider->record = &m_Parts;
        go.AddComponent(*collider);
        TestEmitter* emitter = new TestEmitter();
        go.AddComponent(*emitter);
        return *emitter;
    }
    // One frame at a steady 60 per second: time, then the particle phase.
    void Frame(int count = 1) {
        for (int i = 0; i < count; ++i) {
            m_Time.Update();
            ParticleEmitter::UpdateAllParticleSystems();
        }
    }
    // The names of the active list's systems in walk order, of this test's objects only.
    std::vector<std::string> ActiveNames() {
        std::vector<std::string> names;
        for (ParticleEmitter::EmitterListNode& node : gActiveEmitters)
            if (ParticleEmitter* e = node.GetData())
                names.push_back(e->GetGameObject().GetName());
        return names;
    }

    TimeManager m_Time;
    ColliderRecord m_Parts;
    std::vector<GameObject*> m_Objects;
};

// ---- Frame order ----

TEST_F(ParticleEmitterTest, OneUpdateFillsTheInfoEmitsThenCallsAnimatorColliderAndRenderer) {
    m_Parts.collider = true;
    TestEmitter& e = MakeEmitter("A");
    GameObject& go = e.GetGameObject();
    ParticleAnimator* animator = new ParticleAnimator();
    go.AddComponent(*animator);
    animator->SetSizeGrow(0.5f);
    ParticleRenderer* renderer = new ParticleRenderer();
    go.AddComponent(*renderer);
    e.SetMaxSize(0.7f);
    e.SetMinSize(0.2f);
    e.SetMaxEnergy(4.5f);
    e.SetUseWorldSpace(false);
    // 600 a second make ten particles in a frame of 1/60 s, enough for the count to be above 5.
    e.SetMinEmission(600);
    e.SetMaxEmission(600);
    ASSERT_FALSE(renderer->IsInUpdateList());
    // Starts as true, so the check further down also fails if the callback does not run at all.
    bool rendererJoinedBeforeCollider = true;
    m_Parts.onCollide = [&](GameObject&) {
        rendererJoinedBeforeCollider = renderer->IsInUpdateList();
    };
    Frame();
    ASSERT_EQ(m_Parts.journal, (std::vector<std::string>{"A:collider"}));
    const ColliderRecord::Call& c = m_Parts.calls[0];
    EXPECT_EQ(c.positions, &e.GetParticlePositions());
    EXPECT_EQ(c.particles, &e.GetParticles());
    EXPECT_EQ(c.info, &e.GetPrivateInfo());
    EXPECT_EQ(c.count, size_t(e.GetParticleCount())) << "emitted before the collider ran";
    EXPECT_GT(c.count, 5u);
    // The animator aged the new particles before the collider saw them, and raised the size.
    EXPECT_EQ(c.firstEnergy, SecondsToEnergy(4.5f) - SecondsToEnergy(m_Time.GetDeltaTime()));
    const PrivateParticleInfo& info = c.copy;
    EXPECT_EQ(info.maxEmitterParticleSize, 0.7f);
    // 0.7 + 0.5 x 4.5 = 2.95: the animator adds the growth over the longest life to the size the
    // emitter entered in the same frame.
    EXPECT_FLOAT_EQ(info.maxParticleSize, 0.7f + 0.5f * 4.5f);
    EXPECT_EQ(info.maxEnergy, 4.5f);
    EXPECT_FALSE(info.useWorldSpace);
    EXPECT_TRUE(info.hadEverEmitted);
    EXPECT_TRUE(info.isEmitting);
    // The renderer joins the update list last.
    EXPECT_FALSE(rendererJoinedBeforeCollider);
    EXPECT_TRUE(renderer->IsInUpdateList());

    // With emission off the flag of the frame follows, the history stays.
    e.SetEmit(false);
    m_Parts.calls.clear();
    Frame();
    ASSERT_EQ(m_Parts.calls.size(), 1u);
    EXPECT_FALSE(m_Parts.calls[0].copy.isEmitting);
    EXPECT_TRUE(m_Parts.calls[0].copy.hadEverEmitted);
    // The particles live 4.5 s, so none dies in this frame and an unchanged count means that none
    // was added.
    EXPECT_EQ(m_Parts.calls[0].count, size_t(e.GetParticleCount())) << "nothing emitted";
}

TEST_F(ParticleEmitterTest, AnInactiveEmitterDoesNothing) {
    m_Parts.collider = true;
    TestEmitter& e = MakeEmitter("A", Vector3f(0, 0, 0), false);
    EXPECT_FALSE(e.IsInActiveList());
    Frame();
    // The walk does not reach an emitter that is not on the list. The direct call does, so the
    // update has to check the state itself.
    e.UpdateParticleSystem();
    EXPECT_TRUE(m_Parts.journal.empty());
    EXPECT_EQ(e.GetParticleCount(), 0);
    EXPECT_FALSE(e.GetPrivateInfo().hadEverEmitted);
}

TEST_F(ParticleEmitterTest, NewMembersOfTheActiveListGoToTheEnd) {
    TestEmitter& a = MakeEmitter("A");
    MakeEmitter("B");
    MakeEmitter("C");
    EXPECT_EQ(ActiveNames(), (std::vector<std::string>{"A", "B", "C"}));
    a.GetGameObject().Deactivate();
    EXPECT_FALSE(a.IsInActiveList());
    EXPECT_EQ(ActiveNames(), (std::vector<std::string>{"B", "C"}));
    a.GetGameObject().Activate();
    // A returning emitter does not get its old place back. The frame below shows that the updates
    // follow this same order.
    EXPECT_EQ(ActiveNames(), (std::vector<std::string>{"B", "C", "A"}));
    m_Parts.collider = true;
    Frame();
    EXPECT_EQ(m_Parts.journal,
              (std::vector<std::string>{"B:collider", "C:collider", "A:collider"}));
}

// The operations that bring the membership up to date, on an object that went inactive behind
// the emitter's back; on an active object each keeps the one membership.
TEST_F(ParticleEmitterTest, TheActiveListFollowsTheObjectsStateThroughEachOperation) {
    const struct {
        const char* name;
        std::function<void(TestEmitter&)> call;
    } operations[] = {
        {"SetEmit", [](TestEmitter& e) { e.SetEmit(!e.IsEmitting()); }},
        {"ClearParticles", [](TestEmitter& e) { e.ClearParticles(); }},
        {"one-particle Emit",
         [](TestEmitter& e) {
             e.Emit(Vector3f(0, 0, 0), Vector3f(0, 0, 0), 1.0f, 1.0f,
                    ColorRGBA32(255, 255, 255, 255));
         }},
        {"AwakeFromLoad", [](TestEmitter& e) { e.AwakeFromLoad(true); }},
    };
    for (const auto& op : operations) {
        TestEmitter& e = MakeEmitter(op.name);
        op.call(e);
        EXPECT_TRUE(e.IsInActiveList()) << op.name;
        const std::vector<std::string> names = ActiveNames();
        // Objects are named after their operation, so a second membership would show as a count of
        // 2.
        EXPECT_EQ(std::count(names.begin(), names.end(), op.name), 1) << op.name;
        // Clears the active state without telling the components. The emitter is still on the list
        // at this point, and the operation has to notice and take it off.
        Kelvo::ClearActiveBitHack(e.GetGameObject());
        op.call(e);
        EXPECT_FALSE(e.IsInActiveList()) << op.name;
    }
}

TEST_F(ParticleEmitterTest, AnEmitterLeavingTheListDuringAnUpdateDoesNotBreakTheWalk) {
    m_Parts.collider = true;
    TestEmitter& a = MakeEmitter("A");
    TestEmitter& b = MakeEmitter("B");
    MakeEmitter("C");
    // A leaves during its own update.
    m_Parts.onCollide = [&](GameObject& go) {
        if (&go == &a.GetGameObject())
            go.Deactivate();
    };
    Frame();
    EXPECT_EQ(m_Parts.journal,
              (std::vector<std::string>{"A:collider", "B:collider", "C:collider"}));
    // B takes C out of the list during its update: the walk ends without it.
    m_Parts.journal.clear();
    m_Parts.onCollide = [&](GameObject& go) {
        // MakeEmitter appends in order of creation, so index 2 is C. A walk that had fetched the
        // node after B before updating B would now go on with C.
        if (&go == &b.GetGameObject())
            m_Objects[2]->Deactivate();
    };
    Frame();
    // A is missing as well, since it is still inactive from the first part.
    EXPECT_EQ(m_Parts.journal, (std::vector<std::string>{"B:collider"}));
}

// ---- Emission ----

TEST_F(ParticleEmitterTest, WithoutAnAnimatorAContinuousEmitterFillsItsReserveAndStops) {
    TestEmitter& e = MakeEmitter();
    e.SetMaxEnergy(3.0f);
    e.SetMinEmission(50.0f);
    e.SetMaxEmission(50.0f);
    Frame(5);
    ASSERT_GT(e.GetParticleCount(), 0);
    // A copy, not a reference, so that it can be compared with the state 600 frames later.
    const Particle first = e.GetParticles()[0];
    const Vector3f firstPosition = e.GetParticlePositions()[0];
    Frame(600);
    // 600 frames at 50 a second would add 500 particles. Nothing dies without an animator, so the
    // count rises to the reserve of 151 and stays there, and the arrays do not grow past it.
    EXPECT_EQ(e.GetParticleCount(), 3 * 50 + 1);
    EXPECT_EQ(e.GetParticles().capacity(), 151u);
    // Nothing ages or moves.
    EXPECT_EQ(e.GetParticles()[0].energy, first.energy);
    EXPECT_EQ(e.GetParticlePositions()[0], firstPosition);
}

TEST_F(ParticleEmitterTest, HalfAParticleASecondEmitsOneEveryTwoSeconds) {
    TestEmitter& e = MakeEmitter();
    e.SetMaxEnergy(100.0f); // room for them all
    e.SetMinEmission(0.5f);
    e.SetMaxEmission(0.5f);
    std::vector<int> emittedAt;
    // At half a particle a second one is due after 120 frames, so the fifth comes around frame
    // 600; ten more frames leave room for rounding in the carried fraction.
    for (int frame = 1; frame <= 610; ++frame) {
        const int before = e.GetParticleCount();
        Frame();
        EXPECT_LE(e.GetParticleCount() - before, 1);
        if (e.GetParticleCount() > before)
            emittedAt.push_back(frame);
    }
    ASSERT_EQ(emittedAt.size(), 5u);
    // Starting from 0 also measures the first gap: the first particle takes the full two seconds
    // and does not appear at once.
    int previous = 0;
    for (int frame : emittedAt) {
        EXPECT_NEAR(frame - previous, 120, 1);
        previous = frame;
    }
}

TEST_F(ParticleEmitterTest, AOneShotEmitterFiresOnlyIntoAnEmptyStore) {
    TestEmitter& e = MakeEmitter();
    e.SetOneShot(true);
    e.SetMinEmission(9.6f);
    e.SetMaxEmission(9.6f);
    Frame();
    EXPECT_EQ(e.GetParticleCount(), 10) << "RoundfToInt(9.6)";
    // No draw while particles live.
    const int seed = ParticleEmitter::GetRand().GetSeed();
    Frame(3);
    EXPECT_EQ(e.GetParticleCount(), 10);
    EXPECT_EQ(ParticleEmitter::GetRand().GetSeed(), seed);
    // Once the store is empty it fires again...
    e.ClearParticles();
    Frame();
    EXPECT_EQ(e.GetParticleCount(), 10);
    // ...unless an animator is about to destroy the finished system (here no delayed call
    // takes it).
    ParticleAnimator* animator = new ParticleAnimator();
    e.GetGameObject().AddComponent(*animator);
    animator->SetAutodestruct(true);
    // The ten particles of the last burst are still in the store, so the newly armed animator sees
    // them and moves on to state 2. That state, together with the empty store, holds back the next
    // burst.
    Frame();
    ASSERT_EQ(animator->GetAutodestructState(), ParticleAnimator::kAutodestructSeen);
    e.ClearParticles();
    Frame(3);
    EXPECT_EQ(e.GetParticleCount(), 0);
    // Switching autodestruct off releases the block, and the empty store is filled again in the
    // next frame.
    animator->SetAutodestruct(false);
    Frame();
    EXPECT_EQ(e.GetParticleCount(), 10);
}

TEST_F(ParticleEmitterTest, ExplicitEmissionStopsAtTheLimit) {
    TestEmitter& e = MakeEmitter();
    e.SetEmit(false);
    e.Emit(100000);
    EXPECT_EQ(e.GetParticleCount(), kMaxParticleCount);
    // A single entry of 0: the request was set up in one go, starting at slot 0, and cut to what
    // fits.
    EXPECT_EQ(e.firsts, (std::vector<int>{0}));
    e.Emit(Vector3f(1, 2, 3), Vector3f(0, 0, 0), 1.0f, 1.0f, ColorRGBA32(255, 0, 0, 255));
    e.Emit(INT_MAX);
    EXPECT_EQ(e.GetParticleCount(), kMaxParticleCount);
    EXPECT_EQ(e.firsts.size(), 1u) << "a full store sets nothing up";

    // A count of 0 or less does nothing; one that would overflow the sum fills up.
    e.ClearParticles();
    e.Emit(3);
    for (int count : {0, -5, INT_MIN}) {
        e.Emit(count);
        EXPECT_EQ(e.GetParticleCount(), 3) << count;
    }
    e.Emit(INT_MAX);
    EXPECT_EQ(e.GetParticleCount(), kMaxParticleCount);
    // The last emission was set up from slot 3, behind the particles already there.
    EXPECT_EQ(e.firsts.back(), 3);
}

// Emitting one at a time grows both arrays geometrically up to the limit, not by one each call.
TEST_F(ParticleEmitterTest, ExplicitEmissionGrowsTheCapacityGeometrically) {
    TestEmitter& e = MakeEmitter();
    e.SetEmit(false);
    std::vector<size_t> capacities;
    size_t last = e.GetParticles().capacity();
    for (int i = 0; i < kMaxParticleCount; ++i) {
        e.Emit(1);
        ASSERT_EQ(e.GetParticleCount(), i + 1);
        const size_t now = e.GetParticles().capacity();
        if (now != last)
            capacities.push_back(now);
        last = now;
        // Positions and particles have to grow in step, so the capacities are compared after each
        // call.
        ASSERT_EQ(e.GetParticlePositions().capacity(), now) << i;
    }
    // The sizes double from 1 to 8192. The next doubling would be 16384, above the limit of 16250,
    // so the last step stops at the limit.
    EXPECT_EQ(capacities, (std::vector<size_t>{1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192,
                                               size_t(kMaxParticleCount)}));
    e.Emit(1);
    EXPECT_EQ(e.GetParticleCount(), kMaxParticleCount);
    EXPECT_EQ(e.GetParticles().capacity(), size_t(kMaxParticleCount)) << "never past the limit";

    // A count beyond twice the capacity takes what it needs; the next growth doubles that.
    TestEmitter& other = MakeEmitter("B");
    other.SetEmit(false);
    other.Emit(3);
    other.Emit(100);
    // From a capacity of 3 doubling gives 6, too little for 3 + 100, so exactly 103 is taken. The
    // single particle after that doubles it to 206.
    EXPECT_EQ(other.GetParticles().capacity(), 103u);
    other.Emit(1);
    EXPECT_EQ(other.GetParticles().capacity(), 206u);
}

TEST_F(ParticleEmitterTest, TheOneParticleEmitAppendsItAsGiven) {
    TestEmitter& e = MakeEmitter("A", Vector3f(5, 5, 5));
    e.SetEmit(false);
    e.Emit(Vector3f(1, 2, 3), Vector3f(4, 5, 6), 0.5f, 2.0f, ColorRGBA32(10, 20, 30, 40));
    ASSERT_EQ(e.GetParticleCount(), 1);
    const Particle& p = e.GetParticles()[0];
    EXPECT_EQ(e.GetParticlePositions()[0], Vector3f(1, 2, 3)) << "no transform";
    EXPECT_EQ(p.velocity, Vector3f(4, 5, 6));
    EXPECT_EQ(p.size, 0.5f);
    // Two seconds are 2048 units; this way of emitting stores one more.
    EXPECT_EQ(p.energy, 2049);
    EXPECT_EQ(p.color.GetWord(), ColorRGBA32(10, 20, 30, 40).GetWord());
    EXPECT_TRUE(e.GetPrivateInfo().aabb.IsEmpty()) << "no bounds update";
    // The particle is written directly and does not go through the set-up that timed emission and
    // Emit(count) use, so nothing is recorded.
    EXPECT_TRUE(e.firsts.empty());
}

TEST_F(ParticleEmitterTest, TheReserveIsCappedAndNeverLowered) {
    const float nan = std::numeric_limits<float>::quiet_NaN(),
                inf = std::numeric_limits<float>::infinity();
    const struct {
        // A continuous emitter reserves the whole part of longest life times highest rate, plus
        // one: 3 x 50 + 1 = 151, and 0.5 x 1 gives 0 + 1 = 1. Products that are infinite or not a
        // number end at the limit.
        float maxEnergy, maxEmission;
        bool oneShot;
        size_t capacity;
    } cases[] = {
        {3, 50, false, 151},          {0.5f, 1, false, 1},
        {0.5f, -3, false, 0},  // trunc(-1.5) + 1 = 0
        {1, -3, false, 16250}, // -2: negative, capped as unsigned
        {1e30f, 1e30f, false, 16250}, {inf, 1, false, 16250},
        {nan, 1, false, 16250},       {1, 10.5f, true, 11},
        {1, -3, true, 16250},         {1, 1e20f, true, 16250},
        {1, nan, true, 16250},
    };
    for (const auto& c : cases) {
        TestEmitter& e = MakeEmitter();
        e.SetMaxEnergy(c.maxEnergy);
        e.SetMinEmission(0);
        e.SetMaxEmission(c.maxEmission);
        e.SetOneShot(c.oneShot);
        Frame();
        EXPECT_EQ(e.GetParticles().capacity(), c.capacity) << c.maxEnergy << " x " << c.maxEmission;
        EXPECT_EQ(e.GetParticlePositions().capacity(), c.capacity)
            << c.maxEnergy << " x " << c.maxEmission;
        EXPECT_LE(e.GetParticleCount(), kMaxParticleCount);
        // A smaller reserve later keeps what was made.
        e.SetMaxEnergy(0.01f);
        e.SetMaxEmission(1);
        Frame();
        // Not an equality: the case that reserved 0 now needs 0.01 x 1, cut to 0, plus one, and
        // grows to 1.
        EXPECT_GE(e.GetParticles().capacity(), c.capacity);
        // Takes the emitter off the list, so it does not go on emitting during the frames of the
        // later cases.
        e.GetGameObject().Deactivate();
    }
}

TEST_F(ParticleEmitterTest, HugeOrBrokenRatesSaturate) {
    const float nan = std::numeric_limits<float>::quiet_NaN(),
                inf = std::numeric_limits<float>::infinity();
    const struct {
        float rate;
        int count; // after one frame
    } cases[] = {
        {1e30f, kMaxParticleCount}, {inf, kMaxParticleCount}, {nan, 0}, {-1e30f, 0}, {-inf, 0}};
    for (const auto& c : cases) {
        TestEmitter& e = MakeEmitter();
        // For the positive rates an infinite life puts the reserve at the limit, so the count
        // shows how the rate itself is handled.
        e.SetMaxEnergy(inf);
        e.SetMinEmission(c.rate);
        e.SetMaxEmission(c.rate);
        Frame();
        EXPECT_EQ(e.GetParticleCount(), c.count) << c.rate;
        // A sound rate afterwards emits again: the carried fraction did not keep the bad value.
        e.ClearParticles();
        // 60 a second at 60 frames a second is one particle a frame. Leftovers of a huge rate
        // would make it more, a fraction that is not a number would make it none.
        e.SetMinEmission(60);
        e.SetMaxEmission(60);
        Frame();
        EXPECT_EQ(e.GetParticleCount(), 1) << c.rate;
        e.GetGameObject().Deactivate();
    }
}

// ---- Emitter motion ----

TEST_F(ParticleEmitterTest, WorldSpaceOffsetsCarryTheEmittersMotion) {
    TestEmitter& e = MakeEmitter("A", Vector3f(1, 0, 0));
    Transform& t = e.GetGameObject().GetComponent<Transform>();
    t.SetRotation(QuarterTurnAboutY());
    // Ten particles a frame, so both frames set up an emission and record an offset.
    e.SetMinEmission(600);
    e.SetMaxEmission(600);
    e.SetLocalVelocity(Vector3f(1, 0, 0));
    e.SetWorldVelocity(Vector3f(0, 2, 0));
    e.SetEmitterVelocityScale(0.05f);
    Frame();
    ASSERT_EQ(e.offsets.size(), 1u);
    // The local x axis turned a quarter about y is -z; the first emission shows no motion.
    EXPECT_NEAR(e.offsets[0].x, 0.0f, 1e-5f);
    EXPECT_NEAR(e.offsets[0].y, 2.0f, 1e-5f);
    EXPECT_NEAR(e.offsets[0].z, -1.0f, 1e-5f);
    t.SetPosition(Vector3f(1.5f, 0, 1));
    Frame();
    ASSERT_EQ(e.offsets.size(), 2u);
    // The move is turned into a speed by the inverse delta: 0.5 along x is 30 a second, and scaled
    // by 0.05 that is 1.5. Along z it is 60 x 0.05 = 3, added to the -1 of the turned local
    // velocity.
    const float scale = m_Time.GetInvDeltaTime() * 0.05f;
    EXPECT_NEAR(e.offsets[1].x, 0.5f * scale, 1e-4f);
    EXPECT_NEAR(e.offsets[1].y, 2.0f, 1e-5f);
    EXPECT_NEAR(e.offsets[1].z, -1.0f + 1.0f * scale, 1e-4f);
    EXPECT_EQ(e.GetEmitterPos(), Vector3f(1.5f, 0, 1));
    EXPECT_EQ(e.GetPrevEmitterPos(), Vector3f(1, 0, 0));
}

TEST_F(ParticleEmitterTest, TheFirstEmissionAfterCreationSetEmitOrActivationShowsNoMotion) {
    const struct {
        const char* when;
        std::function<void(TestEmitter&, Transform&)> between; // before the checked frame
    } cases[] = {
        {"creation", [](TestEmitter&, Transform& t) { t.SetPosition(Vector3f(7, 0, 0)); }},
        {"SetEmit",
         [](TestEmitter& e, Transform& t) {
             e.SetEmit(false);
             t.SetPosition(Vector3f(7, 0, 0));
             e.SetEmit(true);
         }},
        {"activation",
         [](TestEmitter& e, Transform& t) {
             e.GetGameObject().Deactivate();
             t.SetPosition(Vector3f(7, 0, 0));
             e.GetGameObject().Activate();
         }},
    };
    for (const auto& c : cases) {
        // Made inactive so that the rates and the scale are in place before the emitter first
        // joins the list.
        TestEmitter& e = MakeEmitter(c.when, Vector3f(0, 0, 0), false);
        Transform& t = e.GetGameObject().GetComponent<Transform>();
        e.SetMinEmission(600);
        e.SetMaxEmission(600);
        e.SetEmitterVelocityScale(1.0f);
        e.GetGameObject().Activate();
        // The other two need an earlier emission, so that there is a previous position which has
        // to be forgotten. For "creation" the checked frame must be the first one.
        if (std::string(c.when) != "creation")
            Frame();
        c.between(e, t);
        e.offsets.clear();
        Frame();
        ASSERT_EQ(e.offsets.size(), 1u) << c.when;
        // Counting the move from 0 to 7 as motion would give 7 x 60 = 420 along x.
        EXPECT_EQ(e.offsets[0], Vector3f(0, 0, 0)) << c.when;
        // The next move shows.
        t.SetPosition(Vector3f(8, 0, 0));
        Frame();
        // One unit in a frame is about 60 a second, well above the limit of 1.
        EXPECT_GT(e.offsets.back().x, 1.0f) << c.when;
    }
}

TEST_F(ParticleEmitterTest, LocalSpaceOffsetsAreInTheTransformsSpace) {
    TestEmitter& e = MakeEmitter("A", Vector3f(3, 4, 5));
    Transform& t = e.GetGameObject().GetComponent<Transform>();
    e.SetMinEmission(600);
    e.SetMaxEmission(600);
    Frame();
    ASSERT_GT(e.GetParticleCount(), 0);
    const Vector3f kept = e.GetParticlePositions()[0];
    // Switching world space off keeps the particles where they are.
    e.SetUseWorldSpace(false);
    EXPECT_EQ(e.GetParticlePositions()[0], kept);
    t.SetRotation(QuarterTurnAboutY());
    e.SetLocalVelocity(Vector3f(0, 1, 0));
    e.SetWorldVelocity(Vector3f(1, 0, 0));
    // A large move that must leave no trace in the offset: in local space the emitter's position
    // is held at the origin.
    t.SetPosition(Vector3f(9, 9, 9));
    Frame();
    EXPECT_EQ(e.GetEmitterPos(), Vector3f(0, 0, 0));
    EXPECT_EQ(e.GetPrevEmitterPos(), Vector3f(0, 0, 0));
    ASSERT_EQ(e.offsets.size(), 2u);
    // World +x seen from an object turned a quarter about y is its +z.
    EXPECT_NEAR(e.offsets[1].x, 0.0f, 1e-5f);
    EXPECT_NEAR(e.offsets[1].y, 1.0f, 1e-5f);
    EXPECT_NEAR(e.offsets[1].z, 1.0f, 1e-5f);
    // A reset in local space has to give the origin again and not the transform's (9, 9, 9).
    e.ResetEmitterPos();
    EXPECT_EQ(e.GetEmitterPos(), Vector3f(0, 0, 0));
}

// ---- Energies and script records ----

TEST(ParticleEnergy, SecondsToEnergyTable) {
    const struct {
        float seconds;
        // Fractions are cut toward zero on both sides: 0.0009 x 1024 = 0.92 gives 0, and so does
        // its negative. 1048574 seconds still convert by multiplication, to 1073739776; from
        // 1048575 on the result is 0x7ffffffe with the sign of the input, and NaN gives 0.
        SInt32 energy;
    } cases[] = {
        {1.0f, 1024},
        {0.5f, 512},
        {0.0009f, 0},
        {-0.0009f, 0},
        {-1.5f, -1536},
        {1048574.0f, 1048574 * 1024},
        {1048575.0f, 0x7ffffffe},
        {1e30f, 0x7ffffffe},
        {std::numeric_limits<float>::infinity(), 0x7ffffffe},
        {-1048574.0f, -1048574 * 1024},
        {-1048575.0f, -0x7ffffffe},
        {-1e30f, -0x7ffffffe},
        {-std::numeric_limits<float>::infinity(), -0x7ffffffe},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SecondsToEnergy(c.seconds), c.energy) << c.seconds;
    EXPECT_EQ(EnergyToSeconds(1536), 1.5f);
}

TEST_F(ParticleEmitterTest, ReadingParticlesOutOfBoundsCopiesNothing) {
    TestEmitter& e = MakeEmitter();
    e.SetEmit(false);
    e.point = Vector3f(1, 2, 3);
    e.SetMaxEnergy(2.5f);
    e.Emit(4);
    SimpleParticle out[4];
    const struct {
        // The range is valid when it ends at or before the count of 4: {3, 2} ends at 5. For {1,
        // INT_MAX} the sum of both passes the largest integer, so the check must not rely on a
        // plain addition.
        int first, count;
    } bad[] = {{-1, 1}, {0, 5}, {3, 2}, {4, 1}, {1, INT_MAX}, {INT_MAX, 1}, {0, -1}};
    for (const auto& c : bad) {
        testsupport::LogCapture log;
        for (SimpleParticle& s : out)
            s.size = -7.0f;
        e.ReadParticles(out, c.first, c.count);
        EXPECT_TRUE(log.Contains("Reading out of bounds particles")) << c.first << " " << c.count;
        for (const SimpleParticle& s : out)
            EXPECT_EQ(s.size, -7.0f) << c.first << " " << c.count;
    }
    testsupport::LogCapture log;
    e.GetParticles()[3].color = ColorRGBA32(255, 0, 51, 255);
    // Reads slots 2 and 3, so out[1] is the particle whose colour was changed above. Its blue of
    // 51 comes back as 51 / 255 = 0.2, and its energy in seconds.
    e.ReadParticles(out, 2, 2);
    EXPECT_EQ(log.All(), "");
    EXPECT_EQ(out[1].position, Vector3f(1, 2, 3));
    EXPECT_EQ(out[1].energy, 2.5f);
    EXPECT_EQ(out[1].size, e.GetMinSize());
    EXPECT_FLOAT_EQ(out[1].color.b, 0.2f);
    e.ReadParticles(out, 4, 0);
    EXPECT_EQ(log.All(), "") << "an empty read at the end is in bounds";
}

TEST_F(ParticleEmitterTest, WritingParticlesKeepsTheLivingInOrderAndBoundsThemAll) {
    TestEmitter& e = MakeEmitter();
    e.SetEmit(false);
    e.Emit(7);
    std::vector<SimpleParticle> in(4);
    // The second and the third have no life left and are dropped, so the fourth record moves up to
    // slot 1. The seven particles from before are replaced, not added to.
    const float energies[4] = {1.0f, 0.0f, -3.0f, 0.5f};
    for (int i = 0; i < 4; ++i) {
        in[size_t(i)].position = Vector3f(float(i), float(-i), 0);
        in[size_t(i)].velocity = Vector3f(0, float(i), 0);
        in[size_t(i)].size = float(i + 1);
        in[size_t(i)].energy = energies[i];
        in[size_t(i)].color = ColorRGBAf(1, 0, 0, 1);
    }
    e.WriteParticles(in.data(), 4);
    ASSERT_EQ(e.GetParticleCount(), 2);
    EXPECT_EQ(e.GetParticlePositions()[0], Vector3f(0, 0, 0));
    EXPECT_EQ(e.GetParticlePositions()[1], Vector3f(3, -3, 0));
    EXPECT_EQ(e.GetParticles()[1].size, 4.0f);
    EXPECT_EQ(e.GetParticles()[1].energy, 512);
    EXPECT_EQ(e.GetParticles()[0].color.GetWord(), ColorRGBA32(255, 0, 0, 255).GetWord());
    // Every input position, kept or dropped, is in the bounds.
    EXPECT_EQ(e.GetPrivateInfo().aabb.GetMin(), Vector3f(0, -3, 0));
    EXPECT_EQ(e.GetPrivateInfo().aabb.GetMax(), Vector3f(3, 0, 0));

    // One more than fits: the surplus is left out and a message logged, while the rest is still
    // written.
    std::vector<SimpleParticle> many(kMaxParticleCount + 1, in[0]);
    testsupport::LogCapture log;
    e.WriteParticles(many.data(), int(many.size()));
    EXPECT_TRUE(log.Contains("You are assigning more than 16250 particles")) << log.All();
    EXPECT_EQ(e.GetParticleCount(), kMaxParticleCount);
    // A count of 0 empties the store, and the null pointer is accepted because nothing is read
    // from it.
    e.WriteParticles(nullptr, 0);
    EXPECT_EQ(e.GetParticleCount(), 0);
}

// ---- The unit's generator ----

TEST_F(ParticleEmitterTest, TheEmittersGeneratorStartsAtOneAndDrawsOncePerContinuousEmission) {
    // The generators are shared and other tests draw from them or seed them, so the start value is
    // compared through these globals and not through GetRand().
    EXPECT_EQ(particlestest::g_InitialEmitterSeed, 1);
    for (int seed : particlestest::g_InitialUnitSeeds)
        EXPECT_EQ(seed, 1) << "each unit's own generator";
    TestEmitter& e = MakeEmitter();
    e.SetMinEmission(0);
    e.SetMaxEmission(600);
    Rand& rand = ParticleEmitter::GetRand();
    rand.SetSeed(0);
    Rand mirror(0);
    Frame();
    // One draw picks the rate between the two limits, and the equal seeds afterwards show that
    // nothing else in the frame used the generator. A new emitter carries no fraction yet, so the
    // count is simply the whole part of rate times delta.
    const float rate = RangedRandom(mirror, 0.0f, 600.0f);
    EXPECT_EQ(rand.GetSeed(), mirror.GetSeed());
    EXPECT_EQ(e.GetParticleCount(), int(rate * m_Time.GetDeltaTime()));
}

// ---- Stored form ----

TEST_F(ParticleEmitterTest, StoredFormRoundTripsAtVersionTwo) {
    TestEmitter& a = MakeEmitter("A");
    a.SetEmit(false);
    a.SetMinSize(0.25f);
    a.SetMaxSize(0.75f);
    a.SetMinEnergy(1.5f);
    a.SetMaxEnergy(2.5f);
    a.SetMinEmission(11);
    a.SetMaxEmission(22);
    a.SetWorldVelocity(Vector3f(1, 2, 3));
    a.SetLocalVelocity(Vector3f(4, 5, 6));
    a.SetRndVelocity(Vector3f(7, 8, 9));
    a.SetEmitterVelocityScale(0.2f);
    a.SetTangentVelocity(Vector3f(-1, -2, -3));
    a.SetUseWorldSpace(false);
    a.SetOneShot(true);
    testsupport::StoredObject stored = testsupport::StoreObject(a);
    EXPECT_EQ(stored.tree.m_Version, 2);
    std::vector<std::string> names;
    for (const TypeTree& child : stored.tree.m_Children)
        names.push_back(child.m_Name);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "m_GameObject", "m_Emit", "minSize", "maxSize", "minEnergy", "maxEnergy",
                         "minEmission", "maxEmission", "worldVelocity", "localVelocity",
                         "rndVelocity", "emitterVelocityScale", "tangentVelocity",
                         "Simulate in Worldspace?", "m_OneShot"}));
    // Aligned after the emit flag: the game object reference, the flag and three bytes.
    EXPECT_TRUE(std::next(stored.tree.m_Children.begin())->m_MetaFlag & kAlignAfterFieldFlag);
    // The sum is 90 bytes: the reference, the aligned flag, six floats for sizes, energies and
    // emission, three vectors, the scale, the tangent vector and two bools without padding.
    EXPECT_EQ(stored.bytes.size(), 8u + 4u + 6 * 4u + 3 * 12u + 4u + 12u + 2u);
    // Offset 12 follows the 8 bytes of the reference and the 4 of the flag, so it holds minSize.
    // The bytes are stored big-endian.
    EXPECT_EQ(ReadBE32(&stored.bytes[12]), std::bit_cast<UInt32>(0.25f));

    TestEmitter b;
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, b));
    EXPECT_FALSE(b.IsEmitting());
    EXPECT_EQ(b.GetMinSize(), 0.25f);
    EXPECT_EQ(b.GetMaxSize(), 0.75f);
    EXPECT_EQ(b.GetMinEnergy(), 1.5f);
    EXPECT_EQ(b.GetMaxEnergy(), 2.5f);
    EXPECT_EQ(b.GetMinEmission(), 11.0f);
    EXPECT_EQ(b.GetMaxEmission(), 22.0f);
    EXPECT_EQ(b.GetWorldVelocity(), Vector3f(1, 2, 3));
    EXPECT_EQ(b.GetLocalVelocity(), Vector3f(4, 5, 6));
    EXPECT_EQ(b.GetRndVelocity(), Vector3f(7, 8, 9));
    EXPECT_EQ(b.GetEmitterVelocityScale(), 0.2f);
    EXPECT_EQ(b.GetTangentVelocity(), Vector3f(-1, -2, -3));
    EXPECT_FALSE(b.GetUseWorldSpace());
    EXPECT_TRUE(b.GetOneShot());

    // The first layout stored the velocity scale 40 times larger.
    stored.tree.m_Version = 1;
    TestEmitter c;
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, c));
    // The same bytes read as version 1: 0.2 / 40 = 0.005. The division depends on the version
    // alone, as the version 2 read above kept 0.2.
    EXPECT_FLOAT_EQ(c.GetEmitterVelocityScale(), 0.005f);
}

TEST_F(ParticleEmitterTest, AwakeningFromAFileForgetsTheHistoryAndAOneShotsParticles) {
    TestEmitter& e = MakeEmitter();
    e.SetOneShot(true);
    e.SetMinEmission(5);
    e.SetMaxEmission(5);
    Frame();
    ASSERT_EQ(e.GetParticleCount(), 5);
    ASSERT_TRUE(e.GetPrivateInfo().hadEverEmitted);
    // A one-shot fires only into an empty store, so dropping its particles here lets it burst
    // again after loading.
    e.AwakeFromLoad(true);
    EXPECT_EQ(e.GetParticleCount(), 0);
    EXPECT_FALSE(e.GetPrivateInfo().hadEverEmitted);
    EXPECT_TRUE(e.IsInActiveList());
    // A continuous emitter keeps its particles.
    TestEmitter& c = MakeEmitter("C");
    c.SetEmit(false);
    c.Emit(3);
    c.AwakeFromLoad(true);
    EXPECT_EQ(c.GetParticleCount(), 3);
}

} // namespace
