#pragma once
// Performance metering: CPU and graphics-processor load per frame and the optional bars drawn
// over each presented frame.
#include <sdk/os.h>

class WiiPerformanceMetrics {
public:
    WiiPerformanceMetrics();
    // Records the frame start; unless skipping, selects and clears the processor's counters.
    void BeginFrame(bool skipCounters);
    // The CPU's work for the frame is done.
    void MarkCpuFree();
    // Waits until the graphics processor is through the frame, then reads the counters.
    void WaitGpu();
    // Loads against the target frame time and bus cycles (a target of 0 counts as 1).
    void EndFrame(u32 targetMicroseconds, u32 targetCycles);

    float m_CpuLoad;
    float m_GpuLoad1;
    float m_GpuLoad0;
    float m_FramesPerSecond;
    OSTick m_FrameStart;
    u32 m_CpuTime; // microseconds
    u32 m_GpuCounter1;
    u32 m_GpuCounter0;
};

namespace wii {

extern WiiPerformanceMetrics WiiPerf;
extern bool s_EnableWiiPerf;
extern bool s_DisplayWiiPerfBars;
extern bool s_DisplayWiiMemoryBars;
extern int s_TargetFramerateRatio;

void EnableWiiPerf(bool enable);
void DisplayWiiPerfBars(bool display);
void DisplayWiiMemoryBars(bool display);
bool WiiPerfEnabled();
bool WiiPerfDisplaying();
bool WiiMemoryDisplaying();
// Values below 1 become 1.
void TargetFramerateRatio(int ratio);
int GetTargetFramerateRatio();

// Draws the enabled bars over the frame in the EFB (virtual-screen pixels, depth test off).
void DrawPerformanceBars();

} // namespace wii
