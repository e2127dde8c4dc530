#pragma once
// The image kit's description of a packed pixel layout of up to 32 bits by the bit masks of its
// channels, its colour value, and the rule that moves a channel between two mask positions.
// A pixel value is the pixel's 1 to 4 bytes read as one big-endian number.
#include <cstdint>

namespace prcore {

typedef uint8_t uint8;
typedef uint32_t uint32;

// Index of the highest (lowest) set bit, -1 for 0.
constexpr int HighestBit(uint32 v) { return v ? 31 - __builtin_clz(v) : -1; }
constexpr int LowestBit(uint32 v) { return v ? __builtin_ctz(v) : -1; }

enum PixelFormatFlags : uint32 {
    PIXELFORMAT_BITS_MASK = 0x0000FFFF,
    PIXELFORMAT_INTENSITY = 0x08000000, // intensity in the blue mask, red and green empty
    PIXELFORMAT_COLOR = 0x10000000,
    PIXELFORMAT_FLOAT32 = 0x20000000,
    PIXELFORMAT_FLOAT16 = 0x40000000,
    PIXELFORMAT_INTEGER = 0x80000000,
};

class PixelFormat {
public:
    constexpr PixelFormat() = default;
    // A colour layout.
    constexpr PixelFormat(int bits, uint32 red, uint32 green, uint32 blue, uint32 alpha,
                          uint32 extraFlags)
        : m_Flags(uint32(bits) | extraFlags | PIXELFORMAT_COLOR), m_Red(red), m_Green(green),
          m_Blue(blue), m_Alpha(alpha) {
        ComputeMasks();
    }
    // An intensity-alpha layout.
    constexpr PixelFormat(int bits, uint32 intensity, uint32 alpha, uint32 extraFlags)
        : m_Flags(uint32(bits) | extraFlags | PIXELFORMAT_INTENSITY), m_Blue(intensity),
          m_Alpha(alpha) {
        ComputeMasks();
    }

    // Flags and masks; channel sizes and tops follow from the masks.
    constexpr bool operator==(const PixelFormat& o) const {
        return m_Flags == o.m_Flags && m_Red == o.m_Red && m_Green == o.m_Green &&
               m_Blue == o.m_Blue && m_Alpha == o.m_Alpha;
    }
    constexpr bool operator!=(const PixelFormat& o) const { return !(*this == o); }

    constexpr uint32 GetFlags() const { return m_Flags; }
    constexpr int GetBits() const { return int(m_Flags & PIXELFORMAT_BITS_MASK); }
    constexpr int GetBytes() const { return int((m_Flags >> 3) & 0x1FFF); }
    constexpr bool IsIntensity() const { return (m_Flags & PIXELFORMAT_INTENSITY) != 0; }
    constexpr bool IsColor() const { return (m_Flags & PIXELFORMAT_COLOR) != 0; }
    constexpr bool IsInteger() const { return (m_Flags & PIXELFORMAT_INTEGER) != 0; }
    constexpr bool IsFloat32() const { return (m_Flags & PIXELFORMAT_FLOAT32) != 0; }
    constexpr bool IsFloat16() const { return (m_Flags & PIXELFORMAT_FLOAT16) != 0; }

    constexpr uint32 GetRedMask() const { return m_Red; }
    constexpr uint32 GetGreenMask() const { return m_Green; }
    constexpr uint32 GetBlueMask() const { return m_Blue; }
    constexpr uint32 GetIntensityMask() const { return m_Blue; }
    constexpr uint32 GetAlphaMask() const { return m_Alpha; }

    // Channel sizes and tops, index 0 alpha, 1 red, 2 green, 3 blue.
    constexpr uint8 GetSize(int channel) const { return m_Size[channel]; }
    constexpr uint8 GetTop(int channel) const { return m_Top[channel]; }

    // Size = bits from the lowest to the highest set bit, top = index of the highest; an empty
    // mask has size 0 and top 0xFF.
    static constexpr void ComputeMask(uint32 mask, uint8& size, uint8& top) {
        top = uint8(HighestBit(mask));
        size = mask ? uint8(HighestBit(mask) - LowestBit(mask) + 1) : 0;
    }

private:
    constexpr void ComputeMasks() {
        ComputeMask(m_Alpha, m_Size[0], m_Top[0]);
        ComputeMask(m_Red, m_Size[1], m_Top[1]);
        ComputeMask(m_Green, m_Size[2], m_Top[2]);
        ComputeMask(m_Blue, m_Size[3], m_Top[3]);
    }

    uint32 m_Flags = 0;
    uint32 m_Red = 0;
    uint32 m_Green = 0;
    uint32 m_Blue = 0;
    uint32 m_Alpha = 0;
    uint8 m_Size[4] = {0, 0, 0, 0};
    uint8 m_Top[4] = {0, 0, 0, 0};
};

// A colour: alpha in bits 24-31, red 16-23, green 8-15, blue 0-7; in memory A, R, G, B.
struct color32 {
    uint8 a, r, g, b;

    color32() = default;
    constexpr color32(uint8 red, uint8 green, uint8 blue, uint8 alpha)
        : a(alpha), r(red), g(green), b(blue) {}
    constexpr uint32 GetValue() const {
        return uint32(a) << 24 | uint32(r) << 16 | uint32(g) << 8 | b;
    }
};

// Moves one channel: ((p >> right) << left) & mask.
struct BlitMask {
    uint32 left = 0;
    uint32 right = 0;
    uint32 mask = 0;

    // Shifts of 32 or more (an empty channel of a bilinear move) give 0.
    constexpr uint32 Apply(uint32 p) const {
        return right < 32 && left < 32 ? ((p >> right) << left) & mask : 0;
    }
};

// Keeps the channel's top bits: narrowing drops low bits, widening fills zeros below.
constexpr void MakeBlitMask(BlitMask& m, uint32 source, uint32 destination) {
    if (!source || !destination) {
        m = BlitMask();
        return;
    }
    int d = HighestBit(destination) - HighestBit(source);
    m.left = d > 0 ? uint32(d) : 0;
    m.right = d > 0 ? 0 : uint32(-d);
    m.mask = destination & ((source >> m.right) << m.left);
}

// The layout of a color32.
inline constexpr PixelFormat palformat(32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000,
                                       PIXELFORMAT_INTEGER);

// Luminance weights: entry i = (alpha 0, 0.299 i, 0.587 i, 0.114 i), each product computed in
// single precision and truncated. The luminance of (R, G, B) is
// palmono[R].r + palmono[G].g + palmono[B].b, at most 254. Built by the compiler, so it is
// ready before anything reads it.
struct PalMono {
    color32 entry[256];
    constexpr PalMono() : entry() {
        for (int i = 0; i < 256; ++i)
            entry[i] = color32(uint8(0.299f * float(i)), uint8(0.587f * float(i)),
                               uint8(0.114f * float(i)), 0);
    }
    constexpr const color32& operator[](int i) const { return entry[i]; }
};
inline constexpr PalMono palmono;

constexpr uint32 Luminance(uint32 r, uint32 g, uint32 b) {
    return uint32(palmono[int(r)].r) + palmono[int(g)].g + palmono[int(b)].b;
}

} // namespace prcore
