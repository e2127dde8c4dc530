// The generator's draws that the particle code makes per particle, each beside a plain inline
// loop of the same linear congruential steps producing the same 15-bit values:
// - float RangedRandom over N draws (one step each), beside N steps summed as 15-bit values;
// - RandomUnitVector over N vectors (two steps, a square root, a cosine and a sine each), beside
//   2N steps.
// Both sides are timed in the same run; "vs_plain_loop" is the generator's time over the loop's,
// and "same_values" is 1 when both ended on the same state.
#include <benchmark/benchmark.h>

#include "MeanSeconds.h"
#include "core/math/Random.h"

namespace {

constexpr int kDraws = 16250; // the most particles one emitter holds

// The steps written out: the unsigned state, 15 bits out.
struct PlainSteps {
    UInt32 state;
    inline int Next() {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7FFFu);
    }
};

void BM_RangedRandomFloat(benchmark::State& state) {
    Rand r(12345);
    float sum = 0.0f;
    auto draw = [&] {
        for (int i = 0; i < kDraws; ++i)
            sum += RangedRandom(r, -1.0f, 1.0f);
        benchmark::DoNotOptimize(sum);
    };
    for (auto _ : state)
        draw();
    const double engine = MeanSeconds(draw);
    PlainSteps steps{12345u};
    UInt32 total = 0;
    const double plain = MeanSeconds([&] {
        for (int i = 0; i < kDraws; ++i)
            total += static_cast<UInt32>(steps.Next());
        benchmark::DoNotOptimize(total);
    });
    state.counters["draws"] = kDraws;
    state.counters["vs_plain_loop"] = engine / plain;
    // The timed loops ran different numbers of times; one more pass of each from one seed.
    Rand check(99);
    PlainSteps again{99u};
    for (int i = 0; i < kDraws; ++i) {
        RangedRandom(check, -1.0f, 1.0f);
        again.Next();
    }
    state.counters["same_values"] = check.GetSeed() == static_cast<int>(again.state);
}
BENCHMARK(BM_RangedRandomFloat)->Unit(benchmark::kMicrosecond);

void BM_RandomUnitVector(benchmark::State& state) {
    Rand r(12345);
    Vector3f sum(0.0f, 0.0f, 0.0f);
    auto draw = [&] {
        for (int i = 0; i < kDraws; ++i)
            sum += RandomUnitVector(r);
        benchmark::DoNotOptimize(sum);
    };
    for (auto _ : state)
        draw();
    const double engine = MeanSeconds(draw);
    PlainSteps steps{12345u};
    UInt32 total = 0;
    const double plain = MeanSeconds([&] {
        for (int i = 0; i < kDraws; ++i) {
            total += static_cast<UInt32>(steps.Next());
            total += static_cast<UInt32>(steps.Next());
        }
        benchmark::DoNotOptimize(total);
    });
    state.counters["vectors"] = kDraws;
    state.counters["vs_plain_loop"] = engine / plain;
    Rand check(99);
    PlainSteps again{99u};
    for (int i = 0; i < kDraws; ++i) {
        RandomUnitVector(check);
        again.Next();
        again.Next();
    }
    state.counters["same_values"] = check.GetSeed() == static_cast<int>(again.state);
}
BENCHMARK(BM_RandomUnitVector)->Unit(benchmark::kMicrosecond);

} // namespace
