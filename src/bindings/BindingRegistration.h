#pragma once
// The thirteen families of internal calls of the engine's managed API. Their tables, export
// functions and registration objects are generated from src/bindings/manifest/ (docs/bindings.md);
// each registration object puts its family's export function on the script manager's list, and
// the runtime's start calls each once, after the runtime is up and before any managed code of the
// game runs. sMonoBindingsRegistration holds the same functions in the families' order.
typedef void (*BindingRegistrationFunction)();

void ExportBaseClass();
void ExportAnimations();
void ExportGraphics();
void ExportGUI();
void ExportGUIUtility();
void ExportHandles();
void ExportMath();
void ExportNetworking();
void ExportNewDynamics();
void ExportScriptAssets();
void ExportWiiInput();
void ExportWiiDrive();
void ExportWiiHomeMenu();

constexpr int kBindingFamilyCount = 13;
extern const BindingRegistrationFunction sMonoBindingsRegistration[kBindingFamilyCount];

// One family's generated table: the managed names and the functions registered for them, in
// table order.
struct BindingTable {
    const char* family;
    int calls;     // the family's number of internal calls
    bool complete; // every one of them is in the table
    int count;     // the rows the table has
    const char* const* names;
    const void* const* functions;
    BindingRegistrationFunction exportFunction;
};
// The player's families in registration order.
extern const BindingTable* const gBindingTables[kBindingFamilyCount];
extern const int gBindingTableCount;

// What the export functions register each pair with: mono_add_internal_call; tests put a recorder
// here while they call an export function.
typedef void (*AddInternalCallFunction)(const char* name, const void* function);
extern AddInternalCallFunction gAddInternalCall;
