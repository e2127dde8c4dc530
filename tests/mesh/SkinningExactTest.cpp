// The skinning core's output bytes and bounds against a straightforward float reference: the
// same operations in the same order per component, so every variant must match it exactly
// (positions, normals, copied words, untouched bytes and the bounds).
#include "core/math/Quaternion.h"
#include "mesh/NormalCalculation.h"
#include "mesh/QuantizedMesh.h"
#include "mesh/Skinning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// The four ways the core can take its influences. The values index kPathNames, so the two lists
// must keep the same order.
enum Path { kOneBone, kPairMap, kTwoPerVertex, kFourBones };
const char* const kPathNames[] = {"1 bone", "2 bones, pair map", "2 bones, per vertex", "4 bones"};

// Bone indices run from 0 to 5, and MakeRig scales the last one to zero.
constexpr int kBones = 6;

// Posed bones with non-uniform scale, one of them scaled to zero (no inverse transpose).
struct Rig {
    Matrix4x4f worldToLocal;
    std::vector<Matrix4x4f> bones, bindPoses;
};

// The seed is fixed, so a build gets the same bones in each run. The exact numbers do not matter,
// because the reference and the core both start from the same rig.
Rig MakeRig() {
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> coord(-2.0f, 2.0f), unit(0.0f, 1.0f);
    Rig rig;
    rig.worldToLocal.SetTR(Vector3f(0.5f, -1.0f, 2.0f),
                           NormalizeSafe(Quaternionf(0.2f, -0.4f, 0.1f, 1.0f)));
    for (int i = 0; i < kBones; ++i) {
        Matrix4x4f bone, bind;
        // The random part of the quaternion can be anything, but w is 1 before normalizing, so its
        // length is never zero. The scale differs between axes, which makes the normal matrices
        // differ from the position matrices.
        bone.SetTRS(Vector3f(coord(rng), coord(rng), coord(rng)),
                    NormalizeSafe(Quaternionf(coord(rng), coord(rng), coord(rng), 1.0f)),
                    Vector3f(0.5f + unit(rng), 1.0f, 0.5f + 2.0f * unit(rng)));
        bind.SetTRS(Vector3f(coord(rng), coord(rng), coord(rng)),
                    NormalizeSafe(Quaternionf(coord(rng), coord(rng), coord(rng), 1.0f)),
                    Vector3f(1.0f, 1.0f, 1.0f));
        if (i == kBones - 1)
            bone.SetScale(Vector3f(0, 0, 0));
        rig.bones.push_back(bone);
        rig.bindPoses.push_back(bind);
    }
    return rig;
}

// Vertices in pair order with every influence form. The pair map has runs of one, two and
// many vertices, the weights 0 and 1, a pair of equal bones and a pair on the singular bone;
// one normal is zero. With odd, one position is infinite and the one before the last is NaN:
// the bounds take a NaN coordinate, and the last position replaces it.
struct Mesh {
    // The per-vertex vectors run in parallel and hold one entry for a vertex. bones2 and pairs
    // describe the same influences in two forms, while bones1 and bones4 are drawn independently.
    std::vector<Vector3f> positions, normals;
    std::vector<SInt32> bones1;
    std::vector<BoneInfluence2Host> bones2;
    std::vector<BoneInfluenceHost> bones4;
    BonePairMap pairs;
};

Mesh MakeMesh(bool odd) {
    std::mt19937 rng(odd ? 8 : 7);
    std::uniform_real_distribution<float> coord(-3.0f, 3.0f), unit(0.0f, 1.0f);
    std::uniform_int_distribution<int> bone(0, kBones - 1);
    // Entries are first bone, second bone and vertex count, sorted by pair. Vertex numbers
    // therefore rise in the same order as the map is walked, which lets the reference handle
    // vertices one by one and still take the bounds in the core's order. The counts add up to 25.
    const int runs[][3] = {{0, 1, 1}, {0, 2, 2}, {0, 3, 9}, {1, 1, 1}, {1, 4, 3},
                           {2, 5, 2}, {3, 4, 1}, {4, 5, 5}, {5, 5, 1}};
    int total = 0;
    for (const auto& run : runs)
        total += run[2];
    Mesh m;
    int v = 0;
    for (const auto& run : runs) {
        for (int k = 0; k < run[2]; ++k, ++v) {
            // In runs of three or more the first vertex gets weight 0 and the second weight 1, the
            // ends where a blend has to give one bone's share. The other vertices get a random
            // share.
            const float w = k == 0 && run[2] > 2 ? 0.0f : k == 1 && run[2] > 2 ? 1.0f : unit(rng);
            Vector3f p(coord(rng), coord(rng), coord(rng));
            Vector3f n(coord(rng), coord(rng), coord(rng));
            // Vertex 4 is the second of the nine-vertex run. A zero normal gives a zero length to
            // the paths that normalize.
            if (v == 4)
                n = Vector3f::zero;
            // With 25 vertices the NaN goes into vertex 23 and the infinity into vertex 11, the
            // last of its run. A finite vertex 24 follows the NaN, so the order of the comparisons
            // in the bounds shows in the result.
            if (odd && v == total - 2)
                p.y = std::numeric_limits<float>::quiet_NaN();
            if (odd && v == 11)
                p.x = -std::numeric_limits<float>::infinity();
            m.positions.push_back(p);
            m.normals.push_back(n);
            // The map keeps the second bone's weight alone, and the per-vertex form holds both 1 -
            // w and w, so the two paths see the same influence.
            BonePairData& pair = m.pairs[{run[0], run[1]}];
            pair.vertices.push_back(UInt32(v));
            pair.weights.push_back(w);
            m.bones2.push_back({{1.0f - w, w}, {run[0], run[1]}});
            m.bones1.push_back(bone(rng));
            float w4[4];
            SInt32 b4[4];
            // The four weights are not normalized and a bone may occur twice. Both sides use them
            // as they are, so this changes nothing in the comparison.
            for (int i = 0; i < 4; ++i) {
                w4[i] = unit(rng);
                b4[i] = bone(rng);
            }
            m.bones4.push_back(BoneInfluenceHost(w4, b4));
        }
    }
    return m;
}

// Writes three floats either big-endian, for the console order, or as the host holds them.
// TakeFloats is its inverse.
void PutFloats(UInt8* p, const Vector3f& v, bool console) {
    const float f[3] = {v.x, v.y, v.z};
    for (int k = 0; k < 3; ++k) {
        if (console)
            quantized_mesh::WriteFloatBE(p + 4 * k, f[k]);
        else
            std::memcpy(p + 4 * k, &f[k], 4);
    }
}

Vector3f TakeFloats(const UInt8* p, bool console) {
    float f[3];
    for (int k = 0; k < 3; ++k) {
        if (console)
            f[k] = quantized_mesh::ReadFloatBE(p + 4 * k);
        else
            std::memcpy(&f[k], p + 4 * k, 4);
    }
    return Vector3f(f[0], f[1], f[2]);
}

// The reference matrices: rows 0 to 2 of a column-stored 4x4, as the skin matrices hold them.
struct Blend {
    // Elements 0 to 2 are the first column and 12 to 14 the translation, so a row is read in steps
    // of four.
    float m[16] = {};
    // The first influence is assigned and not added to zero. Adding -0 to +0 gives +0, so starting
    // from a sum of zero could change a sign bit, and the results are compared as bytes.
    void Add(const Matrix4x4f& s, float w, bool first) {
        for (int i = 0; i < 16; ++i)
            m[i] = first ? s.m_Data[i] * w : m[i] + s.m_Data[i] * w;
    }
    // The sums run from left to right. Float addition depends on the order, so regrouping the
    // terms could change the last bit and fail the comparison.
    Vector3f Point(const Vector3f& v) const {
        return Vector3f(m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12],
                        m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13],
                        m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14]);
    }
    // Leaves the translation out altogether instead of adding a zero, which could turn -0 into +0.
    Vector3f Direction(const Vector3f& v) const {
        return Vector3f(m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
                        m[2] * v.x + m[6] * v.y + m[10] * v.z);
    }
};

// (1 - w) a + w b as a + w (b - a), applied as a point: the normal matrices' fourth column is
// zero and is added all the same.
Vector3f PairApply(const ROMtx a, const ROMtx b, float w, const Vector3f& v) {
    // The blend is done per matrix element, before the vector is applied. The form a + w (b - a)
    // can round differently from (1 - w) a + w b, and even at w = 1 it need not give b exactly, so
    // it cannot be exchanged for Blend.
    float m[4][3];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r)
            m[c][r] = a[c][r] + w * (b[c][r] - a[c][r]);
    float out[3];
    for (int r = 0; r < 3; ++r)
        out[r] = m[0][r] * v.x + m[1][r] * v.y + m[2][r] * v.z + m[3][r];
    return Vector3f(out[0], out[1], out[2]);
}

// One combination of path, layout, options and byte orders; Describe turns it into the text shown
// with a failure.
struct Row {
    Path path;
    bool normals, interleaved, bounds, odd;
    SkinFloatOrder in, out;
};

std::string Describe(const Row& r) {
    return std::string(kPathNames[r.path]) + (r.normals ? ", normals" : ", positions only") +
           (r.interleaved ? ", interleaved" : ", planar") + (r.bounds ? ", bounds" : "") +
           (r.odd ? ", NaN and infinite positions" : "") +
           (r.in == kSkinConsoleFloats ? ", console in" : ", host in") +
           (r.out == kSkinConsoleFloats ? ", console out" : ", host out");
}

TEST(SkinningExact, EveryPathMatchesTheFloatReferenceByteForByte) {
    // Four paths times six two-way choices make 256 rows.
    std::vector<Row> rows;
    for (Path path : {kOneBone, kPairMap, kTwoPerVertex, kFourBones})
        for (bool normals : {false, true})
            for (bool interleaved : {false, true})
                for (bool bounds : {false, true})
                    for (bool odd : {false, true})
                        for (SkinFloatOrder in : {kSkinHostFloats, kSkinConsoleFloats})
                            for (SkinFloatOrder out : {kSkinHostFloats, kSkinConsoleFloats})
                                rows.push_back({path, normals, interleaved, bounds, odd, in, out});

    const Rig rig = MakeRig();
    // Indexed by the row's odd flag: the ordinary mesh first, then the one with the NaN and the
    // infinity.
    const Mesh meshes[2] = {MakeMesh(false), MakeMesh(true)};

    // The working matrices as CacheBones makes them: the reference starts from these.
    std::vector<Matrix4x4f> skin(kBones);
    std::vector<ROMtx> positionMatrices(kBones), normalMatrices(kBones);
    {
        // The core's own function makes the matrices, so the reference checks the arithmetic on
        // the vertices and not how the matrices are built. The normal matrices are used by the
        // pair map alone; the other paths take both positions and normals through the skin
        // matrices.
        SkinMeshInfo cache;
        cache.worldToLocal = rig.worldToLocal;
        cache.boneMatrices = rig.bones.data();
        cache.bindPoses = rig.bindPoses.data();
        cache.boneCount = kBones;
        cache.skinMatrices = skin.data();
        cache.positionMatrices = positionMatrices.data();
        cache.normalMatrices = normalMatrices.data();
        CacheBones(cache);
    }

    for (const Row& row : rows) {
        SCOPED_TRACE(Describe(row));
        const Mesh& mesh = meshes[row.odd];
        const int n = int(mesh.positions.size());
        // An interleaved vertex has its position at 0, its normal at 12 and eight further bytes at
        // 24, 32 in all. Planar data has the positions packed first and the normals behind them:
        // for 25 vertices they start at byte 300 of 600.
        const int stride = row.interleaved ? 32 : 12;
        const int normalOffset = row.interleaved ? 12 : n * 12;
        const size_t size = size_t(n) * (row.interleaved ? 32 : 24);
        const bool consoleIn = row.in == kSkinConsoleFloats;
        const bool consoleOut = row.out == kSkinConsoleFloats;

        // The pattern gives the eight further bytes of a vertex known, varying contents, so a copy
        // from the wrong place would show.
        std::vector<UInt8> source(size);
        for (size_t i = 0; i < size; ++i)
            source[i] = UInt8(i * 37 + 11);
        for (int v = 0; v < n; ++v) {
            PutFloats(&source[size_t(v) * stride], mesh.positions[v], consoleIn);
            PutFloats(&source[size_t(v) * stride + normalOffset], mesh.normals[v], consoleIn);
        }
        // Both buffers start with the same filler. A byte the core should not write must still be
        // 0xA5, because the reference does not write it either.
        std::vector<UInt8> expected(size, 0xA5);
        std::vector<UInt8> got(size, 0xA5);

        MinMaxAABB box;
        for (int v = 0; v < n; ++v) {
            const UInt8* in = &source[size_t(v) * stride];
            UInt8* out = &expected[size_t(v) * stride];
            // Taken back from the source bytes in the row's byte order, so the reference starts
            // from the same input as the core.
            const Vector3f p = TakeFloats(in, consoleIn);
            const Vector3f normal = TakeFloats(in + normalOffset, consoleIn);
            Vector3f q, nq;
            // The pair map blends separate position and normal matrices, and its normals are not
            // normalized afterwards.
            if (row.path == kPairMap) {
                const BoneInfluence2Host& b = mesh.bones2[v];
                const float w = b.weight[1];
                q = PairApply(positionMatrices[b.boneIndex[0]], positionMatrices[b.boneIndex[1]], w,
                              p);
                nq = PairApply(normalMatrices[b.boneIndex[0]], normalMatrices[b.boneIndex[1]], w,
                               normal);
            } else {
                Blend m;
                if (row.path == kOneBone) {
                    // A single bone's matrix as it is, not scaled by 1.
                    std::memcpy(m.m, skin[mesh.bones1[v]].m_Data, sizeof(m.m));
                } else if (row.path == kTwoPerVertex) {
                    // Here both weights are multiplied out and added, unlike the difference form
                    // of the pair map. The same influence can therefore differ in its last bits
                    // between the two paths.
                    const BoneInfluence2Host& b = mesh.bones2[v];
                    m.Add(skin[b.boneIndex[0]], b.weight[0], true);
                    m.Add(skin[b.boneIndex[1]], b.weight[1], false);
                } else {
                    const BoneInfluenceHost& b = mesh.bones4[v];
                    for (int k = 0; k < 4; ++k)
                        m.Add(skin[b.GetBoneIndex(k)], b.GetWeight(k), k == 0);
                }
                q = m.Point(p);
                const Vector3f d = m.Direction(normal);
                // The normal goes through the position's matrix and is then scaled to unit length.
                // FastInvSqrt must be used here as well, since another inverse square root could
                // differ in the last bits.
                nq = d * FastInvSqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                // The eight further bytes are copied by the one-bone and four-bone paths. With two
                // bones, in either form, they are expected to keep the filler.
                if (row.interleaved && row.path != kTwoPerVertex)
                    std::memcpy(out + 24, in + 24, 8);
            }
            PutFloats(out, q, consoleOut);
            // In a row without normals the computed one is dropped and the filler stays in its
            // place.
            if (row.normals)
                PutFloats(out + normalOffset, nq, consoleOut);
            // Taken in vertex order, which matters as soon as a NaN is among the positions.
            box.Encapsulate(q);
        }
        AABB want;
        if (box.IsEmpty())
            want = AABB(Vector3f::zero, Vector3f::zero);
        else
            want.FromMinMaxAABB(box);

        // A fresh description without the cached matrices made above; the core gets just the bones
        // and bind poses.
        SkinMeshInfo info;
        info.worldToLocal = rig.worldToLocal;
        info.boneMatrices = rig.bones.data();
        info.bindPoses = rig.bindPoses.data();
        info.boneCount = kBones;
        info.bonesPerVertex = row.path == kOneBone ? 1 : row.path == kFourBones ? 4 : 2;
        // The influences are passed as an untyped pointer, so the element type must fit
        // bonesPerVertex: a plain index for 1, BoneInfluence2Host for 2 and BoneInfluenceHost for
        // 4.
        info.influences = row.path == kOneBone     ? static_cast<const void*>(mesh.bones1.data())
                          : row.path == kFourBones ? static_cast<const void*>(mesh.bones4.data())
                                                   : static_cast<const void*>(mesh.bones2.data());
        // Both two-bone paths pass the same per-vertex influences. A non-null pair map is what
        // selects the other path.
        info.bonePairs = row.path == kPairMap ? &mesh.pairs : nullptr;
        info.inVertices = source.data();
        info.outVertices = got.data();
        info.inStride = info.outStride = stride;
        info.normalOffset = normalOffset;
        info.copyOffset = row.interleaved ? 24 : 0;
        info.copyBytes = row.interleaved ? 8 : 0;
        info.skinNormals = row.normals;
        info.vertexCount = n;
        info.inOrder = row.in;
        info.outOrder = row.out;
        // A value unlike the computed boxes. Without outBounds it must still be there afterwards.
        AABB bounds(Vector3f(9, 9, 9), Vector3f(9, 9, 9));
        const AABB untouched = bounds;
        info.outBounds = row.bounds ? &bounds : nullptr;
        DeformSkinnedMesh(info);

        // Comparing vertex by vertex names the one that differs. The comparison of the whole
        // buffers afterwards adds the bytes outside positions and normals.
        for (int v = 0; v < n; ++v) {
            const size_t at = size_t(v) * stride;
            EXPECT_EQ(std::memcmp(&got[at], &expected[at], 12), 0) << "position of vertex " << v;
            EXPECT_EQ(std::memcmp(&got[at + normalOffset], &expected[at + normalOffset], 12), 0)
                << "normal of vertex " << v;
        }
        EXPECT_TRUE(got == expected);
        const AABB& wantBounds = row.bounds ? want : untouched;
        // Compared as bytes because a NaN is not equal to itself, and because -0 and +0 would
        // count as equal.
        EXPECT_EQ(std::memcmp(&bounds, &wantBounds, sizeof(AABB)), 0)
            << bounds.m_Center.x << " " << bounds.m_Center.y << " " << bounds.m_Center.z << " / "
            << wantBounds.m_Center.x << " " << wantBounds.m_Center.y << " "
            << wantBounds.m_Center.z;
    }
}

// The two-bone routine over packed vectors, apart and in place, for runs of one to seven.
TEST(SkinningExact, TwoBoneRoutineMatchesTheFloatReferenceByteForByte) {
    // Calls the two-bone routine directly, on packed 12-byte vectors, with random matrix entries
    // that need not form a rotation.
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> value(-5.0f, 5.0f), unit(0.0f, 1.0f);
    for (UInt32 count = 1; count <= 7; ++count) {
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(std::to_string(count) + (inPlace ? " in place" : ""));
            ROMtx a, b;
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 3; ++r) {
                    a[c][r] = value(rng);
                    b[c][r] = value(rng);
                }
            std::vector<Vec> source(count), destination(count, Vec{7, 7, 7});
            std::vector<float> weights(count);
            for (UInt32 k = 0; k < count; ++k) {
                source[k] = {value(rng), value(rng), value(rng)};
                // As in MakeMesh, the first weight is 0 and the second 1, so the ends of the blend
                // occur in all runs of two or more.
                weights[k] = k == 0 ? 0.0f : k == 1 ? 1.0f : unit(rng);
            }
            // The expected values are worked out before the call, since the in-place case
            // overwrites the source.
            std::vector<Vec> expected(count);
            for (UInt32 k = 0; k < count; ++k) {
                const Vector3f q =
                    PairApply(a, b, weights[k], Vector3f(source[k].x, source[k].y, source[k].z));
                expected[k] = {q.x, q.y, q.z};
            }
            // In place, the routine reads from and writes to the same array, so a vector stored
            // before it has been read would give a wrong result.
            Vec* out = inPlace ? source.data() : destination.data();
            PSMTXROSkin2VecArray(a, b, weights.data(), source.data(), out, count);
            EXPECT_EQ(std::memcmp(out, expected.data(), count * sizeof(Vec)), 0);
        }
    }
}

} // namespace
