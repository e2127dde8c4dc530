// The movie player stand-in on its own: damaged files, the documented memory, a damaged frame,
// and drawing with the pixel work off.
#include "support/MediaWriter.h"
#include "support/TempDir.h"

#include <sdk/dvd.h>
#include <sdk/os.h>
#include <sdk/sdkctl.h>
#include <sdk/sdkctl_gx.h>
#include <sdk/sdkctl_thp.h>
#include <sdk/thp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> SmallMovie() {
    testsupport::MovieFixture m;
    m.width = 32;
    m.height = 16;
    m.frames = 3;
    m.picture = [](uint32_t, uint32_t x, uint32_t, uint8_t rgb[3]) {
        rgb[0] = x < 16 ? 255 : 0, rgb[1] = 0, rgb[2] = x < 16 ? 0 : 255;
    };
    m.frequency = 8000;
    m.tracks.push_back(std::vector<int16_t>(2000, 1000));
    return testsupport::WriteMovie(m);
}

// Writes the value high byte first, the order the movie file uses: 0x00000102 becomes 00 00 01 02.
// The vector must already reach at + 3.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v >> 24), b[at + 1] = uint8_t(v >> 16), b[at + 2] = uint8_t(v >> 8), b[at + 3] = uint8_t(v);
}

// The disc root, the drive and the player are global, so SetUp points them at a temporary
// directory and TearDown undoes it in turn: the player quits first, then the drive is reset and
// the saved configuration comes back. The directory is a member and outlives TearDown.
class ThpPlayer : public ::testing::Test {
protected:
    void SetUp() override {
        sdkctl_dvd_reset();
        saved = *sdkctl_config();
        sdk_config config = saved;
        config.disc_root = dir.Path().c_str();
        sdkctl_init(&config);
        sdkctl_gx_reset();
        ASSERT_TRUE(THPPlayerInit(0));
    }
    void TearDown() override {
        THPPlayerQuit();
        sdkctl_dvd_reset();
        sdkctl_init(&saved);
    }
    // Replaces the one file "m" each time, so a test can try many versions of a movie under the
    // same path. The drive is reset after the write and before the open.
    bool Open(const std::vector<uint8_t>& bytes) {
        testsupport::WriteFile(dir.File("m"), std::string(bytes.begin(), bytes.end()));
        sdkctl_dvd_reset();
        return THPPlayerOpen("/m", FALSE);
    }
    testsupport::TempDir dir;
    sdk_config saved;
};

// Each case spoils one 32-bit word of a good file. The words up to 36 are header fields; the frame
// table starts at 48 with an offset and a size per frame. The huge values also catch sums that
// wrap: a table at 0xFFFFFFF0 plus 3 * 8 bytes would come to 8 in 32 bits and look as if it
// fitted.
TEST_F(ThpPlayer, DamagedHeadersAndTablesFailToOpen) {
    const std::vector<uint8_t> good = SmallMovie();
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"magic", 0, 0x4B544851},  {"version", 4, 2},      {"no frames", 8, 0},
        {"frames per second", 12, 999}, {"width", 16, 0},   {"height", 20, 5000},
        {"tracks", 24, 9},         {"channels", 28, 3},    {"frequency", 32, 100},
        {"table", 36, 0xFFFFFFF0}, {"frame offset", 48, 0xFFFFFF00}, {"frame size", 52, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        Put32(bad, c.at, c.value);
        EXPECT_FALSE(Open(bad)) << c.what;
    }
    EXPECT_FALSE(Open(std::vector<uint8_t>(good.begin(), good.begin() + 40))) << "truncated";
    // The good file still opens after all the refusals, so a failed open leaves nothing behind
    // that blocks the next one.
    ASSERT_TRUE(Open(good));
    EXPECT_FALSE(THPPlayerOpen("/m", FALSE)) << "already open";
}

TEST_F(ThpPlayer, TheBufferIsTheDocumentedSizeAndADamagedFrameIsAnErrorNotAnExit) {
    std::vector<uint8_t> movie = SmallMovie();
    // Frame 1's JPEG loses its data after the first 40 bytes.
    const uint32_t frame1 = uint32_t(movie[56]) << 24 | uint32_t(movie[57]) << 16 | uint32_t(movie[58]) << 8 | movie[59];
    for (size_t i = frame1 + 4 + 40; i < frame1 + 4 + 200; ++i)
        movie[i] = 0xFF;
    ASSERT_TRUE(Open(movie));
    uint32_t largest = 0;
    for (uint32_t f = 0; f < 3; ++f) {
        const size_t at = 48 + f * 8 + 4;
        largest = std::max(largest, uint32_t(movie[at]) << 24 | uint32_t(movie[at + 1]) << 16 |
                                        uint32_t(movie[at + 2]) << 8 | movie[at + 3]);
    }
    // Rounds up to a multiple of 32: 1362 becomes 1376, and 1536 stays as it is.
    auto r32 = [](uint32_t v) { return (v + 31) & ~31u; };
    // Sound samples per frame, rounded up: 8000 Hz at 12 frames per second is 666.67, so 667.
    const uint32_t s = (8000 * 1000 + 12000 - 1) / 12000;
    // The three parts are the largest compressed frame, the picture at 3 bytes a pixel (1536), and
    // the sound, 2 * (667 + 14) = 1362, rounded to 1376. Each part is rounded on its own.
    EXPECT_EQ(THPPlayerCalcNeedMemory(), r32(largest) + r32(32 * 16 * 3) + r32(2 * (s + 14)));
    std::vector<uint8_t> storage(THPPlayerCalcNeedMemory() + 32);
    // Moves the start up to a multiple of 32. That skips at most 31 bytes, which the 32 extra
    // bytes of storage cover.
    u8* buffer = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(storage.data()) + 31) & ~uintptr_t(31));
    ASSERT_TRUE(THPPlayerSetBuffer(buffer));
    // The movie has frames 0 to 2 and only track 0, so 3 and 1 are the first values out of range.
    EXPECT_FALSE(THPPlayerPrepare(3, THP_PLAY_ONCE, 0)) << "frame out of range";
    EXPECT_FALSE(THPPlayerPrepare(0, THP_PLAY_ONCE, 1)) << "track out of range";
    ASSERT_TRUE(THPPlayerPrepare(0, THP_PLAY_ONCE, 0));
    ASSERT_TRUE(THPPlayerPlay());
    EXPECT_EQ(THPPlayerDrawCurrentFrame(&GXNtsc480IntDf, 0, 0, 64, 32), 0);
    const u8* efb = sdkctl_gx_efb();
    // The frame buffer has 4 bytes a pixel. Drawn at double size, screen pixel 60 shows movie
    // pixel 30, in the blue half. The limit of 200 instead of 255 leaves room for JPEG loss.
    EXPECT_GT(efb[0], 200);       // left half red, doubled
    EXPECT_GT(efb[60 * 4 + 2], 200); // right half blue
    // One tick more than a twelfth of a second makes frame 1 due, the damaged one.
    sdkctl_advance(OS_TIMER_CLOCK / 12 + 1);
    EXPECT_EQ(THPPlayerDrawCurrentFrame(&GXNtsc480IntDf, 0, 0, 64, 32), -1);
    EXPECT_EQ(THPPlayerGetState(), THP_STATE_ERROR);
}

// A read error armed for the movie's file (or for any disc file) fails the movie's own reads as
// it fails the drive's: the open, then a frame of a movie that plays, which stops it in its error
// state; a failure armed for another file is left for that file.
TEST_F(ThpPlayer, AReadErrorOfTheDiscFailsTheMoviesReads) {
    const std::vector<uint8_t> movie = SmallMovie();
    ASSERT_TRUE(testsupport::WriteFile(dir.File("other"), "x"));
    // The first pass arms the failure for the movie's own path, the second with null, which stands
    // for any file.
    for (const char* failing : {"/m", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(failing ? failing : "any file");
        testsupport::WriteFile(dir.File("m"), std::string(movie.begin(), movie.end()));
        sdkctl_dvd_reset();
        ASSERT_TRUE(sdkctl_dvd_fail_read(failing, DVD_RESULT_FATAL_ERROR));
        EXPECT_FALSE(THPPlayerOpen("/m", FALSE));
        ASSERT_TRUE(THPPlayerOpen("/m", FALSE)) << "the failure is taken once";
        std::vector<uint8_t> storage(THPPlayerCalcNeedMemory() + 32);
        u8* buffer = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(storage.data()) + 31) & ~uintptr_t(31));
        ASSERT_TRUE(THPPlayerSetBuffer(buffer));
        ASSERT_TRUE(THPPlayerPrepare(0, THP_PLAY_ONCE, 0));
        ASSERT_TRUE(THPPlayerPlay());
        // Frame 0 must still draw with this failure armed, since it is meant for another file.
        ASSERT_TRUE(sdkctl_dvd_fail_read("/other", DVD_RESULT_FATAL_ERROR));
        EXPECT_EQ(THPPlayerDrawCurrentFrame(&GXNtsc480IntDf, 0, 0, 64, 32), 0);
        ASSERT_TRUE(sdkctl_dvd_fail_read(failing, DVD_RESULT_FATAL_ERROR));
        sdkctl_advance(OS_TIMER_CLOCK / 12 + 1);
        EXPECT_EQ(THPPlayerDrawCurrentFrame(&GXNtsc480IntDf, 0, 0, 64, 32), -1);
        EXPECT_EQ(THPPlayerGetState(), THP_STATE_ERROR);
        // Closing works from the error state too, and the next pass needs it, because an open is
        // refused while a movie is open.
        EXPECT_TRUE(THPPlayerClose());
    }
}

TEST_F(ThpPlayer, WithThePixelWorkOffTheDrawIsOnlyRecorded) {
    ASSERT_TRUE(Open(SmallMovie()));
    std::vector<uint8_t> storage(THPPlayerCalcNeedMemory() + 32);
    u8* buffer = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(storage.data()) + 31) & ~uintptr_t(31));
    ASSERT_TRUE(THPPlayerSetBuffer(buffer));
    ASSERT_TRUE(THPPlayerPrepare(0, THP_PLAY_ONCE, 0));
    ASSERT_TRUE(THPPlayerPlay());
    sdkctl_gx_set_pixels(0);
    sdkctl_gx_clear_calls();
    EXPECT_EQ(THPPlayerDrawCurrentFrame(&GXNtsc480IntDf, 600, 440, 100, 100), 0);
    // The switch is global, so it is turned back on right after the draw.
    sdkctl_gx_set_pixels(1);
    // This is the top left pixel of the drawn rectangle, at 600, 440. It would be red if anything
    // had been painted, so a zero red byte shows that the buffer was left alone.
    EXPECT_EQ(sdkctl_gx_efb()[(440 * 640 + 600) * 4], 0);
    int n = 0;
    const sdk_gx_call* calls = sdkctl_gx_calls(&n);
    ASSERT_EQ(n, 1);
    EXPECT_STREQ(calls[0].text, "THPPlayerDrawCurrentFrame(frame 0, 600, 440, 100, 100)");
    // Past the last frame, not looping: played to the end.
    sdkctl_advance(OS_TIMER_CLOCK / 4);
    // A quarter of a second is 3 / 12, the full length of the three frames, and the state changes
    // without another draw.
    EXPECT_EQ(THPPlayerGetState(), THP_STATE_PLAYED);
}

} // namespace
