#pragma once
// One frame of the game: time, pending level loads, input, the fixed steps, the per-frame
// script and engine updates, presentation of the previous frame, the disc-error wait, rendering,
// and the release of memory whose freeing waited for the end of the frame.
#include "core/Types.h"

#include <sdk/os.h>

namespace rvlaux {

// One profiler slot: the sum of the samples in microseconds and the smallest and largest one.
struct Measurement {
    UInt64 sum;
    SInt64 min;
    SInt64 max;
    Measurement() { reset(); }
    void reset() {
        sum = 0;
        min = 0x7FFFFFFFFFFFFFFFLL;
        max = 0;
    }
    Measurement& operator%=(UInt32 microseconds);
};

class Timer {
public:
    Timer() : m_Start(OSGetTime()) {}
    // Microseconds since the timer was made.
    UInt32 us() const;

private:
    OSTime m_Start;
};

} // namespace rvlaux

enum { kProfileSlotCount = 16 };
extern rvlaux::Measurement g_ProfileSlots[kProfileSlotCount];
extern const char* const g_ProfileSlotNames[kProfileSlotCount];
// Periods still to measure (-1: without end), frames per period, frames of this period.
extern SInt32 g_report_frames;
extern SInt32 g_average_frames;
extern SInt32 g_time_spent_frames;

// Runs one frame; with noRender the mouse test, the presentation and all rendering are skipped.
// Always true.
bool PlayerLoop(bool noRender);

// Whether the mouse lies on the screen (both edges included), for the screen manager.
void ProcessMouseInWindow();

namespace wii {
void ProfileMainLoop(SInt32 periods, SInt32 framesPerPeriod);
}
