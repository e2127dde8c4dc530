// The host's --frames-out option: every presented frame becomes a PNG file.
#include "support/Frames.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sdk/sdkctl.h>
#include <sdk/vi.h>

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using testsupport::RunProcess;
using testsupport::TempDir;

// Reads an RGBA PNG; false when it is not one.
bool ReadPng(const std::string& path, unsigned& width, unsigned& height, std::vector<unsigned char>& rgba) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGBA;
    rgba.resize(PNG_IMAGE_SIZE(image));
    width = image.width;
    height = image.height;
    return png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) != 0;
}

TEST(FramesOut, EachPresentedFrameIsWrittenAsPng) {
    TempDir dir;
    std::string out = dir.File("frames");
    auto r = RunProcess(FRAMES_PROBE, {"--frames", "3", "--frames-out", out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Frame 0 is the black picture of the video set-up, frames 1 and 2 the probe's.
    for (int n = 0; n < 3; ++n) {
        char name[32];
        snprintf(name, sizeof(name), "/frame_%06d.png", n);
        unsigned w = 0, h = 0;
        std::vector<unsigned char> rgba;
        ASSERT_TRUE(ReadPng(out + name, w, h, rgba)) << name;
        EXPECT_EQ(w, 640u);
        EXPECT_EQ(h, 456u);
        unsigned char expectRed = n == 0 ? 0 : 255;
        EXPECT_EQ(rgba[(10 * w + 10) * 4], expectRed) << name;
        EXPECT_EQ(rgba[(10 * w + 100) * 4], 0) << name;
        EXPECT_EQ(rgba[(10 * w + 10) * 4 + 3], 255) << name;
    }
    FILE* extra = fopen((out + "/frame_000003.png").c_str(), "rb");
    EXPECT_EQ(extra, nullptr);
    if (extra)
        fclose(extra);
}

// A folder given again after a longer run ends up with this run's frames alone: the frame files
// beyond its last frame are removed, every other name is left.
TEST(FramesOut, FramesOfALongerEarlierRunBeyondThisRunsLastAreRemoved) {
    TempDir dir;
    const std::string out = dir.File("frames");
    ASSERT_EQ(RunProcess(FRAMES_PROBE, {"--frames", "6", "--frames-out", out}).exitCode, 0);
    // Names that only look like the program's own are not its own.
    const std::vector<std::string> others = {"frame_0000004.png", "frame_12345.png", "frame_000004.png.txt",
                                             "frame_00000a.png", "notes.txt", "Frame_000004.png"};
    for (const std::string& name : others)
        ASSERT_TRUE(testsupport::WriteFile(out + "/" + name, "kept"));
    ASSERT_TRUE(testsupport::WriteFile(out + "/frame_1000000.png", "an earlier run's"));
    auto r = RunProcess(FRAMES_PROBE, {"--frames", "3", "--frames-out", out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> expected = {"frame_000000.png", "frame_000001.png", "frame_000002.png"};
    expected.insert(expected.end(), others.begin(), others.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(testsupport::FolderEntries(out), expected);
}

// A folder that cannot take the frames is refused before the program runs, not found out at
// every frame.
TEST(FramesOut, AnUnwritableFolderIsRefusedAtStart) {
    TempDir dir;
    testsupport::WriteFile(dir.File("file"), "x");
    auto r = RunProcess(FRAMES_PROBE, {"--frames", "2", "--frames-out", dir.File("file")});
    EXPECT_EQ(r.exitCode, SDK_EXIT_USAGE);
    EXPECT_EQ(r.err, "kelvo-player: the frames folder '" + dir.File("file") + "' is a file, not a folder\n");
}

} // namespace

namespace {

TEST(FramesOut, KeptFramesAreDumpedOnRequest) {
    sdkctl_vi_reset();
    sdkctl_gx_reset();
    alignas(32) static u8 xfb[640 * 480 * 2];
    VIInit();
    VIConfigure(&GXNtsc480IntDf);
    VISetNextFrameBuffer(xfb);
    VISetBlack(FALSE);
    for (int i = 0; i < 2; ++i) {
        GXCopyDisp(xfb, GX_TRUE);
        VIFlush();
        VIWaitForRetrace();
    }
    TempDir dir;
    EXPECT_TRUE(sdkctl_vi_dump_png(dir.Path().c_str(), 1));
    unsigned w = 0, h = 0;
    std::vector<unsigned char> rgba;
    EXPECT_FALSE(ReadPng(dir.File("frame_000000.png"), w, h, rgba));
    ASSERT_TRUE(ReadPng(dir.File("frame_000001.png"), w, h, rgba));
    EXPECT_EQ(w, 640u);
    EXPECT_EQ(h, 480u);
    EXPECT_TRUE(sdkctl_vi_dump_png(dir.Path().c_str(), -1));
    EXPECT_TRUE(ReadPng(dir.File("frame_000000.png"), w, h, rgba));
    EXPECT_FALSE(sdkctl_vi_dump_png(dir.Path().c_str(), 7));
    EXPECT_FALSE(sdkctl_vi_dump_png(dir.File("missing/folder").c_str(), 1));
}

} // namespace
