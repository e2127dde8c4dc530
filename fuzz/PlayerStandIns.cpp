// The performance meter is not part of a fuzz target: metering is off and presenting meters
// nothing.
#include "platform/wii/WiiPerformance.h"

WiiPerformanceMetrics::WiiPerformanceMetrics()
    : m_CpuLoad(0), m_GpuLoad1(0), m_GpuLoad0(0), m_FramesPerSecond(0), m_FrameStart(0), m_CpuTime(0),
      m_GpuCounter1(0), m_GpuCounter0(0) {}
void WiiPerformanceMetrics::BeginFrame(bool) {}
void WiiPerformanceMetrics::MarkCpuFree() {}
void WiiPerformanceMetrics::WaitGpu() {}
void WiiPerformanceMetrics::EndFrame(u32, u32) {}

// No remote speaker plays in a fuzz target: no channel reads a clip's data.
#include "audio/RemoteSpeakerContext.h"
void wii::StopRemoteAudioReading(const void*) {}

namespace wii {
WiiPerformanceMetrics WiiPerf;
bool WiiPerfEnabled() { return false; }
int GetTargetFramerateRatio() { return 1; }
void DrawPerformanceBars() {}
} // namespace wii

// No one-frame renderer is made in a fuzz target: clearing a list only empties it.
#include "camera/IntermediateRenderer.h"

void ClearIntermediateRendererList(std::vector<IntermediateRenderer*>& list, UInt32 first) {
    if (first < list.size())
        list.resize(first);
}

// No streamed sound is opened in a fuzz target: the audio frame has no streams to feed.
#include "audio/AudioManager.h"

namespace wii {
void StreamingSoundCallback() {}
} // namespace wii
