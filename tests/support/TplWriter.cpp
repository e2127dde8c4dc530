/*
 * Lays out texture-palette files and encodes RGBA pixels into the tiled data they carry. WriteTpl
 * first settles where each image's data goes, then fills a zeroed buffer at those offsets. The
 * encoders share EncodeTiles4x4, which walks the tiles and hands each texel to a function that
 * packs it for one format.
 */
#include "support/TplWriter.h"

#include <cstring>

namespace testsupport {
namespace {

// Overwrites bytes in place and does not grow the buffer, so at + 3 must already lie inside it.
void Put32(std::vector<u8>& out, size_t at, u32 v) {
    out[at] = static_cast<u8>(v >> 24);
    out[at + 1] = static_cast<u8>(v >> 16);
    out[at + 2] = static_cast<u8>(v >> 8);
    out[at + 3] = static_cast<u8>(v);
}
void Put16(std::vector<u8>& out, size_t at, u16 v) {
    out[at] = static_cast<u8>(v >> 8);
    out[at + 1] = static_cast<u8>(v);
}
// Rounds up to a multiple of 32: 33 becomes 64, 32 stays 32.
size_t Align32(size_t n) { return (n + 31) & ~size_t(31); }

} // namespace

std::vector<u8> WriteTpl(const std::vector<TplImage>& images) {
    const size_t count = images.size();
    const size_t table = 12;
    const size_t headers = table + count * 8;
    size_t end = headers + count * 36;
    std::vector<size_t> dataAt;
    for (const TplImage& img : images) {
        // With two images the headers start at 12 + 16 = 28 and end at 28 + 72 = 100, so the first
        // image's data lies at 128.
        end = Align32(end);
        dataAt.push_back(end);
        end += img.data.size();
    }
    // The file's end is padded to 32 bytes too, and the zero fill supplies the gaps between
    // images.
    std::vector<u8> out(Align32(end), 0);
    Put32(out, 0, 0x0020AF30u);
    Put32(out, 4, static_cast<u32>(count));
    Put32(out, 8, static_cast<u32>(table));
    for (size_t i = 0; i < count; ++i) {
        const TplImage& img = images[i];
        size_t h = headers + i * 36;
        Put32(out, table + i * 8, static_cast<u32>(h));
        Put32(out, table + i * 8 + 4, 0);
        Put16(out, h, img.height);
        Put16(out, h + 2, img.width);
        Put32(out, h + 4, img.format);
        Put32(out, h + 8, static_cast<u32>(dataAt[i]));
        Put32(out, h + 12, img.wrapS);
        Put32(out, h + 16, img.wrapT);
        Put32(out, h + 20, img.minFilter);
        Put32(out, h + 24, img.magFilter);
        Put32(out, h + 28, 0); // LOD bias 0.0
        out[h + 32] = 0;
        out[h + 33] = img.minLod;
        out[h + 34] = img.maxLod;
        out[h + 35] = 0;
        // An empty vector may give a null pointer, which memcpy must not be handed even for zero
        // bytes.
        if (!img.data.empty())
            std::memcpy(out.data() + dataAt[i], img.data.data(), img.data.size());
    }
    return out;
}

namespace {
// 4x4 tiles of tileBytes, row by row; put(tile, texel index in the tile, pixel or null
// outside the image) fills one texel.
template <class Put>
std::vector<u8> EncodeTiles4x4(u16 width, u16 height, const std::vector<u8>& rgba,
                               size_t tileBytes, Put put) {
    // Rounds up so that partly covered tiles are stored whole: a 5x3 image takes 2x1 tiles.
    const u32 tilesX = (width + 3u) / 4u, tilesY = (height + 3u) / 4u;
    std::vector<u8> out(tilesX * tilesY * tileBytes, 0);
    u8* tile = out.data();
    for (u32 ty = 0; ty < tilesY; ++ty)
        for (u32 tx = 0; tx < tilesX; ++tx, tile += tileBytes)
            for (u32 i = 0; i < 16; ++i) {
                // Texel 6 of the second tile in the top row is x = 4 + 2 = 6, y = 0 + 1 = 1.
                u32 x = tx * 4 + i % 4, y = ty * 4 + i / 4;
                // rgba must hold width * height * 4 bytes; its size is not checked here.
                put(tile, i, x < width && y < height ? &rgba[(y * width + x) * 4u] : nullptr);
            }
    return out;
}
} // namespace

std::vector<u8> EncodeRgba8(u16 width, u16 height, const std::vector<u8>& rgba) {
    return EncodeTiles4x4(width, height, rgba, 64, [](u8* tile, u32 i, const u8* p) {
        // Texel 3 puts A and R at bytes 6 and 7 of the tile and G and B at 38 and 39. Texels
        // outside the image become all zero.
        tile[i * 2] = p ? p[3] : 0;
        tile[i * 2 + 1] = p ? p[0] : 0;
        tile[32 + i * 2] = p ? p[1] : 0;
        tile[32 + i * 2 + 1] = p ? p[2] : 0;
    });
}

std::vector<u8> EncodeRgb565(u16 width, u16 height, const std::vector<u8>& rgba) {
    return EncodeTiles4x4(width, height, rgba, 32, [](u8* tile, u32 i, const u8* p) {
        // Texels outside the image keep the zeros the buffer was made with.
        if (!p)
            return;
        // Keeps the top 5, 6 and 5 bits: (255, 128, 0) gives 0xF800 | 0x0400 = 0xFC00.
        const u16 v = static_cast<u16>((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | (p[2] >> 3));
        tile[i * 2] = static_cast<u8>(v >> 8);
        tile[i * 2 + 1] = static_cast<u8>(v);
    });
}

std::vector<u8> EncodeRgb5a3(u16 width, u16 height, const std::vector<u8>& rgba) {
    return EncodeTiles4x4(width, height, rgba, 32, [](u8* tile, u32 i, const u8* p) {
        if (!p)
            return;
        // Bit 15 tells the two forms apart. Red with alpha 255 becomes 0x8000 | 0x7C00 = 0xFC00,
        // with alpha 128 it becomes 0x4000 | 0x0F00 = 0x4F00. Alpha 254 already takes the second
        // form, as 7 in three bits.
        const u16 v = p[3] == 255
                          ? static_cast<u16>(0x8000 | (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3))
                          : static_cast<u16>((p[3] >> 5) << 12 | (p[0] >> 4) << 8 | (p[1] >> 4) << 4 | (p[2] >> 4));
        tile[i * 2] = static_cast<u8>(v >> 8);
        tile[i * 2 + 1] = static_cast<u8>(v);
    });
}

TplImage SolidRgba8(u16 width, u16 height, u8 r, u8 g, u8 b, u8 a) {
    // The cast comes first because two u16 values multiply as int, which large sizes would
    // overflow.
    std::vector<u8> rgba(static_cast<size_t>(width) * height * 4u);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = r;
        rgba[i + 1] = g;
        rgba[i + 2] = b;
        rgba[i + 3] = a;
    }
    TplImage img;
    img.width = width;
    img.height = height;
    // Has to agree with the encoder called below, since WriteTpl stores format and data as they
    // are.
    img.format = 6;
    img.data = EncodeRgba8(width, height, rgba);
    return img;
}

} // namespace testsupport
