#pragma once
// Views of row-oriented images in the engine's texture formats, the image kit behind them, and
// the helpers of the texture code: mip levels, border padding, compressed copies, the error
// image.
#include "core/Types.h"
#include "core/math/Color.h"
#include "gfx/TextureFormat.h"
#include "gfx/prcore/PixelFormat.h"
#include "gfx/prcore/Surface.h"

class Texture2D;

using prcore::BlitMode;
using prcore::ClearMode;

// A view of one image: format, width, height, bytes from row to row, pixels (not owned). It
// holds pixels only for a valid size and one of the row formats 1 to 8; every operation does
// nothing on an empty view.
class ImageReference {
public:
    ImageReference() {}
    ImageReference(int width, int height, int rowBytes, TextureFormat format, void* image);

    TextureFormat GetFormat() const { return m_Format; }
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    int GetRowBytes() const { return m_RowBytes; }
    UInt8* GetImageData() const { return m_Image; }
    UInt8* GetRowPtr(int row) const { return m_Image + ptrdiff_t(m_RowBytes) * row; }

    // Copies or converts the source in; modes 1 and 2 scale it to this size.
    void BlitImage(const ImageReference& source, BlitMode mode = prcore::BLIT_COPY);
    // Sets the channels the mode names; the others keep their bits.
    void ClearImage(const ColorRGBA32& color, ClearMode mode = prcore::CLEAR_ALL);
    void FlipImageY();
    // The part of this view inside the rectangle; a position left of or above the image is
    // moved to its edge and keeps its width and height from there.
    ImageReference ClipImage(int x, int y, int width, int height) const;

protected:
    TextureFormat m_Format = 0;
    int m_Width = 0;
    int m_Height = 0;
    int m_RowBytes = 0;
    UInt8* m_Image = nullptr;
};

// An image reference that owns its pixels: tightly packed rows and one spare pixel. Empty when
// the size or format is invalid or the block cannot be allocated.
class Image : public ImageReference {
public:
    Image(int width, int height, TextureFormat format);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
};

prcore::PixelFormat GetProphecyPixelFormat(TextureFormat format);
bool CheckImageFormatValid(int width, int height, TextureFormat format);

int CalculateMipMapCount3D(int width, int height, int depth);
// Bytes of one image; saturates at the largest int.
int CalculateImageSize(int width, int height, TextureFormat format, int depth = 1);
// Fills levels 1 to n - 1 of a chain of tightly packed levels from level 0 at pixels, each
// level the bilinear half of the one before.
void CreateMipMap(UInt8* pixels, int width, int height, int depth, int bytesPerPixel,
                  TextureFormat format);
// Repeats the last used column to the right edge and the last used row to the bottom.
void PadImageBorder(ImageReference& image, int usedWidth, int usedHeight);

// Copies whole DXT block rows into a destination at least as large; fill zeroes the rest.
void BlitCopyCompressedImage(TextureFormat format, const UInt8* source, int sourceWidth,
                             int sourceHeight, UInt8* destination, int destinationWidth,
                             int destinationHeight, bool fill);
// Writes DXT1 blocks as DXT5 blocks with an opaque alpha block before each.
void BlitCopyCompressedDXT1ToDXT5(const UInt8* source, int sourceWidth, int sourceHeight,
                                  UInt8* destination, int destinationWidth);

// The 8x8 RGB24 image shown where an image file cannot be decoded: a red question mark on
// white, bottom row first.
extern const UInt8 kDummyErrorImage[192];

// Puts image file bytes into a texture. Image files are not decoded on the console: the bytes
// are ignored and the texture becomes the 8x8 error image, and the call answers true, which the
// scripts' image loading relies on.
bool LoadMemoryBufferIntoTexture(Texture2D& texture, const UInt8* bytes, int size);
