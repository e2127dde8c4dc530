/*
 * Works on uncompressed images through views: an operation wraps a view's pixels in a short-lived
 * prcore surface, which shares them, and lets that surface convert, scale, clear or flip. A view
 * of an invalid size or format holds no pixels, so a null pixel pointer is the one test for an
 * empty view. The mip and padding helpers build on those views, and the DXT copies move whole 4x4
 * blocks without decoding them.
 */
#include "gfx/Image.h"

#include "core/Logging.h"
#include "core/math/FloatConversion.h"
#include "core/StringHelpers.h"
#include "gfx/Texture2D.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace {

// A side below 1 counts as 1.
int HighestBitOfSide(int side) { return side > 1 ? HighestBit(UInt32(side)) : 0; }

int SaturateInt(SInt64 n) { return n > INT_MAX ? INT_MAX : n < 0 ? 0 : int(n); }

// The surface points at the image's own pixels, so what a temporary surface writes stays in the
// image after the surface is gone.
prcore::Surface MakeSurface(const ImageReference& image) {
    return prcore::Surface(image.GetWidth(), image.GetHeight(), image.GetRowBytes(),
                           GetProphecyPixelFormat(image.GetFormat()), image.GetImageData());
}

} // namespace

// Bottom row first.
#define W 255, 255, 255
#define R 255, 0, 0
const UInt8 kDummyErrorImage[192] = {
    W, W, W, R, R, W, W, W, //
    W, W, W, R, R, W, W, W, //
    W, W, W, W, W, W, W, W, //
    W, W, W, R, R, W, W, W, //
    W, W, W, W, R, R, W, W, //
    W, R, R, W, W, R, R, W, //
    W, R, R, W, W, R, R, W, //
    W, W, R, R, R, R, W, W, //
};
#undef W
#undef R

// ---- Pixel formats --------------------------------------------------------------------------

prcore::PixelFormat GetProphecyPixelFormat(TextureFormat format) {
    using prcore::PixelFormat;
    // Where four masks are given, their order is red, green, blue, alpha and they apply to the
    // whole pixel value: ARGB4444 has alpha in the top four bits, 0xF000, and blue in the lowest,
    // 0x000F.
    const prcore::uint32 integer = prcore::PIXELFORMAT_INTEGER;
    switch (format) {
    case kTexFormatAlpha8:
        return PixelFormat(8, 0, 0xFF, integer);
    case kTexFormatARGB4444:
        return PixelFormat(16, 0x0F00, 0x00F0, 0x000F, 0xF000, integer);
    case kTexFormatRGB24:
        return PixelFormat(24, 0xFF0000, 0x00FF00, 0x0000FF, 0, integer);
    case kTexFormatRGBA32:
        return PixelFormat(32, 0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF, integer);
    case kTexFormatARGB32:
        return PixelFormat(32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, integer);
    case 6:
        return PixelFormat(128, 2, 4, 8, 1, prcore::PIXELFORMAT_FLOAT32);
    case kTexFormatRGB565:
        return PixelFormat(16, 0xF800, 0x07E0, 0x001F, 0, integer);
    case kTexFormatBGR24:
        return PixelFormat(24, 0x0000FF, 0x00FF00, 0xFF0000, 0, integer);
    default:
        return PixelFormat();
    }
}

bool CheckImageFormatValid(int width, int height, TextureFormat format) {
    return width > 0 && height > 0 && format >= kTexFormatAlpha8 && format <= kTexFormatBGR24;
}

// ---- ImageReference -------------------------------------------------------------------------

ImageReference::ImageReference(int width, int height, int rowBytes, TextureFormat format,
                               void* image)
    : m_Format(format), m_Width(width), m_Height(height), m_RowBytes(rowBytes) {
    // Rows shorter than their pixels would overlap: such a view is as invalid as a bad size.
    if (image && CheckImageFormatValid(width, height, format) &&
        rowBytes >= GetRowBytesFromWidthAndFormat(width, format))
        m_Image = static_cast<UInt8*>(image);
}

void ImageReference::BlitImage(const ImageReference& source, BlitMode mode) {
    if (!m_Image || !source.m_Image)
        return;
    prcore::Surface destination = MakeSurface(*this);
    destination.BlitImage(MakeSurface(source), mode);
}

void ImageReference::ClearImage(const ColorRGBA32& color, ClearMode mode) {
    if (m_Image)
        MakeSurface(*this).ClearImage(prcore::color32(color.r, color.g, color.b, color.a), mode);
}

void ImageReference::FlipImageY() {
    if (m_Image)
        MakeSurface(*this).FlipImageY();
}

ImageReference ImageReference::ClipImage(int x, int y, int width, int height) const {
    if (!m_Image)
        return ImageReference(0, 0, 0, m_Format, nullptr);
    // The start is clamped before the end is worked out. In a view 10 wide, x = -3 with width 5
    // gives columns 0 to 4, and x = 8 with width 5 gives 8 and 9. The 64-bit sum keeps a very
    // large width from overflowing, and a negative width ends at 0.
    int x0 = std::clamp(x, 0, m_Width), y0 = std::clamp(y, 0, m_Height);
    int w = int(std::max<SInt64>(std::min<SInt64>(SInt64(x0) + width, m_Width) - x0, 0));
    int h = int(std::max<SInt64>(std::min<SInt64>(SInt64(y0) + height, m_Height) - y0, 0));
    if (!w || !h)
        return ImageReference(w, h, m_RowBytes, m_Format, nullptr);
    // The parent's row bytes are kept, so the part steps over the pixels beside it; it shares the
    // parent's memory and must not outlive it.
    return ImageReference(w, h, m_RowBytes, m_Format,
                          GetRowPtr(y0) + ptrdiff_t(GetBytesFromTextureFormat(m_Format)) * x0);
}

// ---- Image ----------------------------------------------------------------------------------

Image::Image(int width, int height, TextureFormat format) {
    // Size and format are stored before the checks, so a refused image still reports them while
    // its pixel pointer stays null.
    m_Format = format;
    m_Width = width;
    m_Height = height;
    if (!CheckImageFormatValid(width, height, format))
        return;
    int bpp = GetBytesFromTextureFormat(format);
    SInt64 rowBytes = SInt64(bpp) * width;
    if (rowBytes > INT_MAX || bpp + rowBytes * height > INT_MAX)
        return;
    SInt64 bytes = bpp + rowBytes * height;
    m_RowBytes = int(rowBytes);
    m_Image = new (std::nothrow) UInt8[size_t(bytes)];
}

Image::~Image() { delete[] m_Image; }

// ---- Sizes and mip levels -------------------------------------------------------------------

int CalculateMipMapCount3D(int width, int height, int depth) {
    // The longest side decides: 64x16x1 halves six times to reach 1, which makes 7 levels.
    return 1 + std::max({HighestBitOfSide(width), HighestBitOfSide(height),
                         HighestBitOfSide(depth)});
}

int CalculateImageSize(int width, int height, TextureFormat format, int depth) {
    if (width <= 0 || height <= 0 || depth <= 0)
        return 0;
    // A partly covered block counts whole: 10x6 is 3 x 2 = 6 blocks, 48 bytes in DXT1 and 96 in
    // DXT3 or DXT5.
    SInt64 blocks = ((SInt64(width) + 3) / 4) * ((SInt64(height) + 3) / 4);
    switch (format) {
    case kTexFormatDXT1:
        return SaturateInt(depth * blocks * 8);
    case kTexFormatDXT3:
    case kTexFormatDXT5:
        return SaturateInt(depth * blocks * 16);
    default:
        break;
    }
    if (format >= kTexFormatWiiI4 && format <= kTexFormatWiiCMPR)
        return SaturateInt(
            depth * SInt64(wii::GetGxTextureSize(wii::GetNativeGxFormat(format), width, height, 1)));
    return SaturateInt(SInt64(height) * GetRowBytesFromWidthAndFormat(width, format));
}

void CreateMipMap(UInt8* pixels, int width, int height, int depth, int bytesPerPixel,
                  TextureFormat format) {
    if (!pixels || !CheckImageFormatValid(width, height, format) || bytesPerPixel <= 0 ||
        SInt64(width) * bytesPerPixel > INT_MAX)
        return;
    int levels = CalculateMipMapCount3D(width, height, depth);
    int w = width, h = height;
    for (int level = 1; level < levels; ++level) {
        // A side that has reached 1 stays there while the other goes on halving: 8x2, 4x1, 2x1,
        // 1x1.
        int w2 = std::max(w / 2, 1), h2 = std::max(h / 2, 1);
        ImageReference source(w, h, w * bytesPerPixel, format, pixels);
        // The source view already holds the old address, so the pointer can move on to the next
        // level: in an 8x8 RGBA32 chain level 1 starts at byte 256 and level 2 at 320.
        pixels += ptrdiff_t(w) * h * std::max(depth, 1) * bytesPerPixel;
        ImageReference destination(w2, h2, w2 * bytesPerPixel, format, pixels);
        destination.BlitImage(source, prcore::BLIT_BILINEAR_SCALE);
        w = w2;
        h = h2;
    }
}

void PadImageBorder(ImageReference& image, int usedWidth, int usedHeight) {
    UInt8* base = image.GetImageData();
    if (!base)
        return;
    // Nothing used means nothing to repeat.
    int uw = std::min(usedWidth, image.GetWidth()), uh = std::min(usedHeight, image.GetHeight());
    if (uw < 1 || uh < 1)
        return;
    const size_t p = size_t(GetBytesFromTextureFormat(image.GetFormat()));
    const int width = image.GetWidth();
    // Columns come before rows because the row copies below take the padded last row whole, which
    // also fills the corner. With 5x3 used of 8x4, columns 5 to 7 of rows 0 to 2 are filled first,
    // then row 3 becomes a copy of row 2.
    for (int y = 0; y < uh; ++y) {
        UInt8* row = image.GetRowPtr(y);
        const UInt8* last = row + (uw - 1) * p;
        for (int x = uw; x < width; ++x)
            memcpy(row + x * p, last, p);
    }
    const UInt8* lastRow = image.GetRowPtr(uh - 1);
    for (int y = uh; y < image.GetHeight(); ++y)
        memcpy(image.GetRowPtr(y), lastRow, width * p);
}

// ---- Compressed copies ----------------------------------------------------------------------

namespace {

// Bytes of a row of 4x4 blocks, or -1 when it cannot be a block row of a real image.
SInt64 BlockRowBytes(int width, int blockBytes) {
    // A width of 1 to 4 takes one block, 5 to 8 two; the 64-bit sum keeps the rounding from
    // overflowing near the largest int.
    SInt64 bytes = ((SInt64(width) + 3) / 4) * blockBytes;
    return width < 0 || bytes > INT_MAX ? -1 : bytes;
}

} // namespace

void BlitCopyCompressedImage(TextureFormat format, const UInt8* source, int sourceWidth,
                             int sourceHeight, UInt8* destination, int destinationWidth,
                             int destinationHeight, bool fill) {
    const int blockBytes = format == kTexFormatDXT1 ? 8 : 16;
    SInt64 sourceRow = BlockRowBytes(sourceWidth, blockBytes);
    SInt64 destinationRow = BlockRowBytes(destinationWidth, blockBytes);
    // Everything is checked before the first write, so a refused copy leaves the destination as it
    // was.
    if (!source || !destination || sourceRow < 0 || destinationRow < 0 || sourceHeight < 0 ||
        destinationWidth < sourceWidth || destinationHeight < sourceHeight) {
        DebugStringToFile(Format("Cannot copy a compressed %dx%d image into %dx%d", sourceWidth,
                                 sourceHeight, destinationWidth, destinationHeight)
                              .c_str(),
                          0, "Image", __LINE__, kLogError);
        return;
    }
    int rows = int((SInt64(sourceHeight) + 3) / 4);
    for (int i = 0; i < rows; ++i) {
        memcpy(destination, source, size_t(sourceRow));
        if (fill)
            memset(destination + sourceRow, 0, size_t(destinationRow - sourceRow));
        source += sourceRow;
        destination += destinationRow;
    }
    // The destination pointer now stands just below the copied rows. A 4x4 DXT1 image in an 8x8
    // one copies 8 bytes, zeroes the 8 beside them and then the 16 of the second block row.
    if (fill) {
        int destinationRows = int((SInt64(destinationHeight) + 3) / 4);
        memset(destination, 0, size_t(destinationRow) * size_t(destinationRows - rows));
    }
}

void BlitCopyCompressedDXT1ToDXT5(const UInt8* source, int sourceWidth, int sourceHeight,
                                  UInt8* destination, int destinationWidth) {
    if (!source || !destination || sourceWidth < 0 || sourceHeight < 0 ||
        destinationWidth < sourceWidth || BlockRowBytes(destinationWidth, 16) < 0) {
        DebugStringToFile(Format("Cannot copy a %dx%d DXT1 image into a DXT5 image %d wide",
                                 sourceWidth, sourceHeight, destinationWidth)
                              .c_str(),
                          0, "Image", __LINE__, kLogError);
        return;
    }
    int across = int((SInt64(sourceWidth) + 3) / 4), rows = int((SInt64(sourceHeight) + 3) / 4);
    size_t destinationRow = size_t(BlockRowBytes(destinationWidth, 16));
    // The source is tightly packed and read straight through, while the destination moves by its
    // own full row; blocks beyond the source width are not written.
    for (int i = 0; i < rows; ++i, destination += destinationRow) {
        UInt8* block = destination;
        for (int j = 0; j < across; ++j, block += 16, source += 8) {
            // Both alpha end points become 255 and every index 7, which stands for 255 when the
            // first end point is not above the second.
            memset(block, 0xFF, 8); // every alpha 255
            memcpy(block + 8, source, 8);
        }
    }
}

bool LoadMemoryBufferIntoTexture(Texture2D& texture, const UInt8* /*bytes*/, int /*size*/) {
    // Without memory for the 192 bytes the texture stays empty; the answer stays true.
    if (texture.InitTexture(8, 8, kTexFormatRGB24, 0, 1))
        memcpy(texture.GetRawImageData(), kDummyErrorImage, sizeof(kDummyErrorImage));
    // Runs even when the texture could not be set up.
    texture.UpdateImageData();
    return true;
}
