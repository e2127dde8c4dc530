#pragma once
// The runtime started once for this program on a test disc with the build's engine assembly and
// the test assembly ("BindingTests.dll", index 2), a persistent manager over the disc, and the
// echo family registered after start-up. The disc also holds "echo.assets" (objects the
// persistent manager knows but has not loaded) and the engine assembly with a record's fields
// swapped ("KelvoEngineSwapped.dll", not loaded).
#include <string>

typedef struct _MonoClass MonoClass;
typedef struct _MonoImage MonoImage;
typedef struct _MonoObject MonoObject;
class MonoManager;

namespace bindingstest {

bool RuntimeStarted();
MonoManager& Manager();
MonoImage* EngineImage();
MonoImage* TestImage();
MonoClass* EngineClass(const char* name);
MonoClass* TestClass(const char* name);

// "/kelvo/Data/echo.assets": three text assets, local IDs 1 to 3, named "first" to "third".
const char* EchoAssetsPath();
const char* SwappedEnginePath();

// Calls a static method of KelvoTest.EchoTests with up to three arguments and gives back its
// string result ("" for none); a managed exception comes back described, prefixed "threw: ".
std::string RunCases(const char* method, void** arguments = nullptr, int count = 0);
// The same with a static method of another class of KelvoTest.
std::string RunCasesOf(const char* className, const char* method, void** arguments = nullptr, int count = 0);
// Destroys the game objects the echo targets of the last cases made.
void DestroyEchoTargets();

} // namespace bindingstest
