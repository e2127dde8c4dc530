#pragma once
// The clock and sleep functions of the script runtime on the console clock, and its memory
// page helpers.
#include "scripting/port/Pthread.h"

namespace rvlport {

struct timeval {
    long tv_sec;
    long tv_usec;
};

// Seconds from 1970-01-01 to 2000-01-01, where the console clock starts.
constexpr long long kUnixEpochShift = 946684800;

// The console's timer clock: the bus clock over 4, ticks per second.
u32 TimerClock();

// Milliseconds of the console clock, wrapping at 2^32.
u32 GetTickCount();
// Time since 1970; the zone is ignored. 0.
int gettimeofday(timeval* time, void* zone);
// Sleeps the calling thread for the request; the remaining time is not written. 0.
int nanosleep(const timespec* request, timespec* remaining);

// The same as pure functions of a console tick count.
u32 TickCountAt(OSTime ticks);
timeval TimeOfDayAt(OSTime ticks);
OSTime SleepTicks(const timespec& request);
// Ticks from 'now' to a deadline given as time since 1970 (negative once it has passed).
OSTime TicksUntil(const timespec& deadline, OSTime now);

int mono_pagesize();
int getpagesize();
// Changes no protection; with flag 8 (discard) the range is zeroed first. 0.
int mono_mprotect(void* address, u32 length, int flags);
constexpr int MONO_MMAP_DISCARD = 8;

// The handle collection thread of the runtime's I/O layer: it sleeps 10 seconds at a time for
// ever and collects nothing.
void _wapi_collection_init();
void* collection_thread(void* unused);

} // namespace rvlport
