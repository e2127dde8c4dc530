// The physics manager: the library's start and end, the scenes it makes, its settings, the
// library callbacks, the fixed step with its write-back, the smoothing between steps and the
// scene's re-creation.
#include "PhysicsFixture.h"

#include "core/ManagerContext.h"
#include "core/MessageIdentifier.h"
#include "core/ObjectSerialize.h"
#include "serialize/TransferUtility.h"
#include "support/LogCapture.h"
#include "support/StoredObject.h"

#include <sdk/px/Cooking.h>
#include <sdk/px/Physics.h>
#include <sdk/sdkctl_px.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace {

constexpr float kTol = 1e-4f;

// Counts the transform notices of its game object, and whether the rigid body's handler was on
// when each arrived.
class NoticeSpy : public Kelvo::Component {
    // The test components have class IDs of their own, 1001 here and 1002 for the recorder,
    // because message handlers are registered by class ID.
    REGISTER_DERIVED_CLASS(NoticeSpy, Kelvo::Component, 1001)
public:
    static void InitializeClass() {
        Kelvo::GameObject::RegisterMessageHandler(GetClassIDStatic(), kTransformChanged, &OnChanged, "int");
    }
    static void OnChanged(void* receiver, int, MessageData&) {
        // The receiver arrives as a void pointer to an Object, so it has to be turned back into
        // that type before the cast down to the spy.
        NoticeSpy& spy = *static_cast<NoticeSpy*>(static_cast<Object*>(receiver));
        ++spy.notices;
        // The journal is shared by the spies and outlives them. A test that reads it must clear it
        // first, and its pointers serve for comparison only.
        journal.push_back(&spy);
        // Sampled inside the notice, because the manager switches the handler back on before
        // FixedUpdate returns and a later look would miss it.
        spy.bodyHandlerOn.push_back(Kelvo::GameObject::GetMessageHandler().HasMessageCallback(
            Rigidbody::GetClassIDStatic(), kTransformChanged.m_MessageID));
    }
    int notices = 0;
    std::vector<bool> bodyHandlerOn;
    // Every spy's notices in the order they came.
    inline static std::vector<const NoticeSpy*> journal;
};
IMPLEMENT_CLASS_HAS_INIT(NoticeSpy, &NoticeSpy::InitializeClass, nullptr)

NoticeSpy& AddSpy(Kelvo::GameObject& go) {
    NoticeSpy* spy = new NoticeSpy();
    go.AddComponent(*spy);
    return *spy;
}

// Looks in the handler table, which is kept per class: the answer holds for the rigid bodies as a
// whole and not for a single one.
bool BodyHandlerOn() {
    return Kelvo::GameObject::GetMessageHandler().HasMessageCallback(Rigidbody::GetClassIDStatic(),
                                                                       kTransformChanged.m_MessageID);
}

// A tolerance of 0 asks for equal values. A component that is not a number fails the check
// whatever the tolerance, which the gravity tests rely on.
void ExpectNear(const Vector3f& a, const Vector3f& b, float tolerance, const char* what) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

} // namespace

class PhysicsManagerTest : public PhysicsTest {};

// ---- Start and end ----

TEST(PhysicsManagerClass, FailuresAreLoggedStartUpGoesOnAndCleanupClearsAll) {
    // Runs without the fixture, because it takes the library down and the fixture's manager needs
    // it. After the first CleanupClass it uses only EXPECT checks: a failing ASSERT would return
    // at once and leave the later tests without a library.
    ASSERT_NE(GetDynamicsSDK(), nullptr) << "the class initialisation made the SDK";
    ASSERT_NE(GetDynamicsScene(), nullptr);
    ASSERT_NE(GetInactiveDynamicsScene(), nullptr);
    ASSERT_NE(GetDynamicsCooking(), nullptr);

    PhysicsManager::CleanupClass();
    EXPECT_EQ(GetDynamicsSDK(), nullptr);
    EXPECT_EQ(GetDynamicsScene(), nullptr);
    EXPECT_EQ(GetInactiveDynamicsScene(), nullptr);

    // Each failure switch is armed for the next attempt only. The two expected texts differ by one
    // space before the bracket, which tells the SDK's failure from that of the cooking library.
    struct Case {
        void (*fail)();
        const char* logged;
    } cases[] = {{&sdkctl_px_fail_next_sdk, "Couldn't load physics (Filename: PhysicsManager"},
                 {&sdkctl_px_fail_next_cooking, "Couldn't load physics  (Filename: PhysicsManager"}};
    for (const Case& c : cases) {
        testsupport::LogCapture log;
        c.fail();
        PhysicsManager::InitializeClass();
        // The library says why, then the manager's own line (a fatal mode that only logs).
        int found = 0;
        for (const testsupport::LogCapture::Entry& e : log.Entries())
            if (e.text.rfind(c.logged, 0) == 0) {
                // Counted and not just found, so that a message logged twice fails as well. Other
                // entries, such as the library's own reason, are allowed beside it.
                ++found;
                EXPECT_EQ(e.sink, kLogSinkError);
            }
        EXPECT_EQ(found, 1) << log.All();
        // A failed cooking library may leave other parts standing, so each case ends with a full
        // cleanup before the next start.
        PhysicsManager::CleanupClass();
    }

    // Without the library every physics component does nothing, and nothing crashes.
    sdkctl_px_fail_next_sdk();
    {
        // Keeps the expected error of this start out of the test's output; the scope ends as soon
        // as the start is over.
        testsupport::LogCapture quiet;
        PhysicsManager::InitializeClass();
    }
    // The same world as the fixture makes, put together by hand and without the wake-up call.
    TimeManager* time = new TimeManager();
    SetManagerPtrInContext(ManagerContext::kTimeManager, time);
    PhysicsManager* physics = static_cast<PhysicsManager*>(Object::Produce(PhysicsManager::GetClassIDStatic()));
    SetManagerPtrInContext(ManagerContext::kPhysicsManager, physics);
    physics->SetBounceThreshold(3.0f);
    // The setter's 3 is dropped and the getter answers 0, since the value would live in the SDK
    // and there is none.
    EXPECT_EQ(physics->GetBounceThreshold(), 0.0f);
    Kelvo::GameObject* go = new Kelvo::GameObject();
    Transform* t = new Transform();
    t->Reset();
    go->AddComponent(*t);
    Rigidbody* body = new Rigidbody();
    body->Reset();
    go->AddComponent(*body);
    // Without a scene there is no actor. The calls that follow must each cope with that: setters
    // do nothing, the mass reads 0 although 3 was just set, and the two switches answer true.
    EXPECT_EQ(body->GetActor(), nullptr);
    body->AddForce(Vector3f(1, 0, 0), 0);
    body->SetMass(3.0f);
    body->SetPosition(Vector3f(1, 2, 3));
    EXPECT_EQ(body->GetMass(), 0.0f);
    EXPECT_TRUE(body->GetDetectCollisions());
    EXPECT_TRUE(body->GetUseConeFriction());
    // Storing must work without an actor too; the result itself is not looked at.
    testsupport::StoredObject stored = testsupport::StoreObject(*body);
    physics->FixedUpdate();
    physics->DynamicUpdate();
    physics->RecreateScene();
    // The same order as in the fixture: objects first, then the slots, then the manager and the
    // clock.
    DestroyObject(go);
    SetManagerPtrInContext(ManagerContext::kPhysicsManager, nullptr);
    SetManagerPtrInContext(ManagerContext::kTimeManager, nullptr);
    DestroyObject(physics);
    DestroyObject(time);
    PhysicsManager::CleanupClass();

    // Puts the library back, since the later tests share these globals and do not start it
    // themselves.
    PhysicsManager::InitializeClass();
    EXPECT_NE(GetDynamicsSDK(), nullptr);
    EXPECT_NE(GetDynamicsScene(), nullptr);
    EXPECT_NE(GetInactiveDynamicsScene(), nullptr);
    EXPECT_NE(GetDynamicsCooking(), nullptr);
}

TEST_F(PhysicsManagerTest, TheActiveSceneHasGravityReportFlagsGroupsAndMaterials) {
    px::Scene& scene = *GetDynamicsScene();
    EXPECT_FLOAT_EQ(scene.getGravity().y, -9.81f);
    // The flags of a pair of actor groups are the two groups' own flags joined by OR: groups 0 and
    // 1 give 0 | 6 = 6, groups 1 and 2 give 6 | 14 = 14, and group 0 with itself gives 0.
    const px::u32 F[3] = {0, 6, 14};
    for (px::u16 i = 0; i < 3; ++i)
        for (px::u16 j = 0; j < 3; ++j)
            EXPECT_EQ(scene.getActorGroupPairFlags(i, j), F[i] | F[j]) << i << " " << j;
    // Group 3 ignores itself but still collides with its neighbour, so the exception covers a
    // single pair and not the whole group.
    EXPECT_FALSE(scene.getGroupCollisionFlag(3, 3));
    EXPECT_TRUE(scene.getGroupCollisionFlag(3, 4));
    ASSERT_NE(scene.getMaterialFromIndex(1), nullptr);
    ASSERT_NE(scene.getMaterialFromIndex(2), nullptr);
    EXPECT_EQ(scene.getMaterialFromIndex(1)->getFlags(), 0u);
    EXPECT_EQ(scene.getMaterialFromIndex(2)->getFlags(), px::u32(px::kMaterialDisableFriction));
    EXPECT_FLOAT_EQ(scene.getMaterialFromIndex(0)->getDynamicFriction(), 0.6f) << "the built-in default";
    EXPECT_FLOAT_EQ(scene.getMaterialFromIndex(0)->getStaticFriction(), 0.6f);
    // The inactive scene gets nothing of it.
    EXPECT_FLOAT_EQ(GetInactiveDynamicsScene()->getGravity().y, 0.0f);
    // Without materials 1 and 2 of its own, the inactive scene must not be used with the indices
    // of the active one.
    EXPECT_EQ(GetInactiveDynamicsScene()->getMaterialFromIndex(1), nullptr);
}

// ---- Settings ----

namespace {
// A snapshot of the manager's settings. Read, Write and ExpectSettings each list the fields, so a
// new setting has to be added in all three.
struct Settings {
    Vector3f gravity;
    float bounce, sleep, sleepAngular, maxAngular, penetration;
    int solver;
};
Settings Read(const PhysicsManager& m) {
    // Filled by position, so the order here must match the struct. The five floats in a row would
    // let two swapped values through without a compile error.
    return {m.GetGravity(), m.GetBounceThreshold(), m.GetSleepVelocity(), m.GetSleepAngularVelocity(),
            m.GetMaxAngularVelocity(), m.GetMinPenetrationForPenalty(), m.GetSolverIterationCount()};
}
void Write(PhysicsManager& m, const Settings& s) {
    m.SetGravity(s.gravity);
    m.SetBounceThreshold(s.bounce);
    m.SetSleepVelocity(s.sleep);
    m.SetSleepAngularVelocity(s.sleepAngular);
    m.SetMaxAngularVelocity(s.maxAngular);
    m.SetMinPenetrationForPenalty(s.penetration);
    m.SetSolverIterationCount(s.solver);
}
void ExpectSettings(const Settings& a, const Settings& b, const char* what) {
    // Compared with a tolerance, because some values are converted on the way: a sleep speed of
    // 0.3 is kept as 0.09 and comes back through a square root.
    ExpectNear(a.gravity, b.gravity, kTol, what);
    EXPECT_NEAR(a.bounce, b.bounce, kTol) << what;
    EXPECT_NEAR(a.sleep, b.sleep, kTol) << what;
    EXPECT_NEAR(a.sleepAngular, b.sleepAngular, kTol) << what;
    EXPECT_NEAR(a.maxAngular, b.maxAngular, kTol) << what;
    EXPECT_NEAR(a.penetration, b.penetration, kTol) << what;
    EXPECT_EQ(a.solver, b.solver) << what;
}
void RenameField(TypeTree& tree, const std::string& from, const std::string& to) {
    // Looks at the direct children only, and does nothing when no child has the name.
    for (TypeTree& child : tree.m_Children)
        if (child.m_Name == from)
            child.m_Name = to;
}

// Keeps the SDK's parameters of a test from the next.
struct SettingsGuard {
    // The values are read when the guard is made, so it has to stand before the first change in a
    // test.
    Settings saved;
    PhysicsManager& manager;
    explicit SettingsGuard(PhysicsManager& m) : saved(Read(m)), manager(m) {}
    // Runs when the test body ends, also after a failed ASSERT, and before TearDown destroys the
    // manager it writes through. The parameters live in the SDK, which the next test uses again.
    ~SettingsGuard() { Write(manager, saved); }
};
} // namespace

TEST_F(PhysicsManagerTest, SettingsRoundTripThroughTheWriterAndBothReaders) {
    SettingsGuard guard(*physics);
    // The two sets differ in every field, so a setting that a reader leaves out shows up with the
    // value from the other set.
    const Settings chosen = {Vector3f(1, -5, 2), 2.0f, 0.3f, 0.2f, 9.0f, 0.02f, 12};
    const Settings other = {Vector3f(0, -1, 0), 7.0f, 0.5f, 0.6f, 3.0f, 0.05f, 40};
    Write(*physics, chosen);
    // Converted where the SDK keeps them: the threshold negated, the sleep speeds squared.
    EXPECT_FLOAT_EQ(GetDynamicsSDK()->getParameter(px::kParamBounceThreshold), -2.0f);
    EXPECT_NEAR(GetDynamicsSDK()->getParameter(px::kParamDefaultSleepLinVelSquared), 0.09f, 1e-6f);
    EXPECT_NEAR(GetDynamicsSDK()->getParameter(px::kParamDefaultSleepAngVelSquared), 0.04f, 1e-6f);
    EXPECT_FLOAT_EQ(GetDynamicsScene()->getGravity().y, -5.0f);

    testsupport::StoredObject stored = testsupport::StoreObject(*physics);
    // Overwrites what was just stored; without this a reader that does nothing would pass.
    Write(*physics, other);
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, *physics));
    ExpectSettings(Read(*physics), chosen, "tolerant reader");

    Write(*physics, other);
    ASSERT_TRUE(ReadObjectFromVector(physics, stored.bytes, 0));
    ExpectSettings(Read(*physics), chosen, "streamed reader");
    // Until this call the scene may still have the gravity (0, -1, 0) from the last Write. Waking
    // passes on the one that was read, with x = 1.
    physics->AwakeFromLoad(false);
    EXPECT_FLOAT_EQ(GetDynamicsScene()->getGravity().x, 1.0f) << "the gravity reaches the scene on waking";

    // An older file's spelling sets the threshold; a field the file lacks keeps its value.
    testsupport::StoredObject old = testsupport::StoreObject(*physics);
    RenameField(old.tree, "m_BounceThreshold", "m_BounceTreshold");
    RenameField(old.tree, "m_SleepVelocity", "m_SomethingElse");
    Write(*physics, other);
    ASSERT_TRUE(testsupport::ReadStoredTolerant(old, *physics));
    // The 2 comes from the file under its other spelling, where the manager held 7. The renamed
    // sleep speed is not found, so the 0.5 set just before stays, while the fields left alone are
    // read as usual.
    EXPECT_NEAR(physics->GetBounceThreshold(), 2.0f, kTol);
    EXPECT_NEAR(physics->GetSleepVelocity(), other.sleep, kTol);
    EXPECT_NEAR(physics->GetMaxAngularVelocity(), 9.0f, kTol);
}

// The stored bytes' float `from` (in either byte order) replaced by `to` in the same order.
static void ReplaceStoredFloat(std::vector<unsigned char>& bytes, float from, float to) {
    // Works on the raw bytes, since the layout is not known here: every offset is tried, aligned
    // or not. Only the first match is replaced, so the value searched for must be one that no
    // other field holds.
    unsigned char f[4], t[4];
    std::memcpy(f, &from, 4);
    std::memcpy(t, &to, 4);
    // The whole buffer is searched in the machine's byte order first and in the reversed order
    // afterwards.
    for (bool swapped : {false, true}) {
        unsigned char want[4], put[4];
        for (int k = 0; k < 4; ++k) {
            want[k] = swapped ? f[3 - k] : f[k];
            put[k] = swapped ? t[3 - k] : t[k];
        }
        // Written as i + 4 <= size and not as i <= size - 4, which would wrap round to a huge
        // number for a buffer of fewer than four bytes.
        for (size_t i = 0; i + 4 <= bytes.size(); ++i)
            if (std::memcmp(&bytes[i], want, 4) == 0) {
                std::memcpy(&bytes[i], put, 4);
                return;
            }
    }
    ADD_FAILURE() << "the stored float " << from << " was not found";
}

// A gravity that is not finite, from a script or a file, is not taken: the scene refuses it (and
// reports it), and the manager keeps the gravity the scene has.
TEST_F(PhysicsManagerTest, AGravityThatIsNotFiniteIsIgnored) {
    SettingsGuard guard(*physics);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Three different finite values, so a gravity that is taken in part would be noticed.
    physics->SetGravity(Vector3f(0.5f, -7.75f, 0.25f));
    // One bad component at a time, in x, y and z, so a check that looks at a single axis would
    // fail.
    for (const Vector3f& bad : {Vector3f(nan, -9.81f, 0), Vector3f(0, nan, 0), Vector3f(0, 0, -inf)}) {
        testsupport::LogCapture log;
        physics->SetGravity(bad);
        EXPECT_TRUE(log.Contains("Scene::setGravity: not finite"));
        ExpectNear(physics->GetGravity(), Vector3f(0.5f, -7.75f, 0.25f), 0.0f, "the manager's");
        EXPECT_FLOAT_EQ(GetDynamicsScene()->getGravity().y, -7.75f);
    }

    // From a file, through both readers.
    testsupport::StoredObject stored = testsupport::StoreObject(*physics);
    // Just y becomes not a number; the stored x = 0.5 and z = 0.25 stay finite.
    ReplaceStoredFloat(stored.bytes, -7.75f, nan);
    for (int reader = 0; reader < 2; ++reader) {
        // Differs from the stored vector in each component. The reader must keep (0, -3, 0) as a
        // whole: taking the finite 0.5 and 0.25 and leaving out y would be wrong as well.
        physics->SetGravity(Vector3f(0, -3, 0));
        if (reader == 0)
            ASSERT_TRUE(ReadObjectFromVector(physics, stored.bytes, 0));
        else
            ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, *physics));
        ExpectNear(physics->GetGravity(), Vector3f(0, -3, 0), 0.0f, reader ? "tolerant reader" : "streamed reader");
        // Starts after the reading, so it hears just the wake-up call, which must have a finite
        // gravity to pass on.
        testsupport::LogCapture quiet;
        physics->AwakeFromLoad(false);
        EXPECT_FALSE(quiet.Contains("Scene::setGravity")) << "nothing broken reaches the scene";
        EXPECT_FLOAT_EQ(GetDynamicsScene()->getGravity().y, -3.0f);
    }
}

TEST_F(PhysicsManagerTest, SolverCountsAreClampedAndResetRestoresTheDefaults) {
    SettingsGuard guard(*physics);
    // The pairs are the value given and the value expected. The range is 1 to 100: 0 and -3 are
    // raised to 1, 500 is cut to 100 and 37 passes unchanged.
    for (auto c : {std::pair<int, int>{0, 1}, {500, 100}, {-3, 1}, {37, 37}}) {
        physics->SetSolverIterationCount(c.first);
        EXPECT_EQ(physics->GetSolverIterationCount(), c.second) << c.first;
    }
    physics->SetGravity(Vector3f(3, 3, 3));
    physics->SetMinPenetrationForPenalty(0.5f);
    // Reset writes through to the SDK's parameters, which is why the guard is needed here too.
    physics->Reset();
    ExpectNear(physics->GetGravity(), Vector3f(0, -9.81f, 0), kTol, "gravity");
    EXPECT_EQ(physics->GetSolverIterationCount(), 6);
    EXPECT_FLOAT_EQ(physics->GetMinPenetrationForPenalty(), 0.01f);
}

// ---- Library callbacks ----

TEST(ErrorStream, LogsAllButDebugWarnings) {
    ErrorStream& errors = GetPhysicsErrorStream();
    testsupport::LogCapture log;
    errors.reportError(px::kErrorDebugWarning, "quiet", "PxScene.cpp", 7);
    EXPECT_TRUE(log.Entries().empty());
    errors.reportError(px::kErrorInvalidParameter, "refused", "PxScene.cpp", 42);
    // The answer tells the library to carry on, so a failed assertion is logged and does not stop
    // the program.
    EXPECT_EQ(errors.reportAssertViolation("asserted", "PxActor.cpp", 9), px::kAssertContinue);
    errors.print("printed");
    // Four reports and three entries: the debug warning leaves nothing behind. The indices below
    // rely on that.
    ASSERT_EQ(log.Entries().size(), 3u);
    EXPECT_EQ(log.Entries()[0].sink, kLogSinkError);
    EXPECT_EQ(log.Entries()[0].text, "refused (Filename: PxScene.cpp Line: 42)\n");
    EXPECT_EQ(log.Entries()[1].sink, kLogSinkError);
    EXPECT_EQ(log.Entries()[1].text, "asserted (Filename: PxActor.cpp Line: 9)\n");
    EXPECT_EQ(log.Entries()[2].sink, kLogSinkLog);
    // A printed text has no place of its own, so it carries a fixed file name and line and goes to
    // the plain log instead of the error log.
    EXPECT_EQ(log.Entries()[2].text, "printed (Filename: PhysicsManager Line: 102)\n");
}

TEST(NovodexAllocator, TakesMem2AndAnswersNullWhenItIsFull) {
    NovodexAllocator& allocator = GetPhysicsAllocator();
    // One block from each of the four ways to allocate, which must share the same memory range and
    // alignment.
    std::vector<void*> blocks = {allocator.malloc(24), allocator.malloc(24, px::kMemoryTemp),
                                 allocator.mallocDebug(24, "f", 1), allocator.mallocDebug(24, "f", 1, "c", px::kMemoryTemp)};
    for (void*& block : blocks) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(block);
        // The range is 64 MiB, from 0x90000000 up to but not including 0x94000000.
        EXPECT_GE(at, 0x90000000u);
        EXPECT_LT(at, 0x94000000u);
        EXPECT_EQ(at % 8, 0u);
        // Growing from 24 to 4000 bytes may move the block, so the old pointer is replaced by the
        // result, and that is the one to free.
        block = allocator.realloc(block, 4000);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
        allocator.free(block);
    }
    testsupport::LogCapture quiet;
    // 1 GiB cannot fit into the 64 MiB range, so the request has to fail. The answer is a null
    // pointer that the caller must check, and the capture keeps any complaint out of the output.
    EXPECT_EQ(allocator.malloc(size_t(1) << 30), nullptr);
}

// ---- The fixed step ----

TEST_F(PhysicsManagerTest, AWorldWithoutBodiesStillSimulatesOnce) {
    // The actor is made in the library itself, so the manager has no rigid body listed. It has no
    // shape either, so mass and inertia are given by hand.
    px::BodyDesc body;
    body.mass = 1.0f;
    body.massSpaceInertia = px::Vec3(1, 1, 1);
    px::ActorDesc desc;
    desc.body = &body;
    px::Actor* raw = GetDynamicsScene()->createActor(desc);
    physics->FixedUpdate();
    // One step from rest gives -9.81 x 0.02 = -0.196. A skipped step would leave 0 and a doubled
    // one would give -0.392.
    EXPECT_NEAR(raw->getLinearVelocity().y, -9.81f * 0.02f, kTol);
    // The fixture does not know this actor, and its TearDown fails when one is left.
    GetDynamicsScene()->releaseActor(*raw);
}

TEST_F(PhysicsManagerTest, ParentsAreWrittenBeforeChildren) {
    // Three nested bodies, each with its own velocity: each Transform ends at its own body's pose.
    Kelvo::GameObject& a = MakeObject(Vector3f(0, 0, 0));
    // The positions are world positions, so the three objects stand at x = 0, 1 and 2 although
    // they are nested.
    Kelvo::GameObject& b = MakeObject(Vector3f(1, 0, 0), &a.GetComponent<Transform>());
    Kelvo::GameObject& c = MakeObject(Vector3f(2, 0, 0), &b.GetComponent<Transform>());
    std::vector<Rigidbody*> bodies;
    for (Kelvo::GameObject* go : {&c, &b, &a}) { // children first, so no order comes for free
        Rigidbody* body = new Rigidbody();
        body->Reset();
        go->AddComponent(*body);
        bodies.push_back(body);
    }
    for (size_t i = 0; i < bodies.size(); ++i) {
        bodies[i]->SetUseGravity(false);
        // The velocities differ, so the bodies drift apart: (0, 10, 0) for c, (0, 20, 1) for b and
        // (0, 30, 2) for a. A child written before its parent would then be carried off its own
        // body's pose by the parent's write.
        bodies[i]->SetVelocity(Vector3f(0, 10.0f * float(i + 1), float(i)));
    }
    for (int step = 0; step < 3; ++step)
        physics->FixedUpdate();
    for (Rigidbody* body : bodies)
        ExpectNear(TransformOf(*body).GetPosition(), body->GetPosition(), kTol, "own pose");
}

TEST_F(PhysicsManagerTest, SleepingBodiesAndBodiesDrivenByTheirTransformAreNotWrittenBack) {
    Rigidbody& sleeper = MakeBody(Vector3f(0, 0, 0));
    Rigidbody& driven = MakeBody(Vector3f(5, 0, 0));
    // A kinematic body is not moved by gravity, so its height changes here only when something
    // sets it.
    driven.SetIsKinematic(true);
    TransformOf(driven).SetPosition(Vector3f(5, 1, 0)); // the body follows its Transform
    EXPECT_TRUE(driven.IsDrivenByTransform());
    sleeper.Sleep();
    physics->FixedUpdate();
    // Moved without notice: whatever the physics holds is not written over them.
    TransformOf(sleeper).SetPositionAndRotationSafeWithoutNotification(Vector3f(0, 3, 0), Quaternionf(0, 0, 0, 1));
    TransformOf(driven).SetPositionAndRotationSafeWithoutNotification(Vector3f(5, 3, 0), Quaternionf(0, 0, 0, 1));
    physics->FixedUpdate();
    EXPECT_FLOAT_EQ(TransformOf(sleeper).GetPosition().y, 3.0f);
    EXPECT_FLOAT_EQ(TransformOf(driven).GetPosition().y, 3.0f);
    // The body keeps the 1 from the earlier move that did send a notice; the silent move to 3
    // reached neither it nor, through it, the Transform.
    EXPECT_NEAR(driven.GetPosition().y, 1.0f, kTol);
    // A script's move makes it the physics' again.
    driven.SetPosition(Vector3f(5, 2, 0));
    physics->FixedUpdate();
    // Setting the position on the body, not on the Transform, hands control back to the physics,
    // and the next step writes the 2 over the silent 3.
    EXPECT_NEAR(TransformOf(driven).GetPosition().y, 2.0f, kTol);
}

TEST_F(PhysicsManagerTest, BodyHandlersAreOffDuringTheWriteBackAndOnAfter) {
    Rigidbody& body = MakeBody(Vector3f(0, 0, 0));
    NoticeSpy& spy = AddSpy(body.GetGameObject());
    // Checked first, because the handler being off during the write-back means nothing if it was
    // off before.
    ASSERT_TRUE(BodyHandlerOn());
    physics->FixedUpdate();
    ASSERT_EQ(spy.notices, 1) << "the write-back notifies the object";
    // With the handler on, the body would take the pose it has just written for a move made by the
    // user.
    EXPECT_FALSE(spy.bodyHandlerOn[0]);
    EXPECT_TRUE(BodyHandlerOn());
    // A listed class whose handler is off stays off: the manager gives no class a handler.
    MessageHandler& handler = Kelvo::GameObject::GetMessageHandler();
    // Switched off from outside, before the manager touches it. Both updates must put back the
    // state they found and not simply switch everything on.
    handler.SetMessageEnabled(Rigidbody::GetClassIDStatic(), kTransformChanged.m_MessageID, false);
    physics->FixedUpdate();
    physics->DynamicUpdate();
    EXPECT_FALSE(BodyHandlerOn());
    // The handler table is shared by the whole program and not reset by the fixture, so the test
    // restores it itself.
    handler.SetMessageEnabled(Rigidbody::GetClassIDStatic(), kTransformChanged.m_MessageID, true);
    // Out-of-table IDs change nothing.
    handler.SetMessageEnabled(-1, kTransformChanged.m_MessageID, false);
    handler.SetMessageEnabled(Rigidbody::GetClassIDStatic(), 100000, false);
    EXPECT_TRUE(BodyHandlerOn());
    // The mesh, box, sphere, capsule, raycast, controller and wheel colliders, then the body.
    EXPECT_EQ(physics->GetTransformMessageClasses(), (std::vector<SInt32>{64, 65, 135, 136, 140, 143, 146, 54}));
}

// The last bucket is 63. A body 62 levels down gets its own bucket, while those at 63 and 64 both
// land in bucket 63 and each log the message once.
TEST_F(PhysicsManagerTest, DeepHierarchiesShareTheLastBucketWithOneMessageEach) {
    Transform* parent = nullptr;
    std::vector<Transform*> chain;
    for (int depth = 0; depth < 64; ++depth) {
        // Each object hangs under the one before, so chain[i] has i ancestors. These objects carry
        // no bodies and serve only as depth.
        chain.push_back(&MakeObject(Vector3f(0, 0, 0), parent).GetComponent<Transform>());
        parent = chain.back();
    }
    struct Case {
        int depth;
        int bucket;
        bool message;
    } cases[] = {{62, 62, false}, {63, 63, true}, {64, 63, true}};
    std::vector<NoticeSpy*> spies;
    for (const Case& c : cases) {
        testsupport::LogCapture log;
        // A body under chain[depth - 1] has exactly depth ancestors: for 64 that is chain[63], the
        // last one made.
        Rigidbody& body = MakeBody(Vector3f(0, 0, 0), chain[static_cast<size_t>(c.depth - 1)]);
        spies.push_back(&AddSpy(body.GetGameObject()));
        EXPECT_EQ(log.Contains("Too deep hierarchy to perform rigidbody ordering. Nested rigidbodies might look strange"),
                  c.message)
            << c.depth;
        EXPECT_EQ(log.Entries().size(), c.message ? 1u : 0u);
        bool found = false;
        // The walk goes through the bucket's list nodes and compares the owner, since a node does
        // not show its depth.
        for (auto& node : physics->GetDepthBucket(c.bucket))
            found = found || node.GetData() == &body;
        EXPECT_TRUE(found) << c.depth;
    }
    // Shallower bodies made afterwards are still written first and the deep ones last, the one
    // filed latest first (the engine's lists walk from the newest node). Each body is a leaf,
    // so each notice is its own write.
    NoticeSpy& root = AddSpy(MakeBody(Vector3f(0, 0, 0)).GetGameObject());
    NoticeSpy& first = AddSpy(MakeBody(Vector3f(0, 0, 0), chain[0]).GetGameObject());
    // Drops the notices of earlier tests and of the set-up, so that the journal holds the writes
    // of one step.
    NoticeSpy::journal.clear();
    physics->FixedUpdate();
    // Depths 0, 1 and 62 come in order. Then bucket 63 follows from its newest node: the body at
    // depth 64 was filed after the one at 63 and so comes first.
    EXPECT_EQ(NoticeSpy::journal, (std::vector<const NoticeSpy*>{&root, &first, spies[0], spies[2], spies[1]}));
}

// ---- Smoothing ----

namespace {
Rigidbody& Mover(PhysicsTest& t, int mode, const Vector3f& velocity) {
    Rigidbody& body = t.MakeBody(Vector3f(0, 0, 0));
    // Without gravity and angular drag the speeds stay as they are set, so the expected poses can
    // be worked out by hand.
    body.SetUseGravity(false);
    body.SetAngularDrag(0.0f);
    body.SetVelocity(velocity);
    body.SetInterpolation(mode);
    return body;
}
} // namespace

TEST_F(PhysicsManagerTest, InterpolationClampsItsFactorAndExtrapolationDoesNot) {
    Rigidbody& interpolated = Mover(*this, kInterpolate, Vector3f(1, 0, 0));
    Rigidbody& extrapolated = Mover(*this, kExtrapolate, Vector3f(1, 0, 0));
    Frame(0.0); // the first step: from 0 to 0.02
    // The step has already moved the body to 0.02. At t = 0 the interpolated Transform shows the
    // start of that step, with factor 0, while the extrapolated one starts from the new pose.
    EXPECT_NEAR(TransformOf(interpolated).GetPosition().x, 0.0f, kTol) << "t = 0: the pose before the step";
    EXPECT_NEAR(TransformOf(extrapolated).GetPosition().x, 0.02f, kTol);
    Frame(0.01);
    // The factor is 0.01 / 0.02 = 0.5, halfway between 0 and 0.02. Extrapolation adds 1 m/s x 0.01
    // s to 0.02.
    EXPECT_NEAR(TransformOf(interpolated).GetPosition().x, 0.01f, kTol);
    EXPECT_NEAR(TransformOf(extrapolated).GetPosition().x, 0.03f, kTol);
    // Past the next step's time with no step taken: the current pose, not beyond it.
    time->SetTime(0.039);
    // Called directly, because Frame would run the step due at 0.02. The factor 0.039 / 0.02 =
    // 1.95 is cut to 1, which gives 0.02; extrapolation runs on to 0.02 + 0.039 = 0.059.
    physics->DynamicUpdate();
    EXPECT_NEAR(TransformOf(interpolated).GetPosition().x, 0.02f, kTol);
    EXPECT_NEAR(TransformOf(extrapolated).GetPosition().x, 0.059f, kTol);
}

TEST_F(PhysicsManagerTest, ExtrapolationTurnsByTheAngularVelocityAboveItsThreshold) {
    // The first speed must not turn the shown pose. It would give 0.000005 radians in half a
    // second and change y by 0.0000025, which the tolerance of 0.000001 still catches.
    for (float speed : {0.00001f, 2.0f}) {
        Rigidbody& body = Mover(*this, kExtrapolate, Vector3f(0, 0, 0));
        body.SetAngularVelocity(Vector3f(0, speed, 0));
        physics->FixedUpdate();
        // Already includes the turn of the step itself, so what is measured below is just the
        // extra turn.
        const Quaternionf current = body.GetRotation();
        // Counted from the current fixed time, so both passes look half a second ahead.
        // FixedUpdate is called directly and leaves the clock alone.
        time->SetTime(time->GetFixedTime() + 0.5);
        physics->DynamicUpdate();
        const Quaternionf shown = TransformOf(body).GetRotation();
        if (speed <= 0.00001f) {
            EXPECT_NEAR(shown.y, current.y, 1e-6f);
            EXPECT_NEAR(shown.w, current.w, 1e-6f);
        } else {
            // A further turn of speed x 0.5 s about y.
            const float angle = 2.0f * std::atan2(shown.y, shown.w) - 2.0f * std::atan2(current.y, current.w);
            // For a turn about y the quaternion holds the sine and cosine of half the angle in y
            // and w, hence twice the arc tangent. At speed 2 the difference is 1 radian.
            EXPECT_NEAR(angle, speed * 0.5f, 1e-3f);
        }
        DestroyObject(&body.GetGameObject());
        objects.pop_back();
    }
}

TEST_F(PhysicsManagerTest, NewOrTeleportedBodiesWaitForTheNextStepAndSleepersAreLeftAlone) {
    Rigidbody& body = Mover(*this, kInterpolate, Vector3f(1, 0, 0));
    time->SetTime(0.01);
    // No step has run yet, so the body has no earlier pose to start from and its Transform has to
    // be left alone.
    physics->DynamicUpdate();
    EXPECT_FLOAT_EQ(TransformOf(body).GetPosition().x, 0.0f) << "a new node is not smoothed";
    Frame(0.0);
    Frame(0.01);
    EXPECT_NEAR(TransformOf(body).GetPosition().x, 0.01f, kTol);
    body.SetPosition(Vector3f(7, 0, 0));
    // Moves the Transform along without a notice, so that any other value than 7 afterwards can
    // only come from the smoothing.
    TransformOf(body).SetPositionAndRotationSafeWithoutNotification(Vector3f(7, 0, 0), Quaternionf(0, 0, 0, 1));
    // The next step is due at 0.02, so this frame smooths without stepping.
    Frame(0.015);
    EXPECT_FLOAT_EQ(TransformOf(body).GetPosition().x, 7.0f) << "teleported: not smoothed until the next step";

    body.Sleep();
    TransformOf(body).SetPositionAndRotationSafeWithoutNotification(Vector3f(9, 0, 0), Quaternionf(0, 0, 0, 1));
    physics->ResetInterpolatedTransformPosition();
    // This frame runs the steps that have come due as well. The sleeping body is left out of the
    // write-back too, and the silent 9 survives all of it.
    Frame(0.05);
    EXPECT_FLOAT_EQ(TransformOf(body).GetPosition().x, 9.0f) << "neither reset nor smoothed";
}

TEST_F(PhysicsManagerTest, TheResetPutsTheSimulatedPoseBackWithoutNotices) {
    Rigidbody& body = Mover(*this, kInterpolate, Vector3f(1, 0, 0));
    NoticeSpy& spy = AddSpy(body.GetGameObject());
    Frame(0.0);
    Frame(0.01);
    ASSERT_NEAR(TransformOf(body).GetPosition().x, 0.01f, kTol);
    const int notices = spy.notices;
    // The Transform shows the halfway pose 0.01 and goes back to the simulated 0.02. A step must
    // start from that pose, not from one made up for display.
    physics->ResetInterpolatedTransformPosition();
    EXPECT_NEAR(TransformOf(body).GetPosition().x, 0.02f, kTol);
    // A notice would make the listeners treat the correction as a real move.
    EXPECT_EQ(spy.notices, notices);
}

TEST_F(PhysicsManagerTest, SmoothingAfterHoursTakesTheClocksApartInDouble) {
    // At 36,000 s a float is 4 ms apart from the next: the difference is taken before rounding.
    time->SetFixedDeltaTime(10.0f);
    // With steps of 10 s the fixed clock gets there in about 3600 rounds; at 0.02 s it would take
    // 1.8 million.
    time->SetTime(36000.0);
    // Moves the clock only; no physics runs in these rounds.
    while (time->StepFixedTime()) {
    }
    // Multiples of 10 are exact in a double, so equality can be asked for.
    ASSERT_EQ(time->GetFixedTime(), 36000.0);
    time->SetFixedDeltaTime(0.02f);
    Rigidbody& body = Mover(*this, kInterpolate, Vector3f(1, 0, 0));
    physics->FixedUpdate();
    // The difference of 0.01 gives factor 0.5 and x = 0.01. Rounded to float first, the time would
    // be 36000.0117 and x about 0.0117, well outside the tolerance.
    time->SetTime(36000.01);
    physics->DynamicUpdate();
    EXPECT_NEAR(TransformOf(body).GetPosition().x, 0.01f, 1e-4f);
}

// ---- A new scene after a level ----

TEST_F(PhysicsManagerTest, TheSceneIsRecreatedOnlyWhenItIsEmpty) {
    // What the level changed in the scene: a group pair, material 0, an extra material and the
    // gravity. A new scene has none of it; a kept one keeps all of it.
    auto change = [](px::Scene& scene) {
        scene.setGroupCollisionFlag(5, 7, false);
        px::MaterialDesc desc;
        desc.dynamicFriction = 0.1f;
        scene.getMaterialFromIndex(0)->loadFromDesc(desc);
        // The fatal check returns from the lambda only, which is why the caller tests the result
        // again with changed.
        ASSERT_NE(scene.createMaterial(desc), nullptr);
        scene.setGravity(px::Vec3(0, -1, 0));
    };
    auto changed = [](px::Scene& scene) {
        // True only when all four marks are there. Its opposite would not prove that each one is
        // gone, so the new scene is checked mark by mark at the end. Index 3 is the first one free
        // after the scene's own 0, 1 and 2.
        return !scene.getGroupCollisionFlag(5, 7) && scene.getMaterialFromIndex(0)->getDynamicFriction() == 0.1f &&
               scene.getMaterialFromIndex(3) != nullptr && scene.getGravity().y == -1.0f;
    };
    px::Scene* active = GetDynamicsScene();
    px::Scene* inactive = GetInactiveDynamicsScene();
    change(*active);
    ASSERT_TRUE(changed(*active));
    // The body brings an actor into the active scene, which is enough to have the scene kept.
    Rigidbody& body = MakeBody(Vector3f(0, 0, 0));
    physics->RecreateScene();
    EXPECT_EQ(GetDynamicsScene(), active) << "an actor is left";
    EXPECT_TRUE(changed(*GetDynamicsScene())) << "kept as it was";
    DestroyObject(&body.GetGameObject());
    // The object is already destroyed, so it must leave the list before TearDown walks it.
    objects.clear();
    physics->RecreateScene();
    // Fetched again, because the pointer in active may now belong to a released scene.
    px::Scene& scene = *GetDynamicsScene();
    EXPECT_EQ(GetInactiveDynamicsScene(), inactive);
    EXPECT_EQ(scene.getNbActors(), 0u);
    EXPECT_TRUE(scene.getGroupCollisionFlag(5, 7));
    // The new scene is set up like the first one: the pair that is off by default is off again,
    // while the one the level switched off is back on.
    EXPECT_FALSE(scene.getGroupCollisionFlag(3, 3));
    EXPECT_FLOAT_EQ(scene.getMaterialFromIndex(0)->getDynamicFriction(), 0.6f);
    EXPECT_NE(scene.getMaterialFromIndex(2), nullptr);
    EXPECT_EQ(scene.getMaterialFromIndex(3), nullptr);
    // The -1 was written straight to the old scene and the manager did not hear of it, so its own
    // value returns.
    EXPECT_FLOAT_EQ(scene.getGravity().y, -9.81f) << "the manager's gravity";
}
