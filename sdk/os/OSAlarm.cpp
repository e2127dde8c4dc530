// Alarms: one-shot and periodic handlers on the event scheduler.
#include "core/Core.h"

#include <string.h>

namespace sdk {

// One-shot and periodic alarms kept as events of the core's scheduler, with the OSAlarm itself as
// the event's key. The set functions cancel, fill in and schedule; FireAlarm runs a due alarm, and
// this one context is handed to every handler.
static OSContext s_alarmContext;

void FireAlarm(OSAlarm* alarm) {
    if (!alarm->armed)
        return;
    if (alarm->period > 0) {
        // Counted from the due time, not from now, so lateness does not add up. The next event is
        // scheduled before the handler runs, so the handler can cancel it.
        alarm->fire += alarm->period;
        ScheduleEvent(alarm->fire, kEventAlarm, alarm, nullptr);
    } else {
        alarm->armed = 0;
    }
    if (alarm->handler)
        alarm->handler(alarm, &s_alarmContext);
}

} // namespace sdk

extern "C" {

// Needed before the first set, which reads armed through OSCancelAlarm.
void OSCreateAlarm(OSAlarm* alarm) {
    memset(alarm, 0, sizeof(*alarm));
}

void OSSetAlarm(OSAlarm* alarm, OSTime tick, OSAlarmHandler handler) {
    OSCancelAlarm(alarm);
    alarm->handler = handler;
    alarm->period = 0;
    alarm->start = sdk::Now();
    alarm->fire = alarm->start + (tick > 0 ? tick : 0);
    alarm->armed = 1;
    sdk::ScheduleEvent(alarm->fire, sdk::kEventAlarm, alarm, nullptr);
}

// The first call falls due one period after 'start', then every period.
void OSSetPeriodicAlarm(OSAlarm* alarm, OSTime start, OSTime period, OSAlarmHandler handler) {
    OSCancelAlarm(alarm);
    // An earlier setting is already cancelled by now, so the alarm ends up off.
    if (period <= 0)
        return;
    alarm->handler = handler;
    alarm->period = period;
    alarm->start = start;
    alarm->fire = start + period;
    alarm->armed = 1;
    sdk::ScheduleEvent(alarm->fire, sdk::kEventAlarm, alarm, nullptr);
}

void OSCancelAlarm(OSAlarm* alarm) {
    if (!alarm->armed)
        return;
    alarm->armed = 0;
    sdk::CancelEvents(alarm);
}

void OSSetAlarmUserData(OSAlarm* alarm, void* data) { alarm->userData = data; }
void* OSGetAlarmUserData(const OSAlarm* alarm) { return alarm->userData; }

} // extern "C"
