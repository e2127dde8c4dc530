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

#include <sdk/mtx.h>

#include <map>
#include <utility>
#include <vector>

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
