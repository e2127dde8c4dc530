#pragma once
// Internals shared by the stand-in libraries: boot, the event scheduler, exits, state, paths.
#include "sdk/os.h"
#include "sdk/sdkctl.h"

#include <pthread.h>
#include <stddef.h>
#include <time.h>

namespace sdk {

// Maps the arenas and reads the state file once; every entry point that touches memory or
// time calls it first, so it also works from static constructors.
void Boot();

// Mutable configuration (the public view is sdkctl_config).
sdk_config& Config();

// ---- Arenas ----
struct Arenas {
    u8* mem1Lo;
    u8* mem1Hi;
    u8* mem2Lo;
    u8* mem2Hi;
};
Arenas& GetArenas();
bool InMem1(const void* p);
bool InMem2(const void* p);

// Holds the interrupt lock for a scope.
struct InterruptsOff {
    InterruptsOff() : level(OSDisableInterrupts()) {}
    ~InterruptsOff() { OSRestoreInterrupts(level); }
    InterruptsOff(const InterruptsOff&) = delete;
    InterruptsOff& operator=(const InterruptsOff&) = delete;
    BOOL level;
};

// ---- Event scheduler ----
// Events are kept sorted by due time, ties in order of scheduling. They run with the
// interrupt lock held, on whichever thread moves the clock.
enum EventKind { kEventAlarm, kEventAction };
void ScheduleEvent(s64 when, EventKind kind, void* target, void* arg);
// Removes every pending event with this target.
void CancelEvents(void* target);
int PendingEvents();
// Virtual mode: moves time to 'target' running due events. Real-time mode: runs what is due.
void AdvanceTo(s64 target);
s64 Now();
// Console time since the clock started.
s64 ElapsedTicks();
void StartRealTimeClock();
// The due time of the first pending event; false when none is pending.
bool NextEventTime(s64* when);
bool IsRealTime();
// The interrupt level belongs to a thread: a console thread that gives up the baton lets go of
// the interrupt lock (true when it held it) and takes it again once it runs.
bool ReleaseInterruptsForSwitch();
void RetakeInterrupts();
// Called by the alarm module when an alarm event falls due.
void FireAlarm(OSAlarm* alarm);

// ---- Saved region and reset code carried between runs ----
struct CarriedState {
    u32 resetCode;
    void* savedStart; // region left by the previous program
    void* savedEnd;
    void* nextStart;  // region registered with OSSetSaveRegion in this run
    void* nextEnd;
};
CarriedState& State();
bool LoadStateFile(const char* path);
bool WriteStateFile(const char* path, u32 resetCode, const void* region, u32 regionSize,
                    const char* execPath);

// The host's CLOCK_REALTIME |ms| milliseconds from now: the absolute deadline that the timed
// pthread waits take.
timespec DeadlineIn(int ms);
// Locks |mutex| unless it stays held for |ms| milliseconds of the host's clock.
bool LockWithin(pthread_mutex_t* mutex, int ms);

// ---- Exits ----
[[noreturn]] void Exit(int kind, u32 nextResetCode, const char* path, const char* text,
                       GXColor fg, GXColor bg);

// Writes the sizes of the --audio-out file (the audio stand-in's); every exit calls it. A
// failed write is reported as an output failure.
void FinishAudioOut();
// The same for an interrupt that ends the process at once: it waits for the file's lock no
// longer than a moment (a writer stuck in the middle of a write keeps its sizes as they were)
// and reports nothing.
void SyncAudioOutSizes();
// False when the mixer never opened the --audio-out file; else the stereo samples written into it.
bool AudioOutWritten(u64* samples);

// Prints "sdk: <text>" on a line of its own: an output of the host (a frame, the state file,
// the audio file) could not be written. The run then ends with SDK_EXIT_OUTPUT, whatever else ends it.
void ReportOutputFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Starts a host line on stderr: ends a line the program left open first.
void StartHostLine();

// With stop_on_interrupt, Ctrl-C (SIGINT, SIGTERM) asks the run to end at the next frame.
void StopOnInterrupt();
bool InterruptRequested();

// The program's notes (sdk/host.h), for the exits: every repeated line with how often it came,
// before the summary; and the summary's note of the screen the run ended on (false when none).
void PrintRepeatedLines();
bool StartScreenNote(char* note, size_t size);

// Switches of the remotes' motors written into the --rumble-out file so far.
u32 RumbleSwitchesWritten();

// ---- Video output, for the exits ----
// Frames written into the frames folder so far.
u32 FramesWritten();
// Waits until the frame writer has written every frame handed to it, and reports a frame it
// could not write as an output failure (once). Every exit calls it first.
void FinishFrames();
// For an end at once (a second interrupt): no frame is begun from now on, the one being written
// is given up to 'ms' milliseconds to be finished, and its temporary file is removed if it is
// not; the frames on disc are whole pictures.
void AbandonFrames(int ms);
// Presents one last frame: the fatal error screen with its text in the ROM font.
void PresentFatalScreen(GXColor fg, GXColor bg, const char* text);

// True while a processor error handler runs (an OSPanic then ends the program as a crash).
bool InErrorHandler();

// ---- Host paths ----
// Resolves a console path inside a host root folder: '/' separators, "." and ".." folded,
// never above the root, no symbolic link followed. Returns false when the path escapes or is
// malformed; 'out' then holds nothing useful.
bool ResolvePath(const char* root, const char* path, char* out, size_t outSize);

// ---- Logs ----
void AppendOSLog(const char* text);
// The program's last report ended without a line end; the caller ends that line.
bool TakeReportLineOpen();

} // namespace sdk
