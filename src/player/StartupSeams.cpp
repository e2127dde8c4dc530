#include "player/StartupSeams.h"

#include "gfx/GfxDevice.h"
#include "platform/wii/ErrorHandlers.h"
#include "platform/wii/FatalError.h"
#include "platform/wii/WiiInput.h"
#include "player/LevelLoading.h"
#include "player/PlayerLoop.h"
#include "player/SaveAndLoadHelper.h"
#include "serialize/PersistentManager.h"
#include "serialize/ResourceBundle.h"
#include "serialize/ResourceManager.h"
#include "platform/wii/WiiDeviceContext.h"


namespace startup_seams {

void InstallCrashHandlers() { InstallErrorHandlers(); }
void InputInit() { ::InputInit(); }
void InitializeVI() {
    ::InitializeVI();
    wii::SetRemoteScreenSize(wii::vscr_width, wii::vscr_height);
}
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
std::string PlayerLoadSettingsAndInput() { return ::PlayerLoadSettingsAndInput("mainData"); }
std::string PlayerLoadGlobalManagers() { return ::PlayerLoadGlobalManagers("mainData"); }
void InitializeBuiltinResources() { GetBuiltinResourceManager().InitializeResources(); }
void RegisterBuiltinScripts() { GetBuiltinResourceManager().RegisterBuiltinScripts(); }

bool SetResolution(int, int, bool, int) { return true; }
void SetShowCursor(bool) {}
void SetAllowCursorLock(bool) {}

void PlayerLoadFirstLevel() { ::PlayerLoadFirstLevel(); }
void InputProcess() { ::InputProcess(); }
void PlayerLoop(bool noRender) { ::PlayerLoop(noRender); }
void PresentVI(bool clear) { ::PresentVI(clear); }

} // namespace startup_seams
