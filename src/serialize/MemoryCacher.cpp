/*
 * Presents a caller's byte vector as fixed-size blocks that a cursor locks, reads or fills, and
 * unlocks. A lock for writing grows the vector to cover the whole block, while the reported length
 * stays put until Resize sets it; the direct copies bypass the blocks and never grow the vector.
 */
#include "serialize/MemoryCacher.h"

#include <algorithm>
#include <climits>
#include <cstring>

MemoryCacher::MemoryCacher(std::vector<unsigned char>& data)
    : m_Data(data), m_DataLength(static_cast<int>(std::min<size_t>(data.size(), INT_MAX))),
      m_LockCount(0) {}

bool MemoryCacher::LockCacheBlock(int block, unsigned char** begin, unsigned char** end,
                                  unsigned char** capacityEnd, bool read) {
    *begin = *end = *capacityEnd = nullptr;
    if (block < 0)
        return false;
    const size_t start = static_cast<size_t>(block) * kBlockSize;
    // Growth leaves m_DataLength alone, so the added bytes count as capacity and not yet as
    // content.
    if (!read && m_Data.size() < start + kBlockSize)
        m_Data.resize(start + kBlockSize);
    ++m_LockCount;
    // A block past the vector has no memory: the cursor sees it as empty.
    if (start >= m_Data.size())
        return true;
    unsigned char* first = m_Data.data() + start;
    const size_t capacity = std::min<size_t>(kBlockSize, m_Data.size() - start);
    // With a length of 300 and the vector grown to 512, block 1 starts at 256 and has 256 bytes of
    // capacity but 44 of content.
    const size_t length = static_cast<size_t>(m_DataLength) > start
                              ? std::min(capacity, static_cast<size_t>(m_DataLength) - start)
                              : 0;
    *begin = first;
    *end = first + length;
    *capacityEnd = first + capacity;
    return true;
}

void MemoryCacher::UnlockCacheBlock(int) { --m_LockCount; }

void MemoryCacher::Resize(int size) {
    if (size < 0)
        return;
    m_DataLength = size;
    m_Data.resize(static_cast<size_t>(size));
}

bool MemoryCacher::DirectRead(void* buffer, int position, int size) {
    if (position < 0 || size < 0 || static_cast<long long>(position) + size > m_DataLength)
        return false;
    if (size)
        std::memcpy(buffer, m_Data.data() + position, static_cast<size_t>(size));
    return true;
}

bool MemoryCacher::DirectWrite(const void* data, int position, int size) {
    // The bound is the vector's size, not m_DataLength as in DirectRead, so room added by a write
    // lock can be filled before Resize declares it.
    if (position < 0 || size < 0 || static_cast<size_t>(position) + size > m_Data.size())
        return false;
    if (size)
        std::memcpy(m_Data.data() + position, data, static_cast<size_t>(size));
    return true;
}
