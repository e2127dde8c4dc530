// TLSF against the C library's malloc on the same random trace of allocations and releases.
// Reports the mean time per operation and the worst single operation.
#include <sdk/tlsf.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Replays one fixed trace through two allocators, so both meet the same sizes in the same order.
// The trace is built on first use and then shared. RunTrace takes an allocator as two callables,
// times each operation separately and keeps the longest time. The trace ends with no block live,
// so every benchmark iteration can replay it from the start.
struct Op {
    bool alloc;
    unsigned slot;
    size_t size;
};

// Sizes spread over powers of two from 8 bytes to 64 KB, at most 2048 blocks live.
const std::vector<Op>& Trace() {
    static std::vector<Op> trace = [] {
        std::vector<Op> t;
        std::mt19937 rng(7);
        std::vector<bool> live(2048, false);
        for (int i = 0; i < 200000; ++i) {
            unsigned slot = rng() % 2048;
            // The shift picks the spread: 0 gives sizes 8 to 15, 13 gives 8 to 65543. A release
            // draws a size too, which RunTrace ignores.
            size_t size = 8 + rng() % (size_t(8) << (rng() % 14));
            t.push_back(Op{!live[slot], slot, size});
            live[slot] = !live[slot];
        }
        for (unsigned s = 0; s < 2048; ++s)
            if (live[s])
                t.push_back(Op{false, s, 0});
        return t;
    }();
    return trace;
}

template <class Alloc, class Free>
void RunTrace(benchmark::State& state, Alloc alloc, Free release) {
    const std::vector<Op>& trace = Trace();
    std::vector<void*> slots(2048, nullptr);
    double worst = 0;
    for (auto _ : state) {
        for (const Op& op : trace) {
            auto t0 = std::chrono::steady_clock::now();
            if (op.alloc)
                slots[op.slot] = alloc(op.size);
            else
                release(slots[op.slot]);
            // The clock is read around every operation, so the mean time per item also contains
            // the cost of those reads.
            double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
            worst = std::max(worst, ns);
            benchmark::DoNotOptimize(slots[op.slot]);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(trace.size()));
    state.counters["worst_ns"] = worst;
}

void BM_TlsfTrace(benchmark::State& state) {
    static std::vector<char> memory(48 << 20);
    // The library may call this function more than once; each call builds a new pool over the same
    // static memory, so nothing carries over.
    tlsf_t pool = tlsf_create(memory.data(), memory.size());
    RunTrace(state, [&](size_t n) { return tlsf_malloc(pool, n); },
             [&](void* p) { tlsf_free(pool, p); });
}

void BM_MallocTrace(benchmark::State& state) {
    RunTrace(state, [](size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}

BENCHMARK(BM_TlsfTrace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MallocTrace)->Unit(benchmark::kMillisecond);

} // namespace
