#pragma once
// Seconds since the first time reading of the run, on the console clock.
double GetTimeSinceStartup();
