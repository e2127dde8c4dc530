// Texture-palette files: checks and in-place binding.
#include "sdk/tpl.h"
#include "sdk/gx.h"

#include <string.h>

#include <vector>

namespace {

// Checks a big-endian texture-palette file in memory and rewrites it in place, turning offsets
// into pointers and numbers into host values. TPLBind runs Check before it changes a byte, then
// records the file in s_bound. The getters look the file up there through FindBound, so they give
// nothing for a file that was not bound first.
static_assert(sizeof(TPLHeader) == TPL_IMAGE_HEADER_SIZE, "image header is 36 bytes in place");
static_assert(sizeof(TPLPalette) == TPL_HEADER_SIZE, "file header is 12 bytes in place");
// Two pointers take the place of two 32-bit file words, so this holds only where pointers are 4
// bytes.
static_assert(sizeof(TPLDescriptor) == 8, "image table entries are 8 bytes in place");

// More images than any real file holds; keeps the overlap checks cheap.
constexpr u32 kMaxImages = 1024;

u32 Be32(const u8* p) {
    return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | u32(p[3]);
}
u16 Be16(const u8* p) { return static_cast<u16>((p[0] << 8) | p[1]); }

// The ranges are half-open, so touching is no overlap: a header at 20 may follow a table that ends
// at 20.
bool Overlaps(u32 a, u32 aSize, u32 b, u32 bSize) { return a < b + bSize && b < a + aSize; }

bool Check(const u8* file, u32 size) {
    if (size < TPL_HEADER_SIZE || Be32(file) != TPL_VERSION)
        return false;
    u32 count = Be32(file + 4);
    u32 table = Be32(file + 8);
    // The table > size test comes before the subtraction, which would otherwise wrap. Dividing
    // avoids overflow in count * 8: with size 100 and table 12, 88 / 8 allows 11 entries.
    if (count > kMaxImages || table % 4 || table < TPL_HEADER_SIZE || table > size ||
        (size - table) / 8 < count)
        return false;
    u32 tableEnd = table + count * 8;
    for (u32 i = 0; i < count; ++i) {
        const u8* entry = file + table + i * 8;
        u32 header = Be32(entry);
        if (Be32(entry + 4) != 0)
            return false; // colour-indexed image
        if (header % 4 || header > size || size - header < TPL_IMAGE_HEADER_SIZE ||
            Overlaps(header, TPL_IMAGE_HEADER_SIZE, 0, tableEnd))
            return false;
        // TPLBind converts each header where it lies, so one shared by two entries would be
        // converted twice, the second time from values already changed.
        for (u32 j = 0; j < i; ++j)
            if (Overlaps(header, TPL_IMAGE_HEADER_SIZE, Be32(file + table + j * 8),
                         TPL_IMAGE_HEADER_SIZE))
                return false;
        const u8* h = file + header;
        u16 height = Be16(h), width = Be16(h + 2);
        u32 format = Be32(h + 4), data = Be32(h + 8);
        u8 minLod = h[33], maxLod = h[34];
        if (width == 0 || height == 0 || width > 1024 || height > 1024 || format > 0xFF)
            return false;
        if (maxLod < minLod || maxLod > 10)
            return false;
        // maxLod is the last level's index, so the level count is one more: 0 means a single image
        // without mipmaps, 3 means four levels.
        u32 bytes = GXGetTexBufferSize(width, height, format, maxLod > 0 ? GX_TRUE : GX_FALSE,
                                       static_cast<u8>(maxLod + 1));
        if (bytes == 0 || data % 32 || data > size || size - data < bytes)
            return false;
    }
    return true;
}

// Files bound in this run. A file counts as bound only when it is listed here with the same
// image table, so a file whose first word merely reads as the bound marker is not trusted.
struct Bound {
    const TPLPalette* pal;
    u32 count;
    const TPLDescriptor* table;
    // Kept because the bound file does not hold its own length, which TPLGet needs for its range
    // checks.
    u32 size;
};
std::vector<Bound> s_bound;

// The result points into s_bound, so a later push_back may leave it dangling; use it before
// binding another file.
const Bound* FindBound(const TPLPalette* pal) {
    if (!pal || pal->versionNumber != TPL_VERSION)
        return nullptr;
    for (const Bound& b : s_bound)
        if (b.pal == pal)
            return b.count == pal->numDescriptors && b.table == pal->descriptorArray ? &b
                                                                                      : nullptr;
    return nullptr;
}

} // namespace

extern "C" {

BOOL TPLIsBound(const TPLPalette* pal) { return FindBound(pal) ? TRUE : FALSE; }

BOOL TPLBind(TPLPalette* pal, u32 size) {
    if (!pal)
        return FALSE;
    // Must come before Check: a bound file's table holds pointers, which would be misread as
    // offsets. The size passed is ignored here.
    if (TPLIsBound(pal))
        return TRUE;
    u8* file = reinterpret_cast<u8*>(pal);
    if (!Check(file, size))
        return FALSE;
    u32 count = Be32(file + 4);
    u32 table = Be32(file + 8);
    TPLDescriptor* descriptors = reinterpret_cast<TPLDescriptor*>(file + table);
    for (u32 i = 0; i < count; ++i) {
        u8* h = file + Be32(file + table + i * 8);
        // Built aside and copied over the same 36 bytes at the end, so no source field is
        // overwritten before it is read.
        TPLHeader header;
        header.height = Be16(h);
        header.width = Be16(h + 2);
        header.format = Be32(h + 4);
        header.data = file + Be32(h + 8);
        header.wrapS = Be32(h + 12);
        header.wrapT = Be32(h + 16);
        header.minFilter = Be32(h + 20);
        header.magFilter = Be32(h + 24);
        u32 bias = Be32(h + 28);
        // The byte order is put right as an integer, then the bits are copied unchanged:
        // 0xBF000000 becomes -0.5.
        memcpy(&header.LODBias, &bias, 4);
        header.edgeLODEnable = h[32];
        header.minLOD = h[33];
        header.maxLOD = h[34];
        header.unpacked = h[35];
        memcpy(h, &header, sizeof(header));
        // Replaces the offset that was read at the top of this pass, so it has to come after that
        // read.
        descriptors[i].textureHeader = reinterpret_cast<TPLHeader*>(h);
        descriptors[i].CLUTHeader = nullptr;
    }
    pal->numDescriptors = count;
    pal->descriptorArray = count ? descriptors : nullptr;
    pal->versionNumber = TPL_VERSION;
    for (Bound& b : s_bound) {
        if (b.pal == pal) { // a new file loaded where an old one was
            b = Bound{pal, count, pal->descriptorArray, size};
            return TRUE;
        }
    }
    s_bound.push_back(Bound{pal, count, pal->descriptorArray, size});
    return TRUE;
}

u32 TPLGetImageCount(const TPLPalette* pal) { return TPLIsBound(pal) ? pal->numDescriptors : 0; }

TPLHeader* TPLGet(TPLPalette* pal, u32 id) {
    const Bound* b = FindBound(pal);
    if (!b || id >= pal->numDescriptors)
        return nullptr;
    // The header must still lie inside the bound file (the memory may hold another file now).
    const u8* begin = reinterpret_cast<const u8*>(pal);
    TPLHeader* h = pal->descriptorArray[id].textureHeader;
    const u8* at = reinterpret_cast<const u8*>(h);
    // The last place a whole header fits: offset 64 in a 100-byte file. This is tested before
    // h->data is read through the pointer.
    if (at < begin || at > begin + b->size - TPL_IMAGE_HEADER_SIZE)
        return nullptr;
    const u8* data = static_cast<const u8*>(h->data);
    if (data < begin || data >= begin + b->size)
        return nullptr;
    return h;
}

// Either output may be null to skip it; on failure neither is written.
BOOL TPLGetImageSize(const TPLPalette* pal, u32 id, u16* width, u16* height) {
    TPLHeader* h = TPLGet(const_cast<TPLPalette*>(pal), id);
    if (!h)
        return FALSE;
    if (width)
        *width = h->width;
    if (height)
        *height = h->height;
    return TRUE;
}

} // extern "C"
