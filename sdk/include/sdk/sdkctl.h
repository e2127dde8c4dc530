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
    SDK_EXIT_USAGE = 2,           // bad host options, or an output refused at start-up
    SDK_EXIT_OUTPUT = 3,          // a frame, the state, audio or rumble file could not be written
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
    SDK_EXIT_RUNTIME = 28,        // the script runtime ended the process itself (its own exit)
    SDK_EXIT_INTERRUPTED = 130,   // the host was interrupted (Ctrl-C) and ended at a frame
};

typedef enum sdk_clock_mode { SDK_CLOCK_VIRTUAL = 0, SDK_CLOCK_REALTIME = 1 } sdk_clock_mode;

typedef struct sdk_config {
    const char* disc_root;    // host folder standing for the disc root; null: none
    const char* nand_root;    // host folder standing for the flash root; null: none
    const char* state_file;   // saved region and reset code between runs; null: none
    const char* frames_out;   // folder for presented frames as PNG; null: none
    const char* audio_out;    // WAV file of the mixed output; null: none
    const char* input_file;   // scripted remote input; null: none
    const char* rumble_out;   // text file of every switch of the remotes' motors; null: none
    sdk_clock_mode clock_mode;
    u32 console_type;         // OSGetConsoleType
    u16 font_encode;          // OSGetFontEncode
    int allow_relaunch;       // OSExecv starts this player again on the same disc
    int frames_limit;         // end the run with SDK_EXIT_NORMAL after this many frames; 0: never
    int print_summary;        // print one summary line to stderr when the run ends
    int stop_on_interrupt;    // Ctrl-C (SIGINT, SIGTERM) ends the run at the next frame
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

// ---- Threads ----------------------------------------------------------------------------------
// Console threads not yet ended, the program's first thread included.
int sdkctl_os_live_threads(void);
// The next 'count' OSCreateThread calls fail as when the host cannot start a thread.
void sdkctl_os_refuse_threads(int count);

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

// What a disc folder a game starts from holds: writes into |missing| the entries of
// strap/, kelvo/Data/ and kelvo/Data/mainData that |root| lacks ("strap/ and no kelvo/Data/";
// nothing inside a missing folder is named again) and returns true when one is missing.
int sdkctl_disc_layout_missing(const char* root, char* missing, u32 size);
// The rest of the hint line that names them.
#define SDK_DISC_LAYOUT_HINT                                                                      \
    "a disc folder holds strap/ (the wrist-strap reminder pictures) and kelvo/Data/ (mainData, "  \
    "the levels, their resource bundles, the script assemblies and mono/)"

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
// Ends the run as SDK_EXIT_RUNTIME, with the exit's outputs and summary: the host calls it when
// the process is ended by an exit() that is not the stand-in's (the script runtime's own).
void sdkctl_exit_from_outside(void);

// Everything OSReport printed in this run (a bounded ring: the newest text is kept).
const char* sdkctl_os_log(void);
void sdkctl_clear_os_log(void);

// ---- Processor data cache ----------------------------------------------------------------------
// Every cache operation the program made, oldest first: the newest 4096 are kept. PPCSync is
// recorded with a null address and length 0. The pointer stays valid until the next call.
enum {
    SDK_DC_STORE = 0,        // DCStoreRange
    SDK_DC_STORE_NOSYNC = 1, // DCStoreRangeNoSync
    SDK_DC_FLUSH = 2,        // DCFlushRange
    SDK_DC_INVALIDATE = 3,   // DCInvalidateRange
    SDK_DC_ZERO = 4,         // DCZeroRange
    SDK_DC_SYNC = 5,         // PPCSync
};
typedef struct sdk_dc_op {
    u32 kind;
    void* addr;
    u32 len;
} sdk_dc_op;
const sdk_dc_op* sdkctl_dc_ops(int* count);
void sdkctl_dc_clear(void);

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

// ---- Remotes (WPAD, KPAD) ---------------------------------------------------------------------
// Each channel 0 to 3 holds a remote or not; no remote is connected at start. A connected remote
// sends one sample every SDK_KPAD_SAMPLE_TICKS, on the ticks that are multiples of it: the state
// its timeline holds at that tick (sdkctl_kpad_at; before the first entry all zero, the pointer
// not valid) with the channel's device type, error WPAD_ERR_NONE and the device type's pointer
// format (WPAD_FMT_CORE_ACC_DPD, _NUNCHUK_ACC_DPD, _CLASSIC_ACC_DPD). Samples queued with
// sdkctl_kpad_push are handed out instead of the timeline's at the next read, exactly as given.
// KPADRead derives the pressed and released words of both. Info requests and speaker commands
// complete SDK_WPAD_REPLY_TICKS after the call. Calls with a channel outside 0 to 3 do nothing.
#include "sdk/kpad.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SDK_KPAD_SAMPLE_TICKS 303750 // 200 samples a second
#define SDK_WPAD_REPLY_TICKS 60750   // 1 ms

// Disconnects every remote and forgets timelines, queues, pending completions (they never
// run), the info records, logs, tuning, the console settings below and the library state.
void sdkctl_wpad_reset(void);
// Connects a remote with that device type now (WPAD_DEV_*; 252, 253 and 255 give unusable
// samples). On a connected channel only the device type changes, as when an extension is
// plugged in or out. The first sample arrives on the next sample tick.
void sdkctl_wpad_connect(s32 chan, u8 devtype);
void sdkctl_wpad_disconnect(s32 chan);
int sdkctl_wpad_connected(s32 chan);
// What WPADProbe returns for the connected remote (WPAD_ERR_*; default WPAD_ERR_NONE).
void sdkctl_wpad_set_probe_result(s32 chan, s32 result);
// From tick on, the remote's buttons, motion, pointer and extension are those of state
// (pressed, released, device type, error and data format are filled in per sample). A later
// call for the same tick replaces the earlier one.
void sdkctl_kpad_at(s64 tick, s32 chan, const KPADStatus* state);
// Queues one exact sample for the next read (pressed and released are derived).
void sdkctl_kpad_push(s32 chan, const KPADStatus* sample);
// While blocked, WPADCanSendStreamData is FALSE and WPADSendStreamData refuses the block.
void sdkctl_wpad_block_stream(s32 chan, int blocked);
// What the remote reports to WPADGetInfoAsync. Without it: the pointer, speaker and extension
// flags of the channel's state, battery level 4, the channel's player light.
void sdkctl_wpad_info(s32 chan, const WPADInfo* info);
// Console settings: rumble allowed (default TRUE), sensor bar position (default bottom).
void sdkctl_wpad_set_motor_enabled(int enabled);
void sdkctl_wpad_set_sensor_bar(u8 position);

// One motor or speaker command as the program sent it, with its immediate result.
typedef struct sdk_wpad_command {
    s64 tick;
    s32 chan;
    u32 command;
    s32 result;
} sdk_wpad_command;
// One block of speaker data.
typedef struct sdk_wpad_stream_block {
    s64 tick;
    s32 chan;
    u32 size;
    u8 data[WPAD_STREAM_BLOCK_SIZE];
} sdk_wpad_stream_block;
// The logs, oldest first (the newest entries are kept once a log grows very long). The
// pointers stay valid until the next remote call.
const sdk_wpad_command* sdkctl_wpad_motor_log(int* count);
const sdk_wpad_command* sdkctl_wpad_speaker_log(int* count);
const sdk_wpad_stream_block* sdkctl_wpad_stream_log(int* count);
void sdkctl_wpad_clear_logs(void);
// The last motor command of the channel (WPAD_MOTOR_*).
u32 sdkctl_wpad_motor(s32 chan);

// The tuning calls' values.
typedef struct sdk_kpad_channel_tuning {
    f32 posPlayRadius, posSensitivity;
    f32 horiPlayRadius, horiSensitivity;
    f32 distPlayRadius, distSensitivity;
    f32 accPlayRadius, accSensitivity;
    f32 repeatDelay, repeatPulse;
    f32 sensorHeight;
    s32 pointerEnabled; // KPADEnableDPD / KPADDisableDPD; default 1
    s32 aimingMode;     // default 0
    s32 calibrations;   // KPADCalibrateDPD calls
} sdk_kpad_channel_tuning;
typedef struct sdk_kpad_tuning {
    sdk_kpad_channel_tuning chan[WPAD_MAX_CONTROLLERS];
    f32 objInterval;
    u8 stickClampMin, stickClampMax;
    s32 stickCrossClamp;
} sdk_kpad_tuning;
const sdk_kpad_tuning* sdkctl_kpad_tuning(void);
// The work block KPADInit took through the registered allocator; null when none.
void* sdkctl_wpad_work_memory(void);

// Reads a remote input file (the README's "Remote input file"); its times count from now.
// FALSE, with "path:line: reason" in error, on a bad file: nothing of it is applied then.
int sdkctl_wpad_load_input(const char* path, char* error, u32 error_size);
// Reads a remote input file as sdkctl_wpad_load_input does, with the remotes connected now,
// and applies nothing: TRUE when it would load.
int sdkctl_wpad_check_input(const char* path, char* error, u32 error_size);
// The same, with the disc files its "disc read-error" lines name looked up in disc_root (not
// looked up when it is null); sdkctl_wpad_check_input takes the configuration's disc folder.
int sdkctl_wpad_check_input_on_disc(const char* path, const char* disc_root, char* error,
                                    u32 error_size);

#ifdef __cplusplus
}
#endif

// ---- Flash (NAND) -----------------------------------------------------------------------------
#include "sdk/sdkctl_nand.h"
#include "sdk/sdkctl_sc.h"
#include "sdk/sdkctl_crash.h"
#include "sdk/sdkctl_hbm.h"

// ---- Audio (AI, AX, AXART, MIX, SYN, SEQ) ----------------------------------------------------
#include "sdk/sdkctl_ax.h"

// ---- Graphics processor (GX) and video interface (VI) ----------------------------------------
#include "sdk/sdkctl_gx.h"
#include "sdk/sdkctl_vi.h"
