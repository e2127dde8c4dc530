#include "bindings/BindingRegistration.h"

#include "core/Logging.h"
#include "core/PPtr.h"
#include "scripting/MonoUtility.h"

#include <mono/metadata/loader.h>
#include <mono/metadata/object.h>

#include <cstring>
#include <string>

namespace {

// The engine object a wrapper stands for, or null for a null wrapper or one whose object is gone.
Object* GetPtr(MonoObject* wrapper) {
    if (!wrapper)
        return nullptr;
    Object* cached = nullptr;
    std::memcpy(&cached, reinterpret_cast<char*>(wrapper) + sizeof(MonoObject) + sizeof(SInt32), sizeof(cached));
    if (cached)
        return cached;
    return PPtr<Object>::FromInstanceID(ExtractInstanceID(wrapper));
}

// KelvoEngine.Debug::Internal_Log: level 0 a log, 1 a warning, any other an error.
void Debug_CUSTOM_Internal_Log(int level, MonoString* message, MonoObject* context) {
    const int mode = (level == 0 ? kLogScriptLog : level == 1 ? kLogScriptWarning : kLogScriptError) |
                     kLogScriptingMessage;
    DebugStringToFile(MonoStringToCpp(message), 0, "BaseClass", 1763, mode, GetPtr(context));
}

} // namespace

// Each family registers its internal calls with mono_add_internal_call here as its bindings are
// written.
void ExportBaseClass() {
    mono_add_internal_call("KelvoEngine.Debug::Internal_Log", reinterpret_cast<const void*>(&Debug_CUSTOM_Internal_Log));
    RegisterScriptBehaviourBindings();
}
void ExportAnimations() { RegisterAnimationCurveBindings(); }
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
