#include "mesh/Skinning.h"

#include "core/Logging.h"
#include "gfx/VBO.h"
#include "gfx/WiiMatrixConversion.h"
#include "mesh/NormalCalculation.h"
#include "mesh/QuantizedMesh.h"
#include "platform/wii/FatalError.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

// The loops' helpers are always inlined: out of line, i386 passes their SSE values through
// memory.
#define SKIN_INLINE inline __attribute__((always_inline))

SkinMeshInfo::SkinMeshInfo()
    : worldToLocal(Matrix4x4f::identity), boneMatrices(nullptr), bindPoses(nullptr),
      bonesPerVertex(0), influences(nullptr), boneCount(0), inVertices(nullptr),
      outVertices(nullptr), inStride(0), outStride(0), copyOffset(0), copyBytes(0),
      normalOffset(0), tangentOffset(0), skinNormals(false), skinTangents(false),
      outBounds(nullptr), vertexCount(0), skinMatrices(nullptr), bonePairs(nullptr),
      positionMatrices(nullptr), normalMatrices(nullptr), inOrder(kSkinHostFloats),
      outOrder(kSkinHostFloats), reportBadBones(true) {}

namespace {

// Strided views of three floats, one per byte order. Unaligned access is fine for both. The
// scalar forms move vertices between buffers; the lane forms feed the skinning loops below.
struct HostFloats {
    static Vector3f Load(const UInt8* p) {
        float f[3];
        std::memcpy(f, p, sizeof(f));
        return {f[0], f[1], f[2]};
    }
    static void Store(UInt8* p, const Vector3f& v) {
        const float f[3] = {v.x, v.y, v.z};
        std::memcpy(p, f, sizeof(f));
    }
    SKIN_INLINE static float LoadFloat(const UInt8* p) {
        float f;
        std::memcpy(&f, p, sizeof(f));
        return f;
    }
    // Lanes 0 to 2 as three floats.
    SKIN_INLINE static void StoreLanes(UInt8* p, __m128 v) {
        const __m128i bits = _mm_castps_si128(v);
        _mm_storeu_si64(p, bits);
        _mm_storeu_si32(p + 8, _mm_srli_si128(bits, 8));
    }
};

struct ConsoleFloats {
    static Vector3f Load(const UInt8* p) {
        return {quantized_mesh::ReadFloatBE(p), quantized_mesh::ReadFloatBE(p + 4),
                quantized_mesh::ReadFloatBE(p + 8)};
    }
    static void Store(UInt8* p, const Vector3f& v) {
        quantized_mesh::WriteFloatBE(p, v.x);
        quantized_mesh::WriteFloatBE(p + 4, v.y);
        quantized_mesh::WriteFloatBE(p + 8, v.z);
    }
    SKIN_INLINE static float LoadFloat(const UInt8* p) {
        uint32_t word;
        std::memcpy(&word, p, sizeof(word));
        return std::bit_cast<float>(__builtin_bswap32(word));
    }
    // Each lane's word moved to a general register (one shuffle at most), byte-swapped there
    // and stored as one word.
    SKIN_INLINE static void StoreLanes(UInt8* p, __m128 v) {
        const __m128i bits = _mm_castps_si128(v);
        const uint32_t x = __builtin_bswap32(uint32_t(_mm_cvtsi128_si32(bits)));
        const uint32_t y =
            __builtin_bswap32(uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(bits, 1))));
        const uint32_t z =
            __builtin_bswap32(uint32_t(_mm_cvtsi128_si32(_mm_unpackhi_epi32(bits, bits))));
        std::memcpy(p, &x, 4);
        std::memcpy(p + 4, &y, 4);
        std::memcpy(p + 8, &z, 4);
    }
};

// Each of the three floats in all four lanes, each loaded straight into its register.
template <class Floats> SKIN_INLINE void Splat(const UInt8* p, __m128& x, __m128& y, __m128& z) {
    x = _mm_set1_ps(Floats::LoadFloat(p));
    y = _mm_set1_ps(Floats::LoadFloat(p + 4));
    z = _mm_set1_ps(Floats::LoadFloat(p + 8));
}

inline bool BoneInRange(SInt32 bone, int boneCount) {
    return bone >= 0 && bone < boneCount;
}

// The skinning loops keep a vertex's three floats in lanes 0 to 2 of an SSE register and a
// matrix as four column registers, so one packed operation does what the scalar formula does
// to x, y and z: each lane gets the same single-precision operations in the same order
// (M0 x + M1 y, + M2 z, + M3), so the stored floats are the scalar formula's bits. Lane 3
// holds whatever the columns' fourth lanes give and is never stored.
struct Columns {
    __m128 c[4];

    // Rows 0 to 2 of a column-stored 4x4 (lane 3 is its fourth row).
    SKIN_INLINE void Set(const Matrix4x4f& s) {
        for (int k = 0; k < 4; ++k)
            c[k] = _mm_loadu_ps(s.m_Data + 4 * k);
    }
    SKIN_INLINE void Scaled(const Matrix4x4f& s, __m128 w) {
        for (int k = 0; k < 4; ++k)
            c[k] = _mm_mul_ps(_mm_loadu_ps(s.m_Data + 4 * k), w);
    }
    SKIN_INLINE void AddScaled(const Matrix4x4f& s, __m128 w) {
        for (int k = 0; k < 4; ++k)
            c[k] = _mm_add_ps(c[k], _mm_mul_ps(_mm_loadu_ps(s.m_Data + 4 * k), w));
    }
    // The four columns of a reordered 3x4, three floats each, read in place; lanes 3 of the
    // first three take the next column's first float, that of the last is zero (nothing past
    // the matrix is read).
    SKIN_INLINE void Set(const ROMtx m) {
        const float* f = &m[0][0];
        c[0] = _mm_loadu_ps(f);
        c[1] = _mm_loadu_ps(f + 3);
        c[2] = _mm_loadu_ps(f + 6);
        c[3] = _mm_castsi128_ps(_mm_srli_si128(_mm_castps_si128(_mm_loadu_ps(f + 8)), 4));
    }

    SKIN_INLINE __m128 Point(__m128 x, __m128 y, __m128 z) const {
        return _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(c[0], x), _mm_mul_ps(c[1], y)), _mm_mul_ps(c[2], z)),
            c[3]);
    }
    SKIN_INLINE __m128 Direction(__m128 x, __m128 y, __m128 z) const {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(c[0], x), _mm_mul_ps(c[1], y)),
                          _mm_mul_ps(c[2], z));
    }
};

// v times FastInvSqrt of x² + y² + z² (summed in that order), in lanes.
SKIN_INLINE __m128 NormalizeLanes(__m128 v) {
    const __m128 squares = _mm_mul_ps(v, v);
    const __m128 sum = _mm_add_ss(_mm_add_ss(squares, _mm_shuffle_ps(squares, squares, 1)),
                                  _mm_shuffle_ps(squares, squares, 2));
    return _mm_mul_ps(v, _mm_set1_ps(FastInvSqrt(_mm_cvtss_f32(sum))));
}

// The bounds in lanes, with MinMaxAABB::Encapsulate's choice per component: the minimum keeps
// its value when it is at most the point's (so a NaN coordinate is taken), the maximum when it
// is at least the point's.
struct LaneBox {
    __m128 min, max;
    explicit LaneBox(const MinMaxAABB* box)
        : min(box ? _mm_setr_ps(box->m_Min.x, box->m_Min.y, box->m_Min.z, 0) : _mm_setzero_ps()),
          max(box ? _mm_setr_ps(box->m_Max.x, box->m_Max.y, box->m_Max.z, 0) : _mm_setzero_ps()) {}
    SKIN_INLINE void Encapsulate(__m128 p) {
        const __m128 keepMin = _mm_cmple_ps(min, p);
        const __m128 keepMax = _mm_cmpge_ps(max, p);
        min = _mm_or_ps(_mm_and_ps(keepMin, min), _mm_andnot_ps(keepMin, p));
        max = _mm_or_ps(_mm_and_ps(keepMax, max), _mm_andnot_ps(keepMax, p));
    }
    void StoreTo(MinMaxAABB* box) const {
        float lo[4], hi[4];
        _mm_storeu_ps(lo, min);
        _mm_storeu_ps(hi, max);
        box->m_Min = Vector3f(lo[0], lo[1], lo[2]);
        box->m_Max = Vector3f(hi[0], hi[1], hi[2]);
    }
};

// The pair blend of one run: M = a + w (b - a), applied as a point.
struct PairBlend {
    Columns a, d;
    SKIN_INLINE PairBlend(const ROMtx from, const ROMtx to) {
        Columns b;
        a.Set(from);
        b.Set(to);
        for (int k = 0; k < 4; ++k)
            d.c[k] = _mm_sub_ps(b.c[k], a.c[k]);
    }
    SKIN_INLINE __m128 Apply(__m128 w, __m128 x, __m128 y, __m128 z) const {
        Columns m;
        for (int k = 0; k < 4; ++k)
            m.c[k] = _mm_add_ps(a.c[k], _mm_mul_ps(w, d.c[k]));
        return m.Point(x, y, z);
    }
};

// One run of a pair over strided arrays, with the normals through their own pair of matrices
// (into no box) when Normals. Everything a vertex needs is in locals, so the stores, which may
// alias anything, force no reloads. The console's paired routine takes vertices two at a time
// and a single vertex went through it padded to two; a vertex's result never depends on its
// neighbour, so here a run of one is the routine over one vertex.
template <class In, class Out, bool Normals>
SKIN_INLINE void Skin2Run(const ROMtx a, const ROMtx b, const ROMtx na, const ROMtx nb,
                          const float* weights, const UInt8* source, int inStride,
                          UInt8* destination, int outStride, int normalOffset, UInt32 count,
                          bool bounds, LaneBox& box) {
    // Without normals na and nb are unused and their blend is dropped.
    const PairBlend blend(a, b), normalBlend(na, nb);
    for (UInt32 k = 0; k < count; ++k) {
        const __m128 w = _mm_set1_ps(weights[k]);
        __m128 x, y, z;
        Splat<In>(source, x, y, z);
        const __m128 p = blend.Apply(w, x, y, z);
        Out::StoreLanes(destination, p);
        if (bounds)
            box.Encapsulate(p);
        if (Normals) {
            Splat<In>(source + normalOffset, x, y, z);
            Out::StoreLanes(destination + normalOffset, normalBlend.Apply(w, x, y, z));
        }
        source += inStride;
        destination += outStride;
    }
}

// Two bones by the pair map: each pair's vertices are consecutive, in key order. Returns the
// number of vertices left as they were for a bone outside the bone list.
template <class In, class Out, bool Normals>
int SkinByPairs(const SkinMeshInfo& info, MinMaxAABB* bounds) {
    const UInt8* source = static_cast<const UInt8*>(info.inVertices);
    UInt8* destination = static_cast<UInt8*>(info.outVertices);
    const ROMtx* positions = info.positionMatrices;
    const ROMtx* normals = info.normalMatrices;
    const int inStride = info.inStride, outStride = info.outStride;
    const int normalOffset = info.normalOffset, boneCount = info.boneCount;
    UInt32 remaining = info.vertexCount > 0 ? UInt32(info.vertexCount) : 0;
    LaneBox box(bounds);
    int skipped = 0;
    for (const auto& [key, pair] : *info.bonePairs) {
        // Never past the arrays the record describes.
        if (remaining == 0)
            break;
        UInt32 count = UInt32(std::min(pair.vertices.size(), pair.weights.size()));
        if (count > remaining)
            count = remaining;
        if (count == 0)
            continue;
        if (BoneInRange(key.first, boneCount) && BoneInRange(key.second, boneCount))
            Skin2Run<In, Out, Normals>(positions[key.first], positions[key.second],
                                       Normals ? normals[key.first] : positions[key.first],
                                       Normals ? normals[key.second] : positions[key.second],
                                       pair.weights.data(), source, inStride, destination,
                                       outStride, normalOffset, count, bounds != nullptr, box);
        else
            skipped += int(count);
        source += size_t(inStride) * count;
        destination += size_t(outStride) * count;
        remaining -= count;
    }
    if (bounds)
        box.StoreTo(bounds);
    return skipped;
}

// The blended matrix of vertex v for the influence form of Bones; false when a bone is
// outside the bone list. The fourth row is blended along in lane 3 and never stored.
template <int Bones>
bool BlendVertex(const void* influences, const Matrix4x4f* skin, int boneCount, int v,
                 Columns& out);

template <>
SKIN_INLINE bool BlendVertex<1>(const void* influences, const Matrix4x4f* skin, int boneCount,
                                int v, Columns& out) {
    const SInt32 bone = static_cast<const SInt32*>(influences)[v];
    if (!BoneInRange(bone, boneCount))
        return false;
    out.Set(skin[bone]);
    return true;
}

template <>
SKIN_INLINE bool BlendVertex<2>(const void* influences, const Matrix4x4f* skin, int boneCount,
                                int v, Columns& out) {
    const BoneInfluence2Host& in = static_cast<const BoneInfluence2Host*>(influences)[v];
    if (!BoneInRange(in.boneIndex[0], boneCount) || !BoneInRange(in.boneIndex[1], boneCount))
        return false;
    out.Scaled(skin[in.boneIndex[0]], _mm_set1_ps(in.weight[0]));
    out.AddScaled(skin[in.boneIndex[1]], _mm_set1_ps(in.weight[1]));
    return true;
}

template <>
SKIN_INLINE bool BlendVertex<4>(const void* influences, const Matrix4x4f* skin, int boneCount,
                                int v, Columns& out) {
    const BoneInfluenceHost& in = static_cast<const BoneInfluenceHost*>(influences)[v];
    SInt32 bones[4];
    for (int k = 0; k < 4; ++k) {
        bones[k] = in.GetBoneIndex(k);
        if (!BoneInRange(bones[k], boneCount))
            return false;
    }
    out.Scaled(skin[bones[0]], _mm_set1_ps(in.GetWeight(0)));
    for (int k = 1; k < 4; ++k)
        out.AddScaled(skin[bones[k]], _mm_set1_ps(in.GetWeight(k)));
    return true;
}

// Per-vertex blend. The one- and four-bone variants also copy copyBytes / 4 words at
// copyOffset; the two-bone ones copy nothing. The record's fields are read once into locals.
template <class In, class Out, int Bones, bool Normals>
int SkinPerVertex(const SkinMeshInfo& info, int normalOffset, MinMaxAABB* bounds) {
    const UInt8* source = static_cast<const UInt8*>(info.inVertices);
    UInt8* destination = static_cast<UInt8*>(info.outVertices);
    const void* influences = info.influences;
    const Matrix4x4f* skin = info.skinMatrices;
    const int boneCount = info.boneCount, vertexCount = info.vertexCount;
    const int inStride = info.inStride, outStride = info.outStride;
    const int copyOffset = info.copyOffset;
    const size_t copyBytes = Bones == 2 || info.copyBytes <= 0 ? 0 : size_t(info.copyBytes / 4) * 4;
    LaneBox box(bounds);
    int skipped = 0;
    for (int v = 0; v < vertexCount; ++v) {
        Columns m;
        if (BlendVertex<Bones>(influences, skin, boneCount, v, m)) {
            __m128 x, y, z;
            Splat<In>(source, x, y, z);
            const __m128 p = m.Point(x, y, z);
            Out::StoreLanes(destination, p);
            if (bounds)
                box.Encapsulate(p);
            if (Normals) {
                Splat<In>(source + normalOffset, x, y, z);
                Out::StoreLanes(destination + normalOffset, NormalizeLanes(m.Direction(x, y, z)));
            }
            if (copyBytes)
                std::memcpy(destination + copyOffset, source + copyOffset, copyBytes);
        } else {
            ++skipped;
        }
        source += inStride;
        destination += outStride;
    }
    if (bounds)
        box.StoreTo(bounds);
    return skipped;
}

template <class In, class Out>
int SkinVariant(const SkinMeshInfo& info, bool normals, int normalOffset, MinMaxAABB* box) {
    switch (info.bonesPerVertex) {
    case 1:
        return normals ? SkinPerVertex<In, Out, 1, true>(info, normalOffset, box)
                       : SkinPerVertex<In, Out, 1, false>(info, normalOffset, box);
    case 2:
        if (info.bonePairs)
            return normals ? SkinByPairs<In, Out, true>(info, box)
                           : SkinByPairs<In, Out, false>(info, box);
        return normals ? SkinPerVertex<In, Out, 2, true>(info, normalOffset, box)
                       : SkinPerVertex<In, Out, 2, false>(info, normalOffset, box);
    case 4:
        return normals ? SkinPerVertex<In, Out, 4, true>(info, normalOffset, box)
                       : SkinPerVertex<In, Out, 4, false>(info, normalOffset, box);
    default:
        return 0;
    }
}

constexpr int kLocalSkinMatrices = 31; // 31 x 64 bytes is below 2000
constexpr int kLocalReordered = 41;    // 41 x 48 bytes is below 2000
static_assert(kLocalSkinMatrices * sizeof(Matrix4x4f) < 2000 &&
              (kLocalSkinMatrices + 1) * sizeof(Matrix4x4f) >= 2000);
static_assert(kLocalReordered * sizeof(ROMtx) < 2000 &&
              (kLocalReordered + 1) * sizeof(ROMtx) >= 2000);

} // namespace

void PSMTXROSkin2VecArray(const ROMtx a, const ROMtx b, const float* weights, const Vec* source,
                          Vec* destination, UInt32 count) {
    static_assert(sizeof(Vec) == 12);
    LaneBox unused(nullptr);
    Skin2Run<HostFloats, HostFloats, false>(
        a, b, a, b, weights, reinterpret_cast<const UInt8*>(source), sizeof(Vec),
        reinterpret_cast<UInt8*>(destination), sizeof(Vec), 0, count, false, unused);
}

void CacheBones(SkinMeshInfo& info) {
    for (int i = 0; i < info.boneCount; ++i) {
        Matrix4x4f& skin = info.skinMatrices[i];
        skin = info.worldToLocal * info.boneMatrices[i] * info.bindPoses[i];
        Mtx m;
        wii::convertToMtx(m, skin);
        PSMTXReorder(m, info.positionMatrices[i]);
        // A singular matrix (a bone scaled to zero) keeps the zero matrix: its normals come
        // out zero rather than carried by the position matrix.
        Mtx normal = {};
        PSMTXInvXpose(m, normal);
        PSMTXReorder(normal, info.normalMatrices[i]);
    }
}

void SkinMesh(SkinMeshInfo& info) {
    int normalOffset = info.normalOffset;
    if (info.skinNormals && info.skinTangents)
        wii::FatalError("Skinning tangents is not supported on the Wii");
    // The interleaved layout: position, normal, then 8 bytes copied unchanged.
    if (info.skinNormals && info.copyOffset == 24 && info.copyBytes == 8)
        normalOffset = 12;

    MinMaxAABB box;
    MinMaxAABB* grow = info.outBounds ? &box : nullptr;
    const bool normals = info.skinNormals;
    int skipped = 0;
    if (info.inOrder == kSkinConsoleFloats) {
        skipped = info.outOrder == kSkinConsoleFloats
                      ? SkinVariant<ConsoleFloats, ConsoleFloats>(info, normals, normalOffset, grow)
                      : SkinVariant<ConsoleFloats, HostFloats>(info, normals, normalOffset, grow);
    } else {
        skipped = info.outOrder == kSkinConsoleFloats
                      ? SkinVariant<HostFloats, ConsoleFloats>(info, normals, normalOffset, grow)
                      : SkinVariant<HostFloats, HostFloats>(info, normals, normalOffset, grow);
    }
    if (skipped > 0 && info.reportBadBones)
        DebugStringToFile("Skinned vertices refer to bones outside the bone list; they were left "
                          "as they were.",
                          0, "Skinning", __LINE__, kLogAssert);
    if (info.outBounds) {
        // No skinned position (no vertices, or none with valid bones): an empty box at the
        // origin rather than a centre of NaN.
        if (box.IsEmpty())
            *info.outBounds = AABB(Vector3f::zero, Vector3f::zero);
        else
            info.outBounds->FromMinMaxAABB(box);
    }
}

void DeformSkinnedMesh(SkinMeshInfo info) {
    SkinWorkingArray<Matrix4x4f, kLocalSkinMatrices> skin(info.boneCount);
    SkinWorkingArray<ROMtx, kLocalReordered> positions(info.boneCount);
    SkinWorkingArray<ROMtx, kLocalReordered> normals(info.boneCount);
    if (info.boneCount > 0 && (!skin.Get() || !positions.Get() || !normals.Get())) {
        DebugStringToFile("Not enough memory to skin a mesh.", 0, "Skinning", __LINE__, kLogError);
        return;
    }
    info.skinMatrices = skin.Get();
    info.positionMatrices = positions.Get();
    info.normalMatrices = normals.Get();
    CacheBones(info);
    SkinMesh(info);
}

// ---- Regrouping by bone pair ----

void GroupVerticesByBonePair(const BoneInfluence2Host* influences, int vertexCount,
                             BonePairMap& out) {
    out.clear();
    for (int v = 0; v < vertexCount; ++v) {
        const BoneInfluence2Host& in = influences[v];
        const int a = in.boneIndex[0], b = in.boneIndex[1];
        BonePairData& pair = out[a <= b ? std::make_pair(a, b) : std::make_pair(b, a)];
        pair.vertices.push_back(UInt32(v));
        // The higher bone's weight; with equal bones the record's second one.
        pair.weights.push_back(a < b ? in.weight[1] : b < a ? in.weight[0] : in.weight[1]);
    }
}

int GetSkinBoneLimit(const BoneInfluence2Host* influences, int vertexCount) {
    int limit = 0;
    for (int v = 0; v < vertexCount; ++v)
        for (int k = 0; k < 2; ++k) {
            const SInt32 bone = influences[v].boneIndex[k];
            if (bone < 0 || bone == INT_MAX)
                return INT_MAX;
            if (bone + 1 > limit)
                limit = bone + 1;
        }
    return limit;
}

int GetSkinChannelSize(int channel) {
    static const int kSizes[6] = {12, 12, 4, 4, 4, 16};
    return channel >= 0 && channel < 6 ? kSizes[channel] : 0;
}

SkinBufferLayout MakeSkinBufferLayout(UInt32 channels, UInt32 vertexCount) {
    SkinBufferLayout layout;
    layout.channels = channels & 0x3F;
    layout.vertexCount = vertexCount;
    UInt32 offset = 0;
    for (int c = 0; c < 6; ++c) {
        if (!(layout.channels & (1u << c)))
            continue;
        layout.offsets[c] = int(offset);
        offset += UInt32(GetSkinChannelSize(c)) * vertexCount;
    }
    layout.size = offset;
    return layout;
}

bool MatchesSkinBufferLayout(const VertexBufferData& data, const SkinBufferLayout& layout) {
    if (data.vertexCount != layout.vertexCount || !data.channel[0])
        return false;
    const UInt8* base = static_cast<const UInt8*>(data.channel[0]);
    for (int c = 0; c < 6; ++c) {
        const bool present = (layout.channels & (1u << c)) != 0;
        if (present != (data.channel[c] != nullptr))
            return false;
        if (!present)
            continue;
        const int stride = data.channelStrides[c] ? data.channelStrides[c] : GetSkinChannelSize(c);
        if (static_cast<const UInt8*>(data.channel[c]) != base + layout.offsets[c] ||
            stride != GetSkinChannelSize(c))
            return false;
    }
    return true;
}

void RegroupVertices(const BonePairMap& pairs, const VertexBufferData& data,
                     const SkinBufferLayout& layout, UInt8* source, std::vector<UInt32>& remap) {
    const UInt32 vertexCount = layout.vertexCount;
    remap.assign(vertexCount, 0);
    const UInt8* in[6];
    int inStride[6];
    for (int c = 0; c < 6; ++c) {
        in[c] = static_cast<const UInt8*>(data.channel[c]);
        inStride[c] = data.channelStrides[c] ? data.channelStrides[c] : GetSkinChannelSize(c);
    }
    UInt32 next = 0;
    for (const auto& entry : pairs) {
        for (UInt32 v : entry.second.vertices) {
            if (v >= vertexCount || next >= vertexCount)
                continue;
            for (int c = 0; c < 6; ++c) {
                if (!(layout.channels & (1u << c)) || !in[c])
                    continue;
                const int size = GetSkinChannelSize(c);
                const UInt8* from = in[c] + size_t(v) * inStride[c];
                UInt8* to = source + layout.offsets[c] + size_t(next) * size;
                if (c == 0) {
                    HostFloats::Store(to, ConsoleFloats::Load(from));
                } else if (c == 1) {
                    TangentWii normal;
                    std::memcpy(&normal, from, sizeof(normal));
                    HostFloats::Store(to, normal.GetNormal());
                } else {
                    std::memcpy(to, from, size_t(size));
                }
            }
            remap[v] = next++;
        }
    }
}

void StoreRegroupedVertices(const UInt8* source, const SkinBufferLayout& layout,
                            const VertexBufferData& data) {
    for (int c = 0; c < 6; ++c) {
        if (!(layout.channels & (1u << c)) || !data.channel[c])
            continue;
        const int size = GetSkinChannelSize(c);
        const int stride = data.channelStrides[c] ? data.channelStrides[c] : size;
        const UInt8* from = source + layout.offsets[c];
        UInt8* to = static_cast<UInt8*>(data.channel[c]);
        for (UInt32 v = 0; v < layout.vertexCount; ++v, from += size, to += stride) {
            if (c <= 1)
                ConsoleFloats::Store(to, HostFloats::Load(from));
            else
                std::memcpy(to, from, size_t(size));
        }
    }
}

void RemapIndices(void* indices, UInt32 stride, UInt32 count, const std::vector<UInt32>& remap) {
    UInt8* p = static_cast<UInt8*>(indices);
    if (!p || (stride != 2 && stride != 4))
        return;
    for (UInt32 i = 0; i < count; ++i, p += stride) {
        const UInt32 old = stride == 2 ? ReadBE16(p) : ReadBE32(p);
        const UInt32 now = old < remap.size() ? remap[old] : 0;
        if (stride == 2)
            WriteBE16(p, UInt16(now));
        else
            WriteBE32(p, now);
    }
}
