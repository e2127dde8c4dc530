// Console threads on one processor: who runs when, the switch callback, sleeps on the virtual
// clock, the scheduler switch, mutexes, conditions and semaphores across threads.
#include <sdk/os.h>
#include <sdk/sdkctl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The test thread and the threads it starts all append here with no lock. That works because one
// thread runs at a time and hands over only where it blocks, yields, sleeps or ends, so the string
// is the exact running order.
std::string g_Trace;
std::vector<std::pair<OSThread*, OSThread*>> g_Switches;

void RecordSwitch(OSThread* from, OSThread* to) {
    g_Switches.push_back({from, to});
}

// One thread together with what it is to do. The system works on the os record in place and
// Trampoline gets a pointer to the whole struct, so a Thread must stay where it is until its
// thread has ended and been detached.
struct Thread {
    OSThread os;
    void* (*body)(Thread*);
    char name;
    OSSemaphore* done;
    void* arg;
};

// Entry point of the started threads. It signals done after the body returns, which is what
// WaitAll counts, and passes the body's result on as the thread's exit value, later read from
// os.val. A null done means nobody is told.
void* Trampoline(void* arg) {
    Thread* t = static_cast<Thread*>(arg);
    void* result = t->body(t);
    if (t->done)
        OSSignalSemaphore(t->done);
    return result;
}

// The fields are filled before the thread can run, since Trampoline reads them. A created thread
// starts suspended with a count of 1, so the resume returns 1 and makes it ready, but the caller
// goes on running. A lower priority number runs first.
void Start(Thread* t, char name, void* (*body)(Thread*), OSSemaphore* done, s32 priority = 16,
           void* arg = nullptr) {
    t->body = body;
    t->name = name;
    t->done = done;
    t->arg = arg;
    ASSERT_TRUE(OSCreateThread(&t->os, Trampoline, t, nullptr, 0, priority, 0));
    EXPECT_EQ(OSResumeThread(&t->os), 1);
}

// Takes one signal per thread, so n must match the threads started with this semaphore; one too
// many would block with nothing left to wake the caller.
void WaitAll(OSSemaphore* done, int n) {
    for (int i = 0; i < n; ++i)
        OSWaitSemaphore(done);
}

class OSThreads : public ::testing::Test {
protected:
    OSThreads() {
        g_Trace.clear();
        g_Switches.clear();
        OSInitSemaphore(&m_Done, 0);
    }
    // The callback is global and would otherwise go on recording into the next test. The one live
    // thread left is the one running the tests.
    ~OSThreads() override {
        OSSetSwitchThreadCallback(nullptr);
        // Every thread a test starts has ended.
        EXPECT_EQ(sdkctl_os_live_threads(), 1);
    }
    OSSemaphore m_Done;
};

void* AppendName(Thread* t) {
    g_Trace += t->name;
    return nullptr;
}

// Thread b is started second but has priority 10 against 16, so it goes first; a and c are equal
// and keep their starting order, which gives "bac".
TEST_F(OSThreads, ReadyThreadsRunByPriorityThenInOrderOnlyWhenTheRunnerBlocks) {
    Thread a, b, c;
    Start(&a, 'a', AppendName, &m_Done);
    Start(&b, 'b', AppendName, &m_Done, 10);
    Start(&c, 'c', AppendName, &m_Done);
    OSSetSwitchThreadCallback(RecordSwitch);
    // Ready threads wait for the runner to block.
    EXPECT_EQ(g_Trace, "");
    WaitAll(&m_Done, 3);
    EXPECT_EQ(g_Trace, "bac");
    ASSERT_GE(g_Switches.size(), 2u);
    // The first switch leaves the main thread for b, and the last one comes back to the main
    // thread when its wait is over.
    EXPECT_EQ(g_Switches[0].first, OSGetCurrentThread());
    EXPECT_EQ(g_Switches[0].second, &b.os);
    EXPECT_EQ(g_Switches.back().second, OSGetCurrentThread());
    EXPECT_TRUE(OSIsThreadTerminated(&a.os));
    // An ended thread keeps its record, with the exit value, until it is detached; only then does
    // the state go from MORIBUND to FREED.
    EXPECT_EQ(a.os.state, OS_THREAD_STATE_MORIBUND);
    for (Thread* t : {&a, &b, &c})
        OSDetachThread(&t->os);
    EXPECT_EQ(a.os.state, OS_THREAD_STATE_FREED);
}

void* YieldThrice(Thread* t) {
    for (int i = 0; i < 3; ++i) {
        g_Trace += t->name;
        OSYieldThread();
    }
    return nullptr;
}

TEST_F(OSThreads, YieldPassesToThreadsOfEqualPriority) {
    Thread a, b;
    Start(&a, 'a', YieldThrice, &m_Done);
    Start(&b, 'b', YieldThrice, &m_Done);
    // All three threads have equal priority, so one yield puts the main thread behind a and b, and
    // each of them adds one letter before its own yield.
    OSYieldThread();
    // The main thread came back after each had run once; they go on alternating.
    EXPECT_EQ(g_Trace, "ab");
    WaitAll(&m_Done, 2);
    EXPECT_EQ(g_Trace, "ababab");
    OSDetachThread(&a.os);
    OSDetachThread(&b.os);
}

void* SleepTenMs(Thread* t) {
    OSSleepTicks(OSMillisecondsToTicks(10));
    g_Trace += t->name;
    *static_cast<s64*>(t->arg) = OSGetTime();
    // Trampoline returns this value, so it shows up as os.val once the thread has ended.
    return reinterpret_cast<void*>(42);
}

TEST_F(OSThreads, SleepersWakeOnTheVirtualClockAndOthersRunMeanwhile) {
    Thread a;
    s64 woke = 0;
    s64 t0 = OSGetTime();
    Start(&a, 'a', SleepTenMs, &m_Done, 16, &woke);
    // The main thread's sleep lets a start and go to sleep until t0 + 10 ms. The nearer wake, at
    // t0 + 4 ms, comes first, and the clock stands exactly there because only waiting moves it.
    OSSleepTicks(OSMillisecondsToTicks(4));
    EXPECT_EQ(OSGetTime(), t0 + OSMillisecondsToTicks(4));
    EXPECT_EQ(g_Trace, "");
    // Nobody is ready: the clock moves to the sleeper's wake.
    WaitAll(&m_Done, 1);
    EXPECT_EQ(g_Trace, "a");
    EXPECT_EQ(woke, t0 + OSMillisecondsToTicks(10));
    EXPECT_EQ(a.os.val, reinterpret_cast<void*>(42));
    OSDetachThread(&a.os);
}

int g_AlarmRuns;
void CountAlarm(OSAlarm*, OSContext*) {
    ++g_AlarmRuns;
}

// Neither the yield nor the sleep may let a run while the scheduler is off, yet the clock still
// moves: the alarm at 1 ms fires once within the 2 ms sleep. Both scheduler calls return the
// disable count from before the call, hence 0 and then 1.
TEST_F(OSThreads, WithTheSchedulerDisabledTheRunnerKeepsTheBatonWhileEventsRun) {
    Thread a;
    Start(&a, 'a', AppendName, &m_Done);
    OSAlarm alarm;
    OSCreateAlarm(&alarm);
    g_AlarmRuns = 0;
    OSSetAlarm(&alarm, OSMillisecondsToTicks(1), CountAlarm);
    EXPECT_EQ(OSDisableScheduler(), 0);
    OSYieldThread();
    OSSleepTicks(OSMillisecondsToTicks(2));
    EXPECT_EQ(g_AlarmRuns, 1);
    EXPECT_EQ(g_Trace, "");
    EXPECT_EQ(OSEnableScheduler(), 1);
    OSYieldThread();
    EXPECT_EQ(g_Trace, "a");
    WaitAll(&m_Done, 1);
    OSDetachThread(&a.os);
}

// Runs in the child process of EXPECT_EXIT, so the wait that never ends and the disabled scheduler
// don't touch the test process.
void WaitAloneWithTheSchedulerDisabled() {
    OSSemaphore never;
    OSInitSemaphore(&never, 0);
    OSDisableScheduler();
    OSWaitSemaphore(&never);
}

OSSemaphore g_First, g_Second;
void* WaitForSecond(Thread*) {
    OSWaitSemaphore(&g_Second);
    return nullptr;
}

// Each of two threads waits for the other.
void WaitForEachOther() {
    OSInitSemaphore(&g_First, 0);
    OSInitSemaphore(&g_Second, 0);
    static Thread a;
    Start(&a, 'a', WaitForSecond, nullptr);
    OSWaitSemaphore(&g_First);
}

TEST_F(OSThreads, AWaitNothingCanEndIsReportedAsADeadlock) {
    // Nothing else may be due in the child, or the clock would run on.
    ASSERT_EQ(sdkctl_pending_events(), 0);
    EXPECT_EXIT(WaitAloneWithTheSchedulerDisabled(), ::testing::ExitedWithCode(SDK_EXIT_PANIC),
                "deadlock.*waits on semaphore");
    // The pattern wants two semaphore waits separated by a semicolon, so the report has to list
    // both stuck threads and not just the one that blocked last.
    EXPECT_EXIT(WaitForEachOther(), ::testing::ExitedWithCode(SDK_EXIT_PANIC),
                "deadlock: no thread can run and nothing is due \\(.*waits on semaphore.*; "
                ".*waits on semaphore");
}

// State handed to threads through Thread::arg. The waiting threads read flag and raise woken with
// the mutex held.
struct Shared {
    OSMutex mutex;
    OSCond cond;
    int woken = 0;
    bool flag = false;
};

void* HoldAcrossASleep(Thread* t) {
    Shared* s = static_cast<Shared*>(t->arg);
    OSLockMutex(&s->mutex);
    g_Trace += "locked ";
    OSSleepTicks(OSMillisecondsToTicks(5));
    g_Trace += "unlocking ";
    OSUnlockMutex(&s->mutex);
    return nullptr;
}

TEST_F(OSThreads, AMutexHeldByASleepingThreadIsWaitedForThroughTheScheduler) {
    Shared s;
    OSInitMutex(&s.mutex);
    Thread a;
    Start(&a, 'a', HoldAcrossASleep, &m_Done, 16, &s);
    // The yield lets a take the mutex and fall asleep holding it. The try then fails at once,
    // while the full lock blocks until the clock reaches a's wake and a unlocks, so "main" can
    // only come last.
    OSYieldThread();
    EXPECT_EQ(g_Trace, "locked ");
    EXPECT_FALSE(OSTryLockMutex(&s.mutex));
    OSLockMutex(&s.mutex);
    g_Trace += "main";
    EXPECT_EQ(g_Trace, "locked unlocking main");
    OSUnlockMutex(&s.mutex);
    WaitAll(&m_Done, 1);
    OSDetachThread(&a.os);
}

// Locks twice on purpose: the wait has to release both levels, or neither the other waiter nor the
// main thread could get the mutex. The flag is tested in a loop, so a wake without the flag set
// just waits again.
void* WaitForFlag(Thread* t) {
    Shared* s = static_cast<Shared*>(t->arg);
    OSLockMutex(&s->mutex);
    OSLockMutex(&s->mutex);
    while (!s->flag)
        OSWaitCond(&s->cond, &s->mutex);
    ++s->woken;
    // The nesting came back with the mutex.
    EXPECT_EQ(s->mutex.count, 2);
    OSUnlockMutex(&s->mutex);
    OSUnlockMutex(&s->mutex);
    return nullptr;
}

TEST_F(OSThreads, ASignalWakesEveryWaiterAndTheMutexComesBack) {
    Shared s;
    OSInitMutex(&s.mutex);
    OSInitCond(&s.cond);
    OSSignalCond(&s.cond); // nobody waits yet: nothing happens
    Thread a, b;
    Start(&a, 'a', WaitForFlag, &m_Done, 16, &s);
    Start(&b, 'b', WaitForFlag, &m_Done, 16, &s);
    OSYieldThread();
    EXPECT_EQ(s.woken, 0);
    OSLockMutex(&s.mutex);
    s.flag = true;
    // One signal wakes both waiters, but each needs the mutex back before it can leave the wait,
    // so they go on one after the other once the main thread has unlocked.
    OSSignalCond(&s.cond);
    OSUnlockMutex(&s.mutex);
    WaitAll(&m_Done, 2);
    EXPECT_EQ(s.woken, 2);
    OSDetachThread(&a.os);
    OSDetachThread(&b.os);
}

void* DisableAndReport(Thread*) {
    // Would wait for ever if the sleeping main thread still held the interrupt lock.
    BOOL level = OSDisableInterrupts();
    g_Trace += level ? "enabled" : "disabled";
    OSRestoreInterrupts(level);
    return nullptr;
}

TEST_F(OSThreads, TheInterruptLevelBelongsToTheThread) {
    Thread a;
    Start(&a, 'a', DisableAndReport, &m_Done);
    BOOL level = OSDisableInterrupts();
    // The main thread sleeps with interrupts disabled and a runs meanwhile. It finds its own level
    // enabled, and the main thread finds its level still disabled when it wakes.
    OSSleepTicks(OSMillisecondsToTicks(1));
    EXPECT_EQ(g_Trace, "enabled");
    EXPECT_EQ(OSDisableInterrupts(), FALSE); // still disabled here
    OSRestoreInterrupts(level);
    WaitAll(&m_Done, 1);
    OSDetachThread(&a.os);
}

void* CheckSlotsAndEnd(Thread* t) {
    EXPECT_EQ(OSGetCurrentThread(), &t->os);
    EXPECT_EQ(OSGetThreadSpecific(0), nullptr);
    OSSetThreadSpecific(0, t);
    OSSetThreadSpecific(2, t); // no such slot
    EXPECT_EQ(OSGetThreadSpecific(0), t);
    EXPECT_EQ(OSGetThreadSpecific(2), nullptr);
    // OSExitThread doesn't return, so Trampoline never reaches its own signal; without this one
    // WaitAll would wait for ever.
    OSSignalSemaphore(t->done);
    OSExitThread(reinterpret_cast<void*>(7));
}

TEST_F(OSThreads, SlotsRingAndTheEnd) {
    OSSetThreadSpecific(0, &m_Done);
    Thread a, b;
    // Two refusals come first: priority 32 is out of range, and the next creation is made to fail
    // once. The same record then starts normally, so a failed creation leaves it usable.
    ASSERT_FALSE(OSCreateThread(&a.os, Trampoline, &a, nullptr, 0, 32, 0));
    sdkctl_os_refuse_threads(1);
    ASSERT_FALSE(OSCreateThread(&a.os, Trampoline, &a, nullptr, 0, 16, 0));
    Start(&a, 'a', CheckSlotsAndEnd, &m_Done);
    Start(&b, 'b', AppendName, &m_Done);
    // The ring holds every thread; the stacks are the host's.
    OSThread* self = OSGetCurrentThread();
    int n = 0;
    // The ring is circular and is walked from the current thread back to itself. The limit of 100
    // ends the loop if the links never close; a and b account for the 2 expected.
    for (OSThread* t = self->linkActive.next; t != self && n < 100; t = t->linkActive.next)
        ++n;
    EXPECT_GE(n, 2);
    EXPECT_LT(a.os.stackEnd, a.os.stackBase);
    OSDetachThread(&b.os); // before its end: its record is given back when it ends
    WaitAll(&m_Done, 2);
    // The thread a wrote its own slot 0, and the main thread's value is unchanged, so slots belong
    // to a thread.
    EXPECT_EQ(OSGetThreadSpecific(0), &m_Done);
    EXPECT_EQ(a.os.val, reinterpret_cast<void*>(7));
    EXPECT_EQ(b.os.state, OS_THREAD_STATE_FREED);
    for (OSThread* t = self->linkActive.next; t != self; t = t->linkActive.next)
        EXPECT_NE(t, &b.os);
    OSDetachThread(&a.os);
    EXPECT_EQ(OSEnableScheduler(), 0); // never below 0
}

} // namespace
