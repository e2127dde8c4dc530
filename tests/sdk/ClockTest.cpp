/*
 * Checks virtual time and what is built on it: scheduled actions, sleeping, calendar conversion
 * and alarms, then interrupt masking and mutexes. Time moves only when a test advances it or
 * sleeps, so the expected firing times are exact tick counts. Actions and alarm handlers are plain
 * functions, which record what happened in globals or through the alarm's user data. The interrupt
 * and mutex tests use real threads instead, and have to restore or unlock before they finish.
 */
#include <sdk/os.h>
#include <sdk/sdkctl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Filled by Record, which has no other way to reach a test's data; the test clears both lists
// before it schedules anything.
std::vector<int> g_order;
std::vector<BOOL> g_interruptsEnabledInside;

void Record(void* arg) {
    g_order.push_back(static_cast<int>(reinterpret_cast<intptr_t>(arg)));
    // Probe the interrupt state the event runs under.
    BOOL wasEnabled = OSDisableInterrupts();
    // The return value of OSDisableInterrupts is the state before the call, so this notes whether
    // the event itself ran with interrupts enabled.
    g_interruptsEnabledInside.push_back(wasEnabled);
    OSRestoreInterrupts(wasEnabled);
}

TEST(Clock, ScheduledActionsRunInTimeOrderThenSchedulingOrderWithInterruptsDisabled) {
    g_order.clear();
    g_interruptsEnabledInside.clear();
    s64 t0 = sdkctl_now();
    sdkctl_at(t0 + 300, Record, reinterpret_cast<void*>(3));
    sdkctl_at(t0 + 100, Record, reinterpret_cast<void*>(1));
    sdkctl_at(t0 + 200, Record, reinterpret_cast<void*>(2));
    sdkctl_at(t0 + 200, Record, reinterpret_cast<void*>(22));
    // Stops one tick before the two actions at 200, so only the first may have run. Those two
    // share a time and must later run in the order they were scheduled, 2 before 22.
    sdkctl_advance(199);
    EXPECT_EQ(g_order, (std::vector<int>{1}));
    EXPECT_EQ(sdkctl_now(), t0 + 199);
    sdkctl_run_until(t0 + 1000);
    EXPECT_EQ(g_order, (std::vector<int>{1, 2, 22, 3}));
    EXPECT_EQ(sdkctl_now(), t0 + 1000);
    for (BOOL enabled : g_interruptsEnabledInside)
        EXPECT_FALSE(enabled);
}

TEST(Clock, SleepMovesVirtualTimeExactly) {
    s64 t0 = OSGetTime();
    OSSleepTicks(OSMillisecondsToTicks(16));
    // 60750 is the number of ticks in a millisecond at 60.75 MHz. The negative sleep below must
    // not move time at all.
    EXPECT_EQ(OSGetTime() - t0, 16 * 60750);
    OSSleepTicks(-5);
    EXPECT_EQ(OSGetTime() - t0, 16 * 60750);
}

TEST(Clock, TicksPerSecondAndCalendar) {
    EXPECT_EQ(OS_TIMER_CLOCK, 60750000u);
    EXPECT_EQ(__OSBusClock, 243000000u);
    OSCalendarTime ct;
    // Tick 0 is the start of 1 January 2000, and months count from 0.
    OSTicksToCalendarTime(OSSecondsToTicks(0) + OSMillisecondsToTicks(1500), &ct);
    EXPECT_EQ(ct.year, 2000);
    EXPECT_EQ(ct.mon, 0);
    EXPECT_EQ(ct.mday, 1);
    EXPECT_EQ(ct.sec, 1);
    EXPECT_EQ(ct.msec, 500);
    OSTicksToCalendarTime(OSSecondsToTicks(366LL * 86400 + 3600), &ct); // 2000 is a leap year
    EXPECT_EQ(ct.year, 2001);
    EXPECT_EQ(ct.hour, 1);
}

struct AlarmProbe {
    int calls = 0;
    s64 lastFire = 0;
    bool cancelAt3 = false;
};

void CountAlarm(OSAlarm* alarm, OSContext*) {
    AlarmProbe* p = static_cast<AlarmProbe*>(OSGetAlarmUserData(alarm));
    ++p->calls;
    p->lastFire = OSGetTime();
    // Cancels from inside the handler, so the alarm must not be armed again when it returns.
    if (p->cancelAt3 && p->calls == 3)
        OSCancelAlarm(alarm);
}

TEST(Alarm, PeriodicFiresEveryPeriodUntilCancelled) {
    OSAlarm alarm;
    AlarmProbe probe;
    OSCreateAlarm(&alarm);
    OSSetAlarmUserData(&alarm, &probe);
    s64 start = OSGetTime();
    s64 period = OSMillisecondsToTicks(10);
    OSSetPeriodicAlarm(&alarm, start, period, CountAlarm);
    // Ends halfway between two firings, so exactly ten are due: the first comes one period after
    // start, not at start.
    sdkctl_advance(period * 10 + period / 2);
    EXPECT_EQ(probe.calls, 10);
    EXPECT_EQ(probe.lastFire, start + period * 10);
    OSCancelAlarm(&alarm);
    sdkctl_advance(period * 5);
    EXPECT_EQ(probe.calls, 10);
}

TEST(Alarm, HandlerMayCancelItselfAndOneShotFiresOnce) {
    OSAlarm periodic, once;
    AlarmProbe p1, p2;
    p1.cancelAt3 = true;
    OSCreateAlarm(&periodic);
    OSCreateAlarm(&once);
    OSSetAlarmUserData(&periodic, &p1);
    OSSetAlarmUserData(&once, &p2);
    OSSetPeriodicAlarm(&periodic, OSGetTime(), 1000, CountAlarm);
    OSSetAlarm(&once, 2500, CountAlarm);
    sdkctl_advance(20000);
    EXPECT_EQ(p1.calls, 3);
    EXPECT_EQ(p2.calls, 1);
    // The one-shot has fired and the periodic alarm has cancelled itself at 3000, so neither may
    // leave an event behind.
    EXPECT_EQ(sdkctl_pending_events(), 0);
}

TEST(Interrupts, NestedDisableRestoreReturnsPreviousState) {
    BOOL a = OSDisableInterrupts();
    EXPECT_TRUE(a);
    BOOL b = OSDisableInterrupts();
    EXPECT_FALSE(b);
    OSRestoreInterrupts(b); // still disabled
    EXPECT_FALSE(OSDisableInterrupts());
    OSRestoreInterrupts(a);
    // This call disables interrupts again, so they are enabled at the end for the tests that
    // follow.
    EXPECT_TRUE(OSDisableInterrupts());
    OSEnableInterrupts();
}

TEST(Interrupts, ExcludeOtherThreads) {
    std::atomic<int> stage{0};
    BOOL level = OSDisableInterrupts();
    std::thread other([&] {
        stage = 1;
        BOOL l = OSDisableInterrupts(); // blocks until the main thread restores
        stage = 2;
        OSRestoreInterrupts(l);
    });
    while (stage.load() != 1)
        std::this_thread::yield();
    // Stage 1 only shows that the thread is about to disable interrupts; the pause gives it time
    // to get through if nothing held it back.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(stage.load(), 1);
    OSRestoreInterrupts(level);
    other.join();
    EXPECT_EQ(stage.load(), 2);
}

TEST(Mutex, RecursiveForOwnerExclusiveForOthers) {
    OSMutex m;
    OSInitMutex(&m);
    OSLockMutex(&m);
    OSLockMutex(&m);
    // Starts at neither TRUE nor FALSE, so the check cannot pass without the thread having stored
    // a result.
    std::atomic<int> got{-1};
    std::thread t([&] { got = OSTryLockMutex(&m); });
    t.join();
    EXPECT_EQ(got.load(), FALSE);
    OSUnlockMutex(&m);
    std::thread t2([&] { got = OSTryLockMutex(&m); });
    t2.join();
    EXPECT_EQ(got.load(), FALSE); // still held once
    OSUnlockMutex(&m);
    std::thread t3([&] {
        got = OSTryLockMutex(&m);
        // The owner has to unlock, so the thread that got the mutex releases it itself before it
        // ends.
        if (got)
            OSUnlockMutex(&m);
    });
    t3.join();
    EXPECT_EQ(got.load(), TRUE);
}

} // namespace
