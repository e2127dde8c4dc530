/*
 * Links allocator records into one chain, newest first, and walks it to total their counters per
 * heap name. A separate formatter writes grouped decimals. The chain has no locking.
 */
#include "core/AllocatorStatistics.h"

#include <cstring>

namespace {
AllocatorStatistics* s_allocatorChain;
bool s_allowPermanentDeallocate = true;

struct NamedHeapInfo {
    const char* name;
    HeapInfo info;
};
} // namespace

void RegisterAllocatorStatistics(AllocatorStatistics* record) {
    // The record itself is linked, so it must outlive the chain and be registered once; relinking
    // the head would make the walk endless.
    record->next = s_allocatorChain;
    s_allocatorChain = record;
}

void DumpAllocatorStatistics() {
    NamedHeapInfo heaps[8];
    int heapCount = 0;
    for (AllocatorStatistics* a = s_allocatorChain; a; a = a->next) {
        int i = 0;
        while (i < heapCount && std::strcmp(heaps[i].name, a->heapName) != 0)
            ++i;
        if (i == heapCount) {
            // A ninth distinct name has no slot: its record is skipped, framePeak uncleared.
            if (heapCount == 8)
                continue;
            heaps[heapCount++] = NamedHeapInfo{a->heapName, HeapInfo{0, 0}};
        }
        heaps[i].info.allocated += a->allocated;
        heaps[i].info.peak += a->peak;
        a->framePeak = 0;
    }
}

int FormatNumber(char* buffer, int value) {
    char* out = buffer;
    // Work on the magnitude as unsigned so the most negative value is handled too.
    unsigned int magnitude = static_cast<unsigned int>(value);
    if (value < 0) {
        *out++ = '-';
        magnitude = 0u - magnitude;
    }
    char digits[16];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    // Digits are stored lowest first, so i is the number still to come: 1234567 gets commas at i =
    // 6 and 3, and 10 is returned.
    for (int i = count - 1; i >= 0; --i) {
        *out++ = digits[i];
        if (i > 0 && i % 3 == 0)
            *out++ = ',';
    }
    *out++ = 0;
    return static_cast<int>(out - buffer);
}

void AllowPermanentDeallocate(bool allow) { s_allowPermanentDeallocate = allow; }
bool IsPermanentDeallocateAllowed() { return s_allowPermanentDeallocate; }
