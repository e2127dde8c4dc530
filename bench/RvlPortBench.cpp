// The console port's costs beside what they stand on or stand in for: an uncontended POSIX
// mutex against the console mutex it wraps, and the cache-line copy and fill against the C
// library's on 64 KiB.
#include "scripting/ConsoleSupport.h"
#include "scripting/port/Pthread.h"

#include <sdk/os.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

void BM_PortMutexLockUnlock(benchmark::State& state) {
    // The static initializer stands in for an init call, so the first lock works on a mutex set up
    // by assignment alone.
    rvlport::pthread_mutex_t mutex = rvlport::kMutexInitializer;
    for (auto _ : state) {
        rvlport::pthread_mutex_lock(&mutex);
        rvlport::pthread_mutex_unlock(&mutex);
    }
    rvlport::pthread_mutex_destroy(&mutex);
}
BENCHMARK(BM_PortMutexLockUnlock);

void BM_ConsoleMutexLockUnlock(benchmark::State& state) {
    OSMutex mutex;
    OSInitMutex(&mutex);
    for (auto _ : state) {
        OSLockMutex(&mutex);
        OSUnlockMutex(&mutex);
    }
}
BENCHMARK(BM_ConsoleMutexLockUnlock);

constexpr size_t kBytes = 64 * 1024;

// The alignment is for the cache-line routines. It raises the whole struct's alignment to 32, and
// as kBytes is a multiple of 32, source starts on a cache line too; a change of size or order must
// keep that.
struct Buffers {
    alignas(32) unsigned char destination[kBytes];
    unsigned char source[kBytes];
};

// Made on first use and kept for the run, so the four memory benchmarks work on the same 128 KiB.
// Only source is filled, giving the copies initialised bytes to read.
Buffers& TheBuffers() {
    static Buffers* buffers = [] {
        Buffers* b = new Buffers;
        std::memset(b->source, 0x5A, kBytes);
        return b;
    }();
    return *buffers;
}

void BM_ZeroCopy32(benchmark::State& state) {
    Buffers& b = TheBuffers();
    for (auto _ : state) {
        rvl_zero_copy32(b.destination, b.source, kBytes);
        // Without this the compiler could drop writes that nothing reads.
        benchmark::DoNotOptimize(b.destination);
    }
    // Widened before multiplying: 100,000 iterations are already 6,553,600,000 bytes, more than 32
    // bits hold.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_ZeroCopy32);

void BM_Memcpy(benchmark::State& state) {
    Buffers& b = TheBuffers();
    for (auto _ : state) {
        std::memcpy(b.destination, b.source, kBytes);
        benchmark::DoNotOptimize(b.destination);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_Memcpy);

void BM_ZeroFill32(benchmark::State& state) {
    Buffers& b = TheBuffers();
    for (auto _ : state) {
        rvl_zero_fill32(b.destination, kBytes);
        benchmark::DoNotOptimize(b.destination);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_ZeroFill32);

void BM_Memset(benchmark::State& state) {
    Buffers& b = TheBuffers();
    for (auto _ : state) {
        // Fills with 0 to match the zero fill it is compared with.
        std::memset(b.destination, 0, kBytes);
        benchmark::DoNotOptimize(b.destination);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_Memset);

} // namespace
