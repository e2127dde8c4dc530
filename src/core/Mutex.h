#pragma once
// The engine's mutex over the operating system's; recursive for its owning thread.
#include <sdk/os.h>

class Mutex {
public:
    Mutex() { OSInitMutex(&m_Mutex); }
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    void Lock() { OSLockMutex(&m_Mutex); }
    void Unlock() { OSUnlockMutex(&m_Mutex); }

private:
    OSMutex m_Mutex;
};

class MutexLock {
public:
    explicit MutexLock(Mutex& m) : m_Mutex(m) { m_Mutex.Lock(); }
    ~MutexLock() { m_Mutex.Unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& m_Mutex;
};
