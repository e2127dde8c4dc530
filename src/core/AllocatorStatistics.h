#pragma once
// Statistics helpers of the memory reports.

// Per-heap byte counters summed by DumpAllocatorStatistics.
struct HeapInfo {
    unsigned long allocated;
    unsigned long peak;
};

// A statistics record of one allocator; records form a process-wide chain.
struct AllocatorStatistics {
    const char* heapName;
    unsigned long allocated;
    unsigned long peak;
    unsigned long framePeak; // cleared by each report
    AllocatorStatistics* next;
};

// Sums the counters of every allocator in the chain per heap name and clears the per-report
// counter. The player has no allocator in the chain, so it changes nothing and prints nothing.
void DumpAllocatorStatistics();
// Adds a record to the chain.
void RegisterAllocatorStatistics(AllocatorStatistics* record);

// Writes value in decimal with ',' between groups of three digits; returns the bytes written,
// the terminating NUL included.
int FormatNumber(char* buffer, int value);

// Start-up passes false; nothing consults it.
void AllowPermanentDeallocate(bool allow);
bool IsPermanentDeallocateAllowed();
