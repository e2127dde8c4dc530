/*
 * Converts between console ticks and the runtime's time types, and answers its paging and
 * collection-thread calls. The conversions are pure functions of their arguments; GetTickCount,
 * gettimeofday and nanosleep wrap them around the live clock. The examples below take a bus clock
 * of 243,000,000, which makes the timer clock 60,750,000.
 */
#include "scripting/port/Time.h"

#include <cstdio>
#include <cstring>

namespace rvlport {

u32 TimerClock() {
    return __OSBusClock / 4;
}

u32 TickCountAt(OSTime ticks) {
    // Divides by the ticks in a millisecond: 60,750,000 / 60,750 = 1000.
    return static_cast<u32>(static_cast<u64>(ticks) / (TimerClock() / 1000));
}

timeval TimeOfDayAt(OSTime ticks) {
    const s64 clock = TimerClock();
    s64 t = ticks + kUnixEpochShift * clock;
    timeval tv;
    tv.tv_sec = static_cast<long>(t / clock);
    // clock / 125000 is the ticks in 8 microseconds (486), hence the factor 8; the remainder drops
    // the whole seconds.
    tv.tv_usec = static_cast<long>(((t * 8) / (clock / 125000)) % 1000000);
    return tv;
}

OSTime SleepTicks(const timespec& request) {
    const s64 clock = TimerClock();
    // 1,000,000 nanoseconds give 1,000,000 * 486 / 8000 = 60,750 ticks; multiplying before
    // dividing keeps the precision.
    return static_cast<s64>(request.tv_sec) * clock +
           (static_cast<s64>(request.tv_nsec) * (clock / 125000)) / 8000;
}

OSTime TicksUntil(const timespec& deadline, OSTime now) {
    const s64 clock = TimerClock();
    // Taking off the epoch shift undoes the one TimeOfDayAt adds, so the result compares with now.
    s64 at = (static_cast<s64>(deadline.tv_sec) - kUnixEpochShift) * clock +
             (static_cast<s64>(deadline.tv_nsec) * (clock / 125000)) / 8000;
    return at - now;
}

u32 GetTickCount() {
    return TickCountAt(OSGetTime());
}

int gettimeofday(timeval* time, void*) {
    if (time)
        *time = TimeOfDayAt(OSGetTime());
    return 0;
}

int nanosleep(const timespec* request, timespec*) {
    if (request)
        OSSleepTicks(SleepTicks(*request));
    return 0;
}

int mono_pagesize() {
    return 4096;
}
int getpagesize() {
    return 4096;
}

int mono_mprotect(void* address, u32 length, int flags) {
    if (flags & MONO_MMAP_DISCARD)
        std::memset(address, 0, length);
    return 0;
}

namespace {
pthread_t s_collection_thread;
}

void* collection_thread(void*) {
    const timespec step = {10, 0};
    for (;;)
        nanosleep(&step, nullptr);
    return nullptr;
}

void _wapi_collection_init() {
    pthread_attr_t attr;
    int ret = pthread_attr_init(&attr);
    if (ret != 0) {
        std::printf("%s:%d: assertion '%s' failed\n", "collection", __LINE__, "ret == 0");
        return;
    }
    ret = pthread_create(&s_collection_thread, &attr, collection_thread, nullptr);
    if (ret != 0)
        std::printf("%s: Couldn't create handle collection thread: %s\n", "_wapi_collection_init",
                    std::strerror(ret));
    // Only the create call needs the attributes, so they go whether it worked or not.
    pthread_attr_destroy(&attr);
}

} // namespace rvlport
