/*
 * Builds and uploads a texture through Texture2D, adding a power-of-two check before the set-up
 * and a forced clamp after each upload.
 */
#include "gfx/TextureRect.h"

#include "core/Logging.h"
#include "gfx/GfxDevice.h"
#include "serialize/TransferVisitors.h"

IMPLEMENT_CLASS(TextureRect)

namespace {
// A power of two shares no bit with the number below it: 8 & 7 is 0, but 6 & 5 is 4.
bool IsPowerOfTwo(int side) { return side > 0 && (side & (side - 1)) == 0; }
} // namespace

bool TextureRect::InitTexture(int width, int height, TextureFormat format, int flags,
                              int imageCount) {
    if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height)) {
        DebugStringToFile("Texture has non-power of two size", 0, "TextureRect", __LINE__,
                          kLogError, this);
        return false;
    }
    return Texture2D::InitTexture(width, height, format, flags, imageCount);
}

void TextureRect::UploadTexture(int /*imageIndex*/, bool reload) {
    if (s_device)
        s_device->UploadTextureRect(GetInstanceID(), m_TexData.data, GetGLWidth(), GetGLHeight(),
                                    m_TexData.format, reload);
    // Set before ApplySettings so that it sees the clamp. The member itself changes, so an earlier
    // repeat mode is gone after an upload.
    m_TextureSettings.m_WrapMode = 1;
    ApplySettings();
}

// Stored exactly like a two-dimensional texture, under its own type name.
template <class TransferFunction> void TextureRect::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
}
IMPLEMENT_OBJECT_SERIALIZE(TextureRect)
