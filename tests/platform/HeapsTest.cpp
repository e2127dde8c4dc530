/*
 * Exercises the MEM1 and MEM2 heaps: when they come up, which addresses they serve, how their byte
 * and block counters move, and what happens when they run out. The tests share the process-wide
 * heaps, so they compare counters with values read just before and release the blocks they take. A
 * static object allocates before main to show that the heaps start on first use. The save area, a
 * block at a restricted place in MEM1, is checked both as found at start-up and by searching
 * again.
 */
#include "platform/wii/WiiMemory.h"

#include <sdk/os.h>
#include <sdk/sdkctl.h>
#include <sdk/tlsf.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The range is half open and spans 0x01800000 bytes, which is 24 MB.
bool InMem1(const void* p) {
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return a >= 0x80000000u && a < 0x81800000u;
}
// Spans 0x04000000 bytes, which is 64 MB, with the end address excluded.
bool InMem2(const void* p) {
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return a >= 0x90000000u && a < 0x94000000u;
}

// Allocates during static initialisation, before main and before any test runs.
struct EarlyAllocation {
    EarlyAllocation() {
        block = new int[16];
        // Both values are read after the allocation, so they record the state it left behind and
        // not the state before it.
        heapsUpAfter = wii::AreMemoryHeapsInitialized();
        saveRegionAfter = wii::g_saveRegionPtr;
    }
    int* block;
    bool heapsUpAfter;
    void* saveRegionAfter;
};
EarlyAllocation s_early;

TEST(Heaps, AllocationBeforeMainBringsTheHeapsUpOnce) {
    EXPECT_TRUE(s_early.heapsUpAfter);
    EXPECT_TRUE(InMem2(s_early.block));
    unsigned long mem1 = wii::GetMem1Allocated();
    unsigned long mem2 = wii::GetMem2Allocated();
    wii::InitMemoryHeaps(); // what main does: nothing now
    // A second real initialisation would search for another save area and shift the counters, so
    // unchanged values show that the call did nothing.
    EXPECT_EQ(wii::g_saveRegionPtr, s_early.saveRegionAfter);
    EXPECT_EQ(wii::GetMem1Allocated(), mem1);
    EXPECT_EQ(wii::GetMem2Allocated(), mem2);
}

TEST(Heaps, PoolsCoverTheArenas) {
    EXPECT_GT(wii::GetMem1Total(), 23u << 20);
    EXPECT_LT(wii::GetMem1Total(), 24u << 20);
    EXPECT_GT(wii::GetMem2Total(), 62u << 20);
    EXPECT_LT(wii::GetMem2Total(), 64u << 20);
    // Nothing is left in the arenas for the platform to hand out.
    EXPECT_EQ(OSGetMEM1ArenaLo(), OSGetMEM1ArenaHi());
    EXPECT_EQ(OSGetMEM2ArenaLo(), OSGetMEM2ArenaHi());
}

TEST(Heaps, SaveAreaIsOneBlockInsideItsWindow) {
    uintptr_t at = reinterpret_cast<uintptr_t>(wii::g_saveRegionPtr);
    EXPECT_GT(at, 0x806fffffu);
    // A block of 0x8000 bytes starting at this highest allowed address ends at 0x81200000.
    EXPECT_LE(at, 0x811f8000u);
    EXPECT_EQ(at % 32, 0u);
    // A second search behaves the same: one more block, all skipped ones freed again.
    unsigned long before = wii::GetMem1Allocated();
    void* again = wii::FindSaveArea();
    ASSERT_NE(again, nullptr);
    uintptr_t a2 = reinterpret_cast<uintptr_t>(again);
    EXPECT_GT(a2, 0x806fffffu);
    EXPECT_LE(a2, 0x811f8000u);
    // Compared with the size of the one block returned: a block that the search skipped and did
    // not free would make the difference larger.
    EXPECT_EQ(wii::GetMem1Allocated() - before, tlsf_block_size(again));
    wii::FreeMem1(again);
    EXPECT_EQ(wii::GetMem1Allocated(), before);
}

TEST(Heaps, SaveAreaSearchStopsWhenMem1RunsOut) {
    // Fill MEM1 except the save block, so no block in the window can be had.
    std::vector<void*> hog;
    // The large blocks use up most of MEM1 quickly, and the 16 KB ones then fill the gaps that are
    // too small for 1 MB. The vector's own storage comes from the global new, and so from MEM2,
    // and does not disturb the filling.
    while (void* p = wii::AllocMem1(1 << 20, -4))
        hog.push_back(p);
    while (void* p = wii::AllocMem1(16 << 10, -4))
        hog.push_back(p);
    sdkctl_clear_os_log();
    EXPECT_EQ(wii::FindSaveArea(), nullptr);
    // The heap is shared, so keeping these blocks would leave later tests without MEM1.
    for (void* p : hog)
        wii::FreeMem1(p);
}

TEST(Heaps, LargestFreeBlockReportsMem1ForEveryHeapButTwo) {
    unsigned long mem1 = wii::GetLargestFreeBlock(1);
    unsigned long mem2 = wii::GetLargestFreeBlock(2);
    // The two bounds do not overlap, so a result for the wrong heap cannot pass as the right one
    // in the loop below.
    EXPECT_LT(mem1, 24u << 20);
    EXPECT_GT(mem2, 32u << 20);
    for (int heap : {0, 1, 7, -1, 3})
        EXPECT_EQ(wii::GetLargestFreeBlock(heap), mem1) << heap;
}

TEST(Heaps, CountersFollowBlockSizes) {
    unsigned long before = wii::GetMem2Allocated();
    void* p = wii::AllocMem2(1000, -4);
    ASSERT_NE(p, nullptr);
    // The counter follows the size of the block, which may be larger than the 1000 bytes asked
    // for.
    EXPECT_EQ(wii::GetMem2Allocated() - before, tlsf_block_size(p));
    void* q = wii::ReallocMem2(p, 50000, -4);
    ASSERT_NE(q, nullptr);
    // The old block must have been taken off the counter as the new one was added; otherwise the
    // difference would be the sum of both sizes.
    EXPECT_EQ(wii::GetMem2Allocated() - before, tlsf_block_size(q));
    void* aligned = wii::ReallocMem2(q, 60000, -256);
    ASSERT_NE(aligned, nullptr);
    // The alignment was passed as -256, and the address is expected to be a multiple of 256.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 256, 0u);
    EXPECT_EQ(wii::GetMem2Allocated() - before, tlsf_block_size(aligned));
    wii::FreeMem2(aligned);
    EXPECT_EQ(wii::GetMem2Allocated(), before);
    wii::FreeMem2(nullptr);
    EXPECT_EQ(wii::GetMem2Allocated(), before);
    // Reallocating null acts as a plain allocation, and reallocating to size 0 acts as a free that
    // returns null.
    void* fromNull = wii::ReallocMem1(nullptr, 64, -4);
    EXPECT_TRUE(InMem1(fromNull));
    EXPECT_EQ(wii::ReallocMem1(fromNull, 0, -4), nullptr); // released
}

// Every block handed out counts once, reallocations included; freeing, refusals and failures
// count nothing. The global new comes from MEM2.
TEST(Heaps, AllocationCountsCountEveryBlockHandedOut) {
    const unsigned long mem1 = wii::GetMem1AllocationCount();
    const unsigned long mem2 = wii::GetMem2AllocationCount();
    void* p = wii::AllocMem2(100, -4);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(wii::GetMem2AllocationCount() - mem2, 1u);
    p = wii::ReallocMem2(p, 40000, -32);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(wii::GetMem2AllocationCount() - mem2, 2u);
    wii::FreeMem2(p);
    EXPECT_EQ(wii::AllocMem2(0, -4), nullptr);
    EXPECT_EQ(wii::AllocMem2(200u << 20, -4), nullptr);
    // Still 2: the first allocation and the reallocation. The free does not lower the count, and
    // neither the zero-size request nor the 200 MB one, larger than all of MEM2, raises it.
    EXPECT_EQ(wii::GetMem2AllocationCount() - mem2, 2u);
    int* value = new int(5);
    EXPECT_EQ(wii::GetMem2AllocationCount() - mem2, 3u);
    delete value;

    void* q = wii::ReallocMem1(nullptr, 64, -4);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(wii::ReallocMem1(q, 0, -4), nullptr); // released, not counted
    // Only the allocation from null counts here, and MEM2 stays at 3 because each heap has its own
    // count.
    EXPECT_EQ(wii::GetMem1AllocationCount() - mem1, 1u);
    EXPECT_EQ(wii::GetMem2AllocationCount() - mem2, 3u);
}

TEST(Heaps, ExhaustedHeapReturnsNullAndReports) {
    // Clearing the log first ties the message found below to this one request.
    sdkctl_clear_os_log();
    unsigned long before = wii::GetMem1Allocated();
    EXPECT_EQ(wii::AllocMem1(100u << 20, -4), nullptr);
    EXPECT_NE(std::string(sdkctl_os_log()).find("from mem1"), std::string::npos);
    EXPECT_EQ(wii::GetMem1Allocated(), before);

    void* p = wii::AllocMem2(100, -4);
    sdkctl_clear_os_log();
    // The failed call leaves the old block with the caller, so p is not overwritten with the null
    // result and is still freed below.
    EXPECT_EQ(wii::ReallocMem2(p, 200u << 20, -4), nullptr);
    EXPECT_NE(std::string(sdkctl_os_log()).find("from mem2"), std::string::npos);
    EXPECT_NE(tlsf_block_size(p), 0u); // still allocated
    wii::FreeMem2(p);

    sdkctl_clear_os_log();
    EXPECT_EQ(wii::AllocMem2(0, -4), nullptr); // refused silently
    EXPECT_STREQ(sdkctl_os_log(), "");

    // The global new returns null instead of throwing.
    char* big = new char[200u << 20];
    EXPECT_EQ(big, nullptr);
    // An empty array is still a block of its own.
    char* empty = new char[0];
    char* other = new char[0];
    EXPECT_NE(empty, nullptr);
    EXPECT_NE(empty, other);
    delete[] empty;
    delete[] other;
}

TEST(Heaps, RuntimeMemoryEntryPointsRouteToTheirHeaps) {
    struct Case {
        const char* name;
        void* block;
        bool mem1;
        unsigned alignment;
        bool zeroed;
        void (*release)(void*);
    };
    // Dirty the heaps first so zero-filling is observable.
    void* dirty1 = wii::AllocMem1(4096, -4);
    void* dirty2 = wii::AllocMem2(4096, -4);
    // Freed memory can be handed out again with its old contents, so a block that should be zeroed
    // but is not may show 0xEE.
    std::memset(dirty1, 0xEE, 4096);
    std::memset(dirty2, 0xEE, 4096);
    wii::FreeMem1(dirty1);
    wii::FreeMem2(dirty2);

    // Filling the table makes the allocations, so it has to come after the dirtied blocks are
    // freed. Each row pairs a block with the function that releases it.
    Case cases[] = {
        {"wii_g_malloc", wii_g_malloc(100), true, 8, false, wii_g_free},
        {"wii_g_calloc", wii_g_calloc(10, 10), true, 8, true, wii_g_free},
        {"wii_g_realloc", wii_g_realloc(nullptr, 100), true, 8, false, wii_g_free},
        {"wii_g_malloc_image", wii_g_malloc_image(100), false, 8, false, wii_g_free_image},
        {"wii_g_malloc0_handles", wii_g_malloc0_handles(100), false, 32, true, wii_g_free_image},
        {"wii_g_malloc_code", wii_g_malloc_code(100), true, 8, false, wii_g_free_code},
        {"rvl_get_memory", rvl_get_memory(100, 64), false, 64, false, wii::FreeMem2},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.block, nullptr) << c.name;
        EXPECT_EQ(c.mem1 ? InMem1(c.block) : InMem2(c.block), true) << c.name;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(c.block) % c.alignment, 0u) << c.name;
        if (c.zeroed) {
            const unsigned char* b = static_cast<const unsigned char*>(c.block);
            for (int i = 0; i < 100; ++i)
                ASSERT_EQ(b[i], 0) << c.name;
        }
        c.release(c.block);
    }
    // 0x10000 times 0x10000 is 2^32, one more than a 32-bit size can hold.
    EXPECT_EQ(wii_g_calloc(0x10000, 0x10000), nullptr); // count times size overflows
    EXPECT_TRUE(wii::IsGCMem2());
}

TEST(Heaps, ZeroCopy32CopiesWholeLinesAndTheRest) {
    alignas(32) unsigned char src[100], dst[100];
    for (int i = 0; i < 100; ++i) {
        // Values run from 1 to 100, so a copied byte always differs from the zeros in the
        // destination.
        src[i] = static_cast<unsigned char>(i + 1);
        dst[i] = 0;
    }
    // 70 bytes are two lines of 32 and a rest of 6; byte 70 must stay 0, so the rest may not be
    // rounded up to a full line.
    wii::ZeroCopy32(dst, src, 70);
    for (int i = 0; i < 70; ++i)
        ASSERT_EQ(dst[i], i + 1);
    EXPECT_EQ(dst[70], 0);
}

} // namespace
