/*
 * Hands out fixed-size blocks from a free list threaded through the unused blocks themselves.
 * Allocate takes the head of the list and Deallocate puts a block back there, so the block freed
 * last is reused first. When the list runs dry, a larger chunk is added; chunks return to the heap
 * only together, in DeallocateAll, which ends the life of every block.
 */
#include "core/MemoryPool.h"

#include "core/Logging.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

MemoryPool::MemoryPool(int blockSize, int blocksPerBubble, const char* name)
    : m_BlockSize(static_cast<unsigned>(blockSize) < 4u ? 4u : static_cast<unsigned>(blockSize)),
      m_BlocksPerBubble(blocksPerBubble), m_FreeList(nullptr), m_LiveCount(0), m_PeakCount(0),
      m_Name(name) {
    m_Bubbles.clear();
    Reset();
    CreateBubble();
}

MemoryPool::~MemoryPool() {
    DeallocateAll();
    std::vector<void*>().swap(m_Bubbles);
}

// Forgets the free list and live count but keeps the chunks and the peak count.
void MemoryPool::Reset() {
    m_FreeList = nullptr;
    m_LiveCount = 0;
}

// Call only with an empty free list, because the new chunk's list replaces it. Chunks grow
// linearly: at 256 blocks per bubble the first holds 256, the second 512, the third 768.
void MemoryPool::CreateBubble() {
    unsigned long count =
        static_cast<unsigned long>(m_BlocksPerBubble) * (m_Bubbles.size() + 1);
    unsigned long bytes = m_BlockSize * count;
    char* chunk = static_cast<char*>(std::malloc(bytes + 7));
    if (!chunk)
        return;
    unsigned int word = static_cast<unsigned int>(bytes);
    std::memcpy(chunk, &word, sizeof(word));
    m_Bubbles.push_back(chunk);
    char* first = chunk + sizeof(unsigned int);
    for (unsigned long i = 0; i < count; ++i) {
        char* block = first + i * m_BlockSize;
        // Each block points to the one behind it; the last holds null, which marks the list as
        // used up.
        void* next = i + 1 < count ? block + m_BlockSize : nullptr;
        std::memcpy(block, &next, sizeof(next));
    }
    m_FreeList = count ? first : nullptr;
}

void* MemoryPool::Allocate(unsigned long size) {
    if (size > m_BlockSize) {
        DebugStringToFile("requested larger amount than block size!", 0, "MemoryPool", 76,
                          kLogError);
        return nullptr;
    }
    if (!m_FreeList)
        CreateBubble();
    // Still empty means that the new chunk could not be had.
    if (!m_FreeList) {
        DebugStringToFile("out of memory!", 0, "MemoryPool", 86, kLogError);
        return nullptr;
    }
    if (++m_LiveCount > m_PeakCount)
        m_PeakCount = m_LiveCount;
    void* block = m_FreeList;
    std::memcpy(&m_FreeList, block, sizeof(void*));
    return block;
}

// The block must come from this pool and be freed once, as neither is checked. Its first bytes are
// overwritten by the link.
void MemoryPool::Deallocate(void* block) {
    if (!block)
        return;
    --m_LiveCount;
    std::memcpy(block, &m_FreeList, sizeof(void*));
    m_FreeList = block;
}

void MemoryPool::DeallocateAll() {
    for (void* bubble : m_Bubbles)
        std::free(bubble);
    m_Bubbles.clear();
    m_FreeList = nullptr;
    m_LiveCount = 0;
}
