/*
 * Gives each test a small running world and a journal of what the engine called in it. Recorders
 * append a label and a pass name whenever a manager or message reaches them, so a test can compare
 * the order of calls as plain strings. SetUp clears the journal and fills the manager slots;
 * TearDown destroys leftover objects and empties the slots again. The object model underneath is
 * started once for the whole test run.
 */
#include "WorldFixture.h"

#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "serialize/TransferVisitors.h"
#include "settings/TimeManager.h"
#include "support/EngineStartup.h"

#include <sdk/os.h>
#include <sdk/sdkctl.h>

std::vector<std::string> g_Journal;

IMPLEMENT_CLASS_HAS_INIT(Recorder, &Recorder::InitializeClass, nullptr)
void (*Recorder::s_OnLevelWasLoaded)(Recorder&, int) = nullptr;
// Static hooks outlive a single test, so TearDown sets both back to null.
void (*Recorder::s_OnAwake)(Recorder&) = nullptr;

// Only the reference is added to the base data. The tag and passes are not transferred, so a
// recorder read from a file has an empty tag and the default passes.
template <class TransferFunction> void Recorder::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.Transfer(reference, "reference");
}
IMPLEMENT_OBJECT_SERIALIZE(Recorder)

void Recorder::InitializeClass() {
    // The number 40 matches the one in Recorder's REGISTER_DERIVED_CLASS line; the two must change
    // together.
    Kelvo::GameObject::RegisterMessageHandler(
        40, kLevelWasLoaded,
        [](void* r, int, MessageData& d) {
            Recorder& self = *static_cast<Recorder*>(r);
            // For a recorder tagged "a" and level 3 this writes "a.OnLevelWasLoaded3". The entry
            // precedes the hook, so anything the hook journals comes after it.
            g_Journal.push_back(self.Label() + ".OnLevelWasLoaded" + std::to_string(d.GetData<int>()));
            if (s_OnLevelWasLoaded)
                s_OnLevelWasLoaded(self, d.GetData<int>());
        },
        "int");
}

std::string Recorder::Label() const {
    // Without a game object the tag is returned even when empty, since there is no name to fall
    // back on.
    if (!tag.empty() || !GetGameObjectPtr())
        return tag;
    return GetGameObject().GetName();
}

void Recorder::AwakeFromLoad(bool awakeFromLoad) {
    // The entry and the hook come before the base call, so they precede whatever waking the
    // behaviour sets off.
    g_Journal.push_back(Label() + ".Awake");
    if (s_OnAwake)
        s_OnAwake(*this);
    Behaviour::AwakeFromLoad(awakeFromLoad);
}

void Recorder::Update() {
    g_Journal.push_back(Label() + ".Update");
    if (onUpdate)
        onUpdate(*this);
}
void Recorder::FixedUpdate() { g_Journal.push_back(Label() + ".FixedUpdate"); }
void Recorder::LateUpdate() { g_Journal.push_back(Label() + ".LateUpdate"); }

// A destructor body runs before the base class is destroyed, so the texture's name can still be
// read there.
IMPLEMENT_CLASS(JournalTexture)
JournalTexture::~JournalTexture() { g_Journal.push_back(GetName() + ".deleted"); }

// Passes are bits: 5 joins the update and late passes, 0 joins none. A pass whose manager is not
// installed is skipped.
void Recorder::AddToManager() {
    if (passes & kUpdate)
        Behaviour::AddToManager();
    if ((passes & kFixed) && GetFixedBehaviourManager())
        GetFixedBehaviourManager()->AddBehaviour(this);
    if ((passes & kLate) && GetLateBehaviourManager())
        GetLateBehaviourManager()->AddBehaviour(this);
    if ((passes & kUpdateManager) && GetUpdateManager())
        GetUpdateManager()->AddBehaviour(this);
}

void Recorder::RemoveFromManager() {
    if (passes & kUpdate)
        Behaviour::RemoveFromManager();
    // These three removals ignore the passes bits, so changing those bits after joining cannot
    // leave the recorder behind in a manager. Only the update pass above still depends on its bit.
    if (GetFixedBehaviourManager())
        GetFixedBehaviourManager()->RemoveBehaviour(this);
    if (GetLateBehaviourManager())
        GetLateBehaviourManager()->RemoveBehaviour(this);
    if (GetUpdateManager())
        GetUpdateManager()->RemoveBehaviour(this);
}

Recorder* MakeRecorderObject(const std::string& tag, int passes) {
    Kelvo::GameObject* go = new Kelvo::GameObject();
    go->Reset();
    go->SetName(tag);
    Transform* transform = new Transform();
    transform->Reset();
    go->AddComponent(*transform);
    Recorder* recorder = new Recorder();
    // Tag and passes are set before the recorder is attached and activated, because AddToManager
    // reads passes and the journal entries use the tag.
    recorder->tag = tag;
    recorder->passes = passes;
    go->AddComponent(*recorder);
    go->Activate();
    return recorder;
}

namespace {
void JournalCall(Object* owner, void* userData) {
    int mode = static_cast<int>(reinterpret_cast<intptr_t>(userData));
    g_Journal.push_back("delayed" + std::to_string(mode));
    // Schedules the next call from inside this one, which keeps the entry recurring.
    ScheduleJournalCall(*owner, mode);
}
} // namespace

void ScheduleJournalCall(Object& owner, int mode) {
    // The mode travels twice: as the call's mode argument and, packed into the user data pointer,
    // as the number JournalCall prints and reuses.
    CallDelayed(&JournalCall, PPtr<Object>(&owner), 0.0f,
                reinterpret_cast<void*>(static_cast<intptr_t>(mode)), 0.0f, nullptr, mode);
}

void WorldTest::SetUp() {
    g_Journal.clear();
    time = new TimeManager();
    delayed = new DelayedCallManager();
    SetManagerPtrInContext(ManagerContext::kTimeManager, time);
    SetManagerPtrInContext(ManagerContext::kDelayedCallManager, delayed);
    InstallLevelManagers();
}

// Nothing here destroys managers already in the slots, so call it when they are empty, for example
// after DestroyWorld.
void WorldTest::InstallLevelManagers() {
    SetManagerPtrInContext(ManagerContext::kBehaviourManager, new BehaviourManager());
    SetManagerPtrInContext(ManagerContext::kFixedBehaviourManager, new FixedBehaviourManager());
    SetManagerPtrInContext(ManagerContext::kLateBehaviourManager, new LateBehaviourManager());
    SetManagerPtrInContext(ManagerContext::kUpdateManager, new UpdateManager());
}

void WorldTest::TearDown() {
    SetIsWorldPlaying(true);
    // Cleared before anything is destroyed, so no hook from the finished test can run during the
    // cleanup.
    Recorder::s_OnLevelWasLoaded = nullptr;
    Recorder::s_OnAwake = nullptr;
    // Whatever a test left behind goes, so the next one starts from an empty world.
    std::vector<SInt32> ids;
    Object::FindAllDerivedObjects(Kelvo::GameObject::GetClassIDStatic(), &ids);
    // Destroying one object can take others with it, such as children, so each ID is looked up
    // again just before use.
    for (SInt32 id : ids)
        if (Object* o = Object::IDToPointer(id))
            DestroyObject(o);
    ids.clear();
    // A fresh search picks up what did not belong to a game object, such as loose textures.
    Object::FindAllDerivedObjects(EditorExtension::GetClassIDStatic(), &ids);
    for (SInt32 id : ids)
        if (Object* o = Object::IDToPointer(id))
            DestroyObject(o);
    for (int slot = 0; slot < ManagerContext::kManagerCount; ++slot)
        SetManagerPtrInContext(slot, nullptr);
    g_Journal.clear();
}

void WorldTest::AdvanceSeconds(double seconds) {
    // Converts seconds to timer ticks; the cast drops any fraction of a tick.
    sdkctl_advance(static_cast<s64>(seconds * OS_TIMER_CLOCK));
}

namespace {
// Registered during static initialization, so the object model is up before the first fixture
// creates a manager. GoogleTest owns the environment and deletes it.
struct WorldEnvironment : ::testing::Environment {
    void SetUp() override { testsupport::StartObjectModel(); }
};
::testing::Environment* const s_World = ::testing::AddGlobalTestEnvironment(new WorldEnvironment);
} // namespace
