// Mutexes (recursive for the thread that holds them), condition variables and semaphores. A
// console thread waits through the scheduler, so the thread it waits for can run; a host thread
// that is no console thread waits on the host. A console thread waiting for a mutex held by such
// a host thread waits on the host too, keeping the baton: the holder does not need it.
#include "core/Core.h"
#include "os/OSThreadInternal.h"

using namespace sdk::threads;

namespace {

// Locked: takes the mutex for 'me' at nesting depth 'depth', waiting as long as another
// thread holds it. Returns with the lock released.
void Acquire(OSMutex* mutex, void* me, bool foreign, s32 depth) {
    for (;;) {
        if (!mutex->owner) {
            mutex->owner = me;
            mutex->count = depth;
            mutex->ownerForeign = foreign ? 1 : 0;
            Unlock();
            return;
        }
        if (foreign || mutex->ownerForeign) {
            HostWait();
            continue;
        }
        WaitMutexAndUnlock(static_cast<HostThread*>(me), mutex);
        Lock();
    }
}

// Locked: the mutex is free again.
void Release(OSMutex* mutex) {
    mutex->owner = nullptr;
    mutex->count = 0;
    mutex->ownerForeign = 0;
    WakeMutexWaiters(mutex);
}

} // namespace

extern "C" {

void OSInitMutex(OSMutex* mutex) {
    mutex->owner = nullptr;
    mutex->count = 0;
    mutex->ownerForeign = 0;
}

void OSLockMutex(OSMutex* mutex) {
    bool foreign;
    void* me = MutexToken(&foreign);
    Lock();
    if (mutex->owner == me) {
        ++mutex->count;
        Unlock();
        return;
    }
    Acquire(mutex, me, foreign, 1);
}

BOOL OSTryLockMutex(OSMutex* mutex) {
    bool foreign;
    void* me = MutexToken(&foreign);
    Lock();
    BOOL got = TRUE;
    if (mutex->owner == me) {
        ++mutex->count;
    } else if (!mutex->owner) {
        mutex->owner = me;
        mutex->count = 1;
        mutex->ownerForeign = foreign ? 1 : 0;
    } else {
        got = FALSE;
    }
    Unlock();
    return got;
}

void OSUnlockMutex(OSMutex* mutex) {
    bool foreign;
    void* me = MutexToken(&foreign);
    Lock();
    // Not ours: the console ignores it too.
    if (mutex->owner == me && mutex->count > 0 && --mutex->count == 0)
        Release(mutex);
    Unlock();
}

void OSInitCond(OSCond* cond) {
    cond->signals = 0;
}

void OSWaitCond(OSCond* cond, OSMutex* mutex) {
    bool foreign;
    void* me = MutexToken(&foreign);
    Lock();
    s32 depth = mutex->owner == me && mutex->count > 0 ? mutex->count : 1;
    if (mutex->owner == me)
        Release(mutex);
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
