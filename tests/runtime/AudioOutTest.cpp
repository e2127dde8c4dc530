// The player's --audio-out file: a WAV of the mixed output from the mixer's start, with its
// sizes written on every way the run ends.
#include "support/DiscBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sdk/sdkctl.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

const int kTimeoutSeconds = 60;

uint32_t LE32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}
uint32_t LE16(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8;
}

// Checks the header of a 32 kHz stereo 16-bit file whose sizes match its bytes; its seconds.
double WavSeconds(const std::string& path) {
    std::string b;
    EXPECT_TRUE(testsupport::ReadFile(path, &b)) << path;
    if (b.size() < 44)
        return -1;
    EXPECT_EQ(b.compare(0, 4, "RIFF"), 0);
    EXPECT_EQ(LE32(b, 4), b.size() - 8) << "RIFF size";
    EXPECT_EQ(b.compare(8, 8, "WAVEfmt "), 0);
    EXPECT_EQ(LE32(b, 16), 16u);
    EXPECT_EQ(LE16(b, 20), 1u) << "PCM";
    EXPECT_EQ(LE16(b, 22), 2u) << "channels";
    EXPECT_EQ(LE32(b, 24), 32000u);
    EXPECT_EQ(LE32(b, 28), 128000u);
    EXPECT_EQ(LE16(b, 32), 4u);
    EXPECT_EQ(LE16(b, 34), 16u);
    EXPECT_EQ(b.compare(36, 4, "data"), 0);
    EXPECT_EQ(LE32(b, 40), b.size() - 44) << "data size";
    EXPECT_EQ((b.size() - 44) % (96 * 4), 0u) << "whole audio frames";
    return double(b.size() - 44) / 128000.0;
}

class RestartState {
public:
    RestartState() { sdkctl_write_state_file(Path().c_str(), 0xC0000000u, 0, nullptr, 0); }
    std::string Path() const { return m_Dir.File("state"); }

private:
    testsupport::TempDir m_Dir;
};

TEST(AudioOut, ARunWritesTheMixAsItsFramesGo) {
    testsupport::TempDir dir, out;
    testsupport::DiscBuilder disc(dir.Path());
    ASSERT_TRUE(disc.AddMinimalGame());
    RestartState state;
    const int frames = 30;
    const std::string wav = out.File("sound.wav");
    testsupport::ProcessResult r = testsupport::RunProcess(
        KELVO_PLAYER_PATH,
        {"--disc", disc.Root(), "--state", state.Path(), "--frames", std::to_string(frames),
         "--audio-out", wav},
        kTimeoutSeconds);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_GE(WavSeconds(wav), (frames - 2) / 59.94);
}

TEST(AudioOut, AFatalEndStillFinishesTheFile) {
    testsupport::TempDir dir, out;
    testsupport::DiscBuilder disc(dir.Path());
    ASSERT_TRUE(disc.AddRuntimeFiles()); // no "mainData": fatal after the runtime starts
    RestartState state;
    const std::string wav = out.File("sound.wav");
    testsupport::ProcessResult r = testsupport::RunProcess(
        KELVO_PLAYER_PATH, {"--disc", disc.Root(), "--state", state.Path(), "--audio-out", wav},
        kTimeoutSeconds);
    ASSERT_EQ(r.exitCode, SDK_EXIT_FATAL) << r.err;
    EXPECT_GE(WavSeconds(wav), 0.0);
}

} // namespace
