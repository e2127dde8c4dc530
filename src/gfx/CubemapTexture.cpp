/*
 * Restricts a two-dimensional texture to six equal power-of-two faces and sends them to the device
 * as one cube. InitTexture validates the sides before the base class allocates, and UploadTexture
 * later relies on that shape.
 */
#include "gfx/CubemapTexture.h"

#include "core/Logging.h"
#include "gfx/GfxDevice.h"
#include "serialize/TransferVisitors.h"
#include "gfx/GraphicsCaps.h"

IMPLEMENT_CLASS(Cubemap)

namespace {
// A power of two shares no bits with its predecessor: 8 & 7 is 0, 6 & 5 is 4. Zero would pass that
// test, hence side > 0.
bool IsPowerOfTwo(int side) { return side > 0 && (side & (side - 1)) == 0; }

void LogCubemapError(const char* message, int line, const Object* texture) {
    DebugStringToFile(message, 0, "CubemapTexture", line, kLogError, texture);
}
} // namespace

bool Cubemap::InitTexture(int width, int height, TextureFormat format, int flags, int) {
    if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height)) {
        LogCubemapError("Texture has non-power of two size", __LINE__, this);
        return false;
    }
    if (width != height) {
        LogCubemapError("Cubemap faces must be square", __LINE__, this);
        return false;
    }
    // Reached only once both checks pass, so a refused size leaves the texture unchanged.
    SetDirty();
    return Texture2D::InitTexture(width, width, format, flags, 6);
}

void Cubemap::UploadTexture(int /*imageIndex*/, bool reload) {
    if (!gGraphicsCaps.hasRenderToCubemap)
        return;
    if (GetGLWidth() != GetGLHeight() || m_ImageCount != 6)
        LogCubemapError("GetGLWidth() != GetGLHeight() || m_ImageCount != 6", __LINE__, this);
    if (s_device)
        s_device->UploadTextureCube(GetInstanceID(), m_TexData.data, m_TexData.imageSize,
                                    GetGLWidth(), m_TexData.format, CountMipmaps(), reload);
    // Every upload forces clamping, replacing any other wrap mode.
    m_TextureSettings.m_WrapMode = 1;
    ApplySettings();
}

// Stored exactly like a two-dimensional texture, under its own type name.
template <class TransferFunction> void Cubemap::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
}
IMPLEMENT_OBJECT_SERIALIZE(Cubemap)
