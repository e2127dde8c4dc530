// Pixel access on two-dimensional textures: the stored image in main memory only, as floating
// point colours. A write shows after UpdateImageData uploads it.
#include "core/Logging.h"
#include "core/StringHelpers.h"
#include "gfx/GfxDevice.h"
#include "gfx/Image.h"
#include "gfx/Texture2D.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

const char kUnsupportedFormatMessage[] =
    "Unsupported image format - the texture needs to be either ARGB32, RGB24 or Alpha8";
const char kUnsupportedFormatMessage2[] =
    "Unsupported image format - the texture needs to be ARGB32 or RGB24";

// The answer of a refused GetPixel or GetPixelBilinear. It is also a valid colour, so only the log
// tells the two apart.
const ColorRGBAf kWhite(1.0f, 1.0f, 1.0f, 1.0f);

void LogPixelError(const std::string& message, int line, const Object* texture) {
    DebugStringToFile(message, 0, "Texture2D", line, kLogError, texture);
}

// The single-pixel operations share the reads' message.
bool IsDefinedImage(int imageIndex, int imageCount, const Object* texture) {
    // A texture left empty has an image count of 0, so every index is refused here.
    if (imageIndex >= 0 && imageIndex < imageCount)
        return true;
    LogPixelError(Format("GetPixel called on an undefined image (valid values are 0 - %d",
                         imageCount - 1),
                  __LINE__, texture);
    return false;
}

// Used only to choose which message GetPixelView logs; the refusal itself comes from
// GetWriteImageReference.
bool IsBlockFormat(TextureFormat format) {
    return format == kTexFormatDXT1 || format == kTexFormatDXT3 || format == kTexFormatDXT5 ||
           format == kTexFormatWiiCMPR;
}

// The formats whose byte order ReadTexel and WriteTexel know. Both treat any other format as
// Alpha8 in their default branch, so callers must make this test first.
bool IsPixelFormat(TextureFormat format) {
    return format == kTexFormatARGB32 || format == kTexFormatRGB24 || format == kTexFormatAlpha8;
}

// The texel address of (x, y) inside the view, already wrapped or clamped.
UInt8* Texel(const ImageReference& image, int x, int y) {
    return image.GetRowPtr(y) + ptrdiff_t(x) * GetBytesFromTextureFormat(image.GetFormat());
}

ColorRGBAf ReadTexel(const UInt8* p, TextureFormat format) {
    // ARGB32 stores alpha in the first byte: 128, 255, 0, 0 is a half-transparent red. Formats
    // without some channels fill them with 255, so RGB24 reads as opaque and Alpha8 as white with
    // the stored alpha.
    switch (format) {
    case kTexFormatARGB32:
        return ColorRGBA32(p[1], p[2], p[3], p[0]);
    case kTexFormatRGB24:
        return ColorRGBA32(p[0], p[1], p[2], 255);
    default: // Alpha8
        return ColorRGBA32(255, 255, 255, p[0]);
    }
}

void WriteTexel(UInt8* p, TextureFormat format, const ColorRGBAf& color) {
    // The colour is reduced to 8 bits per channel first, so reading it back may give a slightly
    // different value. Channels the format lacks are dropped: RGB24 loses alpha, Alpha8 loses the
    // colour.
    const ColorRGBA32 c(color);
    switch (format) {
    case kTexFormatARGB32:
        p[0] = c.a;
        p[1] = c.r;
        p[2] = c.g;
        p[3] = c.b;
        break;
    case kTexFormatRGB24:
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        break;
    default: // Alpha8
        p[0] = c.a;
        break;
    }
}

// A coordinate outside [0, size) wrapped (repeat) or clamped; the coordinate may be any value
// a script passes.
int Address(SInt64 value, int size, bool repeat) {
    // With size 4, coordinate 5 becomes 1 when repeating and 3 when clamping; -1 becomes 3 or 0.
    // The size must be above 0, which holds for the views used here since their sides are at least
    // 1.
    if (value >= 0 && value < size)
        return int(value);
    if (repeat) {
        SInt64 r = value % size;
        // The remainder keeps the sign of the value, so -5 % 4 is -1 and needs one size added to
        // give 3.
        return int(r < 0 ? r + size : r);
    }
    return value < 0 ? 0 : size - 1;
}

} // namespace

int RepeatInt(int value, int size) {
    if (size <= 0)
        return 0;
    SInt64 v = value;
    // Negative values are lifted by enough whole sizes to turn positive: for -5 and size 4, 1 -
    // (-1) = 2 sizes give 3, and -8 becomes 4, which the last remainder makes 0. The 64-bit
    // arithmetic keeps this from overflowing near INT_MIN.
    if (v < 0)
        v += SInt64(size) * (1 - v / size);
    return int(v % size);
}

bool Texture2D::GetPixelView(ImageReference* image, int imageIndex, int mipLevel) const {
    // The cast is needed because GetWriteImageReference hands out a writable view; it changes no
    // member of the texture. The read methods only read through the view.
    if (const_cast<Texture2D*>(this)->GetWriteImageReference(image, imageIndex, mipLevel))
        return true;
    if (IsBlockFormat(m_TexData.format))
        LogPixelError(kUnsupportedFormatMessage, __LINE__, this);
    else
        LogPixelError("Unable to retrieve image reference", __LINE__, this);
    return false;
}

bool Texture2D::GetSinglePixelView(ImageReference* image, int imageIndex) const {
    // The index is tested first so that a bad one gets its own message instead of the general one
    // from GetPixelView.
    if (!IsDefinedImage(imageIndex, m_ImageCount, this) || !GetPixelView(image, imageIndex, 0))
        return false;
    if (!IsPixelFormat(image->GetFormat())) {
        LogPixelError(kUnsupportedFormatMessage, __LINE__, this);
        return false;
    }
    return true;
}

void Texture2D::SetPixel(int imageIndex, int x, int y, const ColorRGBAf& color) {
    ImageReference image;
    if (!GetSinglePixelView(&image, imageIndex))
        return;
    const bool repeat = m_TextureSettings.m_WrapMode == 0;
    // Changes level 0 only. Lower levels keep their old colours until RebuildMipMap runs.
    WriteTexel(Texel(image, Address(x, image.GetWidth(), repeat), Address(y, image.GetHeight(), repeat)),
               image.GetFormat(), color);
}

ColorRGBAf Texture2D::GetPixel(int imageIndex, int x, int y) const {
    ImageReference image;
    if (!GetSinglePixelView(&image, imageIndex))
        return kWhite;
    const bool repeat = m_TextureSettings.m_WrapMode == 0;
    return ReadTexel(
        Texel(image, Address(x, image.GetWidth(), repeat), Address(y, image.GetHeight(), repeat)),
        image.GetFormat());
}

ColorRGBAf Texture2D::GetPixelBilinear(int imageIndex, float u, float v) const {
    ImageReference image;
    if (!GetSinglePixelView(&image, imageIndex))
        return kWhite;
    // Infinity and NaN have no texel position, and converting them to an integer below would be
    // undefined.
    if (!std::isfinite(u))
        u = 0.0f;
    if (!std::isfinite(v))
        v = 0.0f;
    const int width = image.GetWidth(), height = image.GetHeight();
    // Computed in double because a large float times the width could overflow a float.
    const double fx = double(u) * width, fy = double(v) * height;
    // Texel positions are whole numbers with no half-texel shift, so u = 0 gives texel 0 exactly.
    // At width 4, u = 0.375 is 1.5: equal parts of texels 1 and 2. Using floor keeps the fraction
    // positive below zero: u = -0.125 is -0.5, which lies halfway between texels -1 and 0, or 3
    // and 0 when repeating.
    const double x0 = std::floor(fx), y0 = std::floor(fy);
    const float tx = float(fx - x0), ty = float(fy - y0);
    const bool repeat = m_TextureSettings.m_WrapMode == 0;
    // Far outside the image only the position in one repeat (or the edge) matters.
    auto reduce = [repeat](double c, int size) {
        // Brings the position into a range that converts to an integer; a huge double would not.
        // The remainder may stay negative, and Address finishes the wrap. When clamping, -1 and
        // size are far enough out for both neighbours to land on the same edge texel.
        return SInt64(repeat ? std::fmod(c, double(size)) : std::clamp(c, -1.0, double(size)));
    };
    const SInt64 ix = reduce(x0, width), iy = reduce(y0, height);
    const int xa = Address(ix, width, repeat), xb = Address(ix + 1, width, repeat);
    const int ya = Address(iy, height, repeat), yb = Address(iy + 1, height, repeat);
    const TextureFormat format = image.GetFormat();
    const ColorRGBAf c00 = ReadTexel(Texel(image, xa, ya), format);
    const ColorRGBAf c10 = ReadTexel(Texel(image, xb, ya), format);
    const ColorRGBAf c01 = ReadTexel(Texel(image, xa, yb), format);
    const ColorRGBAf c11 = ReadTexel(Texel(image, xb, yb), format);
    // Blends along x within each of the two rows, then along y between the rows.
    return (1.0f - ty) * ((1.0f - tx) * c00 + tx * c10) + ty * ((1.0f - tx) * c01 + tx * c11);
}

void Texture2D::SetPixels(int x, int y, int width, int height, int count,
                          const ColorRGBAf* colors, int mipLevel) {
    if (width == 0 || height == 0)
        return;
    if (width < 0 || height < 0) {
        LogPixelError("Width and height must be positive", __LINE__, this);
        return;
    }
    // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and let any array pass.
    if (!colors || SInt64(count) < SInt64(width) * height) {
        LogPixelError("Array size must be at least width*height", __LINE__, this);
        return;
    }
    if (mipLevel < 0 || mipLevel >= CountMipmaps()) {
        LogPixelError("Invalid mip level", __LINE__, this);
        return;
    }
    ImageReference image;
    if (!GetPixelView(&image, 0, mipLevel))
        return;
    // Rectangles are never wrapped or clamped as single pixels are; one that sticks out is refused
    // whole. The 64-bit sums keep a large x or y from overflowing past the test.
    if (x < 0 || y < 0 || SInt64(x) + width > image.GetWidth() ||
        SInt64(y) + height > image.GetHeight()) {
        LogPixelError("Texture rectangle is out of bounds", __LINE__, this);
        return;
    }
    const TextureFormat format = image.GetFormat();
    if (!IsPixelFormat(format)) {
        LogPixelError(kUnsupportedFormatMessage, __LINE__, this);
        return;
    }
    // All checks are done before the first write, so a refused call leaves the level untouched. In
    // a rectangle of width 3, the pixel at column 1 of row 2 takes colour 2 * 3 + 1 = 7.
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
            WriteTexel(Texel(image, x + i, y + j), format, colors[ptrdiff_t(j) * width + i]);
}

bool Texture2D::GetPixels(int x, int y, int width, int height, int mipLevel,
                          ColorRGBAf* colors) const {
    // An empty rectangle succeeds before any other check, even with a null array.
    if (width == 0 || height == 0)
        return true;
    if (width < 0 || height < 0) {
        LogPixelError("Width and height must be positive", __LINE__, this);
        return false;
    }
    if (mipLevel < 0 || mipLevel >= CountMipmaps()) {
        LogPixelError("Invalid mip level", __LINE__, this);
        return false;
    }
    ImageReference image;
    if (!colors || !GetPixelView(&image, 0, mipLevel))
        return false;
    if (x < 0 || y < 0 || SInt64(x) + width > image.GetWidth() ||
        SInt64(y) + height > image.GetHeight()) {
        LogPixelError("Texture rectangle is out of bounds", __LINE__, this);
        return false;
    }
    const TextureFormat format = image.GetFormat();
    if (!IsPixelFormat(format)) {
        LogPixelError(kUnsupportedFormatMessage, __LINE__, this);
        return false;
    }
    // The array must have room for width * height colours; no count is passed, so this cannot be
    // checked here. On failure it is left unwritten.
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
            colors[ptrdiff_t(j) * width + i] = ReadTexel(Texel(image, x + i, y + j), format);
    return true;
}

void Texture2D::ReadPixels(int imageIndex, int x, int y, int width, int height, int destX,
                           int destY, bool flip, bool computeMipMap) {
    if (imageIndex < 0 || imageIndex >= m_ImageCount) {
        LogPixelError(Format("ReadPixels called on undefined image %d (valid values are 0 - %d",
                             imageIndex, int(m_ImageCount) - 1),
                      __LINE__, this);
        return;
    }
    // Narrower than the other operations: Alpha8 is refused here as well.
    if (m_TexData.format != kTexFormatARGB32 && m_TexData.format != kTexFormatRGB24) {
        LogPixelError(kUnsupportedFormatMessage2, __LINE__, this);
        return;
    }
    ImageReference image;
    if (!GetWriteImageReference(&image, imageIndex, 0)) {
        LogPixelError("Unable to retrieve image reference", __LINE__, this);
        return;
    }
    // The source rectangle starts on the screen and the destination inside the image.
    SInt64 sx = x, sy = y, w = width, h = height, dx = destX, dy = destY;
    if (sx < 0) {
        w += sx;
        sx = 0;
    }
    if (sy < 0) {
        h += sy;
        sy = 0;
    }
    // A destination left of the image loses its outer columns and the source moves along by as
    // many: with dx = -5 and w = 90, 85 columns are read from 5 further right into column 0. The
    // rows below work the same way.
    if (dx < 0) {
        w += dx;
        sx -= dx;
        dx = 0;
    }
    if (dy < 0) {
        h += dy;
        sy -= dy;
        dy = 0;
    }
    w = std::min<SInt64>(w, SInt64(image.GetWidth()) - dx);
    h = std::min<SInt64>(h, SInt64(image.GetHeight()) - dy);
    // The source start can have grown past INT_MAX through the shift, so it is tested before the
    // conversion to int. The width and height are already limited by the image.
    if (w <= 0 || h <= 0 || sx > INT_MAX || sy > INT_MAX || !s_device)
        return;
    if (!s_device->ReadbackImage(image, int(sx), int(sy), int(w), int(h), int(dx), int(dy)))
        return; // nothing was read: flipping or rebuilding would change pixels never read
    if (flip)
        image.FlipImageY();
    // Rebuilds from the flipped pixels, so it has to follow the flip. The result is in main memory
    // only; UpdateImageData or its DontTouchMipmap form still has to upload it.
    if (computeMipMap && m_MipMap)
        RebuildMipMap();
}
