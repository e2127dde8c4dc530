/*
 * Loads whole files and texture palettes from disc and draws flat or textured rectangles directly
 * through GX. LoadBindImage reads a file with ReadDvdFile and binds it in place, and LoadImage
 * then puts one of its images into texture map 0. To draw, Prepare2DRenderState comes first, and
 * Submit2DRect must follow with the same textured flag and fraction bits; FillScreen does both for
 * a plain colour.
 */
#include "platform/wii/WiiDirect2D.h"

#include "platform/wii/File.h"
#include "platform/wii/WiiMemory.h"
#include "platform/wii/WiiDeviceContext.h"
#include "scripting/ConsoleSupport.h"
#include "scripting/RvlSupportFile.h"

#include <cstring>

namespace wii {

void* ReadDvdFile(ReadAllocator allocator, const char* path, unsigned long* size) {
    DVDFileInfo file;
    std::memset(&file, 0, sizeof(file));
    if (!path || !rvl_support_open_fast_file(path, &file))
        return nullptr;
    u32 length = rvl_support_get_length(&file);
    u32 rounded = (length + 31u) & ~31u;
    // Rounding 100 bytes gives 128. A length within 31 of the 32-bit limit would wrap to a small
    // number, so a rounded size below the length gets no buffer.
    void* buffer = length && rounded >= length ? allocator(rounded, 32) : nullptr;
    if (buffer) {
        // The tail past the file's end is zero, whatever the read leaves there.
        std::memset(static_cast<u8*>(buffer) + length, 0, rounded - length);
        rvl_support_read_file(&file, buffer, static_cast<int>(rounded), 0);
        if (size)
            *size = length;
    }
    rvl_support_close_file(&file);
    return buffer;
}

// Shares the ReadAllocator signature with AllocTemp1, so either can be passed to ReadDvdFile.
void* AllocTextureTemp(size_t size, int alignment) { return AllocMem1(size, -alignment); }
void* AllocTemp1(size_t size, int alignment) { return AllocMem1(size, -alignment); }

TPLPalette* LoadBindImage(const char* path) { return LoadBindImage(path, nullptr); }

TPLPalette* LoadBindImage(const char* path, const char* withoutIt) {
    unsigned long size = 0;
    void* file = ReadDvdFile(AllocTextureTemp, path, &size);
    if (!file) {
        // ReadDvdFile returns null for an empty file as well as a missing one. Only a file that
        // exists with length 0 gets the hint; a missing one is passed over quietly.
        if (withoutIt && path && IsFileCreated(path) && GetFileLength(path) == 0)
            PrintDiscFileHint(path, "it is empty (cut short)", withoutIt);
        return nullptr;
    }
    TPLPalette* pal = static_cast<TPLPalette*>(file);
    if (!TPLBind(pal, static_cast<u32>(size))) {
        FreeMem1(file);
        if (withoutIt)
            PrintDiscFileHint(path,
                              "it is not a texture-palette file the player reads (cut short or damaged)",
                              withoutIt);
        return nullptr;
    }
    // The palette is the file buffer itself, so the caller now owns it, and freeing the palette
    // frees the images.
    return pal;
}

namespace direct {
namespace {
// Clamps instead of wrapping: 40000 becomes 32767, so an oversized rectangle is cut at the limit
// and does not jump to the other side.
s16 Fixed(long v) { return static_cast<s16>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }
} // namespace

void Prepare2DRenderState(GXColor clear, bool textured, GXColor colour, int fractionBits) {
    const GXRenderModeObj& mode = *GetFramebufferInfo();
    u8 frac = static_cast<u8>(fractionBits);
    // Takes effect at the next copy that clears, such as PresentVI(true), not at once.
    GXSetCopyClear(clear, 0xFFFFFF);
    GXSetColorUpdate(GX_TRUE);
    GXSetAlphaUpdate(GX_TRUE);
    // The viewport is in frame buffer pixels and the projection in virtual ones, so on a wide
    // screen 810 virtual pixels are squeezed into 640.
    GXSetViewport(0.0f, 0.0f, mode.fbWidth, mode.efbHeight, 0.0f, 1.0f);
    rvlaux::LoadOrthographicView(0.0f, static_cast<f32>(vscr_height), 0.0f,
                                 static_cast<f32>(vscr_width), 0.0f, 1.0f);

    // Drops attributes left by earlier drawing; the GPU would otherwise expect them in each vertex
    // that Submit2DRect sends.
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT5, GX_VA_POS, GX_POS_XY, GX_S16, frac);
    GXSetNumChans(1);
    // The colour comes from the material register, so vertices carry no colour of their own.
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT_NULL, GX_DF_NONE,
                  GX_AF_NONE);
    GXSetChanMatColor(GX_COLOR0A0, colour);
    GXSetNumTevStages(1);
    if (textured) {
        GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT5, GX_VA_TEX0, GX_TEX_ST, GX_S16, frac);
        GXSetNumTexGens(1);
        GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, GX_FALSE,
                          GX_PTIDENTITY);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
    } else {
        GXSetNumTexGens(0);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    }
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
    const GXColor none = {0, 0, 0, 0};
    GXSetFog(GX_FOG_NONE, none, 0.0f, 1.0f, 0.1f, 1.0f);
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetCullMode(GX_CULL_NONE);
}

void Submit2DRect(int x, int y, int width, int height, bool textured, int fractionBits) {
    // Texture coordinate 1.0 in the prepared fixed point: 4 fraction bits give 16. With 15 bits,
    // 32768 does not fit and is clamped to 32767, just under 1.0.
    const s16 one = fractionBits >= 0 && fractionBits < 16 ? Fixed(1L << fractionBits) : 0;
    const s16 x0 = Fixed(x), y0 = Fixed(y);
    const s16 x1 = Fixed(static_cast<long>(x) + width), y1 = Fixed(static_cast<long>(y) + height);
    // Exactly four vertices must follow, each a position and then, if textured, a texture
    // coordinate, matching the descriptors set by Prepare2DRenderState. Any other amount of data
    // would make the GPU misread the commands after it.
    GXBegin(GX_QUADS, GX_VTXFMT5, 4);
    GXPosition2s16(x0, y0);
    if (textured)
        GXTexCoord2s16(0, 0);
    GXPosition2s16(x1, y0);
    if (textured)
        GXTexCoord2s16(one, 0);
    GXPosition2s16(x1, y1);
    if (textured)
        GXTexCoord2s16(one, one);
    GXPosition2s16(x0, y1);
    if (textured)
        GXTexCoord2s16(0, one);
    GXEnd();
}

bool LoadImage(TPLPalette* file, unsigned index) {
    GXTexObj texture;
    if (!TPLGetGXTexObjFromPalette(file, &texture, index))
        return false;
    // The local texture object may go once loaded, but the pixels stay in the file's buffer, which
    // must remain allocated until the GPU has drawn with them.
    GXLoadTexObj(&texture, GX_TEXMAP0);
    return true;
}

void FillScreen(GXColor colour) {
    const GXColor black = {0, 0, 0, 255};
    Prepare2DRenderState(black, false, colour, 4);
    // Shifting by 4 matches the 4 fraction bits: 810 becomes 12960 and 456 becomes 7296, both well
    // within 16 bits.
    Submit2DRect(0, 0, vscr_width << 4, vscr_height << 4, false, 4);
}

} // namespace direct
} // namespace wii
