#pragma once
// What the mutex, condition and semaphore module shares with the scheduler.
#include "sdk/os.h"

namespace sdk {
namespace threads {

struct HostThread;

// The calling console thread, or null for a host thread that is no console thread.
HostThread* ConsoleSelf();
// The identity a mutex records for the calling thread.
void* MutexToken(bool* foreign);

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
