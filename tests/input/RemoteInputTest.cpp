// The remotes driving keys, axes, the mouse position and the GUI pointer events.
#include "core/ManagerContext.h"
#include "gui/GUIManager.h"
#include "platform/wii/InputEvent.h"
#include "platform/wii/WiiInput.h"
#include "settings/InputManager.h"
#include "settings/KeyNames.h"
#include "settings/TimeManager.h"
#include "support/TempDir.h"

#include <sdk/sdkctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Feeds hand-made controller samples through the input pass and checks the keys, joystick axes,
// mouse position and GUI events that result. Sample and Pointing build the samples; Pass pushes
// one to a channel, runs InputProcess and returns the events it queued, after which a test queries
// the input manager. Much of the state involved is global, such as the wii variables, the context
// slots, the event queue and the simulated remotes, so the fixture sets it up and clears it around
// each test. Tests end a frame themselves, since key-down and key-up answers belong to one frame.
KPADStatus Sample(u32 held = 0) {
    KPADStatus s;
    // Zeroing also leaves pointerValid at 0, so a plain sample presses keys but moves no pointer
    // and touches no mouse button.
    std::memset(&s, 0, sizeof(s));
    s.held = held;
    s.devType = WPAD_DEV_CORE;
    s.dataFormat = WPAD_FMT_CORE_ACC_DPD;
    return s;
}

// The screen spans -1 to 1 vertically with y pointing down, the reverse of the mouse position: y =
// -1 on a screen 456 high gives mouse y 456.
KPADStatus Pointing(float x, float y, u32 held = 0) {
    KPADStatus s = Sample(held);
    s.pointer.x = x;
    s.pointer.y = y;
    s.pointerValid = 1;
    return s;
}

// The managers are members and so are new for each test, while the input code reaches them through
// the context slots that SetUp fills.
class Remote : public ::testing::Test {
protected:
    void SetUp() override {
        SetupKeyNameMapping();
        SetManagerPtrInContext(ManagerContext::kTimeManager, &time);
        SetManagerPtrInContext(ManagerContext::kInputManager, &input);
        sdkctl_wpad_reset();
        InputInit();
        ResetInput();
        // The last pointer position starts at 0, 0. A first sample at the centre of the 640 by 456
        // screen lands at 320, 228 and therefore counts as a move.
        wii::ies = wii::StateForInputEvent{0, 0, false, false};
        wii::SetMouseSensitivityForRemote(Vector2f(1, 1));
        wii::SetMouseButtonMappingForRemote(0, WPAD_BUTTON_A);
        wii::SetMouseButtonMappingForRemote(1, WPAD_BUTTON_B);
        wii::s_ValidInput = 0;
        wii::SetRemoteScreenSize(640, 456);
        GetGUIManager().ClearQueuedEvents();
        // Each test starts with a plain remote on channel 0; tests that need a nunchuk or another
        // channel connect it themselves.
        sdkctl_wpad_connect(0, WPAD_DEV_CORE);
    }
    void TearDown() override {
        sdkctl_wpad_reset();
        ResetInput();
        wii::SetRemoteScreenSize(608, 456);
        GetGUIManager().ClearQueuedEvents();
        // Runs before the fixture's members are destroyed, so the context never points at a dead
        // manager.
        SetManagerPtrInContext(ManagerContext::kInputManager, nullptr);
        SetManagerPtrInContext(ManagerContext::kTimeManager, nullptr);
    }
    // One pass of the main loop with this sample from the remote on channel 0; the events it
    // queued, and a fresh frame for the input manager.
    std::vector<InputEvent> Pass(const KPADStatus& s, s32 channel = 0) {
        sdkctl_kpad_push(channel, &s);
        InputProcess();
        std::vector<InputEvent> events(GetGUIManager().GetQueuedEvents().begin(),
                                       GetGUIManager().GetQueuedEvents().end());
        // The events were copied out first, because the queue is emptied here so that the next
        // pass returns only its own.
        GetGUIManager().ClearQueuedEvents();
        return events;
    }
    // Pass does not do this. Until a test calls it, GetKeyDown and GetKeyUp still answer for the
    // changes of the passes so far.
    void EndFrame() { input.InputEndFrame(); }
    // Walks the codes upwards, so the result is sorted; lists compared with it have to be sorted
    // too.
    std::vector<int> HeldKeys() const {
        std::vector<int> keys;
        for (int k = 0; k < kKeyCount; ++k)
            if (input.GetKey(k))
                keys.push_back(k);
        return keys;
    }

    TimeManager time;
    InputManager input;
};

TEST_F(Remote, PointerToMousePositionInVirtualScreenPixels) {
    // x is width / 2 + px * sx * width / 2.6666 and y is height / 2 - py * sy * height / 2. For
    // width 640 and px 1 that is 320 + 240.006 = 560.006; for height 456, py 1 and sy 2 it is 228
    // - 456 = -228. The results are not clamped to the screen.
    struct Case {
        int width, height;
        float sx, sy;
        float px, py;
        float x, y;
    } cases[] = {
        {640, 456, 1, 1, 0, 0, 320, 228},
        {640, 456, 1, 1, 1, -1, 560.006f, 456},
        {608, 456, 1, 1, 0, 0, 304, 228},
        {608, 456, 1, 1, -1, 1, 304 - 608 / 2.6666f, 0},
        {810, 456, 1, 1, 0, 0, 405, 228},
        {810, 456, 1, 1, 1, 0.5f, 405 + 810 / 2.6666f, 114},
        // A sensitivity of 1.3333 spans the whole width; 2 vertically twice the height.
        {608, 456, 1.3333f, 1, -1, 0, 0, 228},
        {608, 456, 1.3333f, 1, 1, 0, 608, 228},
        {608, 456, 1, 2, 0, 1, 304, -228},
        {608, 456, 1, 2, 0, -1, 304, 684},
    };
    for (const Case& c : cases) {
        wii::SetRemoteScreenSize(c.width, c.height);
        wii::SetMouseSensitivityForRemote(Vector2f(c.sx, c.sy));
        Pass(Pointing(c.px, c.py));
        EXPECT_NEAR(input.GetMousePosition().x, c.x, 0.01f) << c.width << " " << c.px;
        EXPECT_NEAR(input.GetMousePosition().y, c.y, 0.01f) << c.width << " " << c.py;
    }
}

TEST_F(Remote, ButtonsBecomeKeys) {
    auto key = [](const char* name) { return StringToKey(name); };
    struct Case {
        u32 held;
        std::vector<int> keys;
    } cases[] = {
        {0, {}},
        {WPAD_BUTTON_UP, {key("up")}},
        {WPAD_BUTTON_DOWN, {key("down")}},
        {WPAD_BUTTON_LEFT, {key("left")}},
        {WPAD_BUTTON_RIGHT, {key("right")}},
        {WPAD_BUTTON_A, {key("left ctrl")}},
        {WPAD_BUTTON_B, {key("space")}},
        {WPAD_BUTTON_1, {key("1"), key("left alt")}},
        {WPAD_BUTTON_2, {key("2"), key("left cmd")}},
        {WPAD_BUTTON_PLUS, {key("+")}},
        {WPAD_BUTTON_MINUS, {key("-")}},
        {WPAD_BUTTON_HOME, {}},
        // Z and C count only with a nunchuk attached.
        {WPAD_BUTTON_Z | WPAD_BUTTON_C, {}},
        {WPAD_BUTTON_UP | WPAD_BUTTON_A | WPAD_BUTTON_MINUS, {key("-"), key("up"), key("left ctrl")}},
    };
    for (const Case& c : cases) {
        Pass(Sample(c.held)); // the pointer is not valid: no mouse buttons
        std::vector<int> expected = c.keys;
        std::sort(expected.begin(), expected.end());
        // Compares the whole set of held keys, so a key left over from the row before fails as
        // well as a missing one.
        EXPECT_EQ(HeldKeys(), expected) << std::hex << c.held;
        EndFrame();
    }
    // Releases the keys of the last row, so that the presses below are new ones and GetButtonDown
    // can report them.
    Pass(Sample());
    EndFrame();
    // With the default axes: A is "Fire1", B "Jump", one "Fire2", two "Fire3", the cross pad
    // "Horizontal".
    const struct {
        u32 held;
        const char* button;
    } buttons[] = {{WPAD_BUTTON_A, "Fire1"}, {WPAD_BUTTON_B, "Jump"}, {WPAD_BUTTON_1, "Fire2"},
                   {WPAD_BUTTON_2, "Fire3"}, {WPAD_BUTTON_LEFT, "Horizontal"}};
    for (const auto& b : buttons) {
        // Press and release each get a frame of their own. "Horizontal" is reached through its
        // negative key, "left", which shows that a negative key counts for the button queries too.
        Pass(Sample(b.held));
        EXPECT_TRUE(input.GetButtonDown(b.button)) << b.button;
        EndFrame();
        Pass(Sample());
        EXPECT_TRUE(input.GetButtonUp(b.button)) << b.button;
        EndFrame();
    }
}

TEST_F(Remote, NunchukStickAndButtons) {
    // The simulated connection and the sample both have to say nunchuk, so the type is set here
    // and again in s.
    sdkctl_wpad_connect(0, WPAD_DEV_NUNCHUK);
    KPADStatus s = Sample(WPAD_BUTTON_Z);
    s.devType = WPAD_DEV_NUNCHUK;
    s.dataFormat = WPAD_FMT_NUNCHUK_ACC_DPD;
    s.ext.nunchuk.stick.x = 0.5f;
    s.ext.nunchuk.stick.y = 0.6f; // up
    Pass(s);
    EXPECT_EQ(input.GetJoystickPosition(1, 0), 0.5f);
    // The stick reports up as positive and the joystick axis stores it negated. Joystick 0
    // receives the same value as joystick 1.
    EXPECT_EQ(input.GetJoystickPosition(1, 1), -0.6f);
    EXPECT_EQ(input.GetJoystickPosition(0, 1), -0.6f);
    EXPECT_TRUE(input.GetKey(StringToKey("z")));
    EXPECT_TRUE(input.GetKey(StringToKey("right shift")));
    EXPECT_FALSE(input.GetKey(StringToKey("c")));
    // The default joystick axes: stick up is "Vertical" up (negated twice).
    time.SetTime(1.0 / 60);
    input.ProcessInput();
    // The dead zone of 0.19 is cut off and the rest stretched back to the full range: (0.6 - 0.19)
    // / 0.81 is about 0.506, and 0.5 gives about 0.383.
    EXPECT_NEAR(input.GetAxis("Vertical"), (0.6f - 0.19f) / 0.81f, 1e-5f);
    EXPECT_NEAR(input.GetAxis("Horizontal"), (0.5f - 0.19f) / 0.81f, 1e-5f);
    EndFrame();

    s.held = WPAD_BUTTON_C;
    Pass(s);
    EXPECT_FALSE(input.GetKey(StringToKey("z")));
    EXPECT_TRUE(input.GetKey(StringToKey("c")));
    EXPECT_TRUE(input.GetKey(StringToKey("left shift")));
    EndFrame();

    // Unplugged while C is held: the axes go to 0 once, C keeps its keys.
    sdkctl_wpad_connect(0, WPAD_DEV_CORE);
    Pass(Sample(WPAD_BUTTON_C));
    EXPECT_EQ(input.GetJoystickPosition(1, 0), 0.0f);
    EXPECT_EQ(input.GetJoystickPosition(1, 1), 0.0f);
    EXPECT_EQ(input.GetJoystickPosition(0, 0), 0.0f);
    EXPECT_EQ(input.GetJoystickPosition(0, 1), 0.0f);
    // Without a nunchuk the C bit is not looked at, so its keys are neither pressed nor released
    // and simply stay as the last nunchuk sample left them.
    EXPECT_TRUE(input.GetKey(StringToKey("c")));
    EXPECT_TRUE(input.GetKey(StringToKey("left shift")));
    // The cleared bit goes with zeroing the axes just once. If it stayed set, later passes could
    // overwrite values that come from elsewhere, such as the 0.3 below.
    EXPECT_EQ(wii::s_ValidInput & 0x02, 0);
    // Later values of another joystick 1 source are no longer zeroed.
    input.SetJoystickPosition(1, 0, 0.3f);
    Pass(Sample());
    EXPECT_EQ(input.GetJoystickPosition(1, 0), 0.3f);
}

// In these tests type 0 is a press, 1 a release, 2 a move and 3 a drag; button is 0 or 1.
struct Expected {
    int type;
    int button;
};

void ExpectEvents(const std::vector<InputEvent>& events, std::vector<Expected> expected,
                  const char* what) {
    // A different count ends this helper before the loop can index past the shorter list. The
    // calling test goes on with its next step.
    ASSERT_EQ(events.size(), expected.size()) << what;
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].type, expected[i].type) << what << " #" << i;
        EXPECT_EQ(events[i].button, expected[i].button) << what << " #" << i;
    }
}

TEST_F(Remote, PointerEventsInOrder) {
    // The steps build on each other: each expects the pointer position and the buttons that the
    // previous pass left behind, so they cannot be reordered or removed singly.
    ExpectEvents(Pass(Pointing(0, 0)), {{2, 0}}, "first sight moves the pointer");
    ExpectEvents(Pass(Pointing(0, 0)), {}, "standing still");
    EndFrame();

    std::vector<InputEvent> press = Pass(Pointing(0, 0, WPAD_BUTTON_A));
    ExpectEvents(press, {{0, 0}}, "A pressed in place");
    // One press of A feeds two keys, the fixed "left ctrl" and the mouse button mapped to A.
    EXPECT_TRUE(input.GetKeyDown(StringToKey("left ctrl")));
    EXPECT_TRUE(input.GetKeyDown(StringToKey("mouse 0")));
    EndFrame();
    ExpectEvents(Pass(Pointing(0.1f, 0, WPAD_BUTTON_A)), {{3, 0}}, "drag with A");
    // The position is the same as in the drag before, so the release comes alone, without a move.
    ExpectEvents(Pass(Pointing(0.1f, 0)), {{1, 0}}, "A released");
    ExpectEvents(Pass(Pointing(0.2f, 0)), {{2, 0}}, "move with nothing held");
    ExpectEvents(Pass(Pointing(0.2f, 0, WPAD_BUTTON_B)), {{0, 1}}, "B pressed");
    ExpectEvents(Pass(Pointing(0.3f, 0, WPAD_BUTTON_B)), {{3, 1}}, "drag with B");
    ExpectEvents(Pass(Pointing(0.3f, 0)), {{1, 1}}, "B released");
    // Pressing A in the frame the pointer moves: a move (the press counted), then the press.
    ExpectEvents(Pass(Pointing(0.4f, 0, WPAD_BUTTON_A)), {{2, 0}, {0, 0}}, "press while moving");
    // B while A is held: its own press event, but no press for the drag test.
    ExpectEvents(Pass(Pointing(0.5f, 0, WPAD_BUTTON_A | WPAD_BUTTON_B)), {{3, 1}, {0, 1}},
                 "B during A");
    // Both mouse buttons are down now; the next two passes let them go one at a time.
    EXPECT_TRUE(input.GetKey(StringToKey("mouse 1")));
    ExpectEvents(Pass(Pointing(0.5f, 0, WPAD_BUTTON_A)), {{1, 1}}, "B released during A");
    ExpectEvents(Pass(Pointing(0.5f, 0)), {{1, 0}}, "A released");
    // Both released in the same pass: two release events, button 0 first.
    Pass(Pointing(0.5f, 0, WPAD_BUTTON_A | WPAD_BUTTON_B));
    ExpectEvents(Pass(Pointing(0.5f, 0)), {{1, 0}, {1, 1}}, "both released");
}

TEST_F(Remote, PointerEventFields) {
    wii::SetRemoteScreenSize(608, 456);
    // The pointer moves and A goes down in one pass, which yields two events; the loop checks the
    // fields they have in common.
    std::vector<InputEvent> events = Pass(Pointing(0.5f, -0.25f, WPAD_BUTTON_A));
    ASSERT_EQ(events.size(), 2u);
    const Vector2f mouse = input.GetMousePosition();
    EXPECT_NEAR(mouse.y, 228 + 0.25f * 0.5f * 456, 1e-3f);
    for (const InputEvent& e : events) {
        EXPECT_EQ(e.mousePosition.x, mouse.x);
        // Mouse y is 228 + 57 = 285 here, so the event carries 456 - 285 = 171.
        EXPECT_EQ(e.mousePosition.y, 456 - mouse.y); // GUI coordinates, y down
        EXPECT_EQ(e.delta.x, 0.0f);
        EXPECT_EQ(e.delta.y, 0.0f);
        EXPECT_EQ(e.ray.origin.z, 0.0f);
        EXPECT_EQ(e.ray.direction.z, 1.0f);
        EXPECT_EQ(e.secondRay.direction.z, 1.0f);
        EXPECT_EQ(e.pressure, 1.0f);
        EXPECT_EQ(e.clickCount, 1);
        EXPECT_EQ(e.pointerWord, 0);
        EXPECT_EQ(e.modifiers, 0);
        EXPECT_EQ(e.commandString, nullptr);
    }
    // The remembered position is the mouse position cut to whole pixels, not the flipped GUI one:
    // x is about 418.003 and is kept as 418.
    EXPECT_EQ(wii::ies.x, static_cast<int>(mouse.x));
    EXPECT_EQ(wii::ies.y, static_cast<int>(mouse.y));
}

TEST_F(Remote, PointerFarOffTheScreen) {
    // Converting a float that does not fit an int is undefined in C++, so the position has to
    // saturate: a huge v gives INT_MAX for x and, as y is flipped, INT_MIN for y. NaN becomes 0.
    // Each row differs from the one before it, so each produces one move.
    struct Case {
        float v;
        int x, y;
    } cases[] = {{1e30f, INT_MAX, INT_MIN}, {-1e30f, INT_MIN, INT_MAX}, {INFINITY, INT_MAX, INT_MIN},
                 {NAN, 0, 0}};
    for (const Case& c : cases) {
        ExpectEvents(Pass(Pointing(c.v, c.v)), {{2, 0}}, "far move");
        EXPECT_EQ(wii::ies.x, c.x) << c.v;
        EXPECT_EQ(wii::ies.y, c.y) << c.v;
    }
}

TEST_F(Remote, PointerOffTheSensorKeepsTheMouseButtons) {
    Pass(Pointing(0, 0, WPAD_BUTTON_A));
    EndFrame();
    // Takes a valid sample far from the centre and withdraws only the valid flag, so a mouse
    // position other than 320 would mean the stale coordinates were used.
    KPADStatus off = Pointing(0.9f, 0.9f, WPAD_BUTTON_A);
    off.pointerValid = 0;
    ExpectEvents(Pass(off), {}, "off the sensor");
    EXPECT_FLOAT_EQ(input.GetMousePosition().x, 320);
    off.held = 0;
    Pass(off);
    EXPECT_TRUE(input.GetKeyUp(StringToKey("left ctrl")));
    // Letting go of A releases the plain key at once, but mouse buttons are updated only together
    // with a usable pointer, so "mouse 0" stays down.
    EXPECT_TRUE(input.GetKey(StringToKey("mouse 0")));
    EndFrame();
    // A format without pointer data is skipped as well.
    KPADStatus noPointer = Pointing(0, 0);
    // pointerValid is still 1 here; the data format alone has to keep the pointer from being used.
    noPointer.dataFormat = WPAD_FMT_CORE_ACC;
    Pass(noPointer);
    EXPECT_TRUE(input.GetKey(StringToKey("mouse 0")));
    // The release held back since the pointer was lost arrives now. The position is the old one,
    // so no move comes with it.
    ExpectEvents(Pass(Pointing(0, 0)), {{1, 0}}, "back on the sensor");
    EXPECT_FALSE(input.GetKey(StringToKey("mouse 0")));
}

TEST_F(Remote, ButtonMappingOfThePointer) {
    wii::SetMouseButtonMappingForRemote(0, 0x10000 | WPAD_BUTTON_PLUS); // the low 16 bits
    wii::SetMouseButtonMappingForRemote(2, WPAD_BUTTON_MINUS);           // ignored
    wii::SetMouseButtonMappingForRemote(-1, WPAD_BUTTON_MINUS);          // ignored
    // The bit above the low 16 was dropped, and the refused indexes 2 and -1 left both entries as
    // they were.
    EXPECT_EQ(wii::s_ButtonMask[0], WPAD_BUTTON_PLUS);
    EXPECT_EQ(wii::s_ButtonMask[1], WPAD_BUTTON_B);
    Pass(Pointing(0, 0, WPAD_BUTTON_A));
    EXPECT_FALSE(input.GetKey(StringToKey("mouse 0")));
    Pass(Pointing(0, 0, WPAD_BUTTON_PLUS));
    EXPECT_TRUE(input.GetKey(StringToKey("mouse 0")));
    // The mapping adds to the fixed keys and does not replace them: PLUS now gives "mouse 0" as
    // well as "+".
    EXPECT_TRUE(input.GetKey(StringToKey("+")));
}

TEST_F(Remote, MissingRemotesReadBlank) {
    Pass(Sample(WPAD_BUTTON_A));
    EXPECT_TRUE(input.GetKey(StringToKey("left ctrl")));
    // Connected but nothing new: the last sample stays.
    InputProcess();
    // Counts the samples that were new in the last pass, so it falls to 0 while the state itself
    // keeps the last sample.
    EXPECT_EQ(GetWiiRemoteStateSamples(0), 0);
    EXPECT_EQ(GetWiiRemoteState(0)->held, u32(WPAD_BUTTON_A));
    EXPECT_TRUE(input.GetKey(StringToKey("left ctrl")));

    EndFrame();
    sdkctl_wpad_disconnect(0);
    // The missing remote reads as a blank sample with an error, and that sample is applied like
    // any other; its empty held field is what releases "left ctrl".
    InputProcess();
    const KPADStatus* s = GetWiiRemoteState(0);
    EXPECT_EQ(s->devType, WPAD_DEV_NOT_FOUND);
    EXPECT_EQ(s->error, WPAD_ERR_NO_CONTROLLER);
    EXPECT_EQ(s->held, 0u);
    EXPECT_EQ(s->pointerValid, 0);
    EXPECT_FALSE(input.GetKey(StringToKey("left ctrl")));
    for (int c = 1; c < 4; ++c)
        EXPECT_EQ(GetWiiRemoteState(c)->devType, WPAD_DEV_NOT_FOUND) << c;

    // Channel 0 empty, channel 1 connected: channel 1 drives the input.
    sdkctl_wpad_connect(1, WPAD_DEV_CORE);
    // Uses no special setup beyond the connection: the pass picks the first channel with a usable
    // remote, and channel 0 was disconnected above.
    Pass(Sample(WPAD_BUTTON_B), 1);
    EXPECT_TRUE(input.GetKey(StringToKey("space")));
    EXPECT_EQ(GetWiiRemoteStateSamples(1), 1);

    // Clears the stored samples and their counts, although the remote on channel 1 is still
    // connected.
    ResetInput();
    EXPECT_EQ(GetWiiRemoteState(1)->held, 0u);
    EXPECT_EQ(GetWiiRemoteStateSamples(1), 0);
}

TEST_F(Remote, FirstValidRemote) {
    KPADStatus usable = Sample();
    KPADStatus none = Sample();
    none.devType = WPAD_DEV_NOT_FOUND;
    KPADStatus unsupported = Sample();
    unsupported.devType = WPAD_DEV_UNSUPPORTED;
    KPADStatus unknown = Sample();
    unknown.devType = WPAD_DEV_UNKNOWN;
    // The device type is still that of a core remote, so only the error makes this sample
    // unusable.
    KPADStatus failing = Sample();
    failing.error = WPAD_ERR_TRANSFER;
    KPADStatus classic = Sample();
    classic.devType = WPAD_DEV_CLASSIC;
    // newest holds the latest sample of each channel, and the lowest usable channel wins. In the
    // third row unknown, failing and none are passed over and the classic controller gives 3. With
    // nothing usable the answer is 0, so the result is a valid channel in either case.
    struct Case {
        const KPADStatus* newest[4];
        int channel;
    } cases[] = {
        {{&usable, &usable, &usable, &usable}, 0},
        {{&none, &unsupported, &usable, &usable}, 2},
        {{&unknown, &failing, &none, &classic}, 3},
        {{&none, &none, &none, &none}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wii::FindFirstValidWiiRemote(c.newest), c.channel);
}

TEST_F(Remote, ChannelsFromScriptsOutsideZeroToThreeAreRefused) {
    // Gives the input manager a held key, so that an apply with a bad channel would have something
    // to disturb.
    Pass(Sample(WPAD_BUTTON_A));
    unsigned char before[4][sizeof(wii::WPadStatusInfo)];
    for (unsigned c = 0; c < 4; ++c)
        std::memcpy(before[c], wii::GetWPadStatusInfo(c), sizeof(wii::WPadStatusInfo));
    const int bad[] = {-1, 4, 5, 64, INT_MAX, INT_MIN};
    for (int c : bad) {
        EXPECT_EQ(GetWiiRemoteState(c), nullptr) << c;
        EXPECT_EQ(GetWiiRemoteStateSamples(c), 0) << c;
        // As unsigned, -1 becomes the largest value, so negative channels are refused for being
        // too big.
        EXPECT_EQ(wii::GetWPadStatusInfo(static_cast<unsigned>(c)), nullptr) << c;
        wii::WPadStatusCallback(c, WPAD_ERR_NONE);
        wii::ApplyWiiRemoteToInputManager(c);
    }
    // Compares whole records byte by byte, which also catches a callback that wrote into a
    // neighbouring channel.
    for (unsigned c = 0; c < 4; ++c)
        EXPECT_EQ(std::memcmp(before[c], wii::GetWPadStatusInfo(c), sizeof(wii::WPadStatusInfo)), 0);
    EXPECT_EQ(HeldKeys(), std::vector<int>{StringToKey("left ctrl")});
}

TEST_F(Remote, StatusRequestCompletesIntoTheRecord) {
    WPADInfo reported{};
    reported.batteryLevel = 2;
    reported.ledPattern = 0x1;
    reported.extensionAttached = 1;
    sdkctl_wpad_info(0, &reported);
    wii::WPadStatusInfo* record = wii::GetWPadStatusInfo(0);
    ASSERT_NE(record, nullptr);
    // Has to be cleared before the request, because the callback sets it to 1; clearing it
    // afterwards could erase a completion.
    record->ready = 0;
    // result is used twice: first for whether the request was accepted, then, once ready is 1, for
    // the outcome the callback wrote.
    record->result = WPADGetInfoAsync(0, &record->info, &wii::WPadStatusCallback);
    EXPECT_EQ(record->result, WPAD_ERR_NONE);
    EXPECT_EQ(record->ready, 0);
    // One tick past the reply delay, so the callback has certainly run.
    sdkctl_advance(SDK_WPAD_REPLY_TICKS + 1);
    EXPECT_EQ(record->ready, 1);
    EXPECT_EQ(record->result, WPAD_ERR_NONE);
    EXPECT_EQ(record->info.batteryLevel, 2);
    EXPECT_EQ(record->info.ledPattern, 1);

    // A remote that goes away meanwhile completes with its result.
    wii::WPadStatusInfo* other = wii::GetWPadStatusInfo(3);
    sdkctl_wpad_connect(3, WPAD_DEV_CORE);
    other->ready = 0;
    other->result = WPADGetInfoAsync(3, &other->info, &wii::WPadStatusCallback);
    sdkctl_wpad_disconnect(3);
    sdkctl_advance(SDK_WPAD_REPLY_TICKS + 1);
    // ready becomes 1 on failure too. Code that waits for it will not hang, but has to look at
    // result before using info.
    EXPECT_EQ(other->ready, 1);
    EXPECT_EQ(other->result, WPAD_ERR_NO_CONTROLLER);
}

TEST_F(Remote, InitTakesMem2AndDropsChannelsOneToThree) {
    // The fixture has already initialised once with no remote present, so this starts over with
    // all four connected before InputInit runs.
    sdkctl_wpad_reset();
    for (s32 c = 0; c < 4; ++c)
        sdkctl_wpad_connect(c, WPAD_DEV_CORE);
    InputInit();
    const uintptr_t work = reinterpret_cast<uintptr_t>(sdkctl_wpad_work_memory());
    // The bounds are the cached address range of the console's 64 MB MEM2, and 32 bytes is the
    // size of a cache line there.
    EXPECT_GE(work, 0x90000000u);
    EXPECT_LT(work, 0x94000000u);
    EXPECT_EQ(work % 32, 0u);
    EXPECT_TRUE(sdkctl_wpad_connected(0));
    for (s32 c = 1; c < 4; ++c)
        EXPECT_FALSE(sdkctl_wpad_connected(c)) << c;
}

// The file supplies the samples, so this test calls InputProcess directly; Pass would push a
// sample of its own.
TEST_F(Remote, InputFileDrivesThePlayer) {
    testsupport::TempDir dir;
    const std::string path = dir.File("input.txt");
    ASSERT_TRUE(testsupport::WriteFile(path, "0s 0 connect nunchuk\n"
                                             "f2 0 a right pointer 0 0 stick 0 1\n"
                                             "f4 0 none\n"));
    char error[256];
    ASSERT_TRUE(sdkctl_wpad_load_input(path.c_str(), error, sizeof(error))) << error;
    // Comes to 1,012,500 clock ticks for each frame.
    const s64 frame = 60750000 / 60;
    // Two frames bring the clock to the f2 line, and the extra sampling interval lets a sample be
    // taken with that line in force.
    sdkctl_advance(frame * 2 + SDK_KPAD_SAMPLE_TICKS);
    InputProcess();
    EXPECT_TRUE(input.GetKey(StringToKey("left ctrl")));
    EXPECT_TRUE(input.GetKey(StringToKey("right")));
    EXPECT_TRUE(input.GetKey(StringToKey("mouse 0")));
    EXPECT_EQ(input.GetJoystickPosition(1, 1), -1.0f);
    EXPECT_NEAR(input.GetMousePosition().x, 320, 0.01f);
    ASSERT_FALSE(GetGUIManager().GetQueuedEvents().empty());
    // The queue was not cleared in between; its last entry is the press of A, after the move that
    // goes with it.
    EXPECT_EQ(GetGUIManager().GetQueuedEvents().back().type, 0);
    EndFrame();
    // The clock now stands one sampling interval past frame 4, where "none" lets go of the buttons
    // and centres the stick.
    sdkctl_advance(frame * 2);
    InputProcess();
    EXPECT_TRUE(input.GetKeyUp(StringToKey("left ctrl")));
    EXPECT_FALSE(input.GetKey(StringToKey("right")));
    EXPECT_EQ(input.GetJoystickPosition(1, 1), 0.0f);
}

} // namespace
