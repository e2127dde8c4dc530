/*
 * Forwards the start-up sequence's calls to the engine and platform services, converting argument
 * types where the two sides differ. Nearly all functions are a single call and keep no state of
 * their own, so the order of start-up is up to the caller. The persistent manager must be created
 * before a path remap is set on it.
 */
#include "player/StartupSeams.h"

#include "audio/AudioManager.h"
#include "audio/WiiMoviePlayer.h"
#include "player/PlayerStartup.h"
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
#include "platform/wii/HomeButtonMenu.h"
#include "platform/wii/LoadingScreen.h"
#include "platform/wii/ScreenManager.h"
#include "platform/wii/WiiDeviceContext.h"
#include "platform/wii/WiiDirect2D.h"


namespace startup_seams {

void InstallCrashHandlers() { InstallErrorHandlers(); }
// The leading :: is essential here and in the other wrappers named like their target: without it
// the function would call itself forever.
void InputInit() { ::InputInit(); }
void InitializeVI() {
    ::InitializeVI();
    // The size is read only once video initialization has returned, and gives the remotes the same
    // screen dimensions as the video side.
    wii::SetRemoteScreenSize(wii::vscr_width, wii::vscr_height);
}
void InitializeAX() { ::InitializeAX(); }
void PreallocateMovieBuffer(int bytes) {
    // A negative size becomes 0 instead of a huge unsigned number. Without a movie player the
    // request is dropped.
    if (g_MoviePlayer)
        g_MoviePlayer->InternalPreallocateBuffer(bytes > 0 ? UInt32(bytes) : 0u);
}
// The swap copies no masks: the caller's vector comes back holding the previous list.
void SetAvailableBundles(std::vector<UInt16>& bundles) { bundle::GetAvailableBundles().swap(bundles); }
const std::vector<UInt16>& GetAvailableBundles() { return bundle::GetAvailableBundles(); }

// The three steps share one local resource set, so loading must come first and clean-up last,
// after the screen has finished with it.
void ShowStrapReminder(bool nunchuk) {
    wii::startup::StrapReminderResources resources;
    wii::startup::LoadStrapReminder(&resources);
    wii::startup::ProcessStrapReminder(nunchuk, &resources);
    wii::startup::CleanUpStrapReminder(&resources);
}
void InitLoadingScreen(int period, const std::string& file, int x, int y, int width, int height,
                       UInt32 color) {
    wii::InitLoadingScreen(UInt32(period), file.c_str(), x, y, width, height, color);
}
void EnableLoadingScreen(bool start) { wii::EnableLoadingScreen(start ? 1 : 0); }
void EndLoadingScreen() { wii::EndLoadingScreen(); }
void* LoadBindImage(const std::string& path) { return wii::LoadBindImage(path.c_str()); }
void ProcessImage(void* image, bool fadeIn, int x, int y, int milliseconds) {
    // The cast restores the type lost in the void pointer, so only a palette image such as
    // LoadBindImage returns may be passed.
    wii::startup::ProcessImage(static_cast<TPLPalette*>(image), fadeIn, x, y, milliseconds);
}
void InitHBM() { wii::InitHBM(); }

// The message goes in as an argument, not as the format, so a percent sign in it is printed as it
// stands. Null becomes an empty message.
void FatalError(const char* message) { wii::FatalError("%s", message ? message : ""); }

// The pointer is not kept here; later calls reach the manager through GetPersistentManager().
void CreatePersistentManager() { new PathNamePersistentManager(0, 2); }
void SetPathRemap(const std::string& from, const std::string& to) {
    GetPersistentManager().SetPathRemap(from, to);
}
std::string PlayerLoadSettingsAndInput() { return ::PlayerLoadSettingsAndInput("mainData"); }
std::string PlayerLoadGlobalManagers() { return ::PlayerLoadGlobalManagers("mainData"); }
void InitializeBuiltinResources() { GetBuiltinResourceManager().InitializeResources(); }
void RegisterBuiltinScripts() { GetBuiltinResourceManager().RegisterBuiltinScripts(); }

bool SetResolution(int width, int height, bool fullscreen, int refreshRate) {
    return GetScreenManager().SetResolution(width, height, fullscreen, refreshRate);
}
void SetShowCursor(bool show) { GetScreenManager().SetShowCursor(show); }
void SetAllowCursorLock(bool allow) { GetScreenManager().SetAllowCursorLock(allow); }

void PlayerLoadFirstLevel() { ::PlayerLoadFirstLevel(); }
void InputProcess() { ::InputProcess(); }
void PlayerLoop(bool noRender) { ::PlayerLoop(noRender); }
void PresentVI(bool clear) { ::PresentVI(clear); }

} // namespace startup_seams
