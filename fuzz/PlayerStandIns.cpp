// The player's start-up and its performance meter are not part of a fuzz target: no movie
// player is made and presenting meters nothing.
#include "platform/wii/VideoSeams.h"

WiiMoviePlayer* g_MoviePlayer = nullptr;

namespace video_seams {
bool MeteringEnabled() { return false; }
void DrawPerformanceBars() {}
void MarkCpuFree() {}
void WaitGpu() {}
void EndFrame(unsigned long, unsigned long) {}
void BeginFrame(bool) {}
int TargetFramerateRatio() { return 1; }
WiiMoviePlayer* CreateMoviePlayer() { return nullptr; }
} // namespace video_seams
