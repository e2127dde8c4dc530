#pragma once
// Conversions of screen-space geometry (the GUI's and that of the text layouts it draws through)
// that saturate instead of overflowing: script and immediate-mode rectangles can carry any float.
#include "core/Types.h"

#include <algorithm>

// value times scale, truncated toward zero into SInt16, clamped to its range; NaN gives 0.
inline SInt16 SaturatedFixed16(float value, float scale) {
    const float x = value * scale;
    if (!(x == x))
        return 0;
    return SInt16(std::clamp(x, -32768.0f, 32767.0f));
}

// Nearest integer, halves away from zero, clamped to the int range; NaN gives 0.
inline int SaturatedRoundfToInt(float x) {
    if (!(x == x))
        return 0;
    // 2147483520 is the largest float below 2^31.
    if (x >= 2147483520.0f)
        return 2147483647;
    if (x <= -2147483520.0f)
        return -2147483647 - 1;
    return x > 0.0f ? int(x + 0.5f) : -int(0.5f - x);
}
