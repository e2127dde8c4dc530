#pragma once
// The runtime started once for this program on a test disc with the build's engine assembly,
// the fixture game assembly (index 2, "FixtureScripts.dll"), a second game assembly (index 3,
// "OtherScripts.dll"), the script-pass classes (index 4, "ScriptPasses.dll") and an engine
// assembly with pieces left out; the script manager in its slot has loaded all but the last.
// The fixtures' journal and a few test internal calls.
#include <string>

typedef struct _MonoClass MonoClass;
typedef struct _MonoImage MonoImage;
typedef struct _MonoObject MonoObject;
class MonoManager;

namespace scriptingtest {

bool RuntimeStarted();
MonoManager& Manager();
MonoImage* FixtureImage();
MonoImage* OtherImage();
// A class of the fixture assembly (global namespace unless given).
MonoClass* FixtureClass(const char* name, const char* nameSpace = "");
MonoClass* EngineClass(const char* name);

// Calls a static method of a class; the exception, if any, comes back in exception.
MonoObject* CallStatic(MonoClass* klass, const char* method, void** arguments = nullptr,
                       MonoObject** exception = nullptr);
// A static field's value.
std::string StaticString(MonoClass* klass, const char* field);
int StaticInt(MonoClass* klass, const char* field);
float StaticFloat(MonoClass* klass, const char* field);
bool StaticBool(MonoClass* klass, const char* field);

// Starts and ends a thread the runtime does not know, as the player's drawing threads are.
// Under the emulator the newest thread's thread-local storage is what a thread gets back after
// a signal handler returns, so null references must be raised without one.
void RunForeignThread();

// The fixtures' journal of callbacks, "Awake;Start;..."; Clear empties it.
std::string Journal();
void ClearJournal();

// The disc path of the partial engine assembly.
const char* PartialEnginePath();

// The disc path of the test disc's built-in resource file: "Soft.psd" (a texture, local ID
// 10001) and "GameSkin/GameSkin.guiskin" (local ID 11000), a script object of the built-in
// "GUISkin" script, which the file names by its place (local ID 12001) in the same file.
const char* BuiltinResourcesPath();

} // namespace scriptingtest
