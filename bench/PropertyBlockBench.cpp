// A property block of 12 floats filled and applied to a sheet, beside the 12 float writes into
// the sheet it stands for; the ratio comes from the same run, both timed in processor time.
#include <benchmark/benchmark.h>

#include "shaders/MaterialPropertyBlock.h"
#include "shaders/PropertySheet.h"

#include "ThreadTime.h"

#include <string>

namespace {

using namespace Tintora;

const int kFloats = 12;
const int kRoundsPerIteration = 64;

struct Floats {
    Floats() {
        for (int i = 0; i < kFloats; ++i) {
            const std::string name = std::string("_BlockBench").append(std::to_string(i));
            records[i].name = Property(name.c_str());
            records[i].kind = MaterialPropertyBase::kFloat;
            records[i].value = float(i);
        }
        // Both sheets already hold the names, as a material's built sheet does.
        for (int i = 0; i < kFloats; ++i) {
            viaBlock.SetFloat(records[i].name, 0.0f);
            direct.SetFloat(records[i].name, 0.0f);
        }
    }
    void AddAndApply() {
        MaterialPropertyBlock block;
        for (int i = 0; i < kFloats; ++i)
            block.InternalAddProperty(&records[i], int(sizeof(MaterialPropertyFloat)));
        block.ApplyToSheet(viaBlock);
        benchmark::DoNotOptimize(block);
    }
    void SetFloats() {
        for (int i = 0; i < kFloats; ++i)
            direct.SetFloat(records[i].name, records[i].value);
        benchmark::ClobberMemory();
    }

    MaterialPropertyFloat records[kFloats];
    PropertySheet viaBlock, direct;
};

template <class Apply> double TimeRounds(Apply apply) {
    const double start = ThreadNanoseconds();
    for (int i = 0; i < kRoundsPerIteration; ++i)
        apply();
    return ThreadNanoseconds() - start;
}

void BM_PropertyBlockTwelveFloats(benchmark::State& state) {
    static Floats floats;
    double blockNs = 0.0, directNs = 0.0;
    for (auto _ : state) {
        blockNs += TimeRounds([] { floats.AddAndApply(); });
        directNs += TimeRounds([] { floats.SetFloats(); });
    }
    if (floats.viaBlock.GetFloats() != floats.direct.GetFloats()) {
        state.SkipWithError("the block and the direct writes left different sheets");
        return;
    }
    const double rounds = double(state.iterations()) * kRoundsPerIteration;
    state.counters["block_ns"] = blockNs / rounds;
    state.counters["set_float_ns"] = directNs / rounds;
    state.counters["x_set_float"] = blockNs / directNs;
}
BENCHMARK(BM_PropertyBlockTwelveFloats);

} // namespace
