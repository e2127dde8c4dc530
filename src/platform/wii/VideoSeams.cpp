#include "platform/wii/VideoSeams.h"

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
