// Leaving the console program: an exit record, the state for the next run, a process exit.
#include "core/Core.h"
#include "sdk/ax.h"
#include "wpad/SpeakerOut.h"

#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace sdk {
namespace {

sdk_exit_record s_record;

const char* KindName(int kind) {
    switch (kind) {
    case SDK_EXIT_NORMAL: return "end";
    case SDK_EXIT_OUTPUT: return "output failure";
    case SDK_EXIT_FATAL: return "fatal error screen";
    case SDK_EXIT_PANIC: return "panic";
    case SDK_EXIT_CRASH: return "crash";
    case SDK_EXIT_RESTART: return "restart";
    case SDK_EXIT_RETURN_TO_MENU: return "return to menu";
    case SDK_EXIT_SHUTDOWN: return "shutdown";
    case SDK_EXIT_REBOOT: return "reboot";
    case SDK_EXIT_MANUAL_VIEWER: return "manual viewer";
    case SDK_EXIT_DATA_MANAGER: return "data manager";
    case SDK_EXIT_SETTING: return "settings";
    case SDK_EXIT_EXECV: return "exec";
    case SDK_EXIT_INTERRUPTED: return "interrupted";
    case SDK_EXIT_RUNTIME: return "runtime exit";
    default: return "exit";
    }
}

// How the run ended, for the summary line.
const char* Reason(int kind) {
    switch (kind) {
    case SDK_EXIT_NORMAL: return "the --frames limit";
    case SDK_EXIT_OUTPUT: return "an output that could not be written";
    case SDK_EXIT_FATAL: return "the fatal error screen";
    case SDK_EXIT_PANIC: return "a panic";
    case SDK_EXIT_CRASH: return "a crash";
    case SDK_EXIT_RESTART: return "a restart";
    case SDK_EXIT_RETURN_TO_MENU: return "a return to the system menu";
    case SDK_EXIT_SHUTDOWN: return "a power-off";
    case SDK_EXIT_REBOOT: return "a reboot";
    case SDK_EXIT_MANUAL_VIEWER: return "the manual viewer";
    case SDK_EXIT_DATA_MANAGER: return "the data manager";
    case SDK_EXIT_SETTING: return "the system settings";
    case SDK_EXIT_EXECV: return "a chain-load";
    case SDK_EXIT_INTERRUPTED: return "an interrupt (Ctrl-C or SIGTERM)";
    case SDK_EXIT_RUNTIME: return "the script runtime's own exit";
    default: return "an exit";
    }
}

bool s_outputFailed;
std::atomic<bool> s_interrupted;
// The summary line is printed once, by the exit that gets there first.
std::atomic<bool> s_summaryTaken;
// The state file has one writer at a time (both write it beside the target and rename it
// into place, through the same temporary name). A second interrupt keeps the lock to the end,
// so the run's own exit, still under way on another thread, cannot write over its state.
pthread_mutex_t s_stateLock = PTHREAD_MUTEX_INITIALIZER;

void PrintSummary(int kind, int code, const char* how = "");

// The state a cold start reads: every way out but a restart or a chain-load.
bool WriteColdState() {
    const char* stateFile = Config().state_file;
    return !stateFile || WriteStateFile(stateFile, 0, nullptr, 0, nullptr);
}

// A second interrupt: the process ends now, from the watcher's thread, whatever the others are
// doing. The frames on disc are whole (each is renamed into place once written, and the one
// the writer is on is finished or its temporary file removed); the sound files get their sizes,
// the state file is written and the summary printed.
[[noreturn]] void EndAtOnce() {
    // An exit under way (the first interrupt's, at a retrace) that is writing the state file
    // finishes that write first.
    pthread_mutex_lock(&s_stateLock);
    AbandonFrames(500);
    const bool stateWritten = WriteColdState();
    SyncAudioOutSizes();
    SyncSpeakerOutSizes();
    if (!s_summaryTaken.exchange(true)) {
        fprintf(stderr, "sdk: interrupted again: the run ends at once\n");
        PrintRepeatedLines();
        if (Config().print_summary)
            PrintSummary(SDK_EXIT_INTERRUPTED, stateWritten ? SDK_EXIT_INTERRUPTED : SDK_EXIT_OUTPUT,
                         ", the second one at once");
    }
    fflush(stderr);
    _exit(stateWritten ? SDK_EXIT_INTERRUPTED : SDK_EXIT_OUTPUT);
}

sigset_t InterruptSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// Ctrl-C and SIGTERM are taken by a host thread of their own, which waits for them with every
// other thread blocking them: no handler ever runs on a console thread or a thread of the
// script runtime. A handler there could come at any moment of a load (inside the runtime's
// thread bookkeeping, its collector, a thread being started), and under the user-mode emulator
// the return from a handler reloads the thread's thread-local storage from a descriptor all
// threads share; the thread then went on with another thread's state (the runtime's assertions,
// a hang, frames dropped at the exit). The first one asks the run to end at the next retrace;
// a second one ends the process at once (EndAtOnce), with its summary line, the state file and
// the sound files' sizes written.
void* WatchInterrupts(void*) {
    const sigset_t set = InterruptSignals();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0)
            continue;
        if (!s_interrupted.exchange(true))
            continue;
        EndAtOnce();
    }
    return nullptr;
}

// Where no thread can be started for it: a handler that only sets the flag, reset by its first
// run so that a second interrupt ends the process.
void OnInterrupt(int) { s_interrupted = true; }

// What a disc folder a game starts from holds; a fatal error while one is missing gets a hint.
void PrintDiscHint() {
    const char* root = Config().disc_root;
    char missing[256];
    if (root && sdkctl_disc_layout_missing(root, missing, sizeof(missing)))
        fprintf(stderr, "sdk: hint: the disc folder '%s' has no %s; " SDK_DISC_LAYOUT_HINT "\n", root,
                missing);
}

void PrintSummary(int kind, int code, const char* how) {
    const sdk_config& config = Config();
    char written[4200];
    if (config.frames_out)
        snprintf(written, sizeof(written), "%u written into '%s'", FramesWritten(),
                 config.frames_out);
    else
        snprintf(written, sizeof(written), "none written");
    // The sound, when it was asked for: its length in the mixer's time.
    char sound[4200] = "";
    u64 samples = 0;
    if (config.audio_out && AudioOutWritten(&samples)) {
        const unsigned long long soundMs = samples * 1000 / AX_SAMPLE_RATE;
        snprintf(sound, sizeof(sound), "; %llu.%03llu s of sound written into '%s'",
                 soundMs / 1000, soundMs % 1000, config.audio_out);
    } else if (config.audio_out) {
        snprintf(sound, sizeof(sound), "; no sound written into '%s' (the mixer did not start)",
                 config.audio_out);
    }
    if (config.rumble_out) {
        const u32 switches = RumbleSwitchesWritten();
        snprintf(sound + strlen(sound), sizeof(sound) - strlen(sound),
                 "; %u motor %s written into '%s'", switches, switches == 1 ? "switch" : "switches",
                 config.rumble_out);
    }
    const u32 presented = sdkctl_vi_frame_count();
    const s64 ticks = ElapsedTicks();
    const long long ms = static_cast<long long>(ticks / (OS_TIMER_CLOCK / 1000));
    // A run that ended on the screen before the game (its input came too early, or none came).
    char screen[256] = "";
    StartScreenNote(screen, sizeof(screen));
    fprintf(stderr,
            "sdk: run summary: %u %s presented, %s%s; ended by %s%s%s; exit code %d; %s time "
            "%lld.%03lld s%s\n",
            presented, presented == 1 ? "frame" : "frames", written, sound, Reason(kind), how,
            code != kind && kind != SDK_EXIT_OUTPUT ? ", then an output could not be written" : "",
            code, IsRealTime() ? "real" : "virtual", ms / 1000, ms % 1000, screen);
}

// Starts this player again with its own arguments: the chain-loaded program reads the state
// file that was just written.
void Relaunch() {
    FILE* f = fopen("/proc/self/cmdline", "rb");
    if (!f)
        return;
    static char buf[16384];
    size_t n = fread(buf, 1, sizeof(buf) - 1, f);
    fclose(f);
    buf[n] = 0;
    static char* argv[256];
    int argc = 0;
    for (size_t i = 0; i < n && argc < 255; i += strlen(buf + i) + 1)
        argv[argc++] = buf + i;
    argv[argc] = nullptr;
    // The interrupts stay blocked: one that comes before the next program watches for them
    // waits for it. Under a user-mode emulator (hosts that cannot run 32-bit programs) start it
    // through the emulator again.
    const char* emulator = getenv("KELVO_EMULATOR");
    if (emulator && *emulator) {
        static char* emulated[258];
        emulated[0] = const_cast<char*>(emulator);
        for (int i = 0; i <= argc; ++i)
            emulated[i + 1] = argv[i];
        execv(emulator, emulated);
    }
    execv("/proc/self/exe", argv);
}

} // namespace

timespec DeadlineIn(int ms) {
    timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += ms / 1000;
    until.tv_nsec += long(ms % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    return until;
}

bool LockWithin(pthread_mutex_t* mutex, int ms) {
    const timespec until = DeadlineIn(ms);
    return pthread_mutex_timedlock(mutex, &until) == 0;
}

void StopOnInterrupt() {
    static bool s_watching;
    if (s_watching)
        return;
    s_watching = true;
    // Blocked in the calling thread before any other is started, so every later thread (console
    // threads, the script runtime's, the frame writer) inherits the block.
    const sigset_t interrupts = InterruptSignals();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &interrupts, &previous);
    // The watcher itself takes no other signal.
    sigset_t all;
    sigfillset(&all);
    for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS})
        sigdelset(&all, fault);
    sigset_t callers;
    pthread_sigmask(SIG_BLOCK, &all, &callers);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, 64 * 1024);
    pthread_t watcher;
    const bool started = pthread_create(&watcher, &attr, WatchInterrupts, nullptr) == 0;
    pthread_attr_destroy(&attr);
    pthread_sigmask(SIG_SETMASK, &callers, nullptr);
    if (started)
        return;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = OnInterrupt;
    sa.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool InterruptRequested() { return s_interrupted.load(); }

void StartHostLine() {
    // The program's standard output may hold a line without its end: end it, so the host's
    // line starts on a line of its own wherever both outputs go.
    if (stdout->_IO_write_ptr > stdout->_IO_write_base && stdout->_IO_write_ptr[-1] != '\n')
        fputc('\n', stdout);
    fflush(stdout);
    if (TakeReportLineOpen())
        fputc('\n', stderr);
}

void ReportOutputFailure(const char* format, ...) {
    char text[4200];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof(text), format, ap);
    va_end(ap);
    s_outputFailed = true;
    StartHostLine();
    fprintf(stderr, "sdk: %s\n", text);
    fflush(stderr);
}

void Exit(int kind, u32 nextResetCode, const char* path, const char* text, GXColor fg, GXColor bg) {
    s_record.kind = kind;
    s_record.code = nextResetCode;
    snprintf(s_record.path, sizeof(s_record.path), "%s", path ? path : "");
    snprintf(s_record.text, sizeof(s_record.text), "%s", text ? text : "");
    s_record.fg = fg;
    s_record.bg = bg;

    StartHostLine();
    // The frames still being written are finished before anything else of the exit.
    FinishFrames();
    const char* stateFile = Config().state_file;
    bool stateWritten = true;
    if (stateFile) {
        // A restart or a chain-load hands the registered save region to the next program;
        // every other way out is a cold start for it.
        bool carries = kind == SDK_EXIT_RESTART || kind == SDK_EXIT_EXECV;
        const CarriedState& st = State();
        u32 size = 0;
        if (carries && st.nextStart && st.nextEnd > st.nextStart)
            size = static_cast<u32>(static_cast<u8*>(st.nextEnd) - static_cast<u8*>(st.nextStart));
        pthread_mutex_lock(&s_stateLock);
        stateWritten = WriteStateFile(stateFile, carries ? nextResetCode : 0,
                                      size ? st.nextStart : nullptr, size,
                                      kind == SDK_EXIT_EXECV ? path : nullptr);
        pthread_mutex_unlock(&s_stateLock);
        if (!stateWritten)
            s_outputFailed = true;
    }

    FinishAudioOut();
    FinishSpeakerOut();
    // An output failure has printed its own line.
    if (kind == SDK_EXIT_OUTPUT)
        ;
    else if (kind == SDK_EXIT_EXECV)
        fprintf(stderr, "sdk: %s %s\n", KindName(kind), s_record.path);
    else if (kind == SDK_EXIT_INTERRUPTED)
        fprintf(stderr, "sdk: %s\n", KindName(kind));
    else if (s_record.text[0])
        fprintf(stderr, "sdk: %s: %s\n", KindName(kind), s_record.text);
    else
        fprintf(stderr, "sdk: %s (reset code 0x%08x)\n", KindName(kind), nextResetCode);
    if (kind == SDK_EXIT_FATAL)
        PrintDiscHint();
    const int code = s_outputFailed ? SDK_EXIT_OUTPUT : kind;
    if (Config().print_summary && !s_summaryTaken.exchange(true)) {
        PrintRepeatedLines();
        PrintSummary(kind, code);
    }
    fflush(stderr);
    if (kind == SDK_EXIT_EXECV && stateWritten && Config().allow_relaunch)
        Relaunch();
    _exit(code);
}

} // namespace sdk

extern "C" int sdkctl_disc_layout_missing(const char* root, char* missing, u32 size) {
    if (!size)
        return 0;
    missing[0] = 0;
    size_t used = 0;
    for (const char* entry : {"strap/", "kelvo/Data/", "kelvo/Data/mainData"}) {
        if (used && strncmp(entry, "kelvo/Data/", 11) == 0 && strstr(missing, "kelvo/Data/"))
            continue;
        char host[4096];
        snprintf(host, sizeof(host), "%s/%s", root, entry);
        // The folders must be folders, mainData a file.
        struct stat st;
        const bool folder = entry[strlen(entry) - 1] == '/';
        if (stat(host, &st) == 0 && bool(S_ISDIR(st.st_mode)) == folder)
            continue;
        const int n = snprintf(missing + used, size - used, "%s%s", used ? " and no " : "", entry);
        if (n > 0 && size_t(n) < size - used)
            used += size_t(n);
    }
    return used != 0;
}

extern "C" const sdk_exit_record* sdkctl_exit_record(void) { return &sdk::s_record; }

extern "C" void sdkctl_exit_from_outside(void) {
    const GXColor none = {0, 0, 0, 0};
    sdk::Exit(SDK_EXIT_RUNTIME, 0, nullptr, "the script runtime ended the process by itself (its own message is above)", none,
              none);
}
