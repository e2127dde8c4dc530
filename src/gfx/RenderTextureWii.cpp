// The device side of render textures. GX draws into its one embedded frame buffer; a render
// texture is the GX texture the EFB is copied into when the next target becomes active.
#include "gfx/GfxDevice.h"
#include "platform/wii/WiiDeviceContext.h"
#include "platform/wii/WiiMemory.h"

#include <sdk/gx.h>
#include <sdk/os.h>

#include <new>

namespace {

bool IsPowerOfTwo(int side) {
    return side > 0 && (side & (side - 1)) == 0;
}

// Colour copies are 16-bit RGB5A3 drawn with alpha kept; depth copies are Z8 into an I8
// texture, drawn without alpha.
struct RenderTextureFormats {
    GXTexFmt textureFormat;
    GXPixelFmt pixelFormat;
    GXTexFmt copyFormat;
    // Serves the counted size only; the memory itself is sized by GXGetTexBufferSize.
    int bytesPerPixel;
};
// Indexed by RenderTextureFormat, so the rows must keep the order of that enum: colour first, then
// depth.
const RenderTextureFormats kFormats[kRTFormatCount] = {
    {GX_TF_RGB5A3, GX_PF_RGBA6_Z24, GX_TF_RGB5A3, 2},
    {GX_TF_I8, GX_PF_RGB8_Z24, GX_TF_Z8, 1},
};

// Any value but depth gets the colour row, which keeps the index inside the table.
const RenderTextureFormats& FormatsOf(RenderTextureFormat format) {
    return kFormats[format == kRTFormatDepth ? kRTFormatDepth : kRTFormatARGB32];
}

// The EFB's top-left w x h pixels into the texture; with mipmaps the second level is the
// box-filtered half-size copy behind the first, and the EFB is cleared by the last copy.
void CopyEFBToTexture(GXTexObj& object, void* destination, bool mipmapped, GXTexFmt copyFormat,
                      bool clear) {
    const u16 w = GXGetTexObjWidth(&object);
    const u16 h = GXGetTexObjHeight(&object);
    GXSetTexCopySrc(0, 0, w, h);
    GXSetTexCopyDst(w, h, copyFormat, GX_FALSE);
    // With a second level to come, this copy must not clear: the next one reads the same pixels
    // again.
    GXCopyTex(destination, GXBool(clear && !mipmapped));
    if (mipmapped) {
        GXSetTexCopyDst(u16(w / 2), u16(h / 2), copyFormat, GX_TRUE);
        // Size of the first level alone, which is where the second starts: 64 x 64 in RGB5A3 takes
        // 8192 bytes.
        const u32 firstLevel = GXGetTexBufferSize(w, h, GXGetTexObjFmt(&object), GX_FALSE, 0);
        GXCopyTex(static_cast<u8*>(destination) + firstLevel, GXBool(clear));
    }
}

} // namespace

class RenderTextureWii {
public:
    // Null when the image memory cannot be had.
    static RenderTextureWii* Create(int id, int width, int height, bool mipmap,
                                    const RenderTextureFormats& formats) {
        // Other sizes get a single level, whatever was asked for.
        const bool mipmapped = mipmap && IsPowerOfTwo(width) && IsPowerOfTwo(height);
        // Room for both levels in one block: 64 x 64 in RGB5A3 needs 8192 + 2048 = 10240 bytes.
        const u32 size = GXGetTexBufferSize(u16(width), u16(height), formats.textureFormat,
                                            GXBool(mipmapped), u8(mipmapped ? 2 : 0));
        // GX wants texture data on a 32-byte boundary.
        void* image = size ? wii::AllocMem2(size, 32) : nullptr;
        if (!image)
            return nullptr;
        RenderTextureWii* rt = new (std::nothrow) RenderTextureWii();
        if (!rt) {
            // No object owns the image yet, so it is given back by hand.
            wii::FreeMem2(image);
            return nullptr;
        }
        // GX writes the image behind the CPU cache; a dirty line left from earlier use could later
        // be written back over the copied picture.
        DCInvalidateRange(image, size);
        rt->m_Image = image;
        rt->m_ImageSize = size;
        rt->m_TextureID = id;
        rt->m_PixelFormat = formats.pixelFormat;
        rt->m_DepthFormat = GX_ZC_LINEAR;
        rt->m_CopyFormat = formats.copyFormat;
        rt->m_Mipmapped = mipmapped;
        GXInitTexObj(&rt->m_TexObj, image, u16(width), u16(height), formats.textureFormat, GX_CLAMP,
                     GX_CLAMP, GXBool(mipmapped));
        GXInitTexObjLOD(&rt->m_TexObj, GX_LINEAR, GX_LINEAR, 0.0f, mipmapped ? 2.0f : 0.0f, 0.0f,
                        GX_FALSE, GX_FALSE, GX_ANISO_1);
        return rt;
    }
    ~RenderTextureWii() { wii::FreeMem2(m_Image); }
    // The object owns m_Image; a copy would free it a second time.
    RenderTextureWii(const RenderTextureWii&) = delete;
    RenderTextureWii& operator=(const RenderTextureWii&) = delete;

    // The EFB into the texture, cleared; GX has finished with the EFB before anything samples
    // the texture, and no stale texels stay cached.
    void Finish() {
        CopyEFBToTexture(m_TexObj, m_Image, m_Mipmapped, m_CopyFormat, true);
        GXPixModeSync();
        GXInvalidateTexAll();
    }

    WiiTexture TableEntry(int width, int height) const {
        WiiTexture entry;
        entry.image = m_Image;
        // The table shares the image but must not free it: the destructor of this object does.
        entry.ownsImage = false;
        entry.texObj = m_TexObj;
        entry.imageSize = m_ImageSize;
        entry.width = width;
        entry.height = height;
        entry.gxFormat = GXGetTexObjFmt(&m_TexObj);
        entry.levels = m_Mipmapped ? 2 : 1;
        return entry;
    }

    GXTexObj m_TexObj = {};
    void* m_Image = nullptr;
    u32 m_ImageSize = 0;
    int m_TextureID = 0;
    GXPixelFmt m_PixelFormat = GX_PF_RGB8_Z24;
    GXZFmt16 m_DepthFormat = GX_ZC_LINEAR;
    GXTexFmt m_CopyFormat = GX_TF_RGB5A3;
    bool m_Mipmapped = false;

private:
    RenderTextureWii() = default;
};

namespace {
// The handle carries a bare pointer; an empty one gives null, which the callers test for.
RenderTextureWii* Object(RenderTextureHandle handle) {
    return static_cast<RenderTextureWii*>(handle.object);
}
} // namespace

RenderTextureHandle GfxDevice::CreateRenderTexture(int textureID, int width, int height,
                                                   DepthBufferFormat depthFormat, bool powerOfTwo,
                                                   bool cubemap, bool mipmap,
                                                   RenderTextureFormat format, int& size) {
    RenderTextureHandle handle;
    size = 0;
    // GX takes sides as 16-bit numbers, so 65537 would wrap to 1. The size is already 0 here,
    // which is what a failed call reports.
    if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF)
        return handle;
    RenderTextureWii* rt =
        RenderTextureWii::Create(textureID, width, height, mipmap, FormatsOf(format));
    if (!rt)
        return handle;
    size = EstimateRenderTextureSize(width, height, depthFormat, powerOfTwo, cubemap, format);
    m_Textures.AddTexture(textureID, rt->TableEntry(width, height));
    m_Stats.ChangeRenderTextureBytes(size);
    handle.object = rt;
    return handle;
}

void GfxDevice::DestroyRenderTexture(RenderTextureHandle& handle, int size) {
    RenderTextureWii* rt = Object(handle);
    if (!rt)
        return;
    // Forgotten before the delete, so that no later switch of target copies into the freed image.
    if (m_ActiveRenderTexture.object == rt)
        m_ActiveRenderTexture.Reset();
    // The table entry points at the image and has to go before the memory does.
    m_Textures.RemoveTexture(rt->m_TextureID);
    m_Stats.ChangeRenderTextureBytes(-size);
    delete rt;
    handle.Reset();
}

// An estimate: one level, no rounding up to GX blocks. 640 x 480 counts as 614400 bytes in colour
// and 307200 as depth; the depth buffer format and the flags do not matter.
int GfxDevice::EstimateRenderTextureSize(int width, int height, DepthBufferFormat, bool, bool,
                                         RenderTextureFormat format) const {
    return width * height * FormatsOf(format).bytesPerPixel;
}

void GfxDevice::SetActiveRenderTexture(RenderTextureHandle handle, CubemapFace) {
    m_ActiveRenderTexture = handle;
    // The screen has no object here, so its pixel format is left to RestoreScreenPixelFormat.
    if (RenderTextureWii* rt = Object(handle))
        GXSetPixelFmt(rt->m_PixelFormat, rt->m_DepthFormat);
}

void GfxDevice::CaptureToTexture(RenderTextureHandle handle) {
    RenderTextureWii* rt = Object(handle);
    if (!rt)
        return;
    rt->Finish();
    // The copy is taken in the texture's own pixel format, so the screen's comes back only after
    // it.
    RestoreScreenPixelFormat();
}

void GfxDevice::RestoreScreenPixelFormat() {
    const std::pair<int, int> efb = wii::GetCurrentEfbFormat();
    GXSetPixelFmt(GXPixelFmt(efb.first), GXZFmt16(efb.second));
}
