// The console heaps of a fuzz target: the host's allocator, so that the sanitizer sees every
// block on its own (inside the console's pools it would not see an overrun).
#include "platform/wii/WiiMemory.h"

#include <cstdlib>
#include <cstring>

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
void FreeMem1(void* block) { std::free(block); }
void FreeMem2(void* block) { std::free(block); }
unsigned long GetLargestFreeBlock(int heap) { return heap == 2 ? 64ul << 20 : 24ul << 20; }
void ZeroCopy32(void* destination, const void* source, unsigned long size) {
    std::memcpy(destination, source, size);
}
} // namespace wii
