// The runtime's clock, sleep and page functions on the console clock.
#include "scripting/port/Time.h"

#include <sdk/sdkctl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace rvlport {
namespace {

// The console clock counts from 2000-01-01, which is 946684800 in Unix time, so tick 0 has to give
// that second. The sub-second inputs 256 and 123456 are multiples of four: at 60.75 ticks a
// microsecond they convert to whole ticks (256 gives 15552), so the way back is exact.
TEST(PortTime, TimeOfDayFromTheConsoleClock) {
    struct Case {
        OSTime ticks;
        long sec, usec;
    } cases[] = {
        {0, 946684800, 0},
        {OSSecondsToTicks(1) + OSMicrosecondsToTicks(256), 946684801, 256},
        {OSSecondsToTicks(1) - 1, 946684800, 999999}, // just below the next second
        // 2010-01-01, where the virtual clock starts: 64-bit products all the way.
        {OSSecondsToTicks(315619200) + OSMicrosecondsToTicks(123456), 1262304000, 123456},
    };
    for (const Case& c : cases) {
        timeval tv = TimeOfDayAt(c.ticks);
        EXPECT_EQ(tv.tv_sec, c.sec) << c.ticks;
        EXPECT_EQ(tv.tv_usec, c.usec) << c.ticks;
    }
    // Exact equality needs both reads to fall in the same microsecond of the virtual clock.
    timeval now;
    EXPECT_EQ(gettimeofday(&now, nullptr), 0);
    timeval expected = TimeOfDayAt(OSGetTime());
    EXPECT_EQ(now.tv_sec, expected.tv_sec);
    EXPECT_EQ(now.tv_usec, expected.tv_usec);
}

TEST(PortTime, TickCountIsMillisecondsThatWrap) {
    EXPECT_EQ(TickCountAt(0), 0u);
    EXPECT_EQ(TickCountAt(OSMillisecondsToTicks(1500)), 1500u);
    // 2^32 milliseconds is the first value that no longer fits the 32-bit count: one millisecond
    // earlier reads 0xFFFFFFFF, seven later read 7.
    const OSTime wrap = OSMillisecondsToTicks(0x100000000LL);
    EXPECT_EQ(TickCountAt(wrap - OSMillisecondsToTicks(1)), 0xFFFFFFFFu);
    EXPECT_EQ(TickCountAt(wrap + OSMillisecondsToTicks(7)), 7u);
    EXPECT_EQ(GetTickCount(), TickCountAt(OSGetTime()));
}

TEST(PortTime, NanosleepSleepsTheRequestOnTheVirtualClock) {
    struct Case {
        timespec request;
        OSTime ticks;
    } cases[] = {
        {{0, 20000000}, 1215000},
        {{0, 999000000}, 60689250},
        {{2, 500}, 121500030},
        {{0, 0}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SleepTicks(c.request), c.ticks);
        s64 before = sdkctl_now();
        // Values no completed sleep would leave, so a write to the remainder shows.
        timespec remaining = {-1, -1};
        EXPECT_EQ(nanosleep(&c.request, &remaining), 0);
        EXPECT_EQ(sdkctl_now() - before, c.ticks);
        EXPECT_EQ(remaining.tv_sec, -1); // not written
    }
}

TEST(PortTime, DeadlinesCountFromNow) {
    // An absolute Unix time, 10.5 s after the console's epoch. Seen from second 11 the result is
    // minus half a second: a deadline already past comes out negative and isn't clamped to zero.
    timespec at = {946684800 + 10, 500000000};
    EXPECT_EQ(TicksUntil(at, 0), OSSecondsToTicks(10) + OSMillisecondsToTicks(500));
    EXPECT_EQ(TicksUntil(at, OSSecondsToTicks(11)), -OSMillisecondsToTicks(500));
}

TEST(PortPages, PageSizeAndDiscard) {
    EXPECT_EQ(mono_pagesize(), 4096);
    EXPECT_EQ(getpagesize(), 4096);
    std::vector<unsigned char> bytes(64, 0xAB);
    // Without the discard flag the bytes must survive. With it exactly the given length is zeroed,
    // so byte 31 is cleared and byte 32 keeps its value.
    EXPECT_EQ(mono_mprotect(bytes.data(), 32, 1 | 2), 0);
    EXPECT_EQ(bytes[0], 0xAB);
    EXPECT_EQ(mono_mprotect(bytes.data(), 32, MONO_MMAP_DISCARD), 0);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[31], 0);
    EXPECT_EQ(bytes[32], 0xAB);
}

std::vector<s64> g_CollectorTurns;
OSThread* g_Main;
void NoteCollectorTurn(OSThread*, OSThread* to) {
    if (to != g_Main)
        g_CollectorTurns.push_back(OSGetTime());
}

// The collection thread never ends and keeps an event due for ever: it runs in a child. The
// main thread sleeps in steps of 3 seconds, so each of the collector's wakes is a switch to it.
void RunTheCollectionThreadFor36Seconds() {
    s64 start = OSGetTime();
    // Set before the callback is registered, since the callback compares against it.
    g_Main = OSGetCurrentThread();
    OSSetSwitchThreadCallback(NoteCollectorTurn);
    _wapi_collection_init();
    // Twelve steps make 36 s, enough for the turns at 0, 10, 20 and 30 s and short of one at 40 s.
    for (int i = 0; i < 12; ++i)
        OSSleepTicks(OSSecondsToTicks(3));
    std::vector<s64> expected = {start, start + OSSecondsToTicks(10), start + OSSecondsToTicks(20),
                                 start + OSSecondsToTicks(30)};
    // The exit code is 0 either way; the parent decides by this text, which goes to stderr because
    // that is what EXPECT_EXIT matches.
    std::fprintf(stderr, "turns %s:", g_CollectorTurns == expected ? "as expected" : "differ");
    for (s64 t : g_CollectorTurns)
        std::fprintf(stderr, " %lld",
                     static_cast<long long>((t - start) / OSMillisecondsToTicks(1)));
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    // Leaves without running exit handlers or static destructors while the collection thread still
    // exists.
    _exit(0);
}

TEST(PortCollection, TheCollectionThreadSleepsInTenSecondSteps) {
    EXPECT_EXIT(RunTheCollectionThreadFor36Seconds(), ::testing::ExitedWithCode(0),
                "turns as expected");
}

TEST(PortCollection, ACreationFailureIsReported) {
    testing::internal::CaptureStdout();
    sdkctl_os_refuse_threads(1);
    _wapi_collection_init();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              std::string("_wapi_collection_init: Couldn't create handle collection thread: ") +
                  std::strerror(EAGAIN) + "\n");
}

} // namespace
} // namespace rvlport
