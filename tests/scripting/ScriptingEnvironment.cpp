/*
 * Starts the script runtime once for the whole test program and gives the tests short ways into
 * it. A global test environment builds the disc's built-in resource file, loads the fixture
 * assemblies and binds the internal calls that fixture scripts use to log, raise exceptions and
 * disable a behaviour. The manager it gets is kept in file-level state that the accessors read, so
 * tests should check RuntimeStarted before they use the others. The remaining helpers find classes
 * by name, call static methods and read static fields, the journal among them.
 */
#include "ScriptingEnvironment.h"

#include "core/Behaviour.h"
#include "core/Logging.h"
#include "core/PPtr.h"
#include "gfx/Texture2D.h"
#include "serialize/ResourceManager.h"
#include "serialize/TransferFlags.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoScript.h"
#include "scripting/MonoUtility.h"
#include "support/DiscBuilder.h"
#include "support/ScriptRuntime.h"
#include "support/SerializedFileWriter.h"
#include "support/WritingPersistentManager.h"

#include <gtest/gtest.h>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/image.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/object.h>

#include <thread>

namespace scriptingtest {
namespace {

bool s_Started = false;
// Set by the environment's SetUp before the first test and null if the start failed. Manager() and
// the image and class lookups dereference it without a check.
MonoManager* s_Manager = nullptr;

void LogErrorCall(MonoString* message) {
    DebugStringToFile(MonoStringToCpp(message).c_str(), 0, "NativeFile", 42, kLogError);
}

void LogScriptingCall(MonoString* message) {
    DebugStringToFile(MonoStringToCpp(message).c_str(), 0, "NativeFile", 43, kLogError | kLogScriptingMessage);
}

// Raises one kind of exception; nothing of C++ lives on this frame.
void RaiseCall(int kind) {
    // The cases have no break: they rely on each Raise call leaving by its exception and not
    // returning.
    switch (kind) {
    case 0: RaiseMonoException("engine failure");
    case 1: RaiseOutOfRangeException("index failure");
    case 2: RaiseNullException("null failure");
    case 3: RaiseArgumentException("argument failure");
    case 4: RaiseNotImplementedException("not implemented here");
    // The cast picks the overload that takes an object; case 2 uses the one that takes a message.
    default: RaiseNullException(static_cast<MonoObject*>(nullptr));
    }
}

// Goes from the managed object to its instance ID and from there to the native behaviour. If the
// ID leads to no MonoBehaviour, nothing happens.
void DisableCall(MonoObject* behaviour) {
    if (MonoBehaviour* b = dynamic_instanceID_cast<MonoBehaviour>(ExtractInstanceID(behaviour)))
        b->SetEnabled(false);
}

MonoClassField* Field(MonoClass* klass, const char* name) {
    return klass ? mono_class_get_field_from_name(klass, name) : nullptr;
}

// A missing class or field gives T's zero value (0, null or false) without a failure, so a
// misspelt name looks like a field that was never set.
template <class T> T StaticValue(MonoClass* klass, const char* name) {
    T value{};
    MonoClassField* field = Field(klass, name);
    if (field)
        mono_field_static_get_value(mono_class_vtable(mono_domain_get(), klass), field, &value);
    return value;
}

// Written before the runtime starts: the skin's script has no class yet, so the skin stores
// only its engine fields, which is all a skin without fields of its own has.
bool WriteBuiltinResources(const testsupport::DiscBuilder& disc) {
    // Declared outside the block so that the bytes outlive the writing manager, which is gone
    // before the disc file is written.
    std::vector<UInt8> bytes;
    {
        testsupport::WritingPersistentManager writing;
        MonoScript* script = static_cast<MonoScript*>(Object::Produce(MonoScript::GetClassIDStatic()));
        script->Init("", 0, "GUISkin", "Kelvo Engine Special", false);
        // Gives the script a place in the file before the skin is written, so that the skin's
        // reference can be stored as local ID 12001. Only the texture and the skin are added as
        // objects.
        writing.MakeObjectPersistentAtFileID(script->GetInstanceID(), 12001, kResourcePath);
        MonoBehaviour* skin = static_cast<MonoBehaviour*>(Object::Produce(MonoBehaviour::GetClassIDStatic()));
        skin->SetScript(PPtr<MonoScript>(script));
        Texture2D* soft = static_cast<Texture2D*>(Object::Produce(Texture2D::GetClassIDStatic()));
        soft->SetName("Soft");
        if (!soft->InitTexture(4, 4, kTexFormatARGB32, 0, 1))
            return false;
        testsupport::SerializedFileWriter writer;
        writer.SetWriteOptions(kSerializedFileMode);
        writing.BeginFile(kResourcePath, {});
        writer.AddObject(*soft, 10001);
        writer.AddObject(*skin, 11000);
        writing.EndFile();
        bytes = writer.Build();
        delete soft;
        delete skin;
        // The script was tied to a place in the file, so that tie is undone before the object is
        // deleted.
        writing.MakeObjectUnpersistent(script->GetInstanceID(), kDontDestroyFromFile);
        delete script;
    }
    // Drops the leading slash: "/kelvo/Data/..." is written as "kelvo/Data/...".
    return disc.WriteFile(std::string(BuiltinResourcesPath()).substr(1), bytes);
}

// Registered by a static initialiser, so linking this file in is enough. GoogleTest owns the
// object and runs SetUp before the tests.
struct ScriptingEnvironment : ::testing::Environment {
    void SetUp() override {
        const std::string fixtures = KELVO_FIXTURE_DIR;
        // The order of the game assemblies sets their image indices: 2, 3 and 4. The image
        // accessors depend on it, so a new assembly belongs at the end.
        s_Manager = testsupport::StartScriptRuntime({fixtures + "/FixtureScripts.dll", fixtures + "/OtherScripts.dll",
                                                     fixtures + "/ScriptPasses.dll"},
                                                    {fixtures + "/KelvoEnginePartial.dll"}, &WriteBuiltinResources);
        s_Started = s_Manager != nullptr;
        // Stops here after a failed start, so no internal call is bound without a runtime.
        ASSERT_TRUE(s_Started);
        mono_add_internal_call("NativeCalls::LogError", reinterpret_cast<const void*>(&LogErrorCall));
        mono_add_internal_call("NativeCalls::LogScripting", reinterpret_cast<const void*>(&LogScriptingCall));
        mono_add_internal_call("NativeCalls::Raise", reinterpret_cast<const void*>(&RaiseCall));
        mono_add_internal_call("NativeCalls::Disable", reinterpret_cast<const void*>(&DisableCall));
    }
};
::testing::Environment* const s_Environment = ::testing::AddGlobalTestEnvironment(new ScriptingEnvironment);

} // namespace

bool RuntimeStarted() { return s_Started; }
MonoManager& Manager() { return *s_Manager; }
MonoImage* FixtureImage() { return s_Manager->GetScriptImages().size() > 2 ? s_Manager->GetScriptImages()[2] : nullptr; }
MonoImage* OtherImage() { return s_Manager->GetScriptImages().size() > 3 ? s_Manager->GetScriptImages()[3] : nullptr; }
MonoClass* FixtureClass(const char* name, const char* nameSpace) {
    return mono_class_from_name(FixtureImage(), nameSpace, name);
}
MonoClass* EngineClass(const char* name) { return mono_class_from_name(s_Manager->GetEngineImage(), "KelvoEngine", name); }

MonoObject* CallStatic(MonoClass* klass, const char* method, void** arguments, MonoObject** exception) {
    // A parameter count of -1 matches any number, so the name alone picks the method; overloads
    // cannot be told apart.
    MonoMethod* m = klass ? mono_class_get_method_from_name(klass, method, -1) : nullptr;
    EXPECT_NE(m, nullptr) << method;
    if (!m)
        return nullptr;
    MonoObject* thrown = nullptr;
    // Mono stores a managed exception in thrown instead of letting it pass through native code. A
    // caller that gave an exception pointer gets it, or null if nothing was thrown.
    MonoObject* result = mono_runtime_invoke(m, nullptr, arguments, &thrown);
    if (exception)
        *exception = thrown;
    return result;
}

std::string StaticString(MonoClass* klass, const char* field) {
    return MonoStringToCpp(StaticValue<MonoString*>(klass, field));
}
int StaticInt(MonoClass* klass, const char* field) { return StaticValue<int>(klass, field); }
float StaticFloat(MonoClass* klass, const char* field) { return StaticValue<float>(klass, field); }
bool StaticBool(MonoClass* klass, const char* field) { return StaticValue<mono_bool>(klass, field) != 0; }

void RunForeignThread() {
    // The join makes sure the thread has ended before the function returns.
    std::thread([] {}).join();
}

std::string Journal() { return StaticString(FixtureClass("Journal"), "s_Text"); }
void ClearJournal() {
    MonoClass* journal = FixtureClass("Journal");
    MonoString* empty = MonoStringNew("");
    // The field holds a reference, so the string pointer itself is passed and not its address.
    mono_field_static_set_value(mono_class_vtable(mono_domain_get(), journal), Field(journal, "s_Text"), empty);
}

const char* PartialEnginePath() { return "/kelvo/Data/KelvoEnginePartial.dll"; }
const char* BuiltinResourcesPath() { return "/kelvo/Data/kelvo default resources"; }

} // namespace scriptingtest
