// The render, image-filter and GUI hooks of script components, called directly as the render
// manager, the cameras and the GUI manager call them (CameraHooksTest.cpp has them called by a
// camera's render).
#include "ScriptingEnvironment.h"

#include "camera/RenderManager.h"
#include "camera/Renderable.h"
#include "core/Behaviour.h"
#include "core/CallDelayed.h"
#include "core/GameObject.h"
#include "core/ManagerContext.h"
#include "gfx/RenderTexture.h"
#include "gui/GUIManager.h"
#include "platform/wii/InputEvent.h"
#include "scripting/CommonMonoClasses.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoScript.h"
#include "scripting/MonoUtility.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <functional>
#include <memory>

using namespace scriptingtest;

namespace {

// The vtable is that of the current domain, so this writes the statics the running fixture scripts
// read. Mono takes the address of a value-type field's new value, hence &value. The field lookup
// is not checked, so name must be a static field that the class has.
void SetStaticInt(MonoClass* klass, const char* name, int value) {
    mono_field_static_set_value(mono_class_vtable(mono_domain_get(), klass), mono_class_get_field_from_name(klass, name),
                                &value);
}
void SetStaticBool(MonoClass* klass, const char* name, bool value) {
    mono_bool v = value;
    mono_field_static_set_value(mono_class_vtable(mono_domain_get(), klass), mono_class_get_field_from_name(klass, name),
                                &v);
}

// Gives each test its own render, delayed-call and behaviour managers in the context slots,
// because components register with them while Load wakes them. The game objects and script assets
// a test makes are held here and destroyed in TearDown.
class Hooks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(RuntimeStarted());
        ClearJournal();
        renders = new RenderManager();
        SetManagerPtrInContext(ManagerContext::kDelayedCallManager, new DelayedCallManager());
        SetManagerPtrInContext(ManagerContext::kRenderManager, renders);
        SetManagerPtrInContext(ManagerContext::kBehaviourManager, new BehaviourManager());
        SetManagerPtrInContext(ManagerContext::kFixedBehaviourManager, new FixedBehaviourManager());
        SetManagerPtrInContext(ManagerContext::kLateBehaviourManager, new LateBehaviourManager());
        // Statics of a fixture class outlive a test, since the runtime is started once and shared.
        // GUIEventsReachOnGUIBetweenBeginAndEnd leaves s_Use true, for example, which would change
        // what a later DoGUI returns.
        SetStaticBool(FixtureClass("GUIRecorder"), "s_Use", false);
        SetStaticInt(FixtureClass("GUIRecorder"), "s_Throw", 0);
    }
    void TearDown() override {
        // The components go first, while the managers they may be registered with are still in
        // their slots. The script assets they refer to follow, and the managers come last.
        for (Object* object : objects)
            delete object;
        scripts.clear();
        for (int slot : {ManagerContext::kBehaviourManager, ManagerContext::kFixedBehaviourManager,
                         ManagerContext::kLateBehaviourManager, ManagerContext::kDelayedCallManager,
                         ManagerContext::kRenderManager}) {
            Object* manager = GetManagerPtrFromContext(slot);
            // The slot is emptied before the delete, so nothing that runs during the destruction
            // can fetch a dying manager from the context.
            SetManagerPtrInContext(slot, nullptr);
            delete manager;
        }
        // The GUI manager is not in one of the slots above and lives on into the next test, so
        // list changes still pending from this test's components are applied now.
        GetGUIManager().ApplyPendingGUIScripts();
    }

    // Builds a game object with one script component by hand and wakes it. The returned pointer is
    // not the caller's to delete: the game object destroys its components, and TearDown deletes
    // the game object.
    MonoBehaviour* Load(const char* className) {
        Kelvo::GameObject* go = static_cast<Kelvo::GameObject*>(Object::Produce(Kelvo::GameObject::GetClassIDStatic()));
        go->Reset();
        objects.push_back(go);
        scripts.emplace_back(static_cast<MonoScript*>(Object::Produce(MonoScript::GetClassIDStatic())));
        MonoScript* script = scripts.back().get();
        script->Init("", 0, className, "FixtureScripts.dll", false);
        script->Rebuild(FixtureClass(className), mono_domain_get(), Manager());
        MonoBehaviour* b = static_cast<MonoBehaviour*>(Object::Produce(MonoBehaviour::GetClassIDStatic()));
        // The container entry and SetGameObject are the two directions of one link, and both have
        // to be set by hand. The script must be in place before AwakeFromLoad, because waking
        // registers the component for the methods that script has.
        go->GetComponentContainer().push_back(Kelvo::GameObject::ComponentPair(MonoBehaviour::GetClassIDStatic(), b));
        b->SetGameObject(go);
        b->SetScript(PPtr<MonoScript>(script), nullptr);
        b->AwakeFromLoad(true);
        return b;
    }

    std::vector<Object*> objects;
    std::vector<std::unique_ptr<MonoScript>> scripts;
    // The same object as in the kRenderManager slot. TearDown deletes it through the slot, so it
    // must not be deleted through this pointer as well.
    RenderManager* renders = nullptr;
};

} // namespace

// Walks the render manager's list of queue and renderable pairs and hands each renderable its own
// queue. HookRecorder stands in it twice, at 1000 and 3000, so one component renders twice, while
// its Start runs only before the first.
TEST_F(Hooks, RenderObjectAtEveryQueueItWasRegisteredAt) {
    MonoBehaviour* b = Load("HookRecorder");
    for (const auto& entry : renders->GetCameraRenderables())
        entry.second->RenderRenderable(entry.first, nullptr, "");
    EXPECT_EQ(Journal(), "Start;render 1000;render 3000;");
    // Emptied so that the next check sees the replacement pass alone. The shader passed there is
    // really the address of b, good only for being non-null, so the pass has to be dropped before
    // anything reads it.
    ClearJournal();
    // Replacement-shader passes run no script rendering.
    b->RenderRenderable(1000, reinterpret_cast<Shader*>(&b), "RenderType");
    EXPECT_EQ(Journal(), "");
    // A parameter that takes a reference gets the queue boxed.
    Load("RenderBoxed")->RenderRenderable(2501, nullptr, "");
    Load("RenderComparable")->RenderRenderable(2501, nullptr, "");
    EXPECT_EQ(Journal(), "boxed 2501;comparable 0;");
}

// Calls the same hooks twice, first on an active game object and then on a deactivated one. The
// camera hooks fall silent in the second round, but the image filter must still run.
TEST_F(Hooks, CameraHooksNeedAnActiveComponentButTheImageFilterDoesNot) {
    MonoBehaviour* b = Load("HookRecorder");
    // Never created: the hook only hands their wrappers on.
    RenderTexture source, destination;
    auto filter = [&] { static_cast<ImageFilter*>(b)->RenderImageFilter(&source, &destination); };
    static_cast<Renderable*>(b)->PreCull();
    static_cast<CameraRenderable*>(b)->PreRender(nullptr, "");
    static_cast<CameraRenderable*>(b)->PostRender(nullptr, "");
    filter();
    // The two instance IDs show which texture arrived in which parameter: had the hook swapped
    // source and destination, the numbers would be in the wrong order.
    const std::string images =
        "image " + std::to_string(source.GetInstanceID()) + " " + std::to_string(destination.GetInstanceID()) + ";";
    EXPECT_EQ(Journal(), "Start;precull;prerender;postrender;" + images);
    ClearJournal();
    // This switches off the game object and not the component itself, so the hooks have to look at
    // more than the component's own enabled flag.
    b->GetGameObject().Deactivate();
    static_cast<Renderable*>(b)->PreCull();
    static_cast<CameraRenderable*>(b)->PreRender(nullptr, "");
    static_cast<CameraRenderable*>(b)->PostRender(nullptr, "");
    b->RenderRenderable(1000, nullptr, "");
    filter();
    EXPECT_EQ(Journal(), images);
}

// Runs each hook as the very first call on a fresh component, then once more. Start has to come
// ahead of the first call whichever hook that is, and must not come back at the second.
TEST_F(Hooks, StartRunsBeforeTheFirstHookOfEachKind) {
    // The image and GUI rows of the table capture these by reference, so they have to live as long
    // as the table does.
    RenderTexture source, destination;
    InputEvent event;
    event.Init();
    event.type = InputEvent::kRepaint;
    const struct {
        const char* script;
        std::function<void(MonoBehaviour&)> hook;
        const char* first;
    } hooks[] = {
        {"HookRecorder", [](MonoBehaviour& b) { b.RenderRenderable(1000, nullptr, ""); }, "render 1000"},
        {"HookRecorder", [](MonoBehaviour& b) { static_cast<Renderable&>(b).PreCull(); }, "precull"},
        {"HookRecorder", [](MonoBehaviour& b) { static_cast<CameraRenderable&>(b).PreRender(nullptr, ""); },
         "prerender"},
        {"HookRecorder", [](MonoBehaviour& b) { static_cast<CameraRenderable&>(b).PostRender(nullptr, ""); },
         "postrender"},
        {"HookRecorder", [&](MonoBehaviour& b) { b.RenderImageFilter(&source, &destination); }, "image"},
        {"GUIRecorder", [&](MonoBehaviour& b) { b.DoGUI(event, true, false, 0); }, "gui"},
    };
    // Start runs once per component, so every row needs a newly loaded one; reusing the component
    // would leave only the first row testing anything.
    for (const auto& h : hooks) {
        MonoBehaviour* b = Load(h.script);
        ClearJournal();
        h.hook(*b);
        const std::string journal = Journal();
        // rfind with position 0 can match only at the start, which makes this a prefix test:
        // "Start;precull;" gives 0, while "precull;Start;" gives npos. The rest is left open
        // because entries such as "image" go on with instance IDs.
        EXPECT_EQ(journal.rfind(std::string("Start;") + h.first, 0), 0u) << journal;
        // Once only.
        ClearJournal();
        h.hook(*b);
        EXPECT_EQ(Journal().find("Start"), std::string::npos) << h.first;
    }
}

// The index counts positions in the game object's component container: 0 while the component is
// alone, 1 once another is put in front, and -1 for a component without a game object.
TEST_F(Hooks, TheImageFilterOrderIsTheComponentIndex) {
    MonoBehaviour* b = Load("HookRecorder");
    Kelvo::GameObject& go = b->GetGameObject();
    EXPECT_EQ(b->GetImageFilterSortIndex(), 0);
    Kelvo::Component* first = static_cast<Kelvo::Component*>(Object::Produce(MonoBehaviour::GetClassIDStatic()));
    // Inserted at the front, so b moves from index 0 to 1. From here on the game object owns the
    // new component, which is why it is not added to objects.
    go.GetComponentContainer().insert(go.GetComponentContainer().begin(),
                                      Kelvo::GameObject::ComponentPair(MonoBehaviour::GetClassIDStatic(), first));
    first->SetGameObject(&go);
    EXPECT_EQ(b->GetImageFilterSortIndex(), 1);
    MonoBehaviour* alone = static_cast<MonoBehaviour*>(Object::Produce(MonoBehaviour::GetClassIDStatic()));
    // No game object owns this one, so it has to be listed for TearDown itself.
    objects.push_back(alone);
    EXPECT_EQ(alone->GetImageFilterSortIndex(), -1);
}

TEST_F(Hooks, GUIEventsReachOnGUIBetweenBeginAndEnd) {
    MonoBehaviour* b = Load("GUIRecorder");
    MonoClass* utility = EngineClass("GUIUtility");
    InputEvent event;
    event.Init();
    event.type = InputEvent::kMouseDown;
    event.button = 1;
    // The result tells whether the script used the event: false here, and true further down once
    // s_Use makes OnGUI use it.
    EXPECT_FALSE(b->DoGUI(event, true, false, 3));
    EXPECT_EQ(Journal(), "Start;gui 0 1;");
    // These statics show what reached the managed side. The mode is the last argument, 3, and the
    // two end flags match the call's true and false. The second call swaps them, and s_EndSecond
    // then turns true.
    EXPECT_EQ(StaticInt(utility, "s_Mode"), 3);
    EXPECT_EQ(StaticInt(utility, "s_OwnerID"), b->GetInstanceID());
    EXPECT_TRUE(StaticBool(utility, "s_EndFirst"));
    EXPECT_FALSE(StaticBool(utility, "s_EndSecond"));
    // The managed event is a copy: the caller's event stays as it was.
    SetStaticBool(FixtureClass("GUIRecorder"), "s_Use", true);
    EXPECT_TRUE(b->DoGUI(event, false, true, 0));
    EXPECT_EQ(event.type, InputEvent::kMouseDown);
    EXPECT_TRUE(StaticBool(utility, "s_EndSecond"));

    // The GUI manager's dispatch of these calls is tested in GUIManagerTest.cpp.
}

// Goes through the ways a GUI call can fail: OnGUI throws, OnGUI has the wrong signature, or the
// managed begin method is missing. DoGUI returns false in each case.
TEST_F(Hooks, GUIFailures) {
    MonoBehaviour* b = Load("GUIRecorder");
    InputEvent event;
    event.Init();
    event.type = InputEvent::kMouseUp;
    {
        // The GUI's exit exception is its own way out: not logged.
        testsupport::LogCapture log;
        SetStaticInt(FixtureClass("GUIRecorder"), "s_Throw", 1);
        EXPECT_FALSE(b->DoGUI(event, true, false, 0));
        EXPECT_EQ(log.All(), "");
        // The log is checked for being empty before this point, because the same capture goes on
        // to collect the second exception, which has to be logged.
        SetStaticInt(FixtureClass("GUIRecorder"), "s_Throw", 2);
        EXPECT_FALSE(b->DoGUI(event, true, false, 0));
        EXPECT_TRUE(log.Contains("InvalidOperationException: gui failure")) << log.All();
    }
    {
        // An OnGUI with parameters is refused at every event.
        MonoBehaviour* parameter = Load("GUIWithParameter");
        // The lookup by name still finds the method although the script table refused it, so it
        // can be passed to the input call directly and reach that call's own check.
        MonoMethod* method = parameter->FindMethod("OnGUI");
        ASSERT_NE(method, nullptr);
        testsupport::LogCapture log;
        for (int i = 0; i < 2; ++i)
            EXPECT_FALSE(MonoBehaviour::DoCallInputEventMethod(*parameter, method, event, 0, true, false));
        const std::string all = log.All();
        const std::string message = "Trying to call input method with no parameters but method requires parameters";
        const size_t first = all.find(message);
        ASSERT_NE(first, std::string::npos) << all;
        // Searching on from first + 1 needs a second copy of the message, so a report made only
        // for the first of the two events would fail.
        EXPECT_NE(all.find(message, first + 1), std::string::npos) << all;
        // The script table refused it first: the component never calls it.
        EXPECT_FALSE(parameter->DoGUI(event, true, false, 0));
    }
    // The journal has not been cleared since SetUp, so this covers the direct calls as well as the
    // DoGUI call.
    EXPECT_EQ(Journal().find("never"), std::string::npos);
    {
        // Without the managed "BeginGUI" every event reports the missing method (the GUI
        // method still runs, without the event it would have set up).
        CommonMonoClasses& common = const_cast<CommonMonoClasses&>(Manager().GetCommonClasses());
        MonoMethod* begin = common.beginGUI;
        common.beginGUI = nullptr;
        // The exception step above left this at 2, and OnGUI would throw instead of writing its
        // journal entry.
        SetStaticInt(FixtureClass("GUIRecorder"), "s_Throw", 0);
        ClearJournal();
        testsupport::LogCapture log;
        for (int i = 0; i < 2; ++i)
            EXPECT_FALSE(b->DoGUI(event, true, false, 0));
        common.beginGUI = begin;
        EXPECT_EQ(Journal(), "gui without an event;gui without an event;");
        const std::string all = log.All();
        // The two spaces are right: the method's name belongs between them, and a null method has
        // no name to print.
        const std::string message = "Couldn't call method  because it wasn't found.";
        const size_t first = all.find(message);
        ASSERT_NE(first, std::string::npos) << all;
        EXPECT_NE(all.find(message, first + 1), std::string::npos) << all;
    }
}

TEST(BoxedValues, ABoolIsItsOneByte) {
    // The bytes after a boxed bool's value are padding; whatever they hold, false stays false.
    for (MonoBoolean value : {MonoBoolean(0), MonoBoolean(1)}) {
        // For false the four bytes end up as 00 ff ff ff. Reading them as a 32-bit number gives a
        // non-zero value in either byte order, so only a read of the first byte alone passes.
        MonoObject* boxed = mono_value_box(mono_domain_get(), mono_get_boolean_class(), &value);
        unsigned char* data = static_cast<unsigned char*>(mono_object_unbox(boxed));
        for (int i = 1; i < 4; ++i)
            data[i] = 0xff;
        EXPECT_EQ(MonoObjectToBool(boxed), value != 0);
    }
}
