// The drive: asynchronous reads on the clock, priorities, status windows, failures, the end of
// a file, alignment reports, cancelling and the disc check.
#include "DiscFixture.h"

#include <sdk/os.h>

#include <cstring>
#include <vector>

namespace dvdtest {
namespace {

// One finished read: the file's label, the result handed to the callback, and the clock at that
// moment.
struct Completion {
    const char* name;
    s32 result;
    s64 when;
};
// Global because the drive's callback is a plain function that receives just the result and the
// file record. It outlives a single test, so the fixture clears it.
std::vector<Completion> g_completions;

// A file record with its name in the owner's word, so the completion can say which it was.
struct NamedFile {
    // Its cb.userData points back to the enclosing NamedFile, so an opened NamedFile must not be
    // copied or moved while reads are in flight.
    DVDFileInfo info;
    const char* name;
};

// Runs as the completion callback and stamps the entry with the current clock, which lets tests
// check when a read finished as well as in which order.
void Record(s32 result, DVDFileInfo* info) {
    const NamedFile* file = static_cast<const NamedFile*>(info->cb.userData);
    g_completions.push_back(Completion{file ? file->name : "?", result, sdkctl_now()});
}

// Mounts a disc with one file of 100 bytes, a length that is no multiple of 32 and so suits the
// end-of-file cases, and four files of 256 bytes whose contents differ through their seeds.
class Drive : public DiscTest {
protected:
    Drive() {
        g_completions.clear();
        m_Data = Pattern(100, 7);
        AddFile("/kelvo/Data/hundred", m_Data);
        for (const char* name : {"a", "b", "c", "d"})
            AddFile(std::string("/kelvo/Data/") + name, Pattern(256, static_cast<unsigned>(*name)));
        Mount();
    }

    // The record is zeroed first and given its back pointer afterwards; the other way round, the
    // memset would wipe the pointer. DVDOpen then keeps it.
    void Open(NamedFile* file, const char* name) {
        std::memset(file, 0, sizeof(*file));
        file->name = name;
        file->info.cb.userData = file;
        ASSERT_TRUE(DVDOpen((std::string("/kelvo/Data/") + name).c_str(), &file->info)) << name;
    }

    std::string m_Data;
    // Aligned to 32 bytes because the drive reports other destinations as errors.
    alignas(32) unsigned char m_Buffer[256];
};

// Covers a latency of zero as well: even then the read is still pending after the call and
// completes once sdkctl_run_until is called, without the clock having to move.
TEST_F(Drive, AReadCompletesOnlyWhenTheClockReachesItsLatency) {
    for (s64 latency : {s64(0), s64(1), OSMillisecondsToTicks(5)}) {
        g_completions.clear();
        sdkctl_dvd_set_latency(latency);
        NamedFile file;
        Open(&file, "hundred");
        std::memset(m_Buffer, 0xAA, sizeof(m_Buffer));
        s64 t0 = sdkctl_now();
        // Reads bytes 32 to 95, which lie inside the 100 bytes, so the comparison needs no zero
        // padding.
        ASSERT_TRUE(DVDReadAsync(&file.info, m_Buffer, 64, 32, Record));
        EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_BUSY);
        EXPECT_EQ(DVDGetCommandBlockStatus(&file.info.cb), DVD_STATE_BUSY);
        EXPECT_EQ(sdkctl_dvd_pending_reads(), 1);
        EXPECT_EQ(m_Buffer[0], 0xAA); // nothing arrives before the completion
        if (latency > 0) {
            // Stops one tick before the read is due, to catch a completion that comes early.
            sdkctl_advance(latency - 1);
            EXPECT_TRUE(g_completions.empty()) << latency;
        }
        sdkctl_run_until(t0 + latency);
        ASSERT_EQ(g_completions.size(), 1u) << latency;
        EXPECT_EQ(g_completions[0].result, 64);
        EXPECT_EQ(g_completions[0].when, t0 + latency);
        EXPECT_EQ(std::memcmp(m_Buffer, m_Data.data() + 32, 64), 0);
        EXPECT_EQ(file.info.cb.transferred, 64u);
        EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END);
        EXPECT_EQ(DVDGetCommandBlockStatus(&file.info.cb), DVD_STATE_END);
        EXPECT_EQ(sdkctl_dvd_pending_reads(), 0);
    }
}

// A lower number is served first, and equal numbers keep the order of the requests. With 3, 0, 2,
// 0 for a, b, c, d the order is b, d, c, a.
TEST_F(Drive, QueuedReadsAreServedByPriorityOneAtATime) {
    const s64 latency = 1000;
    sdkctl_dvd_set_latency(latency);
    NamedFile files[4];
    Open(&files[0], "a");
    Open(&files[1], "b");
    Open(&files[2], "c");
    Open(&files[3], "d");
    alignas(32) static unsigned char buffers[4][32];
    // Paused before queueing, since otherwise a would go into service at once and its priority
    // would not count.
    DVDPause();
    s32 priorities[4] = {3, 0, 2, 0};
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(DVDReadAsyncPrio(&files[i].info, buffers[i], 32, 0, Record, priorities[i]));
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_BUSY);
    EXPECT_EQ(DVDGetCommandBlockStatus(&files[0].info.cb), DVD_STATE_WAITING);
    sdkctl_advance(10 * latency);
    EXPECT_TRUE(g_completions.empty()); // paused: nothing starts
    s64 t0 = sdkctl_now();
    DVDResume();
    sdkctl_advance(10 * latency);
    ASSERT_EQ(g_completions.size(), 4u);
    const char* order[] = {"b", "d", "c", "a"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(g_completions[i].name, order[i]);
        // One read is in service at a time and the next starts when it ends, so with a latency of
        // 1000 they finish 1000, 2000, 3000 and 4000 ticks after the resume.
        EXPECT_EQ(g_completions[i].when, t0 + (i + 1) * latency);
    }
}

// The read would be due at t0 + 200, inside the window from 100 to 500. It is held and completes
// at t0 + 500, the moment the window closes, with no latency added on top. The start of the window
// is inclusive and its end exclusive.
TEST_F(Drive, AStatusWindowIsReportedAndHoldsCompletionsUntilItCloses) {
    for (s32 status : {DVD_STATE_NO_DISK, DVD_STATE_COVER_OPEN, DVD_STATE_WRONG_DISK,
                       DVD_STATE_RETRY, DVD_STATE_FATAL_ERROR}) {
        g_completions.clear();
        sdkctl_dvd_set_latency(200);
        s64 t0 = sdkctl_now();
        sdkctl_dvd_status_window(t0 + 100, t0 + 500, status);
        NamedFile file;
        Open(&file, "hundred");
        ASSERT_TRUE(DVDReadAsync(&file.info, m_Buffer, 32, 0, Record));
        sdkctl_run_until(t0 + 99);
        EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_BUSY);
        sdkctl_run_until(t0 + 100);
        EXPECT_EQ(DVDGetDriveStatus(), status);
        EXPECT_EQ(DVDGetCommandBlockStatus(&file.info.cb), status);
        sdkctl_run_until(t0 + 499);
        EXPECT_TRUE(g_completions.empty()) << status;
        EXPECT_EQ(DVDGetDriveStatus(), status);
        sdkctl_run_until(t0 + 500);
        ASSERT_EQ(g_completions.size(), 1u) << status;
        EXPECT_EQ(g_completions[0].when, t0 + 500);
        EXPECT_EQ(g_completions[0].result, 32);
        EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END);
    }
}

// Where windows overlap, the one added last decides, and when it ends the older one shows again:
// 15 reports no disc, 16 the open cover once more. At 20 the outer window is over.
TEST_F(Drive, AStatusWindowIsReportedWhileIdleToo) {
    s64 t0 = sdkctl_now();
    sdkctl_dvd_status_window(t0 + 10, t0 + 20, DVD_STATE_COVER_OPEN);
    sdkctl_dvd_status_window(t0 + 15, t0 + 16, DVD_STATE_NO_DISK); // the newest window wins
    sdkctl_dvd_status_window(t0 + 30, t0 + 30, DVD_STATE_NO_DISK); // empty: ignored
    struct Probe {
        s64 at;
        s32 status;
    } probes[] = {{9, DVD_STATE_END},         {10, DVD_STATE_COVER_OPEN}, {15, DVD_STATE_NO_DISK},
                  {16, DVD_STATE_COVER_OPEN}, {19, DVD_STATE_COVER_OPEN}, {20, DVD_STATE_END},
                  {30, DVD_STATE_END}};
    // The probes are in ascending order because the clock is only run forward.
    for (const Probe& p : probes) {
        sdkctl_run_until(t0 + p.at);
        EXPECT_EQ(DVDGetDriveStatus(), p.status) << p.at;
    }
}

// The armed failure waits for its own path: reading a does not use it up, the first read of
// hundred does, and the second read of hundred succeeds.
TEST_F(Drive, AnArmedFailureHitsTheNextMatchingReadOnly) {
    NamedFile hundred, a;
    Open(&hundred, "hundred");
    Open(&a, "a");
    ASSERT_TRUE(sdkctl_dvd_fail_read("/kelvo/Data/hundred", DVD_RESULT_FATAL_ERROR));
    struct Step {
        NamedFile* file;
        s32 result;
    } steps[] = {{&a, 32}, {&hundred, DVD_RESULT_FATAL_ERROR}, {&hundred, 32}};
    for (const Step& s : steps) {
        // A known filler in the buffer shows whether a failed read delivered something.
        std::memset(m_Buffer, 0xAA, sizeof(m_Buffer));
        EXPECT_EQ(DVDRead(&s.file->info, m_Buffer, 32, 0), s.result) << s.file->name;
        if (s.result < 0) {
            EXPECT_EQ(m_Buffer[0], 0xAA); // nothing delivered
            EXPECT_EQ(s.file->info.cb.transferred, 0u);
            EXPECT_EQ(DVDGetCommandBlockStatus(&s.file->info.cb), DVD_STATE_FATAL_ERROR);
        }
    }
    // A null path matches whichever read comes next, and the given result is handed through
    // unchanged.
    ASSERT_TRUE(sdkctl_dvd_fail_read(nullptr, -5));
    EXPECT_EQ(DVDRead(&a.info, m_Buffer, 32, 0), -5);
    EXPECT_EQ(DVDRead(&a.info, m_Buffer, 32, 0), 32);
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END); // a failed read leaves the drive ready

    // Arming is refused for a result of 0, for a path that is not on the disc and for a directory.
    EXPECT_FALSE(sdkctl_dvd_fail_read("/kelvo/Data/hundred", 0));
    EXPECT_FALSE(sdkctl_dvd_fail_read("/kelvo/Data/missing", -1));
    EXPECT_FALSE(sdkctl_dvd_fail_read("/kelvo/Data", -1));
}

// The file has 100 bytes, so reads up to 128, the next multiple of 32, are normal and leave no
// report. Reading 0 to 160 ends 60 bytes past the end, which is reported but still delivered with
// zeroes. Starting exactly at 100 is allowed; starting at 104 fails.
TEST_F(Drive, ReadsRunPastTheEndAsZeroesButNotFromPastTheEnd) {
    struct Case {
        s32 offset, length, result;
        const char* logged;
    } cases[] = {
        {0, 128, 128, nullptr},
        {96, 32, 32, nullptr},
        {100, 32, 32, "ends 32 bytes past its end"},
        {0, 160, 160, "ends 60 bytes past its end"},
        {104, 32, DVD_RESULT_FATAL_ERROR, "offset 104 is past the end"},
    };
    NamedFile file;
    Open(&file, "hundred");
    for (const Case& c : cases) {
        sdkctl_clear_os_log();
        std::vector<unsigned char> expected(m_Buffer, m_Buffer + sizeof(m_Buffer));
        std::memset(m_Buffer, 0xAA, sizeof(m_Buffer));
        std::memset(expected.data(), 0xAA, expected.size());
        if (c.result > 0) {
            // Builds the expected block: file bytes up to offset 100, then zeroes. For offset 96
            // that is 4 bytes of data and 28 zeroes. Bytes beyond the requested length keep the
            // filler, so a write that runs over shows.
            for (s32 i = 0; i < c.length; ++i)
                expected[i] =
                    c.offset + i < 100 ? static_cast<unsigned char>(m_Data[c.offset + i]) : 0;
        }
        EXPECT_EQ(DVDRead(&file.info, m_Buffer, c.length, c.offset), c.result) << c.offset;
        EXPECT_EQ(std::vector<unsigned char>(m_Buffer, m_Buffer + sizeof(m_Buffer)), expected)
            << c.offset;
        std::string log = sdkctl_os_log();
        if (c.logged)
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        else
            EXPECT_EQ(log, "") << c.offset;
    }
}

// Misalignment is reported but does not stop the read, which still returns its full length. The
// destination and the length need multiples of 32, the offset just a multiple of 4, so offset 4
// passes without a report.
TEST_F(Drive, MisalignedReadsAreReportedAsErrors) {
    struct Case {
        int destinationShift;
        s32 length, offset;
        const char* logged;
    } cases[] = {
        {1, 32, 0, "is not 32-byte aligned"},
        {0, 33, 0, "length 33 is not a multiple of 32"},
        {0, 32, 2, "offset 2 is not a multiple of 4"},
        {0, 32, 4, nullptr},
    };
    NamedFile file;
    Open(&file, "a");
    for (const Case& c : cases) {
        sdkctl_clear_os_log();
        EXPECT_EQ(DVDRead(&file.info, m_Buffer + c.destinationShift, c.length, c.offset), c.length);
        std::string log = sdkctl_os_log();
        if (c.logged)
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        else
            EXPECT_EQ(log, "");
    }
}

TEST_F(Drive, RecordsThatCannotReadAreRefused) {
    NamedFile file;
    Open(&file, "a");
    // The clock is not moved in this test, so the first read stays in flight throughout.
    sdkctl_dvd_set_latency(100);
    ASSERT_TRUE(DVDReadAsync(&file.info, m_Buffer, 32, 0, nullptr));
    EXPECT_FALSE(DVDReadAsync(&file.info, m_Buffer, 32, 0, nullptr)); // one read per record
    EXPECT_NE(std::string(sdkctl_os_log()).find("already has a read in flight"), std::string::npos);

    DVDFileInfo closed;
    // A zeroed record that was never opened has no file to read from.
    std::memset(&closed, 0, sizeof(closed));
    EXPECT_FALSE(DVDReadAsync(&closed, m_Buffer, 32, 0, nullptr));
    EXPECT_FALSE(DVDReadAsync(nullptr, m_Buffer, 32, 0, nullptr));
    NamedFile other;
    // Open and idle, so that the three refusals that follow can come only from the bad length,
    // offset or buffer.
    Open(&other, "b");
    EXPECT_FALSE(DVDReadAsync(&other.info, m_Buffer, -32, 0, nullptr));
    EXPECT_FALSE(DVDReadAsync(&other.info, m_Buffer, 32, -4, nullptr));
    EXPECT_FALSE(DVDReadAsync(&other.info, nullptr, 32, 0, nullptr));
    // Just the first read is pending: none of the refused calls left something in the queue.
    EXPECT_EQ(sdkctl_dvd_pending_reads(), 1);
}

// DVDCancel runs the callback before it returns, whether the read is waiting or already in
// service, so both cancelled reads are recorded without the clock moving.
TEST_F(Drive, CancelledReadsCompleteAsCancelledAndTheQueueMovesOn) {
    sdkctl_dvd_set_latency(100);
    NamedFile a, b, c;
    Open(&a, "a");
    Open(&b, "b");
    Open(&c, "c");
    alignas(32) static unsigned char buffers[3][32];
    std::memset(buffers, 0xAA, sizeof(buffers));
    s64 t0 = sdkctl_now();
    ASSERT_TRUE(DVDReadAsync(&a.info, buffers[0], 32, 0, Record)); // in service
    ASSERT_TRUE(DVDReadAsync(&b.info, buffers[1], 32, 0, Record)); // waiting
    ASSERT_TRUE(DVDReadAsync(&c.info, buffers[2], 32, 0, Record)); // waiting
    sdkctl_advance(50);
    // The waiting read is cancelled first, which leaves a in service; cancelling a afterwards
    // frees the drive for c.
    EXPECT_EQ(DVDCancel(&b.info.cb), 0);
    EXPECT_EQ(DVDCancel(&a.info.cb), 0);
    ASSERT_EQ(g_completions.size(), 2u);
    EXPECT_STREQ(g_completions[0].name, "b");
    EXPECT_EQ(g_completions[0].result, DVD_RESULT_CANCELED);
    EXPECT_STREQ(g_completions[1].name, "a");
    EXPECT_EQ(DVDGetCommandBlockStatus(&a.info.cb), DVD_STATE_CANCELED);
    // c started at t0 + 50, when a was cancelled, and needs its full latency of 100 from there.
    sdkctl_run_until(t0 + 150);
    ASSERT_EQ(g_completions.size(), 3u);
    EXPECT_STREQ(g_completions[2].name, "c"); // started when a was cancelled
    EXPECT_EQ(g_completions[2].result, 32);
    EXPECT_EQ(buffers[0][0], 0xAA);
    EXPECT_EQ(buffers[1][0], 0xAA);

    EXPECT_EQ(DVDCancel(&c.info.cb), 0); // finished: left alone
    EXPECT_EQ(DVDGetCommandBlockStatus(&c.info.cb), DVD_STATE_END);
    EXPECT_EQ(DVDCancel(nullptr), -1);

    // A cancelled record can be used for a new read without being opened again.
    ASSERT_TRUE(DVDReadAsync(&a.info, buffers[0], 32, 0, Record));
    EXPECT_TRUE(DVDClose(&a.info)); // closing drops the read in flight
    // Closing delivers the cancelled result to the callback, so the owner still learns that the
    // read ended.
    EXPECT_EQ(g_completions.back().result, DVD_RESULT_CANCELED);
    EXPECT_EQ(sdkctl_dvd_pending_reads(), 0);
}

// 0 means that the callback has not run, 1 that it got the result 1, and 2 that it got something
// else.
int g_checkWord;
void CheckDone(s32 result, DVDCommandBlock*) {
    g_checkWord = result == 1 ? 1 : 2;
}

TEST_F(Drive, TheDiscCheckCompletesBeforeItReturns) {
    // Goes back to a present disc at the end, to show that an absent one leaves no lasting state.
    for (int present : {1, 0, 1}) {
        sdkctl_dvd_disc_present(present);
        g_checkWord = 0;
        DVDCommandBlock block;
        std::memset(&block, 0, sizeof(block));
        // The call returns true even without a disc; the answer comes through the callback, and
        // the clock is not advanced before it is checked.
        EXPECT_TRUE(DVDCheckDiskAsync(&block, CheckDone));
        EXPECT_EQ(g_checkWord, present ? 1 : 2);
    }
}

TEST_F(Drive, ASynchronousReadWaitsByMovingTheClock) {
    sdkctl_dvd_set_latency(OSMillisecondsToTicks(2));
    NamedFile file;
    Open(&file, "hundred");
    s64 t0 = sdkctl_now();
    // Nothing here advances the clock, so DVDRead has to do so itself to finish. Offset 4 plus 96
    // bytes ends exactly at the file's 100 bytes.
    EXPECT_EQ(DVDRead(&file.info, m_Buffer, 96, 4), 96);
    EXPECT_GE(sdkctl_now(), t0 + OSMillisecondsToTicks(2));
    EXPECT_EQ(std::memcmp(m_Buffer, m_Data.data() + 4, 96), 0);
}

} // namespace
} // namespace dvdtest
