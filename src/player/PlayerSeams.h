#pragma once
// Services that the frame loop, level loading and world teardown call in parts of the player
// that are built elsewhere: the graphics device, scene rendering, audio and movies, the script
// runtime, input and the screen, the disc-error and loading screens, and resource bundles.
// Each entry does nothing (or answers the idle value) until its service is connected here.
#include <string>
#include <vector>

namespace seams {

// ---- Graphics device ----
bool GfxDeviceBeginFrame();    // true: the frame may be rendered
void GfxDeviceEndFrame();
void GfxDevicePresentFrame();  // presents the frame rendered in the previous pass
void GfxDeviceStatsResetFrame();
void GfxDeviceInvalidateState();
void RenderBufferManagerGarbageCollect();
void RenderTextureReleaseAll();

// ---- Scene rendering ----
void RenderOffscreenCameras();
void RenderCameras();
void SceneClearIntermediateRenderers();
void CullerFlushAll();
void ImageFiltersSetRender2TextureRequired(bool required);

// ---- Audio and movies ----
void AudioManagerFixedUpdate();
void AudioManagerUpdate();
void MoviePlayerDrawFrame(); // only while a movie player exists

// ---- Script runtime ----
void SendMouseEvents();      // the managed "SendMouseEvents.DoSendMouseEvents"
void CollectScriptHeap();    // a full collection of the script runtime's heap, once it runs

// ---- Input and screen ----
void InputManagerProcessInput();
void InputManagerInputEndFrame();
void ResetInput();
void GetMousePosition(float* x, float* y);
void GetScreenSize(float* width, float* height);
void SetMouseInsideWindow(bool inside);
void ReapplyShowCursor();

// ---- Disc-error and loading screens ----
void DiscErrorProcessing(bool begin);
void DiscErrorDisplay(int driveStatus);
void DiscErrorReadCycle(int driveStatus, bool announced);
void ProcessLoadingScreen(bool forceStart);
void EndLoadingScreen();

// ---- Resource bundles ----
bool BundlesEnabled();
const std::vector<unsigned>& AvailableBundles(); // bundle masks by level index
void LoadBundles(const std::string& prefix, unsigned mask, int referrerKind);
void UnloadLoadedBundles();

} // namespace seams
