#pragma once
// CPU skinning: deforms vertices by 1, 2 or 4 bone matrices per vertex. The skinned mesh
// renderer calls DeformSkinnedMesh once per skinning with two bones per vertex and its vertices
// regrouped by bone pair, so that whole runs share one pair of matrices.
//
// Byte order: each vertex array states the order of its floats (positions and normals). The
// renderer's own source buffer holds host floats, the device buffer it writes and the mesh's
// positions hold console (big-endian) floats. Bytes copied unchanged keep whatever order they
// had. Influences are in the mesh's forms: BoneInfluenceHost (4), BoneInfluence2Host (2) and
// SInt32 bone indices (1).
#include "core/Types.h"
#include "core/math/AABB.h"
#include "core/math/Matrix4x4.h"
#include "mesh/QuantizedMesh.h"

#include <sdk/mtx.h>

#include <map>
#include <new>
#include <utility>
#include <vector>

struct VertexBufferData;

// The vertices of one bone pair (mesh vertex indices, ascending) and, for each, the weight of
// the pair's higher bone.
struct BonePairData {
    std::vector<UInt32> vertices;
    std::vector<float> weights;
};

// Keyed by (lower bone, higher bone), walked in ascending order.
typedef std::map<std::pair<int, int>, BonePairData> BonePairMap;

enum SkinFloatOrder {
    kSkinHostFloats = 0,    // the host's own float layout
    kSkinConsoleFloats = 1, // big-endian, as the graphics processor and the mesh hold them
};

struct SkinMeshInfo {
    Matrix4x4f worldToLocal;         // rigid world-to-local of the renderer (no scale)
    const Matrix4x4f* boneMatrices;  // boneCount local-to-world matrices
    const Matrix4x4f* bindPoses;     // boneCount bind poses
    int bonesPerVertex;              // 1, 2 or 4; anything else skins nothing
    const void* influences;          // one record per vertex in the form for bonesPerVertex
    int boneCount;
    const void* inVertices;          // first source position
    void* outVertices;               // first destination position
    int inStride;
    int outStride;
    int copyOffset;                  // from each position: bytes copied unchanged (1 and 4 bones)
    int copyBytes;                   // whole 32-bit words
    int normalOffset;                // from each position, in source and destination alike
    int tangentOffset;
    bool skinNormals;
    bool skinTangents;
    AABB* outBounds;                 // bounds of the skinned positions, or null
    int vertexCount;
    Matrix4x4f* skinMatrices;        // working arrays, filled by DeformSkinnedMesh
    const BonePairMap* bonePairs;    // the two-bone groups, or null for the per-vertex blend
    ROMtx* positionMatrices;
    ROMtx* normalMatrices;
    SkinFloatOrder inOrder;          // float order of the source positions and normals
    SkinFloatOrder outOrder;         // float order of the destination positions and normals
    bool reportBadBones;             // log vertices on bones outside the list (true by default)

    SkinMeshInfo();
};

// Makes the working arrays (on the stack below 2000 bytes each, else on the heap, freed on
// return), caches the bones and skins. A heap array that cannot be had skins nothing.
void DeformSkinnedMesh(SkinMeshInfo info);
// skinMatrices[i] = worldToLocal * boneMatrices[i] * bindPoses[i]; positionMatrices[i] its
// reordered 3x4 form, normalMatrices[i] that of its inverse transpose (zero for a singular one,
// as a bone scaled to zero gives).
void CacheBones(SkinMeshInfo& info);
// Runs the variant for the record and stores the bounds. Normals together with tangents stop
// the program: tangents are not kept on this console.
void SkinMesh(SkinMeshInfo& info);

// For each of count vertices k: M = a + weights[k] (b - a), destination[k] = M applied to
// source[k] as a point. source may be destination. count must be at least 2.
void PSMTXROSkin2VecArray(const ROMtx a, const ROMtx b, const float* weights, const Vec* source,
                          Vec* destination, UInt32 count);

// A working array: local when count fits LocalCount (kept below 2000 bytes), else a heap block
// freed with the holder; Get() is null when the heap block cannot be had or count is 0.
template <class T, int LocalCount> class SkinWorkingArray {
public:
    explicit SkinWorkingArray(int count) : m_Data(nullptr), m_Heap(nullptr) {
        if (count <= 0)
            return;
        if (count <= LocalCount)
            m_Data = m_Local;
        else
            m_Data = m_Heap = new (std::nothrow) T[count];
    }
    ~SkinWorkingArray() { delete[] m_Heap; }
    SkinWorkingArray(const SkinWorkingArray&) = delete;
    SkinWorkingArray& operator=(const SkinWorkingArray&) = delete;
    T* Get() { return m_Data; }

private:
    T m_Local[LocalCount];
    T* m_Data;
    T* m_Heap;
};

// ---- Regrouping by bone pair ----
// The skinned renderer skins its vertices in bone-pair order from a buffer of its own. These
// plain functions build that order and move the vertex data into it and back.

// Groups the vertices by (lower, higher) bone of their two-bone influences, keys ascending,
// vertices ascending within a key; each vertex gets the weight of the key's higher bone (the
// record's second weight when both bones are equal).
void GroupVerticesByBonePair(const BoneInfluence2Host* influences, int vertexCount,
                             BonePairMap& out);
// One more than the highest bone index the influences use; INT_MAX when one is negative; 0
// for none.
int GetSkinBoneLimit(const BoneInfluence2Host* influences, int vertexCount);

// The planar layout of a skinning buffer: one block per present channel, in channel order,
// each vertexCount times the channel's size: positions and normals three floats, colours and
// texture coordinates 4 bytes, tangents 16.
struct SkinBufferLayout {
    UInt32 channels = 0;   // present channels, bit c for channel c
    int offsets[6] = {};   // start of each channel's block, 0 for absent ones
    UInt32 vertexCount = 0;
    UInt32 size = 0;
};
SkinBufferLayout MakeSkinBufferLayout(UInt32 channels, UInt32 vertexCount);
int GetSkinChannelSize(int channel);
// Whether the device data is laid out as the layout says, one block after another from the
// position block (as a buffer that keeps its own copy in the skinning layout holds it).
bool MatchesSkinBufferLayout(const VertexBufferData& data, const SkinBufferLayout& layout);

// Reads every grouped vertex of the device data (console order; each normal slot starts with
// the mesh's 2.14 fixed-point normal) and appends it to source's blocks in the pair order:
// positions and normals as host floats, the other channels as they are. remap gets, for each
// old vertex index, its new one (ungrouped vertices map to 0).
void RegroupVertices(const BonePairMap& pairs, const VertexBufferData& data,
                     const SkinBufferLayout& layout, UInt8* source, std::vector<UInt32>& remap);
// Writes the regrouped blocks over the device data: positions and normals as console floats,
// the other channels as they are.
void StoreRegroupedVertices(const UInt8* source, const SkinBufferLayout& layout,
                            const VertexBufferData& data);
// Rewrites count big-endian indices of stride bytes (2, or 4 for 32-bit ones) through the
// remap; an index outside it becomes 0.
void RemapIndices(void* indices, UInt32 stride, UInt32 count, const std::vector<UInt32>& remap);
