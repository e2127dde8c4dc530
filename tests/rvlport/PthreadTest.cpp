// The runtime's POSIX threads over console threads, driven as the runtime drives them.
#include "PortFakes.h"

#include "scripting/port/Pthread.h"
#include "scripting/port/Time.h"

#include "support/Frames.h"
#include "support/TempDir.h"

#include <sdk/sdkctl.h>

#include <gtest/gtest.h>

#include <errno.h>

#include <algorithm>
#include <string>
#include <vector>

namespace rvlport {
namespace {

// Thread routines append here as they run, so the text shows the order in which things happened.
std::string g_Trace;

// A live count of 1 leaves just the main thread, so a test has to let its threads end and detach
// them before it returns. Threads made inside a death test belong to the forked child and don't
// count here.
class Pthreads : public ::testing::Test {
protected:
    Pthreads() { g_Trace.clear(); }
    ~Pthreads() override { EXPECT_EQ(sdkctl_os_live_threads(), 1); }
};

// Lets every ready thread run until nothing is ready (the main thread sleeps briefly).
void Settle() {
    // Several short sleeps, because a thread that runs may make another one ready. They add up to
    // 40 microseconds, so a thread sleeping for milliseconds is still asleep afterwards.
    for (int i = 0; i < 4; ++i)
        OSSleepTicks(OSMicrosecondsToTicks(10));
}

// ---- Threads ----

OSSemaphore g_Block;
// Nothing posts g_Block, so a thread that does start waits here until the process ends.
void* BlockForever(void*) {
    OSWaitSemaphore(&g_Block);
    return nullptr;
}

// Threads that never get to run: the main thread never blocks before the limit is reached.
void CreateBlocked(int n) {
    // A count of 0 makes the first wait block.
    OSInitSemaphore(&g_Block, 0);
    // The results go unchecked: the callers expect the last create to end the process, not to
    // return an error.
    for (int i = 0; i < n; ++i) {
        pthread_t t;
        pthread_create(&t, nullptr, BlockForever, nullptr);
    }
}

// First in this program: the main thread has no record yet (the death tests fork this state).
TEST_F(Pthreads, WithoutAdoptionTheSeventeenthThreadFindsNoStack) {
    // The order of tests matters: once adopted, the main thread would hold one of the sixteen ids,
    // and the limit reached first would be the ids instead of the stacks.
    ASSERT_EQ(OSGetThreadSpecific(0), nullptr) << "the main thread was adopted before this test";
    // Sixteen threads take every id and stack; the stack runs out first.
    EXPECT_EXIT(CreateBlocked(17), ::testing::ExitedWithCode(SDK_EXIT_FATAL),
                "pthread_create: failed to acquire stack");
    // Still without a record, the main thread can't leave through pthread_exit.
    EXPECT_EXIT(pthread_exit(nullptr), ::testing::ExitedWithCode(SDK_EXIT_FATAL),
                "pthread_exit: thread data not available");
}

// Filled in by a thread while it runs and read by the test afterwards, when a detached thread's
// record can no longer be asked.
struct Seen {
    s32 priority;
    int stackEntry;
    bool idInUse;
};
Seen g_Seen;
pthread_key_t g_KeyA, g_KeyB;

void Note(void* text) {
    g_Trace += static_cast<const char*>(text);
}
// The "~" tells a key's destructor from a cleanup handler in the trace.
void Destroyed(void* value) {
    g_Trace += std::string("~") + static_cast<const char*>(value);
}

// Ends by returning with two cleanup handlers still pushed and one key set, so the trace shows
// what the end of a thread runs by itself. With "3" popped, "2" and "1" run newest first, then the
// destructor of g_KeyB adds "~b": "21~b".
void* Body(void*) {
    pthread_t self = pthread_self();
    g_Seen = {OSGetCurrentThread()->priority, debug::StackEntryOf(self), false};
    cleanup_push(Note, const_cast<char*>("1"));
    cleanup_push(Note, const_cast<char*>("2"));
    cleanup_push(Note, const_cast<char*>("3"));
    cleanup_pop(0); // dropped unrun
    pthread_setspecific(g_KeyB, "b");
    // An arbitrary value that the test looks for in the console thread's val.
    return reinterpret_cast<void*>(0x1234);
}

// Both keys have a destructor but Body sets just g_KeyB, so a destructor run for the empty g_KeyA
// would show in the trace.
TEST_F(Pthreads, AThreadRunsItsRoutineAndEndsWithItsResult) {
    ASSERT_EQ(pthread_key_create(&g_KeyA, Destroyed), 0);
    ASSERT_EQ(pthread_key_create(&g_KeyB, Destroyed), 0);
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, nullptr, Body, nullptr), 0);
    // Fetched while the record exists; the detach below gives the record's id and stack back.
    OSThread* os = ConsoleThreadOf(t);
    EXPECT_EQ(os->priority, 16);
    Settle();
    ASSERT_TRUE(OSIsThreadTerminated(os));
    EXPECT_EQ(os->val, reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(g_Seen.priority, 16);
    EXPECT_GE(g_Seen.stackEntry, 0);
    // Cleanup handlers newest first; only the key with a value has its destructor run.
    EXPECT_EQ(g_Trace, "21~b");
    // Joinable: the id and the stack stay taken until the detach.
    int id = debug::ThreadId(t);
    EXPECT_TRUE(debug::ThreadIdInUse(id));
    EXPECT_TRUE(debug::StackEntryInUse(g_Seen.stackEntry));
    // The thread has already ended, so the detach itself has to do the release, with no later
    // switch to wait for.
    EXPECT_EQ(pthread_detach(t), 0);
    EXPECT_FALSE(debug::ThreadIdInUse(id));
    EXPECT_FALSE(debug::StackEntryInUse(g_Seen.stackEntry));
    pthread_key_delete(g_KeyA);
    pthread_key_delete(g_KeyB);
}

int g_TestSwitches;
// Plays a switch callback installed before the port needs one of its own. It has to be called and
// still be in place once the detached thread is gone.
void CountSwitch(OSThread*, OSThread*) {
    ++g_TestSwitches;
}

int g_DetachedId;
// Runs as the destructor of g_KeyA, on the ending thread, and so samples the id in the middle of
// pthread_exit.
void CheckStillTaken(void*) {
    g_Seen.idInUse = debug::ThreadIdInUse(g_DetachedId);
}

// Saves its own id and stack entry, since the record that holds them is gone by the time the test
// looks.
void* DetachedBody(void*) {
    g_DetachedId = debug::ThreadId(pthread_self());
    g_Seen.stackEntry = debug::StackEntryOf(pthread_self());
    // The value must not be null, or the key's destructor wouldn't run and idInUse would stay
    // unset.
    pthread_setspecific(g_KeyA, "x");
    return nullptr;
}

TEST_F(Pthreads, ADetachedThreadGivesItsIdStackAndRecordBackAtTheSwitchAwayFromIt) {
    ASSERT_EQ(pthread_key_create(&g_KeyA, CheckStillTaken), 0);
    OSSetSwitchThreadCallback(CountSwitch);
    g_TestSwitches = 0;
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, nullptr, DetachedBody, nullptr), 0);
    // The new thread hasn't run yet, so it is detached before its end and must be cleaned up
    // without a join or a later detach.
    EXPECT_EQ(pthread_detach(t), 0);
    Settle();
    // While it ended (its key destructor ran in pthread_exit) it still held its id.
    EXPECT_TRUE(g_Seen.idInUse);
    EXPECT_FALSE(debug::ThreadIdInUse(g_DetachedId));
    EXPECT_FALSE(debug::StackEntryInUse(g_Seen.stackEntry));
    // The switch callback that was in place before is back.
    EXPECT_EQ(OSSetSwitchThreadCallback(nullptr), CountSwitch);
    EXPECT_GT(g_TestSwitches, 0);
    pthread_key_delete(g_KeyA);
}

void* Nothing(void*) {
    return nullptr;
}

// Returns the entry through a pointer because ASSERT macros need a void function. Callers wrap the
// call in ASSERT_NO_FATAL_FAILURE, as a failed ASSERT leaves just this function.
void RunToEnd(const pthread_attr_t* attr, int* entry) {
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, attr, Nothing, nullptr), 0);
    *entry = debug::StackEntryOf(t);
    // The thread must have ended before the detach, so that its stack is free again when the next
    // call asks for one.
    Settle();
    ASSERT_TRUE(OSIsThreadTerminated(ConsoleThreadOf(t)));
    ASSERT_EQ(pthread_detach(t), 0);
}

TEST_F(Pthreads, StacksComeBackToThePoolAndAreReusedBySize) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    u32 size = 0;
    pthread_attr_getstacksize(&attr, &size);
    EXPECT_EQ(size, 4096u);
    int first = -1, again = -1;
    ASSERT_NO_FATAL_FAILURE(RunToEnd(&attr, &first));
    // Null attributes mean the default of 4096 bytes, the size just used, so the same entry must
    // fit.
    ASSERT_NO_FATAL_FAILURE(RunToEnd(nullptr, &again));
    EXPECT_EQ(again, first);
    // No free entry holds an 8 KB stack: the first free entry is refilled, and kept for the
    // next thread of that size.
    pthread_attr_setstacksize(&attr, 8192);
    int big = -1, bigAgain = -1;
    ASSERT_NO_FATAL_FAILURE(RunToEnd(&attr, &big));
    EXPECT_EQ(big, 0);
    ASSERT_NO_FATAL_FAILURE(RunToEnd(&attr, &bigAgain));
    EXPECT_EQ(bigAgain, big);
    // No 4 KB stack is left: the first free entry is refilled again.
    int small = -1;
    ASSERT_NO_FATAL_FAILURE(RunToEnd(nullptr, &small));
    EXPECT_EQ(small, 0);
}

void* AppendA(void*) {
    g_Trace += "a";
    return nullptr;
}

// Covers calls too small for a test of their own, and shows when a new thread first runs: after a
// create the trace is still empty, and a yield of the main thread fills it.
TEST_F(Pthreads, SmallCalls) {
    EXPECT_EQ(pthread_detach(nullptr), ESRCH);
    // Adopts the main thread if no earlier test has; a second call must find the same record.
    pthread_t self = pthread_self();
    EXPECT_EQ(pthread_self(), self);
    EXPECT_TRUE(pthread_equal(self, self));
    EXPECT_NE(pthread_kill(self, 0), 0);
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, nullptr, AppendA, nullptr), 0);
    EXPECT_FALSE(pthread_equal(self, t));
    EXPECT_EQ(g_Trace, "");
    EXPECT_EQ(sched_yield(), 0);
    EXPECT_EQ(g_Trace, "a");
    pthread_detach(t);
    // A thread created detached gives its record back at its end.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    EXPECT_EQ(pthread_attr_setdetachstate(&attr, kCreateDetached), 0);
    ASSERT_EQ(pthread_create(&t, &attr, AppendA, nullptr), 0);
    // Read before the thread runs, because the record of a thread created detached doesn't outlive
    // it.
    int id = debug::ThreadId(t);
    Settle();
    EXPECT_FALSE(debug::ThreadIdInUse(id));
    EXPECT_EQ(g_Trace, "aa");
}

// The main thread and fifteen created ones make sixteen ids, so the next create fails on the id,
// although a sixteenth stack is still to be had.
TEST_F(Pthreads, TheSixteenthThreadBesideTheAdoptedMainThreadFindsNoId) {
    // Adopted, the main thread holds an id: the sixteenth created thread finds none.
    EXPECT_EXIT(
        {
            pthread_self();
            CreateBlocked(16);
        },
        ::testing::ExitedWithCode(SDK_EXIT_FATAL),
        "sdk: fatal error screen: alloc_thread_data: failed to allocate thread_id");
}

TEST_F(Pthreads, ACreateTheConsoleRefusesGivesEverythingBack) {
    // Makes the console turn down the next thread, after the port has already taken what the
    // thread would need.
    sdkctl_os_refuse_threads(1);
    pthread_t t = nullptr;
    EXPECT_EQ(pthread_create(&t, nullptr, Nothing, nullptr), EAGAIN);
    EXPECT_EQ(t, nullptr);
    // Looks at the whole pool, as a failed create doesn't tell which entry it had taken. This also
    // relies on earlier tests having given their stacks back.
    for (int i = 0; i < kStackPoolSize; ++i)
        EXPECT_FALSE(debug::StackEntryInUse(i)) << i;
}

// ---- Keys ----

pthread_key_t g_Key;
// Checks that the key starts out null, then leaves a value behind for whichever thread gets the
// same id next.
void* SetKeyAndEnd(void* value) {
    EXPECT_EQ(pthread_getspecific(g_Key), nullptr);
    pthread_setspecific(g_Key, value);
    return nullptr;
}

TEST_F(Pthreads, KeysTakeTheFirstFreeEntryAndValuesStartNull) {
    // One more than the limit, so that a missing limit ends the loop and fails the check below
    // instead of writing past the array.
    pthread_key_t keys[kMaxKeys + 1];
    int made = 0;
    while (made <= kMaxKeys && pthread_key_create(&keys[made], nullptr) == 0)
        ++made;
    // Not an exact count, since keys made elsewhere in the program may already take some entries.
    EXPECT_LE(made, kMaxKeys);
    pthread_key_t extra;
    EXPECT_EQ(pthread_key_create(&extra, nullptr), EAGAIN);
    pthread_setspecific(keys[3], "old");
    EXPECT_STREQ(static_cast<const char*>(pthread_getspecific(keys[3])), "old");
    EXPECT_EQ(pthread_key_delete(keys[3]), 0);
    pthread_key_t again;
    ASSERT_EQ(pthread_key_create(&again, nullptr), 0);
    // With the table full, the entry just deleted is the sole free one. It must come back without
    // the "old" value set above.
    EXPECT_EQ(again, keys[3]);
    EXPECT_EQ(pthread_getspecific(again), nullptr);
    // This releases again as well, because it equals keys[3].
    for (int i = 0; i < made; ++i)
        pthread_key_delete(keys[i]);
    EXPECT_EQ(pthread_key_delete(nullptr), EINVAL);
    EXPECT_EQ(pthread_getspecific(nullptr), nullptr);
    EXPECT_EQ(pthread_setspecific(nullptr, "x"), 0);
    EXPECT_EQ(pthread_key_create(nullptr, nullptr), EINVAL);

    // A thread taking the id of one that ended sees none of its values, even in a key
    // without a destructor.
    ASSERT_EQ(pthread_key_create(&g_Key, nullptr), 0);
    pthread_t t;
    // Leaves "left" under this thread's id; the second thread expects null there and sets nothing.
    ASSERT_EQ(pthread_create(&t, nullptr, SetKeyAndEnd, const_cast<char*>("left")), 0);
    int id = debug::ThreadId(t);
    Settle();
    pthread_detach(t);
    ASSERT_EQ(pthread_create(&t, nullptr, SetKeyAndEnd, nullptr), 0);
    // Without the same id, the null check in the second thread would prove nothing.
    EXPECT_EQ(debug::ThreadId(t), id);
    Settle();
    pthread_detach(t);
    pthread_key_delete(g_Key);
}

// ---- Mutexes and conditions ----

pthread_mutex_t g_Static = kMutexInitializer;
int g_TryResult;

void* HoldTheStaticMutex(void*) {
    pthread_mutex_lock(&g_Static);
    g_Trace += "held ";
    // Sleeping with the mutex held lets the other thread run and find it busy.
    OSSleepTicks(OSMillisecondsToTicks(2));
    pthread_mutex_unlock(&g_Static);
    return nullptr;
}

void* TryTheStaticMutex(void*) {
    g_TryResult = pthread_mutex_trylock(&g_Static);
    return nullptr;
}

// The first lock replaces the static marker with a real mutex. The value is saved once the holder
// has run and compared after the other thread's trylock, which must not have made a second one.
TEST_F(Pthreads, AStaticMutexIsMadeOnceAndExcludesOtherThreads) {
    EXPECT_EQ(g_Static.impl, kMutexStaticInit);
    pthread_t holder, trier;
    ASSERT_EQ(pthread_create(&holder, nullptr, HoldTheStaticMutex, nullptr), 0);
    ASSERT_EQ(pthread_create(&trier, nullptr, TryTheStaticMutex, nullptr), 0);
    OSYieldThread();
    uintptr_t made = g_Static.impl;
    EXPECT_NE(made, kMutexStaticInit);
    Settle();
    EXPECT_EQ(g_TryResult, EBUSY);
    EXPECT_EQ(g_Static.impl, made);
    // The owner may lock again.
    EXPECT_EQ(pthread_mutex_lock(&g_Static), 0);
    EXPECT_EQ(pthread_mutex_lock(&g_Static), 0);
    EXPECT_EQ(pthread_mutex_trylock(&g_Static), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pthread_mutex_unlock(&g_Static), 0);
    pthread_detach(holder);
    pthread_detach(trier);

    pthread_mutexattr_t attr;
    EXPECT_EQ(pthread_mutexattr_init(&attr), 0);
    EXPECT_EQ(pthread_mutexattr_settype(&attr, kMutexRecursive), 0);
    pthread_mutex_t m;
    EXPECT_EQ(pthread_mutex_init(&m, &attr), 0);
    EXPECT_EQ(pthread_mutexattr_destroy(&attr), 0);
    EXPECT_EQ(pthread_mutex_destroy(&m), 0);
    // Never locked, so this destroys a mutex still in its static state.
    pthread_mutex_t recursive = kRecursiveMutexInitializer;
    EXPECT_EQ(pthread_mutex_destroy(&recursive), 0);
}

// The console's heap can switch threads (it waits for its lock while another thread holds it):
// two threads meeting a static mutex first, or creating threads at once, must still end up
// with one console mutex and with ids and stacks of their own.
pthread_mutex_t g_Race = kMutexInitializer;
int g_Inside, g_MostInside;
uintptr_t g_SeenMutex[2];
pthread_t g_Children[2];

// The yield inside the section gives the other thread its chance to enter. If the two had locked
// different mutexes, g_Inside would reach 2 and g_MostInside would keep that.
void* EnterTheRacedMutex(void* arg) {
    const int who = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    pthread_mutex_lock(&g_Race);
    g_SeenMutex[who] = g_Race.impl;
    g_MostInside = std::max(g_MostInside, ++g_Inside);
    sched_yield();
    --g_Inside;
    pthread_mutex_unlock(&g_Race);
    return nullptr;
}

// Run by two threads at once, with a heap call in the middle of the create, so both are choosing
// an id and a stack at the same time.
void* CreateAChild(void* arg) {
    const int who = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 12288); // no pool entry holds one: the heap is called
    EXPECT_EQ(pthread_create(&g_Children[who], &attr, Nothing, nullptr), 0);
    return nullptr;
}

// Both threads are created before the switch goes on, so the yields fall inside the routines under
// test and not in this setup. It goes off again before the detaches.
void RunTwoWhileTheHeapSwitches(void* (*routine)(void*)) {
    pthread_t t[2];
    for (intptr_t i = 0; i < 2; ++i)
        ASSERT_EQ(pthread_create(&t[i], nullptr, routine, reinterpret_cast<void*>(i)), 0);
    porttest::SwitchThreadsInTheHeap(true);
    Settle();
    porttest::SwitchThreadsInTheHeap(false);
    for (pthread_t thread : t) {
        EXPECT_TRUE(OSIsThreadTerminated(ConsoleThreadOf(thread)));
        pthread_detach(thread);
    }
}

TEST_F(Pthreads, TwoThreadsMeetingAStaticMutexOrCreatingThreadsWhileTheHeapSwitches) {
    g_Inside = g_MostInside = 0;
    ASSERT_NO_FATAL_FAILURE(RunTwoWhileTheHeapSwitches(EnterTheRacedMutex));
    EXPECT_EQ(g_SeenMutex[0], g_Race.impl);
    EXPECT_EQ(g_SeenMutex[1], g_Race.impl);
    EXPECT_EQ(g_MostInside, 1);

    ASSERT_NO_FATAL_FAILURE(RunTwoWhileTheHeapSwitches(CreateAChild));
    ASSERT_NE(g_Children[0], nullptr);
    ASSERT_NE(g_Children[1], nullptr);
    // The children were created by threads that have ended, and may not have run yet. They stay
    // undetached, so their ids and stack entries can still be compared.
    Settle();
    EXPECT_NE(debug::ThreadId(g_Children[0]), debug::ThreadId(g_Children[1]));
    EXPECT_NE(debug::StackEntryOf(g_Children[0]), debug::StackEntryOf(g_Children[1]));
    for (pthread_t child : g_Children)
        pthread_detach(child);
}

TEST_F(Pthreads, NullArgumentsAreInvalid) {
    pthread_mutex_t m = kMutexInitializer;
    pthread_cond_t c = kCondInitializer;
    // Zero seconds lies in the past for the console's clock, so the timed wait below has nothing
    // to wait for.
    timespec deadline = {0, 0};
    EXPECT_EQ(pthread_mutex_init(nullptr, nullptr), EINVAL);
    EXPECT_EQ(pthread_mutex_lock(nullptr), EINVAL);
    EXPECT_EQ(pthread_mutex_trylock(nullptr), EINVAL);
    EXPECT_EQ(pthread_mutex_unlock(nullptr), EINVAL);
    EXPECT_EQ(pthread_mutex_destroy(nullptr), EINVAL);
    EXPECT_EQ(pthread_cond_init(nullptr, nullptr), EINVAL);
    EXPECT_EQ(pthread_cond_signal(nullptr), EINVAL);
    EXPECT_EQ(pthread_cond_broadcast(nullptr), EINVAL);
    EXPECT_EQ(pthread_cond_wait(nullptr, &m), EINVAL);
    EXPECT_EQ(pthread_cond_wait(&c, nullptr), EINVAL);
    EXPECT_EQ(pthread_cond_timedwait(&c, &m, nullptr), EINVAL);
    EXPECT_EQ(pthread_cond_destroy(nullptr), EINVAL);
    // The semaphore calls report failure as -1, unlike the calls above, which return the error
    // number itself.
    EXPECT_EQ(sem_init(nullptr, 0, 1), -1);
    EXPECT_EQ(sem_wait(nullptr), -1);
    EXPECT_EQ(sem_post(nullptr), -1);
    EXPECT_EQ(sem_destroy(nullptr), -1);
    // A deadline already passed ends the wait at once.
    pthread_mutex_lock(&m);
    EXPECT_EQ(pthread_cond_timedwait(&c, &m, &deadline), ETIMEDOUT);
    pthread_mutex_unlock(&m);
    pthread_cond_destroy(&c);
    pthread_mutex_destroy(&m);
    // A destroyed mutex is no mutex.
    EXPECT_EQ(pthread_mutex_lock(&m), EINVAL);
}

// The mutex guards go and woken. Both primitives start in their static state, so their first use
// makes them.
struct CondCase {
    pthread_mutex_t mutex = kMutexInitializer;
    pthread_cond_t cond = kCondInitializer;
    bool go = false;
    int woken = 0;
};
// Points at a local of the running test, so the threads that use it must be done before that test
// returns.
CondCase* g_Cond;

void* WaitForGo(void*) {
    pthread_mutex_lock(&g_Cond->mutex);
    // The loop is needed because one signal wakes all waiters here: being woken doesn't mean that
    // go is set.
    while (!g_Cond->go)
        pthread_cond_wait(&g_Cond->cond, &g_Cond->mutex);
    ++g_Cond->woken;
    pthread_mutex_unlock(&g_Cond->mutex);
    return nullptr;
}

TEST_F(Pthreads, ASignalBeforeAnyWaiterIsFineAndOneSignalWakesAllWaiters) {
    CondCase c;
    g_Cond = &c;
    // Makes the condition although nobody waits, and leaves nothing stored: the threads that wait
    // later still find go false and stay blocked.
    EXPECT_EQ(pthread_cond_signal(&c.cond), 0);
    EXPECT_NE(c.cond.impl, kCondStaticInit);
    pthread_t a, b;
    ASSERT_EQ(pthread_create(&a, nullptr, WaitForGo, nullptr), 0);
    ASSERT_EQ(pthread_create(&b, nullptr, WaitForGo, nullptr), 0);
    Settle();
    EXPECT_EQ(c.woken, 0);
    pthread_mutex_lock(&c.mutex);
    c.go = true;
    pthread_mutex_unlock(&c.mutex);
    // One signal, not a broadcast, yet woken must reach 2.
    EXPECT_EQ(pthread_cond_signal(&c.cond), 0);
    Settle();
    EXPECT_EQ(c.woken, 2);
    pthread_detach(a);
    pthread_detach(b);
    pthread_cond_destroy(&c.cond);
    pthread_mutex_destroy(&c.mutex);
}

// Turns a span of ticks into the absolute time that a timed wait takes, carrying whole seconds
// over. At 990000 microseconds past the second, 20 ms more gives 1010000000 ns, so one second is
// added and 10000000 ns remain.
timespec Deadline(OSTime fromNow) {
    timeval now;
    gettimeofday(&now, nullptr);
    s64 nanos = static_cast<s64>(now.tv_usec) * 1000 + OSTicksToMicroseconds(fromNow) * 1000;
    return timespec{static_cast<long>(now.tv_sec + nanos / 1000000000),
                    static_cast<long>(nanos % 1000000000)};
}

void* SignalAfterAMillisecond(void*) {
    OSSleepTicks(OSMillisecondsToTicks(1));
    // The main thread locked this mutex before its timed wait, so getting it here shows that the
    // wait let go of it.
    pthread_mutex_lock(&g_Cond->mutex);
    g_Cond->go = true;
    pthread_cond_signal(&g_Cond->cond);
    pthread_mutex_unlock(&g_Cond->mutex);
    return nullptr;
}

TEST_F(Pthreads, ATimedWaitEndsAtItsDeadlineOrWhenSignalledFirst) {
    CondCase c;
    g_Cond = &c;
    pthread_mutex_lock(&c.mutex);
    s64 start = OSGetTime();
    timespec deadline = Deadline(OSMillisecondsToTicks(20));
    // Nobody signals: the clock reaches the deadline.
    EXPECT_EQ(pthread_cond_timedwait(&c.cond, &c.mutex, &deadline), ETIMEDOUT);
    // The deadline is built from whole microseconds, so the end may be off by a part of one; hence
    // the allowance on both sides.
    EXPECT_GE(OSGetTime(), start + OSMillisecondsToTicks(20) - OSMicrosecondsToTicks(1));
    EXPECT_LE(OSGetTime(), start + OSMillisecondsToTicks(20) + OSMicrosecondsToTicks(1));
    // Signalled first: 0, with the mutex held, and no alarm left behind.
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, nullptr, SignalAfterAMillisecond, nullptr), 0);
    start = OSGetTime();
    deadline = Deadline(OSMillisecondsToTicks(20));
    EXPECT_EQ(pthread_cond_timedwait(&c.cond, &c.mutex, &deadline), 0);
    EXPECT_TRUE(c.go);
    // The signal comes after 1 ms and the deadline after 20, so ending below 2 ms shows which of
    // them woke the thread.
    EXPECT_LT(OSGetTime(), start + OSMillisecondsToTicks(2));
    EXPECT_EQ(pthread_mutex_trylock(&c.mutex), 0); // held here: the owner locks again
    // One unlock for the trylock above, one for the lock that the wait took back.
    pthread_mutex_unlock(&c.mutex);
    pthread_mutex_unlock(&c.mutex);
    Settle();
    // The alarm set for the 20 ms deadline would still be pending here if the early wake hadn't
    // cancelled it.
    EXPECT_EQ(sdkctl_pending_events(), 0);
    pthread_detach(t);
}

// ---- Semaphores ----

sem_t g_Sem;
void* PostAfterASleep(void*) {
    OSSleepTicks(OSMillisecondsToTicks(3));
    // Noted before the post, so "post " comes ahead of "woke" however soon the waiter runs.
    g_Trace += "post ";
    sem_post(&g_Sem);
    return nullptr;
}

TEST_F(Pthreads, SemaphoresBlockUntilAPostAndCountsAddUp) {
    ASSERT_EQ(sem_init(&g_Sem, 0, 0), 0);
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, nullptr, PostAfterASleep, nullptr), 0);
    // The count is 0 and the other thread sleeps first, so this wait has to block until the post.
    EXPECT_EQ(sem_wait(&g_Sem), 0);
    g_Trace += "woke";
    EXPECT_EQ(g_Trace, "post woke");
    // With nobody waiting, the three posts raise the count to 3, and the three waits below bring
    // it back to 0 without blocking.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sem_post(&g_Sem), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sem_wait(&g_Sem), 0);
    EXPECT_EQ(OSGetSemaphoreCount(&g_Sem), 0);
    EXPECT_EQ(sem_destroy(&g_Sem), 0);
    Settle();
    pthread_detach(t);
}

// The fatal error ends a forked child, whose memory is lost to the test. The child therefore
// writes its frames to a directory, and the parent reads the screen's colours from there.
TEST(PortFatalError, StopsTheConsoleInWhiteOnRed) {
    testsupport::TempDir frames;
    EXPECT_EXIT(
        {
            testsupport::WriteFramesTo(frames.Path());
            FatalError("the port stopped\n");
        },
        ::testing::ExitedWithCode(SDK_EXIT_FATAL), "sdk: fatal error screen: the port stopped");
    const testsupport::FatalScreen screen = testsupport::ReadFatalScreen(frames.Path());
    ASSERT_TRUE(screen.found);
    EXPECT_EQ(screen.background, (testsupport::Rgb{255, 40, 40}));
    EXPECT_EQ(screen.text, (testsupport::Rgb{255, 255, 255}));
}

} // namespace
} // namespace rvlport
