#include "player/PlayerSeams.h"

#include "audio/WiiMoviePlayer.h"
#include "player/PlayerStartup.h"
#include "camera/Culler.h"
#include "gfx/GfxDevice.h"
#include "platform/wii/ScreenManager.h"
#include "scripting/MonoManager.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/mono-gc.h>

namespace seams {

// Before start-up has made the device there is nothing to frame, present or reset.
bool GfxDeviceBeginFrame() { return !s_device || s_device->BeginFrame(); }
void GfxDeviceEndFrame() {
    if (s_device)
        s_device->EndFrame();
}
void GfxDevicePresentFrame() {
    if (s_device)
        s_device->PresentFrame();
}
void GfxDeviceStatsResetFrame() {
    if (s_device)
        s_device->GetFrameStats().ResetFrame();
}
void GfxDeviceInvalidateState() {
    if (s_device)
        s_device->InvalidateState();
}

void CullerFlushAll() { Kelvo::Culler::FlushAll(); }

void MoviePlayerDrawFrame() {
    if (g_MoviePlayer)
        g_MoviePlayer->DrawFrame();
}

void SendMouseEvents() {
    // Before the engine assembly is loaded there is no managed side to send to.
    MonoManager* scripts = GetMonoManagerPtr();
    if (scripts && scripts->GetEngineImage())
        CallStaticMonoMethod("SendMouseEvents", "DoSendMouseEvents", nullptr);
}

void CollectScriptHeap() {
    // Before the runtime has started there is no heap to collect.
    if (mono_get_root_domain())
        mono_gc_collect(mono_gc_max_generation());
}

void GetScreenSize(float* width, float* height) {
    *width = float(GetScreenManager().GetWidth());
    *height = float(GetScreenManager().GetHeight());
}
void SetMouseInsideWindow(bool inside) { GetScreenManager().SetMouseInsideWindow(inside); }
void ReapplyShowCursor() { GetScreenManager().SetShowCursor(GetScreenManager().GetShowCursor()); }

} // namespace seams

namespace wii {
__attribute__((weak)) void EndLoadingScreen() {}
} // namespace wii
