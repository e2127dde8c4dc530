// The player's host entry point: reads the host options into the stand-in's configuration,
// checks every input and output before anything runs, then runs the console program.
#include "sdk/sc.h"
#include "sdk/sdkctl.h"
#include "sdk/vi.h"
#include "DiscCheck.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

// The console program's entry point.
int KelvoMain(int argc, char** argv);

// The commit the build was made from (generated at build time).
extern "C" const char kelvo_build_commit[];

#ifndef KELVO_VERSION
#define KELVO_VERSION "0"
#endif
#ifndef KELVO_SAMPLE_DISC
#define KELVO_SAMPLE_DISC nullptr
#endif
#ifndef KELVO_DEFAULT_NAND
#define KELVO_DEFAULT_NAND nullptr
#endif

namespace {

// The build's sample disc and flash folder: the defaults of --disc and --nand.
const char* const kSampleDisc = KELVO_SAMPLE_DISC;
const char* const kDefaultNand = KELVO_DEFAULT_NAND;

constexpr long kMaxFrames = 100000000;

// The options, in the order --help and the README list them.
enum OptionId { kDisc, kNand, kState, kFrames, kFramesOut, kAudioOut, kRumbleOut, kInput, kAspect,
                kLanguage, kSoundMode, kTvFormat, kProgressive, kEurgb60, kRealtime, kCheck, kHelp,
                kVersion };

struct Option {
    OptionId id;
    const char* name;
    const char* value; // the value's name; null for an option without one
    const char* help;
    const char* byDefault;
};

const Option kOptions[] = {
    {kDisc, "--disc", "DIR", "the folder that stands for the disc root (the game is under kelvo/Data)",
     "the sample game the build wrote"},
    {kNand, "--nand", "DIR",
     "the folder that stands for the console's flash memory (save data); made when missing",
     "the build's flash folder"},
    {kState, "--state", "FILE",
     "the state carried to the next run (the reset code and the saved memory region; player "
     "preferences survive a chain-load or a restart through it): read at the start, written at "
     "the end; its folder is made when missing; an existing file that is not a state file is "
     "refused",
     "none (each run is a cold start)"},
    {kFrames, "--frames", "N",
     "end the run after N presented frames (a whole number from 1 to 100,000,000) with exit code 0",
     "none (the run goes on until the console program ends; Ctrl-C stops it)"},
    {kFramesOut, "--frames-out", "DIR",
     "write every presented frame as an RGBA PNG file of 640 x 456, DIR/frame_000000.png on "
     "(frame 0 is the black picture of the video set-up); made when missing",
     "none (no frame is written)"},
    {kAudioOut, "--audio-out", "FILE",
     "write the mixed sound as a WAV file (RIFF, 32,000 Hz, 2 channels, 16-bit little-endian), "
     "from the start of the mixer on, as it is mixed; its length is the virtual time the mixer "
     "ran, and its sizes are written however the run ends; its folder is made when missing. "
     "Each remote whose speaker got data is written beside it as NAME.remote<N>.wav for "
     "NAME.wav (mono, 6,000 Hz, 16-bit), finished on every exit as well",
     "none (no sound is written)"},
    {kRumbleOut, "--rumble-out", "FILE",
     "write every switch of each remote's motor as a line of text (the virtual time, the "
     "channel, on or off), as it happens, so the file holds every switch however the run ends; "
     "its folder is made when missing",
     "none (the switches are not written)"},
    {kInput, "--input", "FILE",
     "drive the remotes, the console's reset and power buttons, the disc and the flash from a "
     "scripted input file (see \"Remote input file\" in README.md)",
     "none (no remote is connected; the wrist-strap reminder then waits out its 21 s)"},
    {kAspect, "--aspect", "4:3/16:9", "the console's screen shape (16:9: the wide layout)",
     "4:3"},
    {kLanguage, "--language", "NAME",
     "the console's language: japanese, english, german, french, spanish, italian, dutch, "
     "simplified-chinese, traditional-chinese or korean",
     "english"},
    {kSoundMode, "--sound-mode", "MODE",
     "the console's sound mode: mono, stereo or surround (what a game reads of the console; the "
     "mixer and the --audio-out file stay stereo)",
     "stereo"},
    {kTvFormat, "--tv-format", "FORMAT",
     "the TV format of the video stand-in: ntsc, pal, mpal or eurgb60 (pal and eurgb60 run at "
     "50 Hz, frames of 640 x 542, unless --eurgb60 is on)",
     "ntsc"},
    {kProgressive, "--progressive", "on/off",
     "progressive scan (on also connects the digital cable it needs; not on a 50 Hz PAL TV)",
     "off"},
    {kEurgb60, "--eurgb60", "on/off", "the 60 Hz mode of a PAL TV (--tv-format pal or eurgb60)",
     "off"},
    {kRealtime, "--realtime", nullptr, "follow the wall clock instead of the virtual clock",
     "the virtual clock"},
    {kCheck, "--check", nullptr,
     "check the options, the input file, the disc folder's layout (strap/, kelvo/Data/, "
     "kelvo/Data/mainData), its strap pictures and kelvo/startup.cfg, and the outputs, then "
     "end with exit code 0 without running the console program",
     "off"},
    {kHelp, "--help", nullptr,
     "print the options, their defaults and the exit codes, and end (also -h)", "off"},
    {kVersion, "--version", nullptr, "print the version and the commit the program was built from, and end",
     "off"},
};

// The process exit codes, as sdkctl.h lists them.
const struct {
    int code;
    const char* meaning;
} kExitCodes[] = {
    {SDK_EXIT_NORMAL, "the --frames limit was reached (also --check, --help, --version)"},
    {SDK_EXIT_USAGE, "bad options, a bad input file, or an output refused at start-up"},
    {SDK_EXIT_OUTPUT,
     "a frame, the state file, the audio file or the rumble file could not be written during "
     "the run"},
    {SDK_EXIT_FATAL, "fatal error screen"},
    {SDK_EXIT_PANIC, "panic"},
    {SDK_EXIT_CRASH, "crash"},
    {SDK_EXIT_RESTART, "restart"},
    {SDK_EXIT_RETURN_TO_MENU, "return to the system menu"},
    {SDK_EXIT_SHUTDOWN, "power off"},
    {SDK_EXIT_REBOOT, "reboot"},
    {SDK_EXIT_MANUAL_VIEWER, "manual viewer"},
    {SDK_EXIT_DATA_MANAGER, "data manager"},
    {SDK_EXIT_SETTING, "system settings"},
    {SDK_EXIT_EXECV, "chain-load of another disc program"},
    {SDK_EXIT_RUNTIME, "the script runtime ended the process itself (a bad MONO_ setting in the "
                       "environment, say)"},
    {SDK_EXIT_INTERRUPTED, "interrupted (Ctrl-C or SIGTERM): the run ends at the end of the frame; a "
                            "second Ctrl-C ends it at once (the summary line is printed, the state "
                            "file written and the sound files keep true sizes)"},
};

// Prints text after a first column of `indent` characters, in lines of at most 79.
void PrintWrapped(const std::string& first, const std::string& text, size_t indent) {
    std::string line = first;
    line.resize(indent, ' ');
    size_t at = 0;
    bool empty = true;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string word = text.substr(at, end - at);
        if (!empty && line.size() + 1 + word.size() > 79) {
            printf("%s\n", line.c_str());
            line.assign(indent, ' ');
            empty = true;
        }
        if (!empty)
            line += ' ';
        line += word;
        empty = false;
        at = end + 1;
    }
    printf("%s\n", line.c_str());
}

void PrintHelp() {
    printf("usage: kelvo-player [options]\n"
           "Runs the console program on a disc folder. Options take their value as\n"
           "\"--option VALUE\" or \"--option=VALUE\"; each option is given at most once.\n\n");
    for (const Option& o : kOptions) {
        std::string head = std::string("  ") + o.name;
        if (o.value)
            head += std::string(" ") + o.value;
        std::string byDefault = o.byDefault;
        if (o.id == kDisc && kSampleDisc)
            byDefault += std::string(" (") + kSampleDisc + ")";
        if (o.id == kNand && kDefaultNand)
            byDefault += std::string(" (") + kDefaultNand + ")";
        PrintWrapped(head, o.help, 23);
        PrintWrapped("", "default: " + byDefault, 23);
    }
    printf("\nexit codes:\n");
    for (const auto& e : kExitCodes)
        PrintWrapped("  " + std::to_string(e.code), e.meaning, 8);
    printf("\nEvery run ends with a summary line on standard error. The remote input file is\n"
           "described in README.md, section \"Remote input file\".\n");
}

[[noreturn]] void Refuse(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Folders this start made, so a refusal leaves nothing behind.
std::vector<std::string> s_made;

void RemoveMadeFolders() {
    for (auto it = s_made.rbegin(); it != s_made.rend(); ++it)
        rmdir(it->c_str());
    s_made.clear();
}

void Refuse(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    fputs("kelvo-player: ", stderr);
    vfprintf(stderr, format, ap);
    fputc('\n', stderr);
    va_end(ap);
    RemoveMadeFolders();
    exit(SDK_EXIT_USAGE);
}

enum class Kind { kMissing, kFolder, kFile };

Kind KindOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return Kind::kMissing;
    return S_ISDIR(st.st_mode) ? Kind::kFolder : Kind::kFile;
}

// Makes a folder and its missing parents; 0 or the errno of the failure.
int MakeFolders(const std::string& path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/')
            continue;
        const std::string prefix = path.substr(0, at);
        if (KindOf(prefix) != Kind::kMissing)
            continue;
        if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
            return errno;
        s_made.push_back(prefix);
    }
    return 0;
}

// A folder an output goes to: made with its parents, and written to once, or refused. The probe
// file takes a few bytes, as the output's first write does, so a full disk is refused here
// rather than ending the run at its first write.
void PrepareOutputFolder(const char* what, const std::string& path) {
    const Kind kind = KindOf(path);
    if (kind == Kind::kFile)
        Refuse("the %s '%s' is a file, not a folder", what, path.c_str());
    if (kind == Kind::kMissing) {
        if (int error = MakeFolders(path))
            Refuse("the %s '%s' cannot be made: %s", what, path.c_str(), strerror(error));
    }
    std::string probe = path + "/.kelvo-probe-XXXXXX";
    int fd = mkstemp(&probe[0]);
    if (fd < 0)
        Refuse("the %s '%s' cannot be written: %s", what, path.c_str(), strerror(errno));
    static const char kBytes[64] = "kelvo-player: a probe of the folder, removed at once\n";
    errno = 0;
    const bool wrote = write(fd, kBytes, sizeof(kBytes)) == ssize_t(sizeof(kBytes));
    const int error = errno ? errno : EIO;
    const bool closed = close(fd) == 0;
    const int closeError = errno ? errno : EIO;
    unlink(probe.c_str());
    if (!wrote || !closed)
        Refuse("the %s '%s' cannot be written: %s", what, path.c_str(),
               strerror(!wrote ? error : closeError));
}

std::string FolderOf(const std::string& file) {
    const size_t slash = file.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : file.substr(0, slash);
}

// A state file may be replaced only when it is one (or empty): its first bytes are the mark.
void CheckStateFile(const std::string& path) {
    const Kind kind = KindOf(path);
    if (kind == Kind::kFolder)
        Refuse("the state file '%s' is a folder, not a file", path.c_str());
    if (kind == Kind::kMissing)
        return;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        Refuse("the state file '%s' cannot be read: %s", path.c_str(), strerror(errno));
    char head[8];
    const size_t n = fread(head, 1, sizeof(head), f);
    fclose(f);
    if (n > 0 && (n < sizeof(head) || memcmp(head, "KSTATE01", 8) != 0))
        Refuse("'%s' is not a state file; it is left as it is (give --state a new file or a state "
               "file)",
               path.c_str());
}

// What a disc folder a game starts from holds, as the fatal error's hint line names it: --check
// refuses a disc folder without it (a run would end on the fatal error screen).
void CheckDiscLayout(const std::string& root) {
    char missing[256];
    if (sdkctl_disc_layout_missing(root.c_str(), missing, sizeof(missing)))
        Refuse("the disc folder '%s' has no %s; " SDK_DISC_LAYOUT_HINT, root.c_str(), missing);
}

// The audio file is opened when the mixer starts and the rumble file when the stand-in starts:
// a folder in its place, or a file that cannot be written, is refused now.
void CheckOutputFile(const char* what, const std::string& path) {
    const Kind kind = KindOf(path);
    if (kind == Kind::kFolder)
        Refuse("the %s '%s' is a folder, not a file", what, path.c_str());
    if (kind == Kind::kFile && access(path.c_str(), W_OK) != 0)
        Refuse("the %s '%s' cannot be written: %s", what, path.c_str(), strerror(errno));
}

void CheckAudioFile(const std::string& path) { CheckOutputFile("audio file", path); }

// Whether two paths name one plain file: the same file where both are there, else the same
// name in the same folder. Devices (two outputs into /dev/null, say) take any number of writers.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    const bool hasA = stat(a.c_str(), &sa) == 0, hasB = stat(b.c_str(), &sb) == 0;
    if (hasA || hasB)
        return hasA && hasB && S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev &&
               sa.st_ino == sb.st_ino;
    auto name = [](const std::string& path) {
        const size_t slash = path.find_last_of('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    };
    auto folder = [](const std::string& path) {
        const std::string f = FolderOf(path);
        char* real = realpath(f.c_str(), nullptr);
        const std::string resolved = real ? real : f;
        free(real);
        return resolved;
    };
    return name(a) == name(b) && folder(a) == folder(b);
}

// Each file the run writes is a file of its own, and none of them is the input file: the run
// would write one over the other (an input file given as the rumble file is emptied before the
// remotes read it).
void CheckFilesApart(const sdk_config& config) {
    const struct {
        const char* what;
        const char* path;
    } files[] = {{"input file", config.input_file},
                 {"state file", config.state_file},
                 {"audio file", config.audio_out},
                 {"rumble file", config.rumble_out}};
    const size_t count = sizeof(files) / sizeof(files[0]);
    for (size_t i = 1; i < count; ++i)
        for (size_t k = 0; k < i; ++k)
            if (files[i].path && files[k].path && SameFile(files[i].path, files[k].path))
                Refuse("the %s '%s' is the %s as well; each file the run writes needs a file of "
                       "its own, apart from the input file",
                       files[i].what, files[i].path, files[k].what);
}

const Option* FindOption(const std::string& name) {
    if (name == "-h")
        return &kOptions[kHelp];
    for (const Option& o : kOptions)
        if (name == o.name)
            return &o;
    return nullptr;
}

bool LooksLikeOption(const char* arg) { return arg[0] == '-' && arg[1] == '-'; }

long ParseFrames(const char* text) {
    char* end = nullptr;
    errno = 0;
    const long frames = strtol(text, &end, 10);
    if (!*text || *end || errno || text[0] == '+' || text[0] == ' ' || frames < 1 || frames > kMaxFrames)
        Refuse("--frames takes a positive whole number of frames (1 to %ld), not '%s'", kMaxFrames,
               text);
    return frames;
}

// A value of a console setting: its name on the command line and the number the stand-in keeps.
struct Choice {
    const char* name;
    u32 value;
};

const Choice kAspects[] = {{"4:3", SC_ASPECT_RATIO_4x3}, {"16:9", SC_ASPECT_RATIO_16x9}};
const Choice kLanguages[] = {
    {"japanese", SC_LANG_JAPANESE},     {"english", SC_LANG_ENGLISH},
    {"german", SC_LANG_GERMAN},         {"french", SC_LANG_FRENCH},
    {"spanish", SC_LANG_SPANISH},       {"italian", SC_LANG_ITALIAN},
    {"dutch", SC_LANG_DUTCH},           {"simplified-chinese", SC_LANG_SIMP_CHINESE},
    {"traditional-chinese", SC_LANG_TRAD_CHINESE}, {"korean", SC_LANG_KOREAN}};
const Choice kSoundModes[] = {
    {"mono", SC_SOUND_MONO}, {"stereo", SC_SOUND_STEREO}, {"surround", SC_SOUND_SURROUND}};
// The formats the program plays (the debug formats of the video stand-in end it on a panic).
const Choice kTvFormats[] = {
    {"ntsc", VI_NTSC}, {"pal", VI_PAL}, {"mpal", VI_MPAL}, {"eurgb60", VI_EURGB60}};
const Choice kSwitch[] = {{"off", 0}, {"on", 1}};

template <size_t N>
u32 ParseChoice(const char* option, const Choice (&choices)[N], const std::string& value) {
    std::string names;
    for (const Choice& c : choices) {
        if (value == c.name)
            return c.value;
        names += names.empty() ? "" : (&c == &choices[N - 1] ? " or " : ", ");
        names += c.name;
    }
    Refuse("%s takes %s, not '%s'", option, names.c_str(), value.c_str());
}

// Test hook: KELVO_TEST_INTERRUPT_AT=MS sends the process SIGINT, as a Ctrl-C from outside
// would, once the console clock reaches MS milliseconds of virtual time: the process tests
// interrupt a run at a moment they choose (inside a level load, say). The clock's event only
// wakes a host thread of the hook's own, which sends the signal while the program goes on, so
// the signal comes to whichever thread the host picks, at a moment of the program's work after
// that time, as an outside one does.
int s_interruptPipe[2] = {-1, -1};

void SendInterrupt(void*) {
    const char byte = 1;
    (void)!write(s_interruptPipe[1], &byte, 1);
}

// KELVO_TEST_INTERRUPTS=2 sends a SIGTERM right after the SIGINT: a second interrupt that comes
// before the run could end at a retrace (two signals of one kind could merge into one).
bool s_interruptTwice;

void* InterruptSender(void*) {
    char byte;
    while (read(s_interruptPipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    kill(getpid(), SIGINT);
    if (s_interruptTwice)
        kill(getpid(), SIGTERM);
    return nullptr;
}

// The hook's time in milliseconds, or -1 when it is not asked for.
long TestInterruptTime() {
    const char* at = getenv("KELVO_TEST_INTERRUPT_AT");
    if (!at || !*at)
        return -1;
    char* end = nullptr;
    errno = 0;
    const long ms = strtol(at, &end, 10);
    if (*end || errno || at[0] < '0' || at[0] > '9' || ms > 86400000)
        Refuse("KELVO_TEST_INTERRUPT_AT takes a virtual time in milliseconds, not '%s'", at);
    const char* count = getenv("KELVO_TEST_INTERRUPTS");
    if (count && *count && strcmp(count, "1") && strcmp(count, "2"))
        Refuse("KELVO_TEST_INTERRUPTS takes 1 or 2, not '%s'", count);
    s_interruptTwice = count && !strcmp(count, "2");
    return ms;
}

void ScheduleTestInterrupt(long ms) {
    if (ms < 0)
        return;
    if (pipe(s_interruptPipe) != 0)
        Refuse("KELVO_TEST_INTERRUPT_AT: no pipe: %s", strerror(errno));
    // The sender takes no signal itself.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    pthread_t sender;
    const int error = pthread_create(&sender, nullptr, InterruptSender, nullptr);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (error)
        Refuse("KELVO_TEST_INTERRUPT_AT: no thread: %s", strerror(error));
    pthread_detach(sender);
    // The console clock runs at 60,750,000 ticks per second.
    sdkctl_at(sdkctl_now() + s64(ms) * 60750, SendInterrupt, nullptr);
}

// The console program returned from its main: its code stands.
bool s_mainReturned;

void EndedFromOutside() {
    if (!s_mainReturned)
        sdkctl_exit_from_outside();
}

} // namespace

int main(int argc, char** argv) {
    sdk_config config;
    sdkctl_default_config(&config);
    config.disc_root = kSampleDisc;
    config.nand_root = kDefaultNand;
    bool check = false;
    // Each option's value, kept as given.
    std::string values[kVersion + 1];
    bool given[kVersion + 1] = {};
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        std::string name = arg;
        const char* inlineValue = nullptr;
        if (LooksLikeOption(arg)) {
            if (const char* eq = strchr(arg, '=')) {
                name.assign(arg, eq);
                inlineValue = eq + 1;
            }
        }
        const Option* option = FindOption(name);
        if (!option) {
            if (arg[0] == '-')
                Refuse("unknown option '%s' (kelvo-player --help lists them)", name.c_str());
            Refuse("unexpected argument '%s' (options start with --; kelvo-player --help lists them)",
                   arg);
        }
        std::string value;
        if (option->value) {
            if (inlineValue) {
                value = inlineValue;
            } else if (i + 1 >= argc) {
                Refuse("%s needs a value (%s %s)", option->name, option->name, option->value);
            } else if (LooksLikeOption(argv[i + 1]) || !strcmp(argv[i + 1], "-h")) {
                Refuse("%s needs a value (%s %s), but the next argument is the option '%s'",
                       option->name, option->name, option->value, argv[i + 1]);
            } else {
                value = argv[++i];
            }
            if (value.empty())
                Refuse("%s needs a value (%s %s), not an empty one", option->name, option->name,
                       option->value);
        } else if (inlineValue) {
            Refuse("%s takes no value", option->name);
        }
        switch (option->id) {
        case kHelp:
            PrintHelp();
            return 0;
        case kVersion:
            printf("kelvo-player %s (built from %s)\n", KELVO_VERSION, kelvo_build_commit);
            return 0;
        case kRealtime:
            config.clock_mode = SDK_CLOCK_REALTIME;
            break;
        case kCheck:
            check = true;
            break;
        case kFrames:
            config.frames_limit = static_cast<int>(ParseFrames(value.c_str()));
            break;
        default:
            break;
        }
        if (given[option->id])
            Refuse("%s is given twice (each option is given once)", option->name);
        values[option->id] = value;
        given[option->id] = true;
    }
    if (given[kDisc])
        config.disc_root = values[kDisc].c_str();
    if (given[kNand])
        config.nand_root = values[kNand].c_str();
    if (given[kState])
        config.state_file = values[kState].c_str();
    if (given[kFramesOut])
        config.frames_out = values[kFramesOut].c_str();
    if (given[kAudioOut])
        config.audio_out = values[kAudioOut].c_str();
    if (given[kInput])
        config.input_file = values[kInput].c_str();
    if (given[kRumbleOut])
        config.rumble_out = values[kRumbleOut].c_str();

    // The console's settings, each checked against the others.
    sdk_sc_settings settings;
    sdkctl_sc_default_settings(&settings);
    u32 tvFormat = VI_NTSC;
    if (given[kAspect])
        settings.aspect_ratio = static_cast<u8>(ParseChoice("--aspect", kAspects, values[kAspect]));
    if (given[kLanguage])
        settings.language = static_cast<u8>(ParseChoice("--language", kLanguages, values[kLanguage]));
    if (given[kSoundMode])
        settings.sound_mode = static_cast<u8>(ParseChoice("--sound-mode", kSoundModes, values[kSoundMode]));
    if (given[kTvFormat])
        tvFormat = ParseChoice("--tv-format", kTvFormats, values[kTvFormat]);
    if (given[kProgressive])
        settings.progressive_mode = static_cast<u8>(ParseChoice("--progressive", kSwitch, values[kProgressive]));
    if (given[kEurgb60])
        settings.eurgb60_mode = static_cast<u8>(ParseChoice("--eurgb60", kSwitch, values[kEurgb60]));
    const bool palTv = tvFormat == VI_PAL || tvFormat == VI_EURGB60;
    if (settings.eurgb60_mode && !palTv)
        Refuse("--eurgb60 on is the 60 Hz mode of a PAL TV: give --tv-format pal or eurgb60 with it");
    if (settings.progressive_mode && palTv && !settings.eurgb60_mode)
        Refuse("--progressive on has no mode on a 50 Hz PAL TV: give --eurgb60 on with it");

    // A file grown past the host's size limit is a write that fails, not the end of the process:
    // the checks' probes included.
    signal(SIGXFSZ, SIG_IGN);

    // What is read must be there, before anything is made.
    if (config.disc_root) {
        const Kind kind = KindOf(config.disc_root);
        if (kind == Kind::kMissing)
            Refuse("the disc folder '%s' does not exist", config.disc_root);
        if (kind == Kind::kFile)
            Refuse("the disc folder '%s' is not a folder", config.disc_root);
    }
    if (config.input_file) {
        const Kind kind = KindOf(config.input_file);
        if (kind == Kind::kMissing)
            Refuse("the input file '%s' does not exist", config.input_file);
        if (kind == Kind::kFolder)
            Refuse("the input file '%s' is a folder, not a file", config.input_file);
        char error[512];
        if (!sdkctl_wpad_check_input_on_disc(config.input_file, config.disc_root, error, sizeof(error)))
            Refuse("%s", error);
    }
    if (config.state_file)
        CheckStateFile(config.state_file);
    if (config.nand_root && KindOf(config.nand_root) == Kind::kFile)
        Refuse("the flash folder '%s' is not a folder", config.nand_root);
    if (config.audio_out)
        CheckAudioFile(config.audio_out);
    if (config.rumble_out)
        CheckOutputFile("rumble file", config.rumble_out);
    CheckFilesApart(config);

    // Then the folders the run writes into; the flash's is probed like the others, also when
    // it is there already (a folder the run cannot write would lose the game's saves).
    if (config.nand_root)
        PrepareOutputFolder("flash folder", config.nand_root);
    if (config.frames_out)
        PrepareOutputFolder("frames folder", config.frames_out);
    if (config.state_file)
        PrepareOutputFolder("state file's folder", FolderOf(config.state_file));
    if (config.audio_out)
        PrepareOutputFolder("audio file's folder", FolderOf(config.audio_out));
    if (config.rumble_out)
        PrepareOutputFolder("rumble file's folder", FolderOf(config.rumble_out));

    const long testInterrupt = TestInterruptTime();

    if (check) {
        if (config.disc_root)
            CheckDiscLayout(config.disc_root);
        if (config.disc_root)
            CheckDiscFiles(config.disc_root, Refuse);
        RemoveMadeFolders();
        fprintf(stderr, "kelvo-player: the options and outputs are good\n");
        return 0;
    }
    if (config.nand_root)
        fprintf(stderr, "kelvo-player: the flash (save data) is the folder '%s'\n", config.nand_root);
    if (!config.frames_limit) {
        if (config.frames_out)
            fprintf(stderr,
                    "kelvo-player: no --frames limit: the run goes on until the console program "
                    "ends (Ctrl-C stops it); every frame is written into '%s'\n",
                    config.frames_out);
        else
            fprintf(stderr,
                    "kelvo-player: no --frames limit: the run goes on until the console program "
                    "ends (Ctrl-C stops it); frames are not kept (--frames-out DIR keeps them)\n");
    }

    config.print_summary = 1;
    config.stop_on_interrupt = 1;
    sdkctl_init(&config);
    sdkctl_sc_set(&settings);
    sdkctl_vi_set_tv_format(tvFormat);
    // Progressive scan needs the digital cable; the host has no other way to plug it in.
    sdkctl_vi_set_dtv(settings.progressive_mode);
    ScheduleTestInterrupt(testInterrupt);
    // From here on every end of the process goes through the stand-in's exit, which prints the
    // summary and writes the outputs: an exit the script runtime makes by itself included.
    atexit(EndedFromOutside);
    // The console program sees no host options.
    char* programArgv[] = {argv[0], nullptr};
    const int code = KelvoMain(1, programArgv);
    s_mainReturned = true;
    return code;
}
