// Mutexes (recursive for the thread that holds it), condition variables and semaphores. A
// console thread waits through the scheduler, so the thread it waits for can run; a host thread
// that is no console thread waits on the host. A console thread waiting for a mutex held by such
// a host thread waits on the host too, keeping the baton: the holder does not need it.
//
// A mutex's owner word is changed atomically: a free mutex is taken with one compare-exchange
// and let go with one exchange, without the scheduler's lock. A thread that finds it held takes
// the scheduler's lock, sets the waiters flag in the owner word and waits; the owner that lets
// go of a word with that flag wakes the waiters under the lock, as before.
#include "core/Core.h"
#include "os/OSThreadInternal.h"

#include <stdint.h>

using namespace sdk::threads;

namespace {

static_assert(sizeof(void*) == sizeof(u32), "the owner word holds a token");

constexpr u32 kFlags = OS_MUTEX_FOREIGN_OWNER | OS_MUTEX_WAITERS;

u32 OwnerWord(void* me, bool foreign) {
    return static_cast<u32>(reinterpret_cast<uintptr_t>(me)) | (foreign ? OS_MUTEX_FOREIGN_OWNER : 0u);
}

u32 LoadOwner(const OSMutex* mutex) {
    return __atomic_load_n(&mutex->owner, __ATOMIC_RELAXED);
}

bool Holds(u32 owner, void* me) {
    return (owner & ~kFlags) == static_cast<u32>(reinterpret_cast<uintptr_t>(me));
}

// Takes the mutex when it is free; false when another thread holds it.
bool TryTake(OSMutex* mutex, u32 word) {
    u32 expected = 0;
    return __atomic_compare_exchange_n(&mutex->owner, &expected, word, false, __ATOMIC_ACQUIRE,
                                       __ATOMIC_RELAXED);
}

// Locked: takes the mutex for 'me' at nesting depth 'depth', waiting as long as another
// thread holds it. Returns with the lock released.
void Acquire(OSMutex* mutex, void* me, bool foreign, s32 depth) {
    const u32 word = OwnerWord(me, foreign);
    for (;;) {
        u32 owner = LoadOwner(mutex);
        if (owner == 0) {
            if (TryTake(mutex, word)) {
                mutex->count = depth;
                Unlock();
                return;
            }
            continue;
        }
        // The owner wakes the waiters when it lets go; it may let go before the flag is in.
        if (!(owner & OS_MUTEX_WAITERS) &&
            !__atomic_compare_exchange_n(&mutex->owner, &owner, owner | OS_MUTEX_WAITERS, false,
                                         __ATOMIC_SEQ_CST, __ATOMIC_RELAXED))
            continue;
        if (foreign || (owner & OS_MUTEX_FOREIGN_OWNER)) {
            HostWait();
            continue;
        }
        WaitMutexAndUnlock(static_cast<HostThread*>(me), mutex);
        Lock();
    }
}

// The mutex is free again; its waiters are woken. 'locked': the caller holds the scheduler's
// lock (and then the waiters are woken whether the flag was set or not).
void Release(OSMutex* mutex, bool locked) {
    mutex->count = 0;
    const u32 owner = __atomic_exchange_n(&mutex->owner, 0u, __ATOMIC_SEQ_CST);
    if (locked) {
        WakeMutexWaiters(mutex);
    } else if (owner & OS_MUTEX_WAITERS) {
        Lock();
        WakeMutexWaiters(mutex);
        Unlock();
    }
}

} // namespace

extern "C" {

void OSInitMutex(OSMutex* mutex) {
    mutex->owner = 0;
    mutex->count = 0;
    mutex->reserved = 0;
}

void OSLockMutex(OSMutex* mutex) {
    bool foreign;
    void* me = MutexToken(&foreign);
    const u32 owner = LoadOwner(mutex);
    if (Holds(owner, me)) {
        ++mutex->count;
        return;
    }
    if (owner == 0 && TryTake(mutex, OwnerWord(me, foreign))) {
        mutex->count = 1;
        return;
    }
    Lock();
    Acquire(mutex, me, foreign, 1);
}

BOOL OSTryLockMutex(OSMutex* mutex) {
    bool foreign;
    void* me = MutexToken(&foreign);
    if (Holds(LoadOwner(mutex), me)) {
        ++mutex->count;
        return TRUE;
    }
    if (TryTake(mutex, OwnerWord(me, foreign))) {
        mutex->count = 1;
        return TRUE;
    }
    return FALSE;
}

void OSUnlockMutex(OSMutex* mutex) {
    bool foreign;
    void* me = MutexToken(&foreign);
    // Not ours: the console ignores it too.
    if (Holds(LoadOwner(mutex), me) && mutex->count > 0 && --mutex->count == 0)
        Release(mutex, false);
}

void OSInitCond(OSCond* cond) {
    cond->signals = 0;
}

void OSWaitCond(OSCond* cond, OSMutex* mutex) {
    bool foreign;
    void* me = MutexToken(&foreign);
    Lock();
    const bool mine = Holds(LoadOwner(mutex), me);
    s32 depth = mine && mutex->count > 0 ? mutex->count : 1;
    if (mine)
        Release(mutex, true);
    if (foreign) {
        u32 seen = cond->signals;
        while (cond->signals == seen)
            HostWait();
    } else {
        WaitCondAndUnlock(static_cast<HostThread*>(me), cond);
        Lock();
    }
    Acquire(mutex, me, foreign, depth);
}

void OSSignalCond(OSCond* cond) {
    Lock();
    ++cond->signals;
    WakeCondWaiters(cond);
    Unlock();
}

void OSInitSemaphore(OSSemaphore* sem, s32 count) {
    sem->count = count;
}

s32 OSWaitSemaphore(OSSemaphore* sem) {
    bool foreign;
    void* me = MutexToken(&foreign);
    Lock();
    while (sem->count <= 0) {
        if (foreign) {
            HostWait();
            continue;
        }
        WaitSemaphoreAndUnlock(static_cast<HostThread*>(me), sem);
        Lock();
    }
    s32 previous = sem->count--;
    Unlock();
    return previous;
}

s32 OSSignalSemaphore(OSSemaphore* sem) {
    Lock();
    s32 previous = sem->count++;
    WakeSemaphoreWaiters(sem);
    Unlock();
    return previous;
}

s32 OSGetSemaphoreCount(const OSSemaphore* sem) {
    Lock();
    s32 count = sem->count;
    Unlock();
    return count;
}

} // extern "C"
