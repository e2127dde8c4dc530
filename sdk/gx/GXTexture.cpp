// Texture formats of the graphics processor: buffer sizes and texel decoding of the tiled,
// big-endian texture layouts.
#include "gx/GXInternal.h"

#include "sdk/gx.h"
#include "sdk/gxtexdecode.h"

#include <stdint.h>

namespace {

// Sizes tiled texture data and turns its texels into 8-bit RGBA. GetLayout gives a format's tile
// shape; the size calls add up whole tiles level by level, while the two host decoders walk or
// index the tiles of the first level. Both decoders share the same per-format routines, so a texel
// comes out alike from either. No state is kept between calls, and a format without a layout is
// turned away before its data is read.
struct TexLayout {
    u32 tileW, tileH; // texels per tile, both powers of two
    u32 tileBytes;
};

// Returns false and leaves the layout unset for a format not listed, so callers check the result
// before using it.
bool GetLayout(u32 format, TexLayout& layout) {
    switch (format) {
    case GX_TF_I4:
    case GX_TF_CMPR:
        layout = TexLayout{8, 8, 32};
        return true;
    case GX_TF_I8:
    case GX_TF_IA4:
        layout = TexLayout{8, 4, 32};
        return true;
    case GX_TF_IA8:
    case GX_TF_RGB565:
    case GX_TF_RGB5A3:
        layout = TexLayout{4, 4, 32};
        return true;
    case GX_TF_RGBA8:
        layout = TexLayout{4, 4, 64};
        return true;
    default:
        return false;
    }
}

// Rounds both sides up to whole tiles: a 10 x 10 I8 level is 2 x 3 tiles, 192 bytes. The sum is
// 64-bit because one 65535 x 65535 RGBA8 level already takes 2^34 bytes.
u64 LevelBytes(const TexLayout& layout, u32 width, u32 height) {
    u64 tilesX = (width + layout.tileW - 1) / layout.tileW;
    u64 tilesY = (height + layout.tileH - 1) / layout.tileH;
    return tilesX * tilesY * layout.tileBytes;
}

inline u32 BE16(const u8* p) { return u32(p[0]) << 8 | p[1]; }

// The value's top bits are repeated below it, so zero stays 0 and the largest value reaches 255:
// Expand3(5) is 160 | 20 | 2 = 182. Callers mask the value to its width first.
inline u8 Expand3(u32 v) { return u8(v << 5 | v << 2 | v >> 1); }
inline u8 Expand4(u32 v) { return u8(v << 4 | v); }
inline u8 Expand5(u32 v) { return u8(v << 3 | v >> 2); }
inline u8 Expand6(u32 v) { return u8(v << 2 | v >> 4); }

inline void Set(GXColor& c, u32 r, u32 g, u32 b, u32 a) {
    c.r = u8(r);
    c.g = u8(g);
    c.b = u8(b);
    c.a = u8(a);
}

void DecodeRGB565(u32 v, GXColor& c) {
    Set(c, Expand5(v >> 11), Expand6((v >> 5) & 0x3F), Expand5(v & 0x1F), 255);
}

// The top bit picks the layout per texel: set means opaque with five bits a channel, clear means
// three bits of alpha and four a channel. 0x7F00 is opaque red, since its alpha bits are 7.
void DecodeRGB5A3(u32 v, GXColor& c) {
    if (v & 0x8000)
        Set(c, Expand5((v >> 10) & 0x1F), Expand5((v >> 5) & 0x1F), Expand5(v & 0x1F), 255);
    else
        Set(c, Expand4((v >> 8) & 0xF), Expand4((v >> 4) & 0xF), Expand4(v & 0xF),
            Expand3((v >> 12) & 7));
}

// A compressed 4x4 block: two RGB565 colours, then one index byte per row, leftmost texel in
// the top two bits. The second pair of palette entries follows the order of the two colours.
void CompressedPalette(const u8* block, GXColor palette[4]) {
    u32 c0 = BE16(block), c1 = BE16(block + 2);
    GXColor& e0 = palette[0];
    GXColor& e1 = palette[1];
    DecodeRGB565(c0, e0);
    DecodeRGB565(c1, e1);
    // The packed 16-bit values are compared, not the expanded colours. Equal colours take the
    // second branch, so index 3 is then transparent.
    if (c0 > c1) {
        Set(palette[2], (2 * e0.r + e1.r) / 3, (2 * e0.g + e1.g) / 3, (2 * e0.b + e1.b) / 3, 255);
        Set(palette[3], (e0.r + 2 * e1.r) / 3, (e0.g + 2 * e1.g) / 3, (e0.b + 2 * e1.b) / 3, 255);
    } else {
        Set(palette[2], (e0.r + e1.r) / 2, (e0.g + e1.g) / 2, (e0.b + e1.b) / 2, 255);
        Set(palette[3], 0, 0, 0, 0);
    }
}

// The index bytes follow the four colour bytes. A row byte of 0x1B (00 01 10 11) gives indices 0,
// 1, 2, 3 from left to right.
inline u32 CompressedIndex(const u8* block, u32 x, u32 y) {
    return (block[4 + y] >> (6 - 2 * x)) & 3;
}

void DecodeCompressedTexel(const u8* block, u32 x, u32 y, GXColor& c) {
    GXColor palette[4];
    CompressedPalette(block, palette);
    c = palette[CompressedIndex(block, x, y)];
}

// (x, y) inside the tile at 'tile'.
void DecodeInTile(u32 format, const u8* tile, u32 x, u32 y, GXColor& c) {
    // A format without a case leaves c unwritten; the callers have passed it through GetLayout
    // first.
    switch (format) {
    case GX_TF_I4: {
        u8 b = tile[y * 4 + x / 2];
        u8 i = Expand4((x & 1) ? b & 0xF : b >> 4);
        Set(c, i, i, i, i);
        return;
    }
    case GX_TF_I8: {
        u8 i = tile[y * 8 + x];
        Set(c, i, i, i, i);
        return;
    }
    case GX_TF_IA4: {
        u8 b = tile[y * 8 + x];
        u8 i = Expand4(b & 0xF);
        Set(c, i, i, i, Expand4(b >> 4));
        return;
    }
    case GX_TF_IA8: {
        const u8* t = tile + (y * 4 + x) * 2;
        Set(c, t[1], t[1], t[1], t[0]);
        return;
    }
    case GX_TF_RGB565:
        DecodeRGB565(BE16(tile + (y * 4 + x) * 2), c);
        return;
    case GX_TF_RGB5A3:
        DecodeRGB5A3(BE16(tile + (y * 4 + x) * 2), c);
        return;
    case GX_TF_RGBA8: {
        // The tile's first 32 bytes hold alpha and red pairs, the next 32 green and blue, so a
        // texel's green lies 32 bytes after its alpha.
        const u8* ar = tile + (y * 4 + x) * 2;
        Set(c, ar[1], ar[32], ar[33], ar[0]);
        return;
    }
    case GX_TF_CMPR:
        // The tile is four 8-byte blocks, two across and two down: texel (5, 6) is in block 3, at
        // byte 24, as its texel (1, 2).
        DecodeCompressedTexel(tile + ((y / 4) * 2 + x / 4) * 8, x % 4, y % 4, c);
        return;
    }
}

} // namespace

namespace sdk::gx {

bool CanSample(u32 format) {
    TexLayout layout;
    return GetLayout(format, layout);
}

// Counts the levels from the full size down to 1 x 1 by the longer side, cut short by maxLod: 64 x
// 16 has 7, and a maxLod of 2.5 keeps 4 of them.
u32 ChainLevels(u16 width, u16 height, u8 mipmap, f32 maxLod) {
    if (!mipmap)
        return 1;
    u32 full = 1;
    for (u32 side = width > height ? width : height; side > 1; side /= 2)
        ++full;
    // A fractional maximum still reaches the level above it (blended mip filters).
    const f32 top = maxLod > 0.0f ? maxLod : 0.0f;
    // Testing against full first keeps a huge maxLod out of the conversion to u32, which could not
    // hold it.
    const u32 wanted = top >= f32(full) ? full : u32(top) + (f32(u32(top)) < top ? 2 : 1);
    return wanted < full ? wanted : full;
}

u32 ChainBytes(u16 width, u16 height, u32 format, u8 mipmap, f32 maxLod) {
    return GXGetTexBufferSize(width, height, format, mipmap ? GX_TRUE : GX_FALSE,
                              u8(ChainLevels(width, height, mipmap, maxLod)));
}

} // namespace sdk::gx

extern "C" {

// max_lod is used as a number of levels, not as the index of the last one. An 8 x 8 I4 texture
// with 4 levels takes one 32-byte tile for each, 128 bytes in all.
u32 GXGetTexBufferSize(u16 width, u16 height, u32 format, GXBool mipmap, u8 max_lod) {
    TexLayout layout;
    // The depth copy format is sized like the 8-bit intensity it is copied as.
    if (!GetLayout(format == GX_TF_Z8 ? u32(GX_TF_I8) : format, layout))
        return 0;
    u32 levels = mipmap ? (max_lod ? max_lod : 1) : 1;
    u64 total = 0;
    u32 w = width, h = height;
    for (u32 i = 0; i < levels; ++i) {
        total += LevelBytes(layout, w, h);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    // 255 levels of a 65535 x 65535 RGBA8 texture still fit in 64 bits; the console's answer
    // is a 32-bit count.
    return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(total);
}

BOOL GXHostDecodeTexel(const void* data, u16 width, u16 height, u32 format, u32 x, u32 y,
                       GXColor* texel) {
    TexLayout layout;
    if (!data || !texel || !GetLayout(format, layout) || x >= width || y >= height)
        return FALSE;
    // Tiles lie row by row, with the width padded to whole tiles. In a 10-wide RGB565 texture a
    // row has 3 tiles, so texel (9, 5) is in tile 5, at byte 160.
    u32 tilesX = (width + layout.tileW - 1) / layout.tileW;
    u32 tile = (y / layout.tileH) * tilesX + x / layout.tileW;
    const u8* base = static_cast<const u8*>(data) + size_t(tile) * layout.tileBytes;
    DecodeInTile(format, base, x % layout.tileW, y % layout.tileH, *texel);
    return TRUE;
}

BOOL GXHostDecodeTexture(const void* data, u16 width, u16 height, u32 format, u8* rgba,
                         u32 row_bytes) {
    TexLayout layout;
    if (!data || !rgba || !GetLayout(format, layout))
        return FALSE;
    const u32 tilesX = (width + layout.tileW - 1) / layout.tileW;
    const u32 tilesY = (height + layout.tileH - 1) / layout.tileH;
    const u8* tile = static_cast<const u8*>(data);
    // The tile pointer moves on in the inner loop, so tiles are taken in storage order and data
    // must hold the padded tiles at the edges too.
    for (u32 ty = 0; ty < tilesY; ++ty)
        for (u32 tx = 0; tx < tilesX; ++tx, tile += layout.tileBytes) {
            // The whole tile at once; a compressed block's palette is built once.
            GXColor texels[8 * 8];
            if (format == GX_TF_CMPR) {
                // Blocks are placed into the 8 x 8 tile by their number: block 3's texel (1, 2)
                // lands at index 53, row 6 and column 5.
                for (u32 b = 0; b < 4; ++b) {
                    const u8* block = tile + 8 * b;
                    GXColor palette[4];
                    CompressedPalette(block, palette);
                    for (u32 y = 0; y < 4; ++y)
                        for (u32 x = 0; x < 4; ++x)
                            texels[((b / 2) * 4 + y) * 8 + (b % 2) * 4 + x] =
                                palette[CompressedIndex(block, x, y)];
                }
            } else {
                for (u32 y = 0; y < layout.tileH; ++y)
                    for (u32 x = 0; x < layout.tileW; ++x)
                        DecodeInTile(format, tile, x, y, texels[y * layout.tileW + x]);
            }
            // Texels in the padding past the width or height are decoded but not written;
            // row_bytes is the distance between output rows.
            for (u32 y = 0; y < layout.tileH && ty * layout.tileH + y < height; ++y) {
                u8* row = rgba + size_t(ty * layout.tileH + y) * row_bytes;
                for (u32 x = 0; x < layout.tileW && tx * layout.tileW + x < width; ++x) {
                    const GXColor& c = texels[y * layout.tileW + x];
                    u8* p = row + 4 * size_t(tx * layout.tileW + x);
                    p[0] = c.r;
                    p[1] = c.g;
                    p[2] = c.b;
                    p[3] = c.a;
                }
            }
        }
    return TRUE;
}

} // extern "C"
