#pragma once
// The element types of a mesh's vertex channels. The graphics processor reads the channels in
// place, so every element keeps its bytes in the console's (big-endian) order, whether it came
// from a resource bundle, from a file or from a setter; values go in and out only through the
// accessors. The streamed visitors move arrays of them as raw bytes (kWordSize 1), and their
// field-by-field transfers give the same type trees as the host forms ("Vector3f" with "x",
// "y", "z" floats and so on).
//
// Texture coordinates are signed 4.12 fixed point and normals signed 2.14 fixed point, the
// processor's own vertex formats.
#include "core/Endian.h"
#include "core/Types.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "serialize/PlainDataTraits.h"
#include "serialize/SerializeTraits.h"

#include <bit>

namespace quantized_mesh {

// value times scale, truncated toward zero into 32 bits (saturating; NaN gives 0), of which
// the low 16 bits are kept: values outside the format's range wrap.
inline SInt16 FloatToFixed16(float value, float scale) {
    const float x = value * scale;
    SInt32 i;
    if (x != x)
        i = 0;
    else if (x >= 2147483648.0f)
        i = 0x7FFFFFFF;
    else if (x <= -2147483648.0f)
        i = -0x7FFFFFFF - 1;
    else
        i = static_cast<SInt32>(x);
    return static_cast<SInt16>(static_cast<UInt16>(static_cast<UInt32>(i) & 0xFFFFu));
}

inline float ReadFloatBE(const UInt8* p) {
    return std::bit_cast<float>(static_cast<UInt32>(ReadBE32(p)));
}
inline void WriteFloatBE(UInt8* p, float value) {
    WriteBE32(p, std::bit_cast<uint32_t>(value));
}

// A texture-coordinate pair: SInt16 u, v, each the value times 4096.
class WiiUV {
public:
    WiiUV() = default;
    WiiUV(SInt16 u, SInt16 v) { Set(u, v); }

    void SetFloat(float u, float v) { Set(FloatToFixed16(u, 4096.0f), FloatToFixed16(v, 4096.0f)); }
    Vector2f GetVector2f() const { return {GetU() / 4096.0f, GetV() / 4096.0f}; }

    SInt16 GetU() const { return static_cast<SInt16>(ReadBE16(m_Bytes)); }
    SInt16 GetV() const { return static_cast<SInt16>(ReadBE16(m_Bytes + 2)); }
    void Set(SInt16 u, SInt16 v) {
        WriteBE16(m_Bytes, static_cast<UInt16>(u));
        WriteBE16(m_Bytes + 2, static_cast<UInt16>(v));
    }
    bool operator==(const WiiUV& o) const { return GetU() == o.GetU() && GetV() == o.GetV(); }

    static const char* GetTypeString() { return "WiiUV"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) {
        SInt16 u = GetU(), v = GetV();
        transfer.Transfer(u, "u");
        transfer.Transfer(v, "v");
        Set(u, v);
    }

private:
    UInt8 m_Bytes[4];
};

} // namespace quantized_mesh

// A vertex normal: SInt16 nx, ny, nz, each the component times 16384. Tangents are not kept.
class TangentWii {
public:
    enum DefaultTangentTag { DefaultTangent };

    TangentWii() = default;
    // The normal (0, 1, 0).
    explicit TangentWii(DefaultTangentTag) { Set(0, 16384, 0); }
    TangentWii(SInt16 x, SInt16 y, SInt16 z) { Set(x, y, z); }

    void SetNormal(const Vector3f& n) {
        Set(quantized_mesh::FloatToFixed16(n.x, 16384.0f),
            quantized_mesh::FloatToFixed16(n.y, 16384.0f),
            quantized_mesh::FloatToFixed16(n.z, 16384.0f));
    }
    Vector3f GetNormal() const { return {GetX() / 16384.0f, GetY() / 16384.0f, GetZ() / 16384.0f}; }

    SInt16 GetX() const { return static_cast<SInt16>(ReadBE16(m_Bytes)); }
    SInt16 GetY() const { return static_cast<SInt16>(ReadBE16(m_Bytes + 2)); }
    SInt16 GetZ() const { return static_cast<SInt16>(ReadBE16(m_Bytes + 4)); }
    void Set(SInt16 x, SInt16 y, SInt16 z) {
        WriteBE16(m_Bytes, static_cast<UInt16>(x));
        WriteBE16(m_Bytes + 2, static_cast<UInt16>(y));
        WriteBE16(m_Bytes + 4, static_cast<UInt16>(z));
    }
    bool operator==(const TangentWii& o) const {
        return GetX() == o.GetX() && GetY() == o.GetY() && GetZ() == o.GetZ();
    }

    static const char* GetTypeString() { return "TangentWii"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) {
        SInt16 x = GetX(), y = GetY(), z = GetZ();
        transfer.Transfer(x, "nx");
        transfer.Transfer(y, "ny");
        transfer.Transfer(z, "nz");
        Set(x, y, z);
    }

private:
    UInt8 m_Bytes[6];
};

// A position: three floats.
class Vector3fBE {
public:
    Vector3fBE() = default;
    Vector3fBE(const Vector3f& v) { Set(v); }

    Vector3f Get() const {
        return {quantized_mesh::ReadFloatBE(m_Bytes), quantized_mesh::ReadFloatBE(m_Bytes + 4),
                quantized_mesh::ReadFloatBE(m_Bytes + 8)};
    }
    void Set(const Vector3f& v) {
        quantized_mesh::WriteFloatBE(m_Bytes, v.x);
        quantized_mesh::WriteFloatBE(m_Bytes + 4, v.y);
        quantized_mesh::WriteFloatBE(m_Bytes + 8, v.z);
    }

    static const char* GetTypeString() { return "Vector3f"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) {
        Vector3f v = Get();
        transfer.AddMetaFlag(0x2000);
        transfer.Transfer(v.x, "x");
        transfer.Transfer(v.y, "y");
        transfer.Transfer(v.z, "z");
        Set(v);
    }

private:
    UInt8 m_Bytes[12];
};

// One 32-bit index of the collision triangle list.
class UInt32BE {
public:
    UInt32BE() = default;
    UInt32BE(UInt32 v) { Set(v); }
    UInt32 Get() const { return ReadBE32(m_Bytes); }
    void Set(UInt32 v) { WriteBE32(m_Bytes, v); }
    operator UInt32() const { return Get(); }

private:
    UInt8 m_Bytes[4];
};

// Four bone influences of one vertex: float weight[4], SInt32 boneIndex[4].
class BoneInfluenceHost {
public:
    BoneInfluenceHost() = default;
    BoneInfluenceHost(const float weights[4], const SInt32 bones[4]) {
        for (int i = 0; i < 4; ++i) {
            SetWeight(i, weights[i]);
            SetBoneIndex(i, bones[i]);
        }
    }

    float GetWeight(int i) const { return quantized_mesh::ReadFloatBE(m_Bytes + 4 * i); }
    SInt32 GetBoneIndex(int i) const { return static_cast<SInt32>(ReadBE32(m_Bytes + 16 + 4 * i)); }
    void SetWeight(int i, float w) { quantized_mesh::WriteFloatBE(m_Bytes + 4 * i, w); }
    void SetBoneIndex(int i, SInt32 b) { WriteBE32(m_Bytes + 16 + 4 * i, static_cast<UInt32>(b)); }

    static const char* GetTypeString() { return "BoneInfluenceHost"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) {
        static const char* const kWeights[4] = {"weight[0]", "weight[1]", "weight[2]", "weight[3]"};
        static const char* const kBones[4] = {"boneIndex[0]", "boneIndex[1]", "boneIndex[2]",
                                              "boneIndex[3]"};
        for (int i = 0; i < 4; ++i) {
            float w = GetWeight(i);
            transfer.Transfer(w, kWeights[i]);
            SetWeight(i, w);
        }
        for (int i = 0; i < 4; ++i) {
            int b = static_cast<int>(GetBoneIndex(i));
            transfer.Transfer(b, kBones[i]);
            SetBoneIndex(i, b);
        }
    }

private:
    UInt8 m_Bytes[32];
};

// The two strongest influences with their weights renormalised, derived from the four on the
// host and kept in the host's order: nothing reads them but the skinning code.
struct BoneInfluence2Host {
    float weight[2];
    SInt32 boneIndex[2];
};

// The tool-side file form of a normal with its tangent; only the normal is kept.
struct TangentHost {
    Vector3f normal;
    Vector3f tangent;
    float handedness;

    static const char* GetTypeString() { return "TangentHost"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) {
        transfer.Transfer(normal, "normal");
        transfer.Transfer(tangent, "tangent");
        transfer.Transfer(handedness, "handedness");
    }
};

static_assert(sizeof(quantized_mesh::WiiUV) == 4 && alignof(quantized_mesh::WiiUV) == 1);
static_assert(sizeof(TangentWii) == 6 && alignof(TangentWii) == 1);
static_assert(sizeof(Vector3fBE) == 12 && alignof(Vector3fBE) == 1);
static_assert(sizeof(UInt32BE) == 4);
static_assert(sizeof(BoneInfluenceHost) == 32);
static_assert(sizeof(BoneInfluence2Host) == 16);
static_assert(sizeof(TangentHost) == 28);

// Stored bytes are the console's order: the streamed visitors move them unchanged.
template <> struct PlainDataTraits<quantized_mesh::WiiUV> { static const int kWordSize = 1; };
template <> struct PlainDataTraits<TangentWii> { static const int kWordSize = 1; };
template <> struct PlainDataTraits<Vector3fBE> { static const int kWordSize = 1; };
template <> struct PlainDataTraits<UInt32BE> { static const int kWordSize = 1; };
template <> struct PlainDataTraits<BoneInfluenceHost> { static const int kWordSize = 1; };
template <> struct PlainDataTraits<TangentHost> { static const int kWordSize = 4; };

// A collision index travels as a plain "UInt32".
template <> struct SerializeTraits<UInt32BE> {
    static const char* GetTypeString() { return "UInt32"; }
    template <class TransferFunction>
    static void Transfer(UInt32BE& data, TransferFunction& transfer) {
        UInt32 value = data.Get();
        transfer.TransferBasicData(value);
        data.Set(value);
    }
};
