/*
 * Hands each request on to the wii Memory1 or Memory2 functions, the heap being chosen at compile
 * time by the tag argument's type.
 */
#include "core/Allocator.h"

#include "platform/wii/WiiMemory.h"

namespace AllocId {
void* HeapAllocate(Memory1Heap, size_t bytes, int align) { return wii::AllocMem1(bytes, align); }
void* HeapAllocate(Memory2Heap, size_t bytes, int align) { return wii::AllocMem2(bytes, align); }
void HeapFree(Memory1Heap, void* block) { wii::FreeMem1(block); }
void HeapFree(Memory2Heap, void* block) { wii::FreeMem2(block); }
} // namespace AllocId
