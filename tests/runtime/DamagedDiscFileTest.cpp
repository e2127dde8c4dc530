// The player on discs with one file cut short or damaged: each such file gets the host's line
// naming it and what is wrong, before what the engine does about it (which is unchanged: the
// game goes on without the file's objects, or ends on the fatal error screen), and --check
// refuses a damaged strap picture or start-up configuration, which a run reads first.
#include "KeeperGame.h"
#include "support/DiscBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sdk/sdkctl.h>

#include <unistd.h>

#include <functional>
#include <future>
#include <string>
#include <vector>

namespace {

using keepergame::kAssembly;

// The Keeper game (its script asset in the first level's shared assets), the strap reminder's
// pictures, and a start-up configuration that names the first level's texture bundle.
bool WriteGame(testsupport::DiscBuilder& disc) {
    return keepergame::WriteKeeperGame(disc, "sharedassets0.assets") && disc.AddStrapReminder() &&
           disc.WriteStartupConfig("bundle=0,1\n") && disc.WriteFile("kelvo/Data/mainData-Texture.kres", "bundle");
}

bool Cut(const testsupport::DiscBuilder& disc, const std::string& file, long size) {
    return truncate(disc.HostPath(file).c_str(), size) == 0;
}

long SizeOf(const testsupport::DiscBuilder& disc, const std::string& file) {
    std::string bytes;
    return testsupport::ReadFile(disc.HostPath(file), &bytes) ? long(bytes.size()) : -1;
}

// Bytes of no text: a fixed run of a small generator's output.
std::string RandomBytes(size_t count) {
    std::string bytes(count, '\0');
    unsigned state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    return bytes;
}

const std::string kNotSerialized = " could not be read: it is not a serialized file the player reads (cut "
                                   "short or damaged); the objects it holds are not loaded, and what "
                                   "refers to them is left empty\n";

struct Case {
    const char* what;
    std::function<bool(testsupport::DiscBuilder&)> damage;
    bool showStrap; // a cold start, which shows the wrist-strap reminder
    int exitCode;
    std::string line;   // the host's line
    std::string after;  // what follows it in the log (empty: nothing checked)
    std::string absent; // what the log must not hold
};

struct PlayerRun {
    testsupport::TempDir dir;
    std::string state = dir.File("state");
    std::string disc = dir.File("disc");
};

} // namespace

TEST(DamagedDiscFiles, EachGetsALineNamingItThenWhatTheEngineDoes) {
    const std::string refused = "KELVO FATAL: Failed to load strap reminder data";
    const std::vector<Case> cases = {
        // The fixture itself is sound: no line, and the script loads the next level.
        {"nothing damaged", [](testsupport::DiscBuilder&) { return true; }, false, 0, "",
         "Keeper: level 1 loaded after update 3", "hint:"},
        {"shared assets cut to 100 bytes",
         [](testsupport::DiscBuilder& d) { return Cut(d, "kelvo/Data/sharedassets0.assets", 100); }, false, 0,
         "hint: the disc folder's kelvo/Data/sharedassets0.assets" + kNotSerialized, "", "Keeper: update"},
        {"shared assets one byte short",
         [](testsupport::DiscBuilder& d) {
             return Cut(d, "kelvo/Data/sharedassets0.assets", SizeOf(d, "kelvo/Data/sharedassets0.assets") - 1);
         },
         false, 0, "hint: the disc folder's kelvo/Data/sharedassets0.assets" + kNotSerialized, "", "Keeper: update"},
        {"next level's file overwritten with text",
         [](testsupport::DiscBuilder& d) { return d.WriteFile("kelvo/Data/level0", std::string(5000, 'x')); },
         false, 0, "hint: the disc folder's kelvo/Data/level0" + kNotSerialized, "", ""},
        {"first level's bundle empty",
         [](testsupport::DiscBuilder& d) { return d.WriteFile("kelvo/Data/mainData-Texture.kres", ""); }, false, 0,
         "hint: the disc folder's kelvo/Data/mainData-Texture.kres could not be read: it is empty (cut short); "
         "the objects whose data lies there go without it\n",
         "", ""},
        {"start-up configuration of random bytes",
         [](testsupport::DiscBuilder& d) { return d.WriteStartupConfig(RandomBytes(512)); }, false, 0,
         "hint: the disc folder's kelvo/startup.cfg could not be read: it is not a text file (byte ", "", ""},
        {"strap picture cut short",
         [](testsupport::DiscBuilder& d) { return Cut(d, "strap/4_3_1.tpl", SizeOf(d, "strap/4_3_1.tpl") / 2); },
         true, 10,
         "hint: the disc folder's strap/4_3_1.tpl could not be read: it is not a texture-palette file the player "
         "reads (cut short or damaged); the wrist-strap reminder cannot be shown, and the player stops on the "
         "fatal error screen\n",
         refused, ""},
        {"strap picture missing", [](testsupport::DiscBuilder& d) { return d.Remove("strap/4_3_1.tpl"); }, true, 10,
         "hint: the disc folder has no strap/4_3_1.tpl, the wrist-strap reminder's picture for the console's "
         "aspect ratio and language\n",
         refused, ""},
        {"game assembly cut short",
         [](testsupport::DiscBuilder& d) {
             std::string bytes;
             const std::string path = d.HostPath(std::string("kelvo/Data/") + kAssembly);
             return testsupport::ReadFile(path, &bytes) &&
                    testsupport::WriteFile(path, bytes.substr(0, bytes.find("BSJB") + 200));
         },
         false, 0,
         "hint: the disc folder's kelvo/Data/KeeperScripts.dll could not be read: it is not an assembly the "
         "script runtime loads (cut short or damaged); the scripts it holds do not run, and the game goes on "
         "without them\n",
         "", "Couldn't load the script"},
    };

    // The discs are written one by one, the players run side by side: each is a whole start
    // under the emulator.
    std::vector<PlayerRun> runs(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        testsupport::DiscBuilder disc(runs[i].disc);
        ASSERT_TRUE(WriteGame(disc)) << cases[i].what;
        ASSERT_TRUE(cases[i].damage(disc)) << cases[i].what;
        ASSERT_TRUE(sdkctl_write_state_file(runs[i].state.c_str(), 0xC0000000u, 0, nullptr, 0));
    }
    std::vector<std::future<testsupport::ProcessResult>> results;
    for (size_t i = 0; i < cases.size(); ++i) {
        std::vector<std::string> args = {"--disc", runs[i].disc, "--frames", "10"};
        if (!cases[i].showStrap)
            args.insert(args.end(), {"--state", runs[i].state});
        results.push_back(std::async(std::launch::async,
                                     [args] { return testsupport::RunProcess(KELVO_PLAYER_PATH, args); }));
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const testsupport::ProcessResult r = results[i].get();
        SCOPED_TRACE(c.what);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        size_t at = 0;
        if (!c.line.empty()) {
            at = r.err.find(c.line);
            EXPECT_NE(at, std::string::npos) << r.err;
            // Once, however often the engine comes back to the file.
            EXPECT_EQ(r.err.find(c.line, at == std::string::npos ? 0 : at + 1), std::string::npos) << r.err;
        }
        if (!c.after.empty()) {
            EXPECT_NE(r.err.find(c.after, at == std::string::npos ? 0 : at), std::string::npos) << r.err;
        }
        if (!c.absent.empty()) {
            EXPECT_EQ(r.err.find(c.absent), std::string::npos) << r.err;
        }
    }
}

// --check reads the strap pictures and the start-up configuration as a run would.
TEST(DamagedDiscFiles, CheckRefusesADamagedStrapPictureOrConfiguration) {
    const struct {
        const char* what;
        std::function<bool(testsupport::DiscBuilder&)> damage;
        std::string line; // after "kelvo-player: the disc folder 'DISC' "; empty: the disc is good
    } cases[] = {
        {"whole", [](testsupport::DiscBuilder&) { return true; }, ""},
        {"wide strap picture cut short",
         [](testsupport::DiscBuilder& d) { return Cut(d, "strap/16_9_1.tpl", SizeOf(d, "strap/16_9_1.tpl") - 40); },
         "has a damaged strap/16_9_1.tpl: it is not a texture-palette file the player reads (cut short or "
         "damaged); a run whose console settings choose this wrist-strap reminder picture stops on the fatal "
         "error screen\n"},
        {"strap picture empty", [](testsupport::DiscBuilder& d) { return Cut(d, "strap/4_3_1.tpl", 0); },
         "has a damaged strap/4_3_1.tpl: it is empty (cut short); a run whose console settings choose this "
         "wrist-strap reminder picture stops on the fatal error screen\n"},
        {"configuration with a NUL byte",
         [](testsupport::DiscBuilder& d) { return d.WriteStartupConfig(std::string("moviemem=1\n\0x", 13)); },
         "has a damaged kelvo/startup.cfg: it is not a text file (byte 11 is 0x00); a run reads its lines as "
         "far as they make sense, and every setting no line gives keeps its default\n"},
        {"configuration with CR LF line ends and tabs",
         [](testsupport::DiscBuilder& d) { return d.WriteStartupConfig("moviemem=1\r\n#\tnote\r\n"); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        testsupport::DiscBuilder disc(dir.File("disc"));
        ASSERT_TRUE(WriteGame(disc));
        ASSERT_TRUE(c.damage(disc));
        const testsupport::ProcessResult r = testsupport::RunProcess(KELVO_PLAYER_PATH, {"--check", "--disc", disc.Root()});
        if (c.line.empty()) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.err, "kelvo-player: the options and outputs are good\n");
        } else {
            EXPECT_EQ(r.exitCode, SDK_EXIT_USAGE) << r.err;
            EXPECT_EQ(r.err, "kelvo-player: the disc folder '" + disc.Root() + "' " + c.line);
        }
    }
}
