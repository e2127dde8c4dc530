/*
 * Times each frame and turns the figures into loads from 0 to 1, which can be drawn as bars beside
 * the use of the two memory heaps. BeginFrame stores the start tick that MarkCpuFree and EndFrame
 * measure from, so it comes first; EndFrame comes last because it divides the CPU time and GPU
 * counters gathered before it by the frame's targets. DrawPerformanceBars shows the loads of the
 * latest EndFrame on WiiPerf, but asks for the memory figures as it draws.
 */
#include "platform/wii/WiiPerformance.h"

#include "platform/wii/WiiDeviceContext.h"
#include "platform/wii/WiiMemory.h"
#include "scripting/ConsoleSupport.h"

#include <sdk/gx.h>

#include <cmath>

namespace {

const u16 kDrawSyncToken = 0xB0BA;

// Bars end at y = 380; full load is 300 pixels.
const float kBarBottom = 380.0f;
const float kBarFull = 300.0f;

const GXColor kWhite = {255, 255, 255, 255};
const GXColor kRed = {255, 0, 0, 255};
const GXColor kDarkCyan = {0x80, 0x80, 0xFF, 0xFF};
const GXColor kDarkRed = {0xC0, 0x10, 0x10, 0xFF};
const GXColor kGreen1 = {0x50, 0xFF, 0x50, 0xFF};
const GXColor kGreen2 = {0x8C, 0xFF, 0x8C, 0xFF};
const GXColor kWhiteTransparent = {255, 255, 255, 0x40};

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// The bars are laid out in virtual-screen pixels; the bar routine draws in the pixels of the
// current viewport.
void DrawVirtualBar(float x, float y, float width, float height, const GXColor& colour) {
    f32 viewport[6];
    GXGetViewportv(viewport);
    const float sx = viewport[2] / static_cast<float>(wii::vscr_width);
    const float sy = viewport[3] / static_cast<float>(wii::vscr_height);
    // Both edges are rounded, not the size, so two bars that share an edge meet without a gap or
    // overlap at any scale.
    const int x0 = static_cast<int>(std::lround(viewport[0] + x * sx));
    const int y0 = static_cast<int>(std::lround(viewport[1] + y * sy));
    const int x1 = static_cast<int>(std::lround(viewport[0] + (x + width) * sx));
    const int y1 = static_cast<int>(std::lround(viewport[1] + (y + height) * sy));
    // A bar that rounds to no pixels, such as one for a load of 0, is skipped.
    if (x1 > x0 && y1 > y0)
        rvlaux::DrawBar(x0, y0, x1 - x0, y1 - y0, colour);
}

// Bars grow upwards from the fixed bottom: a load of 0.5 is 150 high and runs from y = 230 to 380.
void Bar(float x, float load, const GXColor& colour) {
    float h = kBarFull * Clamp01(load);
    DrawVirtualBar(x, kBarBottom - h, 4.0f, h, colour);
}

// An empty whole gives 0 instead of a division by zero. The division is done in double because a
// float cannot hold every byte count above 16777216.
float Fraction(unsigned long part, unsigned long whole) {
    return whole ? static_cast<float>(static_cast<double>(part) / static_cast<double>(whole)) : 0.0f;
}

} // namespace

WiiPerformanceMetrics::WiiPerformanceMetrics()
    : m_CpuLoad(0.0f),
      m_GpuLoad1(0.0f),
      m_GpuLoad0(0.0f),
      m_FramesPerSecond(0.0f),
      m_FrameStart(0),
      m_CpuTime(1),
      m_GpuCounter1(1),
      m_GpuCounter0(0) {}

void WiiPerformanceMetrics::BeginFrame(bool skipCounters) {
    m_FrameStart = OSGetTick();
    if (!skipCounters) {
        // Clearing here keeps earlier work out of this frame's counts; with skipCounters the
        // metric choice and the running counts stay as they are.
        GXSetGPMetric(3, 21);
        GXClearGPMetric();
    }
}

void WiiPerformanceMetrics::MarkCpuFree() {
    // The difference goes through u32 before widening, so a long one is not taken as negative. It
    // also survives the tick counter wrapping: from 0xFFFFFFF0 to 0x10 is 32 ticks.
    m_CpuTime = static_cast<u32>(OSTicksToMicroseconds(static_cast<OSTime>(
        static_cast<u32>(OSDiffTick(OSGetTick(), m_FrameStart)))));
}

void WiiPerformanceMetrics::WaitGpu() {
    GXSetDrawSync(kDrawSyncToken);
    while (GXReadDrawSync() != kDrawSyncToken) {
    }
    GXReadGPMetric(&m_GpuCounter0, &m_GpuCounter1);
}

void WiiPerformanceMetrics::EndFrame(u32 targetMicroseconds, u32 targetCycles) {
    u32 elapsed = static_cast<u32>(OSTicksToMicroseconds(static_cast<OSTime>(
        static_cast<u32>(OSDiffTick(OSGetTick(), m_FrameStart)))));
    // A frame shorter than a microsecond counts as one, as a target of 0 does.
    if (elapsed == 0)
        elapsed = 1;
    if (targetMicroseconds == 0)
        targetMicroseconds = 1;
    if (targetCycles == 0)
        targetCycles = 1;
    m_FramesPerSecond = 1000000.0f / static_cast<float>(elapsed);
    // With a target of 16667 microseconds, 8333 of CPU time gives a load of about 0.5, and 20000
    // is cut to 1.
    m_CpuLoad = Clamp01(static_cast<float>(m_CpuTime) / static_cast<float>(targetMicroseconds));
    m_GpuLoad0 = Clamp01(static_cast<float>(m_GpuCounter0) / static_cast<float>(targetCycles));
    m_GpuLoad1 = Clamp01(static_cast<float>(m_GpuCounter1) / static_cast<float>(targetCycles));
}

namespace wii {

WiiPerformanceMetrics WiiPerf;
bool s_EnableWiiPerf = false;
bool s_DisplayWiiPerfBars = false;
bool s_DisplayWiiMemoryBars = false;
int s_TargetFramerateRatio = 1;

void EnableWiiPerf(bool enable) { s_EnableWiiPerf = enable; }
void DisplayWiiPerfBars(bool display) { s_DisplayWiiPerfBars = display; }
void DisplayWiiMemoryBars(bool display) { s_DisplayWiiMemoryBars = display; }
bool WiiPerfEnabled() { return s_EnableWiiPerf; }
bool WiiPerfDisplaying() { return s_DisplayWiiPerfBars; }
bool WiiMemoryDisplaying() { return s_DisplayWiiMemoryBars; }
void TargetFramerateRatio(int ratio) { s_TargetFramerateRatio = ratio < 1 ? 1 : ratio; }
int GetTargetFramerateRatio() { return s_TargetFramerateRatio; }

void DrawPerformanceBars() {
    if (!s_DisplayWiiPerfBars && !s_DisplayWiiMemoryBars)
        return;
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    if (s_DisplayWiiPerfBars) {
        // The line marks full load: it spans all four columns, x = 600 to 628, just above y = 80,
        // where a full bar ends.
        DrawVirtualBar(600.0f, 78.0f, 28.0f, 1.0f, kWhite);
        Bar(600.0f, WiiPerf.m_CpuLoad, kDarkCyan);
        float load1 = Clamp01(WiiPerf.m_GpuLoad1), load0 = Clamp01(WiiPerf.m_GpuLoad0);
        Bar(608.0f, load0, kDarkRed);
        // Only the part of load1 beyond load0 is drawn, on top of the dark bar. With 0.4 and 0.7,
        // dark red covers y = 260 to 380 and red 170 to 260.
        if (load1 > load0)
            DrawVirtualBar(608.0f, kBarBottom - kBarFull * load1, 4.0f,
                            kBarFull * (load1 - load0), kRed);
    }
    if (s_DisplayWiiMemoryBars) {
        Bar(616.0f, Fraction(GetMem1Allocated(), GetMem1Total()), kGreen1);
        Bar(624.0f, Fraction(GetMem2Allocated(), GetMem2Total()), kGreen2);
        // The script heap lives in MEM2: its size from the column's top, its use inside it.
        float heap = kBarFull * Fraction(GetGCMemoryMax(), GetMem2Total());
        // If the script heap is a quarter of MEM2, heap is 75 and this line sits at y = 154, the
        // end of the heap's stretch. Half of it in use then fills 37.5 pixels down from y = 80.
        DrawVirtualBar(624.0f, 79.0f + heap, 4.0f, 1.0f, kWhiteTransparent);
        DrawVirtualBar(624.0f, 80.0f, 4.0f, heap * Fraction(GetGCMemoryUsage(), GetGCMemoryMax()),
                        kGreen2);
    }
}

} // namespace wii
