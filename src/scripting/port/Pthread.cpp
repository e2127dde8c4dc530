/*
 * Runs POSIX-style threads, keys, mutexes, conditions and semaphores on the console's own
 * primitives, with fixed tables for thread ids, stacks and keys. pthread_create takes a stack and
 * a record with interrupts disabled, then starts a console thread that stores the record in its
 * thread-specific slot, runs the routine and ends in pthread_exit. The record goes back through
 * the switch callback if the thread was detached before its end, or else through pthread_detach. A
 * console thread that was not created here gets a record the first time it calls pthread_self.
 * Mutexes and conditions hold one word, either a static marker or a pointer to a heap object.
 */
#include "scripting/port/Pthread.h"

#include "scripting/port/Time.h"

#include <errno.h>

#include <cstring>
#include <new>

namespace rvlport {

// A node of a thread's list of cleanup handlers, newest first. The list is read and changed only
// by the thread that owns it, so it needs no locking.
struct CleanupEntry {
    CleanupEntry* next;
    void (*routine)(void*);
    void* arg;
};

// What a pthread_t points to. It starts zeroed, so a thread begins with no handlers, not detached
// and not exited.
struct ThreadRecord {
    OSThread thread; // first: the record is handed to the console as its thread
    void* stack;
    u32 stackSize;
    void* (*routine)(void*);
    void* arg;
    CleanupEntry* cleanup;
    int detached;
    // Set with interrupts disabled just before the console thread ends. pthread_detach reads it to
    // decide whether it frees the record itself.
    int exited;
    // Index into s_threadid and into the values of every key. It can be given to another thread as
    // soon as this record is freed.
    u16 id;
    u16 adopted;
    // Entry of s_thread_stack_pool that this thread holds. It stays -1 for an adopted thread,
    // whose stack is not from the pool.
    int poolIndex;
    OSThread* os; // &thread, or the adopting console thread
};

// A key handle points straight at its entry in key_pool. Each thread's value sits at the index of
// its id, so a lookup needs no search.
struct KeyEntry {
    void (*destructor)(void*);
    void* values[kMaxThreads];
    u16 inUse;
};

namespace {

// The stack stays allocated while inUse is 0, so a later thread asking for the same size gets it
// without a heap call.
struct StackEntry {
    void* stack;
    u32 size;
    u16 inUse;
};

u8 s_threadid[kMaxThreads];
StackEntry s_thread_stack_pool[kStackPoolSize];
KeyEntry key_pool[kMaxKeys];
// The detached thread that is ending now, at most one at a time. It is set from pthread_exit until
// the console switches away from that thread.
ThreadRecord* s_exiting_thread;
OSSwitchThreadCallback s_prev_switch_thread_callback;

const s32 kThreadSlot = 0;

// Restores the level it found rather than enabling interrupts, so a scope nested in another leaves
// them disabled until the outer one ends.
struct InterruptsOff {
    InterruptsOff() : level(OSDisableInterrupts()) {}
    ~InterruptsOff() { OSRestoreInterrupts(level); }
    BOOL level;
};

// Interrupts disabled: a pool entry for a stack of 'size' bytes, -1 when all are taken. An
// entry holding a stack of exactly that size is taken first; else the first free entry gets a
// new stack. The heap can switch threads, so the entry is taken before the heap is called.
int acquire_stack(u32 size) {
    int firstFree = -1;
    for (int i = 0; i < kStackPoolSize; ++i) {
        if (s_thread_stack_pool[i].inUse)
            continue;
        // Only an exact size matches. With free stacks of 8192 in entry 0 and 4096 in entry 1, a
        // request for 4096 notes entry 0 as firstFree but returns 1, while a request for 16384
        // replaces the stack of entry 0.
        if (s_thread_stack_pool[i].stack && s_thread_stack_pool[i].size == size) {
            s_thread_stack_pool[i].inUse = 1;
            return i;
        }
        if (firstFree < 0)
            firstFree = i;
    }
    if (firstFree < 0)
        return -1;
    StackEntry& e = s_thread_stack_pool[firstFree];
    e.inUse = 1;
    void* old = e.stack;
    // The entry is emptied before the heap calls, so if the new stack cannot be had it is left
    // free with no stack and size 0, ready for a later try.
    e.stack = nullptr;
    e.size = 0;
    ::operator delete(old);
    void* stack = ::operator new(size, std::nothrow);
    if (!stack) {
        e.inUse = 0;
        return -1;
    }
    e.stack = stack;
    e.size = size;
    return firstFree;
}

// Interrupts disabled: a zeroed record with the lowest free id. The id's values in every key
// start null, whatever the thread that held the id before left there. The id is taken before
// the heap is called, which can switch threads.
ThreadRecord* alloc_thread_data(bool adopted) {
    int id = -1;
    // The loop ends once id is set: with ids 0 and 1 taken and 2 free, it stops with id 2.
    for (int i = 0; i < kMaxThreads && id < 0; ++i)
        if (!s_threadid[i])
            id = i;
    if (id < 0)
        FatalError("alloc_thread_data: failed to allocate thread_id\n");
    s_threadid[id] = 1;
    void* memory = ::operator new(sizeof(ThreadRecord), std::nothrow);
    if (!memory) {
        s_threadid[id] = 0;
        return nullptr;
    }
    std::memset(memory, 0, sizeof(ThreadRecord));
    ThreadRecord* record = static_cast<ThreadRecord*>(memory);
    record->id = static_cast<u16>(id);
    record->adopted = adopted ? 1 : 0;
    record->poolIndex = -1;
    // The default for a created thread. pthread_self overwrites it for an adopted one.
    record->os = &record->thread;
    for (KeyEntry& key : key_pool)
        key.values[id] = nullptr;
    return record;
}

// Interrupts disabled: the id, the pool entry and the record go back.
void free_thread_data(ThreadRecord* record) {
    // The stack's memory is kept and only its entry is marked free. The caller must be sure the
    // thread no longer runs on it.
    s_threadid[record->id] = 0;
    if (!record->adopted && record->poolIndex >= 0)
        s_thread_stack_pool[record->poolIndex].inUse = 0;
    ::operator delete(record);
}

// Null for a thread that has no record yet. pthread_self then adopts the thread, while
// pthread_exit stops the console.
ThreadRecord* Current() {
    return static_cast<ThreadRecord*>(OSGetThreadSpecific(kThreadSlot));
}

// The record of an ending detached thread is still the console's thread until the switch away
// from it: only then does it go back.
void s_SwitchThreadCallback(OSThread* from, OSThread*) {
    // Switches between other threads can come first and are passed over. Until the ending thread
    // itself is left, its OSThread and its stack are still in use.
    if (!s_exiting_thread || from != s_exiting_thread->os)
        return;
    free_thread_data(s_exiting_thread);
    s_exiting_thread = nullptr;
    // The callback is needed for one switch only, so the one installed before it is put back.
    OSSetSwitchThreadCallback(s_prev_switch_thread_callback);
    s_prev_switch_thread_callback = nullptr;
}

void* internal_pthread_create(void* arg) {
    ThreadRecord* record = static_cast<ThreadRecord*>(arg);
    // Must come before the routine runs, or a call to pthread_self in it would adopt this thread
    // under a second record and id.
    OSSetThreadSpecific(kThreadSlot, record);
    // pthread_exit does not return, so this function needs no return value of its own.
    pthread_exit(record->routine(record->arg));
}

// A console mutex or condition on the heap, set up by init; null when the heap is full.
template <class T>
T* NewConsoleObject(void (*init)(T*)) {
    T* made = static_cast<T*>(::operator new(sizeof(T), std::nothrow));
    if (made)
        init(made);
    return made;
}

// Both markers lead to the same kind of console mutex, as every mutex here may be locked again by
// its owner.
bool IsStaticMutex(uintptr_t impl) {
    return impl == kMutexStaticInit || impl == kRecursiveMutexStaticInit;
}
bool IsStaticCond(uintptr_t impl) {
    return impl == kCondStaticInit;
}

// The console object behind a POSIX mutex or condition, made on first use from a static
// initialiser: 0, EINVAL (destroyed or zero-filled) or ENOMEM. The heap can switch threads, so
// the object is made first and put in place with interrupts disabled only if no other thread
// has put its own there meanwhile: two threads meeting a static one first share one object.
template <class T>
int MadeOnFirstUse(uintptr_t& impl, bool (*isStatic)(uintptr_t), void (*init)(T*), T** out) {
    if (isStatic(impl)) {
        T* made = NewConsoleObject(init);
        {
            InterruptsOff off;
            // Checked again because another thread may have run during the heap call. If A and B
            // both saw the marker and A stored its object first, B finds a pointer here, keeps its
            // own in made, deletes it below and goes on with A's.
            if (made && isStatic(impl)) {
                impl = reinterpret_cast<uintptr_t>(made);
                // Ownership has passed to impl, and the delete below then does nothing.
                made = nullptr;
            }
        }
        ::operator delete(made);
        // The marker is still there only if the heap had no room and no other thread put an object
        // in place meanwhile.
        if (isStatic(impl)) {
            *out = nullptr;
            return ENOMEM;
        }
    }
    *out = reinterpret_cast<T*>(impl);
    // Destroying a mutex or condition leaves 0 in impl, which ends here as EINVAL.
    return *out ? 0 : EINVAL;
}

int MutexOf(pthread_mutex_t* mutex, OSMutex** out) {
    *out = nullptr;
    return mutex ? MadeOnFirstUse(mutex->impl, IsStaticMutex, OSInitMutex, out) : EINVAL;
}

int CondOf(pthread_cond_t* cond, OSCond** out) {
    *out = nullptr;
    return cond ? MadeOnFirstUse(cond->impl, IsStaticCond, OSInitCond, out) : EINVAL;
}

// Lives on the stack of the waiting thread and is reached by the alarm through its user data.
struct TimedWait {
    OSCond* cond;
    bool timedOut;
};

// The flag is set before the signal so the woken thread finds it. The signal wakes the condition's
// other waiters too; their own flags stay false, so for them it looks like an ordinary wake-up.
void DeadlinePassed(OSAlarm* alarm, OSContext*) {
    TimedWait* wait = static_cast<TimedWait*>(OSGetAlarmUserData(alarm));
    wait->timedOut = true;
    OSSignalCond(wait->cond);
}

} // namespace

void FatalError(const char* message) {
    const GXColor white = {255, 255, 255, 255};
    const GXColor red = {255, 40, 40, 255};
    OSFatal(white, red, message);
}

OSThread* ConsoleThreadOf(pthread_t thread) {
    return thread ? thread->os : nullptr;
}

// ---- Threads ----

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*),
                   void* arg) {
    u32 size = attr ? attr->stacksize : kDefaultStackSize;
    ThreadRecord* record;
    {
        // Both helpers expect interrupts disabled, as they search and change the shared tables.
        InterruptsOff off;
        int pool = acquire_stack(size);
        if (pool < 0)
            FatalError("pthread_create: failed to acquire stack\n");
        record = alloc_thread_data(false);
        if (!record) {
            s_thread_stack_pool[pool].inUse = 0;
            FatalError("pthread_create: failed to allocate thread data\n");
        }
        record->poolIndex = pool;
        record->stack = s_thread_stack_pool[pool].stack;
        record->stackSize = size;
    }
    record->routine = routine;
    record->arg = arg;
    // The console takes the top of the stack, since it grows downwards: base + 4096 for the
    // default size. The new thread stays suspended until OSResumeThread.
    if (!OSCreateThread(&record->thread, internal_pthread_create, record,
                        static_cast<u8*>(record->stack) + size, size, kThreadPriority, 0)) {
        InterruptsOff off;
        // The thread never ran, so its id, pool entry and record can go back at once.
        free_thread_data(record);
        return EAGAIN;
    }
    // A thread created detached gives its record back at its end like one detached later.
    if (attr && attr->detachstate == kCreateDetached) {
        // Set before the thread is resumed, so that even a routine that ends at once is seen as
        // detached by pthread_exit.
        record->detached = 1;
        OSDetachThread(&record->thread);
    }
    *thread = record;
    // Comes last: the new thread may run at once, and a detached one may end and have its record
    // freed. The handle is therefore stored before this, and the record is not touched after it.
    OSResumeThread(&record->thread);
    return 0;
}

void pthread_exit(void* value) {
    ThreadRecord* record = Current();
    if (!record)
        FatalError("pthread_exit: thread data not available\n");
    // Each entry is unlinked before its routine is called, so a handler may itself push or pop,
    // and one pushed by a handler also runs.
    while (CleanupEntry* entry = record->cleanup) {
        record->cleanup = entry->next;
        entry->routine(entry->arg);
        ::operator delete(entry);
    }
    for (KeyEntry& key : key_pool) {
        void* v = key.values[record->id];
        if (key.inUse && v && key.destructor) {
            // Cleared first, so a destructor that reads its own key sees null and not the value
            // being destroyed.
            key.values[record->id] = nullptr;
            key.destructor(v);
        }
    }
    // Interrupts stay disabled up to OSExitThread. A switch after the callback is installed would
    // otherwise free the record of a thread that still has to run.
    OSDisableInterrupts();
    if (record->detached) {
        if (s_exiting_thread)
            FatalError("pthread_exit: s_exiting_thread != 0\n");
        if (s_prev_switch_thread_callback)
            FatalError("pthread_exit: s_prev_switch_thread_callback != 0\n");
        s_prev_switch_thread_callback = OSSetSwitchThreadCallback(s_SwitchThreadCallback);
        s_exiting_thread = record;
    }
    // The record of a thread that is not detached stays behind with its id and stack until
    // pthread_detach.
    record->exited = 1;
    OSExitThread(value);
}

int pthread_detach(pthread_t thread) {
    if (!thread)
        return ESRCH;
    // Keeps the thread from ending between the test of exited and the action taken on it.
    InterruptsOff off;
    if (thread->exited) {
        // The console still lists an ended thread that was not detached: take it off first.
        OSDetachThread(thread->os);
        free_thread_data(thread);
    } else {
        // A thread still running keeps its record; pthread_exit sees the flag and arranges for it
        // to go back.
        thread->detached = 1;
        if (!OSIsThreadTerminated(thread->os))
            OSDetachThread(thread->os);
    }
    return 0;
}

// Adopting a thread uses up one of the 16 ids, and the console stops when none is free.
pthread_t pthread_self() {
    ThreadRecord* record = Current();
    if (record)
        return record;
    {
        InterruptsOff off;
        record = alloc_thread_data(true);
    }
    if (!record)
        FatalError("pthread_self: thread data not available\n");
    // The OSThread inside an adopted record is not the running thread, so os must point at the
    // real one.
    record->os = OSGetCurrentThread();
    OSSetThreadSpecific(kThreadSlot, record);
    return record;
}

int pthread_equal(pthread_t a, pthread_t b) {
    return a == b;
}

// Signals are not supported, so each call fails whatever its arguments.
int pthread_kill(pthread_t, int) {
    return ENOSYS;
}

int sched_yield() {
    OSYieldThread();
    return 0;
}

void cleanup_push(void (*routine)(void*), void* arg) {
    ThreadRecord* record = pthread_self();
    CleanupEntry* entry =
        static_cast<CleanupEntry*>(::operator new(sizeof(CleanupEntry), std::nothrow));
    if (!entry)
        return;
    entry->next = record->cleanup;
    entry->routine = routine;
    entry->arg = arg;
    record->cleanup = entry;
}

// The newest handler is taken off the list before it runs, and is dropped without running when
// execute is 0. An empty list is left alone.
void cleanup_pop(int execute) {
    ThreadRecord* record = pthread_self();
    CleanupEntry* entry = record->cleanup;
    if (!entry)
        return;
    record->cleanup = entry->next;
    if (execute)
        entry->routine(entry->arg);
    ::operator delete(entry);
}

int pthread_attr_init(pthread_attr_t* attr) {
    if (!attr)
        return EINVAL;
    attr->detachstate = kCreateJoinable;
    attr->stacksize = kDefaultStackSize;
    return 0;
}

// The attributes own no memory, so there is nothing to release.
int pthread_attr_destroy(pthread_attr_t* attr) {
    return attr ? 0 : EINVAL;
}

int pthread_attr_setstacksize(pthread_attr_t* attr, u32 size) {
    if (!attr || size == 0)
        return EINVAL;
    attr->stacksize = size;
    return 0;
}

int pthread_attr_getstacksize(const pthread_attr_t* attr, u32* size) {
    if (!attr || !size)
        return EINVAL;
    *size = attr->stacksize;
    return 0;
}

// A value other than the two states is refused and leaves the attributes unchanged.
int pthread_attr_setdetachstate(pthread_attr_t* attr, int state) {
    if (!attr || (state != kCreateJoinable && state != kCreateDetached))
        return EINVAL;
    attr->detachstate = state;
    return 0;
}

int pthread_attr_getdetachstate(const pthread_attr_t* attr, int* state) {
    if (!attr || !state)
        return EINVAL;
    *state = attr->detachstate;
    return 0;
}

// ---- Keys ----

int pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
    if (!key)
        return EINVAL;
    // Keeps two threads from taking the same free entry.
    InterruptsOff off;
    for (KeyEntry& entry : key_pool) {
        if (entry.inUse)
            continue;
        entry.inUse = 1;
        entry.destructor = destructor;
        // Deleting a key leaves its values in place, so they are cleared here before the entry
        // serves a new key.
        std::memset(entry.values, 0, sizeof(entry.values));
        *key = &entry;
        return 0;
    }
    return EAGAIN;
}

int pthread_key_delete(pthread_key_t key) {
    if (!key)
        return EINVAL;
    // No destructor is called for values still held. pthread_exit skips the key from now on,
    // because it tests inUse.
    key->inUse = 0;
    return 0;
}

void* pthread_getspecific(pthread_key_t key) {
    if (!key)
        return nullptr;
    // The index is the caller's id, so a console thread without a record is adopted by its first
    // lookup.
    return key->values[pthread_self()->id];
}

int pthread_setspecific(pthread_key_t key, const void* value) {
    if (key)
        key->values[pthread_self()->id] = const_cast<void*>(value);
    return 0;
}

// ---- Mutexes ----

int MakeStaticMutex(pthread_mutex_t* mutex) {
    OSMutex* m;
    // Called for its effect on impl; the pointer is dropped. A mutex that already has its object
    // is left as it is, with 0 returned.
    return MutexOf(mutex, &m);
}

int pthread_mutexattr_init(pthread_mutexattr_t* attr) {
    if (attr)
        attr->type = 0;
    return 0;
}
// The type is accepted and not stored, as pthread_mutex_init does not look at the attributes.
int pthread_mutexattr_settype(pthread_mutexattr_t*, int) {
    return 0;
}
int pthread_mutexattr_destroy(pthread_mutexattr_t*) {
    return 0;
}

// The old content of impl is not read, so the memory may hold anything before this call.
int pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t*) {
    if (!mutex)
        return EINVAL;
    OSMutex* m = NewConsoleObject(OSInitMutex);
    if (!m)
        return ENOMEM;
    mutex->impl = reinterpret_cast<uintptr_t>(m);
    return 0;
}

int pthread_mutex_lock(pthread_mutex_t* mutex) {
    OSMutex* m;
    if (int error = MutexOf(mutex, &m))
        return error;
    OSLockMutex(m);
    return 0;
}

int pthread_mutex_trylock(pthread_mutex_t* mutex) {
    OSMutex* m;
    if (int error = MutexOf(mutex, &m))
        return error;
    // EBUSY means another thread holds the mutex; its owner succeeds and locks it once more.
    return OSTryLockMutex(m) ? 0 : EBUSY;
}

int pthread_mutex_unlock(pthread_mutex_t* mutex) {
    OSMutex* m;
    if (int error = MutexOf(mutex, &m))
        return error;
    OSUnlockMutex(m);
    return 0;
}

int pthread_mutex_destroy(pthread_mutex_t* mutex) {
    OSMutex* m;
    if (int error = MutexOf(mutex, &m))
        return error;
    ::operator delete(m);
    // Later calls, a second destroy included, then give EINVAL until pthread_mutex_init is called
    // again.
    mutex->impl = 0;
    return 0;
}

// ---- Condition variables ----

int pthread_cond_init(pthread_cond_t* cond, const pthread_condattr_t*) {
    if (!cond)
        return EINVAL;
    OSCond* c = NewConsoleObject(OSInitCond);
    if (!c)
        return ENOMEM;
    cond->impl = reinterpret_cast<uintptr_t>(c);
    return 0;
}

int pthread_cond_signal(pthread_cond_t* cond) {
    OSCond* c;
    if (int error = CondOf(cond, &c))
        return error;
    OSSignalCond(c);
    return 0;
}

int pthread_cond_broadcast(pthread_cond_t* cond) {
    // The console's signal already wakes every waiter, so both calls do the same.
    return pthread_cond_signal(cond);
}

int pthread_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex) {
    OSCond* c;
    OSMutex* m;
    if (int error = CondOf(cond, &c))
        return error;
    if (int error = MutexOf(mutex, &m))
        return error;
    // The mutex is released during the wait and held again on return. As one signal wakes all
    // waiters, callers should test their condition again in a loop.
    OSWaitCond(c, m);
    return 0;
}

// An alarm at the deadline signals the condition; the wait then ends with ETIMEDOUT.
int pthread_cond_timedwait(pthread_cond_t* cond, pthread_mutex_t* mutex, const timespec* deadline) {
    OSCond* c;
    OSMutex* m;
    if (!deadline)
        return EINVAL;
    if (int error = CondOf(cond, &c))
        return error;
    if (int error = MutexOf(mutex, &m))
        return error;
    OSTime remaining = TicksUntil(*deadline, OSGetTime());
    // A deadline already reached returns without waiting, and the mutex is not released in
    // between.
    if (remaining <= 0)
        return ETIMEDOUT;
    TimedWait wait = {c, false};
    OSAlarm alarm;
    OSCreateAlarm(&alarm);
    // Set before the alarm is started, because DeadlinePassed follows this pointer.
    OSSetAlarmUserData(&alarm, &wait);
    OSSetAlarm(&alarm, remaining, DeadlinePassed);
    OSWaitCond(c, m);
    // The alarm and wait are on this stack, so the alarm must not be left pending when the
    // function returns.
    OSCancelAlarm(&alarm);
    return wait.timedOut ? ETIMEDOUT : 0;
}

int pthread_cond_destroy(pthread_cond_t* cond) {
    if (!cond)
        return EINVAL;
    // The marker is not a pointer and must not reach delete. An impl of 0 may, as deleting null
    // does nothing, so destroying a condition twice returns 0.
    if (cond->impl != kCondStaticInit)
        ::operator delete(reinterpret_cast<OSCond*>(cond->impl));
    cond->impl = 0;
    return 0;
}

// ---- Semaphores ----

int sem_init(sem_t* sem, int, unsigned value) {
    if (!sem)
        return -1;
    // The semaphore is set up in the caller's memory with no heap object, which leaves sem_destroy
    // nothing to free.
    OSInitSemaphore(sem, static_cast<s32>(value));
    return 0;
}

int sem_wait(sem_t* sem) {
    if (!sem)
        return -1;
    OSWaitSemaphore(sem);
    return 0;
}

int sem_post(sem_t* sem) {
    if (!sem)
        return -1;
    OSSignalSemaphore(sem);
    return 0;
}

int sem_destroy(sem_t* sem) {
    return sem ? 0 : -1;
}

namespace debug {
// An id outside 0 to 15 gives false and is not used as an index.
bool ThreadIdInUse(int id) {
    return id >= 0 && id < kMaxThreads && s_threadid[id];
}
bool StackEntryInUse(int index) {
    return index >= 0 && index < kStackPoolSize && s_thread_stack_pool[index].inUse;
}
int ThreadId(pthread_t thread) {
    return thread->id;
}
int StackEntryOf(pthread_t thread) {
    return thread->adopted ? -1 : thread->poolIndex;
}
} // namespace debug

} // namespace rvlport
