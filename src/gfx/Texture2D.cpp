#include "gfx/Texture2D.h"

#include "core/Logging.h"
#include "core/StringHelpers.h"
#include "gfx/Image.h"
#include "platform/wii/WiiMemory.h"
#include "serialize/TransferVisitors.h"

#include <algorithm>
#include <climits>

IMPLEMENT_CLASS(Texture2D)

namespace {

const UInt32 kMaxTextureSide = 10000;

bool IsPowerOfTwo(UInt32 value) { return (value & (value - 1)) == 0; }

// Formats whose levels are blocks rather than rows of pixels.
bool IsCompressedFormat(TextureFormat format) {
    return format == kTexFormatDXT1 || format == kTexFormatDXT3 || format == kTexFormatDXT5 ||
           format == kTexFormatWiiCMPR;
}

void LogTextureError(const char* message, int line, const Object* texture) {
    DebugStringToFile(message, 0, "Texture2D", line, kLogError, texture);
}

// The device keeps no textures yet: there is nothing to delete until its texture table exists.
void DeleteDeviceTexture(int /*textureID*/) {}

} // namespace

int CalculateMipMapOffset(int width, int height, TextureFormat format, int level) {
    SInt64 offset = 0;
    for (int i = 0; i < level && offset < INT_MAX; ++i)
        offset += CalculateImageSize(std::max(width >> i, 1), std::max(height >> i, 1), format, 1);
    return int(std::min<SInt64>(offset, INT_MAX));
}

Texture2D::Texture2D() {}

Texture2D::~Texture2D() { DestroyTexture(); }

bool Texture2D::InitTexture(int width, int height, TextureFormat format, int flags,
                            int imageCount) {
    if (UInt32(width) > kMaxTextureSide || UInt32(height) > kMaxTextureSide) {
        LogTextureError("Texture has out of range widht / height", __LINE__, this);
        return false;
    }
    if (!IsValidTextureFormat(format)) {
        LogTextureError("TextureFormat is invalid!", __LINE__, this);
        return false;
    }

    DestroyTexture();
    m_TextureDimension = 2;
    m_MipMap = (flags & 1) != 0;
    m_ImageCount = imageCount;
    int imageSize = m_MipMap ? CalculateMipMapOffset(width, height, format,
                                                     CalculateMipMapCount3D(width, height, 1))
                             : CalculateImageSize(width, height, format, 1);

    // Row formats get one spare pixel after the last image. A size no heap could grant, or a
    // negative image count, is a failed allocation rather than a wrapped one.
    SInt64 bytes = SInt64(imageSize) * imageCount + GetBytesFromTextureFormat(format);
    void* data = imageCount >= 0 && bytes <= INT_MAX
                     ? wii::AllocMem2(size_t(std::max<SInt64>(bytes, 1)), 32)
                     : nullptr;
    m_TexData = TextureRepresentation();
    m_TexData.format = format;
    if (!data) {
        LogTextureError(Format("Could not allocate the pixels of %d images of %dx%d", imageCount,
                               width, height)
                            .c_str(),
                        __LINE__, this);
        m_ImageCount = 0;
        m_IsNonPowerOfTwo = false;
        InitTextureRepresentations();
        return false;
    }
    m_TexData.data = static_cast<UInt8*>(data);
    m_TexData.width = width;
    m_TexData.height = height;
    m_TexData.imageSize = imageSize;
    m_TexData.ownsData = true;
    m_BundleID = -1;

    m_IsNonPowerOfTwo = !IsPowerOfTwo(UInt32(width)) || !IsPowerOfTwo(UInt32(height));
    InitTextureRepresentations();
    m_UploadImageIndex = 0;
    SetDirty();
    return true;
}

void Texture2D::InitTextureRepresentations() {
    m_UploadTexData = m_TexData;
    m_ThirdTexData = m_TexData;
    if (m_TextureDimension == 1)
        m_TextureDimension = 2;
}

void Texture2D::DestroyTexture() {
    if (m_TexData.data) {
        DeleteDeviceTexture(GetInstanceID());
        if (m_TexData.ownsData)
            wii::FreeMem2(m_TexData.data);
        m_TexData.data = nullptr;
    }
    m_UploadTexData.data = nullptr;
    m_ThirdTexData.data = nullptr;
}

// Converting the levels to GX formats and handing them to the device's texture table comes with
// the graphics device; until then an upload sends nothing.
void Texture2D::UploadTexture(int /*imageIndex*/, bool /*reload*/) {}

void Texture2D::RebuildMipMap() {
    if (!m_TexData.data || !m_MipMap)
        return;
    TextureFormat format = m_TexData.format;
    if (IsCompressedFormat(format)) {
        LogTextureError("Rebuilding mipmaps of compressed textures is not supported", __LINE__,
                        this);
        return;
    }
    int bytesPerPixel = GetBytesFromTextureFormat(format);
    for (int i = 0; i < m_ImageCount; ++i)
        CreateMipMap(m_TexData.data + ptrdiff_t(i) * m_TexData.imageSize, m_TexData.width,
                     m_TexData.height, 1, bytesPerPixel, format);
}

void Texture2D::UpdateImageData() {
    RebuildMipMap();
    UploadTexture(m_UploadImageIndex, false);
    SetDirty();
}

void Texture2D::UpdateImageDataDontTouchMipmap() {
    UploadTexture(m_UploadImageIndex, false);
    SetDirty();
}

int Texture2D::CountMipmaps() const {
    return m_MipMap ? CalculateMipMapCount3D(m_UploadTexData.width, m_UploadTexData.height, 1) : 1;
}

int Texture2D::CountDataMipmaps() const {
    return m_MipMap ? CalculateMipMapCount3D(m_TexData.width, m_TexData.height, 1) : 1;
}

template <class TransferFunction> void Texture2D::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
}
IMPLEMENT_OBJECT_SERIALIZE(Texture2D)
