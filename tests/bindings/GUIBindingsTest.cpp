// The GUI, GUIUtility and Handles families: managed tables of cases (KelvoTest.GUITests) over
// the bindings themselves, with the native state they set or read checked here (the GUI
// style's statics, the GUI manager, the native style behind a managed one, the device's
// matrices).
#include "BindingsEnvironment.h"
#include "FamilyTableChecks.h"

#include "GfxDeviceFixture.h"
#include "bindings/BindingRegistration.h"
#include "bindings/BindingUtility.h"
#include "camera/CameraUtility.h"
#include "core/BaseObject.h"
#include "gfx/Texture2D.h"
#include "gui/GUIManager.h"
#include "gui/GUIStyle.h"
#include "platform/wii/InputEvent.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoManager.h"
#include "serialize/ResourceManager.h"
#include "scripting/MonoUtility.h"
#include "support/LogCapture.h"
#include "text/Font.h"
#include "text/UTF16String.h"

#include <gtest/gtest.h>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace bindingstest;

namespace {

const char kCases[] = "GUITests";

// Gives back the raw managed result, which the caller has to check for null before unboxing it. A
// missing method or a managed exception has by then already failed the test.
MonoObject* Invoke(const char* method, std::vector<void*> arguments = {}) {
    return InvokeOf(kCases, method, std::move(arguments));
}

std::string Cases(const char* method, std::vector<void*> arguments = {}) {
    return CasesOf(kCases, method, std::move(arguments));
}

// Compares the channels one by one, so a failure shows which one is off. Exact equality works
// because the colours used here, such as 0.25, 0.5 and 0.75, have exact float values.
void ExpectColor(const ColorRGBAf& got, const ColorRGBAf& want, const char* what) {
    EXPECT_EQ(got.r, want.r) << what;
    EXPECT_EQ(got.g, want.g) << what;
    EXPECT_EQ(got.b, want.b) << what;
    EXPECT_EQ(got.a, want.a) << what;
}

TEST(GUIBindings, TheThreeFamiliesAreComplete) {
    ASSERT_TRUE(RuntimeStarted());
    const struct {
        const char* family;
        int calls;
    } families[] = {{"GUI", 4}, {"GUIUtility", 27}, {"Handles", 14}};
    for (const auto& f : families) {
        const BindingTable* found = FindFamilyTable(f.family);
        // A family that is not registered gives null, so the test ends here before the table's
        // fields are read.
        ASSERT_NE(found, nullptr) << f.family;
        EXPECT_TRUE(found->complete) << f.family;
        EXPECT_EQ(found->count, f.calls) << f.family;
    }
}

TEST(GUIBindings, ColoursEnabledAndDepth) {
    ASSERT_TRUE(RuntimeStarted());
    EXPECT_EQ(Cases("GUIBindings"), "");
    ExpectColor(GUIStyle::GetColor(), ColorRGBAf(1, 0, 0, 1), "colour");
    ExpectColor(GUIStyle::GetBackgroundColor(), ColorRGBAf(0, 1, 0, 1), "background");
    ExpectColor(GUIStyle::GetContentColor(), ColorRGBAf(0, 0, 1, 0.5f), "content");
    EXPECT_FALSE(GUIStyle::GetEnabled());
    EXPECT_EQ(GetGUIManager().GetCurrentDepth(), -3);
    // The style's colours and enabled flag are statics and the GUI manager is shared by the whole
    // program. The values the script set are therefore replaced by white, enabled and depth 1
    // before other tests run.
    GUIStyle::SetEnabled(true);
    GUIStyle::SetColor(ColorRGBAf(1, 1, 1, 1));
    GUIStyle::SetBackgroundColor(ColorRGBAf(1, 1, 1, 1));
    GUIStyle::SetContentColor(ColorRGBAf(1, 1, 1, 1));
    GetGUIManager().SetCurrentDepth(1);
}

TEST(GUIUtilityBindings, ManagerStateCopyBufferSkinAndSettings) {
    ASSERT_TRUE(RuntimeStarted());
    GUIManager& gui = GetGUIManager();
    {
        // The capture lives in a block of its own, so it covers the managed cases alone and ends
        // before the native state is checked.
        testsupport::LogCapture log;
        EXPECT_EQ(Cases("GUIUtilityBindings"), "");
        EXPECT_TRUE(log.Contains("Asked for builtin editor skin in a player - This should NEVER happen")) << log.All();
    }
    EXPECT_EQ(gui.GetKeyboardScriptInstanceID(), 4321);
    EXPECT_TRUE(gui.GetDidGUIWindowsEatLastEvent());
    EXPECT_EQ(gui.GetKeyboardDirection(), -1);
    // The script left these values in the shared GUI manager. They are put back to neutral ones
    // once they have been checked.
    gui.SetKeyboardDirection(0);
    gui.SetKeyboardScriptInstanceID(0);
    gui.SetDidGUIWindowsEatLastEvent(false);
    // The game skin: the built-in resource's script instance, or null without one.
    MonoObject* skin = Invoke("LoadGameSkin");
    Object* resource = GetBuiltinResourceManager().GetResource(114, "GameSkin/GameSkin.guiskin", 9);
    // The cast gives null when the resource is missing or is of another type, and the script must
    // then get null too. The test thus holds with or without the built-in skin.
    if (MonoBehaviour* behaviour = dynamic_pptr_cast<MonoBehaviour>(resource))
        EXPECT_EQ(skin, behaviour->GetInstance());
    else
        EXPECT_EQ(skin, nullptr);
    // The flash offset is the time of the last blink reset.
    MonoObject* flash = Invoke("CursorFlashOffset");
    ASSERT_NE(flash, nullptr);
    // The value is copied from the manager without arithmetic, so exact equality is right. It
    // arrives boxed and is read through the unboxed address.
    EXPECT_EQ(*static_cast<float*>(mono_object_unbox(flash)), gui.GetCursorFlashTime());
}

class GUIStyleBindings : public gfxtest::GfxDeviceTest {
protected:
    // The runtime has to run before the device fixture is set up. When this fatal assertion fails,
    // the test framework skips the test body, so no test of this class runs without a runtime.
    void SetUp() override {
        ASSERT_TRUE(RuntimeStarted());
        gfxtest::GfxDeviceTest::SetUp();
    }
};

TEST_F(GUIStyleBindings, ApplyToCacheLandsEveryField) {
    Texture2D* texture = new Texture2D();
    ASSERT_TRUE(texture->InitTexture(4, 4, kTexFormatARGB32, 0, 1));
    Font* font = new Font();
    font->Reset();
    MonoObject* style = Invoke("MakeStyle", {ObjectToMonoObject(PPtr<Texture2D>(texture)),
                                             ObjectToMonoObject(PPtr<Font>(font))});
    ASSERT_NE(style, nullptr);
    // The managed style holds a pointer to its native one. The checks below read that native
    // object, so they test what was applied and not what the managed fields say.
    GUIStyle* native = GetHandleField<GUIStyle>(style);
    ASSERT_NE(native, nullptr);
    // Lists the sides as left, right, top, bottom. The four offsets together use the numbers 1 to
    // 16 once each, so a swapped side or a swapped offset shows up.
    auto offset = [](const RectOffset& o) { return std::vector<int>{o.left, o.right, o.top, o.bottom}; };
    EXPECT_EQ(offset(native->m_Padding), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(offset(native->m_Margin), (std::vector<int>{5, 6, 7, 8}));
    EXPECT_EQ(offset(native->m_Border), (std::vector<int>{9, 10, 11, 12}));
    EXPECT_EQ(offset(native->m_Overflow), (std::vector<int>{13, 14, 15, 16}));
    EXPECT_EQ(static_cast<Texture2D*>(native->m_Normal.m_Background), texture);
    ExpectColor(native->m_Normal.m_TextColor, ColorRGBAf(0.25f, 0.5f, 0.75f, 1), "normal text");
    ExpectColor(native->m_OnFocused.m_TextColor, ColorRGBAf(1, 0, 1, 1), "on focused text");
    ExpectColor(native->m_Hover.m_TextColor, ColorRGBAf(0, 0, 0, 1), "hover text");
    EXPECT_EQ(static_cast<Font*>(native->m_Font), font);
    EXPECT_TRUE(native->m_WordWrap);
    EXPECT_EQ(native->m_Alignment, 7);
    EXPECT_EQ(native->m_Clipping, 1);
    EXPECT_EQ(native->m_ContentOffset.x, 3.0f);
    EXPECT_EQ(native->m_ContentOffset.y, -2.0f);
    EXPECT_EQ(native->m_ImagePosition, 3);

    // A destroyed background applies as none; a null font as none.
    DestroyObject(texture);
    DestroyObject(font);
    MonoObject* again = Invoke("MakeStyle", {ObjectToMonoObject(PPtr<Texture2D>(nullptr)),
                                             ObjectToMonoObject(PPtr<Font>(nullptr))});
    ASSERT_NE(again, nullptr);
    GUIStyle* second = GetHandleField<GUIStyle>(again);
    EXPECT_EQ(second->m_Normal.m_Background.GetInstanceID(), 0);
    EXPECT_EQ(second->m_Font.GetInstanceID(), 0);

    // A null state or offset leaves the native member as it was.
    Invoke("ApplyWithNulls", {again});
    ExpectColor(second->m_Normal.m_TextColor, ColorRGBAf(0.25f, 0.5f, 0.75f, 1), "kept state");
    EXPECT_EQ(offset(second->m_Padding), (std::vector<int>{1, 2, 3, 4}));
    // The alignment did change, from 7 to 2, which shows that the apply ran. Without this check
    // the two kept values above would also pass if nothing had been applied.
    EXPECT_EQ(second->m_Alignment, 2);
}

TEST_F(GUIStyleBindings, DrawAndMeasureGiveTheNativeResults) {
    MonoObject* style = Invoke("MakeStyle", {ObjectToMonoObject(PPtr<Texture2D>(nullptr)),
                                             ObjectToMonoObject(PPtr<Font>(nullptr))});
    ASSERT_NE(style, nullptr);
    GUIStyle* native = GetHandleField<GUIStyle>(style);
    MonoString* text = MonoStringNew("AB CD");
    MonoObject* result = Invoke("Measure", {style, text});
    ASSERT_NE(result, nullptr);
    MonoArray* values = reinterpret_cast<MonoArray*>(result);
    // The length is checked before the elements are read through a raw float pointer, which knows
    // no bounds.
    ASSERT_EQ(mono_array_length(values), 9u);
    const float* got = reinterpret_cast<const float*>(mono_array_addr_with_size(values, sizeof(float), 0));
    // The native text is built from the same managed string the script measured, so both sides
    // work on identical characters.
    const UTF16String units(text);
    const Vector2f size = native->CalcSize(units, nullptr);
    float lo = 0, hi = 0;
    native->CalcMinMaxWidth(units, nullptr, lo, hi);
    const Rectf rect(10, 20, 100, 50);
    const Vector2f cursor = native->GetCursorPixelPosition(rect, units, nullptr, 1);
    const float want[] = {size.x,
                          size.y,
                          native->CalcHeight(units, nullptr, 40),
                          lo,
                          hi,
                          cursor.x,
                          cursor.y,
                          float(native->GetCursorStringIndex(rect, units, nullptr, Vector2f(cursor.x + 1, cursor.y + 1))),
                          native->GetLineHeight()};
    // Both sides come from the same native functions with the same input, so the results are
    // compared exactly and without a tolerance.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(got[i], want[i]) << i;
}

TEST_F(GUIStyleBindings, CallsWithoutANativeStyleRaise) { EXPECT_EQ(Cases("StyleLifetime"), ""); }

TEST_F(GUIStyleBindings, LoadPixelMatrixLoadsTheModelViewAndAnIdentityProjection) {
    Matrix4x4f given;
    given.SetIdentity();
    // The given matrix moves x by 7 and doubles y, so the point (1, 1) goes to (8, 2). A matrix
    // that is neither identity nor symmetric shows a wrong order or a transposed copy.
    given.Get(0, 3) = 7;
    given.Get(1, 1) = 2;
    Invoke("LoadPixelMatrix", {&given});
    Matrix4x4f want;
    CalcPixelMatrix(Rectf(0, 456, 640, -456), want);
    // The given matrix applies first and the pixel matrix second. The texel offsets go onto the
    // product, so the order of these three steps has to match the binding's.
    want = want * given;
    ApplyTexelOffsetsToPixelMatrix(true, want);
    float got[16];
    Device().GetMatrix(got);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(got[i], want[i]) << i;
    EXPECT_EQ(Device().GetProjectionMatrixType(), 1);
}

TEST(HandlesBindings, GizmosAndEvents) {
    ASSERT_TRUE(RuntimeStarted());
    EXPECT_EQ(Cases("HandlesBindings"), "");
    MonoObject* event = Manager().CreateInstance("Event", "KelvoEngine");
    ASSERT_NE(event, nullptr);
    // The native record starts right after the object header of the managed event, so the fields
    // written below are the event's own memory.
    InputEvent* record = reinterpret_cast<InputEvent*>(reinterpret_cast<char*>(event) + sizeof(MonoObject));
    record->commandString = nullptr;
    record->Init();
    record->type = 3;
    record->mousePosition = Vector2f(1.5f, 2.5f);
    record->delta = Vector2f(-1, 4);
    record->ray.origin = Vector3f(1, 2, 3);
    record->ray.direction = Vector3f(0, 0, 1);
    record->secondRay.origin = Vector3f(4, 5, 6);
    record->secondRay.direction = Vector3f(1, 0, 0);
    // The integer fields get different values (type 3, button 1, modifiers 6, click count 2,
    // pointer word 9, key code 77), so a copy that mixes two of them up differs from its source.
    record->button = 1;
    record->modifiers = 6;
    record->pressure = 0.75f;
    record->clickCount = 2;
    record->pointerWord = 9;
    record->character = 'x';
    record->keyCode = 77;
    record->SetCommandString("SelectAll");
    EXPECT_EQ(Cases("CopyEvent", {event}), "");
    // Takes the command string off the event again once the copy has been checked.
    record->SetCommandString(nullptr);
}

} // namespace
