// The binding helpers and the script behaviour bindings: finding objects and components by
// managed type, delayed invokes and coroutines through the internal calls, messages, object
// comparison and destruction, scriptable objects, and built-in resources by managed type.
#include "ScriptingEnvironment.h"

#include "core/Behaviour.h"
#include "core/CallDelayed.h"
#include "core/GameObject.h"
#include "core/GameObjectUtility.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoExportUtility.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoScript.h"
#include "scripting/MonoUtility.h"
#include "serialize/PersistentManager.h"
#include "serialize/ResourceManager.h"
#include "settings/TimeManager.h"
#include "support/LogCapture.h"
#include "support/ScriptFrameManagers.h"

#include <gtest/gtest.h>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>
#include <mono/metadata/reflection.h>

#include <algorithm>
#include <memory>

using namespace scriptingtest;

namespace {

// The bindings take a System.Type object, as a script would pass it, so the class is converted to
// its type object in the current domain.
MonoReflectionType* TypeOf(MonoClass* klass) {
    return mono_type_get_object(mono_domain_get(), mono_class_get_type(klass));
}

// A null array gives an empty vector. Tests that must tell a refused lookup from one without
// results look at the array itself.
std::vector<MonoObject*> Elements(MonoArray* array) {
    std::vector<MonoObject*> out;
    for (uintptr_t i = 0; array && i < mono_array_length(array); ++i)
        out.push_back(mono_array_get(array, MonoObject*, i));
    return out;
}

// Compares by identity, with no call to a managed Equals. This works because an engine object
// keeps handing out the same wrapper.
bool Holds(MonoArray* array, MonoObject* object) {
    const std::vector<MonoObject*> elements = Elements(array);
    return std::find(elements.begin(), elements.end(), object) != elements.end();
}

// The count of -1 takes a method of that name with any number of parameters, so the fixture
// methods called here shouldn't be overloaded. The arguments array needs at least as many entries
// as the method has parameters. A missing method or a managed exception is recorded as a failure,
// and the test goes on.
MonoObject* Invoke(MonoObject* instance, const char* method, void** arguments = nullptr) {
    MonoMethod* m = mono_class_get_method_from_name(mono_object_get_class(instance), method, -1);
    EXPECT_NE(m, nullptr) << method;
    MonoObject* exception = nullptr;
    MonoObject* result = m ? mono_runtime_invoke(m, instance, arguments, &exception) : nullptr;
    EXPECT_EQ(exception, nullptr) << method;
    return result;
}

std::string InvokeString(MonoObject* instance, const char* method, void** arguments = nullptr) {
    return MonoStringToCpp(reinterpret_cast<MonoString*>(Invoke(instance, method, arguments)));
}

// A bool returned from managed code arrives boxed, hence the conversion.
bool InvokeBool(MonoObject* instance, const char* method, void** arguments = nullptr) {
    return MonoObjectToBool(Invoke(instance, method, arguments));
}

// Called from a script while it handles a message. self must belong to a live behaviour, as b is
// used unchecked.
void DestroySiblingsCall(MonoObject* self) {
    MonoBehaviour* b = dynamic_instanceID_cast<MonoBehaviour>(ExtractInstanceID(self));
    Kelvo::GameObject& go = b->GetGameObject();
    // Runs from the last component to the first, so removing one doesn't shift those still to be
    // visited. The test on the class ID spares the Transform and other built-in components, and
    // the caller itself is skipped because its method is still running.
    for (int i = go.GetComponentCount() - 1; i >= 0; --i) {
        Kelvo::Component& component = go.GetComponentAtIndex(i);
        if (&component != b && go.GetComponentClassIDAtIndex(i) == MonoBehaviour::GetClassIDStatic())
            DestroyObjectMonoImmediate(PPtr<Object>(&component), false);
    }
}

// Adds the component by class name, so a test that uses it must have registered the "Receiver"
// script first. The error text is dropped; the test sees the outcome in the component count.
void AddReceiverCall(MonoObject* self) {
    MonoBehaviour* b = dynamic_instanceID_cast<MonoBehaviour>(ExtractInstanceID(self));
    std::string error;
    AddComponent(b->GetGameObject(), "Receiver", &error);
}

// Gives each test fresh frame managers and an empty journal. Tests make objects through
// NewGameObject or hand them over with Keep, and register scripts with Script; TearDown then
// destroys the objects first and the scripts after them.
class BindingHelpers : public ::testing::Test, protected testsupport::ScriptFrames {
protected:
    void SetUp() override {
        ASSERT_TRUE(RuntimeStarted());
        static bool s_Registered = false;
        // Internal calls are registered with the runtime for the whole process, so once is enough
        // for all tests of the fixture. The names must match the class and method declared in the
        // managed fixture assembly.
        if (!s_Registered) {
            mono_add_internal_call("HelperCalls::DestroySiblings", reinterpret_cast<const void*>(&DestroySiblingsCall));
            mono_add_internal_call("HelperCalls::AddReceiver", reinterpret_cast<const void*>(&AddReceiverCall));
            s_Registered = true;
        }
        // The journal outlives a single test, and entries left by an earlier one would break the
        // exact comparisons.
        ClearJournal();
        InstallFrameManagers();
    }
    void TearDown() override {
        // Behaviours refer to their scripts, so the kept objects have to go before the scripts are
        // deleted.
        DestroyKeptAndManagers();
        for (MonoScript* script : scripts)
            delete script;
    }

    // A script registered with the script manager, so lookups by name find it.
    MonoScript* Script(const char* className, bool editorScript = false) {
        // A class gets one script per test, and a second request returns the first one. The
        // editorScript argument has no effect then, so the first call for a class decides.
        for (MonoScript* script : scripts)
            if (script->GetScriptClassName() == className)
                return script;
        MonoScript* script = static_cast<MonoScript*>(Object::Produce(MonoScript::GetClassIDStatic()));
        script->Init("", 0, className, "FixtureScripts.dll", editorScript);
        // Ties the script to its managed class. By the time the manager receives the script below,
        // it has both its name and its class.
        script->Rebuild(FixtureClass(className), mono_domain_get(), Manager());
        Manager().AddScript(PPtr<MonoScript>(script));
        scripts.push_back(script);
        return script;
    }

    MonoBehaviour* AddScript(Kelvo::GameObject& go, const char* className) {
        return testsupport::AddScriptComponent(go, Script(className));
    }

    // Owned by the fixture and deleted in TearDown.
    std::vector<MonoScript*> scripts;
};

} // namespace

TEST_F(BindingHelpers, FindModesSelectWhatTheyShould) {
    Kelvo::GameObject& active = NewGameObject("active");
    Kelvo::GameObject& inactive = NewGameObject("inactive");
    inactive.Deactivate();
    Kelvo::GameObject& hidden = NewGameObject("hidden");
    hidden.GetComponent<Transform>().SetHideFlags(4);
    Kelvo::GameObject& asset = NewGameObject("asset");
    asset.GetComponent<Transform>().SetIsPersistent(true);
    MonoBehaviour* derived = AddScript(active, "DerivedBehaviour");
    // CreateScriptableObject looks its class up by script name, so the script has to be registered
    // before the next call.
    Script("Settings");
    MonoBehaviour* settings = CreateScriptableObject("Settings");
    ASSERT_NE(settings, nullptr);
    Keep(settings);

    auto wrapper = [](Kelvo::GameObject& go) { return ObjectToMonoObjectImpl(&go.GetComponent<Transform>()); };
    // inMode is indexed by the numeric value of the mode. Mode 0 leaves out only the hidden
    // object, mode 1 also the inactive and the persistent one, and mode 2 finds all four.
    const struct {
        MonoObject* object;
        bool inMode[3];
    } transforms[] = {
        {wrapper(active), {true, true, true}},
        {wrapper(inactive), {true, false, true}},
        {wrapper(hidden), {false, false, true}},
        {wrapper(asset), {true, false, true}},
    };
    for (int mode = 0; mode < 3; ++mode) {
        MonoArray* found = FindObjectsOfType(TypeOf(EngineClass("Transform")), static_cast<FindMode>(mode));
        for (const auto& t : transforms)
            EXPECT_EQ(Holds(found, t.object), t.inMode[mode]) << mode;
        // Scripts by derivation; a scriptable object made at run time is a scene object.
        EXPECT_TRUE(Holds(FindObjectsOfType(TypeOf(FixtureClass("BaseBehaviour")), static_cast<FindMode>(mode)),
                          derived->GetInstance()));
        EXPECT_TRUE(Holds(FindObjectsOfType(TypeOf(FixtureClass("Settings")), static_cast<FindMode>(mode)),
                          settings->GetInstance()));
    }
    // Both classes are script components, so this shows that the search filters by managed class
    // and not just by engine class.
    EXPECT_FALSE(Holds(FindObjectsOfType(TypeOf(FixtureClass("Marked")), kFindAnything), derived->GetInstance()));
    // The object was made at run time and only marked as persistent for the search. The mark is
    // taken back before TearDown destroys it.
    asset.GetComponent<Transform>().SetIsPersistent(false);

    testsupport::LogCapture log;
    // A type that isn't an engine object gives null and a log entry, unlike a search that merely
    // finds nothing.
    EXPECT_EQ(FindObjectsOfType(TypeOf(FixtureClass("PlainClass")), kFindAnything), nullptr);
    EXPECT_TRUE(log.Contains("FindAllObjectsOfType: The type has to be derived from Object. Type is PlainClass."));
    // An interface is no engine object class either (components are found by interface).
    EXPECT_EQ(FindObjectsOfType(TypeOf(FixtureClass("IMarker")), kFindAnything), nullptr);
    EXPECT_TRUE(log.Contains("FindAllObjectsOfType: The type has to be derived from Object. Type is IMarker."));
    // Unfiltered, and empty for a class of no engine objects.
    EXPECT_TRUE(Holds(FindAllObjectsOfType(TypeOf(EngineClass("Transform"))), wrapper(hidden)));
    // The unfiltered search answers the same unsuitable class with an empty array instead of null,
    // so the array is checked directly and not through Elements.
    MonoArray* none = FindAllObjectsOfType(TypeOf(FixtureClass("PlainClass")));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(mono_array_length(none), 0u);
}

TEST_F(BindingHelpers, ComponentsByNameTypeAndInterface) {
    Kelvo::GameObject& go = NewGameObject("holder");
    // The order of these additions matters: a lookup for a single component returns the first
    // match, and the list comes back in the same order.
    MonoBehaviour* marked = AddScript(go, "Marked");
    MonoBehaviour* derived = AddScript(go, "DerivedBehaviour");
    MonoBehaviour* base = AddScript(go, "BaseBehaviour");
    MonoObject* transform = ObjectToMonoObjectImpl(&go.GetComponent<Transform>());
    EXPECT_EQ(MonoGetComponentImplementation(go, "Transform"), transform);
    // DerivedBehaviour was added before BaseBehaviour and derives from it, so it wins even when
    // the base class is asked for by name.
    EXPECT_EQ(MonoGetComponentImplementation(go, "BaseBehaviour"), derived->GetInstance());
    EXPECT_EQ(MonoGetComponentImplementation(go, "NoSuchScript"), nullptr);
    EXPECT_EQ(MonoGetComponentImplementation(go, TypeOf(EngineClass("Transform")), false), transform);
    EXPECT_EQ(MonoGetComponentImplementation(go, TypeOf(FixtureClass("BaseBehaviour")), false), derived->GetInstance());
    // An interface works here, although FindObjectsOfType refuses the same type.
    EXPECT_EQ(MonoGetComponentImplementation(go, TypeOf(FixtureClass("IMarker")), false), marked->GetInstance());
    EXPECT_EQ(MonoGetComponentImplementation(go, nullptr, false), nullptr);
    const std::vector<MonoObject*> scripts = Elements(MonoGetComponentsImplementation(go, TypeOf(FixtureClass("BaseBehaviour"))));
    EXPECT_EQ(scripts, (std::vector<MonoObject*>{derived->GetInstance(), base->GetInstance()}));
    // The Transform and the three scripts all derive from Component, which makes four.
    EXPECT_EQ(Elements(MonoGetComponentsImplementation(go, TypeOf(EngineClass("Component")))).size(), 4u);
}

TEST_F(BindingHelpers, DelayedInvokesThroughTheInternalCalls) {
    Kelvo::GameObject& go = NewGameObject("invoker");
    MonoBehaviour* b = AddScript(go, "Invoker");
    MonoObject* self = b->GetInstance();
    // The runtime takes value arguments by address and strings as object pointers, so these floats
    // must outlive the calls. tiny is half the smallest allowed repeat rate of 0.00001 and is
    // refused, while 0 is accepted and means no repeat. never is far longer than the few frames
    // run here.
    float zero = 0.0f, tiny = 0.000005f, never = 100.0f;
    void* bad[3] = {MonoStringNew("Tick"), &zero, &tiny};
    // The script method returns the exception as text instead of letting it out, so Invoke sees a
    // normal return.
    EXPECT_EQ(InvokeString(self, "TryInvokeRepeating", bad),
              "KelvoException: Invoke repeat rate has to be larger than 0.00001F)");
    // Passes a single null as the method name: the refused call must not have left anything
    // pending. The temporary vector lives until the end of the full expression, which covers the
    // call.
    EXPECT_FALSE(InvokeBool(self, "Pending", std::vector<void*>{nullptr}.data()));
    // A rate of 0 calls once.
    void* once[3] = {MonoStringNew("Tick"), &zero, &zero};
    EXPECT_EQ(InvokeString(self, "TryInvokeRepeating", once), "ok");
    void* later[2] = {MonoStringNew("Tock"), &never};
    Invoke(self, "InvokeOnce", later);
    void* tick[1] = {MonoStringNew("Tick")};
    void* tock[1] = {MonoStringNew("Tock")};
    void* lower[1] = {MonoStringNew("tick")};
    EXPECT_TRUE(InvokeBool(self, "Pending", tick));
    Invoke(self, "Cancel", lower); // names compare exactly
    EXPECT_TRUE(InvokeBool(self, "Pending", tick));
    // The second frame is there to show a repeat if there were one: Tick runs once and is no
    // longer pending, while Tock is still waiting.
    Frame();
    Frame();
    EXPECT_EQ(Journal(), "tick;");
    EXPECT_FALSE(InvokeBool(self, "Pending", tick));
    EXPECT_TRUE(InvokeBool(self, "Pending", tock));
    Invoke(self, "Cancel", tock);
    EXPECT_FALSE(InvokeBool(self, "Pending", std::vector<void*>{nullptr}.data()));

    // An invoke whose behaviour lost its instance runs nothing.
    Invoke(self, "InvokeOnce", once);
    // Has to come after the scheduling and before the frame. The journal wasn't cleared, so the
    // single "tick;" below is still the earlier one.
    b->ReleaseMonoInstance();
    Frame();
    EXPECT_EQ(Journal(), "tick;");
    // A wrapper whose component is gone raises with an empty message.
    void* dead[1] = {self};
    // The static method catches the exception and returns its type and message joined by a bar, so
    // nothing after the bar means an empty message.
    EXPECT_EQ(MonoStringToCpp(reinterpret_cast<MonoString*>(CallStatic(FixtureClass("Invoker"), "CallOnDead", dead))),
              "System.NullReferenceException|");
}

TEST_F(BindingHelpers, CoroutinesThroughTheInternalCalls) {
    Kelvo::GameObject& go = NewGameObject("runner");
    MonoObject* self = AddScript(go, "Invoker")->GetInstance();
    EXPECT_TRUE(InvokeBool(self, "StartAndKeep"));
    EXPECT_TRUE(InvokeBool(self, "StartFromEnumerator"));
    // No frame has run yet, so both coroutines ran their first step inside the call that started
    // them.
    EXPECT_EQ(Journal(), "c0;c0;");
    ClearJournal();
    // Stopping by name leaves the one started from an enumerator.
    Invoke(self, "StopByName");
    Frame();
    Frame();
    // Had both still been running, there would be two entries; the single one belongs to the
    // coroutine started from an enumerator.
    EXPECT_EQ(Journal(), "c1;");
    ClearJournal();
    EXPECT_TRUE(InvokeBool(self, "StartAndKeep"));
    Invoke(self, "StopAll");
    testsupport::LogCapture log;
    Frame();
    Frame();
    // The only entry comes from the start itself. After StopAll the two frames add no further
    // step, but a failed continue is reported in the log.
    EXPECT_EQ(Journal(), "c0;");
    EXPECT_TRUE(log.Contains("Coroutine continue failure"));
}

TEST_F(BindingHelpers, MessagesReachScriptsUpAndDownTheTree) {
    Kelvo::GameObject& root = NewGameObject("root");
    Kelvo::GameObject& child = NewGameObject("child");
    Kelvo::GameObject& grandchild = NewGameObject("grandchild");
    child.GetComponent<Transform>().SetParent(&root.GetComponent<Transform>(), 0);
    grandchild.GetComponent<Transform>().SetParent(&child.GetComponent<Transform>(), 0);
    MonoBehaviour* r = AddScript(root, "Receiver");
    MonoBehaviour* c = AddScript(child, "Receiver");
    MonoBehaviour* g = AddScript(grandchild, "Receiver");
    // Builds the journal entry expected from one receiver; a behaviour with instance ID 40 gives
    // "r40 hello 5;". With the ID in the text, the comparisons check which receivers were reached
    // and in what order.
    auto hello = [](MonoBehaviour* b) {
        return std::string("r").append(std::to_string(b->GetInstanceID())).append(" hello 5;");
    };
    int five = 5;
    // Messages carry their argument as a managed object, so the integer has to be boxed.
    MonoObject* argument = mono_value_box(mono_domain_get(), mono_get_int32_class(), &five);

    EXPECT_TRUE(SendMonoMessage(child, "Hello", argument));
    EXPECT_EQ(Journal(), hello(c));
    ClearJournal();
    // Starts with the object itself and climbs to the root, so the grandchild answers first.
    EXPECT_TRUE(SendMonoMessageUpwards(grandchild, "Hello", argument));
    EXPECT_EQ(Journal(), hello(g) + hello(c) + hello(r));
    ClearJournal();
    // Starts with the object itself and goes down, a parent before its child.
    EXPECT_TRUE(BroadcastMonoMessage(root, "Hello", argument));
    EXPECT_EQ(Journal(), hello(r) + hello(c) + hello(g));
    ClearJournal();
    // The result tells whether anything received the message: false when no script has the method,
    // and below also when the object is inactive.
    EXPECT_FALSE(SendMonoMessage(child, "Nobody", argument));
    child.Deactivate();
    EXPECT_FALSE(SendMonoMessage(child, "Hello", argument));
    EXPECT_EQ(Journal(), "");

    // A receiver that destroys the next receiver, and one that adds a receiver.
    Kelvo::GameObject& busy = NewGameObject("busy");
    // The destroyer must be added before the receiver. It handles the message first and removes
    // the other component while the message is still being delivered, so that one must neither be
    // called nor break the delivery.
    AddScript(busy, "SiblingDestroyer");
    AddScript(busy, "Receiver");
    EXPECT_TRUE(SendMonoMessage(busy, "Hello", argument));
    EXPECT_EQ(Journal(), "destroyer;");
    ClearJournal();
    Kelvo::GameObject& growing = NewGameObject("growing");
    AddScript(growing, "ReceiverAdder");
    // The receiver is added in the middle of the delivery. The journal lacks its greeting, so a
    // component added by a handler doesn't get the message that is being sent.
    EXPECT_TRUE(SendMonoMessage(growing, "Hello", argument));
    EXPECT_EQ(Journal(), "adder;");
    // The Transform, the adder and the new Receiver: it was really added, just not called.
    EXPECT_EQ(growing.GetComponentCount(), 3);
}

TEST_F(BindingHelpers, ComparingAndDestroying) {
    Kelvo::GameObject& a = NewGameObject("a");
    Kelvo::GameObject& b = NewGameObject("b");
    // Both wrappers are fetched while the objects live, because the last checks of the test need
    // the wrapper of a destroyed object.
    MonoObject* wa = ObjectToMonoObjectImpl(&a);
    MonoObject* wb = ObjectToMonoObjectImpl(&b);
    EXPECT_TRUE(CompareBaseObjects(wa, wa));
    EXPECT_FALSE(CompareBaseObjects(wa, wb));
    EXPECT_FALSE(CompareBaseObjects(wa, nullptr));
    EXPECT_TRUE(CompareBaseObjects(nullptr, nullptr));

    // A component goes later, through a delayed call of the invoke phases.
    MonoBehaviour* script = AddScript(b, "Receiver");
    const int scriptID = script->GetInstanceID();
    // Even a delay of 0 doesn't destroy at once. The request waits as one delayed call, and the
    // object can still be found by its ID until the frame has run.
    DestroyObjectMono(PPtr<Object>(script), 0.0f);
    ASSERT_EQ(delayed->GetCallCount(), 1u);
    EXPECT_EQ(delayed->GetCallObjects().begin()->mode, 3);
    EXPECT_NE(Object::IDToPointer(scriptID), nullptr);
    Frame();
    EXPECT_EQ(Object::IDToPointer(scriptID), nullptr);

    // Not at once during physics callbacks.
    SetDisableImmediateDestruction(true);
    {
        testsupport::LogCapture log;
        // Refused with a log message only. The object stays alive, so it can be used and destroyed
        // below.
        DestroyObjectMonoImmediate(PPtr<Object>(&a), false);
        EXPECT_TRUE(log.Contains("Destroying object immediately is not permitted during physics trigger and contact "
                                 "callbacks. You must use Destroy instead."));
    }
    // The switch isn't tied to this object: left on, it would also refuse the immediate
    // destruction that follows.
    SetDisableImmediateDestruction(false);
    // Read before the destruction, as the reference a must not be used afterwards. The ID can
    // still be looked up and gives null.
    const int id = a.GetInstanceID();
    DestroyObjectMonoImmediate(PPtr<Object>(&a), false);
    EXPECT_EQ(Object::IDToPointer(id), nullptr);
    // A destroyed object compares equal to null.
    EXPECT_TRUE(CompareBaseObjects(wa, nullptr));
    EXPECT_FALSE(CompareBaseObjects(wa, wb));
}

TEST_F(BindingHelpers, CreatingGameObjectsComponentsAndScriptableObjects) {
    // A null name selects the default one, and the Transform comes with the object.
    Kelvo::GameObject& unnamed = MonoCreateGameObject(nullptr);
    // Made by the binding and not by the fixture's own helper, so it has to be handed over for
    // TearDown to destroy it.
    Keep(&unnamed);
    EXPECT_EQ(unnamed.GetName(), "New Game Object");
    EXPECT_NE(unnamed.QueryComponent<Transform>(), nullptr);
    {
        testsupport::LogCapture log;
        EXPECT_EQ(MonoAddComponent(unnamed, "NoSuchComponentAnywhere"), nullptr);
        EXPECT_NE(log.All(), "");
    }
    // Without this registration, the name would be as unknown as the one tried above.
    Script("Receiver");
    EXPECT_NE(MonoAddComponent(unnamed, "Receiver"), nullptr);

    Script("PlainStart");
    const struct {
        const char* className;
        const char* message;
    } cases[] = {
        {"Nobody", "Instance of Nobody couldn't be created because there is no script with that name."},
        {"PlainStart",
         "Instance of PlainStart couldn't be created. The the script class needs to derive from ScriptableObject."},
    };
    // Nobody has no script at all, while PlainStart is registered but of the wrong base class, so
    // each is refused with its own message.
    for (const auto& c : cases) {
        testsupport::LogCapture log;
        EXPECT_EQ(CreateScriptableObject(c.className), nullptr);
        EXPECT_TRUE(log.Contains(c.message)) << log.All();
    }
    Script("Settings");
    void* name[1] = {MonoStringNew("Settings")};
    EXPECT_EQ(MonoStringToCpp(reinterpret_cast<MonoString*>(CallStatic(FixtureClass("ScriptableFactory"), "Create", name))),
              "Settings True");
    // Constructed in a script: bound to a new native component of its script.
    MonoObject* constructed = CallStatic(FixtureClass("ScriptableFactory"), "Construct");
    ASSERT_NE(constructed, nullptr);
    // Construct returns a boxed integer, the new object's instance ID. Unboxing gives a pointer to
    // the value, which leads to the native component.
    const int id = *static_cast<int*>(mono_object_unbox(constructed));
    MonoBehaviour* native = dynamic_instanceID_cast<MonoBehaviour>(id);
    ASSERT_NE(native, nullptr);
    Keep(native);
    EXPECT_EQ(native->GetScript()->GetScriptClassName(), "Settings");
}

// A scriptable object constructed by a script (no engine object behind it yet) gets a native
// component of its script, an editor script's too; the refusals are logged with the class name.
TEST_F(BindingHelpers, ScriptableObjectsConstructedByScripts) {
    // Counts the live objects of MonoBehaviour and derived classes. Compared before and after a
    // call, it shows whether a refusal left a half-made component behind.
    auto behaviourCount = [] {
        std::vector<SInt32> ids;
        Object::FindAllDerivedObjects(MonoBehaviour::GetClassIDStatic(), &ids);
        return ids.size();
    };
    Script("PlainStart");
    // The flag makes this an editor script, which the next check confirms before the test relies
    // on it. AwakeScriptable is deliberately absent here, since its case expects that no script is
    // found.
    MonoScript* editor = Script("ScriptableThing", true);
    ASSERT_EQ(editor->GetScriptType(), MonoScript::kScriptTypeEditorScript);
    const struct {
        const char* className;
        const char* message; // null: accepted
    } cases[] = {
        {"AwakeScriptable", "Instance of AwakeScriptable couldn't be created because there is no script with that name."},
        {"PlainStart",
         "Instance of PlainStart couldn't be created. The the script class needs to derive from ScriptableObject."},
        {"ScriptableThing", nullptr},
    };
    for (const auto& c : cases) {
        // This allocates the object without running its constructor, so nothing has bound it
        // before the explicit call below.
        MonoObject* object = mono_object_new(mono_domain_get(), FixtureClass(c.className));
        ASSERT_NE(object, nullptr) << c.className;
        const size_t before = behaviourCount();
        testsupport::LogCapture log;
        CreateEngineScriptableObject(object);
        if (c.message) {
            EXPECT_TRUE(log.Contains(c.message)) << log.All();
            // An ID of 0 means that the managed object has no engine object behind it.
            EXPECT_EQ(ExtractInstanceID(object), 0) << c.className;
            EXPECT_EQ(behaviourCount(), before) << c.className;
            continue;
        }
        EXPECT_EQ(log.All(), "") << c.className;
        ASSERT_EQ(behaviourCount(), before + 1) << c.className;
        MonoBehaviour* native = dynamic_instanceID_cast<MonoBehaviour>(ExtractInstanceID(object));
        ASSERT_NE(native, nullptr) << c.className;
        Keep(native);
        // The binding holds in both directions: the object's ID leads to the component, and the
        // component has this very object as its instance.
        EXPECT_EQ(native->GetInstance(), object);
        EXPECT_EQ(native->GetScript(), editor);
        // Already bound (as every object the engine makes is): nothing more happens.
        CreateEngineScriptableObject(object);
        CreateEngineScriptableObject(nullptr);
        EXPECT_EQ(behaviourCount(), before + 1);
        EXPECT_EQ(log.All(), "");
    }
}

TEST_F(BindingHelpers, BuiltinResourcesOnlyForAMatchingClass) {
    // Lives for this test only. The remapped path makes requests for the built-in resource file
    // read the real one, so this must be set before anything is looked up.
    PathNamePersistentManager files(0, 2);
    files.SetPathRemap("library/kelvo default resources", BuiltinResourcesPath());
    // The resource manager is shared, so its table is filled only if nobody has done so yet.
    if (GetBuiltinResourceManager().GetResources().empty())
        GetBuiltinResourceManager().InitializeResources();
    // The built-in script takes its place in the resource file, where the skin refers to it.
    BuiltinResourceManager().RegisterBuiltinScripts();
    MonoScript* skinScript =
        dynamic_instanceID_cast<MonoScript>(files.GetInstanceIDFromPathAndFileID(kResourcePath, 12001));
    ASSERT_NE(skinScript, nullptr);
    skinScript->AwakeFromLoad(true);
    // The skin's managed class comes from this script. The class cases below would mean nothing if
    // the script stood for another one.
    ASSERT_EQ(skinScript->GetClass(), EngineClass("GUISkin"));

    const char* const kSkin = "GameSkin/GameSkin.guiskin";
    const char* const kSoft = "Soft.psd";
    const struct {
        MonoClass* type;
        const char* name;
        int localID; // 0: refused
    } cases[] = {
        {EngineClass("GUISkin"), kSkin, 11000},
        {EngineClass("ScriptableObject"), kSkin, 11000},
        {EngineClass("Object"), kSkin, 11000},
        // A script class of the same engine class whose instance the skin is not.
        {FixtureClass("Settings"), kSkin, 0},
        {EngineClass("Mesh"), kSkin, 0},
        // The texture's managed object is of the nearest managed class, Object.
        {EngineClass("Object"), kSoft, 10001},
        {EngineClass("GUISkin"), kSoft, 0},
        {EngineClass("Object"), "No such resource", 0},
    };
    testsupport::LogCapture log;
    // The requested type only filters. The skin is found as GUISkin and through its bases
    // ScriptableObject and Object, and refused for Settings and Mesh; an unknown name gives null
    // as well.
    for (const auto& c : cases) {
        ASSERT_NE(c.type, nullptr) << c.name;
        MonoObject* resource = GetMonoBuiltinResource(TypeOf(c.type), MonoStringNew(c.name), 15);
        const std::string what = std::string(mono_class_get_name(c.type)) + " " + c.name;
        if (!c.localID) {
            EXPECT_EQ(resource, nullptr) << what;
            continue;
        }
        ASSERT_NE(resource, nullptr) << what;
        // Turns the ID inside the file into the ID in memory, to show that the returned wrapper
        // belongs to exactly that resource.
        const int id = files.GetInstanceIDFromPathAndFileID(kResourcePath, c.localID);
        EXPECT_EQ(ExtractInstanceID(resource), id) << what;
        EXPECT_EQ(ObjectToMonoObjectImpl(Object::IDToPointer(id)), resource) << what;
        // The last argument of the request, 15, ends up as the hide flags of the resource.
        EXPECT_EQ(Object::IDToPointer(id)->GetHideFlags(), 15) << what;
    }
    // Refusals are silent here, unlike the failed creations above.
    EXPECT_EQ(log.All(), "");
    // Asked for as a plain Object, the skin still comes back as its own class.
    EXPECT_EQ(mono_object_get_class(GetMonoBuiltinResource(TypeOf(EngineClass("Object")), MonoStringNew(kSkin), 15)),
              EngineClass("GUISkin"));
    EXPECT_EQ(GetMonoBuiltinResource(nullptr, MonoStringNew(kSkin), 15), nullptr);

    // These are the two resources the cases loaded. They are deleted while the local persistent
    // manager still exists, and before the script that the skin refers to.
    for (int localID : {11000, 10001})
        delete Object::IDToPointer(files.GetInstanceIDFromPathAndFileID(kResourcePath, localID));
    // The script took its place in the resource file, so it is detached from that file before it
    // is deleted; the flag leaves the file's own entry alone.
    files.MakeObjectUnpersistent(skinScript->GetInstanceID(), kDontDestroyFromFile);
    delete skinScript;
}
