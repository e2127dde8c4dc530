#include "player/PlayerSeams.h"

#include "gfx/GfxDevice.h"
#include "physics/PhysicsManager.h"
#include "platform/wii/ScreenManager.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/mono-gc.h>

namespace seams {

bool GfxDeviceBeginFrame() { return !IsGfxDevice() || GetGfxDevice().BeginFrame(); }
void GfxDeviceEndFrame() {
    if (IsGfxDevice())
        GetGfxDevice().EndFrame();
}
void GfxDevicePresentFrame() {
    if (IsGfxDevice())
        GetGfxDevice().PresentFrame();
}
void GfxDeviceStatsResetFrame() {}
void GfxDeviceInvalidateState() {
    if (IsGfxDevice())
        GetGfxDevice().InvalidateState();
}
void RenderBufferManagerGarbageCollect() {}
void RenderTextureReleaseAll() {}

void SceneClearIntermediateRenderers() {}
void CullerFlushAll() {}
void ImageFiltersSetRender2TextureRequired(bool) {}

void MoviePlayerDrawFrame() {}

void SendMouseEvents() {}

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

namespace {
PhysicsManager gIdlePhysicsManager;
PhysicsManager* gPhysicsManager = &gIdlePhysicsManager;
} // namespace

PhysicsManager& GetPhysicsManager() { return *gPhysicsManager; }
void SetPhysicsManager(PhysicsManager* manager) {
    gPhysicsManager = manager ? manager : &gIdlePhysicsManager;
}
