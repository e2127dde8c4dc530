#pragma once
// Host control of the console stand-in: configuration, the clock, scheduled actions, the exit
// record and the logs. Only the host entry point and tests include this header.
#include "sdk/types.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Process exit codes, one per way of leaving the console program ---------------------------
enum {
    SDK_EXIT_NORMAL = 0,          // the host's --frames limit was reached
    SDK_EXIT_USAGE = 2,           // bad host options
    SDK_EXIT_FATAL = 10,          // OSFatal: the fatal screen
    SDK_EXIT_PANIC = 11,          // OSPanic
    SDK_EXIT_CRASH = 12,          // a processor exception ended in a halt
    SDK_EXIT_RESTART = 20,        // OSRestart
    SDK_EXIT_RETURN_TO_MENU = 21, // OSReturnToMenu
    SDK_EXIT_SHUTDOWN = 22,       // OSShutdownSystem
    SDK_EXIT_REBOOT = 23,         // OSRebootSystem
    SDK_EXIT_MANUAL_VIEWER = 24,  // OSLaunchManualViewer
    SDK_EXIT_DATA_MANAGER = 25,   // OSReturnToDataManager
    SDK_EXIT_SETTING = 26,        // OSReturnToSetting
    SDK_EXIT_EXECV = 27,          // OSExecv: another program of the disc was started
};

typedef enum sdk_clock_mode { SDK_CLOCK_VIRTUAL = 0, SDK_CLOCK_REALTIME = 1 } sdk_clock_mode;

typedef struct sdk_config {
    const char* disc_root;    // host folder standing for the disc root; null: none
    const char* nand_root;    // host folder standing for the flash root; null: none
    const char* state_file;   // saved region and reset code between runs; null: none
    const char* frames_out;   // folder for presented frames as PNG; null: none
    const char* audio_out;    // WAV file of the mixed output; null: none
    const char* input_file;   // scripted remote input; null: none
    sdk_clock_mode clock_mode;
    u32 console_type;         // OSGetConsoleType
    u16 font_encode;          // OSGetFontEncode
    int allow_relaunch;       // OSExecv starts this player again on the same disc
    int frames_limit;         // end the run with SDK_EXIT_NORMAL after this many frames; 0: never
} sdk_config;

// The configuration in force (defaults until sdkctl_init).
const sdk_config* sdkctl_config(void);
// Applies a configuration; strings are copied. Call before the console program starts.
void sdkctl_init(const sdk_config* config);
void sdkctl_default_config(sdk_config* config);

// ---- Time -------------------------------------------------------------------------------------
s64 sdkctl_now(void);
// Moves virtual time forward, running every event that falls due, in order.
void sdkctl_advance(s64 ticks);
void sdkctl_run_until(s64 tick);
typedef void (*sdkctl_action)(void* arg);
// Schedules an action of the outside world at a tick; it runs with interrupts disabled.
void sdkctl_at(s64 tick, sdkctl_action action, void* arg);
// Number of pending scheduled events (alarms and actions).
int sdkctl_pending_events(void);

// ---- Reset code and saved region -------------------------------------------------------------
void sdkctl_set_reset_code(u32 code);
// Places an image as the saved region left by a previous program (copied to addr in MEM1).
void sdkctl_set_saved_region(void* addr, const void* data, u32 size);
// The region registered with OSSetSaveRegion in this run (null, 0 if none).
void sdkctl_saved_region(void** start, u32* size);

// Writes a state file as an exit would: the next run started with --state FILE sees this reset
// code and finds the image at addr (in MEM1) as its saved region. Returns false on a failure.
int sdkctl_write_state_file(const char* path, u32 reset_code, u32 addr, const void* data,
                            u32 size);

// ---- Buttons ----------------------------------------------------------------------------------
void sdkctl_press_reset_at(s64 tick);
void sdkctl_release_reset_at(s64 tick);
void sdkctl_press_power_at(s64 tick);

// ---- Exit record and logs ---------------------------------------------------------------------
typedef struct sdk_exit_record {
    int kind;           // one of SDK_EXIT_*; 0 while the program runs
    u32 code;           // reset code handed to the next run
    char path[256];     // OSExecv path
    char text[1024];    // fatal or panic text
    GXColor fg, bg;     // fatal screen colours
} sdk_exit_record;
const sdk_exit_record* sdkctl_exit_record(void);

// Everything OSReport printed in this run (a bounded ring: the newest text is kept).
const char* sdkctl_os_log(void);
void sdkctl_clear_os_log(void);

#ifdef __cplusplus
}
#endif

// ---- Disc drive (DVD) -------------------------------------------------------------------------
// The disc is the folder disc_root. Status windows and failures are kept until
// sdkctl_dvd_reset.
#ifdef __cplusplus
extern "C" {
#endif

// Forgets the file-system table, drops pending reads without completing them and clears every
// control below; the next DVD call reads the disc folder again.
void sdkctl_dvd_reset(void);
// Ticks from a read reaching the drive to its completion; 0 (the default): the next poll point.
void sdkctl_dvd_set_latency(s64 ticks);
// From tick t0 up to (not including) t1 the drive reports 'status' (DVD_STATE_*) and completes
// nothing; completions due in the window happen when it closes. Windows may be stacked.
void sdkctl_dvd_status_window(s64 t0, s64 t1, s32 status);
// The next read of the file at 'path' (null: of any file) completes with 'result' (negative)
// and delivers nothing. Each call arms one failure. FALSE when the path is not a disc file or
// the result is not negative.
int sdkctl_dvd_fail_read(const char* path, s32 result);
// What DVDCheckDiskAsync reports (default: present). Reads and the drive status do not change.
void sdkctl_dvd_disc_present(int present);
// Reads queued or in service.
int sdkctl_dvd_pending_reads(void);

#ifdef __cplusplus
}
#endif
