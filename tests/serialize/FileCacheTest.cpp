/*
 * Exercises FileCacherRead on real files in a temporary folder that is mounted as the disc. Tests
 * write their files first, mount, and only then build cachers on the disc paths. Some lock blocks
 * by hand to watch which ones the cache keeps; others read through CacheWrap or ReadFileCache to
 * see that blocks, direct reads and reopened files give the right bytes. Failures are checked
 * through return values, the cursor's error state and the captured log.
 */
#include "serialize/CacheWrap.h"
#include "serialize/FileCache.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <sdk/dvd.h>
#include <sdk/sdkctl.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The seed tells files apart: byte 0 is 0 for seed 0 and 17 for seed 1. The i / 251 term stops the
// pattern from repeating every 256 bytes: with seed 0, byte 0 is 0 but byte 256 is 1.
std::string Pattern(int n, int seed) {
    std::string bytes(static_cast<size_t>(n), '\0');
    for (int i = 0; i < n; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<char>((i * 131 + seed * 17 + i / 251) & 0xFF);
    return bytes;
}

// Files at the root of a disc folder, mounted as the disc.
class FileCache : public ::testing::Test {
protected:
    FileCache() {
        sdkctl_dvd_reset();
        // Working on a copy of the current configuration changes the disc root alone and carries
        // the other settings over.
        sdk_config config = *sdkctl_config();
        config.disc_root = m_Root.Path().c_str();
        sdkctl_init(&config);
    }
    // The body runs before m_Root is destroyed, so the disc no longer points to the folder by
    // then.
    ~FileCache() override {
        sdkctl_dvd_reset();
        sdk_config config = *sdkctl_config();
        config.disc_root = nullptr;
        sdkctl_init(&config);
    }
    std::string Add(const std::string& name, const std::string& bytes) {
        EXPECT_TRUE(testsupport::WriteFile(m_Root.File(name), bytes));
        return "/" + name;
    }
    // Called after Add, since files are picked up when the disc is mounted.
    void Mount() { DVDInit(); }

    testsupport::TempDir m_Root;
};

TEST_F(FileCache, ACursorReadsTheFileAcrossBlocksAndDirectly) {
    const std::string bytes = Pattern(1000, 1);
    const std::string path = Add("data", bytes);
    Mount();
    FileCacherRead cacher(path, 64, 2);
    EXPECT_EQ(cacher.GetFileLength(), 1000);
    EXPECT_FALSE(cacher.IsFileOpen()) << "opened at the first read";
    CacheWrap cursor;
    cursor.Init(cacher, 30, 970, true);
    std::string out(970, '\0');
    cursor.Read(&out[0], 970);
    EXPECT_EQ(out, bytes.substr(30));
    unsigned short straddling = 0;
    // Goes back from the end of the file to its start: byte 63 is the last of block 0 and byte 64
    // the first of block 1.
    cursor.Read(straddling, 63);
    EXPECT_EQ(std::memcmp(&straddling, bytes.data() + 63, 2), 0);
    EXPECT_FALSE(cursor.HasError());
    cursor.End();
    EXPECT_LE(cacher.GetBlockCount(), 2);
}

TEST_F(FileCache, TheBlockUsedLeastRecentlyGoesFirstAndLockedBlocksStay) {
    const std::string path = Add("data", Pattern(1000, 2));
    Mount();
    FileCacherRead cacher(path, 64, 2);
    unsigned char *begin, *end, *capacityEnd;
    auto lock = [&](int block) { return cacher.LockCacheBlock(block, &begin, &end, &capacityEnd, true); };

    ASSERT_TRUE(lock(0));
    ASSERT_TRUE(lock(1));
    cacher.UnlockCacheBlock(1);
    cacher.UnlockCacheBlock(0); // block 1 is now the least recently used
    // The cache is full with blocks 0 and 1, both unlocked. The order of the unlocks above
    // decides, so block 1 makes way and 0 and 2 remain.
    ASSERT_TRUE(lock(2));
    EXPECT_EQ(cacher.GetBlockCount(), 2);
    ASSERT_TRUE(lock(0));
    EXPECT_EQ(cacher.GetBlockCount(), 2) << "block 0 stayed";

    // Both held: a third block grows the cache, and unlocking it shrinks it back.
    ASSERT_TRUE(lock(3));
    // Blocks 0 and 2 are both locked and cannot be dropped, so the limit of two is exceeded until
    // block 3 is released.
    EXPECT_EQ(cacher.GetBlockCount(), 3);
    cacher.UnlockCacheBlock(3);
    EXPECT_EQ(cacher.GetBlockCount(), 2);
    cacher.UnlockCacheBlock(2);
    cacher.UnlockCacheBlock(0);

    // The last block ends at the end of the file; blocks past it and negative ones hold nothing.
    ASSERT_TRUE(lock(15));
    // Block 15 starts at 15 * 64 = 960, which leaves 40 bytes of data, while the buffer behind it
    // still has room for all 64.
    EXPECT_EQ(end - begin, 1000 - 15 * 64);
    EXPECT_EQ(capacityEnd - begin, 64);
    cacher.UnlockCacheBlock(15);
    // Block 40 would start at 2560, beyond the 1000 bytes. The lock succeeds with an empty range
    // and needs its unlock like any other, whereas block -1 is refused and leaves nothing to
    // unlock.
    ASSERT_TRUE(lock(40));
    EXPECT_EQ(end, begin);
    cacher.UnlockCacheBlock(40);
    EXPECT_FALSE(lock(-1));
}

TEST_F(FileCache, ASixthFileClosesTheOldestWhichReopensWhenRead) {
    std::vector<std::string> contents;
    std::vector<std::unique_ptr<FileCacherRead>> caches;
    for (int i = 0; i < 6; ++i)
        contents.push_back(Pattern(200, i));
    for (int i = 0; i < 6; ++i)
        Add(std::string("f").append(std::to_string(i)), contents[static_cast<size_t>(i)]);
    Mount();
    for (int i = 0; i < 6; ++i)
        caches.push_back(std::make_unique<FileCacherRead>("/f" + std::to_string(i), 64, 1));
    char byte;
    // Five files can be open at once, so the first read of the sixth closes f0, the one opened
    // earliest.
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(ReadFileCache(*caches[static_cast<size_t>(i)], &byte, 0, 1));
    EXPECT_FALSE(caches[0]->IsFileOpen());
    for (int i = 1; i < 6; ++i)
        EXPECT_TRUE(caches[static_cast<size_t>(i)]->IsFileOpen()) << i;

    char tail[10];
    // Bytes 190 to 199 lie in blocks 2 and 3, while only block 0 was read before, so the file has
    // to be opened again. That makes it the newest and closes f1.
    ASSERT_TRUE(ReadFileCache(*caches[0], tail, 190, 10));
    EXPECT_EQ(std::string(tail, 10), contents[0].substr(190));
    EXPECT_TRUE(caches[0]->IsFileOpen());
    EXPECT_FALSE(caches[1]->IsFileOpen());
    caches.clear();
}

TEST_F(FileCache, ReadsOutsideTheFileAndFailedReadsAreRefused) {
    const std::string path = Add("data", Pattern(100, 3));
    Mount();
    FileCacherRead cacher(path, 64, 2);
    testsupport::LogCapture log;
    std::vector<unsigned char> out(200, 0xAA);
    // From position 50 only 50 bytes are left, fewer than the 64 asked for. The whole request is
    // refused and not even the available bytes are copied.
    EXPECT_FALSE(cacher.DirectRead(out.data(), 50, 64));
    EXPECT_TRUE(log.Contains("m_FileSize - position < size (Filename: FileCache Line: 157)"));
    EXPECT_EQ(out[0], 0xAA);
    // On this read-only cacher, Resize does nothing but log; the length stays as it was.
    cacher.Resize(10);
    EXPECT_TRUE(log.Contains("Never to be called (Filename: FileCache Line: 255)"));
    EXPECT_EQ(cacher.GetFileLength(), 100);

    // A disc read that fails gives no block, and the cursor reports it.
    ASSERT_TRUE(sdkctl_dvd_fail_read(path.c_str(), -1));
    CacheWrap cursor;
    cursor.Init(cacher, 0, 100, true);
    // Init already locks the block at its start position, so the failure shows before anything is
    // read.
    EXPECT_TRUE(cursor.HasError());
    EXPECT_TRUE(log.Contains("[Block could not be read]"));
    EXPECT_EQ(cacher.GetBlockCount(), 0);
    cursor.End();
    // Nothing of the failed read was kept: the next one reads the disc again.
    EXPECT_TRUE(ReadFileCache(cacher, out.data(), 0, 100));
    // Byte 99 lies in the second block, 64 to 127, so this read had to get past the block that
    // failed before.
    EXPECT_EQ(out[99], static_cast<unsigned char>(Pattern(100, 3)[99]));
}

TEST_F(FileCache, AMissingFileIsEmpty) {
    Mount();
    // Construction accepts a path that has no file. The absence shows as length 0 and, once a
    // cursor reads, as an error that leaves the target value untouched.
    FileCacherRead cacher("/nothing", 64, 2);
    EXPECT_EQ(cacher.GetFileLength(), 0);
    testsupport::LogCapture log;
    CacheWrap cursor;
    cursor.Init(cacher, 0, 0, true);
    int value = 5;
    cursor.Read(value);
    EXPECT_EQ(value, 5);
    EXPECT_TRUE(cursor.HasError());
    cursor.End();
    EXPECT_TRUE(log.Contains("The file '/nothing' is corrupted!"));
}

} // namespace
