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
#include "platform/wii/WiiMemory.h"

#include <sdk/vi.h>


namespace startup_seams {

void InstallCrashHandlers() { InstallErrorHandlers(); }
void InputInit() { ::InputInit(); }
namespace {
// Until the video output exists: one black frame buffer in the NTSC interlaced mode, shown
// again at every presentation, so frames reach the TV and are counted.
void* s_FrameBuffer = nullptr;
}

void InitializeVI() {
    const GXRenderModeObj& mode = GXNtsc480IntDf;
    VIInit();
    VIConfigure(&mode);
    const unsigned long width = (mode.fbWidth + 15u) & ~15u;
    const unsigned long bytes = width * mode.xfbHeight * 2;
    s_FrameBuffer = wii::AllocMem1(bytes, 32);
    if (s_FrameBuffer) {
        // Black in YUYV: luma 16, both chroma 128.
        unsigned char* p = static_cast<unsigned char*>(s_FrameBuffer);
        for (unsigned long i = 0; i + 1 < bytes; i += 2) {
            p[i] = 16;
            p[i + 1] = 128;
        }
        VISetNextFrameBuffer(s_FrameBuffer);
    }
    VISetBlack(FALSE);
    VIFlush();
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
void PresentVI(bool) {
    if (s_FrameBuffer)
        VISetNextFrameBuffer(s_FrameBuffer);
    VIFlush();
    VIWaitForRetrace();
}

} // namespace startup_seams
