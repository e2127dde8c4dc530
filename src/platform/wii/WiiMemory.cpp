#include "platform/wii/WiiMemory.h"

#include "core/AllocId.h"
#include "core/AllocatorStatistics.h"
#include "platform/wii/PlayerPrefs.h"
#include "platform/wii/RomFont.h"
#include "scripting/ConsoleSupport.h"

#include <mono/metadata/mono-gc.h>
#include <sdk/os.h>
#include <sdk/tlsf.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace wii {

void* g_saveRegionPtr;

namespace {

// Set once, at the end of the first InitMemoryHeaps (start-up, before any other thread): every
// allocation reads it without the heap lock.
bool gOsAndHeapInitialized;
tlsf_t mem1Pool;
tlsf_t mem2Pool;
unsigned long mem1Total;
unsigned long mem2Total;
unsigned long s_alloc1;
unsigned long s_alloc2;
// Blocks each pool has handed out, reallocations included: code that must not touch the heap
// (per-frame sampling) is checked by comparing these around it.
unsigned long s_blocks1;
unsigned long s_blocks2;

// The console had one thread of engine code; on the host the C library, the script runtime's
// collector and finalizer threads exist too, so one lock guards both pools.
OSMutex s_heapLock;

struct HeapLock {
    HeapLock() { OSLockMutex(&s_heapLock); }
    ~HeapLock() { OSUnlockMutex(&s_heapLock); }
};

struct PoolStatistics {
    unsigned long usedBytes;
    unsigned long freeBytes;
    unsigned long largestFree;
    unsigned long blocks;
};

void CollectStatistics(void* /*ptr*/, size_t size, int used, void* user) {
    PoolStatistics* s = static_cast<PoolStatistics*>(user);
    ++s->blocks;
    if (used) {
        s->usedBytes += size;
    } else {
        s->freeBytes += size;
        if (size > s->largestFree)
            s->largestFree = size;
    }
}

PoolStatistics Walk(tlsf_t pool) {
    PoolStatistics s = {0, 0, 0, 0};
    if (pool)
        tlsf_walk_heap(pool, CollectStatistics, &s);
    return s;
}

void OnMemoryAllocationFail(size_t size, const char* heapName, const PoolStatistics& stats) {
    char wanted[16], largest[16], freeBytes[16];
    FormatNumber(wanted, static_cast<int>(size));
    FormatNumber(largest, static_cast<int>(stats.largestFree));
    FormatNumber(freeBytes, static_cast<int>(stats.freeBytes));
    OSReport("Could not allocate %s bytes from %s (free %s bytes, largest free block %s)\n", wanted,
             heapName, freeBytes, largest);
    DumpAllocatorStatistics();
}

void* AllocImpl(tlsf_t pool, unsigned long& counter, unsigned long& blocks, size_t size, int align,
                const char* heapName) {
    unsigned alignment = static_cast<unsigned>(align < 0 ? -align : align);
    void* p = alignment == 4 ? tlsf_malloc(pool, size) : tlsf_memalign(pool, alignment, size);
    if (!p) {
        if (size)
            OnMemoryAllocationFail(size, heapName, Walk(pool));
        return nullptr;
    }
    counter += tlsf_block_size(p);
    ++blocks;
    return p;
}

void* ReallocImpl(tlsf_t pool, unsigned long& counter, unsigned long& blocks, void* block, size_t size,
                  int align, const char* heapName) {
    if (!block)
        return AllocImpl(pool, counter, blocks, size, align, heapName);
    size_t oldSize = tlsf_block_size(block);
    if (size == 0) {
        counter -= oldSize;
        tlsf_free(pool, block);
        return nullptr;
    }
    unsigned alignment = static_cast<unsigned>(align < 0 ? -align : align);
    void* p;
    if (alignment <= 8) {
        p = tlsf_realloc(pool, block, size);
    } else {
        // TLSF resizes at the natural alignment only: move the block to a placement that keeps it.
        p = tlsf_memalign(pool, alignment, size);
        if (p) {
            std::memcpy(p, block, oldSize < size ? oldSize : size);
            tlsf_free(pool, block);
        }
    }
    if (!p) {
        OnMemoryAllocationFail(size, heapName, Walk(pool));
        return nullptr; // the old block stays allocated and counted
    }
    counter = counter - oldSize + tlsf_block_size(p);
    ++blocks;
    return p;
}

bool InPool(const void* p, unsigned long base, unsigned long size) {
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return a >= base && a < base + size;
}

void FreeImpl(tlsf_t pool, unsigned long& counter, void* block, unsigned long base,
              unsigned long size, const char* heapName) {
    if (!block)
        return;
    if (!InPool(block, base, size)) {
        OSReport("Freeing %p, which is not a block of %s\n", block, heapName);
        return;
    }
    counter -= tlsf_block_size(block);
    tlsf_free(pool, block);
}

bool HeapsUp() { return __atomic_load_n(&gOsAndHeapInitialized, __ATOMIC_ACQUIRE); }

// Every entry below: the pools, made on first use.
void EnsureHeaps() {
    if (!HeapsUp())
        InitMemoryHeaps();
}

} // namespace

bool AreMemoryHeapsInitialized() { return HeapsUp(); }

void InitMemoryHeaps() {
    if (HeapsUp())
        return;
    HeapLock lock;
    if (gOsAndHeapInitialized)
        return;

    // 1. Take the preferences a previous program left before anything can overwrite them.
    static unsigned char savedCopy[SAVE_REGION_SIZE];
    bool haveSavedRegion = false;
    void* savedStart = nullptr;
    void* savedEnd = nullptr;
    OSGetSavedRegion(&savedStart, &savedEnd);
    if (savedStart && savedEnd && (OSGetResetCode() & 0x80000000u)) {
        unsigned long length =
            static_cast<unsigned long>(static_cast<char*>(savedEnd) - static_cast<char*>(savedStart));
        if (static_cast<char*>(savedEnd) < static_cast<char*>(savedStart))
            length = 0;
        if (length > SAVE_REGION_SIZE)
            length = SAVE_REGION_SIZE;
        std::memset(savedCopy, 0, sizeof(savedCopy));
        std::memcpy(savedCopy, savedStart, length);
        haveSavedRegion = true;
    }

    // 2. The ROM font lives below the MEM2 pool.
    GetRomFont();

    // 3.
    OSInit();

    // 4. MEM1: 1 KB for the platform's own allocator, the rest is the pool.
    char* lo = static_cast<char*>(OSGetMEM1ArenaLo());
    OSSetMEM1ArenaLo(lo + 0x400);
    OSInitAlloc(lo, lo + 0x400, 1);
    lo = static_cast<char*>(OSGetMEM1ArenaLo());
    char* hi = static_cast<char*>(OSGetMEM1ArenaHi());
    OSSetMEM1ArenaLo(hi);
    mem1Pool = tlsf_create(lo, static_cast<size_t>(hi - lo));
    mem1Total = static_cast<unsigned long>(hi - lo) - tlsf_overhead();

    // 5. MEM2: all of what is left.
    lo = static_cast<char*>(OSGetMEM2ArenaLo());
    hi = static_cast<char*>(OSGetMEM2ArenaHi());
    OSSetMEM2ArenaLo(hi);
    mem2Pool = tlsf_create(lo, static_cast<size_t>(hi - lo));
    mem2Total = static_cast<unsigned long>(hi - lo) - tlsf_overhead();

    // 6.
    __atomic_store_n(&gOsAndHeapInitialized, true, __ATOMIC_RELEASE);

    // 7.
    g_saveRegionPtr = FindSaveArea();

    // 8.
    if (haveSavedRegion)
        LoadPlayerPrefsFromMemory(savedCopy, SAVE_REGION_SIZE);
}

void* AllocMem1(size_t size, int align) {
    EnsureHeaps();
    HeapLock lock;
    return AllocImpl(mem1Pool, s_alloc1, s_blocks1, size, align, "mem1");
}

void* AllocMem2(size_t size, int align) {
    EnsureHeaps();
    HeapLock lock;
    return AllocImpl(mem2Pool, s_alloc2, s_blocks2, size, align, "mem2");
}

void* ReallocMem1(void* block, size_t size, int align) {
    EnsureHeaps();
    HeapLock lock;
    return ReallocImpl(mem1Pool, s_alloc1, s_blocks1, block, size, align, "mem1");
}

void* ReallocMem2(void* block, size_t size, int align) {
    EnsureHeaps();
    HeapLock lock;
    return ReallocImpl(mem2Pool, s_alloc2, s_blocks2, block, size, align, "mem2");
}

void FreeMem1(void* block) {
    EnsureHeaps();
    HeapLock lock;
    FreeImpl(mem1Pool, s_alloc1, block, OS_MEM1_BASE, OS_MEM1_SIZE, "mem1");
}

void FreeMem2(void* block) {
    EnsureHeaps();
    HeapLock lock;
    FreeImpl(mem2Pool, s_alloc2, block, OS_MEM2_BASE, OS_MEM2_SIZE, "mem2");
}

unsigned long GetMem1Allocated() { return s_alloc1; }
unsigned long GetMem2Allocated() { return s_alloc2; }
unsigned long GetMem1AllocationCount() { return s_blocks1; }
unsigned long GetMem2AllocationCount() { return s_blocks2; }
unsigned long GetMem1Total() { return mem1Total; }
unsigned long GetMem2Total() { return mem2Total; }

unsigned long GetLargestFreeBlock(int heap) {
    EnsureHeaps();
    HeapLock lock;
    return Walk(heap == 2 ? mem2Pool : mem1Pool).largestFree;
}

unsigned long GetGCMemoryMax() { return static_cast<unsigned long>(mono_gc_get_heap_size()); }
unsigned long GetGCMemoryUsage() { return static_cast<unsigned long>(mono_gc_get_used_size()); }
bool IsGCMem2() { return true; }

void DumpMemoryStatistics(bool /*verbose*/) {
    EnsureHeaps();
    HeapLock lock;
    // Gathered for a debugger; the player shows nothing.
    volatile unsigned long figures[6] = {s_alloc1, s_alloc2, mem1Total, mem2Total,
                                         Walk(mem1Pool).largestFree, Walk(mem2Pool).largestFree};
    (void)figures;
}

void ZeroCopy32(void* destination, const void* source, unsigned long size) {
    rvl_zero_copy32(destination, source, size);
}

void* FindSaveArea() {
    const uintptr_t kWindowLow = 0x806fffff;  // exclusive
    const uintptr_t kWindowHigh = 0x811f8000; // inclusive
    void* skipped = nullptr;                  // chain of blocks below the window
    void* found = nullptr;
    for (;;) {
        void* block = AllocMem1(SAVE_REGION_SIZE, -32);
        if (!block)
            break; // MEM1 has no block in the window: give up rather than write through null
        uintptr_t at = reinterpret_cast<uintptr_t>(block);
        if (at > kWindowLow && at <= kWindowHigh) {
            found = block;
            break;
        }
        *static_cast<void**>(block) = skipped;
        skipped = block;
    }
    while (skipped) {
        void* before = *static_cast<void**>(skipped);
        FreeMem1(skipped);
        skipped = before;
    }
    return found;
}

} // namespace wii

// ---- Routing of the global allocation operators and the runtime's memory entry points ----

namespace {

// The heaps answer null for a size of 0, but every new gives a block of its own: a zero-sized
// one (an empty array) asks for one byte.
void* NewBlock(size_t size, int align) { return wii::AllocMem2(size ? size : 1, align); }

} // namespace

void* operator new(size_t size) { return NewBlock(size, -4); }
void* operator new[](size_t size) { return NewBlock(size, -4); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return NewBlock(size, -4); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return NewBlock(size, -4); }
void* operator new(size_t size, std::align_val_t align) { return NewBlock(size, -static_cast<int>(align)); }
void* operator new[](size_t size, std::align_val_t align) { return NewBlock(size, -static_cast<int>(align)); }
void operator delete(void* p) noexcept { wii::FreeMem2(p); }
void operator delete[](void* p) noexcept { wii::FreeMem2(p); }
void operator delete(void* p, size_t) noexcept { wii::FreeMem2(p); }
void operator delete[](void* p, size_t) noexcept { wii::FreeMem2(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { wii::FreeMem2(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { wii::FreeMem2(p); }
void operator delete(void* p, std::align_val_t) noexcept { wii::FreeMem2(p); }
void operator delete[](void* p, std::align_val_t) noexcept { wii::FreeMem2(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { wii::FreeMem2(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { wii::FreeMem2(p); }

namespace {

// Blocks whose release waits for the end of the frame, oldest first, each holding the next one
// in its first word. Touched with interrupts disabled only.
void* g_DelayedDeleteMemory = nullptr;
void* g_DelayedDeleteMemoryTail = nullptr;
UInt32 g_DelayedDeleteMemoryCount = 0;

} // namespace

void AddDelayedMemPtr(void* block) {
    if (!block)
        return;
    BOOL level = OSDisableInterrupts();
    *static_cast<void**>(block) = nullptr;
    if (g_DelayedDeleteMemoryTail)
        *static_cast<void**>(g_DelayedDeleteMemoryTail) = block;
    else
        g_DelayedDeleteMemory = block;
    g_DelayedDeleteMemoryTail = block;
    ++g_DelayedDeleteMemoryCount;
    OSRestoreInterrupts(level);
}

UInt32 GetDelayedMemPtrCount() {
    BOOL level = OSDisableInterrupts();
    UInt32 count = g_DelayedDeleteMemoryCount;
    OSRestoreInterrupts(level);
    return count;
}

void ReleaseDelayedMemPtrs() {
    void* block = g_DelayedDeleteMemory;
    g_DelayedDeleteMemory = nullptr;
    g_DelayedDeleteMemoryTail = nullptr;
    g_DelayedDeleteMemoryCount = 0;
    while (block) {
        void* next = *static_cast<void**>(block);
        wii::FreeMem2(block);
        block = next;
    }
}

extern "C" {

void* rvl_get_memory(size_t size, int align) { return wii::AllocMem2(size, align); }

void* wii_g_malloc(size_t size) { return wii::AllocMem1(size, -4); }
void* wii_g_realloc(void* block, size_t size) { return wii::ReallocMem1(block, size, -4); }
void* wii_g_calloc(size_t count, size_t size) {
    if (size && count > static_cast<size_t>(-1) / size)
        return nullptr; // count times size does not fit in a size
    void* p = wii::AllocMem1(count * size, -4);
    if (p)
        std::memset(p, 0, count * size);
    return p;
}
void wii_g_free(void* block) { wii::FreeMem1(block); }
void* wii_g_malloc_image(size_t size) { return wii::AllocMem2(size, 4); }
void wii_g_free_image(void* block) { wii::FreeMem2(block); }
void* wii_g_malloc0_handles(size_t size) {
    void* p = wii::AllocMem2(size, 32);
    if (p)
        std::memset(p, 0, size);
    return p;
}
void* wii_g_malloc_code(size_t size) { return wii::AllocMem1(size, -4); }
void wii_g_free_code(void* block) { wii::FreeMem1(block); }

} // extern "C"
