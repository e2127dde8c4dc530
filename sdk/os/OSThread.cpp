// Console threads on one processor. Each console thread is a host thread, but only the one
// holding the baton runs; it hands the baton on only inside a blocking call. Every piece of
// scheduler state lives under one host lock; lock order: the interrupt lock, then this one.
// Nothing here allocates through the program's heap while holding it (the heap's own mutex
// comes back here).
#include "core/Core.h"
#include "os/OSThreadInternal.h"

#include <pthread.h>
#include <sched.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

extern "C" void* __libc_stack_end;

namespace sdk {
namespace threads {

__thread HostThread* tl_host; // this host thread's console thread, once it is known

enum WaitKind {
    kRunning = 0, // running, or ready in the ready list
    kSuspended,   // created, not yet resumed
    kSleeping,
    kMutexWait,
    kCondWait,
    kSemaphoreWait,
    kYielded, // ready again at once
};

struct HostThread {
    OSThread* record;
    pthread_cond_t turn; // signalled when the baton comes to this thread
    OSThreadStart entry;
    void* param;
    void* exitValue;
    jmp_buf exitJump;
    bool parked; // the host thread runs and waits for its first turn
    bool ending;
    WaitKind wait;
    const void* waitOn;
    u64 sleepToken;
    bool ready; // in the ready list
    u64 readySeq;
};

namespace {

constexpr int kMaxThreads = 256;
constexpr size_t kHostStackSize = 512 * 1024;
constexpr size_t kMainStackSize = 8 * 1024 * 1024;

pthread_mutex_t s_lock = PTHREAD_MUTEX_INITIALIZER;
// Broadcast whenever a thread becomes ready or a mutex, condition or semaphore changes: host
// threads that are no console threads wait on it, and so does an idle scheduler in real time.
pthread_cond_t s_changed = PTHREAD_COND_INITIALIZER;

OSThread s_mainRecord;
HostThread s_mainHost;
bool s_mainAdopted;

HostThread* s_current;              // the baton holder
HostThread* s_threads[kMaxThreads]; // every console thread not yet ended
int s_threadCount;
HostThread* s_ready[kMaxThreads]; // in order of becoming ready
int s_readyCount;
u64 s_readySeq;
u64 s_sleepTokens;
s32 s_schedulerDisabled;
OSSwitchThreadCallback s_switchCallback;
int s_refuseCreates;

thread_local bool tl_foreignKnown; // tl_host stays null: a host thread of its own
thread_local OSThread tl_foreignRecord;

pid_t HostThreadId() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

void RingInsert(OSThread* t) {
    OSThread* head = &s_mainRecord;
    OSThread* tail = head->linkActive.prev;
    t->linkActive.prev = tail;
    t->linkActive.next = head;
    tail->linkActive.next = t;
    head->linkActive.prev = t;
}

void RingRemove(OSThread* t) {
    if (!t->linkActive.next)
        return;
    t->linkActive.prev->linkActive.next = t->linkActive.next;
    t->linkActive.next->linkActive.prev = t->linkActive.prev;
    t->linkActive.next = t->linkActive.prev = nullptr;
}

void AddThread(HostThread* h) {
    if (s_threadCount == kMaxThreads) {
        pthread_mutex_unlock(&s_lock);
        OSPanic("OSThread", __LINE__, "more than %d console threads", kMaxThreads);
    }
    s_threads[s_threadCount++] = h;
}

void RemoveThread(HostThread* h) {
    for (int i = 0; i < s_threadCount; ++i)
        if (s_threads[i] == h) {
            s_threads[i] = s_threads[--s_threadCount];
            break;
        }
    for (int i = 0; i < s_readyCount; ++i)
        if (s_ready[i] == h) {
            memmove(&s_ready[i], &s_ready[i + 1],
                    sizeof(s_ready[0]) * size_t(s_readyCount - i - 1));
            --s_readyCount;
            break;
        }
    h->ready = false;
}

// Locked.
void AdoptMainLocked() {
    if (s_mainAdopted)
        return;
    s_mainAdopted = true;
    s_mainRecord.state = OS_THREAD_STATE_RUNNING;
    s_mainRecord.priority = 16;
    s_mainRecord.linkActive.next = s_mainRecord.linkActive.prev = &s_mainRecord;
    s_mainRecord.stackBase = static_cast<u8*>(__libc_stack_end);
    s_mainRecord.stackEnd = s_mainRecord.stackBase - kMainStackSize;
    s_mainRecord.host = &s_mainHost;
    s_mainHost.record = &s_mainRecord;
    pthread_cond_init(&s_mainHost.turn, nullptr);
    s_mainHost.parked = true;
    AddThread(&s_mainHost);
    if (!s_current)
        s_current = &s_mainHost;
}

void AdoptMain() {
    pthread_mutex_lock(&s_lock);
    AdoptMainLocked();
    pthread_mutex_unlock(&s_lock);
}

// Locked: the thread is ready from now on (a no-op for one that is not waiting).
void MakeReady(HostThread* h) {
    if (h->ready || h->ending || h->wait == kRunning)
        return;
    if (h->wait == kSuspended && h->record->suspend > 0)
        return;
    h->wait = kRunning;
    h->waitOn = nullptr;
    h->record->state = OS_THREAD_STATE_READY;
    h->ready = true;
    h->readySeq = s_readySeq++;
    s_ready[s_readyCount++] = h;
    pthread_cond_broadcast(&s_changed);
}

// Locked: whether h may take the baton from self. With the scheduler disabled only self may
// run (unless it is ending).
bool Eligible(const HostThread* self, const HostThread* h) {
    return s_schedulerDisabled == 0 || self->ending || h == self;
}

bool AnyEligible(const HostThread* self) {
    for (int i = 0; i < s_readyCount; ++i)
        if (Eligible(self, s_ready[i]))
            return true;
    return false;
}

// Locked: the eligible ready thread to run next, taken off the list.
HostThread* PickNext(HostThread* self) {
    int best = -1;
    for (int i = 0; i < s_readyCount; ++i) {
        HostThread* h = s_ready[i];
        if (!Eligible(self, h))
            continue;
        if (best < 0 || h->record->priority < s_ready[best]->record->priority)
            best = i;
    }
    if (best < 0)
        return nullptr;
    HostThread* h = s_ready[best];
    memmove(&s_ready[best], &s_ready[best + 1],
            sizeof(s_ready[0]) * size_t(s_readyCount - best - 1));
    --s_readyCount;
    h->ready = false;
    return h;
}

const char* WaitName(WaitKind w) {
    switch (w) {
    case kSuspended:
        return "is suspended";
    case kSleeping:
        return "sleeps";
    case kMutexWait:
        return "waits for mutex";
    case kCondWait:
        return "waits on condition";
    case kSemaphoreWait:
        return "waits on semaphore";
    default:
        return "is ready";
    }
}

// Locked; does not return.
[[noreturn]] void Deadlock() {
    char text[900];
    size_t n = 0;
    for (int i = 0; i < s_threadCount && n < sizeof(text) - 80; ++i) {
        HostThread* h = s_threads[i];
        int w = snprintf(text + n, sizeof(text) - n, "%sthread %p%s %s", i ? "; " : "",
                         static_cast<void*>(h->record), h == &s_mainHost ? " (first)" : "",
                         WaitName(h->wait));
        if (w > 0)
            n += size_t(w);
        if (h->waitOn && n < sizeof(text) - 20) {
            w = snprintf(text + n, sizeof(text) - n, " %p", h->waitOn);
            if (w > 0)
                n += size_t(w);
        }
    }
    pthread_mutex_unlock(&s_lock);
    OSPanic("OSThread", __LINE__, "deadlock: no thread can run and nothing is due (%s)", text);
}

// Locked: hands the baton from self to next, the switch callback first (outside the lock, so
// it may use the heap). Self's record may be gone once the callback returns when self ends.
void HandOver(HostThread* self, HostThread* next) {
    OSSwitchThreadCallback callback = s_switchCallback;
    if (callback) {
        OSThread* from = self->record;
        pthread_mutex_unlock(&s_lock);
        callback(from, next->record);
        pthread_mutex_lock(&s_lock);
    }
    s_current = next;
    next->record->state = OS_THREAD_STATE_RUNNING;
    pthread_cond_signal(&next->turn);
}

// Locked: self gives up the baton (its wait is recorded, or it is in the ready list, or it
// ends) and, unless it ends, returns holding it again. While nobody is ready the clock moves
// to the next event on this thread.
__attribute__((noinline)) void Reschedule(HostThread* self) {
    volatile u32 lowest = 0;
    if (!self->ending) {
        self->record->context.gpr[1] = static_cast<u32>(uintptr_t(__builtin_frame_address(0)));
        self->record->context.gpr[2] = static_cast<u32>(uintptr_t(&lowest));
    }
    for (;;) {
        HostThread* next = PickNext(self);
        if (next == self) {
            self->record->state = OS_THREAD_STATE_RUNNING;
            return;
        }
        if (next) {
            HandOver(self, next);
            if (self->ending)
                return;
            while (s_current != self)
                pthread_cond_wait(&self->turn, &s_lock);
            return;
        }
        if (IsRealTime()) {
            timespec until;
            clock_gettime(CLOCK_REALTIME, &until);
            until.tv_nsec += 1000000;
            if (until.tv_nsec >= 1000000000) {
                until.tv_nsec -= 1000000000;
                ++until.tv_sec;
            }
            pthread_cond_timedwait(&s_changed, &s_lock, &until);
            continue;
        }
        pthread_mutex_unlock(&s_lock);
        s64 when = 0;
        bool due = NextEventTime(&when);
        if (due)
            AdvanceTo(when > Now() ? when : Now());
        pthread_mutex_lock(&s_lock);
        if (!due && !AnyEligible(self))
            Deadlock();
    }
}

// Locked, with self's wait recorded: gives up the baton until self runs again. Returns
// unlocked, with self's interrupt level as it was.
void BlockAndUnlock(HostThread* self) {
    bool held = ReleaseInterruptsForSwitch();
    Reschedule(self);
    pthread_mutex_unlock(&s_lock);
    if (held)
        RetakeInterrupts();
}

void Wait(HostThread* self, WaitKind kind, const void* on) {
    self->wait = kind;
    self->waitOn = on;
    self->record->state = OS_THREAD_STATE_WAITING;
}

// Locked: every thread waiting that way on that object becomes ready.
void WakeAll(WaitKind kind, const void* on) {
    for (int i = 0; i < s_threadCount; ++i)
        if (s_threads[i]->wait == kind && s_threads[i]->waitOn == on)
            MakeReady(s_threads[i]);
    pthread_cond_broadcast(&s_changed);
}

bool OtherThreadsLive(HostThread* self) {
    pthread_mutex_lock(&s_lock);
    bool others = false;
    for (int i = 0; i < s_threadCount; ++i)
        others = others || s_threads[i] != self;
    pthread_mutex_unlock(&s_lock);
    return others;
}

struct SleepWake {
    HostThread* thread;
    u64 token;
};

void WakeSleeper(void* arg) {
    SleepWake* w = static_cast<SleepWake*>(arg);
    pthread_mutex_lock(&s_lock);
    if (w->thread->wait == kSleeping && w->thread->sleepToken == w->token)
        MakeReady(w->thread);
    pthread_mutex_unlock(&s_lock);
}

// A thread ends: the record goes to the state its detach attribute gives, the baton to the
// next thread. Unlocked on entry; the host thread ends after it.
void Finish(HostThread* self) {
    ReleaseInterruptsForSwitch();
    pthread_mutex_lock(&s_lock);
    OSThread* t = self->record;
    t->val = self->exitValue;
    self->ending = true;
    RemoveThread(self);
    t->host = nullptr;
    if (t->attr & OS_THREAD_ATTR_DETACH) {
        RingRemove(t);
        t->state = OS_THREAD_STATE_FREED;
    } else {
        t->state = OS_THREAD_STATE_MORIBUND;
    }
    pthread_cond_broadcast(&s_changed);
    Reschedule(self);
    pthread_mutex_unlock(&s_lock);
}

void* HostEntry(void* arg) {
    HostThread* self = static_cast<HostThread*>(arg);
    tl_host = self;
    pthread_attr_t attr;
    void* low = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstack(&attr, &low, &size);
        pthread_attr_destroy(&attr);
    }
    pthread_mutex_lock(&s_lock);
    self->record->stackEnd = static_cast<u8*>(low);
    self->record->stackBase = static_cast<u8*>(low) + size;
    self->parked = true;
    pthread_cond_broadcast(&s_changed);
    while (s_current != self)
        pthread_cond_wait(&self->turn, &s_lock);
    pthread_mutex_unlock(&s_lock);
    if (setjmp(self->exitJump) == 0)
        self->exitValue = self->entry(self->param);
    Finish(self);
    pthread_cond_destroy(&self->turn);
    free(self);
    return nullptr;
}

// A forked child has only the thread that forked: the others can never run there.
void ForkPrepare() {
    pthread_mutex_lock(&s_lock);
}
void ForkParent() {
    pthread_mutex_unlock(&s_lock);
}
void ForkChild() {
    for (int i = s_threadCount; i-- > 0;) {
        HostThread* h = s_threads[i];
        if (h != tl_host && h != s_current) {
            RemoveThread(h);
            h->ending = true;
        }
    }
    pthread_mutex_unlock(&s_lock);
}

struct RegisterFork {
    RegisterFork() { pthread_atfork(ForkPrepare, ForkParent, ForkChild); }
} s_registerFork;

} // namespace

HostThread* ConsoleSelf() {
    if (tl_host)
        return tl_host;
    if (tl_foreignKnown)
        return nullptr;
    if (HostThreadId() == getpid()) {
        AdoptMain();
        tl_host = &s_mainHost;
        return tl_host;
    }
    tl_foreignKnown = true;
    return nullptr;
}

void* MutexTokenSlow(bool* foreign) {
    HostThread* self = ConsoleSelf();
    *foreign = self == nullptr;
    return self ? static_cast<void*>(self) : static_cast<void*>(&tl_foreignRecord);
}

void Lock() {
    pthread_mutex_lock(&s_lock);
}
void Unlock() {
    pthread_mutex_unlock(&s_lock);
}
void HostWait() {
    pthread_cond_wait(&s_changed, &s_lock);
}
void Changed() {
    pthread_cond_broadcast(&s_changed);
}

void WaitMutexAndUnlock(HostThread* self, const OSMutex* mutex) {
    Wait(self, kMutexWait, mutex);
    BlockAndUnlock(self);
}
void WaitCondAndUnlock(HostThread* self, const OSCond* cond) {
    Wait(self, kCondWait, cond);
    BlockAndUnlock(self);
}
void WaitSemaphoreAndUnlock(HostThread* self, const OSSemaphore* sem) {
    Wait(self, kSemaphoreWait, sem);
    BlockAndUnlock(self);
}
void WakeMutexWaiters(const OSMutex* mutex) {
    WakeAll(kMutexWait, mutex);
}
void WakeCondWaiters(const OSCond* cond) {
    WakeAll(kCondWait, cond);
}
void WakeSemaphoreWaiters(const OSSemaphore* sem) {
    WakeAll(kSemaphoreWait, sem);
}

} // namespace threads
} // namespace sdk

using namespace sdk::threads;

extern "C" {

OSThread* OSGetCurrentThread(void) {
    HostThread* self = ConsoleSelf();
    return self ? self->record : &tl_foreignRecord;
}

BOOL OSCreateThread(OSThread* thread, OSThreadStart func, void* param, void* stack, u32 stackSize,
                    s32 priority, u16 attr) {
    (void)stack;
    (void)stackSize;
    if (!thread || !func || priority < OS_PRIORITY_MIN || priority > OS_PRIORITY_MAX)
        return FALSE;
    AdoptMain();
    pthread_mutex_lock(&s_lock);
    if (s_refuseCreates > 0) {
        --s_refuseCreates;
        pthread_mutex_unlock(&s_lock);
        return FALSE;
    }
    pthread_mutex_unlock(&s_lock);
    HostThread* h = static_cast<HostThread*>(calloc(1, sizeof(HostThread)));
    if (!h)
        return FALSE;
    pthread_cond_init(&h->turn, nullptr);
    h->record = thread;
    h->entry = func;
    h->param = param;
    h->wait = kSuspended;
    memset(thread, 0, sizeof(*thread));
    thread->state = OS_THREAD_STATE_READY;
    thread->attr = attr;
    thread->suspend = 1;
    thread->priority = priority;
    thread->host = h;

    pthread_attr_t hostAttr;
    pthread_attr_init(&hostAttr);
    pthread_attr_setstacksize(&hostAttr, kHostStackSize);
    pthread_attr_setdetachstate(&hostAttr, PTHREAD_CREATE_DETACHED);
    pthread_mutex_lock(&s_lock);
    AddThread(h);
    RingInsert(thread);
    pthread_t host;
    int failed = pthread_create(&host, &hostAttr, HostEntry, h);
    pthread_attr_destroy(&hostAttr);
    if (failed) {
        RemoveThread(h);
        RingRemove(thread);
        thread->host = nullptr;
        thread->state = OS_THREAD_STATE_FREED;
        pthread_mutex_unlock(&s_lock);
        pthread_cond_destroy(&h->turn);
        free(h);
        return FALSE;
    }
    while (!h->parked)
        pthread_cond_wait(&s_changed, &s_lock);
    pthread_mutex_unlock(&s_lock);
    return TRUE;
}

s32 OSResumeThread(OSThread* thread) {
    pthread_mutex_lock(&s_lock);
    s32 previous = thread->suspend;
    HostThread* h = static_cast<HostThread*>(thread->host);
    if (previous > 0 && --thread->suspend == 0 && h && h->wait == kSuspended)
        MakeReady(h);
    pthread_mutex_unlock(&s_lock);
    return previous;
}

void OSExitThread(void* val) {
    HostThread* self = ConsoleSelf();
    if (!self || self == &s_mainHost)
        OSPanic("OSThread", __LINE__, "OSExitThread: only a created thread can end");
    self->exitValue = val;
    longjmp(self->exitJump, 1);
}

void OSDetachThread(OSThread* thread) {
    pthread_mutex_lock(&s_lock);
    thread->attr |= OS_THREAD_ATTR_DETACH;
    if (thread->state == OS_THREAD_STATE_MORIBUND) {
        RingRemove(thread);
        thread->state = OS_THREAD_STATE_FREED;
    }
    pthread_mutex_unlock(&s_lock);
}

BOOL OSIsThreadTerminated(OSThread* thread) {
    pthread_mutex_lock(&s_lock);
    BOOL ended =
        thread->state == OS_THREAD_STATE_MORIBUND || thread->state == OS_THREAD_STATE_FREED;
    pthread_mutex_unlock(&s_lock);
    return ended;
}

void OSYieldThread(void) {
    HostThread* self = ConsoleSelf();
    if (!self) {
        sched_yield();
        return;
    }
    pthread_mutex_lock(&s_lock);
    if (s_schedulerDisabled > 0) {
        pthread_mutex_unlock(&s_lock);
        return;
    }
    self->wait = kYielded;
    MakeReady(self);
    BlockAndUnlock(self);
}

void OSSleepTicks(OSTime ticks) {
    if (ticks <= 0)
        return;
    HostThread* self = ConsoleSelf();
    pthread_mutex_lock(&s_lock);
    bool alone = !self || s_schedulerDisabled > 0;
    pthread_mutex_unlock(&s_lock);
    if (alone || !OtherThreadsLive(self)) {
        sdk::AdvanceTo(sdk::Now() + ticks);
        return;
    }
    pthread_mutex_lock(&s_lock);
    SleepWake wake = {self, ++s_sleepTokens};
    self->sleepToken = wake.token;
    Wait(self, kSleeping, nullptr);
    pthread_mutex_unlock(&s_lock);
    sdk::ScheduleEvent(sdk::Now() + ticks, sdk::kEventAction, reinterpret_cast<void*>(&WakeSleeper),
                       &wake);
    pthread_mutex_lock(&s_lock);
    BlockAndUnlock(self);
}

void* OSGetThreadSpecific(s32 index) {
    if (index < 0 || index > 1)
        return nullptr;
    return OSGetCurrentThread()->specific[index];
}

void OSSetThreadSpecific(s32 index, void* ptr) {
    if (index < 0 || index > 1)
        return;
    OSGetCurrentThread()->specific[index] = ptr;
}

OSSwitchThreadCallback OSSetSwitchThreadCallback(OSSwitchThreadCallback callback) {
    pthread_mutex_lock(&s_lock);
    OSSwitchThreadCallback previous = s_switchCallback;
    s_switchCallback = callback;
    pthread_mutex_unlock(&s_lock);
    return previous;
}

s32 OSDisableScheduler(void) {
    pthread_mutex_lock(&s_lock);
    s32 previous = s_schedulerDisabled++;
    pthread_mutex_unlock(&s_lock);
    return previous;
}

s32 OSEnableScheduler(void) {
    pthread_mutex_lock(&s_lock);
    s32 previous = s_schedulerDisabled;
    if (s_schedulerDisabled > 0)
        --s_schedulerDisabled;
    pthread_mutex_unlock(&s_lock);
    return previous;
}

int sdkctl_os_live_threads(void) {
    AdoptMain();
    pthread_mutex_lock(&s_lock);
    int n = s_threadCount;
    pthread_mutex_unlock(&s_lock);
    return n;
}

void sdkctl_os_refuse_threads(int count) {
    pthread_mutex_lock(&s_lock);
    s_refuseCreates = count > 0 ? count : 0;
    pthread_mutex_unlock(&s_lock);
}

} // extern "C"
