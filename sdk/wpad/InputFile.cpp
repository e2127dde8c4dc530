// The remote input file of `kelvo-player --input FILE`: a text timeline of connections, remote
// states and the outside world's events, one per line, turned into timeline entries and
// scheduled actions.
//
//   # when  what     how
//   0s      0        connect nunchuk
//   f30     0        a pointer 0.25 -0.5 stick 0 1 accel 0 -1 0
//   1.5s    0        none
//   2500ms  0        disconnect
//   3s      disc     eject
//   5s      disc     insert
//   6s      flash    fail write
//   8s      console  reset
//
// A time is f<frame> (a sixtieth of a second), <seconds>s or <milliseconds>ms, counted from the
// moment the file is read; times never go back. A remote's state line names the held buttons
// (left right up down plus minus 1 2 a b z c home, any case), optionally "pointer X Y" (the
// pointer valid there), "accel X Y Z" (the remote's acceleration in g), the nunchuk's "stick X
// Y" and "nunchuk-accel X Y Z", or the classic controller's buttons (cl-a ... cl-home),
// "left-stick X Y", "right-stick X Y", "left-trigger T" and "right-trigger T"; or "none". It
// replaces the whole state from then on. A channel takes states only while the file has it
// connected (or it was connected when the file was read). The console, disc and flash lines
// schedule what sdkctl_press_reset_at, the drive's and the flash's controls do.
#include "wpad/WPADInternal.h"
#include "dvd/DVDInternal.h"
#include "nand/NANDInternal.h"
#include "sdk/dvd.h"
#include "sdk/sdkctl_hbm.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <stdint.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace sdk {
namespace wpad {
namespace {

constexpr s64 kFrameTicks = OS_TIMER_CLOCK / 60;
constexpr double kMaxSeconds = 1e7;
constexpr long kMaxFrames = 100000000;

enum LineKind {
    kConnect, kDisconnect, kState,
    kReset, kPower,
    kHomeMenuChoice,
    kEject, kInsert, kReadError, kDriveStatus,
    kFlashFull, kFlashFail,
};

struct Line {
    s64 offset;
    s32 chan;
    LineKind kind;
    u8 devType;
    KPADStatus state;
    s64 until;        // an eject: the insert's offset (-1: the disc stays out); a drive status: its end
    s32 status;       // the drive status, or the flash's result
    sdk_nand_op op;   // the flash operation that fails
    std::string path; // the disc file whose next read fails; empty: any
};

// An event of the file, run at its time; stale after a remote reset only for connections.
struct Event {
    LineKind kind;
    s32 value;
    sdk_nand_op op;
    std::string path;
    s64 length = -1; // a drive status: how long it lasts; an eject: until the insert (-1: for good)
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
    u32 bit;
} kClassicButtons[] = {
    {"cl-up", WPAD_CL_BUTTON_UP},       {"cl-down", WPAD_CL_BUTTON_DOWN},
    {"cl-left", WPAD_CL_BUTTON_LEFT},   {"cl-right", WPAD_CL_BUTTON_RIGHT},
    {"cl-a", WPAD_CL_BUTTON_A},         {"cl-b", WPAD_CL_BUTTON_B},
    {"cl-x", WPAD_CL_BUTTON_X},         {"cl-y", WPAD_CL_BUTTON_Y},
    {"cl-l", WPAD_CL_TRIGGER_L},        {"cl-r", WPAD_CL_TRIGGER_R},
    {"cl-zl", WPAD_CL_TRIGGER_ZL},      {"cl-zr", WPAD_CL_TRIGGER_ZR},
    {"cl-plus", WPAD_CL_BUTTON_PLUS},   {"cl-minus", WPAD_CL_BUTTON_MINUS},
    {"cl-home", WPAD_CL_BUTTON_HOME},
};

// The Home button menu's choices a "console home-menu" line may make (sdkctl_hbm_action_at: the
// menu's first frame at or after the line's time returns it).
const struct {
    const char* name;
    int action;
} kHomeMenuChoices[] = {
    {"system-menu", HBM_SELECT_BTN1},
    {"reset", HBM_SELECT_BTN2},
    {"manual", HBM_SELECT_BTN3},
    {"reset-close", HBM_SELECT_RESETCLOSE},
};

// The drive statuses a "disc status" line may name.
const struct {
    const char* name;
    s32 status;
} kDriveStatuses[] = {
    {"busy", DVD_STATE_BUSY},           {"no-disc", DVD_STATE_NO_DISK},
    {"cover-open", DVD_STATE_COVER_OPEN}, {"wrong-disc", DVD_STATE_WRONG_DISK},
    {"motor-stopped", DVD_STATE_MOTOR_STOPPED}, {"retry", DVD_STATE_RETRY},
    {"fatal-error", DVD_STATE_FATAL_ERROR},
};

// The flash operations a "flash fail" line may name.
const struct {
    const char* name;
    sdk_nand_op op;
} kFlashOps[] = {
    {"any", SDK_NAND_OP_ANY},           {"create", SDK_NAND_OP_CREATE},
    {"create-dir", SDK_NAND_OP_CREATE_DIR}, {"delete", SDK_NAND_OP_DELETE},
    {"move", SDK_NAND_OP_MOVE},         {"change-dir", SDK_NAND_OP_CHANGE_DIR},
    {"open", SDK_NAND_OP_OPEN},         {"close", SDK_NAND_OP_CLOSE},
    {"read", SDK_NAND_OP_READ},         {"write", SDK_NAND_OP_WRITE},
    {"seek", SDK_NAND_OP_SEEK},         {"read-dir", SDK_NAND_OP_READ_DIR},
    {"get-length", SDK_NAND_OP_GET_LENGTH}, {"get-status", SDK_NAND_OP_GET_STATUS},
    {"set-status", SDK_NAND_OP_SET_STATUS},
};

// The results a failed flash operation may give (the flash library's names).
const struct {
    const char* name;
    s32 result;
} kFlashResults[] = {
    {"fatal-error", NAND_RESULT_FATAL_ERROR},   {"corrupt", NAND_RESULT_CORRUPT},
    {"access", NAND_RESULT_ACCESS},             {"alloc-failed", NAND_RESULT_ALLOC_FAILED},
    {"busy", NAND_RESULT_BUSY},                 {"ecc-crit", NAND_RESULT_ECC_CRIT},
    {"exists", NAND_RESULT_EXISTS},             {"invalid", NAND_RESULT_INVALID},
    {"maxblocks", NAND_RESULT_MAXBLOCKS},       {"maxfd", NAND_RESULT_MAXFD},
    {"maxfiles", NAND_RESULT_MAXFILES},         {"noexists", NAND_RESULT_NOEXISTS},
    {"notempty", NAND_RESULT_NOTEMPTY},         {"openfd", NAND_RESULT_OPENFD},
    {"authentication", NAND_RESULT_AUTHENTICATION}, {"maxdepth", NAND_RESULT_MAXDEPTH},
    {"unknown", NAND_RESULT_UNKNOWN},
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
        if (length < 2)
            return false;
        // Leading zeros are digits like the others; the limit is checked as the number grows.
        long frames = 0;
        for (size_t i = 1; i < length; ++i) {
            if (token[i] < '0' || token[i] > '9')
                return false;
            frames = frames * 10 + (token[i] - '0');
            if (frames > kMaxFrames)
                return false;
        }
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
    // The nunchuk's and the classic controller's readings share the extension's block.
    const char* nunchukWord = nullptr;
    const char* classicWord = nullptr;
    for (; i < t.size(); ++i) {
        const char* word = t[i];
        // Words with numbers: the pair or triple after them.
        // A stick reads from -1 to 1 on each axis and a trigger from 0 (released) to 1 (all the
        // way), as the hardware's can; the pointer may leave the screen and the acceleration
        // has no such bound.
        enum Range { kAny, kStick, kTrigger };
        struct {
            const char* name;
            int count;
            f32* values[3];
            bool classic, nunchuk;
            Range range;
        } numbered[] = {
            {"pointer", 2, {&s->pointer.x, &s->pointer.y}, false, false, kAny},
            {"accel", 3, {&s->acc.x, &s->acc.y, &s->acc.z}, false, false, kAny},
            {"stick", 2, {&s->ext.nunchuk.stick.x, &s->ext.nunchuk.stick.y}, false, true, kStick},
            {"nunchuk-accel", 3, {&s->ext.nunchuk.acc.x, &s->ext.nunchuk.acc.y, &s->ext.nunchuk.acc.z},
             false, true, kAny},
            {"left-stick", 2, {&s->ext.classic.leftStick.x, &s->ext.classic.leftStick.y}, true,
             false, kStick},
            {"right-stick", 2, {&s->ext.classic.rightStick.x, &s->ext.classic.rightStick.y}, true,
             false, kStick},
            {"left-trigger", 1, {&s->ext.classic.leftTrigger}, true, false, kTrigger},
            {"right-trigger", 1, {&s->ext.classic.rightTrigger}, true, false, kTrigger},
        };
        bool known = false;
        for (auto& n : numbered) {
            if (strcasecmp(word, n.name))
                continue;
            known = true;
            static const char* const kCounts[] = {"", "a number", "two numbers", "three numbers"};
            static const char* const kRanges[] = {"", " from -1 to 1", " from 0 to 1"};
            const f32 low = n.range == kTrigger ? 0.0f : -1.0f;
            bool good = i + n.count < t.size();
            for (int k = 0; good && k < n.count; ++k)
                good = ParseFloat(t[i + 1 + k], n.values[k]) &&
                       (n.range == kAny || (*n.values[k] >= low && *n.values[k] <= 1.0f));
            if (!good) {
                snprintf(scratch, scratchSize, "\"%s\" takes %s%s", n.name, kCounts[n.count],
                         kRanges[n.range]);
                return scratch;
            }
            if (n.values[0] == &s->pointer.x)
                s->pointerValid = 1;
            if (n.classic)
                classicWord = n.name;
            else if (n.nunchuk)
                nunchukWord = n.name;
            i += size_t(n.count);
            break;
        }
        if (known)
            continue;
        if (!strcasecmp(word, "none")) {
            snprintf(scratch, scratchSize,
                     "'none' stands alone (\"none\" releases every button and centres every "
                     "reading; a state that names some leaves the others released already)");
            return scratch;
        }
        for (const auto& b : kButtons) {
            if (!strcasecmp(word, b.name)) {
                s->held |= b.bit;
                known = true;
            }
        }
        for (const auto& b : kClassicButtons) {
            if (!strcasecmp(word, b.name)) {
                s->ext.classic.held |= b.bit;
                classicWord = b.name;
                known = true;
            }
        }
        if (!known) {
            snprintf(scratch, scratchSize,
                     "unknown word '%.64s' (buttons: left right up down plus minus 1 2 a b z c home; "
                     "pointer X Y; accel X Y Z; stick X Y; nunchuk-accel X Y Z; classic buttons "
                     "cl-a cl-b cl-x cl-y cl-l cl-r cl-zl cl-zr cl-plus cl-minus cl-home cl-up "
                     "cl-down cl-left cl-right; left-stick X Y; right-stick X Y; left-trigger T; "
                     "right-trigger T; or none alone)",
                     word);
            return scratch;
        }
    }
    if (nunchukWord && classicWord) {
        snprintf(scratch, scratchSize,
                 "'%s' is the nunchuk's and '%s' the classic controller's: a state names one "
                 "extension",
                 nunchukWord, classicWord);
        return scratch;
    }
    s->accMagnitude = sqrtf(s->acc.x * s->acc.x + s->acc.y * s->acc.y + s->acc.z * s->acc.z);
    if (nunchukWord) {
        const KPADVec3& a = s->ext.nunchuk.acc;
        s->ext.nunchuk.accMagnitude = sqrtf(a.x * a.x + a.y * a.y + a.z * a.z);
    }
    return nullptr;
}

// The drive status's name in the file.
const char* DriveStatusName(s32 status);

// Each event of the disc and the flash says on a host line what it does when it acts: the
// disc's and the flash's at their time, a read error and a failing flash operation when the
// operation they fail comes (the drive and the flash say those).
void RunEvent(void* arg) {
    Event* event = static_cast<Event*>(arg);
    switch (event->kind) {
    case kEject:
        sdkctl_dvd_disc_present(0);
        OSReport("sdk: input: the disc is taken out: the drive reports no disc %s\n",
                 event->length < 0 ? "for the rest of the run" : "until the disc is put back");
        break;
    case kInsert:
        sdkctl_dvd_disc_present(1);
        OSReport("sdk: input: the disc is put back in\n");
        break;
    case kDriveStatus:
        OSReport("sdk: input: the drive reports %s for %.3f s\n", DriveStatusName(event->value),
                 static_cast<double>(event->length) / OS_TIMER_CLOCK);
        break;
    case kReadError:
        sdk::dvd::FailReadAndSay(event->path.empty() ? nullptr : event->path.c_str());
        break;
    case kFlashFull:
        // No block is left; files and folders may still be made where inodes are.
        sdkctl_nand_set_space(0, SDK_NAND_DEFAULT_FLASH_INODES, 0, SDK_NAND_DEFAULT_HOME_INODES);
        OSReport("sdk: input: the flash is full: no free block is left from now on\n");
        break;
    case kFlashFail: sdk::nand::FailAndSay(event->op, event->value); break;
    default: break;
    }
    delete event;
}

const char* DriveStatusName(s32 status) {
    for (const auto& s : kDriveStatuses)
        if (s.status == status)
            return s.name;
    return "a status";
}

// The entry of a table of names; null when none has that name.
template <class T, size_t N> const T* Find(const T (&table)[N], const char* name) {
    for (const T& entry : table)
        if (!strcasecmp(entry.name, name))
            return &entry;
    return nullptr;
}

template <class Table> std::string Names(const Table& table) {
    std::string names;
    for (const auto& entry : table)
        names += std::string(names.empty() ? "" : " ") + entry.name;
    return names;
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
        fflush(nullptr);
        _exit(SDK_EXIT_USAGE);
    }
}

} // namespace wpad
} // namespace sdk

namespace sdk {
namespace wpad {
namespace {

// Reads the whole file into lines; false, with the error text, on a bad file.
// A disc file named by a line: a console path of a file the disc folder holds (not checked
// without a disc folder).
bool IsDiscFile(const char* discRoot, const char* path) {
    if (path[0] != '/')
        return false;
    if (!discRoot)
        return true;
    char host[4096];
    struct stat st;
    return ResolvePath(discRoot, path, host, sizeof(host)) && stat(host, &st) == 0 &&
           S_ISREG(st.st_mode);
}

// The console, disc and flash lines: what follows the target word. The error text on failure.
const char* ParseWorldLine(const std::vector<const char*>& t, const char* discRoot, Line* line,
                           bool* discOut, char* scratch, size_t scratchSize) {
    const char* target = t[1];
    const char* what = t[2];
    const size_t words = t.size() - 2;
    if (!strcasecmp(target, "console")) {
        if (!strcasecmp(what, "home-menu")) {
            line->kind = kHomeMenuChoice;
            const auto* choice = words == 2 ? Find(kHomeMenuChoices, t[3]) : nullptr;
            if (!choice) {
                snprintf(scratch, scratchSize, "\"console home-menu\" takes one of the menu's choices (%s)",
                         Names(kHomeMenuChoices).c_str());
                return scratch;
            }
            line->status = choice->action;
            return nullptr;
        }
        if (!strcasecmp(what, "reset"))
            line->kind = kReset;
        else if (!strcasecmp(what, "power"))
            line->kind = kPower;
        else
            return "a console line is \"console reset\", \"console power\" or \"console home-menu "
                   "CHOICE\"";
        return words == 1 ? nullptr : "\"console reset\" and \"console power\" take nothing more";
    }
    if (!strcasecmp(target, "disc")) {
        if (!strcasecmp(what, "eject") || !strcasecmp(what, "insert")) {
            const bool eject = !strcasecmp(what, "eject");
            if (words != 1)
                return eject ? "\"disc eject\" takes nothing more" : "\"disc insert\" takes nothing more";
            if (eject == *discOut)
                return eject ? "the disc is out already (a \"disc insert\" line puts it back)"
                             : "the disc is in (a \"disc eject\" line takes it out first)";
            *discOut = eject;
            line->kind = eject ? kEject : kInsert;
            return nullptr;
        }
        if (!strcasecmp(what, "read-error")) {
            line->kind = kReadError;
            if (words > 2)
                return "\"disc read-error\" takes at most a disc file (/kelvo/Data/...)";
            if (words == 2) {
                if (!IsDiscFile(discRoot, t[3])) {
                    snprintf(scratch, scratchSize,
                             "'%.200s' is no file of the disc (a console path such as "
                             "/kelvo/Data/mainData)",
                             t[3]);
                    return scratch;
                }
                line->path = t[3];
            }
            return nullptr;
        }
        if (!strcasecmp(what, "status")) {
            line->kind = kDriveStatus;
            const auto* found = words == 3 ? Find(kDriveStatuses, t[3]) : nullptr;
            s64 length = 0;
            if (!found || !ParseTime(t[4], &length) || length <= 0) {
                snprintf(scratch, scratchSize,
                         "\"disc status\" takes a drive status (%s) and how long it lasts (a "
                         "time, more than 0)",
                         Names(kDriveStatuses).c_str());
                return scratch;
            }
            line->status = found->status;
            line->until = line->offset + length;
            return nullptr;
        }
        return "a disc line is \"disc eject\", \"disc insert\", \"disc read-error [FILE]\" or "
               "\"disc status STATUS TIME\"";
    }
    if (!strcasecmp(target, "flash")) {
        if (!strcasecmp(what, "full")) {
            line->kind = kFlashFull;
            return words == 1 ? nullptr : "\"flash full\" takes nothing more";
        }
        if (!strcasecmp(what, "fail")) {
            line->kind = kFlashFail;
            const auto* op = words >= 2 && words <= 3 ? Find(kFlashOps, t[3]) : nullptr;
            const auto* result = words == 3 ? Find(kFlashResults, t[4]) : &kFlashResults[0];
            if (!op || !result) {
                snprintf(scratch, scratchSize,
                         "\"flash fail\" takes an operation (%s) and may name the result (%s)",
                         Names(kFlashOps).c_str(), Names(kFlashResults).c_str());
                return scratch;
            }
            line->op = op->op;
            line->status = result->result;
            return nullptr;
        }
        return "a flash line is \"flash full\" or \"flash fail OPERATION [RESULT]\"";
    }
    return nullptr;
}

// The text of an input file that is no plain file (a pipe, say), kept from its first read: the
// host's check reads the file before the run loads it, and a pipe gives its lines only once.
std::string s_keptPath, s_keptText;

// The whole text of the file; false, with the error text, when it cannot be read.
bool ReadInputText(const char* path, std::string* text, char* error, u32 error_size) {
    if (!s_keptPath.empty() && s_keptPath == path) {
        *text = s_keptText;
        return true;
    }
    FILE* f = fopen(path, "r");
    if (!f)
        return Fail(error, error_size, path, 0, "cannot be opened");
    struct stat st;
    const bool known = fstat(fileno(f), &st) == 0;
    if (known && S_ISDIR(st.st_mode)) {
        fclose(f);
        return Fail(error, error_size, path, 0, "is a folder, not a file");
    }
    text->clear();
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof(buffer), f)) > 0;)
        text->append(buffer, n);
    fclose(f);
    if (known && !S_ISREG(st.st_mode)) {
        s_keptPath = path;
        s_keptText = *text;
    }
    return true;
}

bool ParseInput(const char* path, const char* discRoot, std::vector<Line>& lines, char* error,
                u32 error_size) {
    if (!path)
        return Fail(error, error_size, "(null)", 0, "no file named");
    std::string text;
    if (!ReadInputText(path, &text, error, error_size))
        return false;
    // A text editor's byte-order mark before the first line is no part of it.
    size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;

    bool connected[WPAD_MAX_CONTROLLERS];
    for (s32 chan = 0; chan < WPAD_MAX_CONTROLLERS; ++chan)
        connected[chan] = sdkctl_wpad_connected(chan) != 0;

    int number = 0;
    s64 previous = 0;
    const char* reason = nullptr;
    char named[1024];
    bool discOut = false;
    size_t openEject = 0; // the eject line still waiting for its insert, plus one
    int choiceLine = 0;   // the line of the Home button menu's choice
    while (!reason && at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string lineText = text.substr(at, end - at);
        at = end + 1;
        ++number;
        std::vector<const char*> t = Tokens(&lineText[0]);
        if (t.empty())
            continue;
        Line line;
        line.chan = 0;
        line.kind = kState;
        line.devType = 0;
        memset(&line.state, 0, sizeof(line.state));
        line.until = -1;
        line.status = 0;
        line.op = SDK_NAND_OP_ANY;
        if (!ParseTime(t[0], &line.offset)) {
            reason = "a time is f<frame>, <seconds>s or <milliseconds>ms";
            break;
        }
        if (line.offset < previous) {
            reason = "times must not go back";
            break;
        }
        previous = line.offset;
        const bool world = t.size() >= 2 && (!strcasecmp(t[1], "console") ||
                                             !strcasecmp(t[1], "disc") || !strcasecmp(t[1], "flash"));
        if (t.size() < 3 ||
            (!world && (strlen(t[1]) != 1 || t[1][0] < '0' || t[1][0] > '3'))) {
            reason = "a line is: time, a channel 0 to 3 (or console, disc, flash), then what happens";
            break;
        }
        if (world) {
            reason = ParseWorldLine(t, discRoot, &line, &discOut, named, sizeof(named));
            if (reason)
                break;
            if (line.kind == kHomeMenuChoice) {
                // The menu's choices are made with a remote, and each of them leaves the program.
                bool remote = false;
                for (bool c : connected)
                    remote = remote || c;
                if (choiceLine) {
                    snprintf(named, sizeof(named),
                             "the Home button menu's choice of line %d leaves the program: a file "
                             "makes one choice",
                             choiceLine);
                    reason = named;
                    break;
                }
                if (!remote) {
                    reason = "the Home button menu's choices are made with a remote: no channel is "
                             "connected here; add a \"connect\" line first";
                    break;
                }
                choiceLine = number;
            }
            if (line.kind == kEject)
                openEject = lines.size() + 1;
            if (line.kind == kInsert && openEject) {
                lines[openEject - 1].until = line.offset;
                openEject = 0;
            }
            lines.push_back(line);
            continue;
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
    if (reason)
        return Fail(error, error_size, path, number, reason);
    return true;
}

} // namespace
} // namespace wpad
} // namespace sdk

extern "C" int sdkctl_wpad_check_input(const char* path, char* error, u32 error_size) {
    return sdkctl_wpad_check_input_on_disc(path, sdk::Config().disc_root, error, error_size);
}

extern "C" int sdkctl_wpad_check_input_on_disc(const char* path, const char* disc_root, char* error,
                                               u32 error_size) {
    std::vector<sdk::wpad::Line> lines;
    if (!sdk::wpad::ParseInput(path, disc_root, lines, error, error_size))
        return 0;
    if (error && error_size)
        error[0] = 0;
    return 1;
}

extern "C" int sdkctl_wpad_load_input(const char* path, char* error, u32 error_size) {
    using namespace sdk::wpad;
    std::vector<Line> lines;
    if (!ParseInput(path, sdk::Config().disc_root, lines, error, error_size))
        return 0;

    Lock lock;
    const s64 base = sdk::Now();
    for (const Line& line : lines) {
        const s64 at = base + line.offset;
        switch (line.kind) {
        case kReset: sdkctl_press_reset_at(at); continue;
        // Taken by the menu's first frame at or after its time: at once while the menu is open,
        // else when it next opens.
        case kHomeMenuChoice: sdkctl_hbm_action_at(at, line.status); continue;
        case kPower: sdkctl_press_power_at(at); continue;
        case kDriveStatus: {
            sdkctl_dvd_status_window(at, base + line.until, line.status);
            Event* said = new Event{line.kind, line.status, SDK_NAND_OP_ANY, ""};
            said->length = line.until - line.offset;
            sdkctl_at(at, &RunEvent, said);
            continue;
        }
        case kEject: {
            // The drive has no disc from the eject to the insert (or for good).
            sdkctl_dvd_status_window(at, line.until < 0 ? INT64_MAX : base + line.until,
                                     DVD_STATE_NO_DISK);
            Event* eject = new Event{line.kind, 0, SDK_NAND_OP_ANY, ""};
            eject->length = line.until < 0 ? -1 : line.until - line.offset;
            sdkctl_at(at, &RunEvent, eject);
            continue;
        }
        case kInsert:
        case kReadError:
        case kFlashFull:
        case kFlashFail:
            sdkctl_at(at, &RunEvent, new Event{line.kind, line.status, line.op, line.path});
            continue;
        default: break;
        }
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
