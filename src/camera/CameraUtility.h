#pragma once
// Screen rectangles between the engine's convention (y up from the bottom) and the device's
// (y down from the top). The camera utilities come with cameras; until then this is the one
// the render textures need.
class GfxDevice;

// While drawing to the screen (no render texture active), and, on a device that restricts the
// flip, only while the projection is inverted: y becomes window height - (y + height). The
// window is the render manager's (the screen's size without one).
void FlipScreenRectIfNeeded(const GfxDevice& device, int rect[4]);
