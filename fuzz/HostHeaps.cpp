// The console heaps of a fuzz target: the host's allocator, so that the sanitizer sees every
// block on its own (inside the console's pools it would not see an overrun).
#include "platform/wii/WiiMemory.h"

#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace wii {
namespace {
void* Allocate(size_t size, int align) {
    size_t alignment = static_cast<size_t>(align < 0 ? -align : align);
    if (alignment < sizeof(void*))
        alignment = sizeof(void*);
    void* block = nullptr;
    return posix_memalign(&block, alignment, size ? size : 1) == 0 ? block : nullptr;
}
} // namespace

void* AllocMem1(size_t size, int align) { return Allocate(size, align); }
void* AllocMem2(size_t size, int align) { return Allocate(size, align); }
// A block moves to a new one of the alignment asked (the host's realloc keeps only its own);
// size 0 frees it, and a failed move leaves the old block.
void* ReallocMem2(void* block, size_t size, int align) {
    if (!block)
        return Allocate(size, align);
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    void* moved = Allocate(size, align);
    if (!moved)
        return nullptr;
    const size_t old = malloc_usable_size(block);
    std::memcpy(moved, block, old < size ? old : size);
    std::free(block);
    return moved;
}
void FreeMem1(void* block) { std::free(block); }
void FreeMem2(void* block) { std::free(block); }
unsigned long GetLargestFreeBlock(int heap) { return heap == 2 ? 64ul << 20 : 24ul << 20; }
void ZeroCopy32(void* destination, const void* source, unsigned long size) {
    std::memcpy(destination, source, size);
}
} // namespace wii
