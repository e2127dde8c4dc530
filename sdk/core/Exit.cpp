// Leaving the console program: an exit record, the state for the next run, a process exit.
#include "core/Core.h"
#include "sdk/ax.h"
#include "wpad/SpeakerOut.h"

#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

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
    default: return "an exit";
    }
}

bool s_outputFailed;
volatile sig_atomic_t s_interrupted;

void OnInterrupt(int) { s_interrupted = 1; }

// What a disc folder a game starts from holds; a fatal error while one is missing gets a hint.
const char* const kDiscLayout[] = {"strap/", "kelvo/Data/", "kelvo/Data/mainData"};

void PrintDiscHint() {
    const char* root = Config().disc_root;
    if (!root)
        return;
    char missing[256] = "";
    size_t used = 0;
    for (const char* entry : kDiscLayout) {
        // Nothing inside a missing folder is named again.
        if (used && strncmp(entry, "kelvo/Data/", 11) == 0 && strstr(missing, "kelvo/Data/"))
            continue;
        char host[4096];
        snprintf(host, sizeof(host), "%s/%s", root, entry);
        struct stat st;
        if (stat(host, &st) == 0)
            continue;
        int n = snprintf(missing + used, sizeof(missing) - used, "%s%s", used ? " and no " : "",
                         entry);
        if (n > 0 && size_t(n) < sizeof(missing) - used)
            used += size_t(n);
    }
    if (!used)
        return;
    fprintf(stderr,
            "sdk: hint: the disc folder '%s' has no %s; a disc folder holds strap/ (the "
            "wrist-strap reminder pictures) and kelvo/Data/ (mainData, the levels, their "
            "resource bundles, the script assemblies and mono/)\n",
            root, missing);
}

void PrintSummary(int kind, int code) {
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
    const s64 ticks = ElapsedTicks();
    const long long ms = static_cast<long long>(ticks / (OS_TIMER_CLOCK / 1000));
    fprintf(stderr,
            "sdk: run summary: %u frames presented, %s%s; ended by %s%s; exit code %d; %s time "
            "%lld.%03lld s\n",
            sdkctl_vi_frame_count(), written, sound, Reason(kind),
            code != kind && kind != SDK_EXIT_OUTPUT ? ", then an output could not be written" : "",
            code, IsRealTime() ? "real" : "virtual", ms / 1000, ms % 1000);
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
    // Under a user-mode emulator (hosts that cannot run 32-bit programs) start it through the
    // emulator again.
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

void StopOnInterrupt() {
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = OnInterrupt;
    // A second interrupt ends the process at once (the program may not reach a frame again).
    sa.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool InterruptRequested() { return s_interrupted != 0; }

void StartHostLine() {
    // The program's standard output may hold a line without its end (the shader scanner copies
    // stray characters there): end it, so the host's line starts on a line of its own wherever
    // both outputs go.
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
        stateWritten = WriteStateFile(stateFile, carries ? nextResetCode : 0,
                                      size ? st.nextStart : nullptr, size,
                                      kind == SDK_EXIT_EXECV ? path : nullptr);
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
    if (Config().print_summary)
        PrintSummary(kind, code);
    fflush(stderr);
    if (kind == SDK_EXIT_EXECV && stateWritten && Config().allow_relaunch)
        Relaunch();
    _exit(code);
}

} // namespace sdk

extern "C" const sdk_exit_record* sdkctl_exit_record(void) { return &sdk::s_record; }
