// What the player answers a user who does something awkward, in its own runs: an output given
// the input file's path (or another output's) is refused before it could write over it; an
// input file that is a pipe is read once; a disc read error of the start-up configuration, of
// mainData or of the movie is named as the drive's failure, not as a damaged file, and the
// movie stops; the console's reset button while the Home button menu is open fades the menu
// and resets; the README's Home button menu example plays as written on a disc with the menu.
// The runs go side by side, four at a time.
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sdk/sdkctl.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::ProcessResult;
using testsupport::TempDir;

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Each part found in order, one after the other.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& parts) {
    size_t at = 0;
    for (const std::string& part : parts) {
        const size_t found = text.find(part, at);
        EXPECT_NE(found, std::string::npos) << part << "\n" << text;
        if (found != std::string::npos)
            at = found + part.size();
    }
}

// The README's example of a Home button menu choice: the indented block of its item.
std::string ReadmeHomeMenuExample() {
    std::ifstream in(KELVO_SOURCE_DIR "/README.md");
    std::stringstream s;
    s << in.rdbuf();
    const std::string readme = s.str();
    const size_t item = readme.find("- `console home-menu CHOICE`");
    const size_t example = readme.find("\n\n      ", item);
    if (item == std::string::npos || example == std::string::npos)
        return "";
    std::string input;
    std::istringstream lines(readme.substr(example + 2));
    std::string line;
    while (std::getline(lines, line) && line.rfind("      ", 0) == 0)
        input += line.substr(6) + "\n";
    return input;
}

// A start after the system restarted the program with both top bits of the reset code set:
// the reminder is not shown.
std::string SkipReminderState(const TempDir& dir, const std::string& name) {
    const std::string path = dir.File(name);
    sdkctl_write_state_file(path.c_str(), 0xC0000000u, 0, nullptr, 0);
    return path;
}

struct PlayerRun {
    std::string what;
    std::vector<std::string> args;
    std::function<void(const ProcessResult&)> check;
};

} // namespace

TEST(HostAnswers, AwkwardInputsAndMomentsGetTheAnswersAUserExpects) {
    TempDir dir;
    auto file = [&](const std::string& name, const std::string& text) {
        EXPECT_TRUE(testsupport::WriteFile(dir.File(name), text));
        return dir.File(name);
    };
    // The sample's disc with the Home button menu's resources beside it.
    const std::string menuDisc = dir.File("menu disc");
    ASSERT_EQ(system(("cp -r '" KELVO_SAMPLE_DISC "' '" + menuDisc + "' && mkdir -p '" + menuDisc +
                      "/hbm/HomeButton2'")
                         .c_str()),
              0);
    for (const char* name : {"homeBtn_ENG.arc", "SpeakerSe.arc", "home.csv", "config.txt", "HomeButtonSe.arc"})
        file("menu disc/hbm/HomeButton2/" + std::string(name), "menu resource");
    const std::string example = ReadmeHomeMenuExample();
    ASSERT_NE(example.find("console  home-menu system-menu"), std::string::npos) << example;

    const std::string input = file("input.txt", "0s 0 connect\n");
    const std::string pipe = dir.File("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string drive = "could not be read: the disc drive failed to read it (an error of the drive, not "
                              "of the file's bytes); ";

    std::vector<PlayerRun> runs = {
        {"an output given the input file's path",
         {"--input", input, "--rumble-out", input, "--frames", "5"},
         [&](const ProcessResult& r) {
             EXPECT_EQ(r.exitCode, SDK_EXIT_USAGE);
             EXPECT_EQ(r.err, "kelvo-player: the rumble file '" + input + "' is the input file as well; each file "
                              "the run writes needs a file of its own, apart from the input file\n");
             std::string bytes;
             EXPECT_TRUE(testsupport::ReadFile(input, &bytes));
             EXPECT_EQ(bytes, "0s 0 connect\n");
         }},
        {"two outputs given one path",
         {"--audio-out", dir.File("both"), "--rumble-out", dir.Path() + "/./both", "--check"},
         [&](const ProcessResult& r) {
             EXPECT_EQ(r.exitCode, SDK_EXIT_USAGE);
             EXPECT_EQ(r.err, "kelvo-player: the rumble file '" + dir.Path() + "/./both" +
                                  "' is the audio file as well; each file the run writes needs a file of its own, "
                                  "apart from the input file\n");
         }},
        {"two outputs into the null device",
         {"--audio-out", "/dev/null", "--rumble-out", "/dev/null", "--check"},
         [](const ProcessResult& r) {
             EXPECT_EQ(r.exitCode, 0) << r.err;
         }},
        // The pipe's one line powers the console off: the run heard it.
        {"an input file that is a pipe",
         {"--input", pipe, "--state", SkipReminderState(dir, "s1"), "--frames", "60", "--nand", dir.File("n1")},
         [](const ProcessResult& r) {
             EXPECT_EQ(r.exitCode, SDK_EXIT_SHUTDOWN) << r.err;
         }},
        {"a read error of the start-up configuration",
         {"--input", file("cfg.txt", "0s disc read-error /kelvo/startup.cfg\n"), "--state",
          SkipReminderState(dir, "s2"), "--frames", "10", "--nand", dir.File("n2")},
         [&](const ProcessResult& r) {
             EXPECT_EQ(r.exitCode, 0) << r.err;
             ExpectInOrder(r.err, {"sdk: input: the read of /kelvo/startup.cfg fails as the input file asks",
                                   "hint: the disc folder's kelvo/startup.cfg " + drive + "every setting keeps "
                                   "its default (by default no level's resource bundles are loaded and no "
                                   "loading screen is drawn)\n",
                                   "kelvo/startup.cfg loads a level's resource bundles, and it could not be "
                                   "read, so no line of it loads them (the line \"bundle=0,F\" loads"});
             EXPECT_EQ(Count(r.err, "has no \"bundle=\" line"), 0) << r.err;
         }},
        {"a read error of mainData",
         {"--input", file("main.txt", "0s disc read-error /kelvo/Data/mainData\n"), "--state",
          SkipReminderState(dir, "s3"), "--frames", "10", "--nand", dir.File("n3")},
         [&](const ProcessResult& r) {
             EXPECT_EQ(r.exitCode, SDK_EXIT_FATAL) << r.err;
             EXPECT_EQ(Count(r.err, "hint: the disc folder's kelvo/Data/mainData " + drive), 1) << r.err;
             EXPECT_EQ(Count(r.err, "cut short or damaged"), 0) << r.err;
         }},
        // The movie is read by the movie player itself; the read error reaches it all the same.
        {"a read error of the movie while it plays",
         {"--input", file("movie.txt", "0s 0 connect\n0.5s 0 1 2 plus\n0.7s 0 none\n1s disc read-error "
                                       "/kelvo/Data/SampleMovie\n"),
          "--state", SkipReminderState(dir, "s4"), "--frames", "150", "--nand", dir.File("n4")},
         [](const ProcessResult& r) {
             EXPECT_EQ(r.exitCode, 0) << r.err;
             ExpectInOrder(r.err, {"Sample media: movie started",
                                   "sdk: input: the read of /kelvo/Data/SampleMovie fails as the input file asks",
                                   "Sample media: movie playing False"});
         }},
        // HOME opens the menu on the disc-error screen; the reset button fades it and resets.
        {"the reset button while the Home button menu is open",
         {"--disc", menuDisc, "--input",
          file("menu reset.txt", "0s 0 connect\n0.5s disc eject\n0.8s 0 home\n0.9s 0 none\n1.2s console reset\n"
                                 "1.4s disc insert\n"),
          "--state", SkipReminderState(dir, "s5"), "--frames", "200", "--nand", dir.File("n5")},
         [](const ProcessResult& r) {
             EXPECT_EQ(r.exitCode, SDK_EXIT_RESTART) << r.err;
             ExpectInOrder(r.err, {"HBM: the Home button menu opens",
                                   "HBM: the Home button menu fades to black for the console's reset button",
                                   "HBM: the Home button menu closes: its choice is the reset\n",
                                   "; ended by a restart; exit code 20;"});
         }},
        {"the README's Home button menu example",
         {"--disc", menuDisc, "--input", file("menu example.txt", example), "--frames", "400", "--nand",
          dir.File("n6")},
         [](const ProcessResult& r) {
             EXPECT_EQ(r.exitCode, SDK_EXIT_RETURN_TO_MENU) << r.err;
             ExpectInOrder(r.err, {"HBM: the Home button menu opens",
                                   "HBM: the Home button menu closes: its choice is the return to the system menu",
                                   "; ended by a return to the system menu; exit code 21;"});
         }},
    };

    // The pipe's writer: the player's check reads the one line; any later opening of the pipe
    // (a second read) finds it empty rather than waiting for a writer.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        const int fd = open(pipe.c_str(), O_WRONLY);
        const std::string text = "0s 0 connect\nf10 console power\n";
        EXPECT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
        close(fd);
        while (!done) {
            const int again = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (again >= 0)
                close(again);
            usleep(20000);
        }
    });
    std::vector<ProcessResult> results(runs.size());
    for (size_t first = 0; first < runs.size(); first += 4) {
        std::vector<std::future<ProcessResult>> started;
        for (size_t i = first; i < runs.size() && i < first + 4; ++i)
            started.push_back(std::async(std::launch::async, [&runs, i] {
                return testsupport::RunProcess(KELVO_PLAYER_PATH, runs[i].args);
            }));
        for (size_t i = 0; i < started.size(); ++i)
            results[first + i] = started[i].get();
    }
    done = true;
    writer.join();
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(runs[i].what);
        runs[i].check(results[i]);
    }
}
