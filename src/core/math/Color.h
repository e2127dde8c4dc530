#pragma once
// Float and 8-bit colours. Both serialize under the type name "ColorRGBA".
#include "core/Types.h"
#include "core/math/FloatConversion.h"

#include <cstring>

class ColorRGBAf {
public:
    float r, g, b, a; // nominally 0 to 1, never clamped

    ColorRGBAf() = default; // members left unset
    constexpr ColorRGBAf(float inR, float inG, float inB, float inA = 1.0f)
        : r(inR), g(inG), b(inB), a(inA) {}
    explicit ColorRGBAf(const float* c) : r(c[0]), g(c[1]), b(c[2]), a(c[3]) {}

    void Set(float inR, float inG, float inB, float inA) {
        r = inR;
        g = inG;
        b = inB;
        a = inA;
    }
    ColorRGBAf& operator+=(const ColorRGBAf& c) {
        r += c.r;
        g += c.g;
        b += c.b;
        a += c.a;
        return *this;
    }
    ColorRGBAf& operator*=(const ColorRGBAf& c) {
        r *= c.r;
        g *= c.g;
        b *= c.b;
        a *= c.a;
        return *this;
    }

    // Luminance weights 0.3, 0.59, 0.11; blue is added last.
    float GreyScaleValue() const { return b * 0.11f + (r * 0.3f + g * 0.59f); }
    float AverageRGB() const { return (r + g + b) * 0.33333334f; }

    float* GetPtr() { return &r; }
    const float* GetPtr() const { return &r; }

    static const char* GetTypeString() { return "ColorRGBA"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) {
        transfer.AddMetaFlag(0x2000);
        transfer.Transfer(r, "r", 1);
        transfer.Transfer(g, "g", 1);
        transfer.Transfer(b, "b", 1);
        transfer.Transfer(a, "a", 1);
    }
};

static_assert(sizeof(ColorRGBAf) == 16);

inline ColorRGBAf operator+(const ColorRGBAf& x, const ColorRGBAf& y) {
    return {x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a};
}
inline ColorRGBAf operator*(const ColorRGBAf& x, const ColorRGBAf& y) {
    return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a};
}
inline ColorRGBAf operator*(const ColorRGBAf& c, float s) {
    return {c.r * s, c.g * s, c.b * s, c.a * s};
}
inline ColorRGBAf operator*(float s, const ColorRGBAf& c) {
    return {c.r * s, c.g * s, c.b * s, c.a * s};
}

// Four bytes r, g, b, a in this memory order: vertex colours and texture data use it as is.
class ColorRGBA32 {
public:
    UInt8 r, g, b, a;

    ColorRGBA32() = default; // members left unset
    constexpr ColorRGBA32(UInt8 inR, UInt8 inG, UInt8 inB, UInt8 inA)
        : r(inR), g(inG), b(inB), a(inA) {}
    explicit ColorRGBA32(const ColorRGBAf& c) { Set(c); }

    void Set(UInt8 inR, UInt8 inG, UInt8 inB, UInt8 inA) {
        r = inR;
        g = inG;
        b = inB;
        a = inA;
    }
    void Set(const ColorRGBAf& c) {
        r = FastNormalizedToByte(c.r);
        g = FastNormalizedToByte(c.g);
        b = FastNormalizedToByte(c.b);
        a = FastNormalizedToByte(c.a);
    }
    operator ColorRGBAf() const { return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f}; }

    // The same colour with red and blue exchanged (memory order b, g, r, a).
    ColorRGBA32 SwizzeToBGRA() const { return {b, g, r, a}; }

    // Each channel becomes (channel * s) >> 8 for s in 0..256, two channels per multiply.
    ColorRGBA32 operator*(int s) const {
        const UInt32 word = GetWord();
        const UInt32 scale = static_cast<UInt32>(s);
        const UInt32 low = (((word & 0x00FF00FFu) * scale) >> 8) & 0x00FF00FFu;
        const UInt32 high = (((word & 0xFF00FF00u) >> 8) * scale) & 0xFF00FF00u;
        return FromWord(low | high);
    }

    // The four bytes seen as one word in memory order. The word-parallel operations treat
    // bytes 0 and 2, and 1 and 3, as pairs, which gives the same per-channel result in either
    // byte order.
    UInt32 GetWord() const {
        UInt32 word;
        std::memcpy(&word, this, 4);
        return word;
    }
    static ColorRGBA32 FromWord(UInt32 word) {
        ColorRGBA32 c;
        std::memcpy(&c, &word, 4);
        return c;
    }

    static const char* GetTypeString() { return "ColorRGBA"; }
    // "rgba" travels as one UInt32 with r in the most significant byte and a in the least, so
    // that the big-endian stream holds the bytes in the order r, g, b, a.
    template <class TransferFunction> void Transfer(TransferFunction& transfer) {
        transfer.AddMetaFlag(0x2000);
        transfer.SetVersion(2);
        UInt32 rgba = (UInt32(r) << 24) | (UInt32(g) << 16) | (UInt32(b) << 8) | UInt32(a);
        transfer.Transfer(rgba, "rgba", 1);
        Set(UInt8(rgba >> 24), UInt8(rgba >> 16), UInt8(rgba >> 8), UInt8(rgba));
    }
};

static_assert(sizeof(ColorRGBA32) == 4);

// Blend from a (t = 0) to b (t = 256): each channel a + floor((b - a) * t / 256), computed on
// two channels at a time in unsigned arithmetic.
inline ColorRGBA32 Lerp(const ColorRGBA32& from, const ColorRGBA32& to, int t) {
    const UInt32 a = from.GetWord();
    const UInt32 b = to.GetWord();
    const UInt32 s = static_cast<UInt32>(t);
    const UInt32 low =
        ((a & 0x00FF00FFu) + ((s * ((b & 0x00FF00FFu) - (a & 0x00FF00FFu))) >> 8)) & 0x00FF00FFu;
    const UInt32 high =
        ((a & 0xFF00FF00u) + s * (((b >> 8) & 0x00FF00FFu) - ((a & 0xFF00FF00u) >> 8))) &
        0xFF00FF00u;
    return ColorRGBA32::FromWord(low | high);
}
