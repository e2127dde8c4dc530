// Mutexes, recursive for the thread that holds them.
#include "core/Core.h"

#include <pthread.h>
#include <stdlib.h>

namespace {
pthread_mutex_t s_initLock = PTHREAD_MUTEX_INITIALIZER;

pthread_mutex_t* Impl(OSMutex* m) {
    if (!m->impl) {
        // A mutex used before OSInitMutex (a zero-filled static) gets its lock on first use.
        pthread_mutex_lock(&s_initLock);
        if (!m->impl) {
            pthread_mutex_t* p = static_cast<pthread_mutex_t*>(malloc(sizeof(pthread_mutex_t)));
            pthread_mutex_init(p, nullptr);
            m->impl = p;
        }
        pthread_mutex_unlock(&s_initLock);
    }
    return static_cast<pthread_mutex_t*>(m->impl);
}

void* Self() { return reinterpret_cast<void*>(pthread_self()); }
} // namespace

extern "C" {

void OSInitMutex(OSMutex* mutex) {
    mutex->impl = nullptr;
    mutex->owner = nullptr;
    mutex->count = 0;
    Impl(mutex);
}

void OSLockMutex(OSMutex* mutex) {
    if (mutex->owner == Self()) {
        ++mutex->count;
        return;
    }
    pthread_mutex_lock(Impl(mutex));
    mutex->owner = Self();
    mutex->count = 1;
}

BOOL OSTryLockMutex(OSMutex* mutex) {
    if (mutex->owner == Self()) {
        ++mutex->count;
        return TRUE;
    }
    if (pthread_mutex_trylock(Impl(mutex)) != 0)
        return FALSE;
    mutex->owner = Self();
    mutex->count = 1;
    return TRUE;
}

void OSUnlockMutex(OSMutex* mutex) {
    if (mutex->owner != Self() || mutex->count <= 0)
        return; // not ours: the console ignores it too
    if (--mutex->count == 0) {
        mutex->owner = nullptr;
        pthread_mutex_unlock(Impl(mutex));
    }
}

} // extern "C"
