// The player program on generated discs: each start-up failure ends on the fatal screen with
// its own message.
#include "support/DiscBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

const int kFatalExit = 10;
const int kTimeoutSeconds = 60;

testsupport::ProcessResult RunPlayer(const testsupport::DiscBuilder& disc) {
    return testsupport::RunProcess(KELVO_PLAYER_PATH, {"--disc", disc.Root(), "--frames", "3"},
                                   kTimeoutSeconds);
}

void ExpectFatal(const testsupport::ProcessResult& r, const std::string& message) {
    EXPECT_EQ(r.exitCode, kFatalExit) << r.err;
    EXPECT_NE(r.err.find("KELVO FATAL: " + message), std::string::npos) << r.err;
}

TEST(PlayerProcess, NoDataFolder) {
    testsupport::TempDir dir;
    testsupport::DiscBuilder disc(dir.Path());
    ASSERT_TRUE(disc.Remove("kelvo/Data"));
    ExpectFatal(RunPlayer(disc), "There should be 'Data' folder next to the executable");
}

TEST(PlayerProcess, RuntimeStartsThenNoMainData) {
    testsupport::TempDir dir;
    testsupport::DiscBuilder disc(dir.Path());
    ASSERT_TRUE(disc.AddRuntimeFiles());
    ExpectFatal(RunPlayer(disc), "Failed to initialize player (no graphics)");
}

TEST(PlayerProcess, MissingRuntimeFilesStopTheRuntime) {
    for (const char* missing : {"kelvo/Data/KelvoDomainLoad.exe", "kelvo/Data/mono/4.5/mscorlib.dll"}) {
        SCOPED_TRACE(missing);
        testsupport::TempDir dir;
        testsupport::DiscBuilder disc(dir.Path());
        ASSERT_TRUE(disc.AddRuntimeFiles());
        ASSERT_TRUE(disc.Remove(missing));
        ExpectFatal(RunPlayer(disc), "Failed to initialize Mono");
    }
}

TEST(PlayerProcess, OddConfigurationFileIsReadWithoutHarm) {
    const std::string overlong(200000, 'k');
    // Unknown keys, keys without values, lines without "=", CR LF line ends, values out of
    // range, overlong lines and bytes of every kind, in one file.
    const std::string config = "unknown=1\nmoviemem\ncontrollers=\nlsfile=\nbundle=\n=\n#\n" +
                               overlong + "=" + overlong + "\nlsx=" + overlong + "\n" +
                               "moviemem=99999999999\r\nbundle=2147483647,1\r\nbundle=-5,FFFF\r\n" +
                               std::string("\0\0=\0\n\xff\xfe=\x01\n", 10) + "lsfile=\"" + overlong;
    testsupport::TempDir dir;
    testsupport::DiscBuilder disc(dir.Path());
    ASSERT_TRUE(disc.AddRuntimeFiles());
    ASSERT_TRUE(disc.WriteStartupConfig(config));
    // Start-up reads the file and goes on to the engine, which finds no settings.
    ExpectFatal(RunPlayer(disc), "Failed to initialize player (no graphics)");
}

int CountFrames(const std::string& folder) {
    int count = 0;
    for (int i = 0; i < 1000; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "/frame_%06d.png", i);
        std::string bytes;
        if (!testsupport::ReadFile(folder + name, &bytes))
            break;
        ++count;
    }
    return count;
}

TEST(PlayerProcess, MinimalGameRunsItsFrames) {
    testsupport::TempDir dir;
    testsupport::TempDir frames;
    testsupport::DiscBuilder disc(dir.Path());
    ASSERT_TRUE(disc.AddMinimalGame());
    testsupport::ProcessResult r = testsupport::RunProcess(
        KELVO_PLAYER_PATH, {"--disc", disc.Root(), "--frames", "3", "--frames-out", frames.Path()},
        kTimeoutSeconds);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(CountFrames(frames.Path()), 3);
}

// More frames than the video output keeps: none of them may cost console memory.
TEST(PlayerProcess, SampleGamePlaysWithoutADiscOption) {
    testsupport::ProcessResult r =
        testsupport::RunProcess(KELVO_PLAYER_PATH, {"--frames", "80"}, kTimeoutSeconds);
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

} // namespace
