// The WiiInput family's remote rows (WiiInput): the 36 names opening the family, the channel
// checks, the controller state and status records crossing whole, rumble, the speaker rows'
// clip handling, the tuning and queries reaching the remote stand-in (tables of cases in
// KelvoTest.WiiInputTests, the remotes driven through sdkctl). Its streamed-sound rows
// (WiiAudioStream): the names in order, PlayStream
// writing the handle and id into the instance, the rows forwarding both, and the invalid-handle
// exception; and the Graphics family's movie-player rows (WiiMoviePlayer), with and without the
// player object. Called through the engine assembly's externs.
#include "BindingsEnvironment.h"
#include "FamilyTableChecks.h"

#include "audio/AudioClip.h"
#include "audio/StreamingSound.h"
#include "audio/WiiMoviePlayer.h"
#include "player/PlayerStartup.h"
#include "bindings/BindingRegistration.h"
#include "bindings/WiiInputBindings.h"
#include "core/BaseObject.h"
#include "platform/wii/RumblePlayback.h"
#include "platform/wii/WiiInput.h"
#include "support/AudioClipWriter.h"
#include "support/AudioData.h"
#include "scripting/MonoUtility.h"

#include <sdk/kpad.h>
#include <sdk/sdkctl.h>
#include <sdk/wpad.h>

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

// Outcome of one managed call. When Invoke sees an exception it sets result back to null, so the
// readers below fall back to their defaults; InvokeStatic only records that something was thrown.
struct Call {
    MonoObject* result = nullptr;
    std::string thrown; // "Namespace.Class: message", empty when nothing was thrown
};

// Finds the method by name and argument count. Arguments follow Mono's calling rule: value types
// go in as the address of a variable, reference types as the object pointer itself. Pass a null
// self for a static method. A missing method fails the test without ending it, because a function
// that returns a value cannot use ASSERT.
Call Invoke(MonoObject* self, const char* method, std::vector<void*> arguments = {}) {
    Call call;
    MonoClass* klass = EngineClass("WiiAudioStream");
    MonoMethod* m = mono_class_get_method_from_name(klass, method, int(arguments.size()));
    EXPECT_NE(m, nullptr) << method;
    if (!m)
        return call;
    MonoObject* thrown = nullptr;
    call.result = mono_runtime_invoke(m, self, arguments.data(), &thrown);
    if (thrown) {
        MonoClass* c = mono_object_get_class(thrown);
        MonoObject* inner = nullptr;
        MonoString* text = mono_object_to_string(thrown, &inner);
        std::string message = text ? MonoStringToCpp(text) : "";
        // ToString gives "Type: message" and then the stack trace. The text up to the first ": "
        // is dropped and the class name from the metadata is put in its place; a text without ": "
        // is kept whole.
        call.thrown = std::string(mono_class_get_namespace(c)) + "." + mono_class_get_name(c) + ": " +
                      message.substr(message.find(": ") == std::string::npos ? 0 : message.find(": ") + 2);
        // Only the first line is kept, so the stack trace does not enter the comparison. Without a
        // newline find gives npos and the string stays as it is.
        call.thrown = call.thrown.substr(0, call.thrown.find('\n'));
        call.result = nullptr;
    }
    return call;
}

// A call that threw or returned nothing also reads as false, so a check for false does not by
// itself prove that the method answered.
bool BoolOf(const Call& c) { return c.result && *static_cast<MonoBoolean*>(mono_object_unbox(c.result)) != 0; }
// The fallback is a number no test expects, so a call that threw cannot pass for an answer of 0.
int IntOf(const Call& c) { return c.result ? *static_cast<int*>(mono_object_unbox(c.result)) : -12345; }
float FloatOf(const Call& c) { return c.result ? *static_cast<float*>(mono_object_unbox(c.result)) : -1.0f; }

// Mirrors the managed instance fields as they lie right after the object header: the native
// pointer, then the 32-bit id. Order and sizes must match the managed class, since FieldsOf copies
// raw bytes and one test overwrites the id at this offset.
struct Fields {
    wii::StreamingSound* sound;
    UInt32 id;
};
Fields FieldsOf(MonoObject* o) {
    Fields f;
    std::memcpy(&f, reinterpret_cast<const char*>(o) + sizeof(MonoObject), sizeof(f));
    return f;
}

class WiiAudioStreamBindings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(RuntimeStarted());
        // The stream list is global and outlives a test. Clearing it here as well as in TearDown
        // lets a test expect its first sound in slot 0 whatever ran before.
        wii::DestroyAllStreams();
    }
    void TearDown() override { wii::DestroyAllStreams(); }
    static MonoObject* NewStream() {
        MonoObject* o = mono_object_new(mono_domain_get(), EngineClass("WiiAudioStream"));
        // mono_object_new only allocates zeroed memory; this call runs the default constructor.
        mono_runtime_object_init(o);
        return o;
    }
};

TEST_F(WiiAudioStreamBindings, TheTwelveRowsAreTheFamilysLastClassInOrder) {
    const BindingTable* table = FindFamilyTable("WiiInput");
    ASSERT_NE(table, nullptr);
    const char* const names[] = {
        "get_activeStreams", "PlayStream",      "StopStream",      "PauseStream",
        "IsStreamPaused",    "IsStreamActive",  "SetStreamVolume", "GetStreamVolume",
        "GetStreamPosition", "GetStreamLength", "IsStreamLooped",  "LoopStream",
    };
    // The rows are counted back from the end of the table, so fewer than 12 would give a negative
    // index. With 48 rows, for example, the first name compared is row 36.
    ASSERT_GE(table->count, 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(std::string(table->names[table->count - 12 + i]), std::string("KelvoEngine.WiiAudioStream::") + names[i]);
}

// Plays two files that do not exist, reads the native pointer and id out of the managed instance,
// and then uses that pointer to check that the setters reached the same sound.
TEST_F(WiiAudioStreamBindings, PlayStreamWritesTheIdAndHandleAndTheRowsForwardThem) {
    MonoObject* stream = NewStream();
    MonoString* a = mono_string_new(mono_domain_get(), "/kelvo/Data/NoSuchA");
    MonoString* b = mono_string_new(mono_domain_get(), "/kelvo/Data/NoSuchB");
    int priority = 20;
    float volume = 1.5f;
    // Fixes the counter from which the new stream takes its id, so that the id written into the
    // instance can be checked as exactly 7.
    wii::s_SoundHashId = 7;
    EXPECT_TRUE(BoolOf(Invoke(stream, "PlayStream", {a, b, &priority, &volume})));
    const Fields f = FieldsOf(stream);
    EXPECT_EQ(f.id, 7u);
    ASSERT_EQ(f.sound, wii::s_StreamingSounds[0]);
    // Unopenable files: the sound exists but is stopped; the queries answer for it.
    EXPECT_FALSE(BoolOf(Invoke(stream, "IsStreamActive")));
    EXPECT_FALSE(BoolOf(Invoke(stream, "IsStreamPaused")));
    // The stream was started with volume 1.5 and is expected to report 1.0.
    EXPECT_EQ(FloatOf(Invoke(stream, "GetStreamVolume")), 1.0f);
    float half = 0.5f;
    Invoke(stream, "SetStreamVolume", {&half});
    // The native volume is an integer: 0.5 becomes 0.5 * 32768 = 16384.
    EXPECT_EQ(f.sound->m_Volume, 16384u);
    MonoBoolean on = 1;
    Invoke(stream, "LoopStream", {&on});
    EXPECT_TRUE(BoolOf(Invoke(stream, "IsStreamLooped")));
    // A real answer of 0, for had the call thrown, IntOf would give -12345.
    EXPECT_EQ(IntOf(Invoke(stream, "GetStreamLength")), 0);
    EXPECT_EQ(IntOf(Invoke(stream, "GetStreamPosition")), 0);
    EXPECT_EQ(IntOf(Invoke(nullptr, "get_activeStreams")), 0);
    EXPECT_TRUE(Invoke(stream, "StopStream").thrown.empty());
}

// An instance is invalid in two ways here: its pointer was never set, or its pointer is live but
// the id beside it does not match. The active test and the stop accept the first kind quietly; the
// other rows called on it must raise the same exception.
TEST_F(WiiAudioStreamBindings, AnInvalidHandleRaisesExceptInTheActiveTestAndStop) {
    MonoObject* fresh = NewStream(); // never played: no sound in its field
    EXPECT_FALSE(BoolOf(Invoke(fresh, "IsStreamActive")));
    EXPECT_TRUE(Invoke(fresh, "StopStream").thrown.empty());
    const std::string expected = "System.NullReferenceException: Streaming sound object reference is invalid";
    MonoBoolean on = 1;
    float v = 1.0f;
    EXPECT_EQ(Invoke(fresh, "IsStreamPaused").thrown, expected);
    EXPECT_EQ(Invoke(fresh, "PauseStream", {&on}).thrown, expected);
    EXPECT_EQ(Invoke(fresh, "SetStreamVolume", {&v}).thrown, expected);
    EXPECT_EQ(Invoke(fresh, "GetStreamVolume").thrown, expected);
    EXPECT_EQ(Invoke(fresh, "GetStreamPosition").thrown, expected);
    EXPECT_EQ(Invoke(fresh, "GetStreamLength").thrown, expected);
    EXPECT_EQ(Invoke(fresh, "IsStreamLooped").thrown, expected);
    EXPECT_EQ(Invoke(fresh, "LoopStream", {&on}).thrown, expected);
    // A stale id on a live sound is invalid too.
    MonoObject* stream = NewStream();
    MonoString* a = mono_string_new(mono_domain_get(), "/kelvo/Data/NoSuchA");
    int priority = 20;
    float volume = 1.0f;
    ASSERT_TRUE(BoolOf(Invoke(stream, "PlayStream", {a, a, &priority, &volume})));
    const UInt32 wrong = FieldsOf(stream).id + 1;
    // Overwrites only the id, which follows the pointer in the layout of Fields. The pointer still
    // leads to a live sound, so only a comparison of ids can reject the call.
    std::memcpy(reinterpret_cast<char*>(stream) + sizeof(MonoObject) + sizeof(void*), &wrong, sizeof(wrong));
    EXPECT_EQ(Invoke(stream, "IsStreamLooped").thrown, expected);
}

} // namespace

// The Graphics family's movie-player rows, taken with the streams.
namespace {

// The static counterpart of Invoke for the movie class. It reports only whether something was
// thrown, not the type or message, and leaves result as Mono returned it.
Call InvokeStatic(const char* method, std::vector<void*> arguments = {}) {
    Call call;
    MonoMethod* m = mono_class_get_method_from_name(EngineClass("WiiMoviePlayer"), method, int(arguments.size()));
    EXPECT_NE(m, nullptr) << method;
    if (!m)
        return call;
    MonoObject* thrown = nullptr;
    call.result = mono_runtime_invoke(m, nullptr, arguments.data(), &thrown);
    if (thrown)
        call.thrown = "threw";
    return call;
}

// Runs the same four rows first with no player and then with one. Forwarding is proved through the
// messages the player writes to the simulated system log, as no movie file exists to be played.
TEST(WiiMoviePlayerBindings, WithoutAPlayerEveryRowDoesNothingAndWithOneTheyForward) {
    ASSERT_TRUE(RuntimeStarted());
    const BindingTable* table = FindFamilyTable("Graphics");
    ASSERT_NE(table, nullptr);
    ASSERT_GE(table->count, 4);
    const char* const names[] = {"Prepare", "Play", "Stop", "IsPlaying"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(std::string(table->names[table->count - 4 + i]), std::string("KelvoEngine.WiiMoviePlayer::") + names[i]);
    // The global must be put back before the local player goes out of scope, or it would point at
    // a dead object. Keep the checks from here to the restore as EXPECT: a failing ASSERT would
    // return early and skip it.
    WiiMoviePlayer* saved = g_MoviePlayer;
    g_MoviePlayer = nullptr;
    MonoString* path = mono_string_new(mono_domain_get(), "/kelvo/Data/NoSuchMovie");
    MonoBoolean loop = 0;
    int track = 0, x = 0, y = 0, w = 640, h = 456;
    EXPECT_TRUE(InvokeStatic("Prepare", {path, &loop, &track}).thrown.empty());
    EXPECT_TRUE(InvokeStatic("Play", {&x, &y, &w, &h}).thrown.empty());
    EXPECT_TRUE(InvokeStatic("Stop").thrown.empty());
    EXPECT_FALSE(BoolOf(InvokeStatic("IsPlaying")));

    WiiMoviePlayer player;
    g_MoviePlayer = &player;
    // Emptied first so that the messages searched for below can only come from the calls that
    // follow.
    sdkctl_clear_os_log();
    InvokeStatic("Prepare", {path, &loop, &track});
    EXPECT_NE(std::string(sdkctl_os_log()).find("Fail to open the thp file:/kelvo/Data/NoSuchMovie\n"), std::string::npos);
    InvokeStatic("Play", {&x, &y, &w, &h});
    // The failed Prepare leaves nothing to play, so Play must answer with this message.
    EXPECT_NE(std::string(sdkctl_os_log()).find("Call Prepare before Playing\n"), std::string::npos);
    EXPECT_FALSE(BoolOf(InvokeStatic("IsPlaying")));
    g_MoviePlayer = saved;
}

} // namespace

// The remote rows, the first class of the family.
namespace {

const char kRemoteCases[] = "WiiInputTests";

// Calls a method of the managed test class, not of the engine class as Invoke does, so the names
// used here are those of the test class, such as "State" or "PlayRumble".
MonoObject* InvokeRemote(const char* method, std::vector<void*> arguments = {}) {
    return InvokeOf(kRemoteCases, method, std::move(arguments));
}

// A null result becomes "?" and so stays apart from the empty string, which the audio test takes
// as "nothing was raised".
std::string RemoteText(MonoObject* o) { return o ? MonoStringToCpp(reinterpret_cast<MonoString*>(o)) : "?"; }

// A sample whose every field differs from the others and from another seed's.
KPADStatus Sample(float seed, u8 devType) {
    KPADStatus s;
    // Clears the extension blocks too, so a core remote's sample carries zeros there.
    std::memset(&s, 0, sizeof(s));
    float v = seed;
    // Steps by 0.25 before returning: seed 10 gives 10.25, 10.5 and so on. At most 27 values are
    // drawn, reaching seed + 6.75, so seeds 10 apart never share a value. Braced lists are
    // evaluated left to right, which keeps the order fixed.
    auto next = [&v] { return v += 0.25f; };
    // Seed 10 gives 160 | 0x10000 = 0x100A0. The bit above the low 16 would be lost if the word
    // were narrowed on its way to managed code.
    s.held = u32(seed * 16) | 0x10000;
    s.pressed = s.held + 1;
    s.released = s.held + 2;
    s.acc = {next(), next(), next()};
    s.accMagnitude = next();
    s.accSpeed = next();
    s.pointer = {next(), next()};
    s.pointerMove = {next(), next()};
    s.pointerSpeed = next();
    s.horizon = {next(), next()};
    s.horizonMove = {next(), next()};
    s.horizonSpeed = next();
    s.distance = next();
    s.distanceMove = next();
    s.distanceSpeed = next();
    s.accVertical = {next(), next()};
    s.devType = devType;
    s.error = -3;
    s.pointerValid = 1;
    s.dataFormat = 7;
    if (devType == WPAD_DEV_NUNCHUK)
        s.ext.nunchuk = {{next(), next()}, {next(), next(), next()}, next(), next()};
    if (devType == WPAD_DEV_CLASSIC)
        s.ext.classic = {0x111, 0x222, 0x333, {next(), next()}, {next(), next()}, next(), next()};
    return s;
}

// Exact comparison is right here because the values are copied and not computed, and steps of a
// quarter have an exact float form.
bool Same(const Vector2f& a, const KPADVec2& b) { return a.x == b.x && a.y == b.y; }
bool Same(const Vector3f& a, const KPADVec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

class WiiInputBindings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(RuntimeStarted());
        // The simulated remotes are reset before the input layer starts, so that it begins with no
        // controllers left over from an earlier test.
        sdkctl_wpad_reset();
        InputInit();
    }
    void TearDown() override {
        // Rumble playback is held in one shared object, not in the simulated library, so resetting
        // the remotes alone would not end a pattern still running on a channel.
        for (int c = 0; c < 4; ++c)
            wii::StopRumbleMotorPlayback(c);
        sdkctl_wpad_reset();
        ResetInput();
    }
};

TEST_F(WiiInputBindings, TheThirtySixRemoteRowsOpenTheFamilyInOrder) {
    const BindingTable* table = FindFamilyTable("WiiInput");
    ASSERT_NE(table, nullptr);
    const char* const names[] = {
        "Reset", "SetPosParam", "SetHoriParam", "SetDistParam", "SetAccParam", "SetBtnRepeat",
        "SetObjInterval", "SetSensorHeight", "CalibrateDPD", "EnableDPD", "DisableDPD",
        "EnableAimingMode", "DisableAimingMode", "SetFSStickClamp", "EnableStickCrossClamp",
        "DisableStickCrossClamp", "GetSensorBarPosition", "IsPadInfoReady", "RequestPadInfo",
        "GetPadInfo", "ControlMotor", "IsMotorEnabled", "PlayRumbleMotor", "StopRumbleMotorPlayback",
        "IsRumbleMotorPlaybackPlaying", "PlayRemoteAudio", "StopRemoteAudio", "IsRemoteAudioPlaying",
        "SetRemoteAudioVolume", "GetRemoteAudioVolume", "SetMouseSensitivity", "SetMouseButtonMapping",
        "Disconnect", "GetStatus", "Probe", "GetControllerState",
    };
    static_assert(sizeof(names) / sizeof(names[0]) == 36);
    // Room for these 36 rows and the 12 stream rows checked from the other end, so the two tests
    // cannot be looking at the same entries.
    ASSERT_GE(table->count, 36 + 12);
    for (int i = 0; i < 36; ++i) {
        EXPECT_EQ(std::string(table->names[i]), std::string("KelvoEngine.WiiInput::") + names[i]) << i;
        // A name without a function behind it would pass the name check, so the pointer is checked
        // as well.
        EXPECT_NE(table->functions[i], nullptr) << i;
    }
}

TEST_F(WiiInputBindings, ChannelsOutsideTheFourRaiseInTheCheckedRowsAndReachNothingElse) {
    // The managed case table answers with text, and an empty string means that no case failed.
    EXPECT_EQ(RunCasesOf(kRemoteCases, "ChannelCases"), "");
}

// Pushes a distinct sample to each of the four channels, reads them into the input layer, then
// compares the managed record field by field with the stored state. Channels 7 and -1 are both
// expected to give channel 3's state, so a negative channel does not fall back to 0.
TEST_F(WiiInputBindings, TheControllerStateCrossesWholeWithTheAttachedExtensionsBlock) {
    struct Case {
        int channel;  // asked for
        int read;     // the channel whose state comes back
        u8 devType;
    } const cases[] = {
        {0, 0, WPAD_DEV_CORE}, {1, 1, WPAD_DEV_NUNCHUK}, {2, 2, WPAD_DEV_CLASSIC},
        {3, 3, WPAD_DEV_NUNCHUK}, {7, 3, WPAD_DEV_NUNCHUK}, {-1, 3, WPAD_DEV_NUNCHUK},
    };
    KPADStatus samples[4];
    // The first four rows of the table also serve as the setup, with row c describing channel c.
    // They must therefore stay first and in channel order; the seeds are 10, 20, 30 and 40.
    for (s32 c = 0; c < 4; ++c) {
        const u8 type = cases[c].devType;
        samples[c] = Sample(float(c + 1) * 10.0f, type);
        sdkctl_wpad_connect(c, type);
        sdkctl_kpad_push(c, &samples[c]);
    }
    // Moves the pushed samples into the input layer's stored state. Without this step the rows
    // would have nothing new to return.
    ReadKPadData();
    for (const Case& k : cases) {
        int channel = k.channel;
        MonoObject* boxed = InvokeRemote("State", {&channel});
        ASSERT_NE(boxed, nullptr);
        // The copy below takes sizeof(WiiRemoteCpp) bytes out of the boxed value, so the managed
        // struct must have that size or the copy would run past it or miss its end.
        ASSERT_EQ(mono_class_value_size(mono_object_get_class(boxed), nullptr), int(sizeof(WiiRemoteCpp)));
        WiiRemoteCpp r;
        std::memcpy(&r, mono_object_unbox(boxed), sizeof(r));
        // The stored state the input layer read (the stand-in derives the pressed and
        // released words itself).
        ASSERT_NE(GetWiiRemoteState(k.read), nullptr);
        const KPADStatus& s = *GetWiiRemoteState(k.read);
        // Shows that the stored state really is the sample pushed for this channel. Otherwise the
        // comparisons below could agree on two equally empty records.
        ASSERT_EQ(s.held, samples[k.read].held);
        ASSERT_EQ(s.devType, k.devType);
        SCOPED_TRACE(k.channel);
        EXPECT_EQ(r.held, s.held);
        EXPECT_EQ(r.pressed, s.pressed);
        EXPECT_EQ(r.released, s.released);
        EXPECT_TRUE(Same(r.acc, s.acc));
        EXPECT_EQ(r.accMagnitude, s.accMagnitude);
        EXPECT_EQ(r.accSpeed, s.accSpeed);
        EXPECT_TRUE(Same(r.pointer, s.pointer) && Same(r.pointerMove, s.pointerMove));
        EXPECT_EQ(r.pointerSpeed, s.pointerSpeed);
        EXPECT_TRUE(Same(r.horizon, s.horizon) && Same(r.horizonMove, s.horizonMove));
        EXPECT_EQ(r.horizonSpeed, s.horizonSpeed);
        EXPECT_EQ(r.distance, s.distance);
        EXPECT_EQ(r.distanceMove, s.distanceMove);
        EXPECT_EQ(r.distanceSpeed, s.distanceSpeed);
        EXPECT_TRUE(Same(r.accVertical, s.accVertical));
        EXPECT_EQ(r.devType, s.devType);
        EXPECT_EQ(r.error, s.error);
        EXPECT_EQ(r.pointerValid, s.pointerValid);
        EXPECT_EQ(r.dataFormat, s.dataFormat);
        // The attached extension's block is copied; the other stays as the record was made
        // (zeroed).
        KPADNunchukStatus nunchuk = {};
        KPADClassicStatus classic = {};
        if (s.devType == WPAD_DEV_NUNCHUK)
            nunchuk = s.ext.nunchuk;
        if (s.devType == WPAD_DEV_CLASSIC)
            classic = s.ext.classic;
        EXPECT_TRUE(Same(r.nunchukStick, nunchuk.stick) && Same(r.nunchukAcc, nunchuk.acc));
        EXPECT_EQ(r.nunchukAccMagnitude, nunchuk.accMagnitude);
        EXPECT_EQ(r.nunchukAccSpeed, nunchuk.accSpeed);
        EXPECT_EQ(r.classicHeld, classic.held);
        EXPECT_EQ(r.classicPressed, classic.pressed);
        EXPECT_EQ(r.classicReleased, classic.released);
        EXPECT_TRUE(Same(r.classicLeftStick, classic.leftStick) && Same(r.classicRightStick, classic.rightStick));
        EXPECT_EQ(r.classicLeftTrigger, classic.leftTrigger);
        EXPECT_EQ(r.classicRightTrigger, classic.rightTrigger);
    }
}

// Follows a request in two stages: right after the call, and after simulated time has let the
// reply arrive. The connected channel 2 becomes ready; channel 1 has no controller, so its error
// comes back at once and it stays not ready.
TEST_F(WiiInputBindings, RequestPadInfoStoresTheImmediateResultAndTheCompletionSetsReady) {
    WPADInfo info;
    // Clears any padding as well, because the whole structure is compared by memcmp once the reply
    // is in.
    std::memset(&info, 0, sizeof(info));
    info.pointerOn = 1;
    info.extensionAttached = 1;
    info.batteryCritical = 1;
    info.batteryLevel = 2;
    info.ledPattern = 0x4;
    info.protocolRevision = 9;
    info.firmwareRevision = 0x31;
    sdkctl_wpad_connect(2, WPAD_DEV_NUNCHUK);
    sdkctl_wpad_info(2, &info);
    struct Case {
        int channel;
        int result; // immediate
        bool ready; // once the completion ran
    } const cases[] = {{2, WPAD_ERR_NONE, true}, {1, WPAD_ERR_NO_CONTROLLER, false}};
    for (const Case& k : cases) {
        int channel = k.channel;
        SCOPED_TRACE(channel);
        MonoObject* r = InvokeRemote("RequestPadInfo", {&channel});
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(*static_cast<int*>(mono_object_unbox(r)), k.result);
        // The raw object is wrapped in a Call only so that BoolOf can unbox it.
        EXPECT_FALSE(BoolOf(Call{InvokeRemote("IsPadInfoReady", {&channel}), ""}));
        wii::WPadStatusInfo record;
        MonoObject* boxed = InvokeRemote("PadInfo", {&channel});
        ASSERT_NE(boxed, nullptr);
        ASSERT_EQ(mono_class_value_size(mono_object_get_class(boxed), nullptr), 36);
        std::memcpy(&record, mono_object_unbox(boxed), sizeof(record));
        EXPECT_EQ(record.result, k.result);
        EXPECT_EQ(record.ready, 0);
    }
    // Twice the reply delay, so the completion has certainly fallen due by the second round of
    // checks.
    sdkctl_advance(SDK_WPAD_REPLY_TICKS * 2);
    for (const Case& k : cases) {
        int channel = k.channel;
        SCOPED_TRACE(channel);
        EXPECT_EQ(BoolOf(Call{InvokeRemote("IsPadInfoReady", {&channel}), ""}), k.ready);
        wii::WPadStatusInfo record;
        std::memcpy(&record, mono_object_unbox(InvokeRemote("PadInfo", {&channel})), sizeof(record));
        EXPECT_EQ(record.ready, k.ready ? 1 : 0);
        if (k.ready) {
            EXPECT_EQ(std::memcmp(&record.info, &info, sizeof(info)), 0);
        }
        // The managed record holds the same 36 bytes as the channel's own.
        EXPECT_EQ(std::memcmp(&record, wii::GetWPadStatusInfo(unsigned(channel)), sizeof(record)), 0);
    }
}

TEST_F(WiiInputBindings, RumblePatternsAreCutToTheArrayAndControlMotorStopsThemFirst) {
    sdkctl_wpad_connect(0, WPAD_DEV_CORE);
    sdkctl_wpad_connect(1, WPAD_DEV_CORE);
    EXPECT_EQ(RunCasesOf(kRemoteCases, "RumbleCases"), "");
    // The motor command follows the stop.
    int count = 0;
    // The log holds motor commands in the order they were sent, so its last entry shows which one
    // won after the managed cases ended.
    const sdk_wpad_command* log = sdkctl_wpad_motor_log(&count);
    ASSERT_GT(count, 0);
    EXPECT_EQ(log[count - 1].chan, 1);
    EXPECT_EQ(log[count - 1].command, u32(WPAD_MOTOR_STOP));
    // 2 bytes with a bit count of 100: 16 bits.
    MonoArray* pattern = mono_array_new(mono_domain_get(), mono_get_byte_class(), 2);
    int channel = 2, bits = 100;
    InvokeRemote("PlayRumble", {&channel, pattern, &bits});
    // The count is the smaller of the bits asked for and the bits in the array: min(100, 2 * 8) =
    // 16.
    EXPECT_EQ(wii::GetRumblePlayback().m_States[2].m_BitCount, 16);
    bits = 9;
    InvokeRemote("PlayRumble", {&channel, pattern, &bits});
    // 9 fits in the 16 bits available and is kept as it is, not rounded to a whole byte.
    EXPECT_EQ(wii::GetRumblePlayback().m_States[2].m_BitCount, 9);
}

// A running motor and a pattern of no bits: the motor is off one tick later; a call that
// plays nothing (a negative count, a null array) leaves it running.
TEST_F(WiiInputBindings, APatternOfNoBitsSwitchesTheMotorOffAtTheNextTick) {
    sdkctl_wpad_connect(1, WPAD_DEV_CORE);
    // The rumble player's alarm runs from now (a reset path of an earlier test cancelled it).
    wii::RumblePlayback& player = wii::GetRumblePlayback();
    // Cancelled before it is set again, because the alarm may still be queued if no earlier test
    // cancelled it, and one alarm must not be queued twice.
    OSCancelAlarm(&player.m_Alarm);
    OSSetPeriodicAlarm(&player.m_Alarm, OSGetTime(), OSMillisecondsToTicks(10), wii::RumblePlayback::AlarmEntryPoint);
    // The first two rows both come to zero bits: one asks for none, the other asks for 8 from an
    // empty array. The last two are the calls that play nothing.
    const struct {
        int bytes; // -1: a null array
        int bits;
        u32 motor; // one tick later
    } cases[] = {
        {1, 0, WPAD_MOTOR_STOP}, {0, 8, WPAD_MOTOR_STOP}, {1, -1, WPAD_MOTOR_RUMBLE}, {-1, 8, WPAD_MOTOR_RUMBLE},
    };
    const s64 tick = OSMillisecondsToTicks(10);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes, " + std::to_string(c.bits) + " bits");
        // The motor is switched on after the stop, so that the stop cannot undo it and each row
        // starts with a running motor and no pattern.
        wii::StopRumbleMotorPlayback(1);
        WPADControlMotor(1, WPAD_MOTOR_RUMBLE);
        MonoArray* pattern = nullptr;
        if (c.bytes >= 0) {
            pattern = mono_array_new(mono_domain_get(), mono_get_byte_class(), uintptr_t(c.bytes));
            // An empty array has no element 0 to write to.
            if (c.bytes > 0)
                *mono_array_addr_with_size(pattern, 1, 0) = char(0xFF);
        }
        int channel = 1, bits = c.bits;
        InvokeRemote("PlayRumble", {&channel, pattern, &bits});
        // One unit longer than the 10 ms period, so at least one alarm falls within the step
        // wherever the previous row left the clock.
        sdkctl_advance(tick + 1);
        EXPECT_EQ(sdkctl_wpad_motor(1), c.motor);
        EXPECT_FALSE(wii::IsRumbleMotorPlaying(1));
    }
    WPADControlMotor(1, WPAD_MOTOR_STOP);
}

TEST_F(WiiInputBindings, TheTuningCallsReachTheRemoteStandInWithTheirArgumentsInOrder) {
    // The managed method makes all the tuning calls. Nearly every setting has a value of its own
    // and the channels differ, so swapped arguments or a wrong channel show up below.
    InvokeRemote("Tune");
    const sdk_kpad_tuning& t = *sdkctl_kpad_tuning();
    EXPECT_EQ(t.chan[1].posPlayRadius, 0.25f);
    EXPECT_EQ(t.chan[1].posSensitivity, 0.5f);
    EXPECT_EQ(t.chan[1].horiPlayRadius, 0.75f);
    EXPECT_EQ(t.chan[1].horiSensitivity, 1.25f);
    EXPECT_EQ(t.chan[2].distPlayRadius, 1.5f);
    EXPECT_EQ(t.chan[2].distSensitivity, 1.75f);
    EXPECT_EQ(t.chan[2].accPlayRadius, 2.25f);
    EXPECT_EQ(t.chan[2].accSensitivity, 2.5f);
    EXPECT_EQ(t.chan[3].repeatDelay, 0.3f);
    EXPECT_EQ(t.chan[3].repeatPulse, 0.1f);
    EXPECT_EQ(t.chan[3].sensorHeight, -0.5f);
    EXPECT_EQ(t.objInterval, 0.2f);
    EXPECT_EQ(t.stickClampMin, 15);
    EXPECT_EQ(t.stickClampMax, 77);
    EXPECT_EQ(t.chan[1].pointerEnabled, 0);
    EXPECT_EQ(t.chan[2].aimingMode, 1);
    // This is a count of calls, so it also shows that none was dropped or repeated.
    EXPECT_EQ(t.chan[3].calibrations, 2);
    EXPECT_EQ(t.stickCrossClamp, 1);
    // Reverses three of the switches, since checking one direction alone would not tell a working
    // pair from a row that ignores its call.
    InvokeRemote("UntuneSome");
    EXPECT_EQ(sdkctl_kpad_tuning()->chan[1].pointerEnabled, 1);
    EXPECT_EQ(sdkctl_kpad_tuning()->chan[2].aimingMode, 0);
    EXPECT_EQ(sdkctl_kpad_tuning()->stickCrossClamp, 0);
}

TEST_F(WiiInputBindings, TheQueriesReturnTheRemoteLibrarysResultsUnchanged) {
    sdkctl_wpad_connect(0, WPAD_DEV_CORE);
    sdkctl_wpad_connect(2, WPAD_DEV_CLASSIC);
    sdkctl_wpad_set_probe_result(3, WPAD_ERR_BUSY);
    // Runs through both bar positions with the motor setting off and on, so that a row returning a
    // constant would fail in at least one round.
    for (const u8 bar : {u8(WPAD_SENSOR_BAR_TOP), u8(0)}) {
        for (const int motor : {0, 1}) {
            sdkctl_wpad_set_sensor_bar(bar);
            sdkctl_wpad_set_motor_enabled(motor);
            // Expected values are asked of the library directly after the settings change. Their
            // order must match the array built by the managed method: three single answers, then a
            // result and a type for each of five channels, 13 in all.
            std::vector<int> expected = {int(WPADGetSensorBarPosition()), WPADIsMotorEnabled() ? 1 : 0, int(WPADGetStatus())};
            // Goes one past the last valid channel, 3, so the library's own answer for channel 4
            // must come through as well.
            for (s32 c = 0; c < 5; ++c) {
                u32 type = 0;
                expected.push_back(WPADProbe(c, &type));
                expected.push_back(int(type));
            }
            MonoArray* got = reinterpret_cast<MonoArray*>(InvokeRemote("Queries"));
            ASSERT_NE(got, nullptr);
            std::vector<int> values;
            for (uintptr_t i = 0; i < mono_array_length(got); ++i)
                values.push_back(mono_array_get(got, int, i));
            EXPECT_EQ(values, expected) << int(bar) << " " << motor;
        }
    }
    int channel = 2;
    InvokeRemote("Disconnect", {&channel});
    EXPECT_EQ(sdkctl_wpad_connected(2), 0);
    EXPECT_NE(sdkctl_wpad_connected(0), 0);
    sdkctl_wpad_set_sensor_bar(0);
    sdkctl_wpad_set_motor_enabled(1);
}

TEST_F(WiiInputBindings, ThePointerSensitivityAndButtonMappingReachTheInputLayer) {
    // Sensitivity and masks are globals that other tests share. Both are saved here and put back
    // through the setters at the end.
    const Vector2f savedSensitivity = wii::s_Sensitivity;
    const UInt16 savedMask = wii::s_ButtonMask[1];
    float x = 1.5f, y = 0.75f;
    int button = 1, mask = 0x10800;
    InvokeRemote("PointerMapping", {&x, &y, &button, &mask});
    EXPECT_EQ(wii::s_Sensitivity.x, 1.5f);
    EXPECT_EQ(wii::s_Sensitivity.y, 0.75f);
    // The mask is stored in 16 bits, so 0x10800 loses its top bit and becomes 0x0800.
    EXPECT_EQ(wii::s_ButtonMask[1], 0x0800);
    wii::SetMouseSensitivityForRemote(savedSensitivity);
    wii::SetMouseButtonMappingForRemote(1, savedMask);
}

TEST_F(WiiInputBindings, PlayRemoteAudioHandsOnlyALiveClipToTheSpeaker) {
    sdkctl_wpad_connect(0, WPAD_DEV_CORE);
    int channel = 0;
    // A null clip is ignored: no exception, hence the empty text.
    EXPECT_EQ(RemoteText(InvokeRemote("PlayRemoteAudio", {&channel, nullptr})), "");
    // A live PCM clip reaches the speaker, which refuses it.
    testsupport::AudioClipFixture f{"Pcm", 0.1f,
                                    {{testsupport::Pcm16Bytes(testsupport::Sine(500.0, 0.5, 32000, 3200)),
                                      AudioClip::kFormatPcm16, 32000}}};
    AudioClip* pcm = testsupport::MakeAudioClip(f);
    // The wrapper is made while the clip is alive and is used again after the clip is destroyed.
    // That gives a managed reference which is not null but has no object behind it.
    MonoObject* wrapper = ObjectToMonoObjectImpl(pcm);
    EXPECT_EQ(RemoteText(InvokeRemote("PlayRemoteAudio", {&channel, wrapper})),
              "System.ArgumentException: Audio clip is not ADPCM format");
    // Destroyed: nothing happens, nothing is raised.
    DestroyObject(pcm);
    // The same wrapper raised the format exception a moment ago; the empty text now shows that the
    // destroyed clip is no longer handed on.
    EXPECT_EQ(RemoteText(InvokeRemote("PlayRemoteAudio", {&channel, wrapper})), "");
    int count = 0;
    // None of the three calls may have sent a speaker command, the refused PCM clip included.
    sdkctl_wpad_speaker_log(&count);
    EXPECT_EQ(count, 0);
}

} // namespace
