#pragma once
// POSIX threads, keys, mutexes, condition variables and semaphores of the script runtime, over
// the console's threads: at most 16 threads known at once, 16 pooled stacks, 128 keys. The
// types are the port's own; they never meet the host's. What the host's <pthread.h> makes
// macros of has names of its own here: the initialisers and attribute values are k-constants,
// and the cleanup handlers are pushed and popped by cleanup_push and cleanup_pop.
#include <sdk/os.h>

#include <cstdint>

namespace rvlport {

struct ThreadRecord;
struct KeyEntry;
typedef ThreadRecord* pthread_t;
typedef KeyEntry* pthread_key_t;

constexpr int kMaxThreads = 16;
constexpr int kStackPoolSize = 16;
constexpr int kMaxKeys = 128;
constexpr u32 kDefaultStackSize = 4096;
constexpr s32 kThreadPriority = 16;

struct pthread_attr_t {
    int detachstate;
    u32 stacksize;
};
constexpr int kCreateJoinable = 0;
constexpr int kCreateDetached = 1;

// Holds the console mutex, or one of the static initialisers: the console mutex is then made
// on first use.
struct pthread_mutex_t {
    uintptr_t impl;
};
constexpr uintptr_t kMutexStaticInit = 0xfffffffeu;
constexpr uintptr_t kRecursiveMutexStaticInit = 0xffffffffu;
constexpr pthread_mutex_t kMutexInitializer = {kMutexStaticInit};
constexpr pthread_mutex_t kRecursiveMutexInitializer = {kRecursiveMutexStaticInit};

struct pthread_mutexattr_t {
    int type;
};
constexpr int kMutexNormal = 0;
constexpr int kMutexRecursive = 1;

// Holds the console condition variable, or the static initialiser.
struct pthread_cond_t {
    uintptr_t impl;
};
constexpr uintptr_t kCondStaticInit = 0xffffffffu;
constexpr pthread_cond_t kCondInitializer = {kCondStaticInit};
struct pthread_condattr_t {
    int unused;
};

// A semaphore is the console semaphore itself.
typedef OSSemaphore sem_t;

struct timespec {
    long tv_sec;
    long tv_nsec;
};

// Threads. Each created thread runs at priority 16 on a pool stack and ends through
// pthread_exit with its routine's result. There is no join: an ended thread keeps its id and
// stack until it is detached.
int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*),
                   void* arg);
[[noreturn]] void pthread_exit(void* value);
int pthread_detach(pthread_t thread);
pthread_t pthread_self();
int pthread_equal(pthread_t a, pthread_t b);
int pthread_kill(pthread_t thread, int signal);
int sched_yield();
void cleanup_push(void (*routine)(void*), void* arg);
void cleanup_pop(int execute);

int pthread_attr_init(pthread_attr_t* attr);
int pthread_attr_destroy(pthread_attr_t* attr);
int pthread_attr_setstacksize(pthread_attr_t* attr, u32 size);
int pthread_attr_getstacksize(const pthread_attr_t* attr, u32* size);
int pthread_attr_setdetachstate(pthread_attr_t* attr, int state);
int pthread_attr_getdetachstate(const pthread_attr_t* attr, int* state);

// Keys.
int pthread_key_create(pthread_key_t* key, void (*destructor)(void*));
int pthread_key_delete(pthread_key_t key);
void* pthread_getspecific(pthread_key_t key);
int pthread_setspecific(pthread_key_t key, const void* value);

// Mutexes: every one may be locked again by its owner, whatever its attributes.
int pthread_mutexattr_init(pthread_mutexattr_t* attr);
int pthread_mutexattr_settype(pthread_mutexattr_t* attr, int type);
int pthread_mutexattr_destroy(pthread_mutexattr_t* attr);
int pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t* attr);
int pthread_mutex_lock(pthread_mutex_t* mutex);
int pthread_mutex_trylock(pthread_mutex_t* mutex);
int pthread_mutex_unlock(pthread_mutex_t* mutex);
int pthread_mutex_destroy(pthread_mutex_t* mutex);
// Makes the console mutex of a mutex still holding a static initialiser now, as its first use
// would: 0, or EINVAL or ENOMEM.
int MakeStaticMutex(pthread_mutex_t* mutex);

// Condition variables: a signal wakes every waiter.
int pthread_cond_init(pthread_cond_t* cond, const pthread_condattr_t* attr);
int pthread_cond_signal(pthread_cond_t* cond);
int pthread_cond_broadcast(pthread_cond_t* cond);
int pthread_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex);
// Ends at the deadline (time since 1970, as gettimeofday counts) with ETIMEDOUT.
int pthread_cond_timedwait(pthread_cond_t* cond, pthread_mutex_t* mutex, const timespec* deadline);
int pthread_cond_destroy(pthread_cond_t* cond);

// Semaphores; -1 for a null semaphore.
int sem_init(sem_t* sem, int shared, unsigned value);
int sem_wait(sem_t* sem);
int sem_post(sem_t* sem);
int sem_destroy(sem_t* sem);

// Stops the console with the message in white on red.
[[noreturn]] void FatalError(const char* message);

// The console thread behind a record: its own for a created thread, the adopting one's for an
// adopted thread.
OSThread* ConsoleThreadOf(pthread_t thread);

namespace debug {
// The bookkeeping, for tests: whether an id and a pool entry are taken, a thread's id and pool
// entry (-1 for an adopted thread).
bool ThreadIdInUse(int id);
bool StackEntryInUse(int index);
int ThreadId(pthread_t thread);
int StackEntryOf(pthread_t thread);
} // namespace debug

} // namespace rvlport
