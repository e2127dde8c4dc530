#include "bindings/BindingRegistration.h"

// Each family registers its internal calls with mono_add_internal_call here as its bindings are
// written; no family has any yet.
void ExportBaseClass() {}
void ExportAnimations() {}
void ExportGraphics() {}
void ExportGUI() {}
void ExportGUIUtility() {}
void ExportHandles() {}
void ExportMath() {}
void ExportNetworking() {}
void ExportNewDynamics() {}
void ExportScriptAssets() {}
void ExportWiiInput() {}
void ExportWiiDrive() {}
void ExportWiiHomeMenu() {}

const BindingRegistrationFunction sMonoBindingsRegistration[kBindingFamilyCount] = {
    ExportBaseClass,    ExportAnimations,   ExportGraphics, ExportGUI,         ExportGUIUtility,
    ExportHandles,      ExportMath,         ExportNetworking, ExportNewDynamics, ExportScriptAssets,
    ExportWiiInput,     ExportWiiDrive,     ExportWiiHomeMenu,
};
