#include "platform/wii/SystemInfo.h"

#include <sdk/os.h>

double GetTimeSinceStartup() {
    static OSTime s_Start = OSGetTime();
    return static_cast<double>(OSGetTime() - s_Start) / static_cast<double>(OS_TIMER_CLOCK);
}
