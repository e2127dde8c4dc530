#include "player/StartupSeams.h"

#include "gfx/GfxDevice.h"
#include "platform/wii/ErrorHandlers.h"
#include "platform/wii/FatalError.h"
#include "platform/wii/WiiInput.h"
#include "player/PlayerLoop.h"
#include "serialize/PersistentManager.h"
#include "serialize/ResourceBundle.h"
#include "serialize/ResourceManager.h"

namespace startup_seams {

void InstallCrashHandlers() { InstallErrorHandlers(); }
void InputInit() { ::InputInit(); }
void InitializeVI() {}
void InitializeAX() {}
void PreallocateMovieBuffer(int) {}
void SetAvailableBundles(std::vector<UInt16>& bundles) { bundle::GetAvailableBundles().swap(bundles); }
const std::vector<UInt16>& GetAvailableBundles() { return bundle::GetAvailableBundles(); }

void ShowStrapReminder(bool) {}
void InitLoadingScreen(int, const std::string&, int, int, int, int, UInt32) {}
void EnableLoadingScreen(bool) {}
void EndLoadingScreen() {}
void* LoadBindImage(const std::string&) { return nullptr; }
void ProcessImage(void*, bool, int, int, int) {}
void InitHBM() {}

void FatalError(const char* message) { wii::FatalError("%s", message ? message : ""); }

void CreatePersistentManager() { new PathNamePersistentManager(0, 2); }
void SetPathRemap(const std::string& from, const std::string& to) {
    GetPersistentManager().SetPathRemap(from, to);
}
std::string PlayerLoadSettingsAndInput() { return std::string(); }
std::string PlayerLoadGlobalManagers() { return std::string(); }
void InitializeBuiltinResources() { GetBuiltinResourceManager().InitializeResources(); }
void RegisterBuiltinScripts() { GetBuiltinResourceManager().RegisterBuiltinScripts(); }

bool SetResolution(int, int, bool, int) { return true; }
void SetShowCursor(bool) {}
void SetAllowCursorLock(bool) {}

void PlayerLoadFirstLevel() {}
void InputProcess() { ::InputProcess(); }
void PlayerLoop(bool noRender) { ::PlayerLoop(noRender); }
void PresentVI(bool) {}

} // namespace startup_seams
