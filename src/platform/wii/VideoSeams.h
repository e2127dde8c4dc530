#pragma once
// What presenting a frame asks of parts built elsewhere: the performance meter and the movie
// player. Each entry does nothing (metering off, no movie player) until connected here.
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
