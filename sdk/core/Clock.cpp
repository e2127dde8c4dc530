// One clock in console ticks and one event scheduler. In virtual mode time moves only when
// somebody advances it (retrace waits, sleeps, tests); due events run on that thread. In
// real-time mode a host thread follows the monotonic clock and runs the events.
#include "core/Core.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

namespace sdk {
namespace {

// ---- Interrupt lock ----
pthread_mutex_t s_interruptLock = PTHREAD_MUTEX_INITIALIZER;
// True while this thread holds s_interruptLock. The mutex is not recursive, so this flag is what
// lets one thread disable interrupts twice without deadlock; it must change together with the
// mutex.
thread_local bool tl_disabled = false;

// ---- Clock ----
// Virtual time starts at 2010-01-01 00:00:00 so that time stamps read as real dates.
constexpr s64 kVirtualEpochSeconds = 315619200; // seconds from 2000-01-01 to 2010-01-01
s64 s_now = kVirtualEpochSeconds * static_cast<s64>(OS_TIMER_CLOCK);
bool s_realtime = false;
s64 s_realBaseTicks;   // console time when the real-time clock started
s64 s_realBaseNanos;   // monotonic nanoseconds at that moment
s64 s_virtualAtSwitch; // virtual time when the real-time clock took over

s64 MonotonicNanos() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<s64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// ---- Events ----
struct Event {
    s64 when;
    u64 seq;
    EventKind kind;
    void* target;
    void* arg;
};
// Sorted by time, earliest first, so the next event due is at index 0. Touched only with
// interrupts off.
Event* s_events;
int s_eventCount;
int s_eventCapacity;
u64 s_nextSeq;

// The event is copied out and removed before it runs, so its action may schedule or cancel events,
// which can move the array.
bool PopDue(s64 limit, Event* out) {
    if (s_eventCount == 0 || s_events[0].when > limit)
        return false;
    *out = s_events[0];
    memmove(s_events, s_events + 1, sizeof(Event) * static_cast<size_t>(s_eventCount - 1));
    --s_eventCount;
    return true;
}

void Run(const Event& e) {
    if (e.kind == kEventAlarm)
        FireAlarm(static_cast<OSAlarm*>(e.target));
    else
        reinterpret_cast<sdkctl_action>(e.target)(e.arg);
}

void RunDue(s64 limit, bool moveClock) {
    BOOL level = OSDisableInterrupts();
    Event e;
    // The list is looked at afresh on each pass, so an event that an action schedules at or before
    // limit still runs in this call.
    while (PopDue(limit, &e)) {
        // The clock steps to each event's own time before it runs. From 0, with events at 100 and
        // 250 and a limit of 300, the actions see 100 and 250 and the clock ends at 300. An
        // overdue event never turns it back.
        if (moveClock && e.when > s_now)
            s_now = e.when;
        Run(e);
    }
    if (moveClock && limit > s_now)
        s_now = limit;
    OSRestoreInterrupts(level);
}

void* RealTimeThread(void*) {
    for (;;) {
        // The clock moves by itself here, so RunDue must not touch s_now.
        RunDue(Now(), false);
        s64 next = -1;
        BOOL level = OSDisableInterrupts();
        if (s_eventCount > 0)
            next = s_events[0].when;
        OSRestoreInterrupts(level);
        s64 wait = 1000000; // 1 ms at most, so new events are picked up promptly
        if (next >= 0) {
            s64 untilNext = (next - Now()) * 1000000000 / static_cast<s64>(OS_TIMER_CLOCK);
            if (untilNext < wait)
                wait = untilNext > 0 ? untilNext : 0;
        }
        if (wait > 0) {
            // wait is at most 1000000, so it fits the nanoseconds field and the seconds can stay
            // 0.
            timespec ts = {0, static_cast<long>(wait)};
            nanosleep(&ts, nullptr);
        }
    }
    return nullptr;
}

} // namespace

s64 Now() {
    if (!s_realtime)
        return s_now;
    // Multiplying by ticks per millisecond and dividing by 1000000 keeps the product a thousand
    // times smaller than with ticks per second, which puts off 64-bit overflow. One elapsed second
    // still gives one second of ticks.
    return s_realBaseTicks +
           (MonotonicNanos() - s_realBaseNanos) * static_cast<s64>(OS_TIMER_CLOCK / 1000) /
               1000000;
}

// Time since the run began, free of the jump in date when the real-time clock takes over: 5
// virtual seconds followed by 2 real ones give 7 seconds of ticks.
s64 ElapsedTicks() {
    const s64 epoch = kVirtualEpochSeconds * static_cast<s64>(OS_TIMER_CLOCK);
    if (!s_realtime)
        return s_now - epoch;
    return s_virtualAtSwitch - epoch + (Now() - s_realBaseTicks);
}

void StartRealTimeClock() {
    BOOL level = OSDisableInterrupts();
    time_t wall = time(nullptr);
    // 946684800 is 2000-01-01 in Unix time, the zero of console time. The wall clock is read in
    // whole seconds, and the monotonic clock carries on from there.
    s_realBaseTicks = (static_cast<s64>(wall) - 946684800) * static_cast<s64>(OS_TIMER_CLOCK);
    s_realBaseNanos = MonotonicNanos();
    s_virtualAtSwitch = s_now;
    // Events scheduled on the virtual clock keep their distance from now.
    for (int i = 0; i < s_eventCount; ++i)
        s_events[i].when = s_realBaseTicks + (s_events[i].when - s_now);
    // Set only once the bases and the event times are on the new scale, because Now() starts to
    // use them as soon as this is true.
    s_realtime = true;
    Config().clock_mode = SDK_CLOCK_REALTIME;
    OSRestoreInterrupts(level);
    pthread_t thread;
    pthread_create(&thread, nullptr, RealTimeThread, nullptr);
    pthread_detach(thread);
}

void ScheduleEvent(s64 when, EventKind kind, void* target, void* arg) {
    BOOL level = OSDisableInterrupts();
    if (s_eventCount == s_eventCapacity) {
        int cap = s_eventCapacity ? s_eventCapacity * 2 : 64;
        Event* grown = static_cast<Event*>(realloc(s_events, sizeof(Event) * static_cast<size_t>(cap)));
        if (!grown)
            OSPanic("Clock", __LINE__, "event scheduler out of memory");
        s_events = grown;
        s_eventCapacity = cap;
    }
    // The search runs from the back and stops at an equal time, so events due together run in the
    // order they were scheduled: into 10, 20, 20, 30 a new 20 goes to index 3.
    int at = s_eventCount;
    while (at > 0 && s_events[at - 1].when > when)
        --at;
    memmove(s_events + at + 1, s_events + at, sizeof(Event) * static_cast<size_t>(s_eventCount - at));
    s_events[at] = Event{when, s_nextSeq++, kind, target, arg};
    ++s_eventCount;
    OSRestoreInterrupts(level);
}

void CancelEvents(void* target) {
    BOOL level = OSDisableInterrupts();
    // Survivors are moved down in place and in order, so the list stays sorted. For a kEventAction
    // event the target is the function itself, so its pending calls go whatever their arg.
    int out = 0;
    for (int i = 0; i < s_eventCount; ++i)
        if (s_events[i].target != target)
            s_events[out++] = s_events[i];
    s_eventCount = out;
    OSRestoreInterrupts(level);
}

int PendingEvents() {
    BOOL level = OSDisableInterrupts();
    int n = s_eventCount;
    OSRestoreInterrupts(level);
    return n;
}

void AdvanceTo(s64 target) {
    if (!s_realtime) {
        // Due events run on the calling thread before this returns. A target in the past leaves
        // the clock where it is.
        RunDue(target, true);
        return;
    }
    // In real time this only sleeps; RealTimeThread runs the events. A signal can end the sleep
    // early, since the remainder is not waited for.
    s64 now = Now();
    if (target > now) {
        s64 nanos = (target - now) * 1000000 / static_cast<s64>(OS_TIMER_CLOCK / 1000);
        timespec ts = {static_cast<time_t>(nanos / 1000000000), static_cast<long>(nanos % 1000000000)};
        nanosleep(&ts, nullptr);
    }
}

// On false there is no event and *when is left untouched.
bool NextEventTime(s64* when) {
    BOOL level = OSDisableInterrupts();
    bool any = s_eventCount > 0;
    if (any)
        *when = s_events[0].when;
    OSRestoreInterrupts(level);
    return any;
}

bool IsRealTime() { return s_realtime; }

// The result tells the caller whether this thread held the lock, and so whether RetakeInterrupts
// is needed afterwards.
bool ReleaseInterruptsForSwitch() {
    if (!tl_disabled)
        return false;
    tl_disabled = false;
    pthread_mutex_unlock(&s_interruptLock);
    return true;
}

void RetakeInterrupts() {
    // This thread must not hold the lock already, or it would wait for itself; unlike
    // OSDisableInterrupts, nothing is checked here.
    pthread_mutex_lock(&s_interruptLock);
    tl_disabled = true;
}

} // namespace sdk

extern "C" {

u32 __OSBusClock = OS_BUS_CLOCK;

OSTime OSGetTime(void) { return sdk::Now(); }
OSTick OSGetTick(void) { return static_cast<OSTick>(sdk::Now()); }

BOOL OSDisableInterrupts(void) {
    // FALSE means interrupts were already off. In a nested pair the inner restore gets FALSE and
    // keeps the lock, and the outer one gets TRUE and releases it.
    if (sdk::tl_disabled)
        return FALSE;
    pthread_mutex_lock(&sdk::s_interruptLock);
    sdk::tl_disabled = true;
    return TRUE;
}

BOOL OSEnableInterrupts(void) {
    if (!sdk::tl_disabled)
        return TRUE;
    sdk::tl_disabled = false;
    pthread_mutex_unlock(&sdk::s_interruptLock);
    return FALSE;
}

BOOL OSRestoreInterrupts(BOOL level) {
    BOOL previous = sdk::tl_disabled ? FALSE : TRUE;
    if (level)
        OSEnableInterrupts();
    else
        OSDisableInterrupts();
    return previous;
}

void OSTicksToCalendarTime(OSTime ticks, OSCalendarTime* td) {
    s64 perSecond = static_cast<s64>(OS_TIMER_CLOCK);
    s64 secs = ticks / perSecond;
    s64 rest = ticks % perSecond;
    // Division truncates toward zero, so times before 2000 need a step down: -1 tick becomes
    // second -1 with perSecond - 1 ticks left, which is 23:59:59 on 1999-12-31.
    if (rest < 0) {
        rest += perSecond;
        --secs;
    }
    time_t t = static_cast<time_t>(secs + 946684800); // 2000-01-01 in Unix time
    tm parts;
    gmtime_r(&t, &parts);
    td->sec = parts.tm_sec;
    td->min = parts.tm_min;
    td->hour = parts.tm_hour;
    td->mday = parts.tm_mday;
    // The month stays zero-based, as in tm, while the year is stored in full.
    td->mon = parts.tm_mon;
    td->year = parts.tm_year + 1900;
    td->wday = parts.tm_wday;
    td->yday = parts.tm_yday;
    // Half a second of ticks gives 500000 microseconds, stored as msec 500 and usec 0; usec holds
    // only the part below a millisecond.
    s64 micros = rest * 8 / static_cast<s64>(OS_TIMER_CLOCK / 125000);
    td->msec = static_cast<int>(micros / 1000);
    td->usec = static_cast<int>(micros % 1000);
}

s64 sdkctl_now(void) { return sdk::Now(); }
// A negative count is treated as 0, which in virtual mode still runs events that are already due.
void sdkctl_advance(s64 ticks) { sdk::AdvanceTo(sdk::Now() + (ticks > 0 ? ticks : 0)); }
void sdkctl_run_until(s64 tick) { sdk::AdvanceTo(tick); }
void sdkctl_at(s64 tick, sdkctl_action action, void* arg) {
    sdk::ScheduleEvent(tick, sdk::kEventAction, reinterpret_cast<void*>(action), arg);
}
int sdkctl_pending_events(void) { return sdk::PendingEvents(); }

} // extern "C"
