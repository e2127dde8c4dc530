#include "gfx/DXTDecompression.h"

#include "core/Endian.h"

#include <cstring>
#include <type_traits>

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

// DXT3: four rows of 16-bit little-endian words of 4-bit alphas, leftmost pixel in the low
// nibble; a is widened by a * 17.
struct DecodeAlphaExplicit {
    const UInt8* block;
    UInt32 Row(int y) const { return ReadLE16(block + 2 * y); }
    static UInt8 Next(UInt32& row) {
        UInt8 a = UInt8((row & 0xF) * 17);
        row >>= 4;
        return a;
    }
};

UInt32 GetByteSwap32(const UInt8* p) { return ReadLE32(p); }

// DXT5: two end alphas and a table of six or eight between them; 16 three-bit indices in two
// 24-bit little-endian groups, two rows of four pixels each, first pixel in the lowest bits.
struct DecodeAlpha3BitLinear {
    UInt8 table[8];
    UInt32 groups[2];
    explicit DecodeAlpha3BitLinear(const UInt8* block) {
        UInt32 a0 = block[0], a1 = block[1];
        table[0] = UInt8(a0);
        table[1] = UInt8(a1);
        if (a0 > a1) {
            for (UInt32 k = 1; k <= 6; ++k)
                table[1 + k] = UInt8(((7 - k) * a0 + k * a1) / 7);
        } else {
            for (UInt32 k = 1; k <= 4; ++k)
                table[1 + k] = UInt8(((5 - k) * a0 + k * a1) / 5);
            table[6] = 0;
            table[7] = 255;
        }
        groups[0] = GetByteSwap32(block + 2) & 0xFFFFFF;
        groups[1] = GetByteSwap32(block + 5) & 0xFFFFFF;
    }
    UInt32 Row(int y) const { return groups[y >> 1] >> (12 * (y & 1)); }
    UInt8 Next(UInt32& row) const {
        UInt8 a = table[row & 7];
        row >>= 3;
        return a;
    }
};

// DXT1 keeps the palette's alpha.
struct NoAlpha {};

// Writes the cols x rows part of a block that lies inside the destination: each pixel takes the
// colour its 2-bit index names (a row's leftmost pixel in the low bits), then its own alpha
// when the format has one.
template <class Alpha>
void DecodeColorBlock(const UInt8* block, const Alpha& alpha, UInt8* destination, size_t stride,
                      int cols, int rows) {
    constexpr bool dxt1 = std::is_same_v<Alpha, NoAlpha>;
    UInt8 colors[4][4];
    GetColorBlockColors(block, colors, dxt1);
    for (int y = 0; y < rows; ++y, destination += stride) {
        UInt32 row = block[4 + y];
        UInt32 alphas = 0;
        if constexpr (!dxt1)
            alphas = alpha.Row(y);
        for (int x = 0; x < cols; ++x, row >>= 2) {
            // Built in a local and stored as one 4-byte write.
            UInt8 pixel[4];
            memcpy(pixel, colors[row & 3], 4);
            if constexpr (!dxt1)
                pixel[3] = alpha.Next(alphas);
            memcpy(destination + 4 * x, pixel, 4);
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
            // A block's alphas live on the stack, so decoding is re-entrant.
            if constexpr (Format == kTexFormatDXT1)
                DecodeColorBlock(block, NoAlpha(), out, stride, cols, rows);
            else if constexpr (Format == kTexFormatDXT3)
                DecodeColorBlock(block + 8, DecodeAlphaExplicit{block}, out, stride, cols, rows);
            else
                DecodeColorBlock(block + 8, DecodeAlpha3BitLinear(block), out, stride, cols, rows);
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
