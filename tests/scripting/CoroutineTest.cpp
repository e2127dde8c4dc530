// Coroutines against the frame's phases: each step lands in the journal between markers that
// the frame driver writes after each delayed-call pass, as the frame loop runs them.
#include "ScriptingEnvironment.h"

#include "core/Behaviour.h"
#include "core/CallDelayed.h"
#include "core/GameObject.h"
#include "platform/wii/NVMem.h"
#include "scripting/Coroutine.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoScript.h"
#include "scripting/MonoUtility.h"
#include "settings/TimeManager.h"
#include "support/LogCapture.h"
#include "support/ScriptFrameManagers.h"

#include <gtest/gtest.h>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <cmath>
#include <cstring>
#include <memory>

using namespace scriptingtest;

namespace {

void Mark(const char* text) {
    void* arguments[1] = {MonoStringNew(text)};
    CallStatic(FixtureClass("Journal"), "Add", arguments);
}

MonoObject* Box(int value) { return mono_value_box(mono_domain_get(), mono_get_int32_class(), &value); }

class Coroutines : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(RuntimeStarted());
        ClearJournal();
        // Every frame 0.125 s and one fixed step, both exact in binary.
        testsupport::InstallScriptFrameManagers(8, time, delayed);
        time->SetFixedDeltaTime(0.125f);
        // The first fixed step of a run is taken at once: take it before the frames count.
        while (time->StepFixedTime()) {
        }
        liveBefore = Coroutine::GetLiveCount();
    }
    void TearDown() override {
        for (Object* object : objects)
            delete object;
        scripts.clear();
        testsupport::RemoveScriptFrameManagers();
    }

    MonoBehaviour* Load(const char* className) {
        Kelvo::GameObject* go = static_cast<Kelvo::GameObject*>(Object::Produce(Kelvo::GameObject::GetClassIDStatic()));
        go->Reset();
        go->SetName(className);
        objects.push_back(go);
        scripts.emplace_back(static_cast<MonoScript*>(Object::Produce(MonoScript::GetClassIDStatic())));
        MonoScript* script = scripts.back().get();
        script->Init("", 0, className, "FixtureScripts.dll", false);
        script->Rebuild(FixtureClass(className), mono_domain_get(), Manager());
        MonoBehaviour* b = static_cast<MonoBehaviour*>(Object::Produce(MonoBehaviour::GetClassIDStatic()));
        go->GetComponentContainer().push_back(Kelvo::GameObject::ComponentPair(MonoBehaviour::GetClassIDStatic(), b));
        b->SetGameObject(go);
        b->SetScript(PPtr<MonoScript>(script), nullptr);
        b->AwakeFromLoad(true);
        return b;
    }

    // One frame in the frame loop's order: S after the frame-start pass, F after each fixed
    // step's, U after the update's, L after the late update's and E after the end of the frame.
    void Frame() {
        time->Update();
        delayed->Update(DelayedCallManager::kRunStartupFrame);
        Mark("S");
        while (time->StepFixedTime()) {
            GetFixedBehaviourManager()->Update();
            delayed->Update(DelayedCallManager::kRunFixedFrameRate);
            Mark("F");
        }
        GetBehaviourManager()->Update();
        delayed->Update(DelayedCallManager::kRunDynamicFrameRate);
        Mark("U");
        GetLateBehaviourManager()->Update();
        delayed->Update(DelayedCallManager::kRunDynamicFrameRate);
        Mark("L");
        delayed->Update(DelayedCallManager::kEndOfFrame);
        Mark("E");
    }
    std::string Frames(int count) {
        for (int i = 0; i < count; ++i)
            Frame();
        const std::string journal = Journal();
        ClearJournal();
        return journal;
    }

    TimeManager* time = nullptr;
    DelayedCallManager* delayed = nullptr;
    std::vector<Object*> objects;
    std::vector<std::unique_ptr<MonoScript>> scripts;
    int liveBefore = 0;
};

} // namespace

TEST_F(Coroutines, EachYieldResumesInItsPhase) {
    const struct {
        const char* method;
        const char* started;
        int frames;
        const char* steps;
    } cases[] = {
        {"Nulls", "n0;", 3, "S;F;n1;U;L;E;S;F;n2;U;L;E;S;F;U;L;E;"},
        {"ZeroSeconds", "z0;", 2, "S;F;z1;U;L;E;S;F;U;L;E;"},
        {"Seconds", "s0;", 3, "S;F;U;L;E;S;F;s1;U;L;E;S;F;U;L;E;"},
        {"NaNSeconds", "x0;", 2, "S;F;x1;U;L;E;S;F;U;L;E;"},
        {"Fixed", "f0;", 2, "S;f1;F;U;L;E;S;F;U;L;E;"},
        {"EndOfFrame", "e0;", 1, "S;F;U;L;e1;E;"},
        {"Anything", "a0;", 1, "S;F;a1;U;L;E;"},
    };
    for (const auto& c : cases) {
        MonoBehaviour* b = Load("Steps");
        Frames(1);
        ASSERT_NE(b->StartCoroutine(c.method, nullptr), nullptr) << c.method;
        EXPECT_EQ(Journal(), c.started) << c.method;
        ClearJournal();
        EXPECT_EQ(Frames(c.frames), c.steps) << c.method;
        EXPECT_TRUE(b->GetActiveCoroutines().empty()) << c.method;
    }
    EXPECT_EQ(Coroutine::GetLiveCount(), liveBefore);
}

TEST_F(Coroutines, StartsByNameAndByReturnValue) {
    MonoBehaviour* b = Load("Steps");
    testsupport::LogCapture log;
    // Ending in its first step gives no record.
    EXPECT_EQ(b->StartCoroutine("Immediate", nullptr), nullptr);
    EXPECT_EQ(Journal(), "i0;");
    EXPECT_EQ(b->StartCoroutineManaged("Immediate", nullptr), nullptr);
    ClearJournal();
    // An int converts for a float parameter; a string for an interface goes through the managed
    // reflection helper.
    float two = 2.0f;
    EXPECT_NE(b->StartCoroutine("TakesFloat", Box(2)), nullptr);
    EXPECT_NE(b->StartCoroutine("TakesFloat", mono_value_box(mono_domain_get(), mono_get_single_class(), &two)),
              nullptr);
    EXPECT_NE(b->StartCoroutine("TakesComparable", reinterpret_cast<MonoObject*>(MonoStringNew("text"))), nullptr);
    EXPECT_EQ(Journal(), "float two;float two;reflected;");
    // A method whose declared type is not IEnumerator starts nothing.
    EXPECT_EQ(b->StartCoroutine("ReturnsObject", nullptr), nullptr);
    EXPECT_EQ(log.All(), "");

    ClearJournal();
    MonoBehaviour* start = Load("CoroutineStartScript");
    delayed->Update(DelayedCallManager::kRunStartupFrame);
    EXPECT_EQ(Journal(), "start0;");
    EXPECT_EQ(start->GetActiveCoroutines().size(), 1u);
    MonoBehaviour* message = Load("CoroutineMessage");
    ClearJournal();
    message->GetGameObject().SendMessage(kLevelWasLoaded, 7);
    EXPECT_EQ(Journal(), "level7;");
    ClearJournal();
    EXPECT_EQ(Frames(1), "S;F;start1;level after;U;L;E;");
    EXPECT_EQ(Coroutine::GetLiveCount(), liveBefore);
}

TEST_F(Coroutines, FailuresAreReported) {
    MonoBehaviour* b = Load("Steps");
    const struct {
        const char* method;
        MonoObject* argument;
        const char* message;
    } cases[] = {
        {"NoSuchMethod", nullptr, "Coroutine 'NoSuchMethod' couldn't be started!"},
        {"TwoArguments", Box(1),
         "Failed to call function TwoArguments of class Steps\nCalling function TwoArguments with 1 parameter but "
         "the function requires 2."},
        {"TakesFloat", nullptr,
         "Failed to call function TakesFloat of class Steps\nCalling function TakesFloat with no parameters but the "
         "function requires 1."},
        {"NotAnIterator", nullptr, "Coroutine 'NotAnIterator' couldn't be started!"},
    };
    for (const auto& c : cases) {
        testsupport::LogCapture log;
        EXPECT_EQ(b->StartCoroutine(c.method, c.argument), nullptr) << c.method;
        EXPECT_TRUE(log.Contains(c.message)) << log.All();
    }
    {
        testsupport::LogCapture log;
        EXPECT_EQ(b->StartCoroutineManaged2(nullptr), nullptr);
        EXPECT_TRUE(log.Contains("Coroutine couldn't be started!")) << log.All();
    }
    b->GetGameObject().Deactivate();
    {
        testsupport::LogCapture log;
        EXPECT_EQ(b->StartCoroutine("Nulls", nullptr), nullptr);
        EXPECT_TRUE(log.Contains("Coroutine 'Nulls' couldn't be started because the the game object 'Steps' is inactive!"))
            << log.All();
        EXPECT_EQ(b->StartCoroutineManaged2(nullptr), nullptr);
        EXPECT_TRUE(log.Contains("Coroutine couldn't be started because the the game object 'Steps' is inactive!"))
            << log.All();
    }
    EXPECT_EQ(Journal(), "");
    EXPECT_EQ(Coroutine::GetLiveCount(), liveBefore);
}

TEST_F(Coroutines, AStepThatThrowsEndsTheCoroutine) {
    MonoBehaviour* b = Load("Steps");
    ASSERT_NE(b->StartCoroutine("Throws", nullptr), nullptr);
    testsupport::LogCapture log;
    EXPECT_EQ(Frames(2), "t0;S;F;U;L;E;S;F;U;L;E;");
    EXPECT_TRUE(log.Contains("InvalidOperationException: step failure")) << log.All();
    EXPECT_TRUE(b->GetActiveCoroutines().empty());
    EXPECT_EQ(Coroutine::GetLiveCount(), liveBefore);
}

TEST_F(Coroutines, StoppingDetachesAndFreesEveryRecord) {
    MonoBehaviour* b = Load("Steps");
    ASSERT_NE(b->StartCoroutine("Nulls", nullptr), nullptr);
    ASSERT_NE(b->StartCoroutine("Seconds", nullptr), nullptr);
    // StopCoroutine cancels only the coroutines of that method.
    b->StopCoroutine("Nulls");
    EXPECT_EQ(b->GetActiveCoroutines().size(), 1u);
    ClearJournal();
    {
        // Stopped: the pending step comes to nothing, with the continue failure.
        b->StopAllCoroutines();
        EXPECT_TRUE(b->GetActiveCoroutines().empty());
        testsupport::LogCapture log;
        EXPECT_EQ(Frames(3), "S;F;U;L;E;S;F;U;L;E;S;F;U;L;E;");
        EXPECT_TRUE(log.Contains("Coroutine continue failure")) << log.All();
    }
    // Deactivation stops them as well, except the level loader's.
    ASSERT_NE(b->StartCoroutine("Nulls", nullptr), nullptr);
    b->Deactivate(kLevelLoadDeactivate);
    EXPECT_EQ(b->GetActiveCoroutines().size(), 1u);
    b->Deactivate(kNormalDeactivate);
    EXPECT_TRUE(b->GetActiveCoroutines().empty());
    // A destroyed component leaves its pending steps to the manager's clean-up.
    ASSERT_NE(b->StartCoroutine("Nulls", nullptr), nullptr);
    delayed->ClearAll();
    EXPECT_EQ(Coroutine::GetLiveCount(), liveBefore);
}

TEST_F(Coroutines, WaitingForAnAsynchronousCommand) {
    MonoBehaviour* b = Load("Steps");
    wii::AsyncCommand command;
    MonoObject* wait = mono_object_new(mono_domain_get(), EngineClass("WaitAsyncOperationFinish"));
    wii::AsyncCommand* pointer = &command;
    std::memcpy(reinterpret_cast<char*>(wait) + sizeof(MonoObject), &pointer, sizeof(pointer));
    ASSERT_NE(b->StartCoroutine("WaitFor", wait), nullptr);
    EXPECT_EQ(Frames(2), "w0;S;F;U;L;E;S;F;U;L;E;");
    command.m_Completed = true;
    EXPECT_EQ(Frames(2), "S;F;w1;U;L;E;S;F;U;L;E;");
    EXPECT_EQ(Coroutine::GetLiveCount(), liveBefore);
}

// Tests with managed Coroutine objects come last: their records live until the objects go.
TEST_F(Coroutines, ACoroutineWaitingForAnother) {
    MonoBehaviour* b = Load("Steps");
    ASSERT_NE(b->StartCoroutine("Waiter", nullptr), nullptr);
    EXPECT_EQ(Journal(), "w0;o0;");
    ClearJournal();
    {
        // A second waiter on the same coroutine never resumes.
        testsupport::LogCapture log;
        EXPECT_EQ(b->StartCoroutine("SecondWaiter", nullptr), nullptr);
        EXPECT_TRUE(log.Contains("Another coroutine is already waiting for this coroutine!\nCurrently only one "
                                 "coroutine can wait for another coroutine!"))
            << log.All();
    }
    ClearJournal();
    // StopCoroutine leaves a coroutine that waits for another.
    b->StopCoroutine("Waiter");
    // The waiter resumes in the pass in which the awaited one ends.
    EXPECT_EQ(Frames(2), "S;F;o1;w1;U;L;E;S;F;U;L;E;");

    // An awaited coroutine that throws leaves its waiter waiting.
    testsupport::LogCapture log;
    ASSERT_NE(b->StartCoroutine("AwaitsAThrower", nullptr), nullptr);
    EXPECT_EQ(Frames(2), "w0;t0;S;F;U;L;E;S;F;U;L;E;");
    EXPECT_TRUE(log.Contains("step failure"));
}

TEST_F(Coroutines, AManagedCoroutineKeepsItsRecordUntilReleased) {
    MonoBehaviour* b = Load("Steps");
    for (bool pending : {true, false}) {
        MonoObject* managed = b->StartCoroutineManaged("Nulls", nullptr);
        ASSERT_NE(managed, nullptr);
        Coroutine* record = nullptr;
        std::memcpy(&record, reinterpret_cast<char*>(managed) + sizeof(MonoObject), sizeof(record));
        ASSERT_NE(record, nullptr);
        // The collector's finalizer must not release it a second time.
        std::memset(reinterpret_cast<char*>(managed) + sizeof(MonoObject), 0, sizeof(record));
        const int live = Coroutine::GetLiveCount();
        if (pending) {
            // Released while a step is pending: the step's own release frees it later.
            Coroutine::CleanupCoroutineGC(record);
            EXPECT_EQ(Coroutine::GetLiveCount(), live);
            Frames(3);
        } else {
            // Released after it ended.
            Frames(3);
            EXPECT_EQ(Coroutine::GetLiveCount(), live);
            Coroutine::CleanupCoroutineGC(record);
        }
        EXPECT_EQ(Coroutine::GetLiveCount(), live - 1) << pending;
    }
}

// The managed object's release against every other holder of the record: the record, and the
// pinned handle on its enumerator with it, goes exactly once, whichever of the two lets go
// last.
TEST_F(Coroutines, AReleasedRecordIsFreedOnceWithItsHandleOnEveryPath) {
    enum Order { kReleaseFirst, kReleaseLast };
    const struct {
        const char* name;
        const char* method;
        bool stopAll; // detached while its step is pending
        Order order;
        const char* log;
    } cases[] = {
        {"pending step", "Nulls", false, kReleaseFirst, ""},
        {"ended", "Nulls", false, kReleaseLast, ""},
        {"waiting for another", "Waiter", false, kReleaseFirst, ""},
        {"waited and ended", "Waiter", false, kReleaseLast, ""},
        {"detached, step pending", "Seconds", true, kReleaseFirst, "Coroutine continue failure"},
        {"detached, step done", "Seconds", true, kReleaseLast, "Coroutine continue failure"},
    };
    for (const auto& c : cases) {
        MonoBehaviour* b = Load("Steps");
        MonoObject* managed = b->StartCoroutineManaged(c.method, nullptr);
        ASSERT_NE(managed, nullptr) << c.name;
        Coroutine* record = nullptr;
        std::memcpy(&record, reinterpret_cast<char*>(managed) + sizeof(MonoObject), sizeof(record));
        ASSERT_NE(record, nullptr) << c.name;
        // The release is the test's own: the collector's finalizer must find nothing to release.
        std::memset(reinterpret_cast<char*>(managed) + sizeof(MonoObject), 0, sizeof(record));
        const UInt32 handle = record->m_CoroutineEnumeratorGCHandle;
        EXPECT_EQ(mono_gchandle_get_target(handle), record->m_CoroutineEnumerator) << c.name;
        const int live = Coroutine::GetLiveCount();
        testsupport::LogCapture log;
        if (c.stopAll)
            b->StopAllCoroutines();
        if (c.order == kReleaseFirst) {
            Coroutine::CleanupCoroutineGC(record);
            EXPECT_EQ(Coroutine::GetLiveCount(), live) << c.name << ": still held by its steps";
            Frames(3);
        } else {
            Frames(3);
            EXPECT_EQ(Coroutine::GetLiveCount(), live) << c.name << ": still held by its managed object";
            EXPECT_EQ(mono_gchandle_get_target(handle), record->m_CoroutineEnumerator) << c.name;
            Coroutine::CleanupCoroutineGC(record);
        }
        EXPECT_EQ(Coroutine::GetLiveCount(), live - 1) << c.name;
        EXPECT_EQ(mono_gchandle_get_target(handle), nullptr) << c.name << ": the pinned handle is freed";
        if (*c.log)
            EXPECT_TRUE(log.Contains(c.log)) << c.name << ": " << log.All();
        else
            EXPECT_EQ(log.All(), "") << c.name;
        EXPECT_TRUE(b->GetActiveCoroutines().empty()) << c.name;
    }
}
