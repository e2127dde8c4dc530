// The record of data-cache operations that shows what the program wrote back before the
// graphics processor read it.
#include <gtest/gtest.h>
#include <sdk/os.h>
#include <sdk/sdkctl.h>

namespace {

TEST(CacheRecord, KeepsEachOperationWithItsRangeInOrder) {
    // The record outlives a test, so it is emptied first or earlier operations would count.
    sdkctl_dc_clear();
    alignas(32) static u8 buf[96];
    for (u8& b : buf)
        b = 0xAB;
    DCStoreRange(buf, 32);
    DCStoreRangeNoSync(buf + 32, 64);
    PPCSync();
    DCFlushRange(buf, 96);
    DCInvalidateRange(buf + 64, 32);
    DCZeroRange(buf + 32, 32);
    int n = 0;
    const sdk_dc_op* ops = sdkctl_dc_ops(&n);
    ASSERT_EQ(n, 6);
    // The sync has no range of its own, so its entry holds a null address and length 0.
    const sdk_dc_op want[] = {
        {SDK_DC_STORE, buf, 32}, {SDK_DC_STORE_NOSYNC, buf + 32, 64}, {SDK_DC_SYNC, nullptr, 0},
        {SDK_DC_FLUSH, buf, 96}, {SDK_DC_INVALIDATE, buf + 64, 32},   {SDK_DC_ZERO, buf + 32, 32}};
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ops[i].kind, want[i].kind);
        EXPECT_EQ(ops[i].addr, want[i].addr);
        EXPECT_EQ(ops[i].len, want[i].len);
    }
    // Zeroing still zeroes, and only its range.
    EXPECT_EQ(buf[31], 0xAB);
    EXPECT_EQ(buf[32], 0);
    EXPECT_EQ(buf[63], 0);
    EXPECT_EQ(buf[64], 0xAB);
    sdkctl_dc_clear();
    sdkctl_dc_ops(&n);
    EXPECT_EQ(n, 0);
}

TEST(CacheRecord, IsBoundedAndKeepsTheNewest) {
    sdkctl_dc_clear();
    static u8 buf[8];
    // Each length serves as a serial number, so an entry tells which call made it. Of 10000 calls
    // 4096 are kept, and the oldest kept has length 5904.
    for (u32 i = 0; i < 10000; ++i)
        DCStoreRange(buf, i);
    int n = 0;
    const sdk_dc_op* ops = sdkctl_dc_ops(&n);
    ASSERT_EQ(n, 4096);
    EXPECT_EQ(ops[0].len, 10000u - 4096u);
    EXPECT_EQ(ops[n - 1].len, 9999u);
    sdkctl_dc_clear();
}

} // namespace
