// The sample game interrupted (SIGINT, as Ctrl-C sends it) at chosen moments of virtual time:
// the runtime's start, the wrist-strap reminder, the loading screen and the level load, the
// scripts' Awake and Start, the frame loop. Every run ends at a retrace with exit code 130 and
// its summary line; every frame presented is on disc and whole, the WAV file's sizes are its
// true ones and the state file is written. The moments of the load are run several times over:
// the signal comes to whichever thread the host picks, and a fault that shows in one run of ten
// has to show here.
#include "support/Frames.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sdk/sdkctl.h>

#include <cstdint>
#include <cstring>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

namespace {

using testsupport::ProcessResult;
using testsupport::TempDir;

struct Moment {
    int ms; // virtual time the signal is sent at
    const char* during;
};

// Without a state file the reminder stays until the scripted remote presses A at 2 s; the
// loading screen then shows from about 2.42 s while the level loads, and the scripts' Awake and
// Start run at about 2.53 s.
const Moment kMoments[] = {
    {0, "the runtime's start"},
    {1000, "the strap reminder"},
    {2440, "the loading screen, the level load"},
    {2460, "the level load"},
    {2480, "the level load"},
    {2500, "the level load"},
    {2520, "the end of the level load"},
    {2530, "the scripts' Awake and Start"},
    {2600, "the frame loop"},
};
// How many times the moments from the loading screen to the scripts' start are run.
const int kLoadRounds = 3;

uint32_t LE32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

struct Outcome {
    Moment moment;
    ProcessResult run;
    std::vector<std::string> failures;
};

void Check(Outcome& o, const TempDir& dir) {
    auto fail = [&o](const std::string& what) { o.failures.push_back(what); };
    const ProcessResult& r = o.run;
    if (r.exitCode != SDK_EXIT_INTERRUPTED)
        fail("exit code " + std::to_string(r.exitCode));
    if (r.err.find("panic") != std::string::npos || r.err.find("Assertion") != std::string::npos)
        fail("a panic or a runtime assertion");
    if (r.err.find("\nsdk: interrupted\n") == std::string::npos)
        fail("no \"sdk: interrupted\" line");
    const std::string frames = dir.File("frames"), wav = dir.File("sound.wav");
    // Before the mixer starts (the runtime's start comes first) there is no sound to write.
    const std::string sound = o.moment.ms == 0
                                  ? "no sound written into '" + wav + "' \\(the mixer did not start\\)"
                                  : "([0-9]+)\\.([0-9]{3}) s of sound written into '" + wav + "'";
    const std::regex summary("sdk: run summary: ([0-9]+) frames? presented, ([0-9]+) written into '" +
                             frames + "'; " + sound +
                             "; ended by an interrupt \\(Ctrl-C or SIGTERM\\); exit code 130;");
    std::smatch match;
    if (!std::regex_search(r.err, match, summary)) {
        fail("no summary line");
        return;
    }
    const int presented = std::stoi(match[1]), written = std::stoi(match[2]);
    if (presented != written)
        fail(std::to_string(presented) + " frames presented, " + std::to_string(written) + " written");
    // Frames 0 to written - 1, each whole: no part file is left, and the last ones read back.
    std::vector<std::string> expected;
    for (int i = 0; i < written; ++i)
        expected.push_back(testsupport::FrameFile("", i).substr(1));
    if (testsupport::FolderEntries(frames) != expected)
        fail("the frames folder holds other files than frames 0 to " + std::to_string(written - 1));
    for (int i = written - 2; i < written; ++i)
        if (i >= 0 && testsupport::ReadPng(testsupport::FrameFile(frames, i)).rgba.empty())
            fail("frame " + std::to_string(i) + " is not a whole picture");
    // The WAV file's sizes are the bytes it holds, as many as the summary says; before the mixer
    // starts it is a valid file of no sound.
    std::string bytes;
    if (!testsupport::ReadFile(wav, &bytes) || bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 ||
        bytes.compare(36, 4, "data") != 0) {
        fail("no WAV file");
    } else if (o.moment.ms == 0) {
        if (bytes.size() != 44 || LE32(bytes, 4) != 36 || LE32(bytes, 40) != 0)
            fail("a WAV file of " + std::to_string(bytes.size()) + " bytes where the mixer never started");
    } else {
        if (LE32(bytes, 4) != bytes.size() - 8)
            fail("RIFF size " + std::to_string(LE32(bytes, 4)) + " for a file of " + std::to_string(bytes.size()));
        if (LE32(bytes, 40) != bytes.size() - 44)
            fail("data size " + std::to_string(LE32(bytes, 40)) + " for a file of " + std::to_string(bytes.size()));
        const long long ms = std::stoll(match[3]) * 1000 + std::stoll(match[4]);
        if ((bytes.size() - 44) / 4 * 1000 / 32000 != static_cast<size_t>(ms))
            fail("the summary's " + std::to_string(ms) + " ms of sound for " +
                 std::to_string(bytes.size() - 44) + " bytes");
    }
    std::string state;
    if (!testsupport::ReadFile(dir.File("state"), &state) || state.size() < 24 ||
        state.compare(0, 8, "KSTATE01") != 0)
        fail("no state file");
}

Outcome Interrupt(const Moment& moment) {
    TempDir dir;
    Outcome o{moment, {}, {}};
    o.run = testsupport::RunProcessWithEnvironment(
        KELVO_PLAYER_PATH,
        {"--input", KELVO_SAMPLE_INPUT, "--frames-out", dir.File("frames"), "--audio-out",
         dir.File("sound.wav"), "--state", dir.File("state")},
        {"KELVO_TEST_INTERRUPT_AT=" + std::to_string(moment.ms)});
    Check(o, dir);
    return o;
}

TEST(InterruptProcess, AnInterruptAtAnyMomentOfTheStartEndsTheRunCleanly) {
    std::vector<Moment> runs;
    for (int round = 0; round < kLoadRounds; ++round)
        for (const Moment& m : kMoments)
            if (round == 0 || (m.ms >= 2440 && m.ms <= 2530))
                runs.push_back(m);
    // Three runs at a time.
    std::mutex lock;
    size_t next = 0;
    std::vector<Outcome> outcomes;
    auto worker = [&] {
        for (;;) {
            Moment m;
            {
                std::lock_guard<std::mutex> hold(lock);
                if (next == runs.size())
                    return;
                m = runs[next++];
            }
            Outcome o = Interrupt(m);
            std::lock_guard<std::mutex> hold(lock);
            outcomes.push_back(std::move(o));
        }
    };
    std::vector<std::future<void>> workers;
    for (int i = 0; i < 3; ++i)
        workers.push_back(std::async(std::launch::async, worker));
    for (auto& w : workers)
        w.get();
    ASSERT_EQ(outcomes.size(), runs.size());
    for (const Outcome& o : outcomes) {
        std::string failures;
        for (const std::string& f : o.failures)
            failures += "\n  " + f;
        EXPECT_TRUE(o.failures.empty()) << "interrupted at " << o.moment.ms << " ms (" << o.moment.during
                                        << "):" << failures << "\n" << o.run.err;
    }
}

// The hook refuses a time it cannot read, before anything runs.
TEST(InterruptProcess, TheTestHookRefusesABadTime) {
    const ProcessResult r =
        testsupport::RunProcessWithEnvironment(KELVO_PLAYER_PATH, {"--frames", "1"}, {"KELVO_TEST_INTERRUPT_AT=soon"});
    EXPECT_EQ(r.exitCode, SDK_EXIT_USAGE) << r.err;
    EXPECT_EQ(r.err, "kelvo-player: KELVO_TEST_INTERRUPT_AT takes a virtual time in milliseconds, not 'soon'\n");
}

} // namespace
