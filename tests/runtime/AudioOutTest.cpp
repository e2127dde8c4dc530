// The player's --audio-out file: a WAV of the mixed output from the mixer's start, with its
// sizes written on every way the run ends.
#include "platform/wii/PlayerPrefs.h"
#include "platform/wii/WiiMemory.h"
#include "support/DiscBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sdk/sdkctl.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {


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
         "--audio-out", wav});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_GE(WavSeconds(wav), (frames - 2) / 59.94);
}

// A start chain-loaded by a previous program that left a fade-in picture and its fade time in
// the preferences: the picture fades in over that time, frame by frame, before the fatal error.
std::string ChainLoadedStateFadingIn(const testsupport::TempDir& dir, const std::string& picture, int ms) {
    PlayerProperties prefs;
    prefs.SetInt("_osexec", 1);
    prefs.SetString("tex_0", picture);
    prefs.SetInt("fade_time", ms);
    std::vector<unsigned char> region(wii::SAVE_REGION_SIZE);
    EXPECT_TRUE(prefs.SaveToMemory(region.data(), region.size()));
    const std::string path = dir.File("state");
    EXPECT_TRUE(sdkctl_write_state_file(path.c_str(), 0x80000000u, 0x80900000u, region.data(),
                                        u32(region.size())));
    return path;
}

TEST(AudioOut, AFatalEndStillFinishesTheFile) {
    testsupport::TempDir dir, out;
    testsupport::DiscBuilder disc(dir.Path());
    ASSERT_TRUE(disc.AddRuntimeFiles()); // no "mainData": fatal after the runtime starts
    ASSERT_TRUE(disc.AddStrapReminder()); // a small picture at strap/4_3_1.tpl
    const std::string state = ChainLoadedStateFadingIn(out, "strap/4_3_1.tpl", 250);
    const std::string wav = out.File("sound.wav");
    testsupport::ProcessResult r = testsupport::RunProcess(
        KELVO_PLAYER_PATH, {"--disc", disc.Root(), "--state", state, "--audio-out", wav});
    ASSERT_EQ(r.exitCode, SDK_EXIT_FATAL) << r.err;
    EXPECT_NE(r.err.find("Failed to initialize player (no graphics)"), std::string::npos) << r.err;
    // The file holds what was mixed up to the fatal error (the fade's quarter of a second at
    // least), and its header's sizes, checked against the bytes, were written on the way out.
    EXPECT_GE(WavSeconds(wav), 0.24);
}

} // namespace
