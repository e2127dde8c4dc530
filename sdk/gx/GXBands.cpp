// The threads that share the pixel work of the queued draws. They are started the first time a
// fill needs them (starting threads is slow under the emulator) and then wait for the next; the
// calling thread fills band 0 itself and returns when every band is done, so nothing reads the
// EFB while draws are being filled.
#include "gx/GXInternal.h"

#include <pthread.h>
#include <stdlib.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace sdk::gx {
namespace {

// KELVO_GX_THREADS when it holds a count from 1, else the host's processor count; at most 8.
int DefaultThreads() {
    if (const char* env = getenv("KELVO_GX_THREADS")) {
        const int n = atoi(env);
        if (n >= 1)
            return std::min(n, kMaxBandThreads);
    }
    const unsigned n = std::thread::hardware_concurrency();
    return int(std::clamp<unsigned>(n, 1, kMaxBandThreads));
}

int s_threads = DefaultThreads();

class Pool {
public:
    // task(1) .. task(n - 1) on the threads; Join waits for them. task must live until then.
    void Start(int n, const std::function<void(int)>& task) {
        std::unique_lock<std::mutex> lock(m_);
        while (int(workers_.size()) < n - 1) {
            const int index = int(workers_.size()) + 1;
            workers_.emplace_back([this, index] { Work(index); });
        }
        task_ = &task;
        count_ = n;
        pending_ = n - 1;
        ++generation_;
        lock.unlock();
        wake_.notify_all();
    }

    void Join() {
        std::unique_lock<std::mutex> lock(m_);
        done_.wait(lock, [this] { return pending_ == 0; });
        task_ = nullptr;
    }

private:
    void Work(int index) {
        u64 seen = 0;
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            wake_.wait(lock, [&] { return generation_ != seen; });
            seen = generation_;
            if (index >= count_)
                continue;
            const std::function<void(int)>* task = task_;
            lock.unlock();
            (*task)(index);
            lock.lock();
            if (--pending_ == 0)
                done_.notify_one();
        }
    }

    std::mutex m_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> workers_; // never joined: they wait until the process ends
    const std::function<void(int)>* task_ = nullptr;
    u64 generation_ = 0;
    int count_ = 0, pending_ = 0;
};

// A child made by fork() has none of the threads, and starting threads there is not safe (the
// emulator itself fails at it): the child fills its bands one after another on its own thread.
// Before a fork the draws being filled in the background are finished, so the child finds no
// band half filled.
bool s_forked = false;
const int s_watchForks = pthread_atfork([] { FillDraws(); }, nullptr, [] { s_forked = true; });

Pool& ThePool() {
    static auto* pool = NewHostObject<Pool>();
    return *pool;
}

} // namespace

int BandThreads() { return s_threads; }

void RunBands(int n, const std::function<void(int)>& task) {
    if (n <= 1) {
        task(0);
        return;
    }
    if (s_forked) {
        for (int k = 0; k < n; ++k)
            task(k);
        return;
    }
    Pool& pool = ThePool();
    pool.Start(std::min(n, kMaxBandThreads), task);
    task(0);
    pool.Join();
}

bool StartBands(int n, const std::function<void(int)>& task) {
    if (n <= 1 || s_forked)
        return false;
    ThePool().Start(std::min(n, kMaxBandThreads), task);
    return true;
}

void JoinBands() { ThePool().Join(); }

} // namespace sdk::gx

extern "C" {

void sdkctl_gx_set_threads(int n) {
    sdk::gx::FillDraws();
    sdk::gx::s_threads = n < 1 ? sdk::gx::DefaultThreads() : std::min(n, sdk::gx::kMaxBandThreads);
}

int sdkctl_gx_threads(void) { return sdk::gx::s_threads; }

} // extern "C"
