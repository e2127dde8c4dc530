/*
 * Answers questions about the machine and the time elapsed, keeping no state but the starting
 * clock reading.
 */
#include "platform/wii/SystemInfo.h"


#include <sdk/os.h>

double GetTimeSinceStartup() {
    // Set during the first call, which therefore returns about 0; time before that call is not
    // counted.
    static OSTime s_Start = OSGetTime();
    return static_cast<double>(OSGetTime() - s_Start) / static_cast<double>(OS_TIMER_CLOCK);
}

namespace systeminfo {

char tohex(unsigned value) {
    value &= 0xF;
    return static_cast<char>(value < 10 ? '0' + value : 'A' + (value - 10));
}

std::string GetOperatingSystem() {
    u32 type = OSGetConsoleType();
    std::string text;
    switch (type >> 28) {
    case 0: text = "RETAIL-"; break;
    case 1: text = "DEV-"; break;
    case 2: text = "TDEV-"; break;
    default: break;
    }
    // tohex masks off the higher bits, so the shift is enough: type 0x10000021 gives "DEV-2.0".
    text += tohex(type >> 4);
    text += '.';
    text += tohex(0);
    return text;
}

std::string GetProcessorType() { return "Broadway PowerPC"; }

int GetProcessorCount() { return 1; }

int GetPhysicalMemoryMB() {
    const unsigned long long mb = 1024ull * 1024ull;
    unsigned long long bytes = static_cast<unsigned long long>(OSGetConsoleSimulatedMem1Size()) +
                               OSGetConsoleSimulatedMem2Size();
    // Adding mb - 1 rounds up: exactly 88 MB stays 88, and one byte more gives 89.
    return static_cast<int>((bytes + mb - 1) / mb);
}

} // namespace systeminfo
