/*
 * Sorts 32-bit keys by reordering an array of indices, one byte per pass from the lowest up. Sort
 * has Reserve provide two index arrays, counts all four bytes in one read of the keys, then
 * scatters the indices from one array into the other and swaps the two after each pass it runs.
 * The result stays in m_Ranks as the starting order of the next call.
 */
#include "mesh/RadixSorter.h"

#include <cstring>
#include <new>
#include <utility>

RadixSorter::~RadixSorter() {
    delete[] m_Ranks;
    delete[] m_Ranks2;
}

// Growing drops the old order, since the new arrays start at 0, 1, 2 again. On failure both are
// null and the capacity is 0, so a later call tries again.
bool RadixSorter::Reserve(UInt32 count) {
    if (count <= m_Capacity && m_Ranks)
        return true;
    delete[] m_Ranks;
    delete[] m_Ranks2;
    m_Ranks = new (std::nothrow) UInt32[count ? count : 1];
    m_Ranks2 = new (std::nothrow) UInt32[count ? count : 1];
    if (!m_Ranks || !m_Ranks2) {
        delete[] m_Ranks;
        delete[] m_Ranks2;
        m_Ranks = m_Ranks2 = nullptr;
        m_Capacity = 0;
        return false;
    }
    m_Capacity = count;
    ResetIndices();
    return true;
}

RadixSorter& RadixSorter::ResetIndices() {
    for (UInt32 i = 0; i < m_Capacity; ++i)
        m_Ranks[i] = i;
    return *this;
}

RadixSorter& RadixSorter::Sort(const UInt32* values, UInt32 count, bool signedValues) {
    if (!Reserve(count) || count == 0)
        return *this;

    // Histograms of the four bytes, and whether the current order already sorts the keys.
    std::memset(m_Histogram, 0, sizeof(m_Histogram));
    bool sorted = true;
    // The first count ranks must be a permutation of 0 to count - 1, because they index values
    // here. After a longer sort that takes a ResetIndices first.
    UInt32 previous = values[m_Ranks[0]];
    for (UInt32 i = 0; i < count; ++i) {
        const UInt32 v = values[m_Ranks[i]];
        if (sorted && i > 0) {
            const bool less = signedValues ? static_cast<SInt32>(v) < static_cast<SInt32>(previous)
                                           : v < previous;
            if (less)
                sorted = false;
        }
        previous = v;
        ++m_Histogram[0 * 256 + (v & 0xFF)];
        ++m_Histogram[1 * 256 + ((v >> 8) & 0xFF)];
        ++m_Histogram[2 * 256 + ((v >> 16) & 0xFF)];
        ++m_Histogram[3 * 256 + (v >> 24)];
    }
    if (sorted)
        return *this;

    for (int pass = 0; pass < 4; ++pass) {
        const UInt32* histogram = m_Histogram + pass * 256;
        const int shift = pass * 8;
        // A byte that all keys share orders nothing.
        if (histogram[(values[0] >> shift) & 0xFF] == count)
            continue;
        // For the keys -1 and 5 the top bytes are 255 and 0: m_Offset[255] is 0 and m_Offset[0] is
        // 0 + 1, so -1 lands ahead of 5.
        if (pass == 3 && signedValues) {
            // The negative keys (top byte 128 to 255) come first.
            m_Offset[128] = 0;
            for (int b = 129; b < 256; ++b)
                m_Offset[b] = m_Offset[b - 1] + histogram[b - 1];
            m_Offset[0] = m_Offset[255] + histogram[255];
            for (int b = 1; b < 128; ++b)
                m_Offset[b] = m_Offset[b - 1] + histogram[b - 1];
        } else {
            m_Offset[0] = 0;
            for (int b = 1; b < 256; ++b)
                m_Offset[b] = m_Offset[b - 1] + histogram[b - 1];
        }
        // Reading the ranks in order and raising the offset after each write keeps equal bytes in
        // their earlier order, which the later passes depend on.
        for (UInt32 i = 0; i < count; ++i) {
            const UInt32 id = m_Ranks[i];
            m_Ranks2[m_Offset[(values[id] >> shift) & 0xFF]++] = id;
        }
        std::swap(m_Ranks, m_Ranks2);
    }
    return *this;
}
