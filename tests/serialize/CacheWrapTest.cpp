/*
 * Drives the CacheWrap cursor over cachers held in memory and checks the bytes it delivers, where
 * it stops, what it logs and whether its block locks are given back. A test binds a cursor to a
 * cacher with Init, moves it with reads, writes or alignment, and calls End, which returns the
 * final position and releases the block still held. Lock counts are therefore compared with zero
 * only after End. RecordingCacher serves the tests about which requests reach the cacher;
 * MemoryCacher serves those about the data itself, including writes.
 */
#include "serialize/CacheWrap.h"
#include "serialize/MemoryCacher.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <utility>
#include <vector>

namespace {

// A cache over a byte vector with any block size that records what the cursor asks of it and
// fails the test on any request outside the data.
class RecordingCacher : public CacheBase {
public:
    // Position p holds (p + 1) mod 256: position 0 gives 1, position 254 gives 255 and position
    // 255 wraps to 0.
    RecordingCacher(int length, int blockSize) : m_Data(static_cast<size_t>(length)), m_BlockSize(blockSize) {
        std::iota(m_Data.begin(), m_Data.end(), static_cast<unsigned char>(1));
    }
    // Each lock overwrites m_Memory, so pointers from an earlier lock must not be used after the
    // next one. The last block may be short: with 600 bytes in blocks of 256, block 2 spans 512 to
    // 599 and gives 88 bytes, with no spare capacity behind them.
    bool LockCacheBlock(int block, unsigned char** begin, unsigned char** end,
                        unsigned char** capacityEnd, bool) override {
        EXPECT_GE(block, 0);
        locks.push_back(block);
        const size_t start = static_cast<size_t>(block) * m_BlockSize;
        EXPECT_LT(start, m_Data.size()) << "a reader locks only blocks with data";
        m_Memory.assign(m_Data.begin() + static_cast<long>(start),
                        m_Data.begin() + static_cast<long>(std::min(start + m_BlockSize, m_Data.size())));
        *begin = m_Memory.data();
        *end = *capacityEnd = m_Memory.data() + m_Memory.size();
        ++lockCount;
        return true;
    }
    // The block number is ignored, so lockCount shows only that locks and unlocks balance, not
    // that the right block was released.
    void UnlockCacheBlock(int) override { --lockCount; }
    void Resize(int) override {}
    int GetFileLength() const override { return static_cast<int>(m_Data.size()); }
    int GetPhysicalFileLength() const override { return GetFileLength(); }
    // The request is recorded before its range is checked, so a bad one still shows up in
    // directReads.
    bool DirectRead(void* buffer, int position, int size) override {
        directReads.push_back({position, size});
        EXPECT_GE(position, 0);
        EXPECT_LE(position + size, GetFileLength());
        std::memcpy(buffer, m_Data.data() + position, static_cast<size_t>(size));
        return true;
    }
    bool DirectWrite(const void*, int, int) override { return false; }
    int GetCacheSize() const override { return m_BlockSize; }
    std::string GetPathName() const override { return "recorded"; }

    unsigned char At(int position) const { return m_Data[static_cast<size_t>(position)]; }

    std::vector<int> locks;
    std::vector<std::pair<int, int>> directReads;
    int lockCount = 0;

private:
    std::vector<unsigned char> m_Data;
    std::vector<unsigned char> m_Memory; // the one block the cursor holds
    int m_BlockSize;
};

// The step of 7 is odd, so any 256 neighbouring bytes all differ and a read from a slightly wrong
// position shows. The cast wraps the value: index 36 gives 255 and index 37 gives 262 - 256 = 6.
std::vector<unsigned char> Bytes(int n) {
    std::vector<unsigned char> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = static_cast<unsigned char>(i * 7 + 3);
    return v;
}

TEST(CacheWrap, AValueAcrossABlockBorderComesFromBothBlocks) {
    std::vector<unsigned char> data = Bytes(600);
    MemoryCacher cacher(data);
    CacheWrap cursor;
    cursor.Init(cacher, 0, 600, true);
    unsigned short value = 0;
    // Position 255 is the last byte of the first 256-byte block, so the two bytes of the value lie
    // in different blocks.
    cursor.Read(value, 255);
    unsigned char expected[2] = {data[255], data[256]};
    // Comparing memory instead of a number keeps the check independent of the host's byte order.
    EXPECT_EQ(std::memcmp(&value, expected, 2), 0);
    EXPECT_EQ(cursor.GetPosition(), 257);
    EXPECT_EQ(cursor.End(), 257);
    EXPECT_FALSE(cursor.HasError());
    EXPECT_EQ(cacher.GetLockCount(), 0);
}

TEST(CacheWrap, LargeReadsSkipTheCacheForWholeBlocks) {
    RecordingCacher cacher(5 * 16384, 16384);
    CacheWrap cursor;
    // A size of -1 sets no limit of its own: the object runs to the end of the data.
    cursor.Init(cacher, 100, -1, true);
    const int size = 3 * 16384 + 10;
    std::vector<unsigned char> out(size);
    cursor.Read(out.data(), size);
    // 16284 bytes through block 0, 32768 straight from the cacher, the last 110 from block 3.
    EXPECT_EQ(cacher.directReads, (std::vector<std::pair<int, int>>{{16384, 32768}}));
    // Blocks 1 and 2 are missing here because the direct read covered them whole.
    EXPECT_EQ(cacher.locks, (std::vector<int>{0, 3}));
    EXPECT_EQ(cursor.GetPosition(), 100 + size);
    // Output 16283 is the last byte taken through block 0 and 16284 the first of the direct read.
    // Outputs 49151 and size - 1 stand for positions 49251 and 49261, both in block 3.
    for (int i : {0, 16283, 16284, 49151, size - 1})
        EXPECT_EQ(out[static_cast<size_t>(i)], cacher.At(100 + i)) << i;
    cursor.End();
    EXPECT_EQ(cacher.lockCount, 0);
}

TEST(CacheWrap, Align4ReadMovesToTheNextMultipleOfFour) {
    std::vector<unsigned char> data = Bytes(16);
    MemoryCacher cacher(data);
    // The position itself is rounded, not the distance from where Init started: a cursor begun at
    // 1 moves 3 bytes to 4, while 0 and 4 are multiples already and stay.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 4}, {4, 4}, {5, 8}};
    for (auto [from, to] : cases) {
        CacheWrap cursor;
        cursor.Init(cacher, from, 16, true);
        cursor.Align4Read();
        EXPECT_EQ(cursor.GetPosition(), to) << from;
        cursor.End();
    }
}

TEST(CacheWrap, WritingGrowsByBlocksAndEndCutsToThePosition) {
    std::vector<unsigned char> data;
    MemoryCacher cacher(data);
    CacheWrap cursor;
    cursor.Init(cacher, 0, 0, false);
    std::vector<unsigned char> source = Bytes(600);
    cursor.Write(source.data(), 600);
    // Checked before End, while the vector still has whole blocks: 600 bytes need three of 256,
    // which makes 768.
    EXPECT_EQ(data.size(), 768u);
    EXPECT_EQ(cursor.End(), 600);
    EXPECT_EQ(data, source);

    // Ending inside the data keeps it; ending at 0 empties it.
    cursor.Init(cacher, 10, 0, false);
    const unsigned char byte = 0xEE;
    cursor.Write(byte);
    cursor.Align4Write();
    EXPECT_EQ(cursor.End(), 12);
    EXPECT_EQ(data.size(), 600u);
    EXPECT_EQ(data[10], 0xEE);
    // After one byte at 10 the position is 11, so alignment writes a single byte to reach 12.
    // Bytes had put 80 there, so the 0 shows that padding is written and not just skipped.
    EXPECT_EQ(data[11], 0);
    cursor.Init(cacher, 0, 0, false);
    EXPECT_EQ(cursor.End(), 0);
    EXPECT_TRUE(data.empty());
}

TEST(CacheWrap, PositionsOutsideTheDataAreReportedAndNothingOutsideIsRead) {
    struct Case {
        const char* what;
        int position;
        int size;
        const char* message;
    };
    const Case cases[] = {
        {"before the data", -2, 4, "[Position smaller than 0]"},
        {"a block or more before the data", -300, 8, "[Position smaller than 0]"},
        {"a negative size", 4, -4, "[Size smaller than 0]"},
        {"across the end", 596, 8, "[Position out of bounds!]"},
        {"past the end", 700, 4, "[Position out of bounds!]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingCacher cacher(600, 256);
        testsupport::LogCapture log;
        CacheWrap cursor;
        cursor.Init(cacher, 0, 600, true);
        unsigned char out[8];
        // 0xAA marks bytes the read left alone; none of the valid positions in these cases holds
        // that value.
        std::memset(out, 0xAA, sizeof(out));
        // The position is set again in each pass because a read moves it; the second pass repeats
        // the same fault to show that it is not logged twice.
        for (int pass = 0; pass < 2; ++pass) {
            cursor.SetPosition(c.position);
            cursor.Read(out, c.size);
        }
        // Exactly the bytes of the range that lie inside the data are written.
        for (int i = 0; i < 8; ++i) {
            // Output keeps its offset from the requested position even when the start is missing.
            // For position -2 and size 4, out[0] and out[1] stay 0xAA while out[2] and out[3]
            // receive the data's first two bytes. For 596 and size 8, only out[0] to out[3] are
            // filled.
            const int at = c.position + i;
            const bool inside = i < c.size && at >= 0 && at < 600;
            EXPECT_EQ(out[i], inside ? cacher.At(at) : 0xAA) << i;
        }
        EXPECT_TRUE(cursor.HasError());
        EXPECT_TRUE(log.Contains("The file 'recorded' is corrupted! Remove it and launch kelvo "
                                 "again!\n" + std::string(c.message)))
            << log.All();
        // One report per cursor: the second faulty read says nothing new.
        EXPECT_EQ(log.Entries().size(), 1u) << log.All();
        cursor.End();
        EXPECT_EQ(cacher.lockCount, 0);
    }
}

TEST(CacheWrap, TheErrorStaysUntilTheNextInit) {
    std::vector<unsigned char> data = Bytes(8);
    MemoryCacher cacher(data);
    testsupport::LogCapture log;
    CacheWrap cursor;
    // Only positions 6 and 7 exist from here on, so the four-byte read below gets its first two
    // bytes and then runs out.
    cursor.Init(cacher, 6, 8, true);
    int value = 0x11223344;
    cursor.Read(value);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(&value)[0], data[6]);
    // Byte 2 of 0x11223344 is 0x22 in little-endian order, so the part of the value beyond the
    // data kept its old content.
    EXPECT_EQ(reinterpret_cast<unsigned char*>(&value)[2], 0x22);
    cursor.Read(value, 0);
    EXPECT_TRUE(cursor.HasError()) << "a good read after a fault does not clear it";
    cursor.End();
    cursor.Init(cacher, 0, 8, true);
    EXPECT_FALSE(cursor.HasError());
    cursor.End();
}

TEST(CacheWrap, ObjectEndIsBoundedByTheData) {
    std::vector<unsigned char> data = Bytes(100);
    MemoryCacher cacher(data);
    // The end is position plus size, cut to the 100 bytes there are: 10 + 20 gives 30, 10 + 500 is
    // cut from 510 to 100, and -1 gives 100 directly.
    const struct {
        int position, size, end;
    } cases[] = {{10, 20, 30}, {10, 500, 100}, {10, -1, 100}};
    for (auto c : cases) {
        CacheWrap cursor;
        cursor.Init(cacher, c.position, c.size, true);
        EXPECT_EQ(cursor.GetObjectEnd(), c.end);
        CacheWrap inner;
        // A cursor started from another takes over its end, not its size: beginning 5 bytes later
        // still ends at 30 in the first case.
        inner.Init(cursor, c.position + 5, true);
        EXPECT_EQ(inner.GetObjectEnd(), c.end);
        inner.End();
        cursor.End();
    }
}

TEST(ReadFileCache, CopiesOnlyTheBytesOfTheData) {
    std::vector<unsigned char> data = Bytes(600);
    MemoryCacher cacher(data);
    std::vector<unsigned char> out(300, 0xAA);
    EXPECT_TRUE(ReadFileCache(cacher, out.data(), 200, 300));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin() + 200));
    std::fill(out.begin(), out.end(), 0xAA);
    // Only positions 500 to 599 exist, so the call returns false after filling the first 100
    // bytes, and the other 200 keep the marker.
    EXPECT_FALSE(ReadFileCache(cacher, out.data(), 500, 300));
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 100, data.begin() + 500));
    EXPECT_EQ(out[100], 0xAA);
    EXPECT_EQ(out[299], 0xAA);
    // The first ten bytes of the request lie before the data, so positions 0 to 9 land at out[10]
    // to out[19] and not at the front of the buffer.
    EXPECT_FALSE(ReadFileCache(cacher, out.data(), -10, 20));
    EXPECT_TRUE(std::equal(out.begin() + 10, out.begin() + 20, data.begin()));
    EXPECT_EQ(cacher.GetLockCount(), 0);
}

} // namespace
