// DeformSkinnedMesh on 10k and 65k vertices, in vertices per second, as the skinned renderer
// calls it (planar layout, host-order source, console-order destination, bounds wanted), for
// one bone, two bones by pair map (few long runs and many short ones), two bones per vertex and
// four bones, with positions only and with normals. Beside each, a plain reference loop over
// host floats: the blended 3x4 matrix per vertex applied to the position (and the normal, then
// renormalised), no byte-order work. "vs_plain_loop" is the skinning's time over the loop's.
// Both are timed in the thread's processor time and take turns at going first. The variant
// argument: 0 one bone, 1 pair map with few runs, 2 pair map with many runs, 3 two bones per
// vertex, 4 four bones. Goal: every case within 2 times the plain loop.
#include "mesh/QuantizedMesh.h"
#include "mesh/Skinning.h"

#include <benchmark/benchmark.h>

#include "Goal.h"

#include "core/math/Quaternion.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <time.h>

namespace {

enum Variant { kOneBone, kPairsFewRuns, kPairsManyRuns, kTwoPerVertex, kFourBones };

double ThreadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Host4 {
    float weight[4];
    int bone[4];
};

struct Scene {
    int vertexCount = 0, boneCount = 0, bonesPerVertex = 0;
    std::vector<Matrix4x4f> bones, bindPoses;
    std::vector<float> source, destination; // planar: positions then normals
    std::vector<SInt32> bones1;
    std::vector<BoneInfluence2Host> bones2;
    std::vector<BoneInfluenceHost> bones4;
    std::vector<Host4> hostBones4;
    BonePairMap pairs;
    std::vector<float> skin3x4; // the reference's cached matrices, row-major 3x4
    std::vector<float> reference;
};

Scene MakeScene(int vertexCount, Variant variant) {
    Scene s;
    s.vertexCount = vertexCount;
    // Many short runs: about four vertices per bone pair.
    s.boneCount = variant == kPairsManyRuns ? 200 : variant == kPairsFewRuns ? 4 : 24;
    s.bonesPerVertex = variant == kOneBone ? 1 : variant == kFourBones ? 4 : 2;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), coord(-2.0f, 2.0f);
    std::uniform_int_distribution<int> bone(0, s.boneCount - 1);
    for (int i = 0; i < s.boneCount; ++i) {
        Matrix4x4f m;
        m.SetTRS(Vector3f(coord(rng), coord(rng), coord(rng)),
                 NormalizeSafe(Quaternionf(coord(rng), coord(rng), coord(rng), 1.0f)),
                 Vector3f(1.0f + unit(rng), 1.0f, 1.0f + unit(rng)));
        s.bones.push_back(m);
        s.bindPoses.push_back(Matrix4x4f::identity);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                s.skin3x4.push_back(m.Get(r, c));
    }
    s.source.resize(size_t(vertexCount) * 6);
    s.destination.resize(s.source.size());
    s.reference.resize(s.source.size());
    for (int v = 0; v < vertexCount; ++v) {
        for (int k = 0; k < 3; ++k)
            s.source[size_t(v) * 3 + k] = coord(rng);
        const Vector3f n = NormalizeSafe(Vector3f(coord(rng), coord(rng), 1.0f));
        for (int k = 0; k < 3; ++k)
            s.source[size_t(vertexCount + v) * 3 + k] = n[k];
    }
    // Two-bone records sorted by pair, as the renderer regroups them.
    std::vector<std::pair<std::pair<int, int>, float>> records;
    for (int v = 0; v < vertexCount; ++v) {
        int a = bone(rng), b = bone(rng);
        if (a > b)
            std::swap(a, b);
        records.push_back({{a, b}, unit(rng)});
    }
    std::sort(records.begin(), records.end());
    for (int v = 0; v < vertexCount; ++v) {
        const auto& [key, w] = records[v];
        s.bones2.push_back({{1.0f - w, w}, {key.first, key.second}});
        BonePairData& pair = s.pairs[key];
        pair.vertices.push_back(UInt32(v));
        pair.weights.push_back(w);
        s.bones1.push_back(bone(rng));
        Host4 h;
        float sum = 0;
        for (int k = 0; k < 4; ++k) {
            h.weight[k] = unit(rng);
            sum += h.weight[k];
            h.bone[k] = bone(rng);
        }
        SInt32 b4[4];
        for (int k = 0; k < 4; ++k) {
            h.weight[k] /= sum;
            b4[k] = h.bone[k];
        }
        s.hostBones4.push_back(h);
        s.bones4.push_back(BoneInfluenceHost(h.weight, b4));
    }
    return s;
}

// The plain loop: per vertex, the blended row-major 3x4 of its bones.
void PlainSkin(Scene& s, bool normals) {
    const int n = s.vertexCount;
    const float* in = s.source.data();
    float* out = s.reference.data();
    for (int v = 0; v < n; ++v) {
        float m[12];
        if (s.bonesPerVertex == 1) {
            const float* a = &s.skin3x4[size_t(s.bones1[v]) * 12];
            for (int i = 0; i < 12; ++i)
                m[i] = a[i];
        } else if (s.bonesPerVertex == 2) {
            const BoneInfluence2Host& b = s.bones2[v];
            const float* a = &s.skin3x4[size_t(b.boneIndex[0]) * 12];
            const float* c = &s.skin3x4[size_t(b.boneIndex[1]) * 12];
            for (int i = 0; i < 12; ++i)
                m[i] = a[i] * b.weight[0] + c[i] * b.weight[1];
        } else {
            const Host4& b = s.hostBones4[v];
            for (int i = 0; i < 12; ++i)
                m[i] = 0;
            for (int k = 0; k < 4; ++k) {
                const float* a = &s.skin3x4[size_t(b.bone[k]) * 12];
                for (int i = 0; i < 12; ++i)
                    m[i] += a[i] * b.weight[k];
            }
        }
        const float* p = in + size_t(v) * 3;
        float* q = out + size_t(v) * 3;
        for (int r = 0; r < 3; ++r)
            q[r] = m[r * 4] * p[0] + m[r * 4 + 1] * p[1] + m[r * 4 + 2] * p[2] + m[r * 4 + 3];
        if (normals) {
            const float* np = in + size_t(n + v) * 3;
            float nq[3];
            for (int r = 0; r < 3; ++r)
                nq[r] = m[r * 4] * np[0] + m[r * 4 + 1] * np[1] + m[r * 4 + 2] * np[2];
            const float scale = 1.0f / sqrtf(nq[0] * nq[0] + nq[1] * nq[1] + nq[2] * nq[2]);
            for (int r = 0; r < 3; ++r)
                out[size_t(n + v) * 3 + r] = nq[r] * scale;
        }
    }
    benchmark::DoNotOptimize(out);
}

void BM_DeformSkinnedMesh(benchmark::State& state) {
    const int vertexCount = int(state.range(0));
    const Variant variant = Variant(state.range(1));
    const bool normals = state.range(2) != 0;
    Scene s = MakeScene(vertexCount, variant);

    SkinMeshInfo info;
    info.worldToLocal = Matrix4x4f::identity;
    info.boneMatrices = s.bones.data();
    info.bindPoses = s.bindPoses.data();
    info.boneCount = s.boneCount;
    info.bonesPerVertex = s.bonesPerVertex;
    info.influences = s.bonesPerVertex == 1   ? static_cast<const void*>(s.bones1.data())
                      : s.bonesPerVertex == 4 ? static_cast<const void*>(s.bones4.data())
                                              : static_cast<const void*>(s.bones2.data());
    info.bonePairs = variant == kPairsFewRuns || variant == kPairsManyRuns ? &s.pairs : nullptr;
    info.inVertices = s.source.data();
    info.outVertices = s.destination.data();
    info.inStride = info.outStride = 12;
    info.normalOffset = vertexCount * 12;
    info.skinNormals = normals;
    info.vertexCount = vertexCount;
    info.inOrder = kSkinHostFloats;
    info.outOrder = kSkinConsoleFloats;
    AABB bounds;
    info.outBounds = &bounds;

    double skinSeconds = 0, plainSeconds = 0;
    bool skinFirst = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const double start = ThreadSeconds();
            if ((turn == 0) == skinFirst) {
                DeformSkinnedMesh(info);
                benchmark::DoNotOptimize(s.destination.data());
                const double spent = ThreadSeconds() - start;
                skinSeconds += spent;
                state.SetIterationTime(spent);
            } else {
                PlainSkin(s, normals);
                plainSeconds += ThreadSeconds() - start;
            }
        }
        skinFirst = !skinFirst;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * vertexCount);
    state.counters["runs"] = double(info.bonePairs ? s.pairs.size() : 0);
    ReportAtMost(state, "vs_plain_loop", plainSeconds > 0 ? skinSeconds / plainSeconds : 0, 2.0);
}

void Arguments(benchmark::internal::Benchmark* b) {
    for (int vertices : {10000, 65536})
        for (int variant = kOneBone; variant <= kFourBones; ++variant)
            for (int normals : {0, 1})
                b->Args({vertices, variant, normals});
    b->ArgNames({"vertices", "variant", "normals"});
}
BENCHMARK(BM_DeformSkinnedMesh)->Apply(Arguments)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
