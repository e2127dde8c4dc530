// Operating-system services: start-up, saved region and reset code, buttons, leaving the
// program, CRC, reports, console identity.
#include "core/Core.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {
// Console-level services that mostly pass through to the sdk core: the functions that leave the
// program differ in the exit kind and data they hand to sdk::Exit. Saved regions come in two
// pairs, the one handed to this run (savedStart, savedEnd) and the one the program leaves behind
// (nextStart, nextEnd); the program reads the first and sets the second, while the sdkctl
// functions do the reverse. Functions that touch the core's state call sdk::Boot first, so they do
// not depend on OSInit having run. Button presses are events scheduled through sdkctl_at.
OSPowerCallback s_powerCallback;
bool s_resetButton;
bool s_initialized;

const GXColor kNoColor = {0, 0, 0, 0};

void PressPower(void*) {
    if (s_powerCallback)
        s_powerCallback();
}
void PressReset(void*) { s_resetButton = true; }
void ReleaseReset(void*) { s_resetButton = false; }

// Marks the program's own code as coming from a restart, by setting the flag bits on top of it.
u32 RestartCode(u32 code) { return OS_RESET_RESTART | code; }
} // namespace

extern "C" {

void OSInit(void) {
    sdk::Boot();
    s_initialized = true;
}

void OSGetSavedRegion(void** start, void** end) {
    sdk::Boot();
    *start = sdk::State().savedStart;
    *end = sdk::State().savedEnd;
}

// Does not change what OSGetSavedRegion returns, which reads the other pair.
void OSSetSaveRegion(void* start, void* end) {
    sdk::Boot();
    sdk::State().nextStart = start;
    sdk::State().nextEnd = end;
}

u32 OSGetResetCode(void) {
    sdk::Boot();
    return sdk::State().resetCode;
}

// Interrupts are off during the swap, so the old value returned is exactly the one replaced. A
// null callback makes a power press do nothing.
OSPowerCallback OSSetPowerCallback(OSPowerCallback callback) {
    BOOL level = OSDisableInterrupts();
    OSPowerCallback old = s_powerCallback;
    s_powerCallback = callback;
    OSRestoreInterrupts(level);
    return old;
}

BOOL OSGetResetButtonState(void) { return s_resetButton ? TRUE : FALSE; }

void OSRestart(u32 resetCode) {
    sdk::Exit(SDK_EXIT_RESTART, RestartCode(resetCode), nullptr, nullptr, kNoColor, kNoColor);
}
void OSReturnToMenu(void) {
    sdk::Exit(SDK_EXIT_RETURN_TO_MENU, 0, nullptr, nullptr, kNoColor, kNoColor);
}
void OSShutdownSystem(void) {
    sdk::Exit(SDK_EXIT_SHUTDOWN, 0, nullptr, nullptr, kNoColor, kNoColor);
}
void OSRebootSystem(void) { sdk::Exit(SDK_EXIT_REBOOT, 0, nullptr, nullptr, kNoColor, kNoColor); }
void OSLaunchManualViewer(u32) {
    sdk::Exit(SDK_EXIT_MANUAL_VIEWER, 0, nullptr, nullptr, kNoColor, kNoColor);
}
void OSReturnToDataManager(void) {
    sdk::Exit(SDK_EXIT_DATA_MANAGER, 0, nullptr, nullptr, kNoColor, kNoColor);
}
void OSReturnToSetting(u8) {
    sdk::Exit(SDK_EXIT_SETTING, 0, nullptr, nullptr, kNoColor, kNoColor);
}

// Returns to the caller only when the program cannot be started, after a report saying why.
void OSExecv(const char* path, const char* argv[]) {
    (void)argv;
    const char* root = sdk::Config().disc_root;
    char host[4096];
    if (!path || !root || !sdk::ResolvePath(root, path, host, sizeof(host))) {
        OSReport("OSExecv: cannot start %s\n", path ? path : "(null)");
        return;
    }
    // Opened only to learn whether the file is there; the exit below is given the console path,
    // not the host path.
    FILE* f = fopen(host, "rb");
    if (!f) {
        OSReport("OSExecv: %s is not on the disc\n", path);
        return;
    }
    fclose(f);
    sdk::Exit(SDK_EXIT_EXECV, OS_RESET_RESTART, path, nullptr, kNoColor, kNoColor);
}

void OSFatal(GXColor fg, GXColor bg, const char* msg) {
    // The screen is the run's last frame, so whoever looks at the frames sees why it ended.
    sdk::PresentFatalScreen(fg, bg, msg ? msg : "");
    sdk::Exit(SDK_EXIT_FATAL, 0, nullptr, msg ? msg : "", fg, bg);
}

void OSPanic(const char* file, int line, const char* msg, ...) {
    char text[1024];
    int n = snprintf(text, sizeof(text), "%s:%d: ", file ? file : "?", line);
    va_list ap;
    va_start(ap, msg);
    if (n >= 0 && static_cast<size_t>(n) < sizeof(text))
        vsnprintf(text + n, sizeof(text) - static_cast<size_t>(n), msg, ap);
    va_end(ap);
    // A panic raised while a processor error is being handled is recorded as a crash, so the first
    // cause decides the exit kind.
    sdk::Exit(sdk::InErrorHandler() ? SDK_EXIT_CRASH : SDK_EXIT_PANIC, 0, nullptr, text, kNoColor,
              kNoColor);
}

// A report is printed whole: a cut one would lose its line end and run into the next report.
// Short reports (those of the crash handlers among them) take no allocation.
void OSReport(const char* msg, ...) {
    char shortText[4096];
    va_list ap, again;
    va_start(ap, msg);
    // The first formatting uses up ap, so a second pass for long text needs its own copy, taken
    // beforehand.
    va_copy(again, ap);
    // n is the full length without the terminator, even when the text was cut: 4095 still fits,
    // 4096 goes to the heap with 4097 bytes.
    const int n = vsnprintf(shortText, sizeof(shortText), msg, ap);
    va_end(ap);
    char* text = shortText;
    char* longText = nullptr;
    if (n < 0) {
        // After a formatting error the buffer's content cannot be relied on, so an empty report
        // goes out.
        shortText[0] = 0;
    } else if (static_cast<size_t>(n) >= sizeof(shortText)) {
        longText = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
        if (longText) {
            vsnprintf(longText, static_cast<size_t>(n) + 1, msg, again);
            text = longText;
        } else {
            // No room for the whole text: cut it with a mark, and still end the line.
            memcpy(shortText + sizeof(shortText) - 5, "...\n", 5);
        }
    }
    va_end(again);
    fputs(text, stderr);
    sdk::AppendOSLog(text);
    free(longText);
}

// CRC-16/ARC: polynomial 0x8005 reflected (0xA001), initial value 0, no final XOR.
u16 OSCalcCRC16(const void* data, u32 length) {
    static u16 table[256];
    static bool ready;
    // The table is built on the first call. Entry 1 goes through eight shifts, from 0xA001 after
    // the first to 0xC0C1 after the last, which is therefore the CRC of the single byte 0x01. A
    // length of 0 gives 0 without reading data.
    if (!ready) {
        for (u32 i = 0; i < 256; ++i) {
            u16 c = static_cast<u16>(i);
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? static_cast<u16>((c >> 1) ^ 0xA001) : static_cast<u16>(c >> 1);
            table[i] = c;
        }
        ready = true;
    }
    const u8* p = static_cast<const u8*>(data);
    u16 crc = 0;
    for (u32 i = 0; i < length; ++i)
        crc = static_cast<u16>((crc >> 8) ^ table[(crc ^ p[i]) & 0xFF]);
    return crc;
}

u16 OSGetFontEncode(void) { return sdk::Config().font_encode; }
u32 OSGetConsoleType(void) { return sdk::Config().console_type; }

void sdkctl_set_reset_code(u32 code) {
    sdk::Boot();
    sdk::State().resetCode = code;
}

// Copies the data to addr and makes that the region this run finds. The copy allows for overlap,
// and size 0 leaves memory alone and sets both ends to null.
void sdkctl_set_saved_region(void* addr, const void* data, u32 size) {
    sdk::Boot();
    if (size)
        memmove(addr, data, size);
    sdk::State().savedStart = size ? addr : nullptr;
    sdk::State().savedEnd = size ? static_cast<u8*>(addr) + size : nullptr;
}

// Reports what the program left through OSSetSaveRegion, as a start and the byte distance to the
// end.
void sdkctl_saved_region(void** start, u32* size) {
    sdk::Boot();
    *start = sdk::State().nextStart;
    *size = static_cast<u32>(static_cast<u8*>(sdk::State().nextEnd) -
                             static_cast<u8*>(sdk::State().nextStart));
}

// The reset button stays down until a release event comes; a power press just calls the callback
// in place at that moment.
void sdkctl_press_reset_at(s64 tick) { sdkctl_at(tick, PressReset, nullptr); }
void sdkctl_release_reset_at(s64 tick) { sdkctl_at(tick, ReleaseReset, nullptr); }
void sdkctl_press_power_at(s64 tick) { sdkctl_at(tick, PressPower, nullptr); }

} // extern "C"
