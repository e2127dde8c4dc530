#pragma once
// Conversion of engine images into the console's tiled GX texture formats, and back for RGB5A3.
#include "core/Types.h"
#include "gfx/TextureFormat.h"

namespace wii {

// Writes one GX level of the image into destination, which holds GetGxTextureSize(gxFormat,
// width, height) bytes. Source rows are tightly packed (DXT1: rows of 8-byte blocks). The
// padded size is the size rounded to the format's tiles (or the plain size). swap writes every
// 16-bit unit with its bytes exchanged. Pairs without a converter get the error pattern:
// 32-byte blocks of 0xFF and 0x80 in turn. True when the image was converted; false, and
// nothing written, for no size at all or one that no heap could hold (logged).
bool ConvertImage(bool swap, UInt8* destination, const UInt8* source, int gxFormat,
                  TextureFormat sourceFormat, int width, int height, int paddedWidth,
                  int paddedHeight);

// Decodes a GX RGB5A3 level to bytes R, G, B, A at its padded size (rows of the padded width).
// False, and nothing written, for any other format.
bool UnpackImage(const UInt8* data, int gxFormat, int width, int height, UInt8* destination);

// Writes the level turned upside down, in the same format, into destination. False, with the
// error pattern written, when the format cannot be decoded or memory runs out (and, as for
// ConvertImage, with nothing written for an impossible size).
bool FlipImageVertically(const UInt8* data, int gxFormat, int width, int height,
                         UInt8* destination);

} // namespace wii
