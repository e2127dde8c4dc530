/*
 * Checks the fixed-size block pool, the labelled container allocator built for two heaps, and the
 * digit grouping used for statistics. The pool tests follow the bubble, live and peak counts
 * through growth, reuse and refusal. The allocator tests look at the address a vector receives to
 * tell which heap served it, and at the failure a container sees when a label's heap cannot serve
 * it.
 */
#include "core/Allocator.h"
#include "core/AllocatorStatistics.h"
#include "core/MemoryPool.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

namespace {

TEST(MemoryPool, GrowsByLargerBubblesAndReusesLastFreedFirst) {
    // The request for 2-byte blocks is raised to 4. Bubbles of 256 and 512 blocks hold 768
    // together, so the 769th allocation needs a third.
    MemoryPool pool(2, 256, "test");
    EXPECT_EQ(pool.GetBlockSize(), 4u);
    std::vector<void*> blocks;
    for (int i = 0; i < 256; ++i)
        blocks.push_back(pool.Allocate());
    EXPECT_EQ(pool.GetBubbleCount(), 1u);
    blocks.push_back(pool.Allocate()); // 257th: second bubble of 512
    EXPECT_EQ(pool.GetBubbleCount(), 2u);
    while (blocks.size() < 768)
        blocks.push_back(pool.Allocate());
    EXPECT_EQ(pool.GetBubbleCount(), 2u);
    blocks.push_back(pool.Allocate()); // 769th: third bubble of 768
    EXPECT_EQ(pool.GetBubbleCount(), 3u);
    EXPECT_EQ(pool.GetLiveCount(), 769);

    void* a = blocks[10];
    void* b = blocks[20];
    // Freed blocks come back in reverse order: b was freed last and is handed out first.
    pool.Deallocate(a);
    pool.Deallocate(b);
    EXPECT_EQ(pool.Allocate(), b);
    EXPECT_EQ(pool.Allocate(), a);
    EXPECT_EQ(pool.GetPeakCount(), 769);
    pool.DeallocateAll();
    EXPECT_EQ(pool.GetLiveCount(), 0);
    EXPECT_EQ(pool.GetPeakCount(), 769);
}

TEST(MemoryPool, RefusesOversizedRequests) {
    testsupport::LogCapture log;
    MemoryPool pool(24, 256, "test");
    EXPECT_NE(pool.Allocate(24), nullptr);
    EXPECT_EQ(pool.Allocate(25), nullptr);
    EXPECT_EQ(log.All(), "requested larger amount than block size! (Filename: MemoryPool Line: 76)\n");
    EXPECT_EQ(pool.GetLiveCount(), 1);
    pool.Deallocate(nullptr);
    EXPECT_EQ(pool.GetLiveCount(), 1);
}

TEST(MemoryPool, ContainerAdaptorSharesOnePoolPerNodeSize) {
    std::map<int, int, std::less<int>, memory_pool<std::pair<const int, int>>> m;
    for (int i = 0; i < 10; ++i)
        m[i] = i;
    EXPECT_EQ(m.size(), 10u);
    m.clear();
}

bool InMem1(const void* p) {
    // The range spans 0x01800000 bytes, the 24 MiB of MEM1 as the CPU addresses it.
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return a >= 0x80000000u && a < 0x81800000u;
}

template <class Label, int Align> void CheckLabel(bool mem1, const char* name) {
    std::vector<int, Allocator<int, Label, Align>> v(100, 7);
    EXPECT_EQ(InMem1(v.data()), mem1) << name;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(v.data()) % Align, 0u) << name;
}

TEST(Allocator, LabelsChooseTheirHeaps) {
    CheckLabel<AllocId::GeometryTemp, 4>(true, "GeometryTemp");
    CheckLabel<AllocId::SerializationTemp, 4>(true, "SerializationTemp");
    CheckLabel<AllocId::IOTemp, 32>(true, "IOTemp");
    CheckLabel<AllocId::Geometry, 32>(false, "Geometry");
    CheckLabel<AllocId::Animation, 8>(false, "Animation");
    CheckLabel<AllocId::EngineComponentsSmall, 8>(false, "EngineComponentsSmall");
    CheckLabel<AllocId::SerializationTypeTrees, 4>(false, "SerializationTypeTrees");
    CheckLabel<AllocId::Particles, 32>(false, "Particles");
    CheckLabel<AllocId::TextAsset, 4>(false, "TextAsset");
}

TEST(Allocator, ExhaustedLabelFailsTheContainerNotTheProcess) {
    std::vector<char, Allocator<char, AllocId::IOTemp, 32>> v;
    // 100 MiB is more than all of MEM1, which serves IOTemp, so the request cannot succeed.
    EXPECT_THROW(v.resize(100u << 20), std::bad_alloc);
}

TEST(AllocatorStatistics, FormatNumberGroupsDigits) {
    // The returned size counts the terminating zero: "1,000" has five characters and gives 6. The
    // smallest int is included because its negation does not fit an int.
    struct Case {
        int value;
        const char* text;
        int bytes;
    } cases[] = {{0, "0", 2},        {999, "999", 4},           {1000, "1,000", 6},
                 {-1000, "-1,000", 7}, {1234567, "1,234,567", 10}, {-2147483647 - 1, "-2,147,483,648", 15}};
    for (const Case& c : cases) {
        char buf[32];
        EXPECT_EQ(FormatNumber(buf, c.value), c.bytes) << c.text;
        EXPECT_STREQ(buf, c.text);
    }
}

} // namespace
