#pragma once
// The two-dimensional texture: one or more images of one size and format, each with an
// optional mip chain, kept in MEM2 and uploaded to the graphics device.
//
// Images follow one another, each GetCompleteImageSize() bytes; inside an image the levels
// follow one another from the largest. Row formats keep one spare pixel after the last image.
#include "gfx/Texture.h"
#include "gfx/TextureFormat.h"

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

    // Sends one image to the device.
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

    // Recomputes every level below the largest of every image from the largest.
    void RebuildMipMap();

    int GetDataWidth() const { return m_TexData.width; }
    int GetDataHeight() const { return m_TexData.height; }
    bool HasMipMap() const { return m_MipMap; }
    int GetImageCount() const { return m_ImageCount; }
    int GetCompleteImageSize() const { return m_TexData.imageSize; }
    bool IsNonPowerOfTwo() const { return m_IsNonPowerOfTwo; }
    // The first byte of the first image; null when the texture holds no pixels.
    UInt8* GetRawImageData() { return m_TexData.data; }
    const UInt8* GetRawImageData() const { return m_TexData.data; }

    // Levels of the uploaded and of the stored size: the whole chain with mips, else 1.
    int CountMipmaps() const;
    int CountDataMipmaps() const;

protected:
    // Frees the pixels the texture owns and forgets every image set's data.
    void DestroyTexture();
    // Copies the stored set into the upload and third sets.
    void InitTextureRepresentations();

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
};

// Bytes of levels 0 to level - 1 of a chain at width x height.
int CalculateMipMapOffset(int width, int height, TextureFormat format, int level);
