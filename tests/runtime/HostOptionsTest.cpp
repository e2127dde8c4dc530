// The player program's host side as a user meets it: options refused with one line and exit
// code 2 before anything runs (and nothing left behind), outputs made and checked at start-up,
// a write that fails during the run ending it with exit code 3, the help, the version, the
// summary line of every run and the fatal error screen in the frames.
#include "support/DiscBuilder.h"
#include "support/Frames.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <sdk/sdkctl.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::ProcessResult;
using testsupport::RunProcess;
using testsupport::TempDir;


ProcessResult Player(const std::vector<std::string>& args) {
    return RunProcess(KELVO_PLAYER_PATH, args);
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// A start after the system restarted the program: the strap reminder is not shown again.
std::string RestartStateIn(const TempDir& dir) {
    const std::string path = dir.File("state");
    sdkctl_write_state_file(path.c_str(), 0xC0000000u, 0, nullptr, 0);
    return path;
}

// Every refusal: exit code 2, one line naming what and why, before the console program ran.
TEST(HostOptions, BadOptionsAreRefusedWithOneLineAndNothingIsMade) {
    TempDir dir;
    ASSERT_TRUE(testsupport::WriteFile(dir.File("file"), "not a folder"));
    ASSERT_TRUE(mkdir(dir.File("folder").c_str(), 0777) == 0);
    const std::string file = dir.File("file"), folder = dir.File("folder");
    const std::string fresh = dir.File("fresh/frames");
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--frames", "0"}, "--frames takes a positive whole number of frames (1 to 100000000), not '0'"},
        {{"--frames", "-3"}, "not '-3'"},
        {{"--frames=2.5"}, "not '2.5'"},
        {{"--frames"}, "--frames needs a value (--frames N)"},
        {{"--frames="}, "--frames needs a value (--frames N), not an empty one"},
        {{"--disc", "--frames", "5"}, "--disc needs a value (--disc DIR), but the next argument is the option '--frames'"},
        {{"--frames-out", fresh, "--input", "--realtime"}, "--input needs a value (--input FILE), but the next argument is the option '--realtime'"},
        {{"--realtime=yes"}, "--realtime takes no value"},
        {{"--fast"}, "unknown option '--fast'"},
        {{"frames"}, "unexpected argument 'frames'"},
        {{"--disc", dir.File("missing")}, "the disc folder '" + dir.File("missing") + "' does not exist"},
        {{"--disc", file}, "the disc folder '" + file + "' is not a folder"},
        {{"--nand", file}, "the flash folder '" + file + "' is not a folder"},
        {{"--input", folder}, "the input file '" + folder + "' is a folder, not a file"},
        {{"--input", dir.File("missing")}, "the input file '" + dir.File("missing") + "' does not exist"},
        {{"--frames-out", file}, "the frames folder '" + file + "' is a file, not a folder"},
        {{"--frames-out", file + "/frames"}, "the frames folder '" + file + "/frames' cannot be made: Not a directory"},
        {{"--state", folder}, "the state file '" + folder + "' is a folder, not a file"},
        {{"--state", file + "/state"}, "the state file's folder '" + file + "' is a file, not a folder"},
        {{"--frames-out", fresh, "--state", dir.File("fresh/x/y/state"), "--nand", file}, "is not a folder"},
        {{"--audio-out", folder}, "the audio file '" + folder + "' is a folder, not a file"},
        {{"--audio-out", file + "/sound.wav"}, "the audio file's folder '" + file + "' is a file, not a folder"},
        // The frames folder is made, then the audio file's folder refused: the first is removed.
        {{"--frames-out", dir.File("fresh/sound run/frames"), "--audio-out", file + "/a/sound.wav"},
         "the audio file's folder '" + file + "/a' cannot be made: Not a directory"},
        {{"--rumble-out", folder}, "the rumble file '" + folder + "' is a folder, not a file"},
        {{"--rumble-out", file + "/rumble.txt"}, "the rumble file's folder '" + file + "' is a file, not a folder"},
        // A flash folder that is there but cannot be written (no one, root included, makes a
        // file in /proc), also under --check, and one that cannot be made.
        {{"--nand", "/proc"}, "the flash folder '/proc' cannot be written: "},
        {{"--check", "--nand", "/proc"}, "the flash folder '/proc' cannot be written: "},
        {{"--nand", file + "/flash"}, "the flash folder '" + file + "/flash' cannot be made: Not a directory"},
        {{"--frames", "3", "--frames", "4"}, "--frames is given twice (each option is given once)"},
        {{"--check", "--check"}, "--check is given twice"},
        {{"--aspect", "5:4"}, "--aspect takes 4:3 or 16:9, not '5:4'"},
        {{"--language", "klingon"}, "--language takes japanese, english, german, french, spanish, italian, "
                                    "dutch, simplified-chinese, traditional-chinese or korean, not 'klingon'"},
        {{"--language", "German"}, "not 'German'"},
        {{"--sound-mode", "quad"}, "--sound-mode takes mono, stereo or surround, not 'quad'"},
        {{"--tv-format", "secam"}, "--tv-format takes ntsc, pal, mpal or eurgb60, not 'secam'"},
        {{"--progressive", "yes"}, "--progressive takes off or on, not 'yes'"},
        {{"--eurgb60=1"}, "--eurgb60 takes off or on, not '1'"},
        {{"--eurgb60", "on"}, "--eurgb60 on is the 60 Hz mode of a PAL TV: give --tv-format pal or eurgb60 with it"},
        {{"--eurgb60", "on", "--tv-format", "mpal"}, "--eurgb60 on is the 60 Hz mode of a PAL TV"},
        {{"--tv-format", "pal", "--progressive", "on"}, "--progressive on has no mode on a 50 Hz PAL TV: give --eurgb60 on with it"},
        {{"--tv-format", "eurgb60", "--progressive", "on", "--eurgb60", "off"}, "--progressive on has no mode"},
    };
    // The starts run four at a time (more at once can pass the timeout on a loaded machine
    // under the emulator); none may make or change anything.
    const size_t count = sizeof(cases) / sizeof(cases[0]);
    std::vector<ProcessResult> results(count);
    for (size_t first = 0; first < count; first += 4) {
        std::vector<std::future<ProcessResult>> runs;
        for (size_t i = first; i < count && i < first + 4; ++i)
            runs.push_back(std::async(std::launch::async, Player, cases[i].args));
        for (size_t i = 0; i < runs.size(); ++i)
            results[first + i] = runs[i].get();
    }
    for (size_t i = 0; i < count; ++i) {
        std::string joined;
        for (const std::string& a : cases[i].args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        const ProcessResult& r = results[i];
        EXPECT_EQ(r.exitCode, SDK_EXIT_USAGE);
        EXPECT_EQ(r.err.rfind("kelvo-player: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(cases[i].message), std::string::npos) << r.err;
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(Exists(dir.File("fresh")));
    EXPECT_EQ(testsupport::FolderEntries(dir.Path()), (std::vector<std::string>{"file", "folder"}));
    std::string bytes;
    ASSERT_TRUE(testsupport::ReadFile(file, &bytes));
    EXPECT_EQ(bytes, "not a folder");
    EXPECT_TRUE(testsupport::FolderEntries(folder).empty());
}

TEST(HostOptions, AStateOptionNeverOverwritesAFileThatIsNotAStateFile) {
    TempDir dir, frames;
    const std::string notes = dir.File("notes.txt");
    ASSERT_TRUE(testsupport::WriteFile(notes, "my notes\n"));
    const ProcessResult r = Player({"--state", notes, "--frames", "2", "--frames-out", frames.Path()});
    EXPECT_EQ(r.exitCode, SDK_EXIT_USAGE);
    EXPECT_EQ(r.err, "kelvo-player: '" + notes +
                         "' is not a state file; it is left as it is (give --state a new file or a "
                         "state file)\n");
    std::string bytes;
    ASSERT_TRUE(testsupport::ReadFile(notes, &bytes));
    EXPECT_EQ(bytes, "my notes\n");
    EXPECT_TRUE(testsupport::FolderEntries(frames.Path()).empty());
    EXPECT_EQ(testsupport::FolderEntries(dir.Path()), std::vector<std::string>{"notes.txt"});
}

// Values given as --option=value or --option value; the folders of the outputs are made with
// their parents; the flash's folder is named once; the state file is written at the end.
TEST(HostOptions, BothOptionFormsWorkAndOutputFoldersAreMade) {
    TempDir dir;
    const std::string frames = dir.File("out/run 1/frames");
    const std::string nand = dir.File("flash/a");
    const std::string state = dir.File("states/next/state");
    const ProcessResult r =
        Player({"--frames=3", "--frames-out", frames, "--nand=" + nand, "--state=" + state});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(testsupport::FolderEntries(frames),
              (std::vector<std::string>{"frame_000000.png", "frame_000001.png", "frame_000002.png"}));
    EXPECT_NE(r.err.find("kelvo-player: the flash (save data) is the folder '" + nand + "'\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(Exists(nand));
    std::string bytes;
    ASSERT_TRUE(testsupport::ReadFile(state, &bytes));
    EXPECT_EQ(bytes.substr(0, 8), "KSTATE01");
    // A limit given: nothing said about running for ever.
    EXPECT_EQ(r.err.find("no --frames limit"), std::string::npos) << r.err;
}

TEST(HostOptions, CheckEndsBeforeTheRunAndLeavesNothingBehind) {
    TempDir dir;
    const ProcessResult good = Player({"--check", "--frames", "5", "--frames-out", dir.File("a/b"),
                                       "--state", dir.File("c/state"), "--nand", dir.File("d")});
    EXPECT_EQ(good.exitCode, 0) << good.err;
    EXPECT_EQ(good.err, "kelvo-player: the options and outputs are good\n");
    EXPECT_TRUE(testsupport::FolderEntries(dir.Path()).empty());
    const ProcessResult bad = Player({"--check", "--frames"});
    EXPECT_EQ(bad.exitCode, SDK_EXIT_USAGE);
    EXPECT_EQ(Lines(bad.err), 1) << bad.err;
}

// --check looks into the disc folder for what a game starts from, as the fatal error's hint
// line names it.
TEST(HostOptions, CheckRefusesADiscFolderWithoutAGame) {
    TempDir dir;
    const std::string empty = dir.File("empty"), strapOnly = dir.File("strap only"),
                      noMain = dir.File("no mainData"), mainFolder = dir.File("mainData folder"),
                      whole = dir.File("whole");
    for (const std::string& folder : {empty, strapOnly, strapOnly + "/strap", noMain, noMain + "/strap",
                                      noMain + "/kelvo", noMain + "/kelvo/Data", mainFolder,
                                      mainFolder + "/strap", mainFolder + "/kelvo", mainFolder + "/kelvo/Data",
                                      mainFolder + "/kelvo/Data/mainData", whole, whole + "/strap",
                                      whole + "/kelvo", whole + "/kelvo/Data"})
        ASSERT_EQ(mkdir(folder.c_str(), 0777), 0) << folder;
    ASSERT_TRUE(testsupport::WriteFile(whole + "/kelvo/Data/mainData", "any"));
    const std::string layout = "; a disc folder holds strap/ (the wrist-strap reminder pictures) and "
                               "kelvo/Data/ (mainData, the levels, their resource bundles, the script "
                               "assemblies and mono/)\n";
    const struct {
        std::string disc;
        std::string missing; // empty: the folder is good
    } cases[] = {
        {empty, "strap/ and no kelvo/Data/"},
        {strapOnly, "kelvo/Data/"},
        {noMain, "kelvo/Data/mainData"},
        {mainFolder, "kelvo/Data/mainData"},
        {whole, ""},
    };
    for (const auto& c : cases) {
        const ProcessResult r = Player({"--check", "--disc", c.disc});
        if (c.missing.empty()) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.err, "kelvo-player: the options and outputs are good\n");
        } else {
            EXPECT_EQ(r.exitCode, SDK_EXIT_USAGE) << r.err;
            EXPECT_EQ(r.err, "kelvo-player: the disc folder '" + c.disc + "' has no " + c.missing + layout);
        }
    }
}

// The end of every run: one line with what was presented and written, why it ended, the exit
// code and the time reached; no stray characters before the host's lines.
TEST(HostOptions, ARunEndsWithItsSummaryLine) {
    // One frame is "1 frame".
    {
        TempDir dir, frames;
        const ProcessResult one =
            Player({"--state", RestartStateIn(dir), "--frames", "1", "--frames-out", frames.Path()});
        ASSERT_EQ(one.exitCode, 0) << one.err;
        EXPECT_NE(one.err.find("sdk: run summary: 1 frame presented, 1 written into '" + frames.Path() +
                               "'; ended by the --frames limit; exit code 0;"),
                  std::string::npos)
            << one.err;
    }
    TempDir dir, frames;
    const ProcessResult r = Player({"--state", RestartStateIn(dir), "--frames", "3", "--frames-out", frames.Path()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string summary = "sdk: run summary: 3 frames presented, 3 written into '" + frames.Path() +
                                "'; ended by the --frames limit; exit code 0; virtual time ";
    const size_t at = r.err.find(summary);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_TRUE(at == 0 || r.err[at - 1] == '\n') << r.err;
    EXPECT_THAT(r.err.substr(at + summary.size()), testing::MatchesRegex("0\\.0[0-9][0-9] s\n"));
    // Every host line starts a line of its own.
    for (const char* line : {"sdk: end", "kelvo-player: the flash"}) {
        const size_t found = r.err.find(line);
        ASSERT_NE(found, std::string::npos) << line;
        EXPECT_TRUE(found == 0 || r.err[found - 1] == '\n') << line << "\n" << r.err;
    }
}

TEST(HostOptions, WithoutAFrameLimitTheRunSaysItGoesOnUntilTheProgramEnds) {
    // An empty disc folder ends the run at once on the fatal screen.
    TempDir disc, frames;
    const ProcessResult kept = Player({"--disc", disc.Path(), "--frames-out", frames.Path()});
    EXPECT_NE(kept.err.find("kelvo-player: no --frames limit: the run goes on until the console program "
                            "ends (Ctrl-C stops it); every frame is written into '" +
                            frames.Path() + "'\n"),
              std::string::npos)
        << kept.err;
    const ProcessResult notKept = Player({"--disc", disc.Path()});
    EXPECT_NE(notKept.err.find("; frames are not kept (--frames-out DIR keeps them)\n"), std::string::npos)
        << notKept.err;
    EXPECT_NE(notKept.err.find(" frames presented, none written; ended by the fatal error screen;"),
              std::string::npos)
        << notKept.err;
}

// Ctrl-C ends a run without a frame limit at the end of a frame, with its summary.
TEST(HostOptions, CtrlCEndsTheRunAtAFrameWithItsSummary) {
    TempDir dir, frames;
    // Once a few frames are on disc the program runs (the handler is set before it starts).
    const std::string third = testsupport::FrameFile(frames.Path(), 3);
    const ProcessResult r = testsupport::RunProcessAndInterrupt(
        KELVO_PLAYER_PATH, {"--state", RestartStateIn(dir), "--frames-out", frames.Path()}, [&] { return Exists(third); });
    EXPECT_EQ(r.exitCode, SDK_EXIT_INTERRUPTED) << r.err;
    EXPECT_NE(r.err.find("\nsdk: interrupted\n"), std::string::npos) << r.err;
    const std::regex summary("sdk: run summary: ([0-9]+) frames presented, ([0-9]+) written into '" +
                             frames.Path() + "'; ended by an interrupt \\(Ctrl-C or SIGTERM\\); exit code 130;");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(r.err, match, summary)) << r.err;
    EXPECT_EQ(match[1], match[2]);
    // Every frame on disc is whole.
    const std::vector<std::string> written = testsupport::FolderEntries(frames.Path());
    EXPECT_EQ(written.size(), size_t(std::stoi(match[2])));
    EXPECT_FALSE(testsupport::ReadPng(frames.File(written.back())).rgba.empty());
}

// The fatal error screen is the run's last frame: its blue background, its text in white.
TEST(HostOptions, AnEmptyDiscFolderEndsOnTheFatalScreenSeenInTheFrames) {
    TempDir disc, frames;
    const ProcessResult r = Player({"--disc", disc.Path(), "--frames", "30", "--frames-out", frames.Path()});
    EXPECT_EQ(r.exitCode, SDK_EXIT_FATAL) << r.err;
    EXPECT_NE(r.err.find("\nsdk: fatal error screen: KELVO FATAL: Failed to load strap reminder data\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("\nsdk: hint: the disc folder '" + disc.Path() +
                         "' has no strap/ and no kelvo/Data/; a disc folder holds strap/"),
              std::string::npos)
        << r.err;
    const std::vector<std::string> written = testsupport::FolderEntries(frames.Path());
    ASSERT_FALSE(written.empty());
    const int last = static_cast<int>(written.size()) - 1;
    EXPECT_NE(r.err.find("sdk: run summary: " + std::to_string(last + 1) + " frames presented, " +
                         std::to_string(last + 1) + " written into '" + frames.Path() +
                         "'; ended by the fatal error screen; exit code 10; virtual time "),
              std::string::npos)
        << r.err;
    const testsupport::RgbaImage screen = testsupport::ReadPng(testsupport::FrameFile(frames.Path(), last));
    ASSERT_FALSE(screen.rgba.empty());
    EXPECT_EQ(screen.width, 640u);
    EXPECT_EQ(screen.height, 456u);
    const testsupport::Rgb blue{0, 0, 255}, white{255, 255, 255};
    EXPECT_EQ(screen.At(0, 0), blue);
    EXPECT_EQ(screen.At(639, 455), blue);
    EXPECT_EQ(screen.Alpha(0, 0), 255u);
    // The first line of text: white pixels among the blue, none outside the text's band.
    int text = 0, other = 0;
    for (unsigned y = 0; y < 120; ++y)
        for (unsigned x = 0; x < 640; ++x) {
            const testsupport::Rgb p = screen.At(x, y);
            if (p == white)
                ++text;
            else if (!(p == blue))
                ++other;
        }
    EXPECT_GT(text, 500);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(screen.At(20, 60), blue);
}

// The shader scanner skips the characters after "ZWrite" and "ColorMaterial" that are not its
// words: nothing of a shader's text reaches standard output.
TEST(HostOptions, NothingOfAShaderTextReachesStandardOutput) {
    TempDir dir;
    testsupport::DiscBuilder disc(dir.Path());
    Object* spaced = testsupport::DiscBuilder::MakeShader(
        "Spaced", "Shader \"Spaced\" {\nSubShader {\nPass {\nZWrite        Off\nColorMaterial   ! AmbientAndDiffuse\n}\n}\n}");
    ASSERT_NE(spaced, nullptr);
    ASSERT_TRUE(disc.AddMinimalGame({}, {spaced}));
    TempDir stateDir;
    const ProcessResult r = Player({"--disc", disc.Root(), "--state", RestartStateIn(stateDir), "--frames", "3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("\nsdk: end"), std::string::npos) << r.err;
}

// A write that fails during the run (here a file-size limit, as a full disc would) ends it
// with exit code 3 and one line; the folder holds only whole pictures.
TEST(HostOptions, AFrameThatCannotBeWrittenEndsTheRunAndLeavesNoHalfPicture) {
    TempDir dir, frames;
    // The black frames of the start are about 6 KB; the first picture with something in it
    // is about 70 KB. The limit leaves room for the other files the process writes (under the
    // user-mode emulator, the process's memory map is read through a file of its own).
    const ProcessResult r = testsupport::RunProcessWithFileSizeLimit(
        KELVO_PLAYER_PATH, {"--state", RestartStateIn(dir), "--frames", "20", "--frames-out", frames.Path()}, 32000);
    EXPECT_EQ(r.exitCode, SDK_EXIT_OUTPUT) << r.err;
    const std::regex failure("\nsdk: frame ([0-9]+) could not be written into '" + frames.Path() +
                             "': File too large\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(r.err, match, failure)) << r.err;
    const int failed = std::stoi(match[1]);
    EXPECT_GT(failed, 0);
    EXPECT_EQ(Lines(r.err.substr(match.position(0) + 1)), 2) << r.err; // then the summary alone
    // The frames are written behind the frame loop, at most a few frames behind it: the run
    // ends a few frames after the one that failed, with only the frames before it written.
    const std::regex summary("sdk: run summary: ([0-9]+) frames presented, " +
                             std::to_string(failed) + " written into '" + frames.Path() +
                             "'; ended by an output that could not be written; exit code 3;");
    std::smatch counts;
    ASSERT_TRUE(std::regex_search(r.err, counts, summary)) << r.err;
    EXPECT_GE(std::stoi(counts[1]), failed + 1);
    EXPECT_LE(std::stoi(counts[1]), failed + 6);
    const std::vector<std::string> written = testsupport::FolderEntries(frames.Path());
    ASSERT_EQ(written.size(), size_t(failed));
    for (int i = 0; i < failed; ++i) {
        EXPECT_EQ(written[i], testsupport::FrameFile("", i).substr(1));
        EXPECT_FALSE(testsupport::ReadPng(testsupport::FrameFile(frames.Path(), i)).rgba.empty()) << i;
    }
}

// The stereo samples a WAV file of the player holds; -1 when its sizes do not match its bytes
// or it holds part of an audio frame (96 samples).
long WavSamples(const std::string& path) {
    std::string b;
    if (!testsupport::ReadFile(path, &b) || b.size() < 44 || b.compare(0, 4, "RIFF") != 0 ||
        b.compare(36, 4, "data") != 0)
        return -1;
    auto le32 = [&](size_t at) {
        return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
               uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
    };
    const size_t data = b.size() - 44;
    if (le32(4) != b.size() - 8 || le32(40) != data || data % (96 * 4) != 0)
        return -1;
    return long(data / 4);
}

// "N.NNN" of a number of samples at 32 kHz, as the summary gives the sound's length.
std::string SoundSeconds(long samples) {
    const long ms = samples * 1000 / 32000;
    char text[32];
    std::snprintf(text, sizeof(text), "%ld.%03ld", ms / 1000, ms % 1000);
    return text;
}

// The summary says how much sound was written and where: the length the file holds.
TEST(HostOptions, TheSummaryNamesTheSoundWritten) {
    TempDir dir, out;
    const std::string wav = out.File("sound/run.wav");
    const ProcessResult r = Player({"--state", RestartStateIn(dir), "--frames", "3", "--frames-out",
                                    out.File("frames"), "--audio-out", wav});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const long samples = WavSamples(wav);
    ASSERT_GT(samples, 0) << r.err;
    EXPECT_NE(r.err.find("sdk: run summary: 3 frames presented, 3 written into '" +
                         out.File("frames") + "'; " + SoundSeconds(samples) +
                         " s of sound written into '" + wav +
                         "'; ended by the --frames limit; exit code 0; virtual time "),
              std::string::npos)
        << r.err;
}

// A sound file that stops taking bytes during the run (here a file-size limit, as a full disc
// would) ends it with exit code 3 and one line; the file keeps whole audio frames and sizes
// that say so.
TEST(HostOptions, AnAudioFileThatCannotBeWrittenEndsTheRun) {
    TempDir dir, out;
    const std::string wav = out.File("sound.wav");
    const long limit = 32768;
    const ProcessResult r = testsupport::RunProcessWithFileSizeLimit(
        KELVO_PLAYER_PATH, {"--state", RestartStateIn(dir), "--frames", "120", "--audio-out", wav}, limit);
    EXPECT_EQ(r.exitCode, SDK_EXIT_OUTPUT) << r.err;
    const std::string failure =
        "\nsdk: the audio file '" + wav + "' could not be written: File too large\n";
    const size_t at = r.err.find(failure);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(Lines(r.err.substr(at + 1)), 2) << r.err; // then the summary alone
    const long samples = WavSamples(wav);
    ASSERT_GT(samples, 0);
    EXPECT_LE(44 + samples * 4, limit);
    EXPECT_GT(44 + (samples + 96) * 4, limit); // it was full
    EXPECT_NE(r.err.find(" frames presented, none written; " + SoundSeconds(samples) +
                         " s of sound written into '" + wav +
                         "'; ended by an output that could not be written; exit code 3;"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(testsupport::FolderEntries(out.Path()), std::vector<std::string>{"sound.wav"});
}

// A state file whose folder went away during the run cannot be written at its end: the run
// ends with exit code 3 whatever else ended it, and nothing is left where it was to go.
TEST(HostOptions, AStateFileThatCannotBeWrittenAtTheEndEndsTheRunWithOutputFailure) {
    TempDir dir, frames;
    const std::string folder = dir.File("states");
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    const std::string state = folder + "/state";
    ASSERT_TRUE(sdkctl_write_state_file(state.c_str(), 0xC0000000u, 0, nullptr, 0));
    const std::string third = testsupport::FrameFile(frames.Path(), 3);
    // Once the run is going its state's folder is removed, then the run interrupted.
    const ProcessResult r = testsupport::RunProcessAndInterrupt(
        KELVO_PLAYER_PATH, {"--state", state, "--frames-out", frames.Path()}, [&] {
            if (!Exists(third))
                return false;
            remove(state.c_str());
            return rmdir(folder.c_str()) == 0;
        });
    EXPECT_EQ(r.exitCode, SDK_EXIT_OUTPUT) << r.err;
    EXPECT_NE(r.err.find("\nsdk: the state file '" + state +
                         "' could not be written: No such file or directory\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("; ended by an interrupt (Ctrl-C or SIGTERM), then an output could not be "
                         "written; exit code 3;"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(testsupport::FolderEntries(dir.Path()).empty());
}

// Two runs with the same input write the same frames, byte for byte.
TEST(HostOptions, TwoRunsWithTheSameInputWriteTheSameFrames) {
    TempDir dir, otherDir, first, second;
    const std::string state = RestartStateIn(dir);
    const std::string otherState = RestartStateIn(otherDir);
    // Side by side, each with its own state file.
    auto run = [](const std::string& stateFile, const TempDir& frames) {
        return Player({"--state", stateFile, "--frames", "8", "--frames-out", frames.Path()});
    };
    std::future<ProcessResult> one = std::async(std::launch::async, run, state, std::cref(first));
    std::future<ProcessResult> two = std::async(std::launch::async, run, otherState, std::cref(second));
    const ProcessResult a = one.get(), b = two.get();
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;
    const std::vector<std::string> names = testsupport::FolderEntries(first.Path());
    ASSERT_EQ(names.size(), 8u);
    EXPECT_EQ(testsupport::FolderEntries(second.Path()), names);
    for (const std::string& name : names) {
        std::string a, b;
        ASSERT_TRUE(testsupport::ReadFile(first.File(name), &a));
        ASSERT_TRUE(testsupport::ReadFile(second.File(name), &b));
        EXPECT_TRUE(a == b) << name;
    }
}

// ---- --help, --version and the README ----

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The word after a prefix, up to a space or one of the stop characters.
std::string WordAfter(const std::string& line, size_t at, const char* stops = " ") {
    const size_t end = line.find_first_of(stops, at);
    return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

bool AllDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// What a table says of an option (its meaning and default) or of an exit code (its meaning).
struct Entry {
    std::string meaning, byDefault;
    bool operator==(const Entry& o) const {
        return meaning == o.meaning && byDefault == o.byDefault;
    }
};
std::ostream& operator<<(std::ostream& out, const Entry& e) {
    return out << "{" << e.meaning << " | default: " << e.byDefault << "}";
}
typedef std::map<std::string, Entry> Options;
typedef std::map<int, Entry> Codes;

// --help's option table ("  --name VALUE   meaning", "default: ..." below it, continued on
// indented lines) and its exit code list ("  code  meaning"), the wrapped lines joined again.
void ParseHelp(const std::string& help, Options* options, Codes* codes) {
    std::istringstream in(help);
    std::string line;
    bool inCodes = false;
    Entry* entry = nullptr;
    std::string* field = nullptr;
    auto add = [&](const std::string& text) { *field += (field->empty() ? "" : " ") + text; };
    while (std::getline(in, line)) {
        if (line == "exit codes:")
            inCodes = true;
        if (line.empty() || line[0] != ' ') {
            entry = nullptr;
        } else if (!inCodes && line.rfind("  --", 0) == 0) {
            entry = &(*options)[WordAfter(line, 2)];
            field = &entry->meaning;
            add(line.substr(23));
        } else if (inCodes && AllDigits(WordAfter(line, 2))) {
            entry = &(*codes)[std::stoi(WordAfter(line, 2))];
            field = &entry->meaning;
            add(line.substr(8));
        } else if (entry) {
            const std::string text = line.substr(line.find_first_not_of(' '));
            if (!inCodes && text.rfind("default: ", 0) == 0) {
                field = &entry->byDefault;
                add(text.substr(9));
            } else {
                add(text);
            }
        }
    }
}

// The README's tables, "| `--name VALUE` | default | meaning |" and "| code | meaning |", with
// the code marks taken out.
void ParseReadme(const std::string& readme, Options* options, Codes* codes) {
    std::istringstream in(readme);
    std::string line;
    auto cells = [](const std::string& row) {
        std::vector<std::string> out;
        std::string cell;
        for (size_t i = 1; i < row.size(); ++i) {
            if (row[i] == '|') {
                const size_t a = cell.find_first_not_of(' '), b = cell.find_last_not_of(' ');
                out.push_back(a == std::string::npos ? "" : cell.substr(a, b - a + 1));
                cell.clear();
            } else if (row[i] != '`') {
                cell += row[i];
            }
        }
        return out;
    };
    while (std::getline(in, line)) {
        if (line.rfind("| `--", 0) == 0) {
            const std::vector<std::string> c = cells(line);
            if (c.size() == 3)
                (*options)[WordAfter(c[0], 0)] = {c[2], c[1]};
        } else if (line.rfind("| ", 0) == 0 && AllDigits(WordAfter(line, 2))) {
            const std::vector<std::string> c = cells(line);
            if (c.size() == 2)
                (*codes)[std::stoi(c[0])] = {c[1], ""};
        }
    }
}

// The build's folders as the README names them: "build/<preset>/...".
std::string AsReadmeNamesIt(std::string help) {
    const std::string disc = KELVO_SAMPLE_DISC;
    const std::string build = disc.substr(0, disc.size() - std::string("/samples/disc").size());
    for (size_t at = help.find(build); at != std::string::npos; at = help.find(build, at))
        help.replace(at, build.size(), "build/<preset>");
    return help;
}

TEST(HostOptions, HelpListsEveryOptionWithItsDefaultAndTheExitCodesAsTheReadmeDoes) {
    const ProcessResult r = Player({"--help"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Player({"-h"}).out, r.out);
    EXPECT_EQ(r.out.rfind("usage: kelvo-player [options]\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\"--option VALUE\" or \"--option=VALUE\""), std::string::npos);
    EXPECT_NE(r.out.find("README.md, section \"Remote input file\""), std::string::npos);
    EXPECT_NE(r.out.find("default: the sample game the build wrote"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(" KELVO_SAMPLE_DISC ")"), std::string::npos) << r.out;
    Options helpOptions, readmeOptions;
    Codes helpCodes, readmeCodes;
    ParseHelp(AsReadmeNamesIt(r.out), &helpOptions, &helpCodes);
    const std::string readme = ReadText(KELVO_SOURCE_DIR "/README.md");
    ASSERT_FALSE(readme.empty());
    ParseReadme(readme, &readmeOptions, &readmeCodes);
    const std::set<std::string> expected = {
        "--disc",     "--nand",        "--state",   "--frames",      "--frames-out",
        "--audio-out", "--rumble-out", "--input",   "--aspect",      "--language",
        "--sound-mode", "--tv-format", "--progressive", "--eurgb60", "--realtime",
        "--check",    "--help",        "--version"};
    auto names = [](const Options& o) {
        std::set<std::string> out;
        for (const auto& e : o)
            out.insert(e.first);
        return out;
    };
    EXPECT_EQ(names(helpOptions), expected);
    EXPECT_EQ(names(readmeOptions), expected);
    // Each option is followed by its default, and both say the same of it.
    size_t defaults = 0;
    for (size_t at = r.out.find("default: "); at != std::string::npos; at = r.out.find("default: ", at + 1))
        ++defaults;
    EXPECT_EQ(defaults, expected.size());
    for (const auto& o : readmeOptions) {
        EXPECT_FALSE(o.second.meaning.empty()) << o.first;
        EXPECT_FALSE(o.second.byDefault.empty()) << o.first;
        EXPECT_EQ(helpOptions[o.first], o.second) << o.first;
    }
    const std::set<int> codes = {SDK_EXIT_NORMAL,         SDK_EXIT_USAGE,       SDK_EXIT_OUTPUT,
                                 SDK_EXIT_FATAL,          SDK_EXIT_PANIC,       SDK_EXIT_CRASH,
                                 SDK_EXIT_RESTART,        SDK_EXIT_RETURN_TO_MENU, SDK_EXIT_SHUTDOWN,
                                 SDK_EXIT_REBOOT,         SDK_EXIT_MANUAL_VIEWER, SDK_EXIT_DATA_MANAGER,
                                 SDK_EXIT_SETTING,        SDK_EXIT_EXECV,       SDK_EXIT_RUNTIME,
                                 SDK_EXIT_INTERRUPTED};
    auto numbers = [](const Codes& c) {
        std::set<int> out;
        for (const auto& e : c)
            out.insert(e.first);
        return out;
    };
    EXPECT_EQ(numbers(helpCodes), codes);
    EXPECT_EQ(numbers(readmeCodes), codes);
    for (const auto& c : readmeCodes)
        EXPECT_EQ(helpCodes[c.first].meaning, c.second.meaning) << c.first;
    EXPECT_NE(readme.find("640 × 456"), std::string::npos);
}

TEST(HostOptions, VersionNamesTheVersionAndTheCommit) {
    const ProcessResult r = Player({"--version"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, testing::MatchesRegex("kelvo-player [0-9]+\\.[0-9]+\\.[0-9]+ \\(built from [^ ()]+\\)\n"));
}

} // namespace
