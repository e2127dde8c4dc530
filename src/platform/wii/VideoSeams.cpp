/*
 * Passes each metering call straight to the wii namespace and builds the movie player on request.
 * No state is kept and nothing is reordered, so the order in which the caller makes these calls is
 * the order the meter sees.
 */
#include "platform/wii/VideoSeams.h"

#include "audio/WiiMoviePlayer.h"
#include "platform/wii/WiiPerformance.h"

namespace video_seams {

bool MeteringEnabled() { return wii::WiiPerfEnabled(); }
void DrawPerformanceBars() { wii::DrawPerformanceBars(); }
void MarkCpuFree() { wii::WiiPerf.MarkCpuFree(); }
void WaitGpu() { wii::WiiPerf.WaitGpu(); }
void EndFrame(unsigned long targetMicroseconds, unsigned long targetBusCycles) {
    wii::WiiPerf.EndFrame(u32(targetMicroseconds), u32(targetBusCycles));
}
void BeginFrame(bool skipCounters) { wii::WiiPerf.BeginFrame(skipCounters); }
int TargetFramerateRatio() { return wii::GetTargetFramerateRatio(); }
// The one movie player, made when video starts.
WiiMoviePlayer* CreateMoviePlayer() { return new WiiMoviePlayer(); }

} // namespace video_seams
