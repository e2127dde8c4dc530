#pragma once
// A stable least-significant-byte-first radix sort of 32-bit keys that sorts an order of
// indices, not the keys. Each call starts from the order the previous call left, so a sort by
// several keys is one call per key, least important key first. A new sequence of keys starts
// from ResetIndices.
#include "core/Types.h"

class RadixSorter {
public:
    RadixSorter() = default;
    ~RadixSorter();
    RadixSorter(const RadixSorter&) = delete;
    RadixSorter& operator=(const RadixSorter&) = delete;

    // Orders the first count ranks by the values they index, stable; signedValues compares the
    // keys as SInt32. When count exceeds the ranks held, they are made anew as 0, 1, 2, ...
    // Without memory for them GetRanks gives null.
    RadixSorter& Sort(const UInt32* values, UInt32 count, bool signedValues = false);
    // The current order: indices into the values of the last Sort.
    const UInt32* GetRanks() const { return m_Ranks; }
    // The ranks become 0, 1, 2, ... again.
    RadixSorter& ResetIndices();

private:
    bool Reserve(UInt32 count);

    UInt32* m_Ranks = nullptr;
    UInt32* m_Ranks2 = nullptr;
    UInt32 m_Capacity = 0;
    UInt32 m_Histogram[4 * 256];
    UInt32 m_Offset[256];
};
