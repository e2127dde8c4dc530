#pragma once
// The device's texture table. Texture assets own no GX objects: each one names its device
// texture by its instance ID, and the table maps that id to the image memory in GX tiles and
// the GX texture object. Render textures enter their own entries (AddTexture) and keep their
// memory. Main thread only.
#include "core/Types.h"
#include "gfx/GfxDeviceTypes.h"
#include "gfx/TextureFormat.h"

#include <sdk/gx.h>

#include <map>

enum TextureFilterMode {
    kTexFilterNearest = 0,
    kTexFilterBilinear,
    kTexFilterTrilinear,
    kTexFilterCount
};

// Any wrap value other than repeat clamps (the texture settings send 2 for forced clamping).
enum TextureWrapMode {
    kTexWrapRepeat = 0,
    kTexWrapClamp,
    kTexWrapCount
};

struct WiiTexture {
    // The levels one after another from the largest, 32-byte aligned.
    void* image = nullptr;
    // False for memory the entry does not own: a texture created on its caller's data, or a
    // render texture's buffer. Only owned memory is freed with the entry.
    bool ownsImage = false;
    GXTexObj texObj = {};
    // What the memory was laid out for; a re-upload of another shape makes the entry anew.
    UInt32 imageSize = 0;
    int width = 0;
    int height = 0;
    int gxFormat = wii::kGxFormatInvalid;
    int levels = 0;
};

class TexturesWii {
public:
    TexturesWii() = default;
    // Frees the memory of every owned entry.
    ~TexturesWii();
    TexturesWii(const TexturesWii&) = delete;
    TexturesWii& operator=(const TexturesWii&) = delete;

    // Converts the levels of an image in an engine format into GX tiles under the id. Sides
    // that are no power of two keep one level; dropLevels of the largest levels are skipped
    // (all but the smallest at most). Only the two-dimensional texture is uploaded.
    void UploadTexture2D(int id, TextureDimension dimension, const UInt8* data, int width,
                         int height, TextureFormat format, int mipCount, bool reload,
                         int dropLevels);
    // Takes levels already in a GX format: copied into memory of the entry's own, or, without
    // copy, used in place (the caller's data must then outlive the entry). Data that is not
    // 32-byte aligned, which GX cannot read, is always copied.
    void UploadTexture2D(int id, const UInt8* data, int width, int height, GXTexFmt format,
                         int mipCount, int dropLevels, bool copy);

    // GXLoadTexObj into texture map unit (0 to 7); an unknown id or another unit sends nothing.
    void SetTexture(int unit, int id);
    // Filter, wrap and anisotropy of a known texture object; they reach GX at the next bind.
    void SetTextureParams(int id, TextureDimension dimension, int filter, int wrap, int aniso,
                          bool hasMipMap);
    void SetLodBias(int id, float bias);

    bool IsTextureCreated(int id) const { return m_Textures.count(UInt32(id)) != 0; }
    // Null for an unknown id.
    WiiTexture* GetTexture(int id);
    const WiiTexture* GetTexture(int id) const;
    int GetTextureCount() const { return int(m_Textures.size()); }

    // Inserts or overwrites the entry (an overwritten entry's owned memory is freed).
    void AddTexture(int id, const WiiTexture& texture);
    // Erases the entry and frees nothing.
    void RemoveTexture(int id);
    // Frees the entry's owned memory and erases it.
    void DeleteTexture(int id);

private:
    typedef std::map<UInt32, WiiTexture> Map;
    // The entry for an upload of this shape: the existing one when it fits, else a new one
    // with its texture object set up on memory of its own (or, when inPlace is given, on that
    // memory). Null when the memory cannot be had; the id is then not in the table.
    WiiTexture* PrepareEntry(int id, int width, int height, int gxFormat, int levels,
                             bool mipmapped, UInt32 size, void* inPlace);

    Map m_Textures;
};
