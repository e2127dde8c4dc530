#pragma once
// What presenting a frame asks of parts built elsewhere: the performance meter (forwarded to
// the console's metering) and the movie player (none until movies exist).
class WiiMoviePlayer;

namespace video_seams {

bool MeteringEnabled();
void DrawPerformanceBars();
void MarkCpuFree();
void WaitGpu();
void EndFrame(unsigned long targetMicroseconds, unsigned long targetBusCycles);
void BeginFrame(bool skipCounters);
int TargetFramerateRatio();
// The movie player, or null when it cannot be had.
WiiMoviePlayer* CreateMoviePlayer();

} // namespace video_seams
