#pragma once
// Small helpers of the image tests: byte fixtures written as hex text, random pixels.
#include "gfx/prcore/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace gfxtest {

// Kit layouts the tests blit between; masks red, green, blue (or intensity), alpha.
const prcore::uint32 kInteger = prcore::PIXELFORMAT_INTEGER;
inline const prcore::PixelFormat kRGB332(8, 0xE0, 0x1C, 0x03, 0, kInteger);
inline const prcore::PixelFormat kRGB565(16, 0xF800, 0x07E0, 0x001F, 0, kInteger);
inline const prcore::PixelFormat kRGB888(24, 0xFF0000, 0xFF00, 0xFF, 0, kInteger);
inline const prcore::PixelFormat kARGB1555(16, 0x7C00, 0x03E0, 0x001F, 0x8000, kInteger);
inline const prcore::PixelFormat kARGB4444(16, 0x0F00, 0x00F0, 0x000F, 0xF000, kInteger);
inline const prcore::PixelFormat kARGB8888(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, kInteger);
inline const prcore::PixelFormat kRGBA8888(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF, kInteger);
inline const prcore::PixelFormat kBGR888(24, 0xFF, 0xFF00, 0xFF0000, 0, kInteger);
inline const prcore::PixelFormat kIntensity8(8, 0xFF, 0, kInteger);
inline const prcore::PixelFormat kAlpha8(8, 0, 0xFF, kInteger);

// Compares bytes with a fixture of hex pairs; "--" marks a byte whose content is not defined
// (tile padding). Spaces and '|' only separate groups.
::testing::AssertionResult BytesMatch(const uint8_t* actual, const char* fixture);

std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed);

// A copy of the bytes with every 16-bit unit's two bytes exchanged.
std::vector<uint8_t> SwapPairs(const std::vector<uint8_t>& bytes);

} // namespace gfxtest
