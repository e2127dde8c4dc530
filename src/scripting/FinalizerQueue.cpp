/*
 * Collects native releases under a lock and runs them later on the draining thread.
 * QueueFinalizerRelease appends a function with its record; DrainFinalizerReleases takes the whole
 * list in one swap and calls the entries in order.
 */
#include "scripting/FinalizerQueue.h"

#include "core/Mutex.h"

#include <thread>
#include <utility>
#include <vector>

namespace {

// Made while the program starts, on the thread that runs main.
const std::thread::id s_MainThread = std::this_thread::get_id();

struct QueuedRelease {
    FinalizerRelease release;
    void* native;
};

Mutex& QueueLock() {
    static Mutex* s_Lock = new Mutex();
    return *s_Lock;
}

std::vector<QueuedRelease>& Queue() {
    static std::vector<QueuedRelease>* s_Queue = new std::vector<QueuedRelease>();
    return *s_Queue;
}

} // namespace

bool IsMainThread() { return std::this_thread::get_id() == s_MainThread; }

void QueueFinalizerRelease(FinalizerRelease release, void* native) {
    if (!release)
        return;
    MutexLock lock(QueueLock());
    Queue().push_back({release, native});
}

int DrainFinalizerReleases() {
    std::vector<QueuedRelease> due;
    {
        MutexLock lock(QueueLock());
        // Swapped out so the entries run without the lock; one that queues another release adds to
        // the emptied list, not the one being walked.
        due.swap(Queue());
    }
    for (const QueuedRelease& entry : due)
        entry.release(entry.native);
    return static_cast<int>(due.size());
}

int GetQueuedFinalizerReleaseCount() {
    MutexLock lock(QueueLock());
    return static_cast<int>(Queue().size());
}
