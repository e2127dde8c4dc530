/*
 * Holds a texture's pixels in one buffer and moves them between files, memory and the graphics
 * device. InitTexture and the reading half of Transfer drop the old pixels, fill m_TexData and let
 * InitTextureRepresentations copy it into the upload and third sets, so all three sets point at
 * the same buffer and m_TexData alone decides whether it is freed. Neither of them uploads:
 * UploadTexture does that, called from AwakeFromLoad, Reload and the update methods. Requests
 * refused before the old pixels are dropped leave the texture as it was; later failures leave it
 * without pixels.
 */
#include "gfx/Texture2D.h"

#include "core/Logging.h"
#include "core/StringHelpers.h"
#include "core/math/FloatConversion.h"
#include "gfx/DXTDecompression.h"
#include "gfx/GfxDevice.h"
#include "gfx/Image.h"
#include "platform/wii/WiiMemory.h"
#include "serialize/TransferVisitors.h"

#include <algorithm>
#include <climits>
#include <cstring>

IMPLEMENT_CLASS(Texture2D)

namespace {

// The limit itself is accepted. At 10000 x 10000 and 4 bytes per pixel a single level is
// 400,000,000 bytes, which still fits an int.
const int kMaxTextureSide = 10000;

// Clearing the lowest set bit leaves nothing for a power of two: 16 & 15 is 0, while 12 & 11 is 8.
// Zero also passes, so a side of 0, which InitTexture accepts, does not count as non-power-of-two.
bool IsPowerOfTwo(UInt32 value) { return (value & (value - 1)) == 0; }

// Formats whose levels are blocks rather than rows of pixels.
bool IsCompressedFormat(TextureFormat format) {
    return format == kTexFormatDXT1 || format == kTexFormatDXT3 || format == kTexFormatDXT5 ||
           format == kTexFormatWiiCMPR;
}

// The range test relies on the native formats being consecutive in the enumeration. CMPR is both
// native and compressed, so callers that treat the two cases differently depend on which test they
// make first.
bool IsNativeFormat(TextureFormat format) {
    return format >= kTexFormatWiiI4 && format <= kTexFormatWiiCMPR;
}

bool IsDXT(TextureFormat format) {
    return format == kTexFormatDXT1 || format == kTexFormatDXT3 || format == kTexFormatDXT5;
}

void LogTextureError(const std::string& message, int line, const Object* texture) {
    DebugStringToFile(message, 0, "Texture2D", line, kLogError, texture);
}

// Bytes one image with its levels needs.
SInt64 RequiredImageSize(int width, int height, TextureFormat format, bool mipMap) {
    if (!mipMap)
        return CalculateImageSize(width, height, format, 1);
    // The offset of the level just past the last one is the sum of all levels, which is the size
    // of the whole chain.
    return CalculateMipMapOffset(width, height, format, CalculateMipMapCount3D(width, height, 1));
}

// The index of the highest set bit of the next power of two (sides below 1 count as 1).
int PowerOfTwoIndex(int side) {
    if (side <= 1)
        return 0;
    int bit = HighestBit(UInt32(side));
    // A side of 8 gives 3; a side of 5 has its highest bit at 2 but is no power of two, so it also
    // gives 3.
    return (side & (side - 1)) ? bit + 1 : bit;
}

// The mark for pixels that do not lie in a bundle. Transfer starts from it when reading, so an
// identifier from the texture's former contents is not taken for the file's.
bundle::ResourceId NoBundleData() {
    bundle::ResourceId id;
    id.data = 0xFFFFFFFFu;
    id.bundleId = 0xFFFFFFFFu;
    return id;
}

} // namespace

int CalculateMipMapOffset(int width, int height, TextureFormat format, int level) {
    // Summed in 64 bits, stopping once INT_MAX is reached, so the int result saturates instead of
    // wrapping. For 8x4 at 4 bytes per pixel the levels take 128, 32, 8 and 4 bytes: level 2
    // starts at 160 and the whole chain is 172. Sides never drop below 1, which is why the last
    // level is 1x1.
    SInt64 offset = 0;
    for (int i = 0; i < level && offset < INT_MAX; ++i)
        offset += CalculateImageSize(std::max(width >> i, 1), std::max(height >> i, 1), format, 1);
    return int(std::min<SInt64>(offset, INT_MAX));
}

int SourceMipLevelForBlit(int sourceWidth, int sourceHeight, int destinationWidth,
                          int destinationHeight) {
    // From 256x64 to 60x60 the indices are 8 and 6 against 6 and 6, so the answer is level 2.
    // Enlarging gives negative differences, which the 0 in the list turns into level 0.
    return std::max({0, PowerOfTwoIndex(sourceWidth) - PowerOfTwoIndex(destinationWidth),
                     PowerOfTwoIndex(sourceHeight) - PowerOfTwoIndex(destinationHeight)});
}

Texture2D::Texture2D() : m_ImageResource(NoBundleData()) {}

Texture2D::~Texture2D() { DestroyTexture(); }

void Texture2D::Reset() { m_TextureSettings.Reset(); }

bool Texture2D::InitTexture(int width, int height, TextureFormat format, int flags,
                            int imageCount) {
    // The unsigned comparison refuses negative sides too, since -1 becomes 4294967295. Zero
    // passes. This check and the format check come before DestroyTexture, so a refusal keeps the
    // old pixels.
    if (UInt32(width) > UInt32(kMaxTextureSide) || UInt32(height) > UInt32(kMaxTextureSide)) {
        LogTextureError("Texture has out of range widht / height", __LINE__, this);
        return false;
    }
    if (!IsValidTextureFormat(format)) {
        LogTextureError("TextureFormat is invalid!", __LINE__, this);
        return false;
    }

    // From here on the former pixels are gone, even when the allocation below fails.
    DestroyTexture();
    m_TextureDimension = 2;
    m_MipMap = (flags & 1) != 0;
    m_ImageCount = imageCount;
    m_BundleID = -1;
    m_ImageResource = NoBundleData();
    int imageSize = int(std::min<SInt64>(RequiredImageSize(width, height, format, m_MipMap), INT_MAX));

    // Row formats get one spare pixel after the last image. A size no heap could grant, or a
    // negative image count, is a failed allocation rather than a wrapped one.
    SInt64 bytes = SInt64(imageSize) * imageCount + GetBytesFromTextureFormat(format);
    // The request is at least one byte, so a null pointer means failure and not an empty texture.
    void* data = imageCount >= 0 && bytes <= INT_MAX
                     ? wii::AllocMem2(size_t(std::max<SInt64>(bytes, 1)), 32)
                     : nullptr;
    // Starting from a fresh set leaves size 0 and no data if the allocation failed. The format is
    // kept either way, so Resize(width, height) can try again with it.
    m_TexData = TextureRepresentation();
    m_TexData.format = format;
    if (!data) {
        LogTextureError(Format("Could not allocate the pixels of %d images of %dx%d", imageCount,
                               width, height),
                        __LINE__, this);
        // With no images every image index is refused by the methods that check one.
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

    m_IsNonPowerOfTwo = !IsPowerOfTwo(UInt32(width)) || !IsPowerOfTwo(UInt32(height));
    InitTextureRepresentations();
    // The pixels are still uninitialised here, so nothing is uploaded; the caller fills them and
    // then calls one of the update methods.
    m_UploadImageIndex = 0;
    SetDirty();
    return true;
}

void Texture2D::InitTextureRepresentations() {
    // The copies share the data pointer and also carry ownsData, but they own nothing:
    // DestroyTexture frees through m_TexData only. Any change to m_TexData's pointer or size must
    // be carried over to the copies.
    m_UploadTexData = m_TexData;
    m_ThirdTexData = m_TexData;
    // A dimension of 1 is replaced by 2, the value InitTexture sets, so GetDimension gives the
    // same answer for both.
    if (m_TextureDimension == 1)
        m_TextureDimension = 2;
    // Guards the divisions against an empty texture, which keeps its former texel size. A 128x64
    // texture gets 0.0078125 by 0.015625.
    if (m_UploadTexData.width > 0 && m_UploadTexData.height > 0)
        SetTexelSize(1.0f / float(m_UploadTexData.width), 1.0f / float(m_UploadTexData.height));
}

void Texture2D::DestroyTexture() {
    // The device texture is deleted before the pixels are freed because the device may be reading
    // them in place. The pointer is then cleared, so a second call does nothing. Sizes and image
    // count stay as they were; MakeEmpty resets those.
    if (m_TexData.data) {
        if (s_device)
            s_device->DeleteTexture(GetInstanceID());
        if (m_TexData.ownsData)
            wii::FreeMem2(m_TexData.data);
        m_TexData.data = nullptr;
    }
    m_UploadTexData.data = nullptr;
    m_ThirdTexData.data = nullptr;
}

bool Texture2D::OwnImageDataBorrowedFrom(const void* begin, size_t size) {
    if (m_TexData.ownsData || !m_TexData.data)
        return false;
    const uintptr_t lo = reinterpret_cast<uintptr_t>(begin), hi = lo + size;
    const SInt64 bytes = SInt64(m_ImageCount) * m_TexData.imageSize;
    const uintptr_t first = reinterpret_cast<uintptr_t>(m_TexData.data);
    // Both ranges exclude their end. With memory from 0x1000 to 0x1100, an image set of 0x80 bytes
    // at 0x10C0 meets it, while one starting at 0x1100 does not.
    if (bytes <= 0 || first >= hi || first + uintptr_t(bytes) <= lo)
        return false;
    // As a read of inline pixels allocates them: a spare pixel past the end.
    const SInt64 allocated = bytes + GetBytesFromTextureFormat(m_TexData.format);
    UInt8* copy = allocated <= INT_MAX ? static_cast<UInt8*>(wii::AllocMem2(size_t(allocated), 32))
                                       : nullptr;
    if (!copy) {
        LogTextureError(Format("Could not allocate the %lld bytes to keep the texture's image "
                               "data when its bundle goes",
                               (long long)bytes),
                        __LINE__, this);
        // The answer is true here as well: the texture no longer points into the memory that is
        // about to go.
        MakeEmpty();
        return true;
    }
    // Only the images are copied. Bundle data has no spare pixel to read, so the one at the end of
    // the copy stays uninitialised.
    std::memcpy(copy, m_TexData.data, size_t(bytes));
    // The old address is kept because the other two sets must be compared with it after m_TexData
    // has moved on to the copy.
    const UInt8* const old = m_TexData.data;
    m_TexData.data = copy;
    m_TexData.ownsData = true;
    for (TextureRepresentation* r : {&m_UploadTexData, &m_ThirdTexData})
        if (r->data == old)
            r->data = copy;
    // Once the identifier is cleared, a later write stores the pixels inline instead of a bundle
    // placeholder.
    m_BundleID = -1;
    m_ImageResource = NoBundleData();
    // The device may read the pixels in place: it takes the copy.
    UploadTexture(m_UploadImageIndex, false);
    return true;
}

void Texture2D::MakeEmpty() {
    // Must come first: it needs the pointer and ownsData, which the reset on the next line erases.
    DestroyTexture();
    m_TexData = TextureRepresentation();
    m_ImageCount = 0;
    m_MipMap = false;
    m_IsNonPowerOfTwo = false;
    m_BundleID = -1;
    m_ImageResource = NoBundleData();
    InitTextureRepresentations();
    m_UploadImageIndex = 0;
}

bool Texture2D::Resize(int width, int height, TextureFormat format, bool mipMap) {
    if (IsCompressedFormat(format)) {
        LogTextureError("Can't resize to a compressed texture format", __LINE__, this);
        return false;
    }
    // Passes an image count of 1, so a texture with several images keeps just one after a resize.
    return InitTexture(width, height, format, mipMap ? 1 : 0, 1);
}

bool Texture2D::Resize(int width, int height) {
    // Format and mip flag are passed by value, so InitTexture can overwrite the members while
    // using them.
    return Resize(width, height, m_TexData.format, m_MipMap);
}

bool Texture2D::GetWriteImageReference(ImageReference* image, int imageIndex, int mipLevel) {
    const TextureFormat format = m_TexData.format;
    if (!image || !m_TexData.data || IsCompressedFormat(format) || imageIndex < 0 ||
        imageIndex >= m_ImageCount || mipLevel < 0 || mipLevel >= CountDataMipmaps())
        return false;
    const int width = std::max(int(m_TexData.width) >> mipLevel, 1);
    const int height = std::max(int(m_TexData.height) >> mipLevel, 1);
    // Images are imageSize bytes apart, and the stored size must be used because a file may state
    // more than the levels need. For 4x4 at 4 bytes per pixel with mips an image made by
    // InitTexture takes 64 + 16 + 4 = 84 bytes, so level 1 of image 1 starts at 84 + 64 = 148.
    UInt8* start = m_TexData.data + ptrdiff_t(imageIndex) * m_TexData.imageSize +
                   CalculateMipMapOffset(m_TexData.width, m_TexData.height, format, mipLevel);
    *image = ImageReference(width, height, GetRowBytesFromWidthAndFormat(width, format), format,
                            start);
    // Native GX levels are tiles, not rows: the view holds no pixels for them.
    return image->GetImageData() != nullptr;
}

bool Texture2D::ExtractImage(ImageReference* destination, int imageIndex) const {
    const TextureFormat format = m_TexData.format;
    if (!destination || !m_TexData.data || imageIndex < 0 || imageIndex >= m_ImageCount)
        return false;
    if (IsNativeFormat(format)) {
        LogTextureError("Extracting images of native GX textures is not supported", __LINE__, this);
        return false;
    }
    // Limited to the levels that exist: going from 256x256 to 32x32 asks for level 3, but a
    // texture without mips uses level 0 and leaves all the scaling to the blit.
    const int level = std::min(SourceMipLevelForBlit(m_TexData.width, m_TexData.height,
                                                     destination->GetWidth(),
                                                     destination->GetHeight()),
                               CountDataMipmaps() - 1);
    const int width = std::max(int(m_TexData.width) >> level, 1);
    const int height = std::max(int(m_TexData.height) >> level, 1);
    UInt8* start = m_TexData.data + ptrdiff_t(imageIndex) * m_TexData.imageSize +
                   CalculateMipMapOffset(m_TexData.width, m_TexData.height, format, level);
    if (IsDXT(format)) {
        // Whole blocks decode into the temporary; the level is its top-left corner.
        Image decoded((width + 3) & ~3, (height + 3) & ~3, kTexFormatRGBA32);
        if (!decoded.GetImageData())
            return false;
        DecompressDXT(format, width, height, start, decoded.GetWidth(), decoded.GetHeight(),
                      decoded.GetImageData());
        // The view has the level's own size but the temporary's row length, so the padding is
        // skipped. A 2x2 level decodes into 4x4 pixels, of which the blit sees the first two of
        // the first two rows.
        ImageReference source(width, height, decoded.GetRowBytes(), kTexFormatRGBA32,
                              decoded.GetImageData());
        destination->BlitImage(source, prcore::BLIT_BILINEAR_SCALE);
        return true;
    }
    ImageReference source(width, height, width * GetBytesFromTextureFormat(format), format, start);
    destination->BlitImage(source, prcore::BLIT_BILINEAR_SCALE);
    return true;
}

void Texture2D::UploadTexture(int imageIndex, bool reload) {
    const TextureRepresentation& upload = m_UploadTexData;
    // Nothing to send without pixels; before the device exists the resolution set-up at
    // start-up reloads every texture.
    if (!s_device || !upload.data || upload.width <= 0 || upload.height <= 0 || imageIndex < 0 ||
        imageIndex >= m_ImageCount)
        return;
    const int id = GetInstanceID();
    const UInt8* data = upload.data + ptrdiff_t(imageIndex) * upload.imageSize;
    // Data already in a GX format goes up through the overload that takes a GX format; anything
    // else takes the engine format and is converted by the device.
    const int native = wii::GetNativeGxFormat(upload.format);
    if (native != wii::kGxFormatInvalid)
        s_device->UploadTexture2D(id, data, upload.width, upload.height, GXTexFmt(native),
                                  CountMipmaps(), GetMasterTextureLimit(), false);
    else
        s_device->UploadTexture2D(id, GetDimension(), data, upload.width, upload.height,
                                  upload.format, CountMipmaps(), reload, GetMasterTextureLimit());
    // Applied after every upload, so a device texture that Reload deleted gets its sampler
    // settings back along with its pixels.
    m_TextureSettings.Apply(id, GetDimension(), m_MipMap, false, m_IsNonPowerOfTwo);
}

void Texture2D::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    // Transfer only fills main memory; the pixels it read reach the device here. It set the upload
    // index to 0, which is valid because a stored header needs at least one image.
    UploadTexture(m_UploadImageIndex, false);
}

void Texture2D::Reload() {
    // Deletes the device's copy only. The pixels in memory stay, unlike with DestroyTexture, and
    // are the source for the upload that follows.
    if (s_device)
        s_device->DeleteTexture(GetInstanceID());
    UploadTexture(m_UploadImageIndex, true);
}

void Texture2D::ApplySettings() {
    // The same call that ends UploadTexture, so changed settings need no new upload of the pixels.
    m_TextureSettings.Apply(GetInstanceID(), GetDimension(), HasMipMap(), false, m_IsNonPowerOfTwo);
    NotifyMipBiasChanged();
}

void Texture2D::RebuildMipMap() {
    if (!m_TexData.data || !m_MipMap)
        return;
    TextureFormat format = m_TexData.format;
    if (IsCompressedFormat(format)) {
        LogTextureError("Rebuilding mipmaps of compressed textures is not supported", __LINE__,
                        this);
        return;
    }
    if (IsNativeFormat(format)) {
        LogTextureError("Rebuilding mipmaps of native GX textures is not supported", __LINE__,
                        this);
        return;
    }
    int bytesPerPixel = GetBytesFromTextureFormat(format);
    // Each image has its own chain, built in place behind its largest level. Nothing is uploaded
    // here; UpdateImageData does that afterwards.
    for (int i = 0; i < m_ImageCount; ++i)
        CreateMipMap(m_TexData.data + ptrdiff_t(i) * m_TexData.imageSize, m_TexData.width,
                     m_TexData.height, 1, bytesPerPixel, format);
}

void Texture2D::UpdateImageData() {
    // The rebuild must come before the upload, or the device would get lower levels that no longer
    // match the largest. It also overwrites levels written by hand; the DontTouchMipmap form keeps
    // those.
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

bool Texture2D::CheckStoredHeader(int width, int height, TextureFormat format, int imageSize,
                                  int imageCount, bool mipMap) {
    // Format and sides are checked first because the size computation further down depends on
    // them. Unlike InitTexture, a side of 0 is refused.
    if (!IsValidTextureFormat(format)) {
        LogTextureError("TextureFormat is invalid!", __LINE__, this);
        return false;
    }
    if (width < 1 || height < 1 || width > kMaxTextureSide || height > kMaxTextureSide) {
        LogTextureError("Texture has out of range widht / height", __LINE__, this);
        return false;
    }
    if (imageCount < 1) {
        LogTextureError(Format("Texture has an invalid image count (%d)", imageCount), __LINE__,
                        this);
        return false;
    }
    const SInt64 required = RequiredImageSize(width, height, format, mipMap);
    // A larger size is accepted and becomes the distance between images. A 4x4 image at 4 bytes
    // per pixel needs 64 bytes, or 84 with mips, so a stored 80 passes only without mips.
    if (imageSize < required) {
        LogTextureError(Format("Texture image size %d is too small for its %dx%d levels (%lld)",
                               imageSize, width, height, (long long)required),
                        __LINE__, this);
        return false;
    }
    return true;
}

template <class TransferFunction> void Texture2D::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    // The header goes through locals: what a file says is checked before the texture takes it.
    // Stored as "int" fields.
    int width = m_TexData.width, height = m_TexData.height;
    int imageSize = m_TexData.imageSize;
    int format = int(m_TexData.format);
    bool mipMap = m_MipMap;
    int imageCount = m_ImageCount, dimension = m_TextureDimension;
    TransferCopy(transfer, width, "m_Width");
    TransferCopy(transfer, height, "m_Height");
    TransferCopy(transfer, imageSize, "m_CompleteImageSize");
    TransferCopy(transfer, format, "m_TextureFormat");
    TransferCopy(transfer, mipMap, "m_MipMap");
    // The bool before this is narrower than the ints that follow. Reading and writing share this
    // code, so moving a field or the alignment changes the file layout.
    transfer.Align();
    TransferCopy(transfer, imageCount, "m_ImageCount");
    TransferCopy(transfer, dimension, "m_TextureDimension");
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");

    bundle::ResourceId resource = transfer.IsReading() ? NoBundleData() : m_ImageResource;
    TransferCopy(transfer, resource, "_RID");
    const bool inBundle = resource.DesignatesBundleData();

    // Bundle data leaves a placeholder of 4 bytes in the file.
    const SInt64 total = SInt64(m_ImageCount) * m_TexData.imageSize;
    int length = inBundle ? 4 : (m_TexData.data ? int(std::min<SInt64>(total, INT_MAX)) : 0);
    int handle = 0;
    transfer.TransferTypeless(&length, &handle, "image data");

    if (transfer.IsWriting()) {
        // The pixels of a bundle texture are not copied into the file; the identifier written
        // above is what finds them again.
        UInt8 placeholder[4] = {0, 0, 0, 0};
        transfer.TransferTypelessData(handle, 0, length, inBundle ? placeholder : m_TexData.data);
        return;
    }
    // Visitors that neither read nor write leave here, before anything in the texture is replaced.
    if (!transfer.IsReading())
        return;

    // The header is already in locals, so the old pixels and the old set can go. Each failure from
    // here on ends in MakeEmpty, whose own DestroyTexture then finds nothing to free.
    DestroyTexture();
    m_TexData = TextureRepresentation();
    if (!CheckStoredHeader(width, height, TextureFormat(UInt32(format)), imageSize, imageCount,
                           mipMap)) {
        MakeEmpty();
        return;
    }
    const SInt64 needed = SInt64(imageCount) * imageSize;
    UInt8* data = nullptr;
    bool ownsData = true;
    if (!inBundle) {
        // A longer block is accepted. The buffer is sized by length, not by the bytes needed,
        // because the whole block is read into it.
        if (needed > length) {
            LogTextureError(Format("Texture image data holds %d bytes, not the %lld of %d images",
                                   length, (long long)needed, imageCount),
                            __LINE__, this);
            MakeEmpty();
            return;
        }
        const SInt64 bytes = SInt64(length) + GetBytesFromTextureFormat(TextureFormat(format));
        data = bytes <= INT_MAX ? static_cast<UInt8*>(wii::AllocMem2(size_t(bytes), 32)) : nullptr;
        if (!data) {
            LogTextureError(Format("Could not allocate the %d bytes of the texture's image data",
                                   length),
                            __LINE__, this);
            MakeEmpty();
            return;
        }
        transfer.TransferTypelessData(handle, 0, length, data);
    } else {
        // The size is passed as 32 bits, so a larger one must not get through: three images of
        // 2,000,000,000 bytes would wrap from 6,000,000,000 to 1,705,032,704.
        data = needed <= SInt64(0xFFFFFFFFu)
                   ? static_cast<UInt8*>(bundle::Get(resource, UInt32(needed)))
                   : nullptr;
        if (!data) {
            bundle::NameDamagedBundle(resource);
            LogTextureError(Format("Texture image data (%lld bytes) is not in a loaded resource "
                                   "bundle",
                                   (long long)needed),
                            __LINE__, this);
            MakeEmpty();
            return;
        }
        // The placeholder is read and dropped; nothing past a shorter one.
        UInt8 placeholder[4];
        if (length > 0)
            transfer.TransferTypelessData(handle, 0, std::min(length, 4), placeholder);
        // The pixels remain the bundle's. Before that memory is freed or overwritten,
        // OwnImageDataBorrowedFrom has to give the texture its own copy.
        ownsData = false;
    }

    // The members are set only now, with the header checked and the pixels in hand, so a failed
    // read cannot leave a size without data behind it.
    m_TexData.data = data;
    m_TexData.width = width;
    m_TexData.height = height;
    m_TexData.format = TextureFormat(UInt32(format));
    m_TexData.imageSize = imageSize;
    m_TexData.ownsData = ownsData;
    m_MipMap = mipMap;
    m_ImageCount = imageCount;
    // Numbers no dimension has (the device uploads only the two-dimensional one) read as
    // unknown, so the dimension is always one of the enumeration's values.
    m_TextureDimension = dimension >= kTexDimUnknown && dimension < kTexDimCount ? dimension
                                                                              : kTexDimUnknown;
    m_BundleID = inBundle ? SInt32(resource.bundleId) : -1;
    m_ImageResource = inBundle ? resource : NoBundleData();
    m_IsNonPowerOfTwo = !IsPowerOfTwo(UInt32(width)) || !IsPowerOfTwo(UInt32(height));
    InitTextureRepresentations();
    m_UploadImageIndex = 0;
}
IMPLEMENT_OBJECT_SERIALIZE(Texture2D)
