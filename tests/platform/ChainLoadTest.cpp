/*
 * Checks that preferences pass from one run of a program to the next through a saved region, using
 * separate probe processes that share one state file. Two tests write that file with an exec or a
 * restart and read it back with "show". The last one builds the region's bytes by hand, alters
 * them case by case and expects the probe to restore the stored level or nothing.
 */
#include "support/Process.h"
#include "support/TempDir.h"

#include <sdk/os.h>
#include <sdk/sdkctl.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <vector>

namespace {

using testsupport::RunProcess;

struct ChainLoad : ::testing::Test {
    void SetUp() override {
        disc = dir.File("disc");
        state = dir.File("state");
        ASSERT_EQ(mkdir(disc.c_str(), 0755), 0);
        ASSERT_TRUE(testsupport::WriteFile(disc + "/next.dol", "program"));
    }
    testsupport::TempDir dir;
    std::string disc, state;
};

TEST_F(ChainLoad, PreferencesSurviveAChainLoadThroughTheSavedRegion) {
    auto first = RunProcess(PREFS_PROBE, {"--state", state, "--disc", disc, "set", "level=4",
                                          "set", "tex_0=fade.tpl", "exec", "/next.dol"});
    ASSERT_EQ(first.exitCode, SDK_EXIT_EXECV) << first.err;
    auto second = RunProcess(PREFS_PROBE, {"--state", state, "show"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(second.out, "_osexec=1\nlevel=4\ntex_0=fade.tpl\nregion=yes\n");

}

TEST_F(ChainLoad, PreferencesSurviveARestart) {
    auto first = RunProcess(PREFS_PROBE, {"--state", state, "set", "level=9", "restart"});
    ASSERT_EQ(first.exitCode, SDK_EXIT_RESTART) << first.err;
    auto second = RunProcess(PREFS_PROBE, {"--state", state, "show"});
    // The probe sets _osexec only on its exec path, so after a restart it prints the fallback -1;
    // tex_0 was not stored and prints none.
    EXPECT_EQ(second.out, "_osexec=-1\nlevel=9\ntex_0=none\nregion=yes\n");
}

// Builds a preference image holding level=4, as the previous program would have left it.
std::vector<unsigned char> GoodImage() {
    std::vector<unsigned char> im(32768, 0);
    const unsigned char records[] = {'n', 'l', 'e', 'v', 'e', 'l', 0, 0, 0, 0, 4};
    std::memcpy(im.data() + 8, records, sizeof(records));
    // 8 header bytes plus 11 record bytes make 19, which fits in the lowest byte of the big-endian
    // length at offset 4.
    u32 used = 8 + sizeof(records);
    im[7] = static_cast<unsigned char>(used);
    // The checksum covers everything from byte 4 on, so it has to be taken after the length and
    // the records are in place.
    u16 crc = OSCalcCRC16(im.data() + 4, 32768 - 4);
    im[2] = static_cast<unsigned char>(crc >> 8);
    im[3] = static_cast<unsigned char>(crc);
    return im;
}

TEST_F(ChainLoad, OnlyAnIntactImageAfterARestartRestoresAnything) {
    struct Case {
        const char* what;
        u32 resetCode;
        size_t size;
        void (*damage)(std::vector<unsigned char>&);
        const char* level;
    } cases[] = {
        {"intact", 0x80000000u, 32768, nullptr, "4"},
        {"cold start (top bit clear)", 0x00000000u, 32768, nullptr, "-1"},
        {"bad checksum", 0x80000000u, 32768, [](std::vector<unsigned char>& im) { im[3] ^= 1; }, "-1"},
        {"truncated region", 0x80000000u, 12, nullptr, "-1"},
        {"oversized used length", 0x80000000u, 32768,
         [](std::vector<unsigned char>& im) {
             // Turns the length 19 into 0x7F0013. With the old checksum the image would be refused
             // for that alone, and the length would go untested.
             im[5] = 0x7F; // used length far past the image, checksum resealed
             u16 crc = OSCalcCRC16(im.data() + 4, 32768 - 4);
             im[2] = static_cast<unsigned char>(crc >> 8);
             im[3] = static_cast<unsigned char>(crc);
         },
         "-1"},
        {"region longer than 32 KB", 0x80000000u, 40000, nullptr, "4"},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> im = GoodImage();
        if (c.damage)
            c.damage(im);
        // Resizing follows the checksum: 12 bytes keep the header and 4 record bytes, while 40000
        // adds zeros behind the 32768 bytes the checksum covers.
        im.resize(c.size, 0);
        ASSERT_TRUE(sdkctl_write_state_file(state.c_str(), c.resetCode, 0x80900000u, im.data(),
                                            static_cast<u32>(im.size())));
        auto run = RunProcess(PREFS_PROBE, {"--state", state, "show"});
        ASSERT_EQ(run.exitCode, 0) << c.what << "\n" << run.err;
        EXPECT_NE(run.out.find(std::string("level=") + c.level + "\n"), std::string::npos)
            << c.what << "\n" << run.out;
    }
}

} // namespace
