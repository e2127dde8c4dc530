// The --rumble-out file: one line for every switch of a remote's motor, written as it happens
// (unbuffered), so the file holds every switch however the run ends.
//
//   # virtual time  channel  motor
//   2.516683s       0        on
//   2.766683s       0        off
#include "wpad/RumbleOut.h"

#include "core/Core.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace sdk {
namespace {

int s_fd = -1;
bool s_tried;
u32 s_switches;

// 0, or the errno of the failure.
int WriteAll(const char* text, size_t size) {
    while (size) {
        const ssize_t n = write(s_fd, text, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 && errno ? errno : EIO;
        text += n;
        size -= size_t(n);
    }
    return 0;
}

[[noreturn]] void EndRun(int error, const char* what) {
    if (s_fd >= 0)
        close(s_fd);
    s_fd = -1;
    ReportOutputFailure("the rumble file '%s' could not be %s: %s", Config().rumble_out, what,
                        strerror(error));
    const GXColor none = {0, 0, 0, 0};
    Exit(SDK_EXIT_OUTPUT, 0, nullptr, nullptr, none, none);
}

} // namespace

void OpenRumbleOut() {
    const char* path = Config().rumble_out;
    if (s_tried || !path)
        return;
    s_tried = true;
    s_fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
    if (s_fd < 0)
        EndRun(errno ? errno : EIO, "opened");
    static const char kHead[] = "# virtual time  channel  motor\n";
    if (int error = WriteAll(kHead, sizeof(kHead) - 1))
        EndRun(error, "written");
}

u32 RumbleSwitchesWritten() { return s_switches; }

namespace wpad {

void NoteMotorSwitch(s32 chan, bool on) {
    OpenRumbleOut();
    if (s_fd < 0)
        return;
    const long long us = static_cast<long long>(ElapsedTicks() * 1000000 / OS_TIMER_CLOCK);
    char line[64];
    const int n = snprintf(line, sizeof(line), "%lld.%06llds  %d  %s\n", us / 1000000, us % 1000000,
                           static_cast<int>(chan), on ? "on" : "off");
    if (int error = WriteAll(line, size_t(n)))
        EndRun(error, "written");
    ++s_switches;
}

} // namespace wpad
} // namespace sdk
