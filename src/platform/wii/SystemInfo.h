#pragma once
// System information and the time since start-up.
#include <string>

// Seconds since the first time reading of the run, on the console clock.
double GetTimeSinceStartup();

namespace systeminfo {
// "RETAIL-", "DEV-" or "TDEV-" by the console type's top four bits (nothing for others), then
// the revision digit (bits 4 to 7, in hexadecimal), ".0".
std::string GetOperatingSystem();
std::string GetProcessorType();
int GetProcessorCount();
// MEM1 plus MEM2 as the console reports them, rounded up to whole megabytes.
int GetPhysicalMemoryMB();
// One hexadecimal digit for the low four bits of value.
char tohex(unsigned value);
} // namespace systeminfo
