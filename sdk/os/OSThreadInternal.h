#pragma once
// What the mutex, condition and semaphore module shares with the scheduler.
#include "sdk/os.h"

namespace sdk {
namespace threads {

struct HostThread;

// The calling console thread, or null for a host thread that is no console thread.
HostThread* ConsoleSelf();
// This host thread's console thread, once it is known (null until then, and for ever for a
// host thread that is no console thread).
extern __thread HostThread* tl_host;
// The identity a mutex records for the calling thread: its console thread, found without a call
// once known.
void* MutexTokenSlow(bool* foreign);
inline void* MutexToken(bool* foreign) {
    if (HostThread* self = tl_host) {
        *foreign = false;
        return self;
    }
    return MutexTokenSlow(foreign);
}

// The scheduler's lock; everything below runs with it held.
void Lock();
void Unlock();
// A host thread that is no console thread (or a console thread waiting for one) waits here
// for the next change.
void HostWait();
void Changed();
// Self gives up the baton until the object wakes it; returns with the lock released.
void WaitMutexAndUnlock(HostThread* self, const OSMutex* mutex);
void WaitCondAndUnlock(HostThread* self, const OSCond* cond);
void WaitSemaphoreAndUnlock(HostThread* self, const OSSemaphore* sem);
void WakeMutexWaiters(const OSMutex* mutex);
void WakeCondWaiters(const OSCond* cond);
void WakeSemaphoreWaiters(const OSSemaphore* sem);

} // namespace threads
} // namespace sdk
