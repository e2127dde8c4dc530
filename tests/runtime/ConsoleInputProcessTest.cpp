// What a user gives the player from the command line alone, seen at both ends: the console's
// settings (options) through the stand-in (the frames, the field rate, the scan mode) and
// through the sample's scripts (WiiConsoleSettings, WiiVI); the input file's motion, extension,
// console, disc and flash lines through the sample's WiiInput and its exit codes; the rumble
// file; and how every run ends (a second interrupt, the script runtime's own exit, a run whose
// mixer never started) with its summary, its state file and a valid sound file.
#include "support/Frames.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sdk/nand.h>
#include <sdk/sdkctl.h>

#include <algorithm>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::ProcessResult;
using testsupport::TempDir;

ProcessResult Player(const std::vector<std::string>& args) {
    return testsupport::RunProcess(KELVO_PLAYER_PATH, args);
}

// A start after the system restarted the program: the strap reminder is not shown again.
std::string RestartStateIn(const TempDir& dir) {
    const std::string path = dir.File("state");
    sdkctl_write_state_file(path.c_str(), 0xC0000000u, 0, nullptr, 0);
    return path;
}

// Runs each set of arguments, four at a time (more at once can pass the time limit on a loaded
// machine under the emulator).
std::vector<ProcessResult> RunAll(const std::vector<std::vector<std::string>>& runs) {
    std::vector<ProcessResult> results(runs.size());
    for (size_t first = 0; first < runs.size(); first += 4) {
        std::vector<std::future<ProcessResult>> started;
        for (size_t i = first; i < runs.size() && i < first + 4; ++i)
            started.push_back(std::async(std::launch::async, Player, runs[i]));
        for (size_t i = 0; i < started.size(); ++i)
            results[first + i] = started[i].get();
    }
    return results;
}

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The little-endian sizes of a 32 kHz stereo 16-bit WAV file; the samples it holds, or -1 when
// it is no such file or its sizes do not match its bytes.
long WavSamples(const std::string& path) {
    std::string b;
    if (!testsupport::ReadFile(path, &b) || b.size() < 44 || b.compare(0, 4, "RIFF") ||
        b.compare(8, 8, "WAVEfmt ") || b.compare(36, 4, "data"))
        return -1;
    auto le32 = [&](size_t at) {
        return u32(u8(b[at])) | u32(u8(b[at + 1])) << 8 | u32(u8(b[at + 2])) << 16 | u32(u8(b[at + 3])) << 24;
    };
    if (le32(4) != b.size() - 8 || le32(40) != b.size() - 44 || le32(24) != 32000)
        return -1;
    return long((b.size() - 44) / 4);
}

// Whether a frame is grey all over (the disc-error screen: white text and its shadow on black)
// and shows something (the text).
bool IsGreyWithText(const testsupport::RgbaImage& image) {
    bool text = false;
    for (unsigned y = 0; y < image.height; ++y)
        for (unsigned x = 0; x < image.width; ++x) {
            const testsupport::Rgb p = image.At(x, y);
            if (p.r != p.g || p.g != p.b)
                return false;
            text = text || p.r > 128;
        }
    return text;
}

TEST(ConsoleInput, EachSettingReachesTheStandInAndTheScripts) {
    const struct {
        std::vector<std::string> options;
        std::string console;  // the sample's first line, through WiiConsoleSettings
        std::string settings; // its second, through WiiConsoleSettings, WiiVI and the screen
        unsigned height;      // of the frames the video stand-in presents
        const char* time;     // virtual time of 20 frames: the field rate
    } cases[] = {
        // Several settings a run: every value of the table is seen at least once.
        {{}, "language 1 aspect 0", "sound mode 1 progressive 0 60 Hz 0 TV format 0 scan mode 0 screen 608 x 456",
         456, "0.333"},
        {{"--aspect", "16:9", "--language", "german", "--sound-mode", "surround", "--progressive", "on"},
         "language 2 aspect 1", "sound mode 2 progressive 1 60 Hz 0 TV format 0 scan mode 2 screen 810 x 456", 456,
         "0.333"},
        {{"--tv-format", "pal", "--language=korean", "--sound-mode=mono"}, "language 9 aspect 0",
         "sound mode 0 progressive 0 60 Hz 0 TV format 1 scan mode 0 screen 608 x 456", 542, "0.400"},
        {{"--tv-format", "pal", "--eurgb60", "on", "--aspect", "4:3"}, "language 1 aspect 0",
         "60 Hz 1 TV format 1 scan mode 0 screen 608 x 456", 456, "0.333"},
        {{"--tv-format", "eurgb60", "--eurgb60", "on", "--progressive", "on", "--language", "french"},
         "language 3", "progressive 1 60 Hz 1 TV format 5 scan mode 2", 456, "0.333"},
        {{"--tv-format", "mpal", "--progressive", "off", "--eurgb60", "off", "--sound-mode", "stereo"},
         "language 1", "sound mode 1 progressive 0 60 Hz 0 TV format 2 scan mode 0", 456, "0.333"},
    };
    std::vector<TempDir> dirs(sizeof(cases) / sizeof(cases[0]));
    std::vector<std::vector<std::string>> runs;
    for (size_t i = 0; i < dirs.size(); ++i) {
        std::vector<std::string> args = {"--state", RestartStateIn(dirs[i]), "--frames", "20",
                                         "--frames-out", dirs[i].File("frames")};
        args.insert(args.end(), cases[i].options.begin(), cases[i].options.end());
        runs.push_back(args);
    }
    const std::vector<ProcessResult> results = RunAll(runs);
    for (size_t i = 0; i < dirs.size(); ++i) {
        const auto& c = cases[i];
        const ProcessResult& r = results[i];
        std::string joined;
        for (const std::string& o : c.options)
            joined += o + " ";
        SCOPED_TRACE(joined);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("Sample console: " + c.console), std::string::npos) << r.err;
        const size_t settings = r.err.find("Sample console settings: ");
        ASSERT_NE(settings, std::string::npos) << r.err;
        EXPECT_NE(r.err.substr(settings, r.err.find('\n', settings) - settings).find(c.settings),
                  std::string::npos)
            << r.err.substr(settings, 200);
        const testsupport::RgbaImage last = testsupport::ReadPng(dirs[i].File("frames/frame_000019.png"));
        EXPECT_EQ(last.width, 640u);
        EXPECT_EQ(last.height, c.height);
        EXPECT_NE(r.err.find("; ended by the --frames limit; exit code 0; virtual time " + std::string(c.time) + " s\n"),
                  std::string::npos)
            << r.err;
    }
}

// Remote 0's motion, its nunchuk's and its classic controller's readings reach the scripts'
// WiiInput; B rumbles it, and every switch of its motor is a line of the rumble file; a flash
// write that fails is said by the sample as a failure, and no save is counted.
TEST(ConsoleInput, MotionExtensionsAndRumbleReachTheScriptsAndTheRumbleFile) {
    TempDir dir;
    const std::string input = dir.File("input.txt");
    ASSERT_TRUE(testsupport::WriteFile(input, "0s   0 connect nunchuk\n"
                                              "0s   flash fail write\n"
                                              "f30  0 accel 0.1 -1 0.2 nunchuk-accel 0 0 -1\n"
                                              "f40  0 connect classic\n"
                                              "f41  0 cl-a left-stick 0.5 -0.25 right-trigger 0.75\n"
                                              "f50  0 b\n"
                                              "f52  0 none\n"));
    const std::string rumble = dir.File("out/rumble.txt");
    const ProcessResult r = Player({"--state", RestartStateIn(dir), "--input", input, "--frames", "80",
                                    "--nand", dir.File("nand"), "--rumble-out", rumble});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const std::string line :
         {"Sample remote: acceleration 0.10 -1.00 0.20 g", "Sample nunchuk: acceleration 0.00 0.00 -1.00 g",
          "Sample classic: buttons 16 left stick 0.50 -0.25 right stick 0.00 0.00 triggers 0.00 0.75",
          "Sample remote: B pressed; the remote rumbles"})
        EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
    EXPECT_NE(r.err.find("Sample save: failed: writing sample.sav answered " +
                         std::to_string(NAND_RESULT_FATAL_ERROR)),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("Sample save: run"), std::string::npos) << r.err;

    std::string text;
    ASSERT_TRUE(testsupport::ReadFile(rumble, &text));
    ASSERT_EQ(text.rfind("# virtual time  channel  motor\n", 0), 0u) << text;
    const std::regex line("([0-9]+\\.[0-9]{6})s  0  (on|off)");
    std::istringstream lines(text.substr(text.find('\n') + 1));
    std::string l;
    int switches = 0;
    double previous = 0;
    while (std::getline(lines, l)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line)) << l;
        // On and off in turn, from on, in time order, after B went down.
        EXPECT_EQ(m[2], switches % 2 == 0 ? "on" : "off") << text;
        EXPECT_GE(std::stod(m[1]), previous);
        EXPECT_GT(std::stod(m[1]), 50 / 60.0 - 0.1);
        previous = std::stod(m[1]);
        ++switches;
    }
    EXPECT_GE(switches, 2) << text;
    EXPECT_NE(r.err.find("; " + std::to_string(switches) + " motor switches written into '" + rumble + "';"),
              std::string::npos)
        << r.err;
}

// The console's buttons end the run as the console would; an ejected disc stops the game on
// the disc-error screen until the disc is back.
TEST(ConsoleInput, ConsoleAndDiscLinesEndOrPauseTheRun) {
    const struct {
        const char* lines;
        int frames;
        int exitCode;
        const char* said; // by the sample or the stand-in
    } cases[] = {
        {"f30 console reset\n", 120, SDK_EXIT_RESTART, "Sample console: the reset button; restarting"},
        {"f30 console power\n", 120, SDK_EXIT_SHUTDOWN, "Sample console: the power button; switching off"},
        // Without a disc the reset goes back to the system menu.
        {"f30 disc eject\nf40 console reset\n", 120, SDK_EXIT_RETURN_TO_MENU, "sdk: return to menu"},
        {"f30 disc eject\nf60 disc insert\n", 100, 0, "ended by the --frames limit"},
    };
    std::vector<TempDir> dirs(sizeof(cases) / sizeof(cases[0]));
    std::vector<std::vector<std::string>> runs;
    for (size_t i = 0; i < dirs.size(); ++i) {
        const std::string input = dirs[i].File("input.txt");
        EXPECT_TRUE(testsupport::WriteFile(input, std::string("0s 0 connect\n") + cases[i].lines));
        runs.push_back({"--state", RestartStateIn(dirs[i]), "--input", input, "--frames",
                        std::to_string(cases[i].frames), "--frames-out", dirs[i].File("frames"), "--nand",
                        dirs[i].File("nand")});
    }
    const std::vector<ProcessResult> results = RunAll(runs);
    for (size_t i = 0; i < dirs.size(); ++i) {
        SCOPED_TRACE(cases[i].lines);
        const ProcessResult& r = results[i];
        EXPECT_EQ(r.exitCode, cases[i].exitCode) << r.err;
        EXPECT_NE(r.err.find(cases[i].said), std::string::npos) << r.err;
        EXPECT_EQ(Count(r.err, "sdk: run summary: "), 1) << r.err;
    }
    // The eject and the insert: the disc-error screen while the disc is out, the game after.
    const std::string frames = dirs.back().File("frames");
    for (int n : {40, 50})
        EXPECT_TRUE(IsGreyWithText(testsupport::ReadPng(testsupport::FrameFile(frames, n)))) << n;
    for (int n : {20, 90, 99})
        EXPECT_FALSE(IsGreyWithText(testsupport::ReadPng(testsupport::FrameFile(frames, n)))) << n;
}

// However a run ends, it ends with its summary line, the state file written and a valid sound
// file: a second interrupt ends it at once, the script runtime's own exit gets a code of its own,
// and a run whose mixer never started leaves an empty sound file.
TEST(ConsoleInput, EveryRunEndsWithItsSummaryStateAndSound) {
    const struct {
        std::vector<std::string> environment;
        const char* frames;
        int exitCode;
        const char* ended;
    } cases[] = {
        {{"KELVO_TEST_INTERRUPT_AT=300", "KELVO_TEST_INTERRUPTS=2"}, nullptr, SDK_EXIT_INTERRUPTED,
         "; ended by an interrupt (Ctrl-C or SIGTERM)"},
        {{"MONO_DEBUG=garbage"}, "60", SDK_EXIT_RUNTIME, "; ended by the script runtime's own exit; exit code 28;"},
        {{}, "1", 0, "; no sound written into '"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment.empty() ? "one frame" : c.environment[0]);
        TempDir dir;
        const std::string state = dir.File("state");
        ASSERT_TRUE(sdkctl_write_state_file(state.c_str(), 0xC0000000u, 0, nullptr, 0));
        const std::string wav = dir.File("sound.wav"), rumble = dir.File("rumble.txt");
        std::vector<std::string> args = {"--state", state, "--audio-out", wav, "--rumble-out", rumble,
                                         "--nand", dir.File("nand")};
        if (c.frames) {
            args.push_back("--frames");
            args.push_back(c.frames);
        }
        const ProcessResult r = testsupport::RunProcessWithEnvironment(KELVO_PLAYER_PATH, args, c.environment);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(Count(r.err, "sdk: run summary: "), 1) << r.err;
        EXPECT_NE(r.err.find(c.ended), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("; 0 motor switches written into '" + rumble + "'"), std::string::npos) << r.err;
        // A cold start's state (no restart carried), the sound file's sizes true.
        std::string bytes;
        ASSERT_TRUE(testsupport::ReadFile(state, &bytes));
        EXPECT_EQ(bytes, std::string("KSTATE01") + std::string(16, '\0'));
        EXPECT_GE(WavSamples(wav), 0);
        ASSERT_TRUE(testsupport::ReadFile(rumble, &bytes));
        EXPECT_EQ(bytes, "# virtual time  channel  motor\n");
    }
}

// A state file cut short is said once, then the run is a cold start.
TEST(ConsoleInput, AMalformedStateFileIsSaidOnce) {
    TempDir dir;
    const std::string state = dir.File("state");
    ASSERT_TRUE(testsupport::WriteFile(state, "KSTATE01abc"));
    const ProcessResult r = Player({"--state", state, "--frames", "1", "--nand", dir.File("nand")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Count(r.err, "sdk: ignoring malformed state file " + state + "\n"), 1) << r.err;
}

} // namespace
