// The remote input file of `kelvo-player --input FILE`: a text timeline of connections and
// remote states, one per line, turned into timeline entries and scheduled connections.
//
//   # when  channel  what
//   0s      0        connect nunchuk
//   f30     0        a pointer 0.25 -0.5 stick 0 1
//   1.5s    0        none
//   2500ms  0        disconnect
//
// A time is f<frame> (a sixtieth of a second), <seconds>s or <milliseconds>ms, counted from the
// moment the file is read; times never go back. A state line names the held buttons (left right
// up down plus minus 1 2 a b z c home, any case), optionally "pointer X Y" (the pointer valid
// there) and "stick X Y" (the nunchuk stick), or "none"; it replaces the whole state from then
// on. A channel takes states only while the file has it connected (or it was connected when the
// file was read).
#include "wpad/WPADInternal.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace sdk {
namespace wpad {
namespace {

constexpr s64 kFrameTicks = OS_TIMER_CLOCK / 60;
constexpr double kMaxSeconds = 1e7;
constexpr long kMaxFrames = 100000000;

enum LineKind { kConnect, kDisconnect, kState };

struct Line {
    s64 offset;
    s32 chan;
    LineKind kind;
    u8 devType;
    KPADStatus state;
};

// A scheduled connection change; stale after a reset.
struct Change {
    u32 generation;
    s32 chan;
    LineKind kind;
    u8 devType;
};

const struct {
    const char* name;
    u32 bit;
} kButtons[] = {
    {"left", WPAD_BUTTON_LEFT}, {"right", WPAD_BUTTON_RIGHT}, {"down", WPAD_BUTTON_DOWN},
    {"up", WPAD_BUTTON_UP},     {"plus", WPAD_BUTTON_PLUS},   {"minus", WPAD_BUTTON_MINUS},
    {"1", WPAD_BUTTON_1},       {"2", WPAD_BUTTON_2},         {"a", WPAD_BUTTON_A},
    {"b", WPAD_BUTTON_B},       {"z", WPAD_BUTTON_Z},         {"c", WPAD_BUTTON_C},
    {"home", WPAD_BUTTON_HOME},
};

const struct {
    const char* name;
    u8 devType;
} kDevices[] = {
    {"core", WPAD_DEV_CORE}, {"nunchuk", WPAD_DEV_NUNCHUK}, {"classic", WPAD_DEV_CLASSIC}};

bool ParseNumber(const char* text, size_t length, double* out) {
    if (length == 0 || length > 63)
        return false;
    char buffer[64];
    memcpy(buffer, text, length);
    buffer[length] = 0;
    char* end = nullptr;
    const double v = strtod(buffer, &end);
    if (end != buffer + length || !isfinite(v))
        return false;
    *out = v;
    return true;
}

bool ParseTime(const char* token, s64* ticks) {
    const size_t length = strlen(token);
    if (token[0] == 'f' || token[0] == 'F') {
        if (length < 2 || length > 10)
            return false;
        long frames = 0;
        for (size_t i = 1; i < length; ++i) {
            if (token[i] < '0' || token[i] > '9')
                return false;
            frames = frames * 10 + (token[i] - '0');
        }
        if (frames > kMaxFrames)
            return false;
        *ticks = static_cast<s64>(frames) * kFrameTicks;
        return true;
    }
    double seconds;
    if (length > 2 && !strcmp(token + length - 2, "ms")) {
        if (!ParseNumber(token, length - 2, &seconds))
            return false;
        seconds /= 1000.0;
    } else if (length > 1 && token[length - 1] == 's') {
        if (!ParseNumber(token, length - 1, &seconds))
            return false;
    } else {
        return false;
    }
    if (!(seconds >= 0.0 && seconds <= kMaxSeconds))
        return false;
    *ticks = llround(seconds * static_cast<double>(OS_TIMER_CLOCK));
    return true;
}

bool ParseFloat(const char* token, f32* out) {
    double v;
    if (!token || !ParseNumber(token, strlen(token), &v) || fabs(v) > 1e6)
        return false;
    *out = static_cast<f32>(v);
    return true;
}

std::vector<const char*> Tokens(char* line) {
    if (char* comment = strchr(line, '#'))
        *comment = 0;
    std::vector<const char*> tokens;
    for (char* t = strtok(line, " \t\r\n"); t; t = strtok(nullptr, " \t\r\n"))
        tokens.push_back(t);
    return tokens;
}

// Reads the state words after the channel; the error text on failure (an unknown word is named
// in 'scratch', which the text then points into).
const char* ParseState(const std::vector<const char*>& t, size_t i, KPADStatus* s, char* scratch,
                       size_t scratchSize) {
    memset(s, 0, sizeof(*s));
    if (i + 1 == t.size() && !strcasecmp(t[i], "none"))
        return nullptr;
    for (; i < t.size(); ++i) {
        if (!strcasecmp(t[i], "pointer") || !strcasecmp(t[i], "stick")) {
            const bool pointer = !strcasecmp(t[i], "pointer");
            KPADVec2& v = pointer ? s->pointer : s->ext.nunchuk.stick;
            if (i + 2 >= t.size())
                return pointer ? "\"pointer\" takes two numbers" : "\"stick\" takes two numbers";
            if (!ParseFloat(t[i + 1], &v.x) || !ParseFloat(t[i + 2], &v.y))
                return pointer ? "\"pointer\" takes two numbers" : "\"stick\" takes two numbers";
            if (pointer)
                s->pointerValid = 1;
            i += 2;
            continue;
        }
        bool known = false;
        for (const auto& b : kButtons) {
            if (!strcasecmp(t[i], b.name)) {
                s->held |= b.bit;
                known = true;
            }
        }
        if (!known) {
            snprintf(scratch, scratchSize,
                     "unknown word '%.64s' (buttons: left right up down plus minus 1 2 a b z c home; "
                     "pointer X Y; stick X Y; none)",
                     t[i]);
            return scratch;
        }
    }
    return nullptr;
}

void ApplyChange(void* arg) {
    Change* change = static_cast<Change*>(arg);
    if (change->generation == Get().generation) {
        if (change->kind == kConnect)
            sdkctl_wpad_connect(change->chan, change->devType);
        else
            sdkctl_wpad_disconnect(change->chan);
    }
    delete change;
}

bool Fail(char* error, u32 size, const char* path, int line, const char* reason) {
    if (error && size)
        snprintf(error, size, "%s:%d: %s", path, line, reason);
    return false;
}

} // namespace

void LoadConfiguredInput() {
    const char* path = Config().input_file;
    if (!path)
        return;
    char error[512];
    if (!sdkctl_wpad_load_input(path, error, sizeof(error))) {
        fprintf(stderr, "kelvo-player: %s\n", error);
        exit(SDK_EXIT_USAGE);
    }
}

} // namespace wpad
} // namespace sdk

namespace sdk {
namespace wpad {
namespace {

// Reads the whole file into lines; false, with the error text, on a bad file.
bool ParseInput(const char* path, std::vector<Line>& lines, char* error, u32 error_size) {
    if (!path)
        return Fail(error, error_size, "(null)", 0, "no file named");
    FILE* f = fopen(path, "r");
    if (!f)
        return Fail(error, error_size, path, 0, "cannot be opened");
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        fclose(f);
        return Fail(error, error_size, path, 0, "is a folder, not a file");
    }

    bool connected[WPAD_MAX_CONTROLLERS];
    for (s32 chan = 0; chan < WPAD_MAX_CONTROLLERS; ++chan)
        connected[chan] = sdkctl_wpad_connected(chan) != 0;

    char* text = nullptr;
    size_t capacity = 0;
    int number = 0;
    s64 previous = 0;
    const char* reason = nullptr;
    char named[256];
    while (!reason && getline(&text, &capacity, f) >= 0) {
        ++number;
        std::vector<const char*> t = Tokens(text);
        if (t.empty())
            continue;
        Line line;
        memset(&line, 0, sizeof(line));
        if (!ParseTime(t[0], &line.offset)) {
            reason = "a time is f<frame>, <seconds>s or <milliseconds>ms";
            break;
        }
        if (line.offset < previous) {
            reason = "times must not go back";
            break;
        }
        previous = line.offset;
        if (t.size() < 3 || strlen(t[1]) != 1 || t[1][0] < '0' || t[1][0] > '3') {
            reason = "a line is: time, channel 0 to 3, then what happens";
            break;
        }
        line.chan = t[1][0] - '0';
        if (!strcasecmp(t[2], "connect")) {
            line.kind = kConnect;
            line.devType = WPAD_DEV_CORE;
            if (t.size() > 4) {
                reason = "\"connect\" takes at most a device (core, nunchuk, classic)";
            } else if (t.size() == 4) {
                bool known = false;
                for (const auto& d : kDevices)
                    if (!strcasecmp(t[3], d.name)) {
                        line.devType = d.devType;
                        known = true;
                    }
                if (!known)
                    reason = "the device is core, nunchuk or classic";
            }
            connected[line.chan] = true;
        } else if (!strcasecmp(t[2], "disconnect")) {
            line.kind = kDisconnect;
            if (t.size() != 3)
                reason = "\"disconnect\" takes nothing more";
            connected[line.chan] = false;
        } else {
            line.kind = kState;
            reason = ParseState(t, 2, &line.state, named, sizeof(named));
            if (!reason && !connected[line.chan])
                reason = "the channel is not connected here; add a \"connect\" line first";
        }
        if (!reason)
            lines.push_back(line);
    }
    free(text);
    fclose(f);
    if (reason)
        return Fail(error, error_size, path, number, reason);
    return true;
}

} // namespace
} // namespace wpad
} // namespace sdk

extern "C" int sdkctl_wpad_check_input(const char* path, char* error, u32 error_size) {
    std::vector<sdk::wpad::Line> lines;
    if (!sdk::wpad::ParseInput(path, lines, error, error_size))
        return 0;
    if (error && error_size)
        error[0] = 0;
    return 1;
}

extern "C" int sdkctl_wpad_load_input(const char* path, char* error, u32 error_size) {
    using namespace sdk::wpad;
    std::vector<Line> lines;
    if (!ParseInput(path, lines, error, error_size))
        return 0;

    Lock lock;
    const s64 base = sdk::Now();
    for (const Line& line : lines) {
        if (line.kind == kState) {
            sdkctl_kpad_at(base + line.offset, line.chan, &line.state);
        } else if (line.offset == 0) {
            if (line.kind == kConnect)
                sdkctl_wpad_connect(line.chan, line.devType);
            else
                sdkctl_wpad_disconnect(line.chan);
        } else {
            sdkctl_at(base + line.offset, &ApplyChange,
                      new Change{Get().generation, line.chan, line.kind, line.devType});
        }
    }
    if (error && error_size)
        error[0] = 0;
    return 1;
}
