/*
 * Tallies state changes and draw calls for one frame and works out the memory the screen buffers
 * take. ResetFrame clears only the tallies; the screen figures and the render texture byte total
 * carry over between frames.
 */
#include "gfx/GfxDeviceStats.h"

#include <cstring>

void GfxDeviceStats::StateStats::Reset() { std::memset(counters, 0, sizeof(counters)); }

void GfxDeviceStats::DrawStats::Reset() {
    calls = 0;
    triangles = 0;
    vertices = 0;
}

GfxDeviceStats::GfxDeviceStats() : m_RenderTextureBytes(0) {
    ResetFrame();
    SetScreenParams(64, 64, 4, 4, 4, 0);
}

void GfxDeviceStats::SetScreenParams(int width, int height, int backBytesPerPixel,
                                     int frontBytesPerPixel, int depthBytesPerPixel,
                                     int antiAliasing) {
    m_ScreenWidth = width;
    m_ScreenHeight = height;
    m_AntiAliasing = antiAliasing;
    // 0 and 1 both mean one sample. The front buffer is not multiplied: 64x64 at 4, 4, 4 bytes
    // gives 49152, with 4 samples 147456.
    const int samples = antiAliasing > 1 ? antiAliasing : 1;
    m_ScreenBytes =
        width * height * (frontBytesPerPixel + (backBytesPerPixel + depthBytesPerPixel) * samples);
}

void GfxDeviceStats::ResetFrame() {
    m_StateStats[0].Reset();
    m_StateStats[1].Reset();
    m_DrawStats.Reset();
}

void GfxDeviceStats::AddDrawCall(int triangles, int vertices) {
    ++m_DrawStats.calls;
    m_DrawStats.triangles += triangles;
    m_DrawStats.vertices += vertices;
}
