// The GUI manager's dispatch: the layout pass, the depth order, the windows' place, the input
// and repaint rules and keyboard focus, with script components registered through the real
// script path (tests/scripting/fixtures/GUIManagerScripts.cs journals what they receive).
#include "ScriptingEnvironment.h"

#include "core/GameObject.h"
#include "core/ManagerContext.h"
#include "gui/GUIManager.h"
#include "platform/wii/InputEvent.h"
#include "scripting/CommonMonoClasses.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoExportUtility.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoScript.h"
#include "settings/TimeManager.h"

#include "sdk/sdkctl.h"

#include <gtest/gtest.h>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace scriptingtest;

namespace {

MonoBehaviour* g_Target = nullptr;

void SetDepthCall(int depth) { GetGUIManager().SetCurrentDepth(depth); }
void SetKeyboardCall(MonoBoolean has) { GetGUIManager().SetHasKeyboardControl(has != 0); }
MonoBoolean HasFocusCall() { return GetGUIManager().CurrentScriptHasKeyboardFocus(); }
void QueueMoveCall() {
    InputEvent move;
    move.Init();
    move.type = InputEvent::kMouseMove;
    GetGUIManager().QueueEvent(move);
}
void RemoveTargetCall() { GetGUIManager().RemoveGUIScript(*g_Target); }
void DestroyTargetCall() {
    DestroyObjectMonoImmediate(PPtr<Object>(g_Target), false);
    g_Target = nullptr;
}

InputEvent Event(int type, float x = 0, float y = 0) {
    InputEvent e;
    e.Init();
    e.type = type;
    e.mousePosition = Vector2f(x, y);
    return e;
}

class GUIManagerDispatch : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        mono_add_internal_call("GUIProbe::SetDepth", reinterpret_cast<const void*>(&SetDepthCall));
        mono_add_internal_call("GUIProbe::SetKeyboard", reinterpret_cast<const void*>(&SetKeyboardCall));
        mono_add_internal_call("GUIProbe::HasFocus", reinterpret_cast<const void*>(&HasFocusCall));
        mono_add_internal_call("GUIProbe::QueueMove", reinterpret_cast<const void*>(&QueueMoveCall));
        mono_add_internal_call("GUIProbe::RemoveTarget", reinterpret_cast<const void*>(&RemoveTargetCall));
        mono_add_internal_call("GUIProbe::DestroyTarget", reinterpret_cast<const void*>(&DestroyTargetCall));
    }
    void SetUp() override {
        ASSERT_TRUE(RuntimeStarted());
        // The window pass and the end of each call journal through the fixture.
        common = &const_cast<CommonMonoClasses&>(Manager().GetCommonClasses());
        savedWindows = common->beginWindows;
        savedEnd = common->endGUI;
        MonoClass* probe = FixtureClass("GUIWindowsProbe");
        common->beginWindows = mono_class_get_method_from_name(probe, "BeginWindows", 3);
        common->endGUI = mono_class_get_method_from_name(probe, "EndGUI", 2);
        SetStaticBool(probe, "s_UseDown", false);
        SetStaticBool(probe, "s_DestroyInLayout", false);
        GUIManager& gui = GetGUIManager();
        gui.ClearQueuedEvents();
        gui.SetKeyboardDirection(0);
        gui.SetKeyboardScriptInstanceID(0);
        ClearJournal();
    }
    void TearDown() override {
        for (Kelvo::GameObject* object : objects)
            delete object;
        scripts.clear();
        GetGUIManager().ApplyPendingGUIScripts();
        common->beginWindows = savedWindows;
        common->endGUI = savedEnd;
    }

    static void SetStaticBool(MonoClass* klass, const char* name, bool value) {
        mono_bool v = value;
        mono_field_static_set_value(mono_class_vtable(mono_domain_get(), klass),
                                    mono_class_get_field_from_name(klass, name), &v);
    }
    template <class T> static void SetField(MonoBehaviour* b, const char* name, T value) {
        MonoClassField* field = mono_class_get_field_from_name(FixtureClass("GUIProbe"), name);
        ASSERT_NE(field, nullptr) << name;
        mono_field_set_value(b->GetInstance(), field, &value);
    }
    // A reference field takes the object itself.
    static void SetLabel(MonoBehaviour* b, const char* label) {
        mono_field_set_value(b->GetInstance(), mono_class_get_field_from_name(FixtureClass("GUIProbe"), "label"),
                             mono_string_new(mono_domain_get(), label));
    }

    // A probe on its own game object, registered with the GUI manager as the script path does.
    MonoBehaviour* Probe(const char* label, int depth = 1, bool keyboard = false) {
        Kelvo::GameObject* go =
            static_cast<Kelvo::GameObject*>(Object::Produce(Kelvo::GameObject::GetClassIDStatic()));
        go->Reset();
        objects.push_back(go);
        scripts.emplace_back(static_cast<MonoScript*>(Object::Produce(MonoScript::GetClassIDStatic())));
        MonoScript* script = scripts.back().get();
        script->Init("", 0, "GUIProbe", "FixtureScripts.dll", false);
        script->Rebuild(FixtureClass("GUIProbe"), mono_domain_get(), Manager());
        MonoBehaviour* b = static_cast<MonoBehaviour*>(Object::Produce(MonoBehaviour::GetClassIDStatic()));
        go->GetComponentContainer().push_back(Kelvo::GameObject::ComponentPair(MonoBehaviour::GetClassIDStatic(), b));
        b->SetGameObject(go);
        b->SetScript(PPtr<MonoScript>(script), nullptr);
        b->AwakeFromLoad(true);
        EXPECT_NE(b->GetInstance(), nullptr);
        SetLabel(b, label);
        SetField(b, "depth", depth);
        SetField(b, "keyboard", MonoBoolean(keyboard));
        return b;
    }
    // The probes in instance-ID order, the order of the layout pass.
    static std::vector<MonoBehaviour*> ByID(std::vector<MonoBehaviour*> probes) {
        std::sort(probes.begin(), probes.end(),
                  [](MonoBehaviour* a, MonoBehaviour* b) { return a->GetInstanceID() < b->GetInstanceID(); });
        return probes;
    }
    static void Send(InputEvent e) {
        GetGUIManager().QueueEvent(e);
        ClearJournal();
        GetGUIManager().SendQueuedEvents();
    }
    static void Repaint() {
        ClearJournal();
        GetGUIManager().Repaint();
    }

    CommonMonoClasses* common = nullptr;
    MonoMethod* savedWindows = nullptr;
    MonoMethod* savedEnd = nullptr;
    std::vector<Kelvo::GameObject*> objects;
    std::vector<std::unique_ptr<MonoScript>> scripts;
};

TEST_F(GUIManagerDispatch, WithoutScriptsEventsAreDroppedAndOnlyTheMouseFlagClears) {
    GUIManager& gui = GetGUIManager();
    ASSERT_TRUE(gui.GetGUIScripts().empty());
    // No event was queued in this program yet: the repaint's fields are zero.
    EXPECT_EQ(GUIManager::GetLastInputEvent().type, 0);
    EXPECT_EQ(GUIManager::GetLastInputEvent().mousePosition.x, 0.0f);
    for (bool repaint : {false, true}) {
        gui.SetMouseUsed(true);
        if (repaint) {
            Repaint();
        } else {
            InputEvent down = Event(0);
            gui.QueueEvent(down);
            Send(Event(2));
        }
        EXPECT_FALSE(gui.GetMouseUsed());
        EXPECT_TRUE(gui.GetQueuedEvents().empty());
        EXPECT_EQ(Journal(), "");
    }
}

TEST_F(GUIManagerDispatch, QueueingDropsType11AndRestartsTheBlinkForButtonsAndType4) {
    GUIManager& gui = GetGUIManager();
    TimeManager time;
    SetManagerPtrInContext(ManagerContext::kTimeManager, &time);
    InputEvent last = Event(3, 5, 6);
    gui.QueueEvent(last);
    struct Case {
        int type;
        bool restarts;
    } cases[] = {{0, true}, {1, true}, {4, true}, {2, false}, {3, false}, {11, false}};
    for (const Case& c : cases) {
        sdkctl_advance(1000000);
        const float before = gui.GetCursorFlashTime();
        InputEvent e = Event(c.type, 40, 50);
        const size_t queued = gui.GetQueuedEvents().size();
        gui.QueueEvent(e);
        const float now = static_cast<float>(GetTimeManager().GetRealtime());
        EXPECT_EQ(gui.GetCursorFlashTime(), c.restarts ? now : before) << c.type;
        EXPECT_NE(before, now) << "the clock moved";
        EXPECT_EQ(gui.GetQueuedEvents().size(), queued + (c.type == 11 ? 0 : 1)) << c.type;
        EXPECT_EQ(GUIManager::GetLastInputEvent().type, c.type == 11 ? 3 : c.type) << c.type;
        EXPECT_EQ(GUIManager::GetLastInputEvent().mousePosition.x, 40.0f) << c.type;
    }
    gui.ClearQueuedEvents();
    SetManagerPtrInContext(ManagerContext::kTimeManager, nullptr);
}

TEST_F(GUIManagerDispatch, WindowsSitBetweenTheFrontAndTheBackScripts) {
    MonoBehaviour* back = Probe("back", 2);
    MonoBehaviour* front = Probe("front", -1);
    std::vector<MonoBehaviour*> layout = ByID({back, front});
    const std::string first = layout[0] == back ? "back" : "front";
    const std::string second = layout[0] == back ? "front" : "back";
    // Layout pass: the window pass first, then every script with type 8 in instance-ID order,
    // the window flag on the last one only.
    const std::string layoutJournal = "windows 8;" + first + " 8;" + second + " 8;+w;";

    Send(Event(InputEvent::kMouseDown, 3, 4));
    // The front script holds focus (" f"): the first sorted script takes it.
    EXPECT_EQ(Journal(), layoutJournal + "front 0 f;windows 0;back 0;+w;");
    Repaint();
    EXPECT_EQ(Journal(), layoutJournal + "windows 7;back 7;+w;front 7 f;");
    MonoClass* utility = EngineClass("GUIUtility");
    EXPECT_EQ(StaticInt(utility, "s_Mode"), 0);
    EXPECT_TRUE(StaticBool(utility, "s_EndFirst"));
}

TEST_F(GUIManagerDispatch, EqualDepthsGoInIDOrderForInputAndBackwardsForTheRepaint) {
    std::vector<MonoBehaviour*> probes = ByID({Probe("a"), Probe("b"), Probe("c")});
    SetLabel(probes[0], "1");
    SetLabel(probes[1], "2");
    SetLabel(probes[2], "3");
    const std::string layout = "windows 8;1 8;2 8;3 8;+w;";
    // Depth 1 is above 0: the windows come before the first entry of the input walk; the
    // repaint's flag goes by the count rule to the last entry of its walk.
    Send(Event(InputEvent::kMouseUp));
    EXPECT_EQ(Journal(), layout + "windows 1;1 1 f;+w;2 1;3 1;");
    Repaint();
    EXPECT_EQ(Journal(), layout + "windows 7;3 7;2 7;1 7 f;+w;");
}

TEST_F(GUIManagerDispatch, AUsedPointerDownStopsTheWalkAndSetsTheMouseFlag) {
    GUIManager& gui = GetGUIManager();
    MonoBehaviour* front = Probe("front", -2);
    Probe("back", 3);
    SetField(front, "useDown", MonoBoolean(true));
    Send(Event(InputEvent::kMouseDown));
    const std::string layout = Journal().substr(0, Journal().find("+w;") + 3);
    EXPECT_EQ(Journal(), layout + "front 0 f;");
    EXPECT_TRUE(gui.GetMouseUsed());
    // A move leaves the flag as it was, a pointer-up nobody uses clears it.
    Send(Event(InputEvent::kMouseMove));
    EXPECT_TRUE(gui.GetMouseUsed());
    Send(Event(InputEvent::kMouseUp));
    EXPECT_FALSE(gui.GetMouseUsed());

    // Windows that use the event stop the walk before the entry they would have preceded.
    SetField(front, "useDown", MonoBoolean(false));
    SetStaticBool(FixtureClass("GUIWindowsProbe"), "s_UseDown", true);
    Send(Event(InputEvent::kMouseDown));
    EXPECT_EQ(Journal(), layout + "front 0 f;windows 0;");
    EXPECT_TRUE(gui.GetMouseUsed());
}

TEST_F(GUIManagerDispatch, EventsQueuedDuringDispatchGoOutInTheSameCall) {
    MonoBehaviour* probe = Probe("p");
    SetField(probe, "queueOnDown", MonoBoolean(true));
    Send(Event(InputEvent::kMouseDown, 7, 8));
    EXPECT_EQ(Journal(), "windows 8;p 8;+w;windows 0;p 0 f;+w;windows 8;p 8 f;+w;windows 2;p 2 f;+w;");
    EXPECT_TRUE(GetGUIManager().GetQueuedEvents().empty());
    EXPECT_EQ(GUIManager::GetLastInputEvent().type, InputEvent::kMouseMove);
}

TEST_F(GUIManagerDispatch, RegistrationsTakeEffectAtTheNextDispatch) {
    MonoBehaviour* stays = Probe("stays");
    g_Target = Probe("leaves");
    SetField(stays, "removeInLayout", MonoBoolean(true));
    // Removed during the layout pass: still called in that dispatch's walk.
    Send(Event(InputEvent::kMouseMove));
    EXPECT_NE(Journal().find("leaves 2"), std::string::npos) << Journal();
    SetField(stays, "removeInLayout", MonoBoolean(false));
    Send(Event(InputEvent::kMouseMove));
    EXPECT_EQ(Journal(), "windows 8;stays 8;+w;windows 2;stays 2 f;+w;");
    // An addition waits for the next dispatch too.
    GetGUIManager().AddGUIScript(*g_Target);
    EXPECT_EQ(GetGUIManager().GetSortedScripts().size(), 1u);
    Repaint();
    EXPECT_NE(Journal().find("leaves 7"), std::string::npos) << Journal();
}

TEST_F(GUIManagerDispatch, AScriptDestroyedDuringTheWalkIsSkipped) {
    MonoBehaviour* killer = Probe("killer", -1);
    g_Target = Probe("victim", 5);
    SetField(killer, "destroyOnDown", MonoBoolean(true));
    Send(Event(InputEvent::kMouseDown));
    // The victim's entry is gone; the windows still get their place and the flag.
    EXPECT_EQ(Journal().substr(Journal().find("killer 0")), "killer 0 f;windows 0;");
    Repaint();
    EXPECT_EQ(Journal(), "windows 8;killer 8 f;+w;windows 7;killer 7 f;+w;");
}

TEST_F(GUIManagerDispatch, KeyboardFocusChecksAndMoves) {
    GUIManager& gui = GetGUIManager();
    // Sorted by depth: a (0), b (1, keyboard), c (2), d (3, keyboard).
    MonoBehaviour* a = Probe("a", 0);
    MonoBehaviour* b = Probe("b", 1, true);
    MonoBehaviour* c = Probe("c", 2);
    MonoBehaviour* d = Probe("d", 3, true);
    // Without a focus script the first sorted script takes it.
    Repaint();
    EXPECT_EQ(gui.GetKeyboardScriptInstanceID(), a->GetInstanceID());
    EXPECT_NE(Journal().find("a 7 f"), std::string::npos) << Journal();
    // A focus script in the list stays.
    gui.SetKeyboardScriptInstanceID(c->GetInstanceID());
    Repaint();
    EXPECT_EQ(gui.GetKeyboardScriptInstanceID(), c->GetInstanceID());
    // A focus ID that is no script goes to the first one.
    gui.SetKeyboardScriptInstanceID(-123456);
    Repaint();
    EXPECT_EQ(gui.GetKeyboardScriptInstanceID(), a->GetInstanceID());

    // A move: after each input call, from that call's entry, to the next keyboard script with
    // wrap-around. The last call of the walk decides: from d forward wraps to b, backward goes
    // to b too; from c (when d uses the event... d is last) the direction stays set.
    struct Case {
        int direction;
        int expected;
    } cases[] = {{1, b->GetInstanceID()}, {-1, b->GetInstanceID()}, {0, a->GetInstanceID()}};
    for (const Case& k : cases) {
        gui.SetKeyboardScriptInstanceID(a->GetInstanceID());
        gui.SetKeyboardDirection(k.direction);
        Send(Event(InputEvent::kMouseMove));
        EXPECT_EQ(gui.GetKeyboardScriptInstanceID(), k.expected) << k.direction;
        EXPECT_EQ(gui.GetKeyboardDirection(), k.direction);
    }
    // Stopping at b with the event used: from b forward is d, backward wraps past a to d.
    SetField(b, "useDown", MonoBoolean(true));
    for (int direction : {1, 2}) {
        gui.SetKeyboardScriptInstanceID(a->GetInstanceID());
        gui.SetKeyboardDirection(direction);
        Send(Event(InputEvent::kMouseDown));
        EXPECT_EQ(gui.GetKeyboardScriptInstanceID(), d->GetInstanceID()) << direction;
    }
    // With one keyboard script, direction 1 moves focus to it from any other.
    SetField(b, "useDown", MonoBoolean(false));
    SetField(d, "keyboard", MonoBoolean(false));
    gui.SetKeyboardScriptInstanceID(c->GetInstanceID());
    gui.SetKeyboardDirection(1);
    Send(Event(InputEvent::kMouseMove));
    EXPECT_EQ(gui.GetKeyboardScriptInstanceID(), b->GetInstanceID());
    SetField(b, "keyboard", MonoBoolean(false));
    gui.SetKeyboardScriptInstanceID(c->GetInstanceID());
    Send(Event(InputEvent::kMouseMove));
    // No keyboard script at all: each move comes back to its own entry, the last of the walk.
    EXPECT_EQ(gui.GetKeyboardScriptInstanceID(), d->GetInstanceID());
}

TEST_F(GUIManagerDispatch, FocusIsClearedWhenNoRegisteredScriptIsLive) {
    GUIManager& gui = GetGUIManager();
    g_Target = Probe("only");
    gui.SetKeyboardScriptInstanceID(g_Target->GetInstanceID());
    // Destroyed in the layout's window pass: registered, but nothing resolves.
    SetStaticBool(FixtureClass("GUIWindowsProbe"), "s_DestroyInLayout", true);
    Send(Event(InputEvent::kMouseDown));
    EXPECT_EQ(Journal(), "windows 8;");
    EXPECT_EQ(gui.GetKeyboardScriptInstanceID(), 0);
    EXPECT_TRUE(gui.GetSortedScripts().empty());
    EXPECT_FALSE(gui.GetMouseUsed());
}

} // namespace
