#include "player/PlayerSeams.h"

#include "physics/PhysicsManager.h"

#include <mono/metadata/appdomain.h>
#include <sdk/os.h>
#include <mono/metadata/mono-gc.h>

namespace seams {

bool GfxDeviceBeginFrame() { return true; }
void GfxDeviceEndFrame() {}
void GfxDevicePresentFrame() {}
void GfxDeviceStatsResetFrame() {}
void GfxDeviceInvalidateState() {}
void RenderBufferManagerGarbageCollect() {}
void RenderTextureReleaseAll() {}

void RenderOffscreenCameras() {}
void RenderCameras() {}
void SceneClearIntermediateRenderers() {}
void CullerFlushAll() {}
void ImageFiltersSetRender2TextureRequired(bool) {}

void AudioManagerFixedUpdate() {}
void AudioManagerUpdate() {}
void MoviePlayerDrawFrame() {}

void SendMouseEvents() {}

void CollectScriptHeap() {
    // Before the runtime has started there is no heap to collect.
    if (mono_get_root_domain())
        mono_gc_collect(mono_gc_max_generation());
}

void InputManagerProcessInput() {}
void InputManagerInputEndFrame() {}
void ResetInput() {}
void GetMousePosition(float* x, float* y) {
    *x = 0.0f;
    *y = 0.0f;
}
void GetScreenSize(float* width, float* height) {
    *width = 640.0f;
    *height = 480.0f;
}
void SetMouseInsideWindow(bool) {}
void ReapplyShowCursor() {}

void DiscErrorProcessing(bool) {}
void DiscErrorDisplay(int) {}
void DiscErrorReadCycle(int, bool) {
    // The screens' read cycle waits for the next field; so does this, or a frame held by a disc
    // error would never let the clock reach the drive's recovery.
    OSSleepTicks(OS_TIMER_CLOCK / 60);
}
void ProcessLoadingScreen(bool) {}
void EndLoadingScreen() {}

bool BundlesEnabled() { return false; }
const std::vector<unsigned>& AvailableBundles() {
    static const std::vector<unsigned> s_None;
    return s_None;
}
void LoadBundles(const std::string&, unsigned, int) {}
void UnloadLoadedBundles() {}

} // namespace seams

namespace {
PhysicsManager gIdlePhysicsManager;
PhysicsManager* gPhysicsManager = &gIdlePhysicsManager;
} // namespace

PhysicsManager& GetPhysicsManager() { return *gPhysicsManager; }
void SetPhysicsManager(PhysicsManager* manager) {
    gPhysicsManager = manager ? manager : &gIdlePhysicsManager;
}
