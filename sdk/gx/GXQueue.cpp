// The draws set up and not yet filled, and their fill on the band threads (see GXQueue.h).
#include "gx/GXQueue.h"

#include "gx/GXRaster.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace sdk::gx {
namespace {

// The draws set up and not yet filled, oldest first, with their pixels of bounding boxes and
// the host memory they hold.
//
// Once the queue holds enough pixels the band threads start filling it in the background: the
// rows are dealt out as bands (kBandsPerThread per thread), and each band is filled draw after
// draw, in order, by one thread at a time, taking every draw queued so far; a thread keeps to
// the band it filled last while that has draws left (its rows stay in its cache). FillDraws
// closes the queue, fills what is left with the calling thread's help and waits for the rest.
constexpr int kBandsPerThread = 4;
constexpr int kMaxBands = kMaxBandThreads * kBandsPerThread;
constexpr int kQueueDraws = 1024;

struct DrawQueue {
    Raster* draws[kQueueDraws];
    int count = 0; // written by the calling thread only
    u64 work = 0;
    size_t bytes = 0;
    bool on = true; // SetQueueDraws

    std::mutex m; // guards what follows while the queue is filled in the background
    std::condition_variable more;
    bool background = false, closing = false;
    int bands = 1, threads = 1;
    int published = 0;     // the draws the band threads may fill
    int waiting = 0;       // threads waiting for more
    int filled[kMaxBands]; // draws each band has filled
    bool busy[kMaxBands];  // a thread is filling the band
    Counters sums[kMaxBandThreads];
    std::function<void(int)> task;
};
constexpr size_t kQueueBytes = size_t(16) << 20;

DrawQueue& Queued() {
    static auto* q = NewHostObject<DrawQueue>();
    return *q;
}

// Band thread k's part of a background fill: bands with draws left until the queue is closed
// and none are left.
void FillInBackground(int k) {
    DrawQueue& q = Queued();
    std::unique_lock<std::mutex> lock(q.m);
    int last = k * q.bands / q.threads;
    for (;;) {
        int b = -1;
        for (int i = 0; i < q.bands && b < 0; ++i) {
            const int c = (last + i) % q.bands;
            if (!q.busy[c] && q.filled[c] < q.published)
                b = c;
        }
        if (b < 0) {
            if (q.closing)
                return;
            ++q.waiting;
            q.more.wait(lock);
            --q.waiting;
            continue;
        }
        q.busy[b] = true;
        const int from = q.filled[b], to = q.published;
        lock.unlock();
        Counters& sum = q.sums[k];
        for (int i = from; i < to; ++i) {
            Band band;
            band.index = b;
            band.count = q.bands;
            q.draws[i]->FillBand(band);
            sum.pixels += band.counters.pixels;
            sum.texels += band.counters.texels;
        }
        lock.lock();
        q.filled[b] = to;
        q.busy[b] = false;
        last = b;
    }
}

void StartBackground(DrawQueue& q) {
    const int n = BandThreads();
    if (n <= 1)
        return;
    std::lock_guard<std::mutex> lock(q.m);
    q.threads = n;
    q.bands = n * kBandsPerThread;
    for (int b = 0; b < q.bands; ++b) {
        q.filled[b] = 0;
        q.busy[b] = false;
    }
    for (Counters& c : q.sums)
        c = Counters{};
    q.published = q.count;
    q.closing = false;
    if (!q.task)
        q.task = FillInBackground;
    q.background = StartBands(n, q.task);
}

} // namespace

void Queue(std::unique_ptr<Raster> r) {
    DrawQueue& q = Queued();
    if (r->prims.empty()) {
        if (q.count == 0)
            Decodes().Filled();
        return;
    }
    q.work += r->Work();
    q.bytes += r->Bytes();
    q.draws[q.count++] = r.release();
    if (q.background) {
        std::lock_guard<std::mutex> lock(q.m);
        q.published = q.count;
        if (q.waiting)
            q.more.notify_all();
    } else if (q.on && q.work >= kParallelPixels) {
        StartBackground(q);
    }
    if (!q.on || q.count == kQueueDraws || q.bytes > kQueueBytes ||
        Decodes().bytes > kDecodedBudget)
        FillDraws();
}

int QueuedDraws() { return Queued().count; }

// Each band fills every queued draw in order, so every pixel sees the draws, and the
// primitives of each, in the order they were drawn.
void FillDraws() {
    DrawQueue& q = Queued();
    if (q.count == 0)
        return;
    Context& ctx = Ctx();
    if (q.background) {
        {
            std::lock_guard<std::mutex> lock(q.m);
            q.closing = true;
            q.more.notify_all();
        }
        FillInBackground(0);
        JoinBands();
        q.background = false;
        for (int k = 0; k < q.threads; ++k) {
            ctx.counters.pixels += q.sums[k].pixels;
            ctx.counters.texels += q.sums[k].texels;
        }
    } else {
        // Too little to share, one thread, or no threads to be had: bands dealt out as above,
        // on the calling thread alone or over the threads at once.
        const int n = q.work >= kParallelPixels ? BandThreads() : 1;
        const int bands = n > 1 ? n * kBandsPerThread : 1;
        std::atomic<int> next{0};
        Counters sums[kMaxBandThreads] = {};
        RunBands(n, [&](int k) {
            for (int b; (b = next.fetch_add(1)) < bands;)
                for (int i = 0; i < q.count; ++i) {
                    Band band;
                    band.index = b;
                    band.count = bands;
                    q.draws[i]->FillBand(band);
                    sums[k].pixels += band.counters.pixels;
                    sums[k].texels += band.counters.texels;
                }
        });
        for (int k = 0; k < n; ++k) {
            ctx.counters.pixels += sums[k].pixels;
            ctx.counters.texels += sums[k].texels;
        }
    }
    for (int i = 0; i < q.count; ++i)
        delete q.draws[i];
    q.count = 0;
    q.work = 0;
    q.bytes = 0;
    Decodes().Filled();
}

void SetQueueDraws(bool on) {
    FillDraws();
    Queued().on = on;
}

} // namespace sdk::gx
