// The console's buttons and the Home button menu as a user gives them in the input file, on a
// game whose script never answers the reset and power buttons itself (fixtures/Buttons.cs) and
// whose disc carries the menu's resources: the player restarts or powers off at once while
// allowResetShutdown is set and leaves the buttons to the game otherwise; HOME opens the menu
// the script shows, HOME closes it and each of the menu's choices ends the run with its exit
// code; a pattern of no bits stops the motor, as the rumble file shows.
#include "support/DiscBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sdk/sdkctl.h>

#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const kAssembly = "ButtonsScripts.dll";

// "mainData" with the global managers and the game object running the "Buttons" script, an
// empty level 0, and the Home button menu's resource files.
bool WriteButtonsGame(testsupport::DiscBuilder& disc) {
    if (!disc.AddScriptedGame(std::string(KELVO_BUTTONS_DIR) + "/" + kAssembly, "Buttons"))
        return false;
    for (const char* file : {"homeBtn_ENG.arc", "SpeakerSe.arc", "home.csv", "config.txt", "HomeButtonSe.arc"})
        if (!disc.WriteFile(std::string("hbm/HomeButton2/") + file, std::string("menu resource")))
            return false;
    return true;
}

// The rumble file's switches of channel 0, in order: (virtual time, on).
std::vector<std::pair<double, bool>> Switches(const std::string& path) {
    std::string text;
    std::vector<std::pair<double, bool>> switches;
    if (!testsupport::ReadFile(path, &text))
        return switches;
    const std::regex line("([0-9]+\\.[0-9]{6})s  0  (on|off)");
    std::istringstream lines(text);
    std::string l;
    while (std::getline(lines, l)) {
        std::smatch m;
        if (std::regex_match(l, m, line))
            switches.push_back({std::stod(m[1]), m[2] == "on"});
    }
    return switches;
}

TEST(ConsoleButtons, TheInputFilesButtonsAndMenuChoicesEndOrLeaveTheRun) {
    testsupport::TempDir discDir;
    testsupport::DiscBuilder disc(discDir.Path());
    ASSERT_TRUE(WriteButtonsGame(disc));
    const struct {
        const char* lines; // after "0s 0 connect"
        int exitCode;
        std::vector<const char*> said; // by the script or the stand-in, in this order
    } cases[] = {
        // The player's own answer, between two frames of a game that does not look.
        {"f30 console reset\n", SDK_EXIT_RESTART, {"; exit code 20;"}},
        {"f30 console power\n", SDK_EXIT_SHUTDOWN, {"; exit code 22;"}},
        // Left to the game: it sees both buttons, and the run goes on to its limit. 2 starts
        // the motor and stops it with a pattern of no bits. HOME opens the menu the script
        // shows, and a HOME tap one frame long closes it.
        {"f10 0 1 2\nf12 0 none\nf20 0 home\nf26 0 none\nf40 0 home\nf41 0 none\nf50 console reset\n"
         "f60 console power\n",
         0,
         {"Buttons: the console's buttons are left to the game", "Buttons: the Home button menu opens",
          "Buttons: the Home button menu closed with 0", "Buttons: the game sees the reset button",
          "Buttons: the game sees the power button", "; ended by the --frames limit; exit code 0;"}},
        // Each of the menu's choices.
        {"f20 0 home\nf26 0 none\nf40 console home-menu system-menu\n", SDK_EXIT_RETURN_TO_MENU,
         {"Buttons: the Home button menu opens", "; exit code 21;"}},
        {"f20 0 home\nf26 0 none\nf40 console home-menu reset\n", SDK_EXIT_RESTART,
         {"Buttons: the Home button menu opens", "; exit code 20;"}},
        {"f20 0 home\nf26 0 none\nf40 console home-menu manual\n", SDK_EXIT_MANUAL_VIEWER,
         {"Buttons: the Home button menu opens", "; exit code 24;"}},
        // Given before the menu opens, a choice waits for it.
        {"f10 console home-menu reset-close\nf20 0 home\nf26 0 none\n", SDK_EXIT_RESTART,
         {"Buttons: the Home button menu opens", "; exit code 20;"}},
    };
    const size_t n = sizeof(cases) / sizeof(cases[0]);
    std::vector<testsupport::TempDir> dirs(n);
    std::vector<std::vector<std::string>> runs;
    for (size_t i = 0; i < n; ++i) {
        const std::string input = dirs[i].File("input.txt");
        EXPECT_TRUE(testsupport::WriteFile(input, std::string("0s 0 connect\n") + cases[i].lines));
        const std::string state = dirs[i].File("state");
        // A start after a restart: no strap reminder.
        EXPECT_TRUE(sdkctl_write_state_file(state.c_str(), 0xC0000000u, 0, nullptr, 0));
        runs.push_back({"--disc", disc.Root(), "--state", state, "--input", input, "--frames", "75", "--nand",
                        dirs[i].File("nand"), "--rumble-out", dirs[i].File("rumble.txt")});
    }
    // Four at a time, side by side.
    std::vector<testsupport::ProcessResult> results(n);
    for (size_t first = 0; first < n; first += 4) {
        std::vector<std::future<testsupport::ProcessResult>> started;
        for (size_t i = first; i < n && i < first + 4; ++i)
            started.push_back(std::async(std::launch::async, [&runs, i] {
                return testsupport::RunProcess(KELVO_PLAYER_PATH, runs[i]);
            }));
        for (size_t i = 0; i < started.size(); ++i)
            results[first + i] = started[i].get();
    }
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(cases[i].lines);
        const testsupport::ProcessResult& r = results[i];
        const std::string tail = r.err.substr(r.err.size() > 20000 ? r.err.size() - 20000 : 0);
        EXPECT_EQ(r.exitCode, cases[i].exitCode) << tail;
        size_t at = 0;
        for (const char* said : cases[i].said) {
            const size_t found = r.err.find(said, at);
            EXPECT_NE(found, std::string::npos) << said << "\n" << tail;
            at = found == std::string::npos ? at : found;
        }
    }
    // The pattern of no bits: the motor on, and off again at the rumble player's next tick.
    const std::vector<std::pair<double, bool>> switches = Switches(dirs[2].File("rumble.txt"));
    ASSERT_EQ(switches.size(), 2u);
    EXPECT_TRUE(switches[0].second);
    EXPECT_FALSE(switches[1].second);
    EXPECT_GT(switches[1].first, switches[0].first);
    EXPECT_LE(switches[1].first - switches[0].first, 0.0101);
}

} // namespace
