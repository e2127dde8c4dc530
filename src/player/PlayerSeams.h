#pragma once
// Services that the frame loop, level loading and world teardown call in parts of the player
// that are built elsewhere: the graphics device, scene rendering, audio and movies, the script
// runtime and the screen manager.
// Each entry does nothing (or answers the idle value) until its service is connected here.
namespace seams {

// ---- Graphics device ----
bool GfxDeviceBeginFrame();    // true: the frame may be rendered
void GfxDeviceEndFrame();
void GfxDevicePresentFrame();  // presents the frame rendered in the previous pass
void GfxDeviceStatsResetFrame();
void GfxDeviceInvalidateState();

// ---- Scene rendering ----
void CullerFlushAll();

// ---- Movies ----
void MoviePlayerDrawFrame(); // only while a movie player exists

// ---- Script runtime ----
void SendMouseEvents();      // the managed "SendMouseEvents.DoSendMouseEvents"
void CollectScriptHeap();    // a full collection of the script runtime's heap, once it runs

// ---- Screen manager ----
void GetScreenSize(float* width, float* height);
void SetMouseInsideWindow(bool inside);
void ReapplyShowCursor();

} // namespace seams

// The end of the loading screen: the platform's screens define it; until then a weak empty one
// stands.
namespace wii {
void EndLoadingScreen();
}
