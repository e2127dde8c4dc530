#include "mesh/Skinning.h"

#include "core/Logging.h"
#include "gfx/VBO.h"
#include "mesh/NormalCalculation.h"
#include "mesh/QuantizedMesh.h"
#include "mesh/WiiMatrixConversion.h"
#include "platform/wii/FatalError.h"

#include <climits>
#include <cstring>

SkinMeshInfo::SkinMeshInfo()
    : worldToLocal(Matrix4x4f::identity), boneMatrices(nullptr), bindPoses(nullptr),
      bonesPerVertex(0), influences(nullptr), boneCount(0), inVertices(nullptr),
      outVertices(nullptr), inStride(0), outStride(0), copyOffset(0), copyBytes(0),
      normalOffset(0), tangentOffset(0), skinNormals(false), skinTangents(false),
      outBounds(nullptr), vertexCount(0), skinMatrices(nullptr), bonePairs(nullptr),
      positionMatrices(nullptr), normalMatrices(nullptr), inOrder(kSkinHostFloats),
      outOrder(kSkinHostFloats), reportBadBones(true) {}

namespace {

// Strided views of three floats, one per byte order. Unaligned access is fine for both.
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
};

inline bool BoneInRange(SInt32 bone, int boneCount) {
    return bone >= 0 && bone < boneCount;
}

// The pair blend: M = a + w (b - a), applied as a point.
struct PairBlend {
    const float (*a)[3];
    float d[4][3];
    PairBlend(const ROMtx from, const ROMtx to) : a(from) {
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 3; ++r)
                d[c][r] = to[c][r] - from[c][r];
    }
    Vector3f Apply(float w, const Vector3f& p) const {
        float m[4][3];
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 3; ++r)
                m[c][r] = a[c][r] + w * d[c][r];
        return Vector3f(m[0][0] * p.x + m[1][0] * p.y + m[2][0] * p.z + m[3][0],
                        m[0][1] * p.x + m[1][1] * p.y + m[2][1] * p.z + m[3][1],
                        m[0][2] * p.x + m[1][2] * p.y + m[2][2] * p.z + m[3][2]);
    }
};

// The pair routine over strided arrays.
template <class In, class Out>
void Skin2Run(const ROMtx a, const ROMtx b, const float* weights, const UInt8* source,
              int inStride, UInt8* destination, int outStride, UInt32 count, MinMaxAABB* box) {
    const PairBlend blend(a, b);
    for (UInt32 k = 0; k < count; ++k) {
        const Vector3f out = blend.Apply(weights[k], In::Load(source + k * inStride));
        Out::Store(destination + k * outStride, out);
        if (box)
            box->Encapsulate(out);
    }
}

// The same for positions and their normals in one pass over the run (the normals through their
// own pair of matrices, into no box): each vertex's values as the two runs would give them.
template <class In, class Out>
void Skin2RunWithNormals(const ROMtx a, const ROMtx b, const ROMtx na, const ROMtx nb,
                         const float* weights, const UInt8* source, int inStride,
                         UInt8* destination, int outStride, int normalOffset, UInt32 count,
                         MinMaxAABB* box) {
    const PairBlend blend(a, b), normalBlend(na, nb);
    for (UInt32 k = 0; k < count; ++k) {
        const UInt8* in = source + k * inStride;
        UInt8* out = destination + k * outStride;
        const Vector3f p = blend.Apply(weights[k], In::Load(in));
        Out::Store(out, p);
        if (box)
            box->Encapsulate(p);
        Out::Store(out + normalOffset, normalBlend.Apply(weights[k], In::Load(in + normalOffset)));
    }
}

// One run of a pair. The console's paired routine takes vertices two at a time, and a single
// vertex went through it padded to two; the routine's result for a vertex does not depend on
// its neighbour, so here a run of one is the routine over one vertex.
template <class In, class Out>
inline void SkinPairRun(const ROMtx a, const ROMtx b, const float* weights, const UInt8* source,
                        int inStride, UInt8* destination, int outStride, UInt32 count,
                        MinMaxAABB* box) {
    Skin2Run<In, Out>(a, b, weights, source, inStride, destination, outStride, count, box);
}

// Two bones by the pair map: each pair's vertices are consecutive, in key order. Returns the
// number of vertices left as they were for a bone outside the bone list.
template <class In, class Out>
int SkinByPairs(const SkinMeshInfo& info, bool normals, MinMaxAABB* box) {
    const UInt8* source = static_cast<const UInt8*>(info.inVertices);
    UInt8* destination = static_cast<UInt8*>(info.outVertices);
    UInt32 remaining = info.vertexCount > 0 ? UInt32(info.vertexCount) : 0;
    int skipped = 0;
    for (const auto& [key, pair] : *info.bonePairs) {
        UInt32 count = UInt32(pair.vertices.size() < pair.weights.size() ? pair.vertices.size()
                                                                         : pair.weights.size());
        // Never past the arrays the record describes.
        if (count > remaining)
            count = remaining;
        if (count == 0)
            continue;
        if (BoneInRange(key.first, info.boneCount) && BoneInRange(key.second, info.boneCount)) {
            const float* weights = pair.weights.data();
            if (normals)
                Skin2RunWithNormals<In, Out>(
                    info.positionMatrices[key.first], info.positionMatrices[key.second],
                    info.normalMatrices[key.first], info.normalMatrices[key.second], weights,
                    source, info.inStride, destination, info.outStride, info.normalOffset,
                    count, box);
            else
                SkinPairRun<In, Out>(info.positionMatrices[key.first],
                                     info.positionMatrices[key.second], weights, source,
                                     info.inStride, destination, info.outStride, count, box);
        } else {
            skipped += int(count);
        }
        source += size_t(info.inStride) * count;
        destination += size_t(info.outStride) * count;
        remaining -= count;
    }
    return skipped;
}

// The matrix of one vertex: rows 0 to 2 of a column-stored 4x4. The fourth row is never read,
// so it is neither copied nor blended (m[3], m[7], m[11] and m[15] stay unset).
struct Blend {
    float m[16];
    static constexpr int kUsed[12] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14};
    void Set(const Matrix4x4f& s) {
        for (int i : kUsed)
            m[i] = s.m_Data[i];
    }
    void Scaled(const Matrix4x4f& s, float w) {
        for (int i : kUsed)
            m[i] = s.m_Data[i] * w;
    }
    void AddScaled(const Matrix4x4f& s, float w) {
        for (int i : kUsed)
            m[i] += s.m_Data[i] * w;
    }
    Vector3f Point(const Vector3f& v) const {
        return {m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12],
                m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13],
                m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14]};
    }
    Vector3f Direction(const Vector3f& v) const {
        return {m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
                m[2] * v.x + m[6] * v.y + m[10] * v.z};
    }
};

// The blended matrix of vertex v for the influence form of Bones; false when a bone is
// outside the bone list.
template <int Bones> bool BlendVertex(const SkinMeshInfo& info, int v, Blend& out);

template <> inline __attribute__((always_inline)) bool BlendVertex<1>(const SkinMeshInfo& info, int v, Blend& out) {
    const SInt32 bone = static_cast<const SInt32*>(info.influences)[v];
    if (!BoneInRange(bone, info.boneCount))
        return false;
    out.Set(info.skinMatrices[bone]);
    return true;
}

template <> inline __attribute__((always_inline)) bool BlendVertex<2>(const SkinMeshInfo& info, int v, Blend& out) {
    const BoneInfluence2Host& in = static_cast<const BoneInfluence2Host*>(info.influences)[v];
    if (!BoneInRange(in.boneIndex[0], info.boneCount) ||
        !BoneInRange(in.boneIndex[1], info.boneCount))
        return false;
    out.Scaled(info.skinMatrices[in.boneIndex[0]], in.weight[0]);
    out.AddScaled(info.skinMatrices[in.boneIndex[1]], in.weight[1]);
    return true;
}

template <> inline __attribute__((always_inline)) bool BlendVertex<4>(const SkinMeshInfo& info, int v, Blend& out) {
    const BoneInfluenceHost& in = static_cast<const BoneInfluenceHost*>(info.influences)[v];
    SInt32 bones[4];
    for (int k = 0; k < 4; ++k) {
        bones[k] = in.GetBoneIndex(k);
        if (!BoneInRange(bones[k], info.boneCount))
            return false;
    }
    out.Scaled(info.skinMatrices[bones[0]], in.GetWeight(0));
    for (int k = 1; k < 4; ++k)
        out.AddScaled(info.skinMatrices[bones[k]], in.GetWeight(k));
    return true;
}

// Per-vertex blend. The one- and four-bone variants also copy copyBytes / 4 words at
// copyOffset; the two-bone ones copy nothing.
template <class In, class Out, int Bones, bool Normals>
int SkinPerVertex(const SkinMeshInfo& info, int normalOffset, MinMaxAABB* box) {
    const UInt8* source = static_cast<const UInt8*>(info.inVertices);
    UInt8* destination = static_cast<UInt8*>(info.outVertices);
    const size_t copyBytes = Bones == 2 || info.copyBytes <= 0 ? 0 : size_t(info.copyBytes / 4) * 4;
    int skipped = 0;
    for (int v = 0; v < info.vertexCount; ++v) {
        Blend m;
        if (BlendVertex<Bones>(info, v, m)) {
            const Vector3f p = m.Point(In::Load(source));
            Out::Store(destination, p);
            if (box)
                box->Encapsulate(p);
            if (Normals) {
                const Vector3f n = m.Direction(In::Load(source + normalOffset));
                Out::Store(destination + normalOffset,
                           n * FastInvSqrt(n.x * n.x + n.y * n.y + n.z * n.z));
            }
            if (copyBytes)
                std::memcpy(destination + info.copyOffset, source + info.copyOffset, copyBytes);
        } else {
            ++skipped;
        }
        source += info.inStride;
        destination += info.outStride;
    }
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
            return SkinByPairs<In, Out>(info, normals, box);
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
    Skin2Run<HostFloats, HostFloats>(a, b, weights, reinterpret_cast<const UInt8*>(source),
                                     sizeof(Vec), reinterpret_cast<UInt8*>(destination),
                                     sizeof(Vec), count, nullptr);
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
