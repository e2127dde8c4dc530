// The script runtime port's disc support: lookups, records, and reads into any destination.
#include "DiscFixture.h"

#include "scripting/RvlSupportFile.h"

#include <sdk/os.h>

#include <cstring>
#include <sstream>
#include <vector>

namespace dvdtest {
namespace {

// Mounts a disc with files of 1000 and 40000 bytes, an empty file and a directory. The two
// patterns stay in the fixture so that a test can compare what a read delivered with what the disc
// holds.
class RvlSupport : public DiscTest {
protected:
    RvlSupport() {
        // 1000 is not a multiple of 32: 31 * 32 = 992, so the file ends 8 bytes into a 32-byte
        // block and reads near its end meet a partial block.
        m_Data = Pattern(1000, 3);
        m_Big = Pattern(40000, 5);
        AddFile("/kelvo/Data/file", m_Data);
        AddFile("/kelvo/Data/big", m_Big);
        AddFile("/kelvo/Data/empty", "");
        AddDir("/kelvo/Data/dir");
        Mount();
    }

    // Reads and checks the bytes delivered and that nothing around them was touched; returns a
    // description of the first difference, or "" when all is right.
    std::string ReadAndCheck(DVDFileInfo* file, const std::string& data, unsigned char* buffer,
                             size_t bufferSize, int shift, int count, int offset) {
        std::memset(buffer, 0xAA, bufferSize);
        int size = static_cast<int>(data.size());
        // Reads are cut at the end of the file: offset 990 with count 64 in a 1000-byte file
        // expects min(64, 10) = 10, and an offset of 1000 or more expects 0.
        int expected = offset >= size ? 0 : std::min(count, size - offset);
        int got = rvl_support_read_file(file, buffer + shift, count, offset);
        std::ostringstream where;
        where << "shift " << shift << " count " << count << " offset " << offset << ": ";
        if (got != expected)
            return where.str() + "delivered " + std::to_string(got) + ", expected " +
                   std::to_string(expected);
        // The scan starts at buffer[0], not at shift, so a write before the destination shows up
        // as well as one after it. When got is 0, no byte is inside and the whole buffer must
        // still hold the fill.
        for (size_t i = 0; i < bufferSize; ++i) {
            bool inside = i >= static_cast<size_t>(shift) && i < static_cast<size_t>(shift + got);
            unsigned char want =
                inside ? static_cast<unsigned char>(data[offset + i - shift]) : 0xAA;
            if (buffer[i] != want)
                return where.str() + "byte " + std::to_string(i) + " differs";
        }
        return "";
    }

    std::string m_Data;
    std::string m_Big;
};

TEST_F(RvlSupport, ReadsDeliverTheBytesAskedForFromAnyDestinationAndOffset) {
    DVDFileInfo file;
    ASSERT_TRUE(rvl_support_open_fast_file("/kelvo/Data/file", &file));
    // The 32-byte alignment makes shift the destination's real misalignment. The largest request
    // ends at 31 + 2000 = 2031, inside the 2112 bytes here.
    alignas(32) static unsigned char buffer[2048 + 64];
    std::string failure;
    // 6 shifts, 13 offsets and 11 counts make 858 reads through one open record. After the first
    // mismatch the rest are skipped, so failure keeps the description of that one.
    for (int shift : {0, 1, 3, 4, 17, 31})
        for (int offset : {0, 1, 2, 3, 4, 5, 31, 32, 990, 996, 999, 1000, 1001})
            for (int count : {0, 1, 5, 10, 31, 32, 33, 64, 100, 1000, 2000})
                if (failure.empty())
                    failure =
                        ReadAndCheck(&file, m_Data, buffer, sizeof(buffer), shift, count, offset);
    EXPECT_EQ(failure, "");
    // Every read the layer makes meets the drive's alignment rules and stays near the file.
    EXPECT_EQ(std::string(sdkctl_os_log()).find("error"), std::string::npos) << sdkctl_os_log();
    EXPECT_TRUE(rvl_support_close_file(&file));
}

TEST_F(RvlSupport, LargeReadsGoThroughInPiecesOnBothPaths) {
    DVDFileInfo file;
    ASSERT_TRUE(rvl_support_open_fast_file("/kelvo/Data/big", &file));
    alignas(32) static unsigned char buffer[40064];
    // Only the first case has both destination and offset on 32-byte boundaries. {0, 40000, 4}
    // asks past the end and expects 39996; {7, 20000, 19999} stops one byte before it, at 39999.
    struct Case {
        int shift, count, offset;
    } cases[] = {{0, 40000, 0}, {1, 40000, 0}, {2, 39990, 5}, {0, 40000, 4}, {7, 20000, 19999}};
    for (const Case& c : cases)
        EXPECT_EQ(ReadAndCheck(&file, m_Big, buffer, sizeof(buffer), c.shift, c.count, c.offset),
                  "");
    EXPECT_EQ(std::string(sdkctl_os_log()).find("error"), std::string::npos) << sdkctl_os_log();
}

TEST_F(RvlSupport, AReadWaitsOutADriveErrorAndThenDelivers) {
    DVDFileInfo file;
    ASSERT_TRUE(rvl_support_open_fast_file("/kelvo/Data/file", &file));
    sdkctl_dvd_set_latency(2000);
    for (s32 status : {DVD_STATE_COVER_OPEN, DVD_STATE_RETRY, DVD_STATE_FATAL_ERROR}) {
        s64 t0 = sdkctl_now();
        s64 t1 = t0 + OSMillisecondsToTicks(40);
        // The window is set ahead of the read, from 1000 ticks after t0 until t1, and closes by
        // itself; nothing in the test clears the status.
        sdkctl_dvd_status_window(t0 + 1000, t1, status);
        alignas(32) unsigned char buffer[128];
        EXPECT_EQ(rvl_support_read_file(&file, buffer, 100, 0), 100) << status;
        // The clock must have reached t1 by the time the call returns, which shows that the read
        // waited for the window to close.
        EXPECT_GE(sdkctl_now(), t1) << status;
        EXPECT_EQ(std::memcmp(buffer, m_Data.data(), 100), 0);
        EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END);
    }
}

// Runs as an sdkctl_at callback, so the failure is armed while a read call is already under way
// instead of before it.
void ArmFailure(void*) {
    sdkctl_dvd_fail_read(nullptr, DVD_RESULT_FATAL_ERROR);
}

TEST_F(RvlSupport, AFailedReadEndsTheCallWithWhatArrivedBeforeIt) {
    DVDFileInfo file;
    ASSERT_TRUE(rvl_support_open_fast_file("/kelvo/Data/file", &file));
    alignas(32) unsigned char buffer[256];
    ASSERT_TRUE(sdkctl_dvd_fail_read("/kelvo/Data/file", DVD_RESULT_FATAL_ERROR));
    // The failure hits before any byte has arrived, so the result is 0 and not a negative error
    // code.
    EXPECT_EQ(rvl_support_read_file(&file, buffer, 20, 0), 0);

    // One byte past a boundary: the 31 head bytes come through the bounce buffer; the failure
    // armed just after the head's completion hits the body.
    std::memset(buffer, 0, sizeof(buffer));
    sdkctl_at(sdkctl_now() + 1, ArmFailure, nullptr);
    EXPECT_EQ(rvl_support_read_file(&file, buffer + 1, 200, 1), 31);
    EXPECT_EQ(std::memcmp(buffer + 1, m_Data.data() + 1, 31), 0);
    // The head fills buffer[1] to buffer[31]; buffer[32] is the first byte of the failed body and
    // must keep its zero.
    EXPECT_EQ(buffer[32], 0);
    // The same request now delivers in full: the failure was spent on one read and the record
    // stays usable.
    EXPECT_EQ(rvl_support_read_file(&file, buffer + 1, 200, 1), 200);
}

TEST_F(RvlSupport, BadArgumentsReadNothing) {
    DVDFileInfo file;
    ASSERT_TRUE(rvl_support_open_fast_file("/kelvo/Data/file", &file));
    alignas(32) unsigned char buffer[64];
    EXPECT_EQ(rvl_support_read_file(nullptr, buffer, 32, 0), 0);
    EXPECT_EQ(rvl_support_read_file(&file, nullptr, 32, 0), 0);
    EXPECT_EQ(rvl_support_read_file(&file, buffer, -1, 0), 0);
    EXPECT_EQ(rvl_support_read_file(&file, buffer, 32, -4), 0);
    DVDFileInfo closed;
    std::memset(&closed, 0, sizeof(closed));
    // With a length of 64, count 32 at offset 0 is within range, so the refusal has to come from
    // the rest of the zeroed record.
    closed.length = 64; // a record that claims a length but was never opened
    EXPECT_EQ(rvl_support_read_file(&closed, buffer, 32, 0), 0);
    EXPECT_EQ(rvl_support_get_length(nullptr), 0u);
    EXPECT_EQ(rvl_support_close_file(nullptr), 0);
}

TEST_F(RvlSupport, LookupsAndRecords) {
    // An empty file opens, so a length of 0 does not mean failure. The path with ".." is expected
    // to fail although it would lead to a directory that exists.
    struct Case {
        const char* path;
        bool opens;
        bool dirExists;
        u32 length;
    } cases[] = {
        {"/kelvo/Data/file", true, false, 1000},
        {"/kelvo/Data/empty", true, false, 0},
        {"/kelvo/Data/dir", false, true, 0},
        {"/kelvo/Data", false, true, 0},
        {"/kelvo/Data/missing", false, false, 0},
        {"/kelvo/../kelvo/Data", false, false, 0},
        {"/", false, true, 0},
    };
    for (const Case& c : cases) {
        DVDFileInfo file;
        std::memset(&file, 0, sizeof(file));
        EXPECT_EQ(rvl_support_open_fast_file(c.path, &file), c.opens ? 1 : 0) << c.path;
        EXPECT_EQ(rvl_support_dir_exists(c.path), c.dirExists ? 1 : 0) << c.path;
        s32 entry = rvl_support_convert_path_to_entrynum(c.path);
        EXPECT_EQ(entry, DVDConvertPathToEntrynum(c.path)) << c.path;
        EXPECT_EQ(entry >= 0, c.opens || c.dirExists) << c.path;
        // For paths that are not found, entry is negative here, so this also checks that such a
        // number is reported as no directory.
        EXPECT_EQ(rvl_support_entrynum_is_dir(entry), c.dirExists ? 1 : 0) << c.path;
        if (c.opens) {
            EXPECT_EQ(rvl_support_get_length(&file), c.length) << c.path;
            EXPECT_EQ(rvl_support_close_file(&file), 1) << c.path;
            // The first close must leave the record marked as closed, because a second one has to
            // report 0.
            EXPECT_EQ(rvl_support_close_file(&file), 0) << c.path;
        }
    }
    EXPECT_EQ(rvl_support_open_fast_file(nullptr, nullptr), 0);
    EXPECT_EQ(rvl_support_dir_exists(nullptr), 0);
    EXPECT_EQ(rvl_support_entrynum_is_dir(-1), 0);
}

} // namespace
} // namespace dvdtest
