// The console's two memory areas at their own addresses, and the boot of the stand-in.
#include "core/Core.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

namespace sdk {
namespace {

pthread_once_t s_bootOnce = PTHREAD_ONCE_INIT;
Arenas s_arenas;

void MapFixed(u32 base, u32 size, const char* name) {
    void* want = reinterpret_cast<void*>(static_cast<uintptr_t>(base));
    void* got = mmap(want, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (got != want) {
        if (got != MAP_FAILED)
            munmap(got, size);
        fprintf(stderr, "sdk: cannot map %s at 0x%08x (%u bytes)\n", name, base, size);
        _exit(SDK_EXIT_CRASH);
    }
}

// The state file must be known before main runs (static constructors allocate, and the heaps
// read the saved region when they come up), so the one option the boot needs is taken from
// the process's own command line.
void StateFileFromCommandLine() {
    FILE* f = fopen("/proc/self/cmdline", "rb");
    if (!f)
        return;
    char buf[8192];
    size_t n = fread(buf, 1, sizeof(buf) - 1, f);
    fclose(f);
    buf[n] = 0;
    const char* prev = nullptr;
    for (size_t i = 0; i < n;) {
        const char* arg = buf + i;
        if (prev && strcmp(prev, "--state") == 0) {
            Config().state_file = strdup(arg);
            return;
        }
        if (strncmp(arg, "--state=", 8) == 0) {
            Config().state_file = strdup(arg + 8);
            return;
        }
        prev = arg;
        i += strlen(arg) + 1;
    }
}

void DoBoot() {
    MapFixed(OS_MEM1_BASE, OS_MEM1_SIZE, "MEM1");
    MapFixed(OS_MEM2_BASE, OS_MEM2_SIZE, "MEM2");
    // The operating system keeps the lowest 16 KB of MEM1 for itself.
    s_arenas.mem1Lo = reinterpret_cast<u8*>(OS_MEM1_BASE + 0x4000u);
    s_arenas.mem1Hi = reinterpret_cast<u8*>(OS_MEM1_BASE + OS_MEM1_SIZE);
    s_arenas.mem2Lo = reinterpret_cast<u8*>(OS_MEM2_BASE);
    s_arenas.mem2Hi = reinterpret_cast<u8*>(OS_MEM2_BASE + OS_MEM2_SIZE);
    StateFileFromCommandLine();
    if (Config().state_file)
        LoadStateFile(Config().state_file);
}

} // namespace

void Boot() { pthread_once(&s_bootOnce, DoBoot); }

Arenas& GetArenas() {
    Boot();
    return s_arenas;
}

bool InMem1(const void* p) {
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return a >= OS_MEM1_BASE && a < OS_MEM1_BASE + OS_MEM1_SIZE;
}

bool InMem2(const void* p) {
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return a >= OS_MEM2_BASE && a < OS_MEM2_BASE + OS_MEM2_SIZE;
}

} // namespace sdk

using sdk::GetArenas;

namespace {
u8* AlignUp(u8* p, u32 align) {
    if (align < 1)
        align = 1;
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<u8*>((a + align - 1) & ~static_cast<uintptr_t>(align - 1));
}
// Carves a block from an arena's low end and moves the low end past it.
void* AllocFromArenaLo(u8*& lo, u8* hi, u32 size, u32 align, const char* arena) {
    u8* p = AlignUp(lo, align);
    if (p + size > hi || p + size < p)
        OSPanic("OSAlloc", __LINE__, "out of %s arena", arena);
    lo = AlignUp(p + size, align);
    return p;
}
} // namespace

extern "C" {

void* OSGetMEM1ArenaLo(void) { return GetArenas().mem1Lo; }
void* OSGetMEM1ArenaHi(void) { return GetArenas().mem1Hi; }
void OSSetMEM1ArenaLo(void* lo) { GetArenas().mem1Lo = static_cast<u8*>(lo); }
void OSSetMEM1ArenaHi(void* hi) { GetArenas().mem1Hi = static_cast<u8*>(hi); }
void* OSGetMEM2ArenaLo(void) { return GetArenas().mem2Lo; }
void* OSGetMEM2ArenaHi(void) { return GetArenas().mem2Hi; }
void OSSetMEM2ArenaLo(void* lo) { GetArenas().mem2Lo = static_cast<u8*>(lo); }
void OSSetMEM2ArenaHi(void* hi) { GetArenas().mem2Hi = static_cast<u8*>(hi); }

void* OSAllocFromMEM1ArenaLo(u32 size, u32 align) {
    return AllocFromArenaLo(GetArenas().mem1Lo, GetArenas().mem1Hi, size, align, "MEM1");
}

void* OSAllocFromMEM2ArenaLo(u32 size, u32 align) {
    return AllocFromArenaLo(GetArenas().mem2Lo, GetArenas().mem2Hi, size, align, "MEM2");
}

// The platform allocator keeps one 32-byte record per heap at the start of its range.
void* OSInitAlloc(void* lo, void* hi, int maxHeaps) {
    u8* base = AlignUp(static_cast<u8*>(lo), 32);
    u8* end = base + 32u * static_cast<u32>(maxHeaps > 0 ? maxHeaps : 0);
    if (end > static_cast<u8*>(hi))
        OSPanic("OSAlloc", __LINE__, "OSInitAlloc: range too small");
    memset(base, 0, static_cast<size_t>(end - base));
    return end;
}

u32 OSGetConsoleSimulatedMem1Size(void) { return OS_MEM1_SIZE; }
u32 OSGetConsoleSimulatedMem2Size(void) { return OS_MEM2_SIZE; }
u32 OSGetPhysicalMem1Size(void) { return OS_MEM1_SIZE; }
u32 OSGetPhysicalMem2Size(void) { return OS_MEM2_SIZE; }

} // extern "C"
