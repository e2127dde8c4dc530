// Script components: their managed instances, what they register with for the methods their
// class has, the order of Awake, OnEnable, Start and the updates, message delivery, and a
// script's exception logged at its line while the component keeps running.
#include "ScriptingEnvironment.h"

#include "camera/Camera.h"
#include "camera/ImageFilters.h"
#include "camera/RenderManager.h"
#include "core/Behaviour.h"
#include "core/CallDelayed.h"
#include "core/GameObject.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "gui/GUIManager.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoScript.h"
#include "scripting/MonoUtility.h"
#include "settings/TimeManager.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include <algorithm>
#include <memory>

using namespace scriptingtest;

// A declaration is enough, because the test only makes a pointer of this type for
// MessageData::SetData and never looks behind it.
class Collision;

namespace {

const int kCameraClassID = 20;

// Serves as the contact converter, turning the native contact data into the managed argument. It
// ignores its parameter, so a test may send any pointer. mono_object_new runs no constructor,
// which does not matter here because only the object's class counts.
MonoObject* MakeCollision(void*) { return mono_object_new(mono_domain_get(), EngineClass("Collision")); }

// Everything a component can be registered with, as one comparable value. A default-made one means
// registered nowhere, which is what a switched-off component must give.
struct Registrations {
    bool update = false, fixed = false, late = false, start = false, gui = false, filter = false;
    // One entry for each queue, in the render manager's own order. The comparison is sensitive to
    // that order, so {1000, 3000} also proves the list is sorted by queue.
    std::vector<int> queues;
    bool operator==(const Registrations& o) const {
        return update == o.update && fixed == o.fixed && late == o.late && start == o.start && gui == o.gui &&
               filter == o.filter && queues == o.queues;
    }
};

template <class Manager> bool Holds(Manager* manager, MonoBehaviour* b) {
    auto& behaviours = const_cast<delayed_set<PPtr<Behaviour>>&>(manager->GetBehaviours());
    // Additions and removals wait in the set until they are applied, so without this a component
    // registered or removed just now would be reported wrongly. The accessor returns a const set,
    // hence the cast; the check does change the manager's state.
    behaviours.apply_delayed();
    return behaviours.get().count(PPtr<Behaviour>(b)) != 0;
}

// Gives each test fresh managers, including a time manager, and owns the game objects and scripts
// it loads. Load binds and wakes a component, and Registered then reads back from the managers
// where it ended up.
class ScriptComponents : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(RuntimeStarted());
        ClearJournal();
        time = new TimeManager();
        delayed = new DelayedCallManager();
        renders = new RenderManager();
        SetManagerPtrInContext(ManagerContext::kTimeManager, time);
        SetManagerPtrInContext(ManagerContext::kDelayedCallManager, delayed);
        SetManagerPtrInContext(ManagerContext::kRenderManager, renders);
        SetManagerPtrInContext(ManagerContext::kBehaviourManager, new BehaviourManager());
        SetManagerPtrInContext(ManagerContext::kFixedBehaviourManager, new FixedBehaviourManager());
        SetManagerPtrInContext(ManagerContext::kLateBehaviourManager, new LateBehaviourManager());
        // The converter is a global function pointer, so it is reset before and after every test.
        // Otherwise the one MessagesReachTheScript installs would stay for the tests that follow.
        gContactMessageConverter = nullptr;
    }
    void TearDown() override {
        // Components unregister from the managers as they go, so they are deleted while the slots
        // are still filled; the scripts they refer to follow after them.
        for (Object* object : objects)
            delete object;
        scripts.clear();
        for (int slot : {ManagerContext::kBehaviourManager, ManagerContext::kFixedBehaviourManager,
                         ManagerContext::kLateBehaviourManager, ManagerContext::kDelayedCallManager,
                         ManagerContext::kTimeManager, ManagerContext::kRenderManager}) {
            Object* manager = GetManagerPtrFromContext(slot);
            SetManagerPtrInContext(slot, nullptr);
            delete manager;
        }
        gContactMessageConverter = nullptr;
    }

    // The fixture keeps the script until TearDown. The returned pointer stays valid when the
    // vector grows, because only the unique_ptr moves and not the script.
    MonoScript* Script(const char* className) {
        scripts.emplace_back(static_cast<MonoScript*>(Object::Produce(MonoScript::GetClassIDStatic())));
        MonoScript* script = scripts.back().get();
        script->Init("", 0, className, "FixtureScripts.dll", false);
        script->Rebuild(FixtureClass(className), mono_domain_get(), Manager());
        return script;
    }

    // A game object read from a level: its components are bound first, then woken.
    MonoBehaviour* Load(const char* className, bool withCamera = false) {
        Kelvo::GameObject* go = static_cast<Kelvo::GameObject*>(Object::Produce(Kelvo::GameObject::GetClassIDStatic()));
        go->Reset();
        objects.push_back(go); // the game object destroys its components
        // The camera has to be in the container before the script component wakes, since that is
        // when an image filter registers with the camera beside it.
        if (withCamera) {
            Kelvo::Component* camera = static_cast<Kelvo::Component*>(Object::Produce(kCameraClassID));
            go->GetComponentContainer().push_back(Kelvo::GameObject::ComponentPair(kCameraClassID, camera));
            camera->SetGameObject(go);
            // Each load with a camera replaces this ID, and a load without one keeps it.
            // CameraFilters therefore reads the camera loaded last, even if the component being
            // checked has none.
            cameraID = camera->GetInstanceID();
        }
        MonoBehaviour* b = static_cast<MonoBehaviour*>(Object::Produce(MonoBehaviour::GetClassIDStatic()));
        go->GetComponentContainer().push_back(Kelvo::GameObject::ComponentPair(MonoBehaviour::GetClassIDStatic(), b));
        b->SetGameObject(go);
        b->SetScript(PPtr<MonoScript>(Script(className)), nullptr);
        b->AwakeFromLoad(true);
        return b;
    }

    // Finds a waiting delayed call by both its object and its function, so a pending Awake is not
    // taken for a pending Start. The result points into the manager's own list: read it before the
    // list changes, as a delayed update does. Null means no such call is waiting.
    const DelayedCallManager::Callback* Pending(MonoBehaviour* b, DelayedCallManager::DelayedCall* call) {
        for (const DelayedCallManager::Callback& c : delayed->GetCallObjects())
            if (c.object.GetInstanceID() == b->GetInstanceID() && c.call == call)
                return &c;
        return nullptr;
    }

    // The image filters of the loaded camera; none without one.
    const std::vector<ImageFilter*>& CameraFilters() const {
        // The function returns a reference, so the empty list has to outlive the call.
        static const std::vector<ImageFilter*> s_None;
        // Looked up by ID and not kept as a pointer, so a camera that has been destroyed gives
        // null instead of a stale address.
        Camera* camera = dynamic_pptr_cast<Camera>(Object::IDToPointer(cameraID));
        return camera ? camera->GetImageFilters().GetFilters() : s_None;
    }

    // Asks each manager directly instead of the component, so a registration the component has
    // lost track of still shows up.
    Registrations Registered(MonoBehaviour* b) {
        Registrations r;
        r.update = Holds(GetBehaviourManager(), b);
        r.fixed = Holds(GetFixedBehaviourManager(), b);
        r.late = Holds(GetLateBehaviourManager(), b);
        r.start = Pending(b, &MonoBehaviour::DelayedStartCall) != nullptr;
        r.gui = GetGUIManager().GetGUIScripts().count(b->GetInstanceID()) != 0;
        const std::vector<ImageFilter*>& filters = CameraFilters();
        // The camera's list holds ImageFilter pointers, so the component is compared as that base,
        // whose address inside the object may differ from the object's own.
        r.filter = std::find(filters.begin(), filters.end(), static_cast<ImageFilter*>(b)) != filters.end();
        // A component appears here once for each queue it renders at, so all matches are collected
        // and not just the first.
        for (const auto& entry : renders->GetCameraRenderables())
            if (entry.second == static_cast<Renderable*>(b))
                r.queues.push_back(entry.first);
        return r;
    }

    TimeManager* time = nullptr;
    DelayedCallManager* delayed = nullptr;
    RenderManager* renders = nullptr;
    std::vector<Object*> objects;
    std::vector<std::unique_ptr<MonoScript>> scripts;
    int cameraID = 0;
};

} // namespace

TEST_F(ScriptComponents, RegistrationsFollowTheMethods) {
    // The expected flags stand in the order update, fixed, late, start, gui, filter, followed by
    // the queues. PreCullOnly still gets queue 2501, the same as RenderDefault, and FilterOnly
    // without a camera has nowhere to register.
    const struct {
        const char* className;
        bool camera;
        Registrations expected;
    } cases[] = {
        {"UpdateOnly", false, {true, false, false, false, false, false, {}}},
        {"FixedOnly", false, {false, true, false, false, false, false, {}}},
        {"LateOnly", false, {false, false, true, false, false, false, {}}},
        {"StartOnly", false, {false, false, false, true, false, false, {}}},
        {"RenderDefault", false, {false, false, false, false, false, false, {2501}}},
        {"PreCullOnly", false, {false, false, false, false, false, false, {2501}}},
        {"RenderQueues", false, {false, false, false, false, false, false, {1000, 3000}}}, // by queue
        {"RenderNoQueues", false, {false, false, false, false, false, false, {}}},
        {"GUIOnly", false, {false, false, false, false, true, false, {}}},
        {"FilterOnly", true, {false, false, false, false, false, true, {}}},
        {"FilterOnly", false, {}},
        {"PlainStart", false, {false, false, false, true, false, false, {}}},
    };
    for (const auto& c : cases) {
        MonoBehaviour* b = Load(c.className, c.camera);
        ASSERT_NE(b->GetInstance(), nullptr) << c.className;
        EXPECT_TRUE(Registered(b) == c.expected) << c.className;
        // Only classes with a Start have this call waiting. Its time of -10 is later than the
        // -1000 of a deferred Awake, which is what puts Awake first when both are due.
        if (const DelayedCallManager::Callback* start = Pending(b, &MonoBehaviour::DelayedStartCall)) {
            EXPECT_EQ(start->mode, 7);
            EXPECT_FLOAT_EQ(start->time, -10.0f);
        }
        // Switching the component off undoes every registration.
        b->SetEnabled(false);
        // The expected value is empty in every field, so a waiting Start call must have been
        // cancelled too, not merely skipped later.
        EXPECT_TRUE(Registered(b) == Registrations()) << c.className;
    }
}

TEST_F(ScriptComponents, AwakeIsDeferredAndComesBeforeStart) {
    MonoBehaviour* b = Load("DeferredAwake");
    // Loading alone has run nothing: this class's Awake waits as a delayed call, unlike that of
    // Lifecycle below, which has run by the time Load returns.
    EXPECT_EQ(Journal(), "");
    const DelayedCallManager::Callback* awake = Pending(b, &MonoBehaviour::DelayedAwakeCall);
    ASSERT_NE(awake, nullptr);
    EXPECT_EQ(awake->mode, 7);
    EXPECT_FLOAT_EQ(awake->time, -1000.0f);
    // A single pass has to run both calls, in the order of their times: Awake at -1000, then
    // Start.
    delayed->Update(DelayedCallManager::kRunStartupFrame);
    EXPECT_EQ(Journal(), "Awake;Start;");
    EXPECT_TRUE(b->GetDidAwake());
    EXPECT_TRUE(b->GetDidStart());

    ClearJournal();
    Load("WithMain");
    // This time the calls run in a dynamic-frame-rate pass instead of the startup one, and Main
    // has to come ahead of Start.
    delayed->Update(DelayedCallManager::kRunDynamicFrameRate);
    EXPECT_EQ(Journal(), "Main;Start;");
}

TEST_F(ScriptComponents, AwakeThatDisablesStopsTheRest) {
    // The camera is there so that an image filter could be registered too. Awake switches the
    // component off in the middle of loading, and the steps of the load that follow must not
    // register it after all.
    MonoBehaviour* b = Load("DisablesInAwake", true);
    EXPECT_EQ(Journal(), "Awake;");
    EXPECT_FALSE(b->GetEnabled());
    EXPECT_TRUE(Registered(b) == Registrations());
}

// Switches a component off and on again. OnEnable and OnDisable follow every change, while Awake
// and Start belong to the first round only.
TEST_F(ScriptComponents, EnableCyclesCallAwakeAndStartOnce) {
    MonoBehaviour* b = Load("Lifecycle");
    EXPECT_EQ(Journal(), "Awake;OnEnable;");
    delayed->Update(DelayedCallManager::kRunStartupFrame);
    GetBehaviourManager()->Update();
    b->SetEnabled(false);
    b->SetEnabled(true);
    // Gives a wrongly queued second Start the chance to run; without this pass the mistake would
    // not show in the journal.
    delayed->Update(DelayedCallManager::kRunStartupFrame);
    GetBehaviourManager()->Update();
    b->SetEnabled(false);
    EXPECT_EQ(Journal(), "Awake;OnEnable;Start;Update;OnDisable;OnEnable;Update;OnDisable;");
}

TEST_F(ScriptComponents, ScriptableObjectAwakesWhenLoaded) {
    MonoBehaviour* b = static_cast<MonoBehaviour*>(Object::Produce(MonoBehaviour::GetClassIDStatic()));
    // A scriptable object has no game object to own it, so it is listed for TearDown directly.
    objects.push_back(b);
    b->SetScript(PPtr<MonoScript>(Script("AwakeScriptable")), nullptr);
    b->SetName("settings");
    b->AwakeFromLoad(true);
    EXPECT_EQ(Journal(), "ScriptableAwake;");
    EXPECT_EQ(b->GetName(), "settings");
    // Awake ran inside AwakeFromLoad itself, so nothing may be left waiting in the delayed calls.
    EXPECT_EQ(delayed->GetCallCount(), 0u);
}

TEST_F(ScriptComponents, InstancesAndTheirScript) {
    MonoBehaviour* b = Load("UpdateOnly");
    MonoObject* instance = b->GetInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(ExtractInstanceID(instance), b->GetInstanceID());
    // Converting the component to its managed object must return the instance it already has, not
    // a second wrapper for the same component.
    EXPECT_EQ(ObjectToMonoObjectImpl(b), instance);
    EXPECT_EQ(GetClassIDFromMonoClass(b->GetClass()), 114);
    // The same reference rebuilds nothing.
    b->SetScript(b->GetScriptPPtr(), nullptr);
    EXPECT_EQ(b->GetInstance(), instance);
    // Releasing leaves the wrapper naming no object.
    b->ReleaseMonoInstance();
    EXPECT_EQ(b->GetInstance(), nullptr);
    // Script code can still hold the wrapper after the release. With an ID of 0 it can no longer
    // lead back to the component.
    EXPECT_EQ(ExtractInstanceID(instance), 0);
    EXPECT_EQ(b->GetCachedMonoObject(), nullptr);

    // An abstract class gets no instance from current content on.
    MonoBehaviour* abstract = Load("AbstractBehaviour");
    // Only the instance is missing. The component keeps its reference to the script, as the next
    // check shows.
    EXPECT_EQ(abstract->GetInstance(), nullptr);
    EXPECT_NE(abstract->GetScript(), nullptr);
}

// The camera keeps plain pointers to its filters, so a component that goes away without leaving
// the list would be called after its death. Two ways of going away are tried: switched off after
// its instance is gone, and deleted while still registered.
TEST_F(ScriptComponents, ImageFilterRegistrationNeverDangles) {
    MonoBehaviour* b = Load("FilterOnly", true);
    ASSERT_TRUE(Registered(b).filter);
    // The script asset goes away first; the camera's list must still lose the component.
    b->SetInstanceNULLAndCreateBackup();
    // Removal cannot depend on asking the script again whether it has an image filter method.
    b->SetEnabled(false);
    EXPECT_TRUE(CameraFilters().empty());

    MonoBehaviour* second = Load("FilterOnly", true);
    ASSERT_TRUE(Registered(second).filter);
    // Destroyed while registered, without being switched off first.
    second->GetGameObject().GetComponentContainer().pop_back();
    second->SetGameObject(nullptr);
    delete second;
    EXPECT_TRUE(CameraFilters().empty());
}

TEST_F(ScriptComponents, MessagesReachTheScript) {
    MonoBehaviour* b = Load("CollisionReceiver");
    Kelvo::GameObject& go = b->GetGameObject();
    // Load put the component into the container by hand, so the game object is told to work out
    // its supported messages anew before the first send.
    go.SetSupportedMessagesDirty();
    EXPECT_EQ(b->CalculateSupportedMessages(), 2);
    gContactMessageConverter = &MakeCollision;
    testsupport::LogCapture log;

    MessageData collision;
    // The address is made up and must never be read. MakeCollision ignores it, and only the
    // pointer's type matters for the message.
    collision.SetData(reinterpret_cast<Collision*>(0x1234));
    go.SendMessageAny(kOnCollisionEnter, collision);
    go.SendMessage(kLevelWasLoaded, 7);
    EXPECT_EQ(Journal(), "collision;level seven;");
    EXPECT_EQ(log.All(), "");

    // An engine object sent where a Collision is expected is refused, not passed as one.
    Transform* transform = static_cast<Transform*>(Object::Produce(Transform::GetClassIDStatic()));
    objects.push_back(transform);
    MessageData wrong;
    // Passed as Object*, so the message carries an engine object, whose class is then compared
    // with the parameter's. The refusal names the real class, Transform.
    wrong.SetData(static_cast<Object*>(transform));
    go.SendMessageAny(kOnCollisionEnter, wrong);
    EXPECT_TRUE(log.Contains("OnCollisionEnter couldn't be called because the expected parameter Transform doesn't "
                             "match Collision."));
    // So is a managed object of another class.
    MessageData managed;
    // Type and data are filled in directly to send an object that is managed already, with no
    // conversion on the way. It is a Collision, sent where a ControllerColliderHit is expected.
    managed.type = kMonoObjectPtrType;
    MonoObject* other = MakeCollision(nullptr);
    std::memcpy(&managed.data, &other, sizeof(other));
    go.SendMessageAny(kControllerColliderHit, managed);
    EXPECT_TRUE(log.Contains("OnControllerColliderHit couldn't be called because the expected parameter Collision "
                             "doesn't match ControllerColliderHit."));
    // The same text as after the two valid messages, so neither refused one reached the script.
    EXPECT_EQ(Journal(), "collision;level seven;");
}

TEST_F(ScriptComponents, AnExceptionInUpdateIsLoggedAndUpdateRunsAgain) {
    MonoBehaviour* b = Load("ThrowsInUpdate");
    testsupport::LogCapture log;
    GetBehaviourManager()->Update();
    GetBehaviourManager()->Update();
    EXPECT_EQ(Journal(), "Update;Update;");
    EXPECT_TRUE(log.Contains("InvalidOperationException: update failure"));
    // The number is a line in the fixture source Behaviours.cs. Adding or removing lines above the
    // throw there means changing it here, and the same goes for the line numbers in the next test.
    EXPECT_TRUE(log.Contains("(Filename: Scripts/Behaviours.cs Line: 63)")) << log.All();
    // An exception must not cost the component its place in the update list.
    EXPECT_TRUE(Holds(GetBehaviourManager(), b));
}

// A null reference a script does not catch is logged at its line, and the next message and the
// next update still reach the script, also after a thread the runtime does not know has started.
TEST_F(ScriptComponents, AnUncaughtNullReferenceIsLoggedAndTheScriptRunsOn) {
    MonoBehaviour* b = Load("ReadsThroughNull");
    RunForeignThread();
    // The capture starts after the foreign thread has run, so the count of four entries below
    // covers just the two messages and the two updates.
    testsupport::LogCapture log;
    b->GetGameObject().SendMessage(kLevelWasLoaded, 1);
    b->GetGameObject().SendMessage(kLevelWasLoaded, 2);
    GetBehaviourManager()->Update();
    GetBehaviourManager()->Update();
    EXPECT_EQ(Journal(), "level;level;Update;Update;");
    // Fatal on a mismatch, because the loop below indexes entries 0 to 3.
    ASSERT_EQ(log.Entries().size(), 4u) << log.All();
    const char* const lines[] = {"Line: 92)", "Line: 92)", "Line: 98)", "Line: 98)"};
    for (size_t i = 0; i < 4; ++i) {
        const std::string& text = log.Entries()[i].text;
        EXPECT_EQ(text.find("NullReferenceException: "), 0u) << text;
        EXPECT_NE(text.find(std::string("(Filename: Scripts/Behaviours.cs ") + lines[i]), std::string::npos) << text;
    }
    EXPECT_TRUE(Holds(GetBehaviourManager(), b));
}
