/*
 * Checks the memory map, arenas, checksums and logging, then the ways a program ends, what it
 * hands to the next run, and how paths are kept inside a root. Calls that end the process run
 * inside EXPECT_EXIT, in a child process, so the parent sees only the exit code, the error output
 * and the files left behind. For restarts the child writes a state file and the parent loads it,
 * playing the part of the next run.
 */
#include "core/Core.h"
#include "support/Frames.h"
#include "support/TempDir.h"

#include <sdk/os.h>
#include <sdk/sdkctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(OS, DataModelAndMemoryMap) {
    EXPECT_EQ(sizeof(long), 4u);
    EXPECT_EQ(sizeof(void*), 4u);
    // MEM1 is 24 MiB from 0x80000000 and MEM2 64 MiB ending at 0x94000000, which makes the 88 MiB
    // checked below.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(OSGetMEM1ArenaHi()), 0x81800000u);
    EXPECT_GE(reinterpret_cast<uintptr_t>(OSGetMEM1ArenaLo()), 0x80000000u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(OSGetMEM2ArenaHi()), 0x94000000u);
    EXPECT_EQ(OSGetConsoleSimulatedMem1Size() + OSGetConsoleSimulatedMem2Size(), 88u << 20);
    // The arenas are real memory.
    u8* lo = static_cast<u8*>(OSGetMEM2ArenaHi()) - 64;
    std::memset(lo, 0xAB, 64);
    EXPECT_EQ(lo[63], 0xAB);
    EXPECT_EQ(OSCachedToPhysical(reinterpret_cast<void*>(0x80001000u)), 0x1000u);
}

TEST(OS, ArenaLowEndAllocationIsAlignedAndMovesUp) {
    void* before = OSGetMEM2ArenaLo();
    void* a = OSAllocFromMEM2ArenaLo(100, 32);
    void* b = OSAllocFromMEM2ArenaLo(100, 32);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 32, 0u);
    EXPECT_GE(a, before);
    // 100 bytes are followed by padding up to the next multiple of 32, so the second block starts
    // 128 bytes after the first.
    EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 128);
}

TEST(OS, Crc16Arc) {
    struct Case {
        const char* data;
        // The empty string gives 0, so the checksum starts from zero and nothing is applied to it
        // at the end.
        u16 crc;
    } cases[] = {{"123456789", 0xBB3D}, {"", 0x0000}, {"A", 0x30C0}};
    for (const Case& c : cases)
        EXPECT_EQ(OSCalcCRC16(c.data, static_cast<u32>(std::strlen(c.data))), c.crc) << c.data;
}

TEST(OS, ReportGoesToTheLog) {
    sdkctl_clear_os_log();
    OSReport("hello %d\n", 42);
    EXPECT_STREQ(sdkctl_os_log(), "hello 42\n");
}

TEST(OS, LongReportsStayWholeAndApartFromTheNext) {
    // Around the short buffer's size, and well past it.
    for (size_t length : {4094u, 4095u, 4096u, 4097u, 10000u}) {
        // The newline counts towards the length, so the text is exactly that many bytes. A second
        // short report then shows whether the first was cut or ran into it.
        const std::string line = std::string(length - 1, 'x') + "\n";
        sdkctl_clear_os_log();
        testing::internal::CaptureStderr();
        OSReport("%s", line.c_str());
        OSReport("next %d\n", 2);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed, line + "next 2\n") << length;
        EXPECT_EQ(std::string(sdkctl_os_log()), line + "next 2\n") << length;
    }
}

TEST(OS, DcZeroRangeZeroes) {
    char buf[64];
    std::memset(buf, 1, sizeof(buf));
    DCZeroRange(buf, 32);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[31], 0);
    // The byte just past the range must keep its value.
    EXPECT_EQ(buf[32], 1);
}

// The fatal error screen is presented as one last frame: the background colour OSFatal is
// given (opaque: the TV shows no alpha) with the text in the ROM font's glyphs, in lines that
// keep a margin, broken before a word that would cross it and at line ends.
TEST(OSExit, TheFatalScreenIsTheLastFrameWithItsTextInItsColours) {
    const std::string words = "KELVO FATAL: the quick brown fox jumps over the lazy dog and then "
                              "over the lazy dog again\nnext";
    // The long text wraps once and breaks once at its line end, making three lines. In the last
    // case the middle line is empty but still takes up its height. The first background has alpha
    // 0, yet the picture must come out opaque.
    const struct {
        GXColor fg, bg;
        const char* text;
        int lines;
    } cases[] = {
        {{255, 255, 255, 255}, {0, 0, 255, 0}, "KELVO FATAL: boom", 1},
        {{255, 255, 255, 255}, {255, 40, 40, 255}, words.c_str(), 3},
        {{10, 200, 30, 255}, {0, 0, 0, 255}, "a\n\nb", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        testsupport::TempDir frames;
        // The frame is written by the child process, so the parent can find it only through the
        // folder.
        EXPECT_EXIT(
            {
                testsupport::WriteFramesTo(frames.Path());
                OSFatal(c.fg, c.bg, c.text);
            },
            ::testing::ExitedWithCode(SDK_EXIT_FATAL), "sdk: fatal error screen: ");
        const testsupport::FatalScreen screen = testsupport::ReadFatalScreen(frames.Path());
        ASSERT_TRUE(screen.found);
        EXPECT_EQ(screen.background, (testsupport::Rgb{c.bg.r, c.bg.g, c.bg.b}));
        EXPECT_EQ(screen.text, (testsupport::Rgb{c.fg.r, c.fg.g, c.fg.b}));
        const std::vector<std::string> written = testsupport::FolderEntries(frames.Path());
        ASSERT_EQ(written.size(), 1u);
        const testsupport::RgbaImage image = testsupport::ReadPng(frames.File(written[0]));
        ASSERT_EQ(image.width, 640u);
        ASSERT_EQ(image.height, 480u);
        EXPECT_EQ(image.Alpha(0, 0), 255u);
        // Which 24-pixel lines from the top margin hold text, and that none crosses the margins.
        std::vector<int> lines;
        int outside = 0;
        for (unsigned y = 0; y < image.height; ++y)
            for (unsigned x = 0; x < image.width; ++x) {
                // Any pixel that differs from the background counts as text, including blended
                // edges of the glyphs.
                if (image.At(x, y) == screen.background)
                    continue;
                if (x < 48 || x >= 592 || y < 48)
                    ++outside;
                else if (std::find(lines.begin(), lines.end(), int(y - 48) / 24) == lines.end())
                    lines.push_back(int(y - 48) / 24);
            }
        EXPECT_EQ(outside, 0);
        std::sort(lines.begin(), lines.end());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), 0);
        // Only the first and last lines are checked, since an empty line between them holds no
        // pixels.
        EXPECT_EQ(lines.back(), c.lines - 1);
    }
}

// Has to run inside the EXPECT_EXIT block, so that only the child gets this configuration. The
// config points into both strings, so they must stay alive while it is in use.
void ConfigureStateFile(const std::string& path, const std::string& disc = "") {
    sdk_config c;
    sdkctl_default_config(&c);
    c.state_file = path.c_str();
    if (!disc.empty())
        c.disc_root = disc.c_str();
    sdkctl_init(&c);
}

TEST(OSExit, EachWayOutHasItsExitCodeAndMessage) {
    GXColor white = {255, 255, 255, 255}, blue = {0, 0, 255, 0};
    EXPECT_EXIT(OSFatal(white, blue, "KELVO FATAL: boom"), ::testing::ExitedWithCode(SDK_EXIT_FATAL),
                "sdk: fatal error screen: KELVO FATAL: boom\n");
    EXPECT_EXIT(OSPanic("main", 299, "Halt."), ::testing::ExitedWithCode(SDK_EXIT_PANIC),
                "panic: main:299: Halt.");
    // The reset code printed is the argument with the top bit set: 5 becomes 0x80000005.
    EXPECT_EXIT(OSRestart(5), ::testing::ExitedWithCode(SDK_EXIT_RESTART), "0x80000005");
    EXPECT_EXIT(OSReturnToMenu(), ::testing::ExitedWithCode(SDK_EXIT_RETURN_TO_MENU), "menu");
    EXPECT_EXIT(OSShutdownSystem(), ::testing::ExitedWithCode(SDK_EXIT_SHUTDOWN), "shutdown");
    EXPECT_EXIT(OSRebootSystem(), ::testing::ExitedWithCode(SDK_EXIT_REBOOT), "reboot");
    // An empty pattern matches any output, so for these last three only the exit code is checked.
    EXPECT_EXIT(OSLaunchManualViewer(0), ::testing::ExitedWithCode(SDK_EXIT_MANUAL_VIEWER), "");
    EXPECT_EXIT(OSReturnToDataManager(), ::testing::ExitedWithCode(SDK_EXIT_DATA_MANAGER), "");
    EXPECT_EXIT(OSReturnToSetting(1), ::testing::ExitedWithCode(SDK_EXIT_SETTING), "");
}

TEST(OSExit, RestartCarriesResetCodeAndSavedRegionToTheNextRun) {
    testsupport::TempDir dir;
    std::string state = dir.File("state");
    EXPECT_EXIT(
        {
            ConfigureStateFile(state);
            char* region = reinterpret_cast<char*>(0x80700000u);
            std::strcpy(region, "carried over");
            OSSetSaveRegion(region, region + 32);
            OSRestart(7);
        },
        ::testing::ExitedWithCode(SDK_EXIT_RESTART), "");
    char* region = reinterpret_cast<char*>(0x80700000u);
    // Wiped in the parent, so the text found later can only have come from the state file.
    std::memset(region, 0, 32);
    ASSERT_TRUE(sdk::LoadStateFile(state.c_str()));
    EXPECT_EQ(OSGetResetCode(), 0x80000007u);
    void *start, *end;
    OSGetSavedRegion(&start, &end);
    EXPECT_EQ(start, region);
    // The end of a saved region is exclusive, so the size is the plain difference.
    EXPECT_EQ(static_cast<char*>(end) - static_cast<char*>(start), 32);
    EXPECT_STREQ(region, "carried over");
}

TEST(OSExit, ReturnToMenuIsAColdStartForTheNextRun) {
    testsupport::TempDir dir;
    std::string state = dir.File("state");
    EXPECT_EXIT(
        {
            ConfigureStateFile(state);
            char* region = reinterpret_cast<char*>(0x80700000u);
            OSSetSaveRegion(region, region + 32);
            OSReturnToMenu();
        },
        ::testing::ExitedWithCode(SDK_EXIT_RETURN_TO_MENU), "");
    // The file still loads, but it describes a cold start: the reset code is 0 and the region that
    // was set before leaving is not passed on.
    ASSERT_TRUE(sdk::LoadStateFile(state.c_str()));
    EXPECT_EQ(OSGetResetCode(), 0u);
    void *start, *end;
    OSGetSavedRegion(&start, &end);
    EXPECT_EQ(start, nullptr);
}

TEST(OSExit, ExecvStartsOnlyProgramsOnTheDisc) {
    testsupport::TempDir dir;
    std::string disc = dir.File("disc");
    ASSERT_EQ(mkdir(disc.c_str(), 0755), 0);
    // The program sits directly in the root, so if a leading ".." were merely dropped, the second
    // call in the child would find it too.
    ASSERT_TRUE(testsupport::WriteFile(disc + "/next.dol", "program"));
    std::string state = dir.File("state");
    EXPECT_EXIT(
        {
            ConfigureStateFile(state, disc);
            const char* argv[] = {nullptr};
            OSExecv("/missing.dol", argv); // returns: not on the disc
            OSExecv("/../next.dol", argv); // returns: outside the disc
            OSExecv("/next.dol", argv);
        },
        ::testing::ExitedWithCode(SDK_EXIT_EXECV), "exec /next.dol");
    ASSERT_TRUE(sdk::LoadStateFile(state.c_str()));
    EXPECT_EQ(OSGetResetCode(), OS_RESET_RESTART);
}

TEST(OSExit, MalformedStateFileIsIgnored) {
    testsupport::TempDir dir;
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"wrong magic", std::string("XSTATE01") + std::string(16, '\0')},
        {"truncated region", std::string("KSTATE01") + std::string("\x80\0\0\0\x80\x70\0\0\0\0\x10\0\0\0\0\0", 16) + "abc"},
        {"region outside MEM1", std::string("KSTATE01") + std::string("\x80\0\0\0\x90\0\0\0\0\0\0\x04\0\0\0\0", 16) + "abcd"},
    };
    for (const Case& c : cases) {
        std::string path = dir.File("bad");
        ASSERT_TRUE(testsupport::WriteFile(path, c.bytes));
        EXPECT_FALSE(sdk::LoadStateFile(path.c_str())) << c.what;
    }
}

TEST(Paths, ResolveInsideTheRootOnly) {
    testsupport::TempDir dir;
    std::string root = dir.Path();
    ASSERT_EQ(mkdir((root + "/kelvo").c_str(), 0755), 0);
    // A link leading out of the root, for the case where the path looks harmless as text and only
    // the file system shows where it goes.
    ASSERT_EQ(symlink("/etc", (root + "/kelvo/link").c_str()), 0);
    struct Case {
        const char* path;
        // Expected as a suffix of the root, so "/" gives the root itself with nothing added. Only
        // the folder and the link exist, so a path must also resolve when its file is missing.
        // ".." is allowed while it stays inside and refused, not clamped, once it would leave.
        const char* resolved; // null: refused
    } cases[] = {
        {"/kelvo/Data/mainData", "/kelvo/Data/mainData"},
        {"kelvo//Data/./x", "/kelvo/Data/x"},
        {"/kelvo/Data/../startup.cfg", "/kelvo/startup.cfg"},
        {"/", ""},
        {"/../etc/passwd", nullptr},
        {"/kelvo/../../x", nullptr},
        {"/kelvo/link/passwd", nullptr},
        {"/kelvo\\..\\x", nullptr},
    };
    for (const Case& c : cases) {
        char out[512];
        bool ok = sdk::ResolvePath(root.c_str(), c.path, out, sizeof(out));
        if (!c.resolved) {
            EXPECT_FALSE(ok) << c.path;
        } else {
            ASSERT_TRUE(ok) << c.path;
            EXPECT_EQ(std::string(out), root + c.resolved) << c.path;
        }
    }
}

} // namespace
