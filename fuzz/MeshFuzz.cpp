// Meshes as anything may leave them in a level and its mesh bundle: every mesh of the file is
// read (streamed or tolerant), woken, and then asked for everything its users ask of it, its
// channel and index data read to the last byte, so that a view outside its bundle or an index
// past its vertices is caught. A mesh with bone weights is also regrouped by bone pair and
// skinned as the skinned renderer does it, against four identity bones.
//
// Input: a 32-bit big-endian bundle length L, L bytes of mesh bundle, then the serialized file.
#include "MeshFuzz.h"

#include "gfx/VBO.h"
#include "mesh/Mesh.h"
#include "mesh/Skinning.h"
#include "serialize/MemoryCacher.h"
#include "serialize/PersistentManager.h"
#include "serialize/SerializedFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Bytes per vertex of each channel as the mesh stores it.
const int kChannelSizes[kShaderChannelCount] = {12, 6, 4, 4, 4, 16};

bool Start() {
    Object::InitializeAllClasses();
    new PathNamePersistentManager(0, 2);
    return true;
}

unsigned Sum(const void* data, size_t bytes) {
    const UInt8* p = static_cast<const UInt8*>(data);
    unsigned sum = 0;
    for (size_t i = 0; i < bytes; ++i)
        sum += p[i];
    return sum;
}

// The skinned renderer's path over the mesh's data: the device's skinning copy (channel
// blocks, each normal's 6 bytes at the start of a 12-byte slot), the regroup into a host-order
// source, the index rewrite, the pair skinning into the copy and the bounds-only skinning of
// the mesh's own positions.
unsigned SkinAsTheRendererDoes(Mesh& mesh, const VertexBufferData& data) {
    const BoneInfluence2Host* influences =
        static_cast<const BoneInfluence2Host*>(mesh.GetSkinInfluence(2));
    if (!influences || data.vertexCount == 0)
        return 0;
    const int vertexCount = int(data.vertexCount);
    const int grouped = std::min(vertexCount, int(mesh.GetSkin().size()));
    UInt32 present = 0;
    for (int c = 0; c < 5; ++c)
        if (data.channel[c])
            present |= 1u << c;
    const SkinBufferLayout layout = MakeSkinBufferLayout(present, data.vertexCount);
    std::vector<UInt8> device(layout.size), source(layout.size);
    for (int c = 0; c < 5; ++c) {
        if (!(present & (1u << c)))
            continue;
        const int size = GetSkinChannelSize(c);
        const int stride = data.channelStrides[c] ? data.channelStrides[c] : kChannelSizes[c];
        const int copied = std::min(size, kChannelSizes[c]);
        for (int v = 0; v < vertexCount; ++v)
            std::memcpy(&device[size_t(layout.offsets[c]) + size_t(v) * size],
                        static_cast<const UInt8*>(data.channel[c]) + size_t(v) * stride, copied);
    }
    VertexBufferData copy = data;
    for (int c = 0; c < kShaderChannelCount; ++c) {
        copy.channel[c] = (present & (1u << c)) ? &device[size_t(layout.offsets[c])] : nullptr;
        copy.channelStrides[c] = SInt16(GetSkinChannelSize(c));
    }
    std::vector<UInt8> indices(static_cast<const UInt8*>(data.indices),
                               static_cast<const UInt8*>(data.indices) +
                                   size_t(data.indexCount) * data.indexStride);
    copy.indices = indices.data();

    BonePairMap pairs;
    GroupVerticesByBonePair(influences, grouped, pairs);
    std::vector<UInt32> remap;
    RegroupVertices(pairs, copy, layout, source.data(), remap);
    StoreRegroupedVertices(source.data(), layout, copy);
    RemapIndices(copy.indices, copy.indexStride, copy.indexCount, remap);

    const Matrix4x4f bones[4] = {Matrix4x4f::identity, Matrix4x4f::identity,
                                 Matrix4x4f::identity, Matrix4x4f::identity};
    SkinMeshInfo info;
    info.boneMatrices = bones;
    info.bindPoses = bones;
    info.boneCount = 4;
    info.bonesPerVertex = 2;
    info.influences = influences;
    info.vertexCount = grouped;
    info.inVertices = source.data();
    info.outVertices = copy.channel[0];
    info.inStride = info.outStride = 12;
    info.inOrder = kSkinHostFloats;
    info.outOrder = kSkinConsoleFloats;
    info.normalOffset = layout.offsets[1];
    info.skinNormals = (present & 2) != 0;
    info.bonePairs = &pairs;
    AABB bounds;
    info.outBounds = &bounds;
    DeformSkinnedMesh(info);

    std::vector<UInt8> scratch(size_t(vertexCount) * 12);
    SkinMeshInfo boundsOnly = info;
    boundsOnly.inVertices = mesh.GetVertices().data();
    boundsOnly.outVertices = scratch.data();
    boundsOnly.inOrder = kSkinConsoleFloats;
    boundsOnly.outOrder = kSkinHostFloats;
    boundsOnly.skinNormals = false;
    boundsOnly.bonePairs = nullptr;
    DeformSkinnedMesh(boundsOnly);

    unsigned sum = Sum(device.data(), device.size()) + Sum(indices.data(), indices.size());
    sum += UInt32(GetSkinBoneLimit(influences, grouped));
    return sum + (bounds.m_Extent.x > 0 ? 1 : 0);
}

unsigned Exercise(Mesh& mesh) {
    unsigned sum = 0;
    mesh.AwakeFromLoad(true);
    std::vector<UInt32> list;
    sum += mesh.GetTriangles(list);
    for (UInt32 i : list)
        sum += i < UInt32(mesh.GetVertexCount()) ? 0 : 0x80000000u; // never set
    for (int s = 0; s < mesh.GetSubMeshCount() && s < 8; ++s) {
        if (mesh.GetSubMeshFast(s).isTriStrip)
            mesh.GetStrips(list, UInt32(s));
        sum += UInt32(list.size());
    }
    UInt32 triangle[3];
    for (UInt32 t : {0u, 1u, 7u, 0xFFFFFFFFu})
        if (mesh.ExtractTriangle(t, triangle))
            sum += triangle[0] + triangle[1] + triangle[2];
    for (int bones : {1, 2, 4})
        if (const void* skin = mesh.GetSkinInfluence(bones))
            sum +=
                Sum(skin, size_t(mesh.GetVertexCount()) * (bones == 4   ? 32
                                                           : bones == 2 ? sizeof(BoneInfluence2Host)
                                                                        : 4));

    VertexBufferData data;
    UInt32 missing = 0;
    mesh.GetVertexBufferData(data, 0x3F, missing);
    for (int c = 0; c < kShaderChannelCount; ++c)
        if (data.channel[c])
            sum += Sum(data.channel[c],
                       size_t(data.vertexCount) *
                           (data.channelStrides[c] ? data.channelStrides[c] : kChannelSizes[c]));
    sum += Sum(data.indices, size_t(data.indexCount) * data.indexStride);
    sum += SkinAsTheRendererDoes(mesh, data);

    mesh.RecalculateBounds();
    mesh.RecalculateNormals();
    mesh.Optimize();
    sum += mesh.GetTriangles(list) + UInt32(list.size());
    return sum + missing;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool s_Started = Start();
    (void)s_Started;
    if (size < 4)
        return 0;
    size_t bundleLength =
        (size_t(data[0]) << 24) | (size_t(data[1]) << 16) | (size_t(data[2]) << 8) | data[3];
    if (bundleLength > size - 4)
        bundleLength = size - 4;
    std::vector<UInt8> bundleBytes(data + 4, data + 4 + bundleLength);
    std::vector<unsigned char> file(data + 4 + bundleLength, data + size);
    bundle::s_Registry.Register(kFuzzMeshBundleId, bundleBytes.data(),
                                static_cast<UInt32>(bundleBytes.size()), true);
    {
        SerializedFile serialized;
        if (serialized.InitializeWithCacher(new MemoryCacher(file), 0)) {
            std::vector<SInt32> ids;
            serialized.GetAllFileIDs(&ids);
            SInt32 instanceID = 2;
            unsigned sum = 0;
            for (size_t i = 0; i < ids.size() && i < 16; ++i, instanceID += 2) {
                bool destroyed = false, tolerant = false;
                TypeTree* stored = nullptr;
                Object* object =
                    serialized.ReadObject(ids[i], instanceID, &destroyed, &stored, &tolerant);
                if (Mesh* mesh = dynamic_pptr_cast<Mesh>(object))
                    sum += Exercise(*mesh);
                delete object;
            }
            volatile unsigned sink = sum;
            (void)sink;
        }
    }
    bundle::s_Registry.Remove(kFuzzMeshBundleId);
    return 0;
}
