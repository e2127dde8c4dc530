// The skinning core over plain arrays: every variant against a double-precision reference.
#include "mesh/QuantizedMesh.h"
#include "mesh/Skinning.h"

#include "support/LogCapture.h"

#include <sdk/sdkctl.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Element (row r, column c) sits at index c * 4 + r, so the translation is at 12, 13 and 14. The
// helpers below index by this rule.
typedef std::array<double, 16> Mat; // column-stored, as Matrix4x4f
typedef std::array<double, 3> Vec3;

// Widens the float matrix without rounding, so the reference starts from exactly the values the
// skinning code is given.
Mat ToMat(const Matrix4x4f& m) {
    Mat out;
    for (int i = 0; i < 16; ++i)
        out[i] = m.m_Data[i];
    return out;
}

// Gives a * b, which applies b to a point first and a second. The result must start at zero
// because the inner loop accumulates into it.
Mat Mul(const Mat& a, const Mat& b) {
    Mat out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k)
                out[c * 4 + r] += a[k * 4 + r] * b[c * 4 + k];
    return out;
}

// Sums the matrices element by element, each scaled by its weight. Weights are used as given and
// are not normalised, so callers pass weights that already add up to 1.
Mat Blend(const std::vector<std::pair<double, Mat>>& terms) {
    Mat out{};
    for (const auto& [w, m] : terms)
        for (int i = 0; i < 16; ++i)
            out[i] += w * m[i];
    return out;
}

// The inverse transpose of the upper 3x3, zero translation.
Mat InverseTranspose(const Mat& m) {
    auto e = [&](int r, int c) { return m[c * 4 + r]; };
    const double c00 = e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1);
    const double c01 = e(1, 2) * e(2, 0) - e(1, 0) * e(2, 2);
    const double c02 = e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0);
    // Expands along the first row, reusing the three cofactors above; their signs are already
    // folded into the order of the subtractions. The determinant must not be zero. For a scale of
    // (2, 1, 1), c00 is 1 and det is 2, so the x entry becomes 0.5.
    const double det = e(0, 0) * c00 + e(0, 1) * c01 + e(0, 2) * c02;
    Mat out{};
    // Cofactor matrix over the determinant is the inverse transpose.
    const double cof[3][3] = {
        {c00, c01, c02},
        {e(0, 2) * e(2, 1) - e(0, 1) * e(2, 2), e(0, 0) * e(2, 2) - e(0, 2) * e(2, 0),
         e(0, 1) * e(2, 0) - e(0, 0) * e(2, 1)},
        {e(0, 1) * e(1, 2) - e(0, 2) * e(1, 1), e(0, 2) * e(1, 0) - e(0, 0) * e(1, 2),
         e(0, 0) * e(1, 1) - e(0, 1) * e(1, 0)}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[c * 4 + r] = cof[r][c] / det;
    out[15] = 1;
    return out;
}

// Treats v as having a fourth component of 1, so the translation column is added. Direction leaves
// that column out, which is what normals need.
Vec3 Point(const Mat& m, const Vector3f& v) {
    Vec3 out;
    for (int r = 0; r < 3; ++r)
        out[r] = m[r] * v.x + m[4 + r] * v.y + m[8 + r] * v.z + m[12 + r];
    return out;
}
Vec3 Direction(const Mat& m, const Vector3f& v) {
    Vec3 out;
    for (int r = 0; r < 3; ++r)
        out[r] = m[r] * v.x + m[4 + r] * v.y + m[8 + r] * v.z;
    return out;
}
// Needs a vector of non-zero length, since the components are divided by it.
Vec3 Normalized(const Vec3& v) {
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / l, v[1] / l, v[2] / l};
}

// Rotation about x, y and z (radians), non-uniform scale and translation: T R S.
Matrix4x4f Trs(const Vec3& t, const Vec3& angles, const Vec3& s) {
    const double cx = std::cos(angles[0]), sx = std::sin(angles[0]);
    const double cy = std::cos(angles[1]), sy = std::sin(angles[1]);
    const double cz = std::cos(angles[2]), sz = std::sin(angles[2]);
    const Mat rx = {1, 0, 0, 0, 0, cx, sx, 0, 0, -sx, cx, 0, 0, 0, 0, 1};
    const Mat ry = {cy, 0, -sy, 0, 0, 1, 0, 0, sy, 0, cy, 0, 0, 0, 0, 1};
    const Mat rz = {cz, sz, 0, 0, -sz, cz, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const Mat scale = {s[0], 0, 0, 0, 0, s[1], 0, 0, 0, 0, s[2], 0, 0, 0, 0, 1};
    // Reading from the right, a point is scaled first, then turned about x, y and z. The product
    // has no translation yet, so writing the last column directly afterwards equals multiplying by
    // T on the left.
    Mat m = Mul(Mul(Mul(rz, ry), rx), scale);
    m[12] = t[0];
    m[13] = t[1];
    m[14] = t[2];
    // All the work is done in doubles and rounded to float once here. The reference later reads
    // these rounded floats back, so this rounding does not count as a skinning error.
    Matrix4x4f out;
    for (int i = 0; i < 16; ++i)
        out.m_Data[i] = float(m[i]);
    return out;
}

// The three vectors run in parallel: entry i of each belongs to bone i.
struct Rig {
    std::vector<Matrix4x4f> bones, bindPoses;
    Matrix4x4f worldToLocal;
    std::vector<Mat> skin; // worldToLocal * bone * bindPose in doubles
};

// Same seed and bone count give a repeatable rig within one build. The order in which the
// arguments of Trs are evaluated is left to the compiler, so values may differ between compilers;
// that is harmless, because the reference is derived from the same matrices.
Rig MakeRig(int boneCount, bool posed, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> angle(-3.0, 3.0), offset(-4.0, 4.0), scale(0.5, 2.0);
    Rig rig;
    // The scale is 1 here, so this matrix only turns and moves. Bone and bind pose scales are at
    // least 0.5 per axis, which keeps every posed skin matrix invertible: its determinant is about
    // 1/64 or more.
    rig.worldToLocal = posed ? Trs({1.5, -2, 0.25}, {0.3, -0.7, 1.1}, {1, 1, 1})
                             : Matrix4x4f::identity;
    for (int i = 0; i < boneCount; ++i) {
        if (posed) {
            rig.bones.push_back(Trs({offset(rng), offset(rng), offset(rng)},
                                    {angle(rng), angle(rng), angle(rng)},
                                    {scale(rng), scale(rng), scale(rng)}));
            rig.bindPoses.push_back(Trs({offset(rng), offset(rng), offset(rng)},
                                        {angle(rng), angle(rng), angle(rng)},
                                        {scale(rng), scale(rng), scale(rng)}));
        } else {
            rig.bones.push_back(Matrix4x4f::identity);
            rig.bindPoses.push_back(Matrix4x4f::identity);
        }
        // Bind pose first, then bone, then worldToLocal, all from the stored floats. For an
        // unposed rig the result is the identity, so skinned positions should equal the source.
        rig.skin.push_back(
            Mul(Mul(ToMat(rig.worldToLocal), ToMat(rig.bones[i])), ToMat(rig.bindPoses[i])));
    }
    return rig;
}

// A mesh's vertices with every influence form. The two-bone records are sorted by bone pair,
// as the renderer regroups them, and the pair map lists them in that order; it has a pair of
// one vertex and the weights 0 and 1.
struct Vertices {
    std::vector<Vector3f> positions, normals;
    std::vector<SInt32> bones1;
    std::vector<BoneInfluence2Host> bones2;
    std::vector<BoneInfluenceHost> bones4;
    // Keyed by (lower bone, higher bone). The weights stored under a key belong to the higher
    // bone; the lower one gets 1 - w.
    BonePairMap pairs;
};

// Builds 32 vertices: 4 fixed records and 28 random ones. The records are sorted before any vertex
// is created, so vertex numbers follow the pair order, and all influence forms are filled in the
// same loop to stay parallel.
Vertices MakeVertices(int boneCount, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> coord(-3.0f, 3.0f), unit(0.0f, 1.0f);
    std::uniform_int_distribution<int> bone(0, boneCount - 1);
    Vertices v;
    // (key, weight of the higher bone) per vertex, in key order.
    std::vector<std::pair<std::pair<int, int>, float>> records;
    const int lo = 0, hi = boneCount - 1;
    // Weights of 0 and 1 give the whole vertex to the lower or to the higher bone, the two ends of
    // the blend.
    records.push_back({{lo, hi}, 0.0f});
    records.push_back({{lo, hi}, 1.0f});
    records.push_back({{lo, hi}, 0.25f});
    records.push_back({{hi, hi}, 0.5f}); // the only vertex of its pair
    for (int i = 0; i < 28; ++i) {
        int a = bone(rng), b = bone(rng);
        if (a > b)
            std::swap(a, b);
        // A random draw of (hi, hi) would add a second vertex to the pair that must hold just one,
        // so it is turned into (lo, hi).
        if (a == hi && b == hi)
            a = lo;
        records.push_back({{a, b}, unit(rng)});
    }
    // Pairs compare by first bone, then by second, so (0, 3) comes before (1, 1) and (hi, hi)
    // comes last. Only the key is compared; the stable sort keeps records of one pair in the order
    // they were added.
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    for (size_t i = 0; i < records.size(); ++i) {
        const auto& [key, w] = records[i];
        v.positions.push_back(Vector3f(coord(rng), coord(rng), coord(rng)));
        Vector3f n(coord(rng), coord(rng), coord(rng) + 0.5f);
        v.normals.push_back(n / Magnitude(n));
        BonePairData& pair = v.pairs[key];
        pair.vertices.push_back(UInt32(i));
        pair.weights.push_back(w);
        // The per-vertex record gives the higher bone first now and then.
        BoneInfluence2Host two;
        // Weight and index swap together, so the blend is unchanged. For key (1, 4) and w = 0.25
        // this branch stores weights {0.25, 0.75} with bones {4, 1}; the other stores {0.75, 0.25}
        // with {1, 4}.
        if (i % 3 == 0) {
            two = {{w, 1.0f - w}, {key.second, key.first}};
        } else {
            two = {{1.0f - w, w}, {key.first, key.second}};
        }
        v.bones2.push_back(two);
        v.bones1.push_back(bone(rng));
        float w4[4] = {unit(rng), unit(rng), unit(rng), unit(rng)};
        // Dividing by the sum makes the four weights add up to 1. The bones are drawn
        // independently, so one bone may appear more than once in a record.
        const float sum = w4[0] + w4[1] + w4[2] + w4[3];
        SInt32 b4[4];
        for (int k = 0; k < 4; ++k) {
            w4[k] /= sum;
            b4[k] = bone(rng);
        }
        v.bones4.push_back(BoneInfluenceHost(w4, b4));
    }
    return v;
}

enum Bones { kOne, kTwoPairs, kTwoPerVertex, kFour, kThree };
// Indexed by the Bones value in Describe, so the names must stay in the order of the enum.
const char* const kBonesNames[] = {"1 bone", "2 bones, pair map", "2 bones, per vertex",
                                   "4 bones", "3 bones"};

struct Expected {
    Vec3 position, normal;
};

// Works out what vertex i should become. Positions always use the blended skin matrix, but the
// expected normal depends on the variant: the pair map blends inverse transposes and keeps the
// resulting length, while the others turn the normal by the position matrix and normalise it.
Expected Reference(const Rig& rig, const Vertices& v, Bones bones, int i) {
    Mat m;
    Expected e;
    switch (bones) {
    case kOne:
        m = rig.skin[v.bones1[i]];
        break;
    case kTwoPairs:
    case kTwoPerVertex: {
        const BoneInfluence2Host& b = v.bones2[i];
        m = Blend({{b.weight[0], rig.skin[b.boneIndex[0]]}, {b.weight[1], rig.skin[b.boneIndex[1]]}});
        if (bones == kTwoPairs) {
            // Each bone's matrix is inverted and transposed before blending. Inverting the blended
            // matrix instead would give a different normal, because the inverse of a sum is not
            // the sum of the inverses.
            const Mat n = Blend({{b.weight[0], InverseTranspose(rig.skin[b.boneIndex[0]])},
                                 {b.weight[1], InverseTranspose(rig.skin[b.boneIndex[1]])}});
            e.position = Point(m, v.positions[i]);
            e.normal = Direction(n, v.normals[i]);
            // Returns early to skip the normalising step at the end, since the pair map variant is
            // expected to leave normals at their blended length.
            return e;
        }
        break;
    }
    // Serves the four-bone variant. Three-bone rows never get here, because the test leaves the
    // row before asking for a reference.
    default: {
        const BoneInfluenceHost& b = v.bones4[i];
        std::vector<std::pair<double, Mat>> terms;
        for (int k = 0; k < 4; ++k)
            terms.push_back({b.GetWeight(k), rig.skin[b.GetBoneIndex(k)]});
        m = Blend(terms);
        break;
    }
    }
    e.position = Point(m, v.positions[i]);
    e.normal = Normalized(Direction(m, v.normals[i]));
    return e;
}

// Vertex bytes in a layout and byte order.
struct Buffer {
    std::vector<UInt8> bytes;
    // normalOffset is added to the address of a vertex in both layouts. With 32 planar vertices it
    // is 384, so the normal of vertex 2 is at 2 * 12 + 384 = 408; interleaved, it is at 2 * 32 +
    // 12 = 76.
    int stride = 12, normalOffset = 0;
    bool console = false;

    UInt8* At(int i) { return bytes.data() + size_t(i) * stride; }
    // Put and Take are the only places that know the byte order, so the test itself compares host
    // floats throughout. Copying with memcpy avoids reading floats through a byte pointer.
    void Put(UInt8* p, const Vector3f& v) {
        if (console) {
            const Vector3fBE be(v);
            std::memcpy(p, &be, 12);
        } else {
            std::memcpy(p, &v, 12);
        }
    }
    Vector3f Take(const UInt8* p) const {
        if (console) {
            Vector3fBE be;
            std::memcpy(&be, p, 12);
            return be.Get();
        }
        Vector3f v;
        std::memcpy(&v, p, 12);
        return v;
    }
};

// Interleaved vertices take 32 bytes: position at 0, normal at 12 and 8 further bytes at 24.
// Planar buffers take 24 bytes per vertex, with all positions ahead of all normals.
Buffer MakeBuffer(int count, bool interleaved, bool console, UInt8 fill) {
    Buffer b;
    b.console = console;
    b.stride = interleaved ? 32 : 12;
    b.normalOffset = interleaved ? 12 : count * 12;
    b.bytes.assign(size_t(count) * (interleaved ? 32 : 24), fill);
    return b;
}

struct Row {
    Bones bones;
    bool normals, interleaved, posed;
    int boneCount;
    SkinFloatOrder in, out;
};

std::string Describe(const Row& r) {
    return std::string(kBonesNames[r.bones]) + (r.normals ? ", normals" : ", positions only") +
           (r.interleaved ? ", interleaved" : ", planar") + (r.posed ? ", posed" : ", identity") +
           ", " + std::to_string(r.boneCount) + " bones" +
           (r.in == kSkinConsoleFloats ? ", console in" : ", host in") +
           (r.out == kSkinConsoleFloats ? ", console out" : ", host out");
}

TEST(Skinning, EveryVariantMatchesADoublePrecisionReference) {
    std::vector<Row> rows;
    // Five variants, four two-way choices and three byte order pairs make 240 rows. Console input
    // with console output is not among the pairs.
    for (Bones bones : {kOne, kTwoPairs, kTwoPerVertex, kFour, kThree})
        for (bool normals : {false, true})
            for (bool interleaved : {false, true})
                for (bool posed : {false, true})
                    // 45 bones put every working array on the heap.
                    for (int boneCount : {5, 45})
                        for (auto [in, out] : {std::pair{kSkinHostFloats, kSkinHostFloats},
                                               std::pair{kSkinHostFloats, kSkinConsoleFloats},
                                               std::pair{kSkinConsoleFloats, kSkinHostFloats}})
                            rows.push_back({bones, normals, interleaved, posed, boneCount, in, out});

    // The first index is 1 for 45 bones and the second is 1 for posed, matching the bool lookups
    // in the loop.
    const Rig rigs[2][2] = {{MakeRig(5, false, 12), MakeRig(5, true, 12)},
                            {MakeRig(45, false, 52), MakeRig(45, true, 52)}};
    const Vertices vertices[2] = {MakeVertices(5, 11), MakeVertices(45, 11)};
    for (const Row& row : rows) {
        SCOPED_TRACE(Describe(row));
        const Rig& rig = rigs[row.boneCount == 45][row.posed];
        const Vertices& v = vertices[row.boneCount == 45];
        const int n = int(v.positions.size());

        // Source and destination share a layout but may differ in byte order. The 0xA5 fill of the
        // destination makes bytes that were not written recognisable afterwards.
        Buffer source = MakeBuffer(n, row.interleaved, row.in == kSkinConsoleFloats, 0);
        Buffer dest = MakeBuffer(n, row.interleaved, row.out == kSkinConsoleFloats, 0xA5);
        for (int i = 0; i < n; ++i) {
            source.Put(source.At(i), v.positions[i]);
            source.Put(source.At(i) + source.normalOffset, v.normals[i]);
            // Across 32 vertices the pattern gives each of the 256 extra bytes a different value,
            // wrapping to 0 at vertex 29 (29 * 8 + 24 = 256). A copy from the wrong vertex or
            // offset therefore shows up.
            if (row.interleaved)
                for (int k = 24; k < 32; ++k)
                    source.At(i)[k] = UInt8(i * 8 + k);
        }
        const std::vector<UInt8> before = dest.bytes;

        SkinMeshInfo info;
        info.worldToLocal = rig.worldToLocal;
        info.boneMatrices = rig.bones.data();
        info.bindPoses = rig.bindPoses.data();
        info.boneCount = row.boneCount;
        // Both two-bone variants pass 2 here and the same influence records; whether bonePairs is
        // set is what tells them apart.
        info.bonesPerVertex = row.bones == kOne      ? 1
                              : row.bones == kFour   ? 4
                              : row.bones == kThree  ? 3
                                                     : 2;
        info.influences = row.bones == kOne    ? static_cast<const void*>(v.bones1.data())
                          : row.bones == kFour ? static_cast<const void*>(v.bones4.data())
                                               : static_cast<const void*>(v.bones2.data());
        info.bonePairs = row.bones == kTwoPairs ? &v.pairs : nullptr;
        info.inVertices = source.bytes.data();
        info.outVertices = dest.bytes.data();
        info.inStride = info.outStride = source.stride;
        info.normalOffset = source.normalOffset;
        info.copyOffset = row.interleaved ? 24 : 0;
        info.copyBytes = row.interleaved ? 8 : 0;
        info.skinNormals = row.normals;
        info.vertexCount = n;
        info.inOrder = row.in;
        info.outOrder = row.out;
        // Starts as a box that no row should produce, so a call that leaves the bounds unwritten
        // is noticed, including in the three-bone rows that expect zeros.
        AABB bounds(Vector3f(9, 9, 9), Vector3f(9, 9, 9));
        info.outBounds = &bounds;
        DeformSkinnedMesh(info);

        // Three bones per vertex is a count the core does not skin: the destination must stay byte
        // for byte as it was and the box must come out empty at the origin.
        if (row.bones == kThree) {
            EXPECT_EQ(dest.bytes, before);
            EXPECT_EQ(bounds.GetCenter(), Vector3f::zero);
            EXPECT_EQ(bounds.GetExtent(), Vector3f::zero);
            continue;
        }
        // Grown from the positions actually written, not from the reference, so the bounds can be
        // compared exactly after the loop.
        MinMaxAABB box;
        int bad = 0;
        // Stops after a handful of mismatched components so that one broken variant does not flood
        // the output.
        for (int i = 0; i < n && bad < 4; ++i) {
            const Expected e = Reference(rig, v, row.bones, i);
            const Vector3f p = dest.Take(dest.At(i));
            box.Encapsulate(p);
            // The allowance grows with distance from the origin: at length 9 it is 1e-5 * 10 =
            // 1e-4. The comparisons are written as !(difference <= limit) so that a NaN fails; a
            // plain greater-than test would let it pass.
            const double tolerance = 1e-5 * (1 + Magnitude(p));
            for (int k = 0; k < 3; ++k)
                if (!(std::fabs(p[k] - e.position[k]) <= tolerance))
                    ADD_FAILURE() << "vertex " << i << " position " << k << ": " << p[k]
                                  << " against " << e.position[k] << " (" << ++bad << ")";
            const UInt8* normal = dest.At(i) + dest.normalOffset;
            if (row.normals) {
                const Vector3f got = dest.Take(normal);
                for (int k = 0; k < 3; ++k)
                    if (!(std::fabs(got[k] - e.normal[k]) <= 1e-4))
                        ADD_FAILURE() << "vertex " << i << " normal " << k << ": " << got[k]
                                      << " against " << e.normal[k] << " (" << ++bad << ")";
            } else {
                // Positions only: the destination's normals are not touched.
                EXPECT_EQ(std::memcmp(normal, before.data() + (normal - dest.bytes.data()), 12), 0);
            }
            if (row.interleaved) {
                // One and four bones copy the 8 bytes at 24; two bones copy nothing.
                const bool copies = row.bones == kOne || row.bones == kFour;
                const UInt8 untouched[8] = {0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5};
                EXPECT_EQ(std::memcmp(dest.At(i) + 24, copies ? source.At(i) + 24 : untouched, 8), 0)
                    << "vertex " << i;
            }
        }
        EXPECT_EQ(bounds.GetCenter(), box.GetCenter());
        EXPECT_EQ(bounds.GetExtent(), box.GetExtent());
    }
}

// The two-bone routine against the per-vertex blend (1 - w) A + w B applied to each point.
TEST(Skinning, TwoBoneRoutineMatchesTheGenericBlend) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> value(-5.0f, 5.0f), unit(0.0f, 1.0f);
    // Covers even and odd counts. Two is the least that still includes both fixed weights, 0 for
    // the first vertex and 1 for the second.
    for (UInt32 count : {2u, 3u, 17u, 256u}) {
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(std::to_string(count) + (inPlace ? " in place" : ""));
            ROMtx a, b;
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 3; ++r) {
                    // ROMtx is indexed by column and then row, and column 3 is the translation, as
                    // the expected value below uses it.
                    a[c][r] = value(rng);
                    b[c][r] = value(rng);
                }
            std::vector<Vec> source(count), destination(count);
            std::vector<float> weights(count);
            for (UInt32 k = 0; k < count; ++k) {
                source[k] = {value(rng), value(rng), value(rng)};
                weights[k] = k == 0 ? 0.0f : k == 1 ? 1.0f : unit(rng);
            }
            // The in-place pass overwrites source, so the expected values must be computed from a
            // copy taken before the call.
            const std::vector<Vec> original = source;
            Vec* out = inPlace ? source.data() : destination.data();
            PSMTXROSkin2VecArray(a, b, weights.data(), source.data(), out, count);
            for (UInt32 k = 0; k < count; ++k) {
                const float w = weights[k];
                const Vec& p = original[k];
                float expected[3];
                for (int r = 0; r < 3; ++r) {
                    float m[4];
                    for (int c = 0; c < 4; ++c)
                        m[c] = (1 - w) * a[c][r] + w * b[c][r];
                    expected[r] = m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3];
                }
                const float got[3] = {out[k].x, out[k].y, out[k].z};
                for (int r = 0; r < 3; ++r)
                    EXPECT_NEAR(got[r], expected[r], 1e-5f * (1 + std::fabs(expected[r])))
                        << "vertex " << k << " row " << r;
            }
        }
    }
}

// A small record over host arrays: vertexCount vertices, planar, two bones by pair map.
struct SmallSkin {
    std::vector<Matrix4x4f> bones, bindPoses;
    std::vector<Vector3f> source, dest;
    std::vector<BoneInfluence2Host> influences;
    BonePairMap pairs;
    AABB bounds;
    SkinMeshInfo info;

    // The info record points into this object's own vectors, map and box, so the object must stay
    // where it was built and the vectors must not be resized while info is in use.
    SmallSkin(int vertexCount, bool usePairs) {
        bones.assign(2, Matrix4x4f::identity);
        bindPoses.assign(2, Matrix4x4f::identity);
        for (int i = 0; i < vertexCount; ++i) {
            source.push_back(Vector3f(1.0f + i, 2, 3));
            influences.push_back({{0.5f, 0.5f}, {0, 1}});
            pairs[{0, 1}].vertices.push_back(UInt32(i));
            pairs[{0, 1}].weights.push_back(0.5f);
        }
        // Normals follow the positions in the same array, so source and dest hold twice
        // vertexCount entries and the normal of vertex i is entry vertexCount + i.
        for (int i = 0; i < vertexCount; ++i)
            source.push_back(Vector3f(0, 0, 1));
        // No source position or normal equals (7, 7, 7) in these tests, so finding it later means
        // the entry was not written.
        dest.assign(source.size(), Vector3f(7, 7, 7));
        info.boneMatrices = bones.data();
        info.bindPoses = bindPoses.data();
        info.boneCount = 2;
        info.bonesPerVertex = 2;
        info.influences = influences.data();
        info.bonePairs = usePairs ? &pairs : nullptr;
        info.inVertices = source.data();
        info.outVertices = dest.data();
        info.inStride = info.outStride = 12;
        info.normalOffset = vertexCount * 12;
        info.skinNormals = true;
        info.vertexCount = vertexCount;
        info.outBounds = &bounds;
    }
};

bool Finite(const Vector3f& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A bone scaled to zero has no inverse transpose: normals come out zero, not NaN and not
// moved by the position matrix; zero vertices give an empty box at the origin.
TEST(Skinning, DegenerateBonesAndEmptyMeshesStayFinite) {
    for (bool usePairs : {true, false}) {
        SCOPED_TRACE(usePairs ? "pair map" : "per vertex");
        SmallSkin s(3, usePairs);
        s.bones[0].SetScale(Vector3f(0, 0, 0));
        s.bones[1].SetScale(Vector3f(0, 0, 0));
        s.bones[1].SetPosition(Vector3f(4, 5, 6));
        DeformSkinnedMesh(s.info);
        for (int i = 0; i < 3; ++i) {
            // Bone 0 collapses every point to the origin and bone 1 to (4, 5, 6). At half weight
            // each, the result is (2, 2.5, 3) whatever the source position was.
            EXPECT_EQ(s.dest[i], Vector3f(2, 2.5f, 3)) << i;
            EXPECT_EQ(s.dest[3 + i], Vector3f::zero) << i;
        }
        EXPECT_TRUE(Finite(s.bounds.GetCenter()));

        // With no vertices the arrays and the pair map are empty and data() may be null, so this
        // also covers a call with nothing to read. The box starts at (1, 1, 1) to prove that it is
        // reset.
        SmallSkin empty(0, usePairs);
        empty.bounds = AABB(Vector3f(1, 1, 1), Vector3f(1, 1, 1));
        DeformSkinnedMesh(empty.info);
        EXPECT_EQ(empty.bounds.GetCenter(), Vector3f::zero);
        EXPECT_EQ(empty.bounds.GetExtent(), Vector3f::zero);
    }
}

// A bone index outside the list leaves those vertices as they were and is reported once.
TEST(Skinning, BonesOutsideTheListAreNotRead) {
    for (int bonesPerVertex : {1, 2, 4}) {
        for (bool usePairs : {false, true}) {
            // The pair map describes two-bone influences only, so the other counts run once,
            // without it.
            if (usePairs && bonesPerVertex != 2)
                continue;
            SCOPED_TRACE(std::to_string(bonesPerVertex) + (usePairs ? " pair map" : ""));
            SmallSkin s(3, usePairs);
            // The rig has two bones, so 0 and 1 are valid. Vertex 1 is the one given a bad index
            // in each form: 2, just past the end, here and in the two-bone forms, and -1 in the
            // four-bone record.
            std::vector<SInt32> one = {0, 2, 1};
            const float w[4] = {0.25f, 0.25f, 0.25f, 0.25f};
            const SInt32 ok[4] = {0, 1, 0, 1}, bad[4] = {0, 1, -1, 1};
            std::vector<BoneInfluenceHost> four = {BoneInfluenceHost(w, ok),
                                                   BoneInfluenceHost(w, bad),
                                                   BoneInfluenceHost(w, ok)};
            s.influences[1].boneIndex[1] = 2;
            s.pairs.clear();
            // The map is rebuilt so that the bad bone affects vertex 1 alone. Left in the shared
            // pair (0, 1), the vertices could not be told apart by bone.
            s.pairs[{0, 1}] = {{0}, {0.5f}};
            s.pairs[{0, 2}] = {{1}, {0.5f}};
            s.pairs[{1, 1}] = {{2}, {0.5f}};
            if (bonesPerVertex == 1)
                s.info.influences = one.data();
            if (bonesPerVertex == 4)
                s.info.influences = four.data();
            s.info.bonesPerVertex = bonesPerVertex;
            testsupport::LogCapture log;
            DeformSkinnedMesh(s.info);
            EXPECT_EQ(s.dest[0], s.source[0]);
            EXPECT_EQ(s.dest[1], Vector3f(7, 7, 7));
            // Entry 4 is the normal of vertex 1, as the normals start at entry 3. Position and
            // normal must both be left alone.
            EXPECT_EQ(s.dest[4], Vector3f(7, 7, 7));
            EXPECT_EQ(s.dest[2], s.source[2]);
            EXPECT_EQ(log.Entries().size(), 1u);
            EXPECT_TRUE(log.Contains("refer to bones outside the bone list"));
            // The box holds the skinned vertices only.
            EXPECT_EQ(s.bounds.GetMin(), Vector3f(1, 2, 3));
            // Had the unwritten vertex been counted, its (7, 7, 7) would have pushed the maximum
            // beyond (3, 2, 3).
            EXPECT_EQ(s.bounds.GetMax(), Vector3f(3, 2, 3));
        }
    }
}

// Tangents are ignored without normals.
TEST(Skinning, TangentsWithoutNormalsAreIgnored) {
    SmallSkin s(2, true);
    s.info.skinNormals = false;
    s.info.skinTangents = true;
    DeformSkinnedMesh(s.info);
    EXPECT_EQ(s.dest[0], s.source[0]);
    // With two vertices, entry 2 is the first normal. It keeps its fill value because normals are
    // switched off.
    EXPECT_EQ(s.dest[2], Vector3f(7, 7, 7));
}

TEST(SkinningDeathTest, NormalsWithTangentsStopTheProgram) {
    for (bool interleaved : {false, true}) {
        // The constructor already turns normals on, so setting skinTangents below completes the
        // combination that must stop the program.
        SmallSkin s(2, true);
        s.info.skinTangents = true;
        if (interleaved) {
            // Only the copy fields change between the passes; the strides stay at 12. No output is
            // looked at, since the call is expected not to return.
            s.info.copyOffset = 24;
            s.info.copyBytes = 8;
        }
        // The call runs in a child process, so its exit does not end the test run. Both the exit
        // code and the message on stderr must match.
        EXPECT_EXIT(DeformSkinnedMesh(s.info), testing::ExitedWithCode(SDK_EXIT_FATAL),
                    "KELVO FATAL: Skinning tangents is not supported on the Wii");
    }
}

} // namespace
