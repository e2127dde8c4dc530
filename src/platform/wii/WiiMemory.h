#pragma once
// The console's two heaps: all of MEM1 and all of MEM2, each one TLSF pool. Every allocation of
// the engine goes through here; a failed allocation reports and returns null.
#include "core/Types.h"

#include <cstddef>

namespace wii {

constexpr unsigned long SAVE_REGION_SIZE = 0x8000;

// A 32 KB MEM1 block kept for passing preferences to a chain-loaded program.
extern void* g_saveRegionPtr;

// Creates both pools once; every allocation entry calls it first.
void InitMemoryHeaps();
bool AreMemoryHeapsInitialized();

// Alignment: |align| is the alignment in bytes; 4 means the allocator's natural alignment.
void* AllocMem1(size_t size, int align);
void* AllocMem2(size_t size, int align);
void* ReallocMem1(void* block, size_t size, int align);
void* ReallocMem2(void* block, size_t size, int align);
void FreeMem1(void* block);
void FreeMem2(void* block);

unsigned long GetMem1Allocated();
unsigned long GetMem2Allocated();
// The blocks each heap has handed out since start, every successful allocation and reallocation
// counted once (freeing counts nothing).
unsigned long GetMem1AllocationCount();
unsigned long GetMem2AllocationCount();
unsigned long GetMem1Total();
unsigned long GetMem2Total();
// 2 selects MEM2, any other number MEM1; 0 when the pool has no free block.
unsigned long GetLargestFreeBlock(int heap);

unsigned long GetGCMemoryMax();
unsigned long GetGCMemoryUsage();
bool IsGCMem2();

void DumpMemoryStatistics(bool verbose);
void ZeroCopy32(void* destination, const void* source, unsigned long size);

// Allocates 32 KB MEM1 blocks until one starts in (0x806fffff, 0x811f8000]; frees the ones
// before it and returns that one (never freed). Null when MEM1 runs out first.
void* FindSaveArea();

} // namespace wii

// Defers the release of a MEM2 block to the end of the current frame. Safe from callbacks:
// the blocks are chained through their own first word, so any number can wait.
void AddDelayedMemPtr(void* block);
// Blocks waiting for the end of the frame.
UInt32 GetDelayedMemPtrCount();
// Frees every waiting block, oldest first; the frame loop calls it at the end of the frame, with
// interrupts disabled.
void ReleaseDelayedMemPtrs();

// Memory entry points of the script runtime's console port. The host runtime keeps its own
// allocator, so these are not installed into it; they route as the console's port does.
extern "C" {
void* rvl_get_memory(size_t size, int align);
void* wii_g_malloc(size_t size);
void* wii_g_realloc(void* block, size_t size);
void* wii_g_calloc(size_t count, size_t size);
void wii_g_free(void* block);
void* wii_g_malloc_image(size_t size);
void wii_g_free_image(void* block);
void* wii_g_malloc0_handles(size_t size);
void* wii_g_malloc_code(size_t size);
void wii_g_free_code(void* block);
}
