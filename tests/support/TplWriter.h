#pragma once
// Writes texture-palette files for tests, in the console's big-endian layout.
#include <sdk/types.h>

#include <cstdint>
#include <vector>

namespace testsupport {

struct TplImage {
    u16 width = 0;
    u16 height = 0;
    u32 format = 6; // GX_TF_RGBA8
    std::vector<u8> data; // texel data in the format's tiled layout
    u32 wrapS = 0, wrapT = 0, minFilter = 1, magFilter = 1;
    u8 minLod = 0, maxLod = 0;
};

// Header, image table, image headers, then each image's data 32-byte aligned.
std::vector<u8> WriteTpl(const std::vector<TplImage>& images);

// RGBA8 texels (rgba row by row from the top, 4 bytes each) in the tiled layout: 4x4 tiles of
// 16 (A, R) pairs followed by 16 (G, B) pairs.
std::vector<u8> EncodeRgba8(u16 width, u16 height, const std::vector<u8>& rgba);
// RGB565 texels (rgba as above, alpha ignored) in the tiled layout: 4x4 tiles of big-endian
// 16-bit words.
std::vector<u8> EncodeRgb565(u16 width, u16 height, const std::vector<u8>& rgba);
// RGB5A3 texels (GX format 5, the engine's native format 18) in the same tiled layout: an opaque
// texel (alpha 255) is 1:5:5:5, any other 0:3:4:4:4 (alpha in the top three bits).
std::vector<u8> EncodeRgb5a3(u16 width, u16 height, const std::vector<u8>& rgba);
// An RGBA8 image of one colour.
TplImage SolidRgba8(u16 width, u16 height, u8 r, u8 g, u8 b, u8 a);

} // namespace testsupport
