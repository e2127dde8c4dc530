#pragma once
// The two-dimensional texture: one or more images of one size and format, each with an
// optional mip chain, kept in MEM2 and uploaded to the graphics device, which converts engine
// formats to GX formats or takes native GX data as it is. Read from files with its pixels
// inline or in a loaded resource bundle, or made and filled at run time.
//
// Images follow one another, each GetCompleteImageSize() bytes; inside an image the levels
// follow one another from the largest. Row formats keep one spare pixel after the last image
// of pixels the texture allocated (bundle data has none).
#include "core/math/Color.h"
#include "gfx/Texture.h"
#include "gfx/TextureFormat.h"
#include "serialize/ResourceBundle.h"

class ImageReference;

class Texture2D : public Texture {
    REGISTER_DERIVED_CLASS(Texture2D, Texture, 28)
    DECLARE_OBJECT_SERIALIZE()
public:
    // One image set in memory.
    struct TextureRepresentation {
        UInt8* data = nullptr;
        // Of the largest level.
        SInt32 width = 0;
        SInt32 height = 0;
        TextureFormat format = kTexFormatARGB32;
        // Bytes of one image with all its levels.
        SInt32 imageSize = 0;
        // False for data that lies in a loaded resource bundle: it is never freed here.
        bool ownsData = true;
    };

    Texture2D();
    ~Texture2D() override;

    // Uploads the texture's upload image; a texture read before the device exists, or one
    // without pixels, uploads nothing.
    void AwakeFromLoad(bool awakeFromLoad) override;
    // Resets only the sampler settings.
    void Reset() override;

    // ---- Texture ----
    TextureDimension GetDimension() const override { return TextureDimension(m_TextureDimension); }
    // Copies the image from the level nearest the destination's size, scaled with bilinear
    // filtering (DXT decoded first). False without pixels, for an image index outside the
    // texture and for native GX formats, whose tiles are no rows.
    bool ExtractImage(ImageReference* destination, int imageIndex = 0) const override;
    int GetDataWidth() const override { return m_TexData.width; }
    int GetDataHeight() const override { return m_TexData.height; }
    int GetGLWidth() const override { return m_UploadTexData.width; }
    int GetGLHeight() const override { return m_UploadTexData.height; }
    void ApplySettings() override;
    bool HasMipMap() const override { return m_MipMap; }
    // Deletes the device texture and uploads it again.
    void Reload() override;

    // Sends one image to the device, then its sampler settings.
    virtual void UploadTexture(int imageIndex, bool reload);
    virtual TextureFormat GetTextureFormat() const { return m_TexData.format; }
    // Sets the texture up empty (pixels not cleared): imageCount images of width x height in
    // format, with mip chains when bit 0 of flags is set. Refuses sizes above 10000, an invalid
    // format and a buffer the heap cannot give, each with false.
    virtual bool InitTexture(int width, int height, TextureFormat format, int flags,
                             int imageCount);
    // Rebuilds the mip levels, then uploads; the DontTouchMipmap form only uploads.
    virtual void UpdateImageData();
    virtual void UpdateImageDataDontTouchMipmap();

    // One image at a new size; the pixels are not kept. Compressed formats are refused.
    bool Resize(int width, int height, TextureFormat format, bool mipMap);
    bool Resize(int width, int height);

    // A view of one level of one image; false without pixels, for compressed and native GX
    // formats and for an image or level the texture does not have.
    bool GetWriteImageReference(ImageReference* image, int imageIndex, int mipLevel);

    // Recomputes every level below the largest of every image from the largest.
    void RebuildMipMap();

    // ---- Pixel access (ARGB32, RGB24 and Alpha8; Texture2DPixels.cpp) ----
    // Coordinates outside the image wrap with the repeat mode and clamp otherwise. Every
    // refusal is logged and changes nothing; failed reads give white.
    void SetPixel(int imageIndex, int x, int y, const ColorRGBAf& color);
    ColorRGBAf GetPixel(int imageIndex, int x, int y) const;
    ColorRGBAf GetPixelBilinear(int imageIndex, float u, float v) const;
    // Rectangles of image 0 at a mip level; colours row by row.
    void SetPixels(int x, int y, int width, int height, int count, const ColorRGBAf* colors,
                   int mipLevel);
    bool GetPixels(int x, int y, int width, int height, int mipLevel, ColorRGBAf* colors) const;
    // Reads a screen rectangle into the image at (destX, destY), flipped and with its mips
    // rebuilt when asked. The device reads nothing back; the texture then stays as it was.
    void ReadPixels(int imageIndex, int x, int y, int width, int height, int destX, int destY,
                    bool flip, bool computeMipMap);

    bool IsNonPowerOfTwo() const { return m_IsNonPowerOfTwo; }
    int GetImageCount() const { return m_ImageCount; }
    int GetCompleteImageSize() const { return m_TexData.imageSize; }
    // The bundle the pixels lie in, or -1.
    int GetBundleID() const { return m_BundleID; }
    bool OwnsImageData() const { return m_TexData.ownsData; }
    // Pixels viewed in bundle memory that meets [begin, begin + size) (memory about to be
    // overwritten or freed) become a copy of the texture's own, uploaded again; true when they
    // did. Without memory for the copy the texture is left empty, with a report.
    bool OwnImageDataBorrowedFrom(const void* begin, size_t size);
    // The first byte of the first image; null when the texture holds no pixels.
    UInt8* GetRawImageData() { return m_TexData.data; }
    const UInt8* GetRawImageData() const { return m_TexData.data; }

    // Levels of the uploaded and of the stored size: the whole chain with mips, else 1.
    int CountMipmaps() const;
    int CountDataMipmaps() const;

protected:
    // Deletes the device texture, frees the pixels the texture owns and forgets every image
    // set's data.
    void DestroyTexture();
    // Copies the stored set into the upload and third sets and sets the texel size.
    void InitTextureRepresentations();
    // The texture with no pixels, as after a refused read.
    void MakeEmpty();
    // Checks a header read from a file against the pixel bytes; logs and answers false.
    bool CheckStoredHeader(int width, int height, TextureFormat format, int imageSize,
                           int imageCount, bool mipMap);
    // The view of a level for the pixel operations; logs why there is none.
    bool GetPixelView(ImageReference* image, int imageIndex, int mipLevel) const;
    // Level 0 of a defined image in a format single texels are read and written in; logs and
    // answers false otherwise.
    bool GetSinglePixelView(ImageReference* image, int imageIndex) const;

    TextureRepresentation m_TexData;
    // What is sent to the device.
    TextureRepresentation m_UploadTexData;
    // Kept equal to the stored set.
    TextureRepresentation m_ThirdTexData;
    SInt32 m_ImageCount = 1;
    SInt32 m_TextureDimension = 2;
    SInt32 m_UploadImageIndex = 0;
    bool m_MipMap = false;
    // Forces clamping on the device.
    bool m_IsNonPowerOfTwo = false;
    // -1 when the data is not bundle memory.
    SInt32 m_BundleID = -1;
    // Where the bundle data lies; all ones when the pixels are the texture's own.
    bundle::ResourceId m_ImageResource;
};

// Bytes of levels 0 to level - 1 of a chain at width x height.
int CalculateMipMapOffset(int width, int height, TextureFormat format, int level);
// The level to scale from: how many halvings the larger of the two sides needs to come down
// to the destination's size (as powers of two), at least 0.
int SourceMipLevelForBlit(int sourceWidth, int sourceHeight, int destinationWidth,
                          int destinationHeight);
// The value wrapped into [0, size) (size above 0).
int RepeatInt(int value, int size);
