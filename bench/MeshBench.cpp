// Geometry building blocks on quad grids. Stripify is measured in triangles per second beside
// std::sort of the grid's 3T packed edge keys (the least that building the adjacency costs),
// timed in the same run: "vs_edge_sort" is the striper's time over the sort's, and
// "indices_per_triangle" the strip's length over the triangle count (close to 1 for one long
// strip, 3 for a list). The two grid sizes show how it scales. CalculateNormals is measured beside
// a plain float loop over host positions (cross products, 1 / sqrtf, float output): "vs_float_loop"
// is its time over the loop's.
#include "MeanSeconds.h"
#include "mesh/NormalCalculation.h"
#include "mesh/QuantizedMesh.h"
#include "mesh/TriStripper.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

std::vector<UInt32> Grid(int n) {
    std::vector<UInt32> list;
    list.reserve(size_t(n) * n * 6);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const UInt32 a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            list.insert(list.end(), {a, b, c, c, b, d});
        }
    return list;
}

void SortEdgeKeys(const std::vector<UInt32>& list, std::vector<UInt64>& keys) {
    keys.clear();
    for (size_t i = 0; i < list.size(); i += 3) {
        const UInt32 v[3] = {list[i], list[i + 1], list[i + 2]};
        for (int e = 0; e < 3; ++e) {
            const UInt32 a = v[e == 2 ? 1 : 0], b = v[e == 0 ? 1 : 2];
            keys.push_back(UInt64(std::min(a, b)) << 32 | std::max(a, b));
        }
    }
    std::sort(keys.begin(), keys.end());
    benchmark::DoNotOptimize(keys.data());
}

void BM_Stripify(benchmark::State& state) {
    const std::vector<UInt32> list = Grid(int(state.range(0)));
    const int triangles = int(list.size() / 3);
    std::vector<UInt64> keys;
    keys.reserve(list.size());
    const double sortSeconds = MeanSeconds([&] { SortEdgeKeys(list, keys); });

    std::vector<UInt32> strip;
    typedef std::chrono::steady_clock Clock;
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Stripify(list.data(), int(list.size()), strip));
        benchmark::ClobberMemory();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetItemsProcessed(int64_t(state.iterations()) * triangles);
    state.counters["vs_edge_sort"] = seconds / double(state.iterations()) / sortSeconds;
    state.counters["indices_per_triangle"] = double(strip.size()) / triangles;
}
BENCHMARK(BM_Stripify)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

void PlainFloatNormals(const std::vector<Vector3f>& p, const std::vector<UInt32>& list,
                       std::vector<Vector3f>& sums, std::vector<Vector3f>& out) {
    std::fill(sums.begin(), sums.end(), Vector3f::zero);
    for (size_t i = 0; i < list.size(); i += 3) {
        const Vector3f n = Cross(p[list[i + 1]] - p[list[i]], p[list[i + 2]] - p[list[i]]);
        sums[list[i]] += n;
        sums[list[i + 1]] += n;
        sums[list[i + 2]] += n;
    }
    for (size_t i = 0; i < sums.size(); ++i) {
        const Vector3f& s = sums[i];
        out[i] = s * (1.0f / sqrtf(s.x * s.x + s.y * s.y + s.z * s.z));
    }
    benchmark::DoNotOptimize(out.data());
}

void BM_CalculateNormals(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::vector<UInt32> list = Grid(n);
    std::vector<Vector3f> host;
    std::vector<Vector3fBE> positions;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) {
            host.push_back(Vector3f(float(x), float(y), std::sin(x * 0.3f) * std::cos(y * 0.2f)));
            positions.push_back(host.back());
        }
    std::vector<Vector3f> sums(host.size()), floats(host.size());
    const double loopSeconds = MeanSeconds([&] { PlainFloatNormals(host, list, sums, floats); });

    std::vector<TangentWii> normals(positions.size());
    typedef std::chrono::steady_clock Clock;
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        CalculateNormals(positions.data(), list.data(), int(positions.size()), int(list.size() / 3),
                         normals.data());
        benchmark::DoNotOptimize(normals.data());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(positions.size()));
    state.counters["vs_float_loop"] = seconds / double(state.iterations()) / loopSeconds;
}
BENCHMARK(BM_CalculateNormals)->Arg(128)->Unit(benchmark::kMillisecond);

} // namespace
