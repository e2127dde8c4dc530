/*
 * Starts the script runtime once for the whole test program and gives the binding tests their way
 * into it. Before the first test, the environment writes the echo assets, brings up the runtime
 * with the test assembly, looks up the echo classes and registers the echo family. Tests then call
 * static C# methods that run their own cases and return the failures as text, so an empty string
 * means that all passed. The manager and the started flag are shared by all helpers, so a test
 * must check RuntimeStarted before it uses the others.
 */
#include "BindingsEnvironment.h"

#include "AbiEchoSupport.h"

#include "core/BaseObject.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoScript.h"
#include "scripting/MonoUtility.h"
#include "serialize/PersistentManager.h"
#include "shaders/TextAsset.h"
#include "support/DiscBuilder.h"
#include "support/LogCapture.h"
#include "support/ScriptRuntime.h"
#include "support/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <sstream>
#include <string>
#include <vector>

void ExportAbiEcho();

namespace bindingstest {
namespace {

bool s_Started = false;
// Null until SetUp has run, and still null if the start failed. Manager and EngineImage use it
// without a check.
MonoManager* s_Manager = nullptr;

// Written before the disc is mounted: three text assets the tests load on demand.
bool WriteEchoAssets(const testsupport::DiscBuilder& disc) {
    testsupport::SerializedFileWriter writer;
    std::vector<TextAsset*> assets;
    const char* names[] = {"first", "second", "third"};
    for (int i = 0; i < 3; ++i) {
        TextAsset* asset = static_cast<TextAsset*>(Object::Produce(TextAsset::GetClassIDStatic()));
        asset->SetName(names[i]);
        // The objects get the ids 1, 2 and 3 in the file, in the order of the names above.
        writer.AddObject(*asset, i + 1);
        assets.push_back(asset);
    }
    // The bytes are built while the assets are still alive; they are deleted only afterwards.
    const std::vector<UInt8> bytes = writer.Build();
    for (TextAsset* asset : assets)
        delete asset;
    // The disc wants a path without the leading slash: "/kelvo/Data/echo.assets" is written as
    // "kelvo/Data/echo.assets".
    return disc.WriteFile(std::string(EchoAssetsPath()).substr(1), bytes);
}

struct BindingsEnvironment : ::testing::Environment {
    void SetUp() override {
        s_Manager = testsupport::StartScriptRuntime({KELVO_BINDING_TEST_MANAGED "/BindingTests.dll"},
                                                    {KELVO_BINDING_TEST_MANAGED "/KelvoEngineSwapped.dll"},
                                                    &WriteEchoAssets);
        s_Started = s_Manager != nullptr;
        ASSERT_TRUE(s_Started);
        new PathNamePersistentManager(0, 2);
        // Kept in globals because RunCasesOf needs the EchoTests class to describe an exception,
        // whichever class the failing method belongs to.
        g_EchoTestsClass = TestClass("EchoTests");
        g_EchoHandleClass = TestClass("EchoHandle");
        ASSERT_NE(g_EchoTestsClass, nullptr);
        ASSERT_NE(g_EchoHandleClass, nullptr);
        // The echo family is not in the script manager's list, so it is registered by hand once
        // the runtime is up.
        ExportAbiEcho();
    }
};
::testing::Environment* const s_Environment = ::testing::AddGlobalTestEnvironment(new BindingsEnvironment);

} // namespace

bool RuntimeStarted() { return s_Started; }
MonoManager& Manager() { return *s_Manager; }
MonoImage* EngineImage() { return s_Manager->GetEngineImage(); }
// The test assembly is the third script image; with fewer than three loaded the result is null.
MonoImage* TestImage() { return s_Manager->GetScriptImages().size() > 2 ? s_Manager->GetScriptImages()[2] : nullptr; }
MonoClass* EngineClass(const char* name) { return mono_class_from_name(EngineImage(), "KelvoEngine", name); }
MonoClass* TestClass(const char* name) { return mono_class_from_name(TestImage(), "KelvoTest", name); }
const char* EchoAssetsPath() { return "/kelvo/Data/echo.assets"; }
const char* SwappedEnginePath() { return "/kelvo/Data/KelvoEngineSwapped.dll"; }

std::string RunCases(const char* method, void** arguments, int count) {
    return RunCasesOf("EchoTests", method, arguments, count);
}

// Gives back the method's own report, "no method X" when the class or a method with that many
// parameters is missing, or "threw: " and a description. None of the failures is empty, so
// comparing with "" catches them all. The method must be static and return a string, as the result
// is cast unchecked.
std::string RunCasesOf(const char* className, const char* method, void** arguments, int count) {
    MonoClass* klass = TestClass(className);
    MonoMethod* m = klass ? mono_class_get_method_from_name(klass, method, count) : nullptr;
    if (!m)
        return std::string("no method ") + method;
    MonoObject* thrown = nullptr;
    // With a place given for the exception, the runtime stores it there and returns here.
    MonoObject* result = mono_runtime_invoke(m, nullptr, arguments, &thrown);
    if (thrown) {
        MonoMethod* describe = mono_class_get_method_from_name(g_EchoTestsClass, "Describe", 1);
        void* describeArguments[] = {thrown};
        MonoObject* unused = nullptr;
        return "threw: " + MonoStringToCpp(reinterpret_cast<MonoString*>(
                               mono_runtime_invoke(describe, nullptr, describeArguments, &unused)));
    }
    return MonoStringToCpp(reinterpret_cast<MonoString*>(result));
}

std::string CasesOf(const char* className, const char* method, std::vector<void*> arguments) {
    return RunCasesOf(className, method, arguments.data(), static_cast<int>(arguments.size()));
}

// For methods whose result is an object and not a report. Null can mean a missing method, an
// exception or a null result; the first two also fail the running test.
MonoObject* InvokeOf(const char* className, const char* method, std::vector<void*> arguments) {
    MonoMethod* m = mono_class_get_method_from_name(TestClass(className), method, static_cast<int>(arguments.size()));
    EXPECT_NE(m, nullptr) << method;
    if (!m)
        return nullptr;
    MonoObject* thrown = nullptr;
    MonoObject* result = mono_runtime_invoke(m, nullptr, arguments.data(), &thrown);
    EXPECT_EQ(thrown, nullptr) << method;
    return thrown ? nullptr : result;
}

MonoScript* TestScript(const char* className) {
    // One script is made per class name and reused for the rest of the process, so repeated calls
    // add nothing more to the manager.
    static std::vector<MonoScript*> s_Scripts;
    for (MonoScript* script : s_Scripts)
        if (script->GetScriptClassName() == className)
            return script;
    MonoScript* script = static_cast<MonoScript*>(Object::Produce(MonoScript::GetClassIDStatic()));
    script->Init("", 0, className, "BindingTests.dll", false);
    // The script classes are looked up in the empty namespace, unlike those TestClass finds in
    // KelvoTest.
    script->Rebuild(mono_class_from_name(TestImage(), "", className), mono_domain_get(), Manager());
    Manager().AddScript(PPtr<MonoScript>(script));
    s_Scripts.push_back(script);
    return script;
}

void ExpectEachLoggedOnceAsError(const testsupport::LogCapture& log, const std::vector<LoggedStub>& expected) {
    for (const LoggedStub& e : expected) {
        int found = 0;
        // Goes through the whole log without stopping at a match, so a message logged twice gives
        // 2 and fails the count below.
        for (const auto& entry : log.Entries())
            if (entry.text.find(e.text) != std::string::npos) {
                ++found;
                EXPECT_EQ(entry.sink, kLogSinkError) << e.text;
                // The place must be in the same entry as the text, not just somewhere in the log.
                EXPECT_NE(entry.text.find(e.where), std::string::npos) << entry.text;
            }
        EXPECT_EQ(found, 1) << e.text << "\n" << log.All();
    }
}

void DestroyEchoTargets() {
    // TakeTargets returns instance ids as text separated by white space. Reading stops at the
    // first thing that is not a number, so an error text such as "no method TakeTargets" destroys
    // nothing. An id that no longer has an object is skipped.
    std::istringstream ids(RunCases("TakeTargets"));
    int id = 0;
    while (ids >> id)
        if (Object* object = Object::IDToPointer(id))
            DestroyObject(object);
}

} // namespace bindingstest
