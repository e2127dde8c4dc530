/*
 * The tests drive InputManager by hand, without a device or a real clock. Key and joystick setters
 * store raw state, ProcessInput turns that state and the elapsed time into axis values, and the
 * queries by name read them back. InputEndFrame then closes the frame, clearing the down and up
 * marks, so a test must check those before it ends the frame. Key state can be queried straight
 * after a setter, whereas axis values change only once a frame is processed.
 */
#include "core/ManagerContext.h"
#include "settings/InputManager.h"
#include "settings/KeyNames.h"
#include "settings/TimeManager.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>

namespace {

// An input manager and a time manager in their context slots; frames advance the clock by a
// sixtieth of a second, update the axes and end the frame as the frame loop does.
class Input : public ::testing::Test {
protected:
    // The key names must be set up before a test calls StringToKey. The context slots get the
    // addresses of fixture members, which live for a single test.
    void SetUp() override {
        SetupKeyNameMapping();
        SetManagerPtrInContext(ManagerContext::kTimeManager, &time);
        SetManagerPtrInContext(ManagerContext::kInputManager, &input);
    }
    // The slots are emptied while both managers still exist, so the context keeps no pointer to a
    // destroyed fixture.
    void TearDown() override {
        SetManagerPtrInContext(ManagerContext::kInputManager, nullptr);
        SetManagerPtrInContext(ManagerContext::kTimeManager, nullptr);
    }
    // Leaves the frame open, so down and up marks can still be checked until EndFrame(). The time
    // is computed from the counter instead of being summed, which keeps rounding errors from
    // piling up over many frames.
    void Frame() {
        ++frame;
        time.SetTime(frame / 60.0);
        input.ProcessInput();
    }
    void EndFrame() { input.InputEndFrame(); }
    // One whole frame with a key held or not.
    void FrameHolding(const char* key, bool down) {
        // The key goes in before the frame is processed, so the axes react to it in this same
        // frame.
        input.SetKeyState(StringToKey(key), down);
        Frame();
        EndFrame();
    }
    // The index follows the default list: 0 is the key axis Horizontal, 11 and 12 are the joystick
    // axes Horizontal and Vertical. The reference points into the list, so don't hold it across a
    // change of the list's size.
    InputAxis& Axis(int index) { return input.GetAxes()[static_cast<size_t>(index)]; }

    TimeManager time;
    InputManager input;
    int frame = 0;
};

TEST_F(Input, DefaultAxes) {
    // Rows are compared by position, so their order matters. Names may repeat: Horizontal is both
    // row 0, read from keys, and row 11, read from a joystick, and a query by name considers both.
    struct Row {
        const char* name;
        int type;
        const char *positive, *negative, *altPositive, *altNegative;
        int axis;
        float sensitivity, gravity, dead;
        bool snap, invert;
    } rows[] = {
        {"Horizontal", 0, "right", "left", "d", "a", 0, 3, 3, 0.001f, true, false},
        {"Vertical", 0, "up", "down", "w", "s", 0, 3, 3, 0.001f, true, false},
        {"Fire1", 0, "left ctrl", "", "mouse 0", "", 0, 1000, 1000, 0.001f, false, false},
        {"Fire2", 0, "left alt", "", "mouse 1", "", 0, 1000, 1000, 0.001f, false, false},
        {"Fire3", 0, "left cmd", "", "mouse 2", "", 0, 1000, 1000, 0.001f, false, false},
        {"Jump", 0, "space", "", "", "", 0, 1000, 1000, 0.001f, false, false},
        {"Mouse X", 1, "", "", "", "", 0, 0.1f, 0, 0, false, false},
        {"Mouse Y", 1, "", "", "", "", 1, 0.1f, 0, 0, false, false},
        {"Mouse ScrollWheel", 1, "", "", "", "", 2, 0.1f, 0, 0, false, false},
        {"Window Shake X", 3, "", "", "", "", 0, 0.1f, 0, 0, false, false},
        {"Window Shake Y", 3, "", "", "", "", 1, 0.1f, 0, 0, false, false},
        {"Horizontal", 2, "", "", "", "", 0, 1, 0, 0.19f, false, false},
        {"Vertical", 2, "", "", "", "", 1, 1, 0, 0.19f, false, true},
        {"Fire1", 0, "joystick button 0", "", "", "", 0, 1000, 1000, 0.001f, false, false},
        {"Fire2", 0, "joystick button 1", "", "", "", 0, 1000, 1000, 0.001f, false, false},
        {"Fire3", 0, "joystick button 2", "", "", "", 0, 1000, 1000, 0.001f, false, false},
        {"Jump", 0, "joystick button 3", "", "", "", 0, 1000, 1000, 0.001f, false, false},
    };
    // This has to stop the test on a mismatch, because the loop indexes the axis list by the row
    // count.
    ASSERT_EQ(input.GetAxes().size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        const InputAxis& a = input.GetAxes()[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(a.m_Name, r.name);
        EXPECT_EQ(a.type, r.type);
        // Expected keys go through StringToKey too, so the table holds readable names instead of
        // key codes.
        EXPECT_EQ(a.positiveButton, StringToKey(r.positive));
        EXPECT_EQ(a.negativeButton, StringToKey(r.negative));
        EXPECT_EQ(a.altPositiveButton, StringToKey(r.altPositive));
        EXPECT_EQ(a.altNegativeButton, StringToKey(r.altNegative));
        EXPECT_EQ(a.axis, r.axis);
        EXPECT_EQ(a.joyNum, 0);
        EXPECT_FLOAT_EQ(a.sensitivity, r.sensitivity);
        EXPECT_FLOAT_EQ(a.gravity, r.gravity);
        EXPECT_FLOAT_EQ(a.dead, r.dead);
        EXPECT_EQ(a.snap, r.snap);
        EXPECT_EQ(a.invert, r.invert);
        EXPECT_TRUE(a.descriptiveName.empty());
    }
    // Reset brings the defaults back over a changed list.
    input.GetAxes().resize(1);
    input.Reset();
    EXPECT_EQ(input.GetAxes().size(), std::size(rows));
}

TEST_F(Input, KeyStatesWithinAndAcrossFrames) {
    const int space = 32;
    // Pressed and released before the frame runs: held, down and up in that frame only.
    input.SetKeyState(space, true);
    input.SetKeyState(space, false);
    EXPECT_TRUE(input.GetKey(space));
    EXPECT_TRUE(input.GetKeyDown(space));
    EXPECT_TRUE(input.GetKeyUp(space));
    EXPECT_TRUE(input.GetAnyKey());
    EXPECT_TRUE(input.GetAnyKeyDown());
    // No Frame() has run in this test: ending the frame is enough to clear the marks and let go of
    // the released key.
    EndFrame();
    EXPECT_FALSE(input.GetKey(space));
    EXPECT_FALSE(input.GetKeyDown(space));
    EXPECT_FALSE(input.GetKeyUp(space));
    EXPECT_FALSE(input.GetAnyKey());

    // A second press while held is no second key-down; a release of a key not held no key-up.
    input.SetKeyState(space, true);
    EndFrame();
    input.SetKeyState(space, true);
    EXPECT_TRUE(input.GetKey(space));
    EXPECT_FALSE(input.GetKeyDown(space));
    EXPECT_TRUE(input.GetAnyKey());
    EXPECT_FALSE(input.GetAnyKeyDown());
    input.SetKeyState(space, false);
    EXPECT_TRUE(input.GetKeyUp(space));
    EndFrame();
    input.SetKeyState(space, false);
    EXPECT_FALSE(input.GetKeyUp(space));
}

TEST_F(Input, KeyCodesOutsideTheTableHaveNoState) {
    // 529 is the last valid code, so 530 tests the upper edge and -1 the lower one. The extreme
    // values would expose an index computed before the range check.
    const int bad[] = {-1, 530, 531, 1000, INT_MIN, INT_MAX};
    for (int key : bad) {
        input.SetKeyState(key, true);
        EXPECT_FALSE(input.GetKey(key)) << key;
        EXPECT_FALSE(input.GetKeyDown(key)) << key;
        EXPECT_FALSE(input.GetKeyUp(key)) << key;
        input.SetKeyState(key, false);
        EXPECT_FALSE(input.GetKeyUp(key)) << key;
    }
    // The refused presses must not count towards the any-key state either.
    EXPECT_FALSE(input.GetAnyKey());
    // An axis whose keys came from a script with codes out of range reads no key.
    InputAxis axis("Bad");
    axis.MakeAnalogKey(INT_MAX, -5, 530, INT_MIN);
    input.GetAxes().push_back(axis);
    Frame();
    EXPECT_FALSE(input.GetButton("Bad"));
    EXPECT_FALSE(input.GetButtonDown("Bad"));
    EXPECT_EQ(input.GetAxis("Bad"), 0.0f);
    // The last valid code works.
    input.SetKeyState(529, true);
    EXPECT_TRUE(input.GetKeyDown(529));
}

TEST_F(Input, AnalogKeysRampFallAndSnap) {
    // Sensitivity 3 and gravity 3 at 60 frames a second: a twentieth per frame.
    for (int i = 1; i <= 19; ++i) {
        FrameHolding("right", true);
        // Sensitivity 3 over 1/60 second adds 0.05, so frame 19 reaches 0.95. The joystick axis of
        // the same name stays at 0 and never outweighs the key axis.
        EXPECT_NEAR(input.GetAxis("Horizontal"), i / 20.0f, 1e-5f) << i;
        EXPECT_EQ(input.GetAxisRaw("Horizontal"), 1.0f);
    }
    FrameHolding("right", true);
    EXPECT_NEAR(input.GetAxis("Horizontal"), 1.0f, 1e-5f);
    // Rounding may leave frame 20 a little off 1. One more frame runs into the limit, which is why
    // the next check can be exact; the extra falling frame below does the same for 0.
    FrameHolding("right", true);
    EXPECT_EQ(input.GetAxis("Horizontal"), 1.0f);
    for (int i = 1; i <= 20; ++i) {
        FrameHolding("right", false);
        EXPECT_NEAR(input.GetAxis("Horizontal"), 1.0f - i / 20.0f, 1e-5f) << i;
        EXPECT_EQ(input.GetAxisRaw("Horizontal"), 0.0f);
    }
    FrameHolding("right", false);
    EXPECT_EQ(input.GetAxis("Horizontal"), 0.0f);

    // With snap, the opposite key first puts a positive value at 0.
    for (int i = 0; i < 10; ++i)
        FrameHolding("d", true);
    // Ten held frames give 0.5 and this released one brings it to 0.45, so the value is still
    // positive when the opposite key goes down.
    FrameHolding("d", false);
    input.SetKeyState(StringToKey("a"), true);
    Frame();
    EXPECT_EQ(Axis(0).GetValue(), 0.0f);
    EXPECT_EQ(Axis(0).GetValueRaw(), -1.0f);
    EndFrame();
    // The snap used up the previous frame; only now does the value move from 0, by 3/60.
    Frame();
    EXPECT_NEAR(Axis(0).GetValue(), -0.05f, 1e-6f);
}

TEST_F(Input, ReversingWithoutSnapAddsGravity) {
    InputAxis& h = Axis(0);
    h.snap = false;
    // Setting the value directly saves the frames a ramp would take.
    h.m_Value = 0.5f;
    input.SetKeyState(StringToKey("left"), true);
    // Sensitivity plus gravity per second while the value is still above 0.
    Frame();
    // Sensitivity 3 plus gravity 3 over 1/60 second takes off 0.1, so 0.5 becomes 0.4 and five
    // frames reach 0.
    EXPECT_NEAR(h.GetValue(), 0.4f, 1e-6f);
    Frame();
    Frame();
    Frame();
    Frame();
    EXPECT_NEAR(h.GetValue(), 0.0f, 1e-6f);
    Frame();
    Frame();
    // Below 0 only the sensitivity counts.
    EXPECT_LT(h.GetValue(), 0.0f);
    // Two frames at 0.05 end near -0.1. Had gravity still been added, they would have ended near
    // -0.2.
    EXPECT_GT(h.GetValue(), -0.11f);
}

TEST_F(Input, BothDirectionsHeldKeepTheValue) {
    Axis(0).m_Value = 0.3f;
    input.SetKeyState(StringToKey("right"), true);
    input.SetKeyState(StringToKey("left"), true);
    Frame();
    // Opposite keys cancel to a raw value of 0, yet this differs from no key held: gravity would
    // have lowered 0.3 to 0.25.
    EXPECT_FLOAT_EQ(Axis(0).GetValue(), 0.3f);
    EXPECT_EQ(Axis(0).GetValueRaw(), 0.0f);
    // An inverted key axis keeps its value as well.
    Axis(0).invert = true;
    Frame();
    Frame();
    EXPECT_FLOAT_EQ(Axis(0).GetValue(), 0.3f);
}

TEST_F(Input, JoystickDeadZoneAndStretch) {
    struct Case {
        // Sensitivity is applied before the dead zone, and what lies beyond the zone is stretched
        // to the full range. Position 0.25 with sensitivity 2 gives 0.5, then 0.31 / 0.81, about
        // 0.383. The result is limited to -1 and 1, and a position exactly on the edge of the zone
        // reads 0.
        float position, dead, sensitivity, value;
    } cases[] = {
        {0.5f, 0.19f, 1, (0.5f - 0.19f) / 0.81f},
        {0.19f, 0.19f, 1, 0},
        {-0.18f, 0.19f, 1, 0},
        {-0.5f, 0.19f, 1, -(0.5f - 0.19f) / 0.81f},
        {1.2f, 0.19f, 1, 1},
        {-3, 0.19f, 1, -1},
        {0.6f, 0.19f, 2, 1},
        {0.25f, 0.19f, 2, (0.5f - 0.19f) / 0.81f},
        {1, 0, 1, 1},
        {0, 0, 1, 0},
        // A dead zone of the whole range or more reads 0, never a division by 0 or a flip.
        {1, 1, 1, 0},
        {-1, 1, 1, 0},
        {0.9f, 1.5f, 1, 0},
        {1, 2, 1, 0},
        {-1, 2, 1, 0},
        {0.5f, NAN, 1, 0},
    };
    InputAxis& h = Axis(11);
    for (const Case& c : cases) {
        h.dead = c.dead;
        h.sensitivity = c.sensitivity;
        // Joystick 0 stands for any joystick, and it is the one the default axes read.
        input.SetJoystickPosition(0, 0, c.position);
        Frame();
        EXPECT_NEAR(h.GetValue(), c.value, 1e-6f) << c.position << " dead " << c.dead;
        EXPECT_FALSE(std::isnan(h.GetValue()));
        // The field keeps the position as it was set, before sensitivity, dead zone and limit: -3
        // stays -3 while the value is -1.
        EXPECT_EQ(h.m_RawValue, c.position);
        // The raw reading of a joystick axis is the processed value.
        EXPECT_EQ(h.GetValueRaw(), h.GetValue());
    }
}

TEST_F(Input, InvertedJoystickVertical) {
    input.SetJoystickPosition(0, 1, 0.6f);
    Frame();
    const InputAxis& v = Axis(12);
    EXPECT_NEAR(v.GetValue(), -(0.6f - 0.19f) / 0.81f, 1e-6f);
    EXPECT_NEAR(v.GetValue(), -0.506f, 1e-3f);
    // The stored raw value is inverted too, but without the dead zone: -0.6 against a value of
    // -0.41 / 0.81.
    EXPECT_EQ(v.m_RawValue, -0.6f);
    // The next frame undoes the inversion before reading again: the value does not flip.
    Frame();
    EXPECT_NEAR(v.GetValue(), -0.506f, 1e-3f);
    // The key axis Vertical is at 0, so the joystick axis decides the query by name.
    EXPECT_NEAR(input.GetAxis("Vertical"), -0.506f, 1e-3f);
}

TEST_F(Input, AxisQueriesTakeTheLargestMagnitude) {
    input.GetAxes().clear();
    InputAxis a("Steer");
    InputAxis b("Steer");
    InputAxis c("Other");
    a.m_Value = 0.25f;
    b.m_Value = -0.5f;
    c.m_Value = 1;
    // The list holds copies, so later changes have to go through GetAxes() and not through the
    // locals.
    input.GetAxes() = {a, b, c};
    // Magnitudes are compared but the signed value is returned: -0.5 beats 0.25. The larger value
    // of Other plays no part.
    EXPECT_EQ(input.GetAxis("Steer"), -0.5f);
    EXPECT_EQ(input.GetAxis("steer"), 0.0f); // names compare exactly
    EXPECT_EQ(input.GetAxis("Steer "), 0.0f);
    EXPECT_EQ(input.GetAxis("Nothing"), 0.0f);
    // On equal magnitudes the earlier axis wins.
    input.GetAxes()[0].m_Value = 0.5f;
    EXPECT_EQ(input.GetAxis("Steer"), 0.5f);
    // Raw values of key axes.
    input.GetAxes()[0].m_RawValue = -1;
    input.GetAxes()[1].m_RawValue = 1;
    EXPECT_EQ(input.GetAxisRaw("Steer"), -1.0f);
}

TEST_F(Input, Buttons) {
    input.SetKeyState(StringToKey("a"), true);
    EXPECT_TRUE(input.GetButton("Horizontal")); // negative keys count
    EXPECT_TRUE(input.GetButtonDown("Horizontal"));
    EXPECT_FALSE(input.GetButton("Vertical"));
    EndFrame();
    EXPECT_TRUE(input.GetButton("Horizontal"));
    EXPECT_FALSE(input.GetButtonDown("Horizontal"));
    input.SetKeyState(StringToKey("a"), false);
    EXPECT_TRUE(input.GetButtonUp("Horizontal"));
    EndFrame();

    // Jump appears twice in the default list, once for space and once for this button. Either axis
    // is enough to make the button held.
    input.SetKeyState(StringToKey("joystick button 3"), true);
    EXPECT_TRUE(input.GetButton("Jump"));
    EXPECT_TRUE(input.GetButtonDown("Jump"));
    // Only key axes report down and up; an axis of any type reports held.
    InputAxis stick("Stick");
    stick.MakeJoystick(0);
    // The stick gets a key as well, so the checks below differ from a key axis only by the axis
    // type.
    stick.positiveButton = StringToKey("space");
    input.GetAxes().push_back(stick);
    input.SetKeyState(32, true);
    EXPECT_TRUE(input.GetButton("Stick"));
    EXPECT_FALSE(input.GetButtonDown("Stick"));
    input.SetKeyState(32, false);
    EXPECT_FALSE(input.GetButtonUp("Stick"));
    EXPECT_FALSE(input.GetButton("Nothing"));
}

TEST_F(Input, JoystickPositions) {
    // A write to a numbered joystick also lands in slot 0, where the latest write to an axis wins.
    input.SetJoystickPosition(3, 1, 0.7f);
    EXPECT_EQ(input.GetJoystickPosition(3, 1), 0.7f);
    EXPECT_EQ(input.GetJoystickPosition(0, 1), 0.7f);
    input.SetJoystickPosition(12, 0, 1.0f); // no joystick 12: only "any joystick" changes
    EXPECT_EQ(input.GetJoystickPosition(0, 0), 1.0f);
    input.SetJoystickPosition(-1, 2, 0.5f);
    EXPECT_EQ(input.GetJoystickPosition(0, 2), 0.5f);
    const int badAxes[] = {-1, 20, INT_MAX, INT_MIN};
    for (int a : badAxes) {
        // An axis index outside 0 to 19 is ignored for reading and writing alike.
        input.SetJoystickPosition(1, a, 0.9f);
        EXPECT_EQ(input.GetJoystickPosition(1, a), 0.0f);
    }
    // Slot 0 holds 1.0 for this axis by now, so a joystick number out of range reads 0 and does
    // not fall back to any joystick.
    EXPECT_EQ(input.GetJoystickPosition(10, 0), 0.0f);
    EXPECT_EQ(input.GetJoystickPosition(-1, 0), 0.0f);
    EXPECT_EQ(input.GetJoystickPosition(INT_MIN, 0), 0.0f);
    EXPECT_EQ(input.GetJoystickPosition(9, 19), 0.0f);
    // Axis 19 is the last one, so this pair checks the far end of the table, and slot 0 must
    // follow it there too.
    input.SetJoystickPosition(9, 19, -1.0f);
    EXPECT_EQ(input.GetJoystickPosition(9, 19), -1.0f);
    EXPECT_EQ(input.GetJoystickPosition(0, 19), -1.0f);
}

TEST_F(Input, MovementAxesReadZeroAndResetClearsEverything) {
    input.SetKeyState(StringToKey("right"), true);
    input.SetJoystickPosition(2, 0, 0.8f);
    input.SetMousePosition(Vector2f(10, 20));
    Frame();
    // Setting a mouse position does not feed the movement axes, even after a processed frame.
    EXPECT_EQ(input.GetAxis("Mouse X"), 0.0f);
    EXPECT_EQ(input.GetAxis("Window Shake Y"), 0.0f);
    // Joystick 2 also wrote slot 0, so the stick gives 0.61 / 0.81, about 0.753, and outweighs the
    // 0.05 from the key.
    EXPECT_GT(input.GetAxis("Horizontal"), 0.0f);

    // This call clears keys, joystick positions and axis values but keeps the axis list, as the
    // size check at the end shows.
    input.CheckConsistency();
    EXPECT_FALSE(input.GetKey(StringToKey("right")));
    EXPECT_FALSE(input.GetAnyKey());
    EXPECT_EQ(input.GetJoystickPosition(2, 0), 0.0f);
    EXPECT_EQ(input.GetJoystickPosition(0, 0), 0.0f);
    for (const InputAxis& a : input.GetAxes()) {
        EXPECT_EQ(a.GetValue(), 0.0f);
        EXPECT_EQ(a.m_RawValue, 0.0f);
    }
    EXPECT_EQ(input.GetAxes().size(), 17u);
}

TEST_F(Input, GravityNeverCrossesZero) {
    InputAxis a("G");
    a.gravity = 2;
    struct Case {
        // The step is gravity times dt: 2 * 0.1 takes 0.5 to 0.3. With dt 1 the step of 2 would
        // carry 0.1 past zero, so it stops at 0, and negative values rise in the same way.
        float from, dt, to;
    } cases[] = {{0.5f, 0.1f, 0.3f}, {0.1f, 1, 0}, {-0.1f, 1, 0}, {-0.5f, 0.1f, -0.3f}, {0, 1, 0}};
    for (const Case& c : cases) {
        a.m_Value = c.from;
        a.DoGravity(c.dt);
        EXPECT_NEAR(a.GetValue(), c.to, 1e-6f) << c.from;
    }
    // Without gravity the value stays where it is, however long the step.
    a.gravity = 0;
    a.m_Value = 0.5f;
    a.DoGravity(1);
    EXPECT_EQ(a.GetValue(), 0.5f);
}

} // namespace
