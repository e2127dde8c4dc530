// The math, random, time, input, layer mask, log, preference and system information bindings:
// managed tables of cases (KelvoTest.SystemTests) over the bindings themselves, with the native
// state they read set here for the frame (the time manager on the virtual clock, the input
// manager's key sets, the remotes through sdkctl, the graphics capability record), and the
// fixed arithmetic compared bit for bit with an implementation of its steps written out here.
#include "BindingsEnvironment.h"

#include "bindings/BindingBodies.gen.h"
#include "core/GameObject.h"
#include "core/GameObjectUtility.h"
#include "core/ManagerContext.h"
#include "core/Tags.h"
#include "core/math/FloatConversion.h"
#include "core/math/Matrix4x4.h"
#include "core/math/PerlinNoise.h"
#include "core/math/Quaternion.h"
#include "gfx/GraphicsCaps.h"
#include "gfx/RenderTexture.h"
#include "platform/wii/SystemInfo.h"
#include "platform/wii/WiiInput.h"
#include "scripting/MonoUtility.h"
#include "settings/InputManager.h"
#include "settings/KeyNames.h"
#include "settings/TimeManager.h"
#include "support/LogCapture.h"
#include "support/StoredObject.h"

#include <sdk/kpad.h>
#include <sdk/os.h>
#include <sdk/sdkctl.h>
#include <sdk/wpad.h>

#include <gtest/gtest.h>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace bindingstest;

namespace {

const char kCases[] = "SystemTests";

// The text the managed method returns goes straight into the comparison, so when a test fails the
// gtest message shows what the managed side reported.
std::string Cases(const char* method, std::vector<void*> arguments = {}) { return CasesOf(kCases, method, arguments); }

// A static method of SystemTests; its result, with no exception expected.
MonoObject* Invoke(const char* method, std::vector<void*> arguments = {}) { return InvokeOf(kCases, method, arguments); }

// Copies a managed array into a vector, so the values no longer depend on the managed object. A
// null array gives an empty vector, which is why callers check the size before they index. T has
// to have the size and layout of the managed element type, because mono_array_get reads the raw
// storage.
template <class T> std::vector<T> Elements(MonoObject* array) {
    std::vector<T> values;
    MonoArray* a = reinterpret_cast<MonoArray*>(array);
    for (uintptr_t i = 0; a && i < mono_array_length(a); ++i)
        values.push_back(mono_array_get(a, T, i));
    return values;
}

// Goes through Elements first, so a null array gives no texts here too; each managed string is
// then converted to a std::string.
std::vector<std::string> Texts(MonoObject* array) {
    std::vector<std::string> texts;
    for (MonoString* s : Elements<MonoString*>(array))
        texts.push_back(MonoStringToCpp(s));
    return texts;
}

// The clock counts ticks, so the seconds are multiplied by OS_TIMER_CLOCK and the cast drops any
// fraction of a tick. Time passes for the bindings only when a test calls this.
void AdvanceSeconds(double s) { sdkctl_advance(static_cast<s64>(s * OS_TIMER_CLOCK)); }

// The generator's steps, written out: the state as an unsigned word, 15 bits out, the unit draw
// as the float nearest 1/32767.
struct Steps {
    // Unsigned on purpose: the multiplication in Next15 is meant to wrap modulo 2^32, which is
    // defined for unsigned words but not for signed ones.
    UInt32 state;
    // Advances the state, then returns bits 16 to 30 of the new state, a value from 0 to 32767.
    // From state 0 the new state is 2531011, and 2531011 >> 16 gives 38 as the first draw.
    int Next15() {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7FFFu);
    }
    float Unit() { return static_cast<float>(Next15()) * 3.0518509e-05f; }
    // The draw weighs min, not max: a draw of 0 gives max, and the largest draw gives min. With t
    // = 0.25, Range(-3, 5) is -0.75 + 3.75 = 3. The form of the expression matters, since an
    // algebraically equal one could round differently and fail the exact comparisons.
    float Range(float min, float max) {
        const float t = Unit();
        return min * t + (1.0f - t) * max;
    }
    // The same 32 bits read as a signed number, as the seed property returns an int.
    int Seed() const { return static_cast<int>(state); }
};

// The time manager, on the virtual clock, and an input manager of its own; the remotes reset.
class SystemBindingsFixture : public ::testing::Test {
protected:
    // The runtime is checked first because every later step and test depends on it; a failed
    // ASSERT leaves SetUp at once and the test body is skipped. Both managers are put into the
    // context so that the bindings find these instances.
    void SetUp() override {
        ASSERT_TRUE(RuntimeStarted());
        RegisterDefaultTagsAndLayerMasks();
        time = new TimeManager();
        time->AwakeFromLoad(true);
        input = new InputManager();
        SetManagerPtrInContext(ManagerContext::kTimeManager, time);
        SetManagerPtrInContext(ManagerContext::kInputManager, input);
    }
    // gtest calls this even when SetUp stopped early; the pointers are then still null and
    // deleting them does nothing. The context entries are cleared before the managers are deleted,
    // so the context does not point at freed memory.
    void TearDown() override {
        SetManagerPtrInContext(ManagerContext::kInputManager, nullptr);
        SetManagerPtrInContext(ManagerContext::kTimeManager, nullptr);
        delete input;
        delete time;
    }
    // One frame of the given length. The clock has to move before Update, or the manager would see
    // no time passing in this frame.
    void Frame(double seconds) {
        AdvanceSeconds(seconds);
        time->Update();
    }

    TimeManager* time = nullptr;
    InputManager* input = nullptr;
};

// The generator's seed as the program found it, before any test drew or set one.
int s_SeedAtStart = 0;
// A global environment is set up before the first test of the program, so the seed is read before
// a test can disturb it.
struct SeedAtStart : ::testing::Environment {
    void SetUp() override {
        // With repeated runs gtest may set the environment up again, after tests have already
        // drawn numbers. The static flag keeps the first reading.
        static bool s_Read = false;
        if (!s_Read)
            s_SeedAtStart = Random_Get_Custom_PropSeed();
        s_Read = true;
    }
};
::testing::Environment* const s_SeedEnvironment = ::testing::AddGlobalTestEnvironment(new SeedAtStart);

// The derived classes add nothing to the fixture. TEST_F takes the suite name from the class, so
// each one gives its bindings a suite that can be filtered by name.
class MathBindings : public SystemBindingsFixture {};
class RandomBindings : public SystemBindingsFixture {};
class TimeBindings : public SystemBindingsFixture {};
class InputBindings : public SystemBindingsFixture {};
class LayerMaskBindings : public SystemBindingsFixture {};
class DebugBindings : public SystemBindingsFixture {};
class PlayerPrefsBindings : public SystemBindingsFixture {};
class SystemInfoBindings : public SystemBindingsFixture {};

} // namespace

// ---- Math -----------------------------------------------------------------------------------

TEST_F(MathBindings, VectorAndQuaternionRows) { EXPECT_EQ(Cases("VectorAndQuaternionCases"), ""); }

TEST_F(MathBindings, MatrixBoundsAndScalarRows) { EXPECT_EQ(Cases("MatrixBoundsAndScalarCases"), ""); }

// Degrees to radians as pi * (2 * (angle / 360)), then the half angle over the axis length.
TEST_F(MathBindings, AngleAxisConvertsDegreesInItsOwnOrder) {
    // None of the axes has unit length, so the division by the length is exercised, and none is
    // zero, so that division is defined. The angles include a negative one of more than a full
    // turn. For 37 degrees about (0, 2, 0) the half angle is 18.5 degrees and the result is about
    // (0, 0.3173, 0, 0.9483).
    const struct {
        float angle, x, y, z;
    } cases[] = {{37.0f, 0.0f, 2.0f, 0.0f}, {90.0f, 1.0f, 2.0f, 3.0f}, {-400.5f, 0.3f, 0.0f, -0.4f}, {180.0f, 0.0f, 0.0f, 5.0f}};
    for (const auto& c : cases) {
        float angle = c.angle, x = c.x, y = c.y, z = c.z;
        const std::vector<float> q = Elements<float>(Invoke("AngleAxis", {&angle, &x, &y, &z}));
        ASSERT_EQ(q.size(), 4u);
        // The order of these operations is part of what is tested. Each step rounds to float, so a
        // shorter form such as angle * pi / 180 can differ in the last bit, and EXPECT_EQ on
        // floats allows no difference.
        const float r = kPI * (2.0f * (angle / 360.0f));
        const float h = r * 0.5f;
        const float m = std::sqrt((x * x + y * y) + z * z);
        const float s = std::sin(h) / m;
        EXPECT_EQ(q[0], x * s) << angle;
        EXPECT_EQ(q[1], y * s) << angle;
        EXPECT_EQ(q[2], z * s) << angle;
        EXPECT_EQ(q[3], std::cos(h)) << angle;
    }
}

TEST_F(MathBindings, MatricesAreTheNativeSetters) {
    // One flat array carries three matrices of 16 floats: 0 to 15 the TRS matrix, 16 to 31 the
    // orthographic one and 32 to 47 the perspective one.
    const std::vector<float> all = Elements<float>(Invoke("Matrices"));
    ASSERT_EQ(all.size(), 48u);
    Matrix4x4f trs, ortho, perspective;
    // These arguments have to stay equal to the ones the managed method uses. The quaternion is of
    // unit length to float precision: 0.01 + 0.04 + 0.09 = 0.14, and 0.9273618 is the square root
    // of 0.86.
    trs.SetTRS(Vector3f(1, -2, 3), Quaternionf(0.1f, 0.2f, 0.3f, 0.9273618f), Vector3f(2, 3, 0.5f));
    ortho.SetOrtho(-4, 6, -2, 3, 0.5f, 100);
    perspective.SetPerspective(60, 1.5f, 0.3f, 1000);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(all[i], trs.m_Data[i]) << "TRS " << i;
        EXPECT_EQ(all[16 + i], ortho.m_Data[i]) << "Ortho " << i;
        EXPECT_EQ(all[32 + i], perspective.m_Data[i]) << "Perspective " << i;
    }
}

TEST_F(MathBindings, PerlinNoiseIsTheNormalisedNoise) {
    // The origin, fractions inside a cell, negative coordinates and a coordinate above 100.
    const float points[][2] = {{0.0f, 0.0f}, {0.5f, 0.25f}, {-3.7f, 12.1f}, {100.3f, -0.9f}};
    for (const auto& p : points) {
        float x = p[0], y = p[1];
        MonoObject* boxed = Invoke("PerlinNoise", {&x, &y});
        ASSERT_NE(boxed, nullptr);
        // The scaling takes noise from -0.69 to 0.793 onto 0 to 1; a noise value of 0 comes out as
        // about 0.465. The comparison is exact, so the addition has to come before the division.
        EXPECT_EQ(*static_cast<float*>(mono_object_unbox(boxed)), (PerlinNoise::Noise(x, y) + 0.69f) / 1.483f) << x;
    }
}

TEST_F(MathBindings, LookRotationOfAZeroForwardLogsAndGivesTheIdentity) {
    // The capture has to exist before the call, or the message would be missed.
    testsupport::LogCapture log;
    float x = 0, y = 0, z = 0;
    MonoObject* boxed = Invoke("LookRotation", {&x, &y, &z});
    ASSERT_NE(boxed, nullptr);
    // The boxed managed value is read directly as the native type, which relies on both having the
    // same field layout.
    const Quaternionf q = *static_cast<Quaternionf*>(mono_object_unbox(boxed));
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    EXPECT_EQ(q.w, 1.0f);
    // Exactly one entry: a second message from the same call would fail the test as well.
    ASSERT_EQ(log.Entries().size(), 1u) << log.All();
    EXPECT_EQ(log.Entries()[0].sink, kLogSinkLog);
    EXPECT_NE(log.All().find("Look rotation viewing vector is zero"), std::string::npos) << log.All();
    EXPECT_NE(log.All().find("Math"), std::string::npos) << log.All();
    EXPECT_NE(log.All().find("39"), std::string::npos) << log.All();
}

// ---- Random ---------------------------------------------------------------------------------

// Every row after a seed, against the steps: bit for bit, the state included.
TEST_F(RandomBindings, GoldenSequencesOfThreeSeeds) {
    for (int seed : {0, 7, -123456}) {
        // The array holds doubles because floats and 32-bit integers both convert to double
        // without loss, so draws and seeds can share one array and still be compared bit for bit.
        const std::vector<double> got = Elements<double>(Invoke("RandomDraws", {&seed}));
        ASSERT_EQ(got.size(), 19u);
        // A negative seed keeps its bit pattern: -123456 becomes 4294843840.
        Steps s{static_cast<UInt32>(seed)};
        std::vector<double> expected;
        // Widens a float draw to double. The values have to be pushed in the order in which the
        // managed method draws them, because each draw moves the shared state.
        auto put = [&expected](float v) { expected.push_back(v); };
        put(s.Unit());
        expected.push_back(s.Seed());
        put(s.Range(-3.0f, 5.0f));
        // An integer range of -7 up to but not including 100: the span is 107, so results run from
        // -7 to 99. For seed 0 this is the third draw, 21238; 21238 % 107 is 52, which gives 45.
        expected.push_back(-7 + s.Next15() % 107);
        // A range given with the larger end first counts downwards: 10 can come out and 0 cannot.
        // For seed 0 the fourth draw is 2437, whose remainder 7 gives 3.
        expected.push_back(10 - s.Next15() % 10);
        // A point on the unit sphere from two draws, height first and angle second; swapping them
        // would use the draws for the wrong values. The radius of the circle at height z is sqrt(1
        // - z * z), which makes the length 1.
        auto unitVector = [&s] {
            const float z = s.Range(-1.0f, 1.0f);
            const float a = s.Range(0.0f, 6.2831855f);
            const float r = std::sqrt(1.0f - z * z);
            return Vector3f(r * std::cos(a), r * std::sin(a), z);
        };
        const Vector3f on = unitVector();
        put(on.x), put(on.y), put(on.z);
        const Vector3f in = unitVector();
        // A third draw sets the distance from the centre. Its cube root spreads the points evenly
        // by volume: 0.5 becomes about 0.794. The exponent is the float nearest one third widened
        // to double, and the power is taken in double, so the rounding has to stay as it is
        // written.
        const float scale = static_cast<float>(std::pow(static_cast<double>(s.Unit()), 0.3333333432674408));
        put(in.x * scale), put(in.y * scale), put(in.z * scale);
        // A point in the unit circle: angle first, then distance. The square root spreads the
        // points evenly by area, so a draw of 0.25 lands at distance 0.5. Both arguments of pow
        // are floats, so the float overload is used.
        const float a = s.Range(0.0f, 6.2831855f);
        const float length = std::pow(s.Range(0.0f, 1.0f), 0.5f);
        put(std::cos(a) * length), put(std::sin(a) * length);
        float q[4];
        for (float& v : q)
            v = s.Range(-1.0f, 1.0f);
        // A rotation is made from four draws between -1 and 1, divided by their length. The sum is
        // grouped from the left to fix the rounding.
        const float norm = std::sqrt(((q[0] * q[0] + q[1] * q[1]) + q[2] * q[2]) + q[3] * q[3]);
        // Stays the identity when the four draws are too close to zero to be divided by their
        // length.
        float n[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        if (!(norm < 1e-5f))
            for (int k = 0; k < 4; ++k)
                n[k] = q[k] / norm;
        // A quaternion and its negative describe the same rotation; the one with w not below zero
        // is returned. So (0, 0.6, 0, -0.8) becomes (0, -0.6, 0, 0.8).
        const float sign = n[3] < 0.0f ? -1.0f : 1.0f;
        for (float v : n)
            put(sign * v);
        // One more draw and the final state show that the shapes above consumed exactly the
        // expected number of draws.
        put(s.Unit());
        expected.push_back(s.Seed());
        // The loop below indexes both vectors with one counter, so their lengths must agree first.
        ASSERT_EQ(expected.size(), got.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], expected[i]) << "seed " << seed << " value " << i;
    }
}

// Seeded from the console's calendar: seconds since 1970 of the virtual clock's start
// (2010-01-01, OSGetTime's epoch being 2000-01-01), so every run draws the same numbers.
TEST_F(RandomBindings, StartUpSeedIsTheConsolesCalendarAtTheClocksStart) {
    // 10957 days of 86400 seconds.
    constexpr int kSeconds1970To2000 = 946684800;
    // 3653 days of 86400 seconds, the leap days of 2000, 2004 and 2008 included. The sum of both
    // constants is 1262304000, which still fits an int.
    constexpr int kSeconds2000To2010 = 315619200;
    EXPECT_EQ(s_SeedAtStart, kSeconds1970To2000 + kSeconds2000To2010);
}

TEST_F(RandomBindings, RangesEndsAndShapes) {
    // A seed whose next draw is 0: the float range then gives its max.
    int seed = 0;
    // The search runs on a local copy of the steps, so the engine's generator is not touched. It
    // ends because the multiplier is odd: every state is reached from some seed, and 131072 of the
    // 2^32 states give a draw of 0.
    for (;; ++seed) {
        Steps probe{static_cast<UInt32>(seed)};
        if (probe.Next15() == 0)
            break;
    }
    EXPECT_EQ(Cases("RandomCases", {&seed}), "");
}

// ---- Time -----------------------------------------------------------------------------------

TEST_F(TimeBindings, GettersReadTheTimeManagerAfterFrames) {
    time->Update();
    Frame(0.1);
    Frame(0.25);
    // Taken right before the level is reported as loaded, because the time since the level load is
    // checked against this value further down.
    const double loaded = time->GetCurTime();
    time->DidFinishLoadingLevel();
    Frame(0.05);
    Frame(0.125);
    // Runs the pending fixed steps until none is left, so that the fixed time has moved before it
    // is read.
    while (time->StepFixedTime()) {
    }
    time->m_CaptureFramerate = 30;
    // The order of the eleven values is set by the managed method; the indices below have to
    // follow it.
    const std::vector<float> got = Elements<float>(Invoke("TimeValues"));
    ASSERT_EQ(got.size(), 11u);
    EXPECT_GT(time->GetCurTime(), 0.3);
    EXPECT_EQ(got[0], static_cast<float>(time->GetCurTime()));
    // The difference is taken in double and rounded once. Subtracting two values already rounded
    // to float could give another result.
    EXPECT_EQ(got[1], static_cast<float>(time->GetCurTime() - loaded));
    EXPECT_EQ(got[2], time->GetDeltaTime());
    EXPECT_EQ(got[3], time->GetSmoothDeltaTime());
    EXPECT_EQ(got[4], static_cast<float>(time->GetFixedTime()));
    EXPECT_EQ(got[5], time->GetFixedDeltaTime());
    EXPECT_EQ(got[6], time->GetTimeScale());
    EXPECT_EQ(got[7], time->GetFrameCount());
    EXPECT_EQ(got[8], time->GetRenderedFrameCount());
    EXPECT_EQ(got[9], static_cast<float>(time->GetRealtime())); // the virtual clock stood still
    EXPECT_EQ(got[10], 30.0f);
}

TEST_F(TimeBindings, SettersClampRefuseAndRoundTrip) {
    testsupport::LogCapture log;
    EXPECT_EQ(Cases("TimeSetters"), "");
    const std::string message = "Time.timeScale is out of range. Needs to be between 0.01 and 100.";
    const std::string all = log.All();
    const size_t first = all.find(message);
    ASSERT_NE(first, std::string::npos) << all;
    // The second search starts one character after the first match, so it can only succeed on
    // another occurrence of the message.
    EXPECT_NE(all.find(message, first + 1), std::string::npos) << "both 100 and -1 are refused: " << all;
    // After the NaN set the fixed steps still end.
    time->Update();
    Frame(0.5);
    // The limit of 1000 turns an endless stepping loop into a failed expectation instead of a test
    // that never returns. At least one step shows that fixed time still advances.
    int steps = 0;
    while (time->StepFixedTime() && steps < 1000)
        ++steps;
    EXPECT_LT(steps, 1000);
    EXPECT_GT(steps, 0);
}

// A NaN step read from a file takes the default 0.02 (the clamp alone would keep it).
TEST_F(TimeBindings, NaNFixedStepFromAFileTakesTheDefault) {
    // A manager with default values is stored first, so the bytes to patch have the real layout.
    TimeManager written;
    testsupport::StoredObject stored = testsupport::StoreObject(written);
    ASSERT_GE(stored.bytes.size(), 4u);
    // The default step doubles as a marker to find the field. As a float it is 0x3CA3D70A, so the
    // data starts with 0A D7 A3 3C or with 3C A3 D7 0A.
    const float step = 0.02f;
    unsigned char pattern[4], swapped[4];
    std::memcpy(pattern, &step, 4);
    for (int i = 0; i < 4; ++i)
        swapped[i] = pattern[3 - i];
    const float nan = std::nanf("");
    unsigned char nanBytes[4];
    std::memcpy(nanBytes, &nan, 4);
    // Stays false if neither byte order matches. Without the check below, unpatched data would
    // read back as 0.02 and the test would pass without trying a NaN.
    bool patched = false;
    // The first field, in either byte order.
    if (std::memcmp(stored.bytes.data(), pattern, 4) == 0) {
        std::memcpy(stored.bytes.data(), nanBytes, 4);
        patched = true;
    } else if (std::memcmp(stored.bytes.data(), swapped, 4) == 0) {
        for (int i = 0; i < 4; ++i)
            stored.bytes[i] = nanBytes[3 - i];
        patched = true;
    }
    ASSERT_TRUE(patched);
    // A second manager, so the result cannot come from the object that was stored.
    TimeManager read;
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, read));
    // The value is checked only after both the read and the awake call, the state a manager loaded
    // from a file ends up in.
    read.AwakeFromLoad(true);
    EXPECT_EQ(read.GetFixedDeltaTime(), 0.02f);
}

// ---- Input ----------------------------------------------------------------------------------

TEST_F(InputBindings, KeysMouseButtonsAndPointer) {
    // An earlier frame: space, b and mouse button 1 go down.
    input->SetKeyState(32, true);
    input->SetKeyState(98, true);
    input->SetKeyState(324, true);
    // Ends the earlier frame, so space and mouse button 1 count as held in the next one but no
    // longer as just pressed.
    input->InputEndFrame();
    // This frame: a goes down, b goes up.
    input->SetKeyState(97, true);
    input->SetKeyState(98, false);
    input->SetMousePosition(Vector2f(12.5f, 30.0f));
    // Ties the number used above to the key name, so a change in the name table shows up here and
    // not as a puzzling failure in the cases.
    ASSERT_EQ(StringToKey("mouse 1"), 324);
    EXPECT_EQ(Cases("InputCases"), "");
    // Key 98 was already released above. After these three releases the frame has to end, or the
    // keys would still count as released in this frame when NothingHeld asks.
    input->SetKeyState(32, false);
    input->SetKeyState(324, false);
    input->SetKeyState(97, false);
    input->InputEndFrame();
    EXPECT_EQ(Cases("NothingHeld"), "");
}

TEST_F(InputBindings, AxesAndButtonsForward) {
    InputAxis axis("Probe");
    // Key 97 drives the axis; holding it is expected to give a raw value of 1.
    axis.MakeButton(97, 0);
    input->GetAxes().push_back(axis);
    time->Update();
    Frame(0.1);
    input->SetKeyState(97, true);
    // Has to follow SetKeyState, because the axis values are worked out here from the key state.
    input->ProcessInput();
    // The native value is checked first, so a failure in the managed cases then points at the
    // binding and not at the axis.
    ASSERT_EQ(input->GetAxisRaw("Probe"), 1.0f);
    EXPECT_EQ(Cases("AxisCases"), "");
}

TEST_F(InputBindings, ResetInputAxesClearsTheFourRemotes) {
    sdkctl_wpad_reset();
    InputInit();
    KPADStatus sample;
    // Clears the whole sample, so only the two fields set below differ from zero.
    std::memset(&sample, 0, sizeof(sample));
    sample.held = WPAD_BUTTON_A;
    sample.pointer.x = 0.5f;
    for (s32 channel = 0; channel < 4; ++channel) {
        // Each channel is connected before its sample is queued; ReadKPadData then takes the
        // samples of all four.
        sdkctl_wpad_connect(channel, WPAD_DEV_CORE);
        sdkctl_kpad_push(channel, &sample);
    }
    ReadKPadData();
    // Shows that the states are not zero before the reset. Otherwise the comparison with zero
    // further down would prove nothing.
    for (int channel = 0; channel < 4; ++channel)
        ASSERT_EQ(GetWiiRemoteState(channel)->held, static_cast<u32>(WPAD_BUTTON_A)) << channel;
    Invoke("ResetInputAxes");
    KPADStatus zero;
    // memset also zeroes padding bytes, which matters because memcmp compares the whole structure
    // and not single fields.
    std::memset(&zero, 0, sizeof(zero));
    for (int channel = 0; channel < 4; ++channel)
        EXPECT_EQ(std::memcmp(GetWiiRemoteState(channel), &zero, sizeof(zero)), 0) << channel;
    // Disconnects the simulated remotes again and resets the input state, so later tests start
    // without them.
    sdkctl_wpad_reset();
    ResetInput();
}

// ---- LayerMask, Debug, PlayerPrefs ----------------------------------------------------------

TEST_F(LayerMaskBindings, NamesAndNumbers) { EXPECT_EQ(Cases("LayerCases"), ""); }

TEST_F(DebugBindings, LogCallStackIsTheEngineFlag) {
    EXPECT_EQ(Cases("DebugCases"), "");
    // Saved because the flag is global. The checks below are EXPECTs, which do not leave the
    // function, so a failing one does not skip the restoring line at the end.
    const bool before = wii::g_LogCallStack;
    // Each direction is tested on its own: set natively and read through the binding, then set
    // through the binding and read natively.
    wii::g_LogCallStack = true;
    EXPECT_TRUE(*static_cast<MonoBoolean*>(mono_object_unbox(Invoke("LogCallStack"))));
    MonoBoolean off = 0;
    Invoke("SetLogCallStack", {&off});
    EXPECT_FALSE(wii::g_LogCallStack);
    wii::g_LogCallStack = before;
}

TEST_F(DebugBindings, ALogWithADestroyedContextLogsWithoutOne) {
    Kelvo::GameObject& go = CreateGameObject("Context", "Transform", nullptr);
    // The wrapper has to be made while the object still exists. After DestroyObject it is a
    // managed object whose native side is gone, which is the case under test.
    MonoObject* wrapper = ObjectToMonoObjectImpl(&go);
    ASSERT_NE(wrapper, nullptr);
    DestroyObject(&go);
    // Starts after the destruction, so the exact comparison below sees only what the log call
    // writes.
    testsupport::LogCapture log;
    Invoke("LogWith", {wrapper});
    EXPECT_EQ(log.All(), "context probe (Filename: BaseClass Line: 1763)\n");
}

TEST_F(PlayerPrefsBindings, KindsReplaceEachOtherAndNullReadsAsEmpty) { EXPECT_EQ(Cases("PlayerPrefsCases"), ""); }

// ---- SystemInfo -----------------------------------------------------------------------------

class SystemInfoRecord {
public:
    // Copies the global capability record and the render texture switch, and the destructor puts
    // both back. As this happens at scope exit, it also works when an ASSERT leaves the test
    // early.
    SystemInfoRecord() : m_Saved(gGraphicsCaps), m_Switch(RenderTexture::IsEnabled()) {}
    ~SystemInfoRecord() {
        gGraphicsCaps = m_Saved;
        RenderTexture::SetEnabled(m_Switch);
    }

private:
    GraphicsCaps m_Saved;
    bool m_Switch;
};

TEST_F(SystemInfoBindings, TheConsolesRecord) {
    SystemInfoRecord restore;
    // Starts from a default record, so nothing set earlier can show through what InitHollywood
    // leaves alone.
    gGraphicsCaps = GraphicsCaps();
    gGraphicsCaps.InitHollywood();
    RenderTexture::SetEnabled(true);
    const std::vector<std::string> texts = Texts(Invoke("SystemInfoTexts"));
    ASSERT_EQ(texts.size(), 5u);
    // The text at index 0, the operating system, depends on the console type and has its own test
    // below.
    EXPECT_EQ(texts[1], "Broadway PowerPC");
    EXPECT_EQ(texts[2], "HOLLYWOOD");
    EXPECT_EQ(texts[3], "Wii");
    EXPECT_EQ(texts[4], "Wii");
    const std::vector<int> numbers = Elements<int>(Invoke("SystemInfoNumbers"));
    EXPECT_EQ(numbers, (std::vector<int>{1, 88, 32}));
    const std::vector<MonoBoolean> flags = Elements<MonoBoolean>(Invoke("SystemInfoFlags"));
    EXPECT_EQ(flags, (std::vector<MonoBoolean>{0, 0, 1, 0, 0}));
    // Only the third flag, render textures, was set, so it is the only one that the switch changes
    // here.
    RenderTexture::SetEnabled(false);
    EXPECT_EQ(Elements<MonoBoolean>(Invoke("SystemInfoFlags")), (std::vector<MonoBoolean>{0, 0, 0, 0, 0}));
}

TEST_F(SystemInfoBindings, OperatingSystemOfEachConsoleType) {
    // A full copy of the current configuration; each case changes the console type alone, and the
    // copy is put back at the end.
    const sdk_config saved = *sdkctl_config();
    // In these rows the top hex digit picks the prefix, with none for 3, and the second lowest hex
    // digit is the version number: 0x10000030 gives DEV- and 3.0, and 0x200000A0 gives TDEV- and
    // A.0.
    const struct {
        u32 type;
        const char* text;
    } cases[] = {{0x00000020u, "RETAIL-2.0"}, {0x10000030u, "DEV-3.0"}, {0x200000A0u, "TDEV-A.0"}, {0x30000010u, "1.0"}};
    for (const auto& c : cases) {
        sdk_config config = saved;
        config.console_type = c.type;
        sdkctl_init(&config);
        const std::vector<std::string> texts = Texts(Invoke("SystemInfoTexts"));
        ASSERT_EQ(texts.size(), 5u);
        EXPECT_EQ(texts[0], c.text) << std::hex << c.type;
    }
    sdkctl_init(&saved);
}

// A record with every flag, each flag taken away in turn with the switch on and off: the
// combined flags follow their formulas.
TEST_F(SystemInfoBindings, CombinedFlagsFollowTheirFormulas) {
    SystemInfoRecord restore;
    // The position in this table is the bit number in the mask, so the bit tests in the loop have
    // to follow the same order.
    bool GraphicsCaps::*const fields[] = {&GraphicsCaps::hasVertexPrograms,      &GraphicsCaps::hasShadowFeatureA,
                                          &GraphicsCaps::hasRenderToDepthTexture, &GraphicsCaps::hasImageEffectFeatureA,
                                          &GraphicsCaps::hasRenderToTexture,      &GraphicsCaps::hasImageEffects,
                                          &GraphicsCaps::hasRenderToCubemap};
    const int count = sizeof(fields) / sizeof(fields[0]);
    // Seven flags give 128 masks, each run with the switch on and off: 256 combinations.
    for (int mask = 0; mask < (1 << count); ++mask) {
        for (bool on : {true, false}) {
            gGraphicsCaps = GraphicsCaps();
            for (int i = 0; i < count; ++i)
                gGraphicsCaps.*fields[i] = (mask >> i) & 1;
            RenderTexture::SetEnabled(on);
            const bool vertex = mask & 1, shadow = mask & 2, depth = mask & 4, rectangle = mask & 8,
                       render = mask & 16, offscreen = mask & 32, cube = mask & 64;
            const bool available = render && on;
            // Everything but the vertex flag needs render textures, that is, the capability and
            // the switch together. Mask 22 (2 + 4 + 16) has shadow, depth and render: with the
            // switch on it gives 0, 1, 1, 1, 0, and with it off all five are 0.
            const std::vector<MonoBoolean> expected = {vertex, available && shadow && (depth || cube), available,
                                                       available && depth, available && offscreen && rectangle};
            // An ASSERT, so the first wrong combination ends the test instead of repeating the
            // failure for many masks.
            ASSERT_EQ(Elements<MonoBoolean>(Invoke("SystemInfoFlags")), expected) << "mask " << mask << " switch " << on;
        }
    }
}
