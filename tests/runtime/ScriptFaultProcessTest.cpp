// The player on a disc whose game script overflows its stack on three frames: each overflow is
// logged as the script's exception and the game plays on.
#include "support/DiscBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sdk/sdkctl.h>

#include <string>
#include <vector>

namespace {

const char* const kAssembly = "RunawayScripts.dll";

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The least game with one game object carrying the script |className| ("Runaway" or "Spinner"):
// the script asset and the object in "mainData", the first level, its assembly listed at index 2
// of the script manager.
bool WriteRunawayGame(testsupport::DiscBuilder& disc, const std::string& className = "Runaway") {
    const std::string assembly = std::string(KELVO_RUNAWAY_DIR) + "/" + kAssembly;
    return disc.AddScriptedGame(assembly, className) &&
           disc.CopyFile(assembly + ".mdb", std::string("kelvo/Data/") + kAssembly + ".mdb");
}

// 120 frames: the run ends by its frame limit (exit code 0, every frame presented), with the
// three overflows logged and the script's next update run after each.
TEST(ScriptFaultProcess, AScriptThatOverflowsItsStackThreeTimesNeverStopsTheGame) {
    testsupport::TempDir dir;
    testsupport::DiscBuilder disc(dir.Path());
    ASSERT_TRUE(WriteRunawayGame(disc));
    testsupport::TempDir stateDir;
    const std::string state = stateDir.File("state");
    // A start after a restart: no strap reminder.
    ASSERT_TRUE(sdkctl_write_state_file(state.c_str(), 0xC0000000u, 0, nullptr, 0));
    const testsupport::ProcessResult r = testsupport::RunProcess(
        KELVO_PLAYER_PATH, {"--disc", disc.Root(), "--state", state, "--frames", "120"});
    EXPECT_EQ(r.exitCode, 0) << r.err.substr(r.err.size() > 20000 ? r.err.size() - 20000 : 0);
    EXPECT_EQ(Count(r.err, "StackOverflowException: The requested operation caused a stack overflow."), 3u);
    for (int update : {20, 50, 80}) {
        const std::string recursing = "Runaway: recursing at update " + std::to_string(update);
        const std::string went = "Runaway: went on at update " + std::to_string(update + 1);
        const size_t at = r.err.find(recursing);
        EXPECT_NE(at, std::string::npos) << recursing;
        EXPECT_NE(r.err.find(went, at), std::string::npos) << went;
    }
}

// A script that never returns holds the frame, so the first Ctrl-C cannot end the run at its
// end; the second ends the process at once, with the summary line and the state file, and the
// sound file still holds the sizes of what was mixed into it.
TEST(ScriptFaultProcess, ASecondCtrlCEndsAHungRunWithTheSoundFilesSizesTrue) {
    testsupport::TempDir dir, out;
    testsupport::DiscBuilder disc(dir.Path());
    ASSERT_TRUE(WriteRunawayGame(disc, "Spinner"));
    testsupport::TempDir stateDir;
    const std::string state = stateDir.File("state");
    ASSERT_TRUE(sdkctl_write_state_file(state.c_str(), 0xC0000000u, 0, nullptr, 0));
    const std::string wav = out.File("sound.wav");
    const std::string frames = out.File("frames");
    // The first Ctrl-C once the script has said it spins (its last line before the loop that
    // never ends), the second a second later.
    std::string bytes;
    const testsupport::ProcessResult r = testsupport::RunProcessAndInterruptOnError(
        KELVO_PLAYER_PATH, {"--disc", disc.Root(), "--state", state, "--audio-out", wav, "--frames-out", frames},
        [](const std::string& errorSoFar) {
            return errorSoFar.find("Spinner: spinning at update 30") != std::string::npos;
        },
        2);
    const std::string tail = r.err.substr(r.err.size() > 4000 ? r.err.size() - 4000 : 0);
    ASSERT_NE(r.err.find("Spinner: spinning at update 30"), std::string::npos) << tail;
    // The second one ended it, at once, with the summary line.
    EXPECT_EQ(r.exitCode, SDK_EXIT_INTERRUPTED) << tail;
    EXPECT_NE(r.err.find("\nsdk: interrupted again: the run ends at once\n"), std::string::npos)
        << "the first Ctrl-C ended a frame that never ends\n" << tail;
    EXPECT_NE(r.err.find("\nsdk: run summary: "), std::string::npos) << tail;
    // The state file is written: a cold start's, where the restart's was.
    ASSERT_TRUE(testsupport::ReadFile(state, &bytes));
    EXPECT_EQ(bytes, std::string("KSTATE01") + std::string(16, '\0'));
    ASSERT_TRUE(testsupport::ReadFile(wav, &bytes));
    ASSERT_GT(bytes.size(), 44u);
    auto u32At = [&](size_t at) {
        return UInt32(UInt8(bytes[at])) | UInt32(UInt8(bytes[at + 1])) << 8 | UInt32(UInt8(bytes[at + 2])) << 16 |
               UInt32(UInt8(bytes[at + 3])) << 24;
    };
    EXPECT_EQ(u32At(4), bytes.size() - 8) << tail;
    EXPECT_EQ(u32At(40), bytes.size() - 44);
}

} // namespace
