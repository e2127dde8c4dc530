// What a user is told when an input is injected or damaged, seen in the player's own runs: the
// README's example input leaves the wrist-strap reminder and every disc and flash line of it
// says when it acts; a start-up configuration cut short or without its bundle line names what is
// lost; a disc read error names its file; a full folder is refused at start-up; a second Ctrl-C
// leaves no temporary frame file; a damaged default-resources file logs its failures once, with a
// count at the end; a damaged flash status file is named and made again; "none" with other words
// is refused as standing alone. The runs go side by side, four at a time.
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sdk/sdkctl.h>

#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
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

int Lines(const std::string& text) { return Count(text, "\n"); }

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// A copy of a folder tree of plain files (the sample's disc).
bool CopyTree(const std::string& from, const std::string& to) {
    if (mkdir(to.c_str(), 0777) != 0)
        return false;
    for (const std::string& name : Entries(from)) {
        const std::string a = from + "/" + name, b = to + "/" + name;
        struct stat st;
        if (stat(a.c_str(), &st) != 0)
            return false;
        if (S_ISDIR(st.st_mode)) {
            if (!CopyTree(a, b))
                return false;
        } else {
            std::string bytes;
            if (!testsupport::ReadFile(a, &bytes) || !testsupport::WriteFile(b, bytes))
                return false;
        }
    }
    return true;
}

// The README's example input: the indented block after "--input FILE` scripts".
std::string ReadmeExampleInput() {
    std::ifstream in(KELVO_SOURCE_DIR "/README.md");
    std::stringstream s;
    s << in.rdbuf();
    const std::string readme = s.str();
    const size_t section = readme.find("## Remote input file");
    const size_t block = readme.find("\n    # when", section);
    if (section == std::string::npos || block == std::string::npos)
        return "";
    std::string input;
    std::istringstream lines(readme.substr(block + 1));
    std::string line;
    while (std::getline(lines, line) && line.rfind("    ", 0) == 0)
        input += line.substr(4) + "\n";
    return input;
}

// A small memory folder with no free byte left (a full disc); empty when this host does not let
// the test mount one (mounting takes root). Unmounted when it goes.
struct FullFolder {
    TempDir base;
    std::string path;
    explicit FullFolder() {
        const std::string at = base.File("full");
        if (mkdir(at.c_str(), 0777) != 0 || mount("tmpfs", at.c_str(), "tmpfs", 0, "size=8k") != 0)
            return;
        path = at;
        // Fill it: the last write is cut short when the folder is full.
        std::ofstream fill(at + "/filler", std::ios::binary);
        const std::string page(4096, 'x');
        for (int i = 0; i < 4 && fill; ++i)
            fill << page << std::flush;
    }
    ~FullFolder() {
        if (!path.empty())
            umount2(path.c_str(), MNT_DETACH);
    }
};

struct PlayerRun {
    std::string what;
    std::vector<std::string> args;
    std::vector<std::string> environment;
    std::function<void(const ProcessResult&)> check;
};

ProcessResult Start(const PlayerRun& run) {
    return run.environment.empty()
               ? testsupport::RunProcess(KELVO_PLAYER_PATH, run.args)
               : testsupport::RunProcessWithEnvironment(KELVO_PLAYER_PATH, run.args, run.environment);
}

// A start after the system restarted the program with both top bits of the reset code set:
// the reminder is not shown.
std::string SkipReminderState(const TempDir& dir, const std::string& name) {
    const std::string path = dir.File(name);
    sdkctl_write_state_file(path.c_str(), 0xC0000000u, 0, nullptr, 0);
    return path;
}

} // namespace

TEST(HostMessages, EachInjectedOrDamagedInputSaysWhatHappens) {
    TempDir dir;
    const std::string sample = KELVO_SAMPLE_DISC;
    auto disc = [&](const std::string& name, const std::function<bool(const std::string&)>& damage) {
        const std::string root = dir.File(name);
        EXPECT_TRUE(CopyTree(sample, root) && damage(root)) << name;
        return root;
    };
    auto file = [&](const std::string& name, const std::string& text) {
        EXPECT_TRUE(testsupport::WriteFile(dir.File(name), text));
        return dir.File(name);
    };
    const std::string notes = "/kelvo/Data/sample-notes.txt";

    // The README's example, as written: it leaves the reminder, each disc and flash line acts.
    const std::string example = ReadmeExampleInput();
    ASSERT_NE(example.find("console  reset"), std::string::npos) << example;
    // A start-up configuration cut short loses its bundle line (and so the level's bundles), one
    // without its bundle line likewise: each is named with the line that loads them.
    const std::string cut = disc("cut disc", [](const std::string& d) {
        return testsupport::WriteFile(d + "/kelvo/startup.cfg", "# The");
    });
    const std::string noBundles = disc("no bundles disc", [](const std::string& d) {
        return testsupport::WriteFile(d + "/kelvo/startup.cfg", "# settings\ncontrollers=F\nmoviemem=61\n");
    });
    const std::string damaged = disc("damaged resources disc", [](const std::string& d) {
        return truncate((d + "/kelvo/Data/kelvo default resources").c_str(), 1000) == 0;
    });
    const std::string bundleHint = "\"bundle=0,F\" loads the 4 bundles the level has on the disc); the "
                                   "objects go without their data\n";
    // A flash folder whose save directory's status file is garbage, beside a save of run 5.
    const std::string flash = dir.File("garbage flash");
    const std::string home = flash + "/title/00010000/4b4c564f/data";
    ASSERT_EQ(system(("mkdir -p '" + home + "'").c_str()), 0);
    std::string garbage(300, '\0');
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>(i * 37 + 11);
    ASSERT_TRUE(testsupport::WriteFile(home + "/.kelvo-nand-status", garbage));
    ASSERT_TRUE(testsupport::WriteFile(home + "/sample.sav", std::string("5") + std::string(31, '\0')));

    std::vector<PlayerRun> runs = {
        {"the README's example input",
         {"--input", file("example.txt", example), "--frames", "400", "--nand", dir.File("n1"), "--frames-out",
          dir.File("example frames")},
         {},
         [&](const ProcessResult& r) {
             EXPECT_EQ(r.exitCode, SDK_EXIT_RESTART) << r.err;
             for (const std::string line :
                  {"sdk: input: the flash's write of /title/00010000/4b4c564f/data/sample.sav fails as the "
                   "input file asks: it answers fatal-error (-128)\n",
                   "Sample save: failed: writing sample.sav answered -128", "Sample remote: buttons b",
                   "Sample remote: pointer 0.25 -0.50", "Sample nunchuk: stick 0.00 1.00",
                   "Sample remote: B pressed; the remote rumbles", "Sample classic: buttons 2064 left stick 0.50",
                   "sdk: input: the disc is taken out: the drive reports no disc until the disc is put back\n",
                   "sdk: input: the disc is put back in\n", "Sample console: the reset button; restarting"})
                 EXPECT_EQ(Count(r.err, line), 1) << line << "\n" << r.err;
             EXPECT_EQ(Count(r.err, "was still up"), 0) << r.err;
         }},
        // Without a press the run ends on the reminder, and its summary says from when a press counts.
        {"a run that ends on the reminder",
         {"--frames", "150", "--nand", dir.File("n2")},
         {},
         [](const ProcessResult& r) {
             EXPECT_EQ(r.exitCode, 0) << r.err;
             EXPECT_NE(r.err.find("; exit code 0; virtual time 2.502 s; the wrist-strap reminder was still up (a "
                                  "press of a remote's button other than HOME ends it from virtual time 1.517 s on)\n"),
                       std::string::npos)
                 << r.err;
         }},
        {"a start-up configuration cut short",
         {"--disc", cut, "--state", SkipReminderState(dir, "s3"), "--frames", "10", "--nand", dir.File("n3")},
         {},
         [&](const ProcessResult& r) {
             EXPECT_EQ(r.exitCode, 0) << r.err;
             EXPECT_EQ(Count(r.err, "hint: the disc folder's kelvo/startup.cfg could not be read: it ends inside a "
                                    "line (its last line, \"# The\", has no line end: cut short?); its lines are "
                                    "read as far as they make sense"),
                       1)
                 << r.err;
             EXPECT_EQ(Count(r.err, bundleHint), 1) << r.err;
         }},
        {"a start-up configuration without its bundle line",
         {"--disc", noBundles, "--state", SkipReminderState(dir, "s4"), "--frames", "10", "--nand", dir.File("n4")},
         {},
         [&](const ProcessResult& r) {
             EXPECT_EQ(r.exitCode, 0) << r.err;
             EXPECT_EQ(Count(r.err, "kelvo/startup.cfg could not be read"), 0) << r.err;
             const size_t hint = r.err.find("hint: the disc folder's kelvo/Data/mainData-");
             EXPECT_NE(hint, std::string::npos) << r.err;
             EXPECT_NE(r.err.find(" is not loaded, though objects of level 0 keep their data in it: "
                                  "kelvo/startup.cfg loads a level's resource bundles, and it has no "
                                  "\"bundle=\" line for level 0 (the line " + bundleHint),
                       std::string::npos)
                 << r.err;
             EXPECT_EQ(Count(r.err, bundleHint), 1) << r.err;
             // Before the engine's own line about the data.
             EXPECT_LT(hint, r.err.find("is not in a loaded resource bundle")) << r.err;
         }},
        {"a disc read error of a file",
         {"--input", file("read-error.txt", "0s disc read-error " + notes + "\n"), "--state",
          SkipReminderState(dir, "s5"), "--frames", "40", "--nand", dir.File("n5")},
         {},
         [&](const ProcessResult& r) {
             EXPECT_EQ(r.exitCode, 0) << r.err;
             EXPECT_EQ(Count(r.err, "sdk: input: the read of " + notes + " fails as the input file asks: it "
                                    "completes with the drive's fatal error (-1)\n"),
                       1)
                 << r.err;
             EXPECT_NE(r.err.find("Sample disc file: failed: reading sample-notes.txt ended in state -1"),
                       std::string::npos)
                 << r.err;
             // The sample goes on with its save and banner.
             EXPECT_NE(r.err.find("Sample save: run 1"), std::string::npos) << r.err;
             EXPECT_NE(r.err.find("Sample banner: "), std::string::npos) << r.err;
         }},
        {"a disc read error of any file",
         {"--input", file("any-read-error.txt", "0s disc read-error\n"), "--state", SkipReminderState(dir, "s6"),
          "--frames", "10", "--nand", dir.File("n6")},
         {},
         [](const ProcessResult& r) {
             EXPECT_EQ(r.exitCode, 0) << r.err;
             const size_t at = r.err.find("sdk: input: the read of /kelvo/");
             EXPECT_NE(at, std::string::npos) << r.err;
             EXPECT_NE(r.err.find(" fails as the input file asks: it completes with the drive's fatal error "
                                  "(-1)\n",
                                  at),
                       std::string::npos)
                 << r.err;
             EXPECT_EQ(Count(r.err, "sdk: input: "), 1) << r.err;
         }},
        {"a second Ctrl-C in the frame loop",
         {"--state", SkipReminderState(dir, "s7"), "--frames-out", dir.File("interrupted frames"), "--nand",
          dir.File("n7")},
         {"KELVO_TEST_INTERRUPT_AT=700", "KELVO_TEST_INTERRUPTS=2"},
         [&](const ProcessResult& r) {
             EXPECT_EQ(r.exitCode, SDK_EXIT_INTERRUPTED) << r.err;
             EXPECT_NE(r.err.find("sdk: interrupted again: the run ends at once\n"), std::string::npos) << r.err;
             for (const std::string& name : Entries(dir.File("interrupted frames")))
                 EXPECT_EQ(name.find(".part"), std::string::npos) << name;
         }},
        {"a damaged default-resources file",
         {"--disc", damaged, "--state", SkipReminderState(dir, "s8"), "--frames", "60", "--nand", dir.File("n8")},
         {},
         [](const ProcessResult& r) {
             EXPECT_EQ(r.exitCode, 0) << r.err;
             const std::string font = "The resource Arial Rounded Bold.ttf could not be loaded from the resource file!";
             EXPECT_EQ(Count(r.err, font + " (Filename: "), 1) << r.err;
             EXPECT_EQ(Count(r.err, "Couldn't load default font! (Filename: "), 1) << r.err;
             EXPECT_NE(r.err.find("sdk: the line \"" + font + "\" came "), std::string::npos) << r.err;
             EXPECT_NE(r.err.find("sdk: the line \"Couldn't load default font!\" came "), std::string::npos) << r.err;
             // The run's lines stay few: the sample's own and the host's.
             EXPECT_LT(Lines(r.err), 60) << r.err;
         }},
        {"a flash status file of garbage",
         {"--state", SkipReminderState(dir, "s9"), "--frames", "40", "--nand", flash},
         {},
         [&](const ProcessResult& r) {
             EXPECT_EQ(r.exitCode, 0) << r.err;
             EXPECT_EQ(Count(r.err, "NAND: the status file " + home + "/.kelvo-nand-status is damaged ("), 1) << r.err;
             EXPECT_NE(r.err.find("); it is made again from the folder: 0 entries keep their records, 1 get the "
                                  "default status\n"),
                       std::string::npos)
                 << r.err;
             EXPECT_NE(r.err.find("Sample save: run 6"), std::string::npos) << r.err;
             std::string status;
             ASSERT_TRUE(testsupport::ReadFile(home + "/.kelvo-nand-status", &status));
             EXPECT_NE(status.find(" sample.sav\n"), std::string::npos) << status;
             EXPECT_NE(status.find(" banner.bin\n"), std::string::npos) << status;
         }},
        {"none with another word",
         {"--input", file("none.txt", "0s 0 connect\n1s 0 none a\n"), "--frames", "1"},
         {},
         [&](const ProcessResult& r) {
             EXPECT_EQ(r.exitCode, SDK_EXIT_USAGE) << r.err;
             EXPECT_EQ(r.err, "kelvo-player: " + dir.File("none.txt") +
                                  ":2: 'none' stands alone (\"none\" releases every button and centres every "
                                  "reading; a state that names some leaves the others released already)\n");
         }},
    };

    // A full folder for the rumble file (refused at start-up, by --check too, nothing left) and
    // for the flash (refused likewise), where this host lets the test mount one.
    FullFolder full;
    if (!full.path.empty()) {
        for (const char* check : {"--check", "--frames"}) {
            std::vector<std::string> args = {"--rumble-out", full.path + "/rumble.txt", "--nand", dir.File("n10")};
            if (std::string(check) == "--check")
                args.push_back(check);
            else
                args.insert(args.end(), {check, "5"});
            runs.push_back({std::string("a rumble file on a full folder, ") + check, args, {},
                            [&](const ProcessResult& r) {
                                EXPECT_EQ(r.exitCode, SDK_EXIT_USAGE) << r.err;
                                EXPECT_EQ(r.err, "kelvo-player: the rumble file's folder '" + full.path +
                                                     "' cannot be written: No space left on device\n");
                                EXPECT_EQ(Entries(full.path), std::vector<std::string>{"filler"});
                            }});
        }
    } else {
        std::printf("HostMessages: no memory folder could be mounted here; the full-folder cases are left out\n");
    }

    std::vector<ProcessResult> results(runs.size());
    for (size_t first = 0; first < runs.size(); first += 4) {
        std::vector<std::future<ProcessResult>> started;
        for (size_t i = first; i < runs.size() && i < first + 4; ++i)
            started.push_back(std::async(std::launch::async, Start, runs[i]));
        for (size_t i = 0; i < started.size(); ++i)
            results[first + i] = started[i].get();
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(runs[i].what);
        runs[i].check(results[i]);
    }
}

// --check reads the start-up configuration as a run does: one cut short is refused.
TEST(HostMessages, CheckRefusesAStartupConfigurationThatEndsInsideALine) {
    TempDir dir;
    const std::string disc = dir.File("disc");
    ASSERT_TRUE(CopyTree(KELVO_SAMPLE_DISC, disc));
    ASSERT_TRUE(testsupport::WriteFile(disc + "/kelvo/startup.cfg", "controllers=F\nbundle=0,F"));
    const ProcessResult r = testsupport::RunProcess(KELVO_PLAYER_PATH, {"--check", "--disc", disc});
    EXPECT_EQ(r.exitCode, SDK_EXIT_USAGE);
    EXPECT_EQ(r.err, "kelvo-player: the disc folder '" + disc +
                         "' has a damaged kelvo/startup.cfg: it ends inside a line (its last line, "
                         "\"bundle=0,F\", has no line end: cut short?); a run reads its lines as far as they "
                         "make sense, and every setting no line gives keeps its default (a whole file ends "
                         "its last line)\n");
}
