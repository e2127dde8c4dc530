// An aligned buffer's copy through the checked path beside a plain memcpy of the same bytes, in
// the same run: both blocks looked up in the script-block registry (their registered sizes, as
// CopyTo and CopyFrom bound a copy), the no-wrap range rule, then the copy; 64 bytes and 4 KB,
// with 1, 16 and 256 live blocks in the registry. Reports the nanoseconds of a copy on both
// sides and their ratio.
#include "Goal.h"

#include "bindings/ConsoleChecks.h"
#include "platform/wii/ScriptBlocks.h"
#include "platform/wii/WiiMemory.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

const int kCopiesPerRound = 1000;

// Two live blocks of |bytes| among |live| registered ones (the others 64-byte MEM2 blocks).
struct Blocks {
    UInt8* source = nullptr;
    UInt8* destination = nullptr;
    std::vector<void*> others;
};

Blocks MakeBlocks(UInt32 bytes, int live) {
    Blocks b;
    for (int i = 0; i + 2 < live; ++i) {
        void* p = wii::AllocMem2(64, 32);
        wii::RegisterScriptBlock(p, 64, wii::kScriptHeapMem2);
        b.others.push_back(p);
    }
    b.source = static_cast<UInt8*>(wii::AllocMem2(bytes, 32));
    b.destination = static_cast<UInt8*>(wii::AllocMem2(bytes, 32));
    wii::RegisterScriptBlock(b.source, bytes, wii::kScriptHeapMem2);
    if (live > 1)
        wii::RegisterScriptBlock(b.destination, bytes, wii::kScriptHeapMem2);
    for (UInt32 i = 0; i < bytes; ++i)
        b.source[i] = UInt8(i * 31);
    return b;
}

void FreeBlocks(Blocks& b) {
    for (void* p : b.others)
        wii::DestroyScriptBlock(p);
    wii::DestroyScriptBlock(b.source);
    if (!wii::DestroyScriptBlock(b.destination))
        wii::FreeMem2(b.destination);
}

// The checked path of one copy: each registered block's size, the rule, the copy. With one live
// block the destination is bounded by its own size as a script's byte array would be.
int CheckedCopy(const Blocks& b, UInt32 bytes) {
    UInt32 sourceSize = 0, destinationSize = bytes;
    wii::ScriptBlockSize(b.source, &sourceSize);
    wii::ScriptBlockSize(b.destination, &destinationSize);
    return consolechecks::CopyChecked(b.source, 0, sourceSize, b.destination, 0, destinationSize, bytes);
}

void BM_AlignedBufferCopy(benchmark::State& state) {
    const UInt32 bytes = UInt32(state.range(0));
    const int live = int(state.range(1));
    Blocks b = MakeBlocks(bytes, live);
    double checkedSeconds = 0, plainSeconds = 0;
    long copies = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kCopiesPerRound; ++i) {
            benchmark::DoNotOptimize(CheckedCopy(b, bytes));
            benchmark::ClobberMemory();
        }
        auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < kCopiesPerRound; ++i) {
            std::memcpy(b.destination, b.source, bytes);
            benchmark::ClobberMemory();
        }
        auto t2 = std::chrono::steady_clock::now();
        checkedSeconds += std::chrono::duration<double>(t1 - t0).count();
        plainSeconds += std::chrono::duration<double>(t2 - t1).count();
        copies += kCopiesPerRound;
    }
    if (std::memcmp(b.destination, b.source, bytes) != 0)
        state.SkipWithError("the copy differs");
    state.counters["checked_ns"] = 1e9 * checkedSeconds / double(copies);
    state.counters["memcpy_ns"] = 1e9 * plainSeconds / double(copies);
    // The registry's lookups are a fixed cost: about five 64-byte copies, a fifth of a 4 KB one.
    ReportAtMost(state, "vs_memcpy", checkedSeconds / plainSeconds, bytes <= 64 ? 12.0 : 1.6);
    FreeBlocks(b);
}
BENCHMARK(BM_AlignedBufferCopy)
    ->ArgsProduct({{64, 4096}, {1, 16, 256}})
    ->ArgNames({"bytes", "live_blocks"})
    ->Unit(benchmark::kMicrosecond);

} // namespace
