#pragma once
// Engine colours (floats, nominally 0 to 1) as the graphics processor takes them.
#include "core/math/FloatConversion.h"

#include <sdk/gx.h>

namespace wii {

inline GXColor makeGxColor(float r, float g, float b, float a) {
    GXColor c = {FastNormalizedToByte(r), FastNormalizedToByte(g), FastNormalizedToByte(b),
                 FastNormalizedToByte(a)};
    return c;
}
inline GXColor makeGxColor(const float rgba[4]) {
    return makeGxColor(rgba[0], rgba[1], rgba[2], rgba[3]);
}
// The same bytes in one word, red in the top byte.
inline u32 makeUIntRGBAColor(float r, float g, float b, float a) {
    return (u32(FastNormalizedToByte(r)) << 24) | (u32(FastNormalizedToByte(g)) << 16) |
           (u32(FastNormalizedToByte(b)) << 8) | u32(FastNormalizedToByte(a));
}

} // namespace wii
