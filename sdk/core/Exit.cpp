// Leaving the console program: an exit record, the state for the next run, a process exit.
#include "core/Core.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace sdk {
namespace {

sdk_exit_record s_record;

const char* KindName(int kind) {
    switch (kind) {
    case SDK_EXIT_NORMAL: return "end";
    case SDK_EXIT_FATAL: return "fatal";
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
    default: return "exit";
    }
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

void Exit(int kind, u32 nextResetCode, const char* path, const char* text, GXColor fg, GXColor bg) {
    s_record.kind = kind;
    s_record.code = nextResetCode;
    snprintf(s_record.path, sizeof(s_record.path), "%s", path ? path : "");
    snprintf(s_record.text, sizeof(s_record.text), "%s", text ? text : "");
    s_record.fg = fg;
    s_record.bg = bg;

    const char* stateFile = Config().state_file;
    if (stateFile) {
        // A restart or a chain-load hands the registered save region to the next program;
        // every other way out is a cold start for it.
        bool carries = kind == SDK_EXIT_RESTART || kind == SDK_EXIT_EXECV;
        const CarriedState& st = State();
        u32 size = 0;
        if (carries && st.nextStart && st.nextEnd > st.nextStart)
            size = static_cast<u32>(static_cast<u8*>(st.nextEnd) - static_cast<u8*>(st.nextStart));
        WriteStateFile(stateFile, carries ? nextResetCode : 0, size ? st.nextStart : nullptr,
                       size, kind == SDK_EXIT_EXECV ? path : nullptr);
    }

    FinishAudioOut();
    fflush(stdout);
    if (kind == SDK_EXIT_FATAL)
        fprintf(stderr, "sdk: %s (fg %u,%u,%u,%u bg %u,%u,%u,%u): %s\n", KindName(kind), fg.r, fg.g,
                fg.b, fg.a, bg.r, bg.g, bg.b, bg.a, s_record.text);
    else if (kind == SDK_EXIT_EXECV)
        fprintf(stderr, "sdk: %s %s\n", KindName(kind), s_record.path);
    else if (s_record.text[0])
        fprintf(stderr, "sdk: %s: %s\n", KindName(kind), s_record.text);
    else
        fprintf(stderr, "sdk: %s (reset code 0x%08x)\n", KindName(kind), nextResetCode);
    fflush(stderr);
    if (kind == SDK_EXIT_EXECV && Config().allow_relaunch)
        Relaunch();
    _exit(kind);
}

} // namespace sdk

extern "C" const sdk_exit_record* sdkctl_exit_record(void) { return &sdk::s_record; }
