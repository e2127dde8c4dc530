#include "player/StartupSeams.h"

#include "gfx/GfxDevice.h"

#include <sdk/os.h>

#include <cstdio>

namespace startup_seams {

namespace {
std::vector<UInt16> s_AvailableBundles;
}

void InstallCrashHandlers() {}
void InputInit() {}
void InitializeVI() {}
void InitializeAX() {}
void PreallocateMovieBuffer(int) {}
void SetAvailableBundles(std::vector<UInt16>& bundles) { s_AvailableBundles.swap(bundles); }
const std::vector<UInt16>& GetAvailableBundles() { return s_AvailableBundles; }

void ShowStrapReminder(bool) {}
void InitLoadingScreen(int, const std::string&, int, int, int, int, UInt32) {}
void EnableLoadingScreen(bool) {}
void EndLoadingScreen() {}
void* LoadBindImage(const std::string&) { return nullptr; }
void ProcessImage(void*, bool, int, int, int) {}
void InitHBM() {}

void FatalError(const char* message) {
    char text[1024];
    std::snprintf(text, sizeof(text), "KELVO FATAL: %s", message ? message : "");
    GXColor white = {255, 255, 255, 255};
    GXColor blue = {0, 0, 255, 255};
    OSFatal(white, blue, text);
}

void CreatePersistentManager() {}
void SetPathRemap(const std::string&, const std::string&) {}
std::string PlayerLoadSettingsAndInput() { return std::string(); }
std::string PlayerLoadGlobalManagers() { return std::string(); }
void InitializeBuiltinResources() {}
void RegisterBuiltinScripts() {}

bool SetResolution(int, int, bool, int) { return true; }
void SetShowCursor(bool) {}
void SetAllowCursorLock(bool) {}

void PlayerLoadFirstLevel() {}
void InputProcess() {}
void PlayerLoop(bool noRender) {
    if (!noRender && IsGfxDevice())
        GetGfxDevice().PresentFrame();
}
void PresentVI(bool) {}

} // namespace startup_seams
