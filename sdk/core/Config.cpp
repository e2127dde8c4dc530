// Host configuration of the stand-in and the OSReport log ring.
#include "core/Core.h"
#include "wpad/RumbleOut.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

namespace sdk {
namespace {

// Constant-initialized: the boot, which runs from the first static constructor that needs the
// stand-in (in any file), sets the state file here before the dynamic initializers of this file
// would run, and must not be undone by them.
constexpr sdk_config kDefault = {
    .disc_root = nullptr,
    .nand_root = nullptr,
    .state_file = nullptr,
    .frames_out = nullptr,
    .audio_out = nullptr,
    .input_file = nullptr,
    .rumble_out = nullptr,
    .clock_mode = SDK_CLOCK_VIRTUAL,
    .console_type = OS_CONSOLE_RETAIL | 0x20, // retail, revision 2
    .font_encode = OS_FONT_ENCODE_ANSI,
    .allow_relaunch = 0,
    .frames_limit = 0,
    .print_summary = 0,
    .stop_on_interrupt = 0,
};

sdk_config MakeDefault() { return kDefault; }

constinit sdk_config s_config = kDefault;

char* Dup(const char* s) { return s ? strdup(s) : nullptr; }

// The newest OSReport text, at most kLogCapacity bytes.
constexpr size_t kLogCapacity = 64 * 1024;
char s_log[kLogCapacity + 1];
size_t s_logLength;
pthread_mutex_t s_logLock = PTHREAD_MUTEX_INITIALIZER;
// The last report ended without a line end.
bool s_reportLineOpen;

} // namespace

sdk_config& Config() { return s_config; }

void AppendOSLog(const char* text) {
    size_t n = strlen(text);
    pthread_mutex_lock(&s_logLock);
    if (n)
        s_reportLineOpen = text[n - 1] != '\n';
    if (n >= kLogCapacity) {
        text += n - kLogCapacity;
        n = kLogCapacity;
    }
    if (s_logLength + n > kLogCapacity) {
        size_t drop = s_logLength + n - kLogCapacity;
        memmove(s_log, s_log + drop, s_logLength - drop);
        s_logLength -= drop;
    }
    memcpy(s_log + s_logLength, text, n);
    s_logLength += n;
    s_log[s_logLength] = 0;
    pthread_mutex_unlock(&s_logLock);
}

bool TakeReportLineOpen() {
    pthread_mutex_lock(&s_logLock);
    const bool open = s_reportLineOpen;
    s_reportLineOpen = false;
    pthread_mutex_unlock(&s_logLock);
    return open;
}

} // namespace sdk

extern "C" {

const sdk_config* sdkctl_config(void) { return &sdk::Config(); }

void sdkctl_default_config(sdk_config* config) { *config = sdk::MakeDefault(); }

void sdkctl_init(const sdk_config* config) {
    sdk::Boot();
    sdk_config c = *config;
    c.disc_root = sdk::Dup(config->disc_root);
    c.nand_root = sdk::Dup(config->nand_root);
    // The boot already read the state file named on the command line; a different one given
    // here is read now.
    const char* booted = sdk::Config().state_file;
    c.state_file = sdk::Dup(config->state_file);
    c.frames_out = sdk::Dup(config->frames_out);
    c.audio_out = sdk::Dup(config->audio_out);
    c.input_file = sdk::Dup(config->input_file);
    c.rumble_out = sdk::Dup(config->rumble_out);
    bool reload = c.state_file && (!booted || strcmp(booted, c.state_file) != 0);
    bool realtime = c.clock_mode == SDK_CLOCK_REALTIME &&
                    sdk::Config().clock_mode != SDK_CLOCK_REALTIME;
    c.clock_mode = sdk::Config().clock_mode;
    sdk::Config() = c;
    if (reload)
        sdk::LoadStateFile(c.state_file);
    // Before any thread of the run is started: they inherit the interrupts' block.
    if (c.stop_on_interrupt)
        sdk::StopOnInterrupt();
    if (realtime)
        sdk::StartRealTimeClock();
    sdk::OpenRumbleOut();
}

const char* sdkctl_os_log(void) { return sdk::s_log; }

void sdkctl_clear_os_log(void) {
    pthread_mutex_lock(&sdk::s_logLock);
    sdk::s_logLength = 0;
    sdk::s_log[0] = 0;
    pthread_mutex_unlock(&sdk::s_logLock);
}

} // extern "C"
