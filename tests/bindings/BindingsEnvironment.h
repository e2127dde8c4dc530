#pragma once
// The runtime started once for this program on a test disc with the build's engine assembly and
// the test assembly ("BindingTests.dll", index 2), a persistent manager over the disc, and the
// echo family registered after start-up. The disc also holds "echo.assets" (objects the
// persistent manager knows but has not loaded) and the engine assembly with a record's fields
// swapped ("KelvoEngineSwapped.dll", not loaded).
#include <string>
#include <vector>

typedef struct _MonoClass MonoClass;
typedef struct _MonoImage MonoImage;
typedef struct _MonoObject MonoObject;
class MonoManager;
class MonoScript;
namespace testsupport {
class LogCapture;
}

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
// RunCasesOf with the arguments as a list.
std::string CasesOf(const char* className, const char* method, std::vector<void*> arguments = {});
// A static method of a class of KelvoTest, found by its name and argument count; its result, with
// no managed exception expected (a missing method or an exception fails the test and gives null).
MonoObject* InvokeOf(const char* className, const char* method, std::vector<void*> arguments = {});
// The script of a class of the test assembly (global namespace), made and added to the script
// manager on first use, so components and lookups by name find it.
MonoScript* TestScript(const char* className);
// A message an unsupported row logs, and the family file and manifest line its error names.
struct LoggedStub {
    const char* text;
    const char* where;
};
// Each message stands in the log exactly once, on the error sink, naming its place.
void ExpectEachLoggedOnceAsError(const testsupport::LogCapture& log, const std::vector<LoggedStub>& expected);
// Destroys the game objects the echo targets of the last cases made.
void DestroyEchoTargets();

} // namespace bindingstest
