/*
 * Tests a TLSF heap that lives inside one 4 MB block from malloc. The fixture builds a new pool
 * for each test, and the tests allocate, resize and free in it. They then judge the heap from
 * outside: Walk adds up the blocks the heap reports through the Sum callback, and tlsf_check
 * returns 0 while the heap's own structures agree. The last test runs thousands of random
 * operations beside a map of the blocks that should be live and compares the two.
 */
#include <sdk/tlsf.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace {

// What the model knows of a live block: the size that was asked for, which may be less than the
// block's real size, and the byte that fills it.
struct Live {
    size_t size;
    unsigned char fill;
};

struct WalkSums {
    size_t usedBytes = 0, freeBytes = 0;
    int used = 0, free = 0;
    uintptr_t last = 0;
    bool ordered = true;
};

// Called by the heap walk once per block. Addresses must strictly rise; last starts at 0, so the
// first block passes.
void Sum(void* p, size_t size, int used, void* user) {
    WalkSums* s = static_cast<WalkSums*>(user);
    uintptr_t at = reinterpret_cast<uintptr_t>(p);
    if (at <= s->last)
        s->ordered = false;
    s->last = at;
    if (used) {
        s->usedBytes += size;
        ++s->used;
    } else {
        s->freeBytes += size;
        ++s->free;
    }
}

class TlsfPool : public ::testing::Test {
protected:
    static constexpr size_t kBytes = 4 << 20;
    void SetUp() override {
        m_Memory = std::malloc(kBytes);
        m_Pool = tlsf_create(m_Memory, kBytes);
        ASSERT_NE(m_Pool, nullptr);
    }
    // The pool's own data lies in this memory, so freeing it ends the pool as well.
    void TearDown() override { std::free(m_Memory); }

    WalkSums Walk() {
        WalkSums s;
        tlsf_walk_heap(m_Pool, Sum, &s);
        return s;
    }

    void* m_Memory = nullptr;
    tlsf_t m_Pool = nullptr;
};

TEST_F(TlsfPool, FreshPoolIsOneFreeBlockOfSizeMinusOverhead) {
    WalkSums s = Walk();
    EXPECT_EQ(s.used, 0);
    EXPECT_EQ(s.free, 1);
    EXPECT_EQ(s.freeBytes, kBytes - tlsf_overhead());
}

TEST_F(TlsfPool, RefusesZeroHugeAndBadAlignment) {
    EXPECT_EQ(tlsf_malloc(m_Pool, 0), nullptr);
    // The pool's overhead comes out of the same bytes, so a request for the full size can never
    // fit. In the next call, 24 is refused because it is not a power of two.
    EXPECT_EQ(tlsf_malloc(m_Pool, kBytes), nullptr);
    EXPECT_EQ(tlsf_memalign(m_Pool, 24, 100), nullptr);
    EXPECT_EQ(tlsf_check(m_Pool), 0);
    char tiny[16];
    EXPECT_EQ(tlsf_create(tiny, sizeof(tiny)), nullptr);
}

TEST_F(TlsfPool, ExhaustionReturnsNullAndRecovers) {
    std::vector<void*> blocks;
    while (void* p = tlsf_malloc(m_Pool, 64 * 1024))
        blocks.push_back(p);
    // 4 MB holds 64 pieces of 64 KB before any overhead, so 50 leaves a margin without fixing the
    // exact count.
    EXPECT_GT(blocks.size(), 50u);
    EXPECT_EQ(tlsf_malloc(m_Pool, 64 * 1024), nullptr);
    for (void* p : blocks)
        tlsf_free(m_Pool, p);
    WalkSums s = Walk();
    EXPECT_EQ(s.free, 1); // everything merged back
    EXPECT_EQ(tlsf_check(m_Pool), 0);
}

TEST_F(TlsfPool, ReallocKeepsContentsAndFailureKeepsBlock) {
    unsigned char* p = static_cast<unsigned char*>(tlsf_malloc(m_Pool, 100));
    for (int i = 0; i < 100; ++i)
        p[i] = static_cast<unsigned char>(i);
    void* blocker = tlsf_malloc(m_Pool, 16); // forces a move when growing
    unsigned char* q = static_cast<unsigned char*>(tlsf_realloc(m_Pool, p, 5000));
    ASSERT_NE(q, nullptr);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(q[i], i);
    // A refused resize returns null and leaves the old block valid, so q must not be overwritten
    // with the result.
    EXPECT_EQ(tlsf_realloc(m_Pool, q, kBytes), nullptr);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(q[i], i); // untouched after the refusal
    unsigned char* r = static_cast<unsigned char*>(tlsf_realloc(m_Pool, q, 40)); // shrink in place
    EXPECT_EQ(r, q);
    EXPECT_GE(tlsf_block_size(r), 40u);
    EXPECT_LT(tlsf_block_size(r), 5000u);
    EXPECT_EQ(tlsf_realloc(m_Pool, r, 0), nullptr); // frees
    tlsf_free(m_Pool, blocker);
    EXPECT_EQ(Walk().used, 0);
    EXPECT_EQ(tlsf_check(m_Pool), 0);
}

// Random operations against a model of the live blocks: no overlap, alignment kept, contents
// kept, invariants and walk totals consistent after every step.
TEST_F(TlsfPool, RandomOperationsAgreeWithModel) {
    // The fixed seed gives the same operations on each run, so a failing step number can be
    // reproduced.
    std::mt19937 rng(1234);
    std::map<uintptr_t, Live> live;
    // Picks the magnitude first and then the size, so small blocks are common and large ones still
    // occur: 0 bits gives 1 byte, 15 bits gives 1 to 32768.
    auto sizeOf = [&]() -> size_t {
        int bits = static_cast<int>(rng() % 16);
        return 1 + rng() % (size_t(1) << bits);
    };
    auto fill = [](void* p, const Live& l) { std::memset(p, l.fill, l.size); };
    auto verify = [](const void* p, const Live& l) {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < l.size; ++i)
            if (b[i] != l.fill)
                return false;
        return true;
    };
    // The live blocks don't overlap each other, so only the two neighbours matter: the next one
    // must not start before the new block ends, and the one at or before the new address must end
    // by it. For a new block at 100 of size 50, a neighbour at 140 overlaps and one at 150
    // doesn't.
    auto overlaps = [&](uintptr_t at, size_t size) {
        auto it = live.upper_bound(at);
        if (it != live.end() && it->first < at + size)
            return true;
        if (it != live.begin()) {
            --it;
            if (it->first + tlsf_block_size(reinterpret_cast<void*>(it->first)) > at)
                return true;
        }
        return false;
    };

    for (int step = 0; step < 20000; ++step) {
        unsigned op = rng() % 10;
        // Of the ten values, 0 to 2 allocate, 3 allocates with an alignment of 16 to 2048, 4 to 6
        // free and 7 to 9 resize. With nothing live, every value allocates.
        if (op < 4 || live.empty()) {
            size_t size = sizeOf();
            size_t align = op == 3 ? size_t(16) << (rng() % 8) : 0;
            void* p = align ? tlsf_memalign(m_Pool, align, size) : tlsf_malloc(m_Pool, size);
            if (!p)
                continue;
            uintptr_t at = reinterpret_cast<uintptr_t>(p);
            ASSERT_EQ(at % (align ? align : 8), 0u);
            ASSERT_GE(tlsf_block_size(p), size);
            ASSERT_FALSE(overlaps(at, tlsf_block_size(p)));
            Live l{size, static_cast<unsigned char>(rng())};
            fill(p, l);
            live[at] = l;
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            void* p = reinterpret_cast<void*>(it->first);
            ASSERT_TRUE(verify(p, it->second)) << "step " << step;
            Live l = it->second;
            // Taken out of the model before the call, or a block resized in place would seem to
            // overlap itself.
            live.erase(it);
            if (op < 7) {
                tlsf_free(m_Pool, p);
            } else {
                size_t size = sizeOf();
                void* q = tlsf_realloc(m_Pool, p, size);
                if (!q) {
                    // The refused resize left the block alive with its old contents, so it goes
                    // back into the model unchanged.
                    live[reinterpret_cast<uintptr_t>(p)] = l;
                    continue;
                }
                // Only the smaller of the two sizes is sure to survive: from 100 to 40 or from 40
                // to 100, 40 bytes are checked.
                Live kept{l.size < size ? l.size : size, l.fill};
                ASSERT_TRUE(verify(q, kept));
                ASSERT_FALSE(overlaps(reinterpret_cast<uintptr_t>(q), tlsf_block_size(q)));
                Live nl{size, static_cast<unsigned char>(rng())};
                fill(q, nl);
                live[reinterpret_cast<uintptr_t>(q)] = nl;
            }
        }
        if (step % 97 == 0) {
            ASSERT_EQ(tlsf_check(m_Pool), 0) << "step " << step;
            WalkSums s = Walk();
            ASSERT_TRUE(s.ordered);
            ASSERT_EQ(static_cast<size_t>(s.used), live.size());
            // Every byte of the pool is a header, a used payload or a free payload.
            size_t headers = static_cast<size_t>(s.used + s.free) * tlsf_alloc_overhead();
            // A fresh pool is one free block of kBytes - tlsf_overhead(), and its single header is
            // the extra term on the right. Splitting a block turns payload into one more header
            // and merging gives it back, so the sum stays the same.
            ASSERT_EQ(s.usedBytes + s.freeBytes + headers,
                      kBytes - tlsf_overhead() + tlsf_alloc_overhead());
        }
    }
    for (auto& [at, l] : live) {
        ASSERT_TRUE(verify(reinterpret_cast<void*>(at), l));
        tlsf_free(m_Pool, reinterpret_cast<void*>(at));
    }
    // With every block freed, all neighbours must have merged into a single free block again.
    EXPECT_EQ(Walk().free, 1);
    EXPECT_EQ(tlsf_check(m_Pool), 0);
}

} // namespace
