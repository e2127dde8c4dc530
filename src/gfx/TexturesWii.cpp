/*
 * Keeps a map from texture id to image memory in GX tiles and a GX texture object, and fills,
 * binds and frees its entries. Both uploads work out which levels to keep, let PrepareEntry find
 * or make the memory, and write the data cache back so that GX sees the texels. SetTextureParams
 * and SetLodBias change only the texture object, so the entry has to exist first; SetTexture then
 * loads that object into GX. The ownsImage flag decides whether an entry's memory is freed.
 */
#include "gfx/TexturesWii.h"

#include "core/Logging.h"
#include "core/StringHelpers.h"
#include "gfx/Image.h"
#include "gfx/WiiTextureConversion.h"
#include "platform/wii/WiiMemory.h"

#include <sdk/os.h>

#include <algorithm>
#include <cstdint>

namespace {

// The lines the device's texture messages have always been reported at.
const int kUnknownTextureLine = 95;
const int kIncorrectDimensionLine = 145;

const UInt8 s_TextureFilterMode_nomipmap[kTexFilterCount] = {GX_NEAR, GX_LINEAR, GX_LINEAR};
// Used for minification only; of the three, just the last blends between two neighbouring levels.
const UInt8 s_TextureFilterMode_mipmap[kTexFilterCount] = {GX_NEAR_MIP_NEAR, GX_LIN_MIP_NEAR,
                                                             GX_LIN_MIP_LIN};
const UInt8 s_TextureWrapMode[kTexWrapCount] = {GX_REPEAT, GX_CLAMP};

bool IsPowerOfTwo(int side) { return side > 0 && (side & (side - 1)) == 0; }

// A side stops at 1, so a 4x1 level is followed by 2x1 and then 1x1.
int Halve(int side) { return std::max(side >> 1, 1); }

void LogTextureError(const std::string& message, int line) {
    DebugStringToFile(message, 0, "TexturesWii", line, kLogError);
}

// The shape every upload shares: sides that are no power of two keep one level, and the drop
// skips at most all but the smallest level.
struct UploadShape {
    int levels;   // levels in the source
    int drop;     // levels skipped
    bool mipmapped; // the source has a chain, whatever is left of it after the drop
};

// A 64x64 image with 7 levels and a drop of 9 skips 6 and keeps the 1x1 level, still marked as
// mipmapped. A 100x64 image counts as one level and drops none. Raising mipCount to at least 1
// keeps the upper bound of the clamp from falling below 0.
UploadShape ShapeUpload(int width, int height, int mipCount, int dropLevels) {
    UploadShape s;
    s.levels = std::max(mipCount, 1);
    if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height))
        s.levels = 1;
    s.drop = std::clamp(dropLevels, 0, s.levels - 1);
    s.mipmapped = s.levels >= 2;
    return s;
}

// GX texture objects hold 16-bit sides.
bool SidesFit(int width, int height) {
    // Has to pass before the u16 casts in the uploads, where a side of 65536 would turn into 0.
    if (width > 0 && height > 0 && width <= 0xFFFF && height <= 0xFFFF)
        return true;
    // Zero or negative sides are refused without a message; only sides that are too large are
    // logged.
    if (width > 0 && height > 0)
        LogTextureError(Format("Texture of %dx%d is too large for the device", width, height),
                        __LINE__);
    return false;
}

void FreeIfOwned(WiiTexture& texture) {
    if (texture.ownsImage)
        wii::FreeMem2(texture.image);
    // Clearing the pointer and the flag makes a second call on the same entry free nothing.
    texture.image = nullptr;
    texture.ownsImage = false;
}

} // namespace

TexturesWii::~TexturesWii() {
    for (Map::value_type& entry : m_Textures)
        FreeIfOwned(entry.second);
}

WiiTexture* TexturesWii::GetTexture(int id) {
    // Inserts and lookups use the same cast, so a negative id still finds its entry: -1 is stored
    // under 4294967295.
    Map::iterator it = m_Textures.find(UInt32(id));
    return it == m_Textures.end() ? nullptr : &it->second;
}

const WiiTexture* TexturesWii::GetTexture(int id) const {
    Map::const_iterator it = m_Textures.find(UInt32(id));
    return it == m_Textures.end() ? nullptr : &it->second;
}

// The memory comes back unfilled; the caller writes the levels or already has them in place. A
// reused entry keeps the filter, wrap and bias set on its texture object, while a new one starts
// from the values set below until SetTextureParams runs.
WiiTexture* TexturesWii::PrepareEntry(int id, int width, int height, int gxFormat, int levels,
                                      bool mipmapped, UInt32 size, void* inPlace) {
    Map::iterator it = m_Textures.find(UInt32(id));
    if (it != m_Textures.end()) {
        WiiTexture& t = it->second;
        // Memory of this shape is reused as it is; anything else would be written past or
        // read beyond, and owned memory must not become the caller's (or the reverse).
        const bool sameShape = t.width == width && t.height == height && t.gxFormat == gxFormat &&
                               t.levels == levels && t.imageSize == size;
        // With inPlace the entry must already borrow that very pointer; without it, an owned block
        // of the same shape will do.
        const bool sameMemory = inPlace ? !t.ownsImage && t.image == inPlace : t.ownsImage;
        if (sameShape && sameMemory)
            return &t;
        // Freeing comes before the allocation, so the old and the new image need not fit in memory
        // together.
        FreeIfOwned(t);
        m_Textures.erase(it);
    }

    void* image = inPlace;
    if (!image) {
        // A size of 0 takes the same path as a failed allocation.
        image = size ? wii::AllocMem2(size, 32) : nullptr;
        if (!image) {
            LogTextureError(Format("Could not allocate %u bytes for texture %i", unsigned(size), id),
                            __LINE__);
            return nullptr;
        }
    }
    WiiTexture& t = m_Textures[UInt32(id)];
    t.image = image;
    t.ownsImage = inPlace == nullptr;
    t.imageSize = size;
    t.width = width;
    t.height = height;
    t.gxFormat = gxFormat;
    t.levels = levels;
    // Repeating needs the whole mip chain of that side; anything else clamps.
    GXTexWrapMode s = mipmapped && IsPowerOfTwo(width) ? GX_REPEAT : GX_CLAMP;
    GXTexWrapMode tw = mipmapped && IsPowerOfTwo(height) ? GX_REPEAT : GX_CLAMP;
    GXInitTexObj(&t.texObj, image, u16(width), u16(height), GXTexFmt(gxFormat), s, tw,
                 mipmapped ? GX_TRUE : GX_FALSE);
    // Levels count from 0, so a chain of 7 levels ends at LOD 6.
    GXInitTexObjMaxLOD(&t.texObj, float(levels - 1));
    GXInitTexObjMinLOD(&t.texObj, 0.0f);
    return &t;
}

void TexturesWii::UploadTexture2D(int id, TextureDimension dimension, const UInt8* data,
                                  int width, int height, TextureFormat format, int mipCount,
                                  bool /*reload*/, int dropLevels) {
    if (dimension != kTexDim2D) {
        LogTextureError("Incorrect texture dimension!", kIncorrectDimensionLine);
        return;
    }
    int gx = wii::GetGxCompatibleFormat(format);
    if (!data || !SidesFit(width, height) || gx == wii::kGxFormatInvalid)
        return;
    // Only DXT1 stays compressed: CMPR has no alpha of its own.
    if (gx == GX_TF_CMPR && (format == kTexFormatDXT3 || format == kTexFormatDXT5))
        gx = GX_TF_RGB5A3;

    const UploadShape shape = ShapeUpload(width, height, mipCount, dropLevels);
    int w = width, h = height;
    for (int i = 0; i < shape.drop; ++i) {
        // The source is stepped over in the sizes of its own format, not in GX sizes. Halving w
        // and h along the way means the entry is made for the first level that is kept.
        data += CalculateImageSize(w, h, format, 1);
        w = Halve(w);
        h = Halve(h);
    }
    const int levels = shape.levels - shape.drop;
    const UInt32 size = GXGetTexBufferSize(u16(w), u16(h), u32(gx), shape.mipmapped ? GX_TRUE : GX_FALSE,
                                           u8(shape.mipmapped ? levels : 0));
    WiiTexture* texture = PrepareEntry(id, w, h, gx, levels, shape.mipmapped, size, nullptr);
    if (!texture)
        return;

    UInt8* destination = static_cast<UInt8*>(texture->image);
    // The two pointers advance by different amounts, the source by its own level size and the
    // destination by the tiled one. A 10x10 level in GX_TF_RGB5A3, for example, is padded to 12x12
    // and takes 288 bytes.
    for (int level = 0; level < levels; ++level) {
        const UInt32 levelSize = GXGetTexBufferSize(u16(w), u16(h), u32(gx), GX_FALSE, 0);
        const std::pair<int, int> padded = wii::RoundGxTextureDimensionsToBlocks(gx, w, h);
        wii::ConvertImage(false, destination, data, gx, format, w, h, padded.first, padded.second);
        // GX reads main memory and not the CPU cache, so each level must be written back. The call
        // does not wait; the single PPCSync after the loop does that for all levels.
        DCStoreRangeNoSync(destination, levelSize);
        destination += levelSize;
        data += CalculateImageSize(w, h, format, 1);
        w = Halve(w);
        h = Halve(h);
    }
    PPCSync();
}

void TexturesWii::UploadTexture2D(int id, const UInt8* data, int width, int height,
                                  GXTexFmt format, int mipCount, int dropLevels, bool copy) {
    if (!data || !SidesFit(width, height))
        return;
    const UploadShape shape = ShapeUpload(width, height, mipCount, dropLevels);
    int w = width, h = height;
    for (int i = 0; i < shape.drop; ++i) {
        // The source is already in GX tiles here, so GX level sizes step over it: a 16x16
        // GX_TF_RGB565 level is 512 bytes.
        data += wii::GetGxTextureSize(format, w, h);
        w = Halve(w);
        h = Halve(h);
    }
    const int levels = shape.levels - shape.drop;
    const UInt32 size = GXGetTexBufferSize(u16(w), u16(h), u32(format),
                                           shape.mipmapped ? GX_TRUE : GX_FALSE,
                                           u8(shape.mipmapped ? levels : 0));
    if (size == 0)
        return; // no format GX samples
    // GX reads texture memory from 32-byte boundaries only.
    if (reinterpret_cast<uintptr_t>(data) % 32 != 0)
        copy = true;
    UInt8* inPlace = copy ? nullptr : const_cast<UInt8*>(data);
    WiiTexture* texture = PrepareEntry(id, w, h, format, levels, shape.mipmapped, size, inPlace);
    if (!texture)
        return;
    // The levels already lie where GX will read them, so one write-back of the whole range, which
    // waits by itself, replaces the loop.
    if (!copy) {
        DCStoreRange(inPlace, size);
        return;
    }
    UInt8* destination = static_cast<UInt8*>(texture->image);
    for (int level = 0; level < levels; ++level) {
        const UInt32 levelSize = GXGetTexBufferSize(u16(w), u16(h), u32(format), GX_FALSE, 0);
        wii::ZeroCopy32(destination, data, levelSize);
        DCStoreRangeNoSync(destination, levelSize);
        destination += levelSize;
        // Both sides hold the same tiles, so one size moves both pointers.
        data += levelSize;
        w = Halve(w);
        h = Halve(h);
    }
    PPCSync();
}

void TexturesWii::SetTexture(int unit, int id) {
    if (unit < 0 || unit >= GX_MAX_TEXMAP)
        return;
    // An unknown id leaves the texture map with whatever was loaded there before.
    if (WiiTexture* texture = GetTexture(id))
        GXLoadTexObj(&texture->texObj, GXTexMapID(GX_TEXMAP0 + unit));
}

void TexturesWii::SetTextureParams(int id, TextureDimension /*dimension*/, int filter, int wrap,
                                   int aniso, bool hasMipMap) {
    WiiTexture* texture = GetTexture(id);
    if (!texture) {
        LogTextureError(Format("SetTextureParams with unknown texture %i", id),
                        kUnknownTextureLine);
        return;
    }
    GXTexObj& object = texture->texObj;
    const UInt8 wrapMode = s_TextureWrapMode[wrap == kTexWrapRepeat ? kTexWrapRepeat : kTexWrapClamp];
    // GX repeats only along sides that are powers of two, and each direction is decided alone: a
    // 64x100 texture can repeat in s but clamps in t.
    GXTexWrapMode s = IsPowerOfTwo(GXGetTexObjWidth(&object)) ? GXTexWrapMode(wrapMode) : GX_CLAMP;
    GXTexWrapMode t = IsPowerOfTwo(GXGetTexObjHeight(&object)) ? GXTexWrapMode(wrapMode) : GX_CLAMP;
    GXInitTexObjWrapMode(&object, s, t);

    // Filter modes stored in files may be anything: the nearest one in the tables.
    filter = std::clamp(filter, 0, int(kTexFilterCount) - 1);
    const UInt8 minFilter =
        hasMipMap ? s_TextureFilterMode_mipmap[filter] : s_TextureFilterMode_nomipmap[filter];
    // Magnification never reads the smaller levels, so its filter comes from the table without
    // mips even when the texture has a chain.
    GXInitTexObjFilter(&object, GXTexFilter(minFilter),
                       GXTexFilter(s_TextureFilterMode_nomipmap[filter]));

    // Levels between the GX steps round up and the rest stop at the top: 3 and 16 both give
    // GX_ANISO_4.
    GXAnisotropy maxAniso = aniso < 2 ? GX_ANISO_1 : aniso < 3 ? GX_ANISO_2 : GX_ANISO_4;
    GXInitTexObjMaxAniso(&object, maxAniso);
}

void TexturesWii::SetLodBias(int id, float bias) {
    if (WiiTexture* texture = GetTexture(id))
        GXInitTexObjLODBias(&texture->texObj, bias);
}

void TexturesWii::AddTexture(int id, const WiiTexture& texture) {
    WiiTexture& entry = m_Textures[UInt32(id)];
    // With the same image pointer the memory lives on in the new entry, so it must not be freed.
    // For a new id the map has just made an empty entry, which owns nothing.
    if (entry.image != texture.image)
        FreeIfOwned(entry);
    entry = texture;
}

void TexturesWii::RemoveTexture(int id) { m_Textures.erase(UInt32(id)); }

void TexturesWii::DeleteTexture(int id) {
    Map::iterator it = m_Textures.find(UInt32(id));
    if (it == m_Textures.end())
        return;
    // Must come before the erase, which destroys the pointer and the flag needed to free the
    // image.
    FreeIfOwned(it->second);
    m_Textures.erase(it);
}
