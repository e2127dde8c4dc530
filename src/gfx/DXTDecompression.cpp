#include "gfx/DXTDecompression.h"

#include "core/Endian.h"

#include <cstring>

namespace {

// Colours 0 and 1 expanded from 5:6:5 by bit replication, 2 and 3 between them. A DXT1 block
// whose colour 0 is not above colour 1 has a three-colour palette and transparent black; the
// colour blocks of DXT3 and DXT5 always have four colours.
void GetColorBlockColors(const UInt8* block, UInt8 colors[4][4], bool dxt1) {
    UInt32 c[2] = {ReadLE16(block), ReadLE16(block + 2)};
    for (int i = 0; i < 2; ++i) {
        UInt32 r = c[i] >> 11, g = (c[i] >> 5) & 0x3F, b = c[i] & 0x1F;
        colors[i][0] = UInt8(r << 3 | r >> 2);
        colors[i][1] = UInt8(g << 2 | g >> 4);
        colors[i][2] = UInt8(b << 3 | b >> 2);
        colors[i][3] = 255;
    }
    if (c[0] > c[1] || !dxt1) {
        for (int k = 0; k < 3; ++k) {
            colors[2][k] = UInt8((2 * colors[0][k] + colors[1][k]) / 3);
            colors[3][k] = UInt8((colors[0][k] + 2 * colors[1][k]) / 3);
        }
        colors[2][3] = colors[3][3] = 255;
    } else {
        for (int k = 0; k < 3; ++k)
            colors[2][k] = UInt8((colors[0][k] + colors[1][k]) >> 1);
        colors[2][3] = 255;
        memset(colors[3], 0, 4);
    }
}

// Four rows of 16-bit little-endian words of 4-bit alphas, leftmost pixel in the low nibble.
void DecodeAlphaExplicit(const UInt8* block, UInt8 alphas[16]) {
    for (int y = 0; y < 4; ++y) {
        UInt32 row = ReadLE16(block + 2 * y);
        for (int x = 0; x < 4; ++x, row >>= 4)
            alphas[y * 4 + x] = UInt8((row & 0xF) * 17);
    }
}

UInt32 GetByteSwap32(const UInt8* p) { return ReadLE32(p); }

// Two end alphas and 16 three-bit indices in two 24-bit little-endian groups.
void DecodeAlpha3BitLinear(const UInt8* block, UInt8 alphas[16]) {
    UInt32 table[8];
    table[0] = block[0];
    table[1] = block[1];
    if (table[0] > table[1]) {
        for (int k = 1; k <= 6; ++k)
            table[1 + k] = ((7 - k) * table[0] + k * table[1]) / 7;
    } else {
        for (int k = 1; k <= 4; ++k)
            table[1 + k] = ((5 - k) * table[0] + k * table[1]) / 5;
        table[6] = 0;
        table[7] = 255;
    }
    for (int g = 0; g < 2; ++g) {
        UInt32 indices = GetByteSwap32(block + 2 + 3 * g) & 0xFFFFFF;
        for (int i = 0; i < 8; ++i, indices >>= 3)
            alphas[8 * g + i] = UInt8(table[indices & 7]);
    }
}

// Writes the cols x rows part of a block that lies inside the destination: each pixel takes the
// colour its 2-bit index names (a row's leftmost pixel in the low bits), then its own alpha
// when the format has one.
template <bool Alpha>
void DecodeColorBlock(const UInt8* block, const UInt8 colors[4][4], const UInt8* alphas,
                      UInt8* destination, size_t stride, int cols, int rows) {
    for (int y = 0; y < rows; ++y, destination += stride) {
        UInt32 row = block[4 + y];
        for (int x = 0; x < cols; ++x, row >>= 2) {
            UInt8* p = destination + 4 * x;
            const UInt8* c = colors[row & 3];
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
            p[3] = Alpha ? alphas[4 * y + x] : c[3];
        }
    }
}

template <TextureFormat Format>
void DecompressBlocks(int bx, int by, int dw, int dh, const UInt8* source, UInt8* destination) {
    const int blockBytes = Format == kTexFormatDXT1 ? 8 : 16;
    const size_t stride = size_t(dw) * 4;
    for (int i = 0; i < by && 4 * i < dh; ++i) {
        const UInt8* block = source + size_t(i) * size_t(bx) * blockBytes;
        const int rows = dh - 4 * i < 4 ? dh - 4 * i : 4;
        for (int j = 0; j < bx && 4 * j < dw; ++j, block += blockBytes) {
            const int cols = dw - 4 * j < 4 ? dw - 4 * j : 4;
            UInt8* out = destination + size_t(4 * i) * stride + size_t(4 * j) * 4;
            UInt8 colors[4][4];
            if constexpr (Format == kTexFormatDXT1) {
                GetColorBlockColors(block, colors, true);
                DecodeColorBlock<false>(block, colors, nullptr, out, stride, cols, rows);
            } else {
                // The alphas of one block live on the stack, so decoding is re-entrant.
                UInt8 alphas[16];
                if constexpr (Format == kTexFormatDXT3)
                    DecodeAlphaExplicit(block, alphas);
                else
                    DecodeAlpha3BitLinear(block, alphas);
                GetColorBlockColors(block + 8, colors, false);
                DecodeColorBlock<true>(block + 8, colors, alphas, out, stride, cols, rows);
            }
        }
    }
}

void DecompressDXT1(int bx, int by, int dw, int dh, const UInt8* source, UInt8* destination) {
    DecompressBlocks<kTexFormatDXT1>(bx, by, dw, dh, source, destination);
}
void DecompressDXT3(int bx, int by, int dw, int dh, const UInt8* source, UInt8* destination) {
    DecompressBlocks<kTexFormatDXT3>(bx, by, dw, dh, source, destination);
}
void DecompressDXT5(int bx, int by, int dw, int dh, const UInt8* source, UInt8* destination) {
    DecompressBlocks<kTexFormatDXT5>(bx, by, dw, dh, source, destination);
}

} // namespace

void DecompressDXT(TextureFormat format, int width, int height, const UInt8* source,
                   int destinationWidth, int destinationHeight, UInt8* destination) {
    if (width <= 0 || height <= 0 || destinationWidth <= 0 || destinationHeight <= 0 || !source ||
        !destination)
        return;
    int bx = int((unsigned(width) + 3) / 4), by = int((unsigned(height) + 3) / 4);
    switch (format) {
    case kTexFormatDXT1:
        DecompressDXT1(bx, by, destinationWidth, destinationHeight, source, destination);
        break;
    case kTexFormatDXT3:
        DecompressDXT3(bx, by, destinationWidth, destinationHeight, source, destination);
        break;
    case kTexFormatDXT5:
        DecompressDXT5(bx, by, destinationWidth, destinationHeight, source, destination);
        break;
    }
}
