// Exceptions raised into scripts, null references in scripts caught by the scripts, managed
// exceptions logged at the script's file and line, the managed trace added to messages logged
// from scripts, and the checked calls into managed code.
#include "ScriptingEnvironment.h"

#include "core/Logging.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoUtility.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <string>
#include <thread>

using namespace scriptingtest;

namespace {
// Checks how errors pass between native code and scripts by calling static methods of managed
// fixture classes and comparing what they return, what they leave in static fields and what
// reaches the log. Each test that runs managed code asserts RuntimeStarted() first; the trace
// parsing test works on plain text and needs no runtime. A LogCapture lives in the scope of the
// messages it judges, so where it is created decides what the later checks see. Methods are looked
// up here with a parameter count of -1, which matches any number, so a fixture method name must
// not be overloaded.
MonoMethod* MethodOf(MonoClass* klass, const char* name) { return mono_class_get_method_from_name(klass, name, -1); }

// The string a static method answers for one int; "raised" when the call itself raised.
std::string StringOfKind(MonoClass* klass, const char* method, int kind) {
    // Mono takes a value type argument as a pointer to the value, so kind must stay alive until
    // the call returns.
    void* arguments[] = {&kind};
    MonoObject* exception = nullptr;
    MonoObject* result = CallStatic(klass, method, arguments, &exception);
    // The result is read only when nothing was raised. No expected text equals "raised", so an
    // exception that escapes the script's own catch fails the comparison.
    return exception ? "raised" : MonoStringToCpp(reinterpret_cast<MonoString*>(result));
}
} // namespace

TEST(ExceptionText, LocationOfATrace) {
    const struct {
        const char* text;
        // True in the two cases whose first location lies outside the script folders, whether a
        // later script frame replaces it (Scripts/A.js, 9) or none exists and the first location
        // stays (Thing.cs, 40).
        bool result;
        int line;
        const char* path;
    } cases[] = {
        {"Exception: x\nGame:Run() (at Assets/Game.js:12)\nOther:Go() (at Scripts/B.cs:3)\n", false, 12, "Assets/Game.js"},
        {"E\nA:F() (at /usr/src/engine/Thing.cs:40)\nB:G() (at Scripts/A.js:9)\n", true, 9, "Scripts/A.js"},
        {"E\nA:F() (at /usr/src/engine/Thing.cs:40)\nB:G() (at /usr/src/other.cs:9)\n", true, 40, "/usr/src/engine/Thing.cs"},
        {"E\n/kelvo/Data/Scripts/In.cs frame (at /kelvo/Data/Scripts/In.cs:5)\n", false, 5, "/kelvo/Data/Scripts/In.cs"},
        {"Exception without any location\nA:F()\n", false, -1, ""},
        {"Broken (at no colon here", false, -1, ""},
    };
    for (const auto& c : cases) {
        // Starting at -1 and empty means the two cases without a usable location pass both when
        // the outputs are left alone and when they are set to these values.
        int line = -1;
        std::string path;
        EXPECT_EQ(ExceptionToLineAndPath(c.text, line, path), c.result) << c.text;
        EXPECT_EQ(line, c.line) << c.text;
        EXPECT_EQ(path, c.path) << c.text;
    }
    // The folder decides, not the extension: a relative Scripts path and one below /kelvo/Data are
    // accepted, while /usr/src/A.cs is refused although it ends in .cs.
    EXPECT_TRUE(IsScriptAssetPath("Scripts/A.cs"));
    EXPECT_TRUE(IsScriptAssetPath("/kelvo/Data/Scripts/A.cs"));
    EXPECT_FALSE(IsScriptAssetPath("/usr/src/A.cs"));
    EXPECT_FALSE(IsScriptAssetPath(""));
}

TEST(Raising, EachKindIsCaughtInTheScript) {
    ASSERT_TRUE(RuntimeStarted());
    // Indexed by kind, as type name, a bar, then message. The last entry has the type of kind 2
    // but an empty message.
    const char* const expected[] = {
        "KelvoEngine.KelvoException|engine failure",     "System.IndexOutOfRangeException|index failure",
        "System.NullReferenceException|null failure",    "System.ArgumentException|argument failure",
        "System.NotImplementedException|not implemented here", "System.NullReferenceException|",
    };
    MonoClass* calls = FixtureClass("NativeCalls");
    for (int kind = 0; kind < 6; ++kind)
        EXPECT_EQ(StringOfKind(calls, "CatchRaise", kind), expected[kind]) << kind;
}

TEST(Logging, AnExceptionIsLoggedAtTheScriptLine) {
    ASSERT_TRUE(RuntimeStarted());
    MonoObject* exception = nullptr;
    // The exception is handed back through the last argument, and this happens before the capture
    // starts, so the single entry counted below comes from LogException alone.
    CallStatic(FixtureClass("Thrower"), "Throw", nullptr, &exception);
    ASSERT_NE(exception, nullptr);
    testsupport::LogCapture log;
    LogException(reinterpret_cast<MonoException*>(exception), nullptr, "Prefix: ");
    ASSERT_EQ(log.Entries().size(), 1u);
    const std::string text = log.Entries()[0].text;
    EXPECT_EQ(log.Entries()[0].sink, kLogSinkLog);
    // Position 0 means the text must start this way: prefix, type name without its namespace, then
    // message.
    EXPECT_EQ(text.find("Prefix: InvalidOperationException: fixture failure\n"), 0u) << text;
    // 59 is a line of the fixture source, so adding or removing lines above the throw there
    // changes this number and the one in the next check.
    EXPECT_NE(text.find("Thrower:Throw() (at Scripts/Support.cs:59)"), std::string::npos) << text;
    EXPECT_NE(text.find("(Filename: Scripts/Support.cs Line: 59)"), std::string::npos) << text;
}

TEST(Logging, MessagesFromScriptsGainTheTrace) {
    ASSERT_TRUE(RuntimeStarted());
    MonoClass* calls = FixtureClass("NativeCalls");
    {
        testsupport::LogCapture log;
        CallStatic(calls, "CallLogError");
        const std::string text = log.All();
        EXPECT_EQ(text.find("logged from a script\n"), 0u) << text;
        EXPECT_NE(text.find("NativeCalls:CallLogError() (at Scripts/Support.cs:33)"), std::string::npos) << text;
        // The native position is kept in brackets inside the text, while the closing Filename part
        // names the script line instead.
        EXPECT_NE(text.find("[NativeFile line 42]"), std::string::npos) << text;
        EXPECT_NE(text.find("(Filename: Scripts/Support.cs Line: 33)"), std::string::npos) << text;
    }
    {
        testsupport::LogCapture log;
        CallStatic(calls, "CallLogScripting");
        const std::string text = log.All();
        EXPECT_NE(text.find("NativeCalls:CallLogScripting() (at Scripts/Support.cs:38)"), std::string::npos) << text;
        // This path also gains the managed trace but carries no native position.
        EXPECT_EQ(text.find("[NativeFile"), std::string::npos) << text;
    }
    {
        testsupport::LogCapture log;
        // No script is running here, so no trace is added and the closing part falls back to the
        // native file and line.
        DebugStringToFile("logged from native code", 0, "NativeFile", 42, kLogError);
        EXPECT_EQ(log.All(), "logged from native code (Filename: NativeFile Line: 42)\n");
    }
    {
        // A thread the runtime does not know keeps its message as it is.
        testsupport::LogCapture log;
        std::thread other([] { DebugStringToFile("logged from another thread", 0, "NativeFile", 7, kLogError); });
        // Joining first ensures the message has been written before the log is read.
        other.join();
        EXPECT_EQ(log.All(), "logged from another thread (Filename: NativeFile Line: 7)\n");
    }
}

TEST(Calling, StaticMethodsByName) {
    ASSERT_TRUE(RuntimeStarted());
    testsupport::LogCapture log;
    EXPECT_EQ(CallStaticMonoMethod("NoSuchClass", "Go", nullptr), nullptr);
    EXPECT_TRUE(log.Contains("Couldn't call method Go because the class NoSuchClass couldn't be found."));
    EXPECT_EQ(CallStaticMonoMethod("GUI", "NoSuchMethod", nullptr), nullptr);
    EXPECT_TRUE(log.Contains("Couldn't call method NoSuchMethod in class GUI because it wasn't found."));
    // The cast picks the overload that takes a method rather than names. With no method there is
    // no name to print, hence the two spaces in the message below.
    EXPECT_EQ(CallStaticMonoMethod(static_cast<MonoMethod*>(nullptr), nullptr), nullptr);
    EXPECT_TRUE(log.Contains("Couldn't call method  because it wasn't found."));
    // Drops the three expected failures, so the empty log below speaks only for the call that
    // succeeds.
    log.Clear();
    CallStaticMonoMethod("SendMouseEvents", "DoSendMouseEvents", nullptr);
    EXPECT_EQ(log.All(), "");
}

TEST(Calling, CheckedCalls) {
    ASSERT_TRUE(RuntimeStarted());
    MonoDomain* domain = mono_domain_get();
    MonoClass* callee = FixtureClass("Callee");
    MonoObject* instance = mono_object_new(domain, callee);
    // mono_object_new only allocates; this runs the default constructor.
    mono_runtime_object_init(instance);
    int five = 5;
    float half = 2.5f;
    int three = 3;
    MonoObject* boxedFive = mono_value_box(domain, mono_get_int32_class(), &five);
    MonoObject* boxedHalf = mono_value_box(domain, mono_get_single_class(), &half);
    MonoObject* boxedThree = mono_value_box(domain, mono_get_int32_class(), &three);
    {
        testsupport::LogCapture log;
        EXPECT_EQ(CallMethodChecked(callee, instance, nullptr, nullptr, nullptr), nullptr);
        EXPECT_TRUE(log.Contains("Failed to call function because it was null"));
        CallMethodChecked(callee, nullptr, MethodOf(callee, "TakeFloat"), boxedHalf, nullptr);
        EXPECT_TRUE(log.Contains("Failed to call function TakeFloat because the instance was null"));
        // A null class is refused even though the method is valid and an instance is given.
        CallMethodChecked(nullptr, instance, MethodOf(callee, "StaticTakeInt"), boxedThree, nullptr);
        EXPECT_TRUE(log.Contains("Failed to call function StaticTakeInt because the class was null"));
        CallMethodChecked(callee, instance, MethodOf(callee, "TwoArguments"), boxedThree, nullptr);
        EXPECT_TRUE(log.Contains("Failed to call function TwoArguments of class Callee\nCalling function TwoArguments "
                                 "with 1 parameter but the function requires 2."));
        // A null argument counts as no parameters, not as one parameter that is null.
        CallMethodChecked(callee, instance, MethodOf(callee, "TakeFloat"), nullptr, nullptr);
        EXPECT_TRUE(log.Contains("Failed to call function TakeFloat of class Callee\nCalling function TakeFloat with "
                                 "no parameters but the function requires 1."));
    }
    // A fresh capture leaves the refusals above out of the final check that accepted calls log
    // nothing.
    testsupport::LogCapture log;
    CallMethodChecked(callee, instance, MethodOf(callee, "NoArguments"), nullptr, nullptr);
    // The counter is static and adds up: 1 here also shows that no refused call raised it, and the
    // next call brings it to 2.
    EXPECT_EQ(StaticInt(callee, "s_Calls"), 1);
    CallMethodChecked(callee, instance, MethodOf(callee, "TakeObject"), boxedThree, nullptr);
    EXPECT_EQ(StaticInt(callee, "s_Calls"), 2);
    CallMethodChecked(callee, instance, MethodOf(callee, "TakeFloat"), boxedHalf, nullptr);
    EXPECT_EQ(StaticFloat(callee, "s_Float"), 2.5f);
    // Must be checked before the int is passed for a float, because that call sets the flag. A
    // boxed float matches the parameter and does not go through reflection.
    EXPECT_FALSE(StaticBool(callee, "s_ViaReflection"));
    // A static method runs without an instance; the null is refused above only for an instance
    // method.
    CallMethodChecked(callee, nullptr, MethodOf(callee, "StaticTakeInt"), boxedThree, nullptr);
    EXPECT_EQ(StaticInt(callee, "s_Int"), 3);
    EXPECT_FALSE(StaticBool(callee, "s_ViaReflection"));
    // An int for a float is not converted here: the reflection helper makes the call.
    CallMethodChecked(callee, instance, MethodOf(callee, "TakeFloat"), boxedFive, nullptr);
    EXPECT_EQ(StaticFloat(callee, "s_Float"), 5.0f);
    EXPECT_TRUE(StaticBool(callee, "s_ViaReflection"));
    EXPECT_EQ(log.All(), "");
}

// A field, a string's and an array's length and a call through null, after a thread the runtime
// does not know has started.
TEST(NullReferences, AreCaughtByTheScript) {
    ASSERT_TRUE(RuntimeStarted());
    // Has to come before the reads: run after them, it would not show that null access still
    // becomes a catchable exception once such a thread has existed.
    RunForeignThread();
    MonoClass* reads = FixtureClass("NullReads");
    for (int kind = 0; kind < 5; ++kind)
        EXPECT_EQ(StringOfKind(reads, "Catch", kind), "System.NullReferenceException") << kind;
}
