// The movie player over the movie player stand-in: frames at the movie's time drawn into the
// EFB, its sound in the TV capture, nested pauses, the end, buffers, tracks and failures.
#include "AudioWorld.h"

#include "../serialize/DiscFolder.h"
#include "audio/WiiMoviePlayer.h"
#include "audio/ScreenAudio.h"
#include "platform/wii/HomeButtonMenu.h"
#include "platform/wii/WiiDeviceContext.h"
#include "platform/wii/WiiMemory.h"
#include "support/AudioData.h"
#include "support/MediaWriter.h"

#include <sdk/os.h>
#include <sdk/sdkctl_gx.h>
#include <sdk/sdkctl_thp.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace audiotest {
namespace {

const char* const kMovie = "/kelvo/Data/Movie";   // 6 frames at 12 fps: teal, then orange
const char* const kTwoTracks = "/kelvo/Data/Two"; // the same with two tracks
const char* const kDamaged = "/kelvo/Data/Damaged";
const char* const kLong = "/kelvo/Data/Long"; // 2 s: 24 small frames, a loud 1 kHz tone
const uint8_t kTeal[3] = {0, 180, 180};
const uint8_t kOrange[3] = {230, 120, 0};

// Builds the movie on first use and keeps it for the rest of the run, indexed by track count. Only
// 1 and 2 are usable counts with sound: the cache has three slots and hz has two entries.
const std::vector<uint8_t>& MovieBytes(int tracks) {
    static std::vector<uint8_t> cache[3];
    std::vector<uint8_t>& bytes = cache[tracks];
    if (bytes.empty()) {
        testsupport::MovieFixture m;
        m.frames = 6;
        m.picture = [](uint32_t f, uint32_t, uint32_t, uint8_t rgb[3]) {
            // Frames 0 to 2 are teal and 3 to 5 orange, so at 12 fps the colour changes at 0.25 s.
            const uint8_t* c = f < 3 ? kTeal : kOrange;
            rgb[0] = c[0], rgb[1] = c[1], rgb[2] = c[2];
        };
        m.frequency = 32000;
        const double hz[2] = {500.0, 1500.0};
        // 16000 samples at 32 kHz last 0.5 s, as long as six frames at 12 fps. The tracks differ
        // in pitch, so counting zero crossings tells which one is heard.
        for (int t = 0; t < tracks; ++t)
            m.tracks.push_back(testsupport::Sine(hz[t], 0.5, 32000, 16000));
        bytes = testsupport::WriteMovie(m);
    }
    return bytes;
}

// 64000 samples at 32 kHz, 2 s, matching 24 frames at 12 fps. Kept apart from the movie so a test
// can compare the output with the source samples.
const std::vector<int16_t>& LongTrack() {
    static const std::vector<int16_t> track = testsupport::Sine(1000.0, 0.9, 32000, 64000);
    return track;
}

const std::vector<uint8_t>& LongMovie() {
    static std::vector<uint8_t> bytes;
    if (bytes.empty()) {
        testsupport::MovieFixture m;
        m.width = 16;
        m.height = 16;
        m.frames = 24;
        m.picture = [](uint32_t, uint32_t, uint32_t, uint8_t rgb[3]) { rgb[0] = rgb[1] = rgb[2] = 128; };
        m.tracks.push_back(LongTrack());
        bytes = testsupport::WriteMovie(m);
    }
    return bytes;
}

// Mounts a disc with four movies for each test and gives it a fresh player. TearDown stops the
// movie while audio is still running, then lets the base class shut the world down.
class MoviePlayer : public AudioWorld {
protected:
    void SetUp() override {
        AudioWorld::SetUp();
        sdkctl_gx_reset();
        // The render mode the video start sets (640 × 456 frame buffer).
        mode = const_cast<GXRenderModeObj*>(wii::GetFramebufferInfo());
        // The render mode is shared beyond this fixture, so it is saved here and put back in
        // TearDown.
        savedMode = *mode;
        *mode = GXNtsc480IntDf;
        disc.Put(kMovie, testsupport::AsString(MovieBytes(1)));
        disc.Put(kTwoTracks, testsupport::AsString(MovieBytes(2)));
        // A copy, because changing the cached bytes would damage the movie for later tests too.
        std::vector<uint8_t> damaged = MovieBytes(1);
        damaged[13] = 0; // frames per second × 1000 below 1,000
        damaged[14] = 0;
        damaged[15] = 5;
        disc.Put(kDamaged, testsupport::AsString(damaged));
        disc.Put(kLong, testsupport::AsString(LongMovie()));
        disc.Mount();
        // Drops whatever the set-up logged, so a test finds only its own messages.
        sdkctl_clear_os_log();
    }
    void TearDown() override {
        // The global may point at this fixture's player, which is destroyed after the test.
        g_MoviePlayer = nullptr;
        *mode = savedMode;
        player.InternalPreallocateBuffer(0);
        player.InternalStopMovie();
        AudioWorld::TearDown();
    }
    // Rows are 640 pixels of 4 bytes: Pixel(1, 2) is pixel 1281, at byte 5124.
    static const uint8_t* Pixel(u32 x, u32 y) { return sdkctl_gx_efb() + (size_t(y) * 640 + x) * 4; }
    // Allows 12 per channel, since the movie's JPEG-style compression does not keep colours exact.
    // Teal's 180 passes from 168 to 192, far from orange in the red channel.
    static bool Is(const uint8_t* p, const uint8_t rgb[3]) {
        for (int i = 0; i < 3; ++i)
            if (std::abs(int(p[i]) - int(rgb[i])) > 12)
                return false;
        return true;
    }
    // Exact, unlike Is: it checks pixels the movie must not have touched, where no compression
    // error can occur.
    static bool IsBlack(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; }
    static std::string Log() { return sdkctl_os_log(); }
    // Converts seconds to audio frames of 3 ms, rounded to nearest: 0.1 s gives 33 frames and 0.3
    // s gives 100.
    static int Seconds(double s) { return int(s * 1000.0 / 3.0 + 0.5); }
    // Moves the virtual clock without reading the capture, for tests that look at pictures rather
    // than sound.
    static void Advance(double s) { sdkctl_advance(s64(s * OS_TIMER_CLOCK)); }

    DiscFolder disc;
    WiiMoviePlayer player;
    GXRenderModeObj* mode = nullptr;
    GXRenderModeObj savedMode = {};
};

TEST_F(MoviePlayer, FramesFollowTheMoviesTimeIntoTheRectangleAndEachIsDecodedOnce) {
    player.InternalPrepareMovie(kMovie, false, 0);
    ASSERT_TRUE(player.m_Prepared);
    EXPECT_EQ(player.m_Info.video.xSize, 160u);
    EXPECT_EQ(player.m_Info.audio.sndNumTracks, 1u);
    player.InternalPlayMovie(0, 0, 640, 456);
    EXPECT_TRUE(player.IsPlaying());
    // Read after playback starts, so earlier decoding is not counted. The clock stands still
    // between the two draws, so the second must reuse the first one's frame.
    const u32 decoded = sdkctl_thp_frames_decoded();
    player.DrawFrame();
    player.DrawFrame();
    EXPECT_EQ(sdkctl_thp_frames_decoded(), decoded + 1) << "once per new frame";
    // Samples corners, edge midpoints and the centre; 639 and 455 are the last column and row
    // inside a 640 × 456 rectangle.
    for (u32 x : {0u, 320u, 639u})
        for (u32 y : {0u, 228u, 455u})
            EXPECT_TRUE(Is(Pixel(x, y), kTeal)) << x << " " << y << ": " << int(Pixel(x, y)[0]) << "," << int(Pixel(x, y)[1]) << "," << int(Pixel(x, y)[2]);
    EXPECT_TRUE(IsBlack(Pixel(320, 460))) << "below the rectangle";
    // 0.3 s × 12 fps = 3.6, so frame 3 is due, the first orange one.
    Advance(0.3); // frame 3
    player.DrawFrame();
    EXPECT_TRUE(Is(Pixel(320, 228), kOrange));
    int n = 0;
    const sdk_gx_call* calls = sdkctl_gx_calls(&n);
    bool logged = false;
    // A match at position 0 means the logged call begins with this text, which pins both the frame
    // number and the rectangle.
    for (int i = 0; i < n; ++i)
        logged = logged || std::string(calls[i].text).find("THPPlayerDrawCurrentFrame(frame 3, 0, 0, 640, 456)") == 0;
    EXPECT_TRUE(logged);
}

TEST_F(MoviePlayer, AWindowChangesOnlyItsPixelsAndANegativeRectangleIsClamped) {
    player.InternalPrepareMovie(kMovie, false, 0);
    // 480 + 160 = 640 and 344 + 112 = 456, so the window ends at pixel (639, 455). The pixels just
    // left of and above its corner must stay black.
    player.InternalPlayMovie(480, 344, 160, 112);
    player.DrawFrame();
    EXPECT_TRUE(Is(Pixel(480, 344), kTeal));
    EXPECT_TRUE(Is(Pixel(639, 455), kTeal));
    EXPECT_TRUE(IsBlack(Pixel(479, 344)));
    EXPECT_TRUE(IsBlack(Pixel(480, 343)));
    EXPECT_TRUE(IsBlack(Pixel(100, 100)));
    player.InternalStopMovie();
    sdkctl_gx_reset();
    player.InternalPrepareMovie(kMovie, false, 0);
    // The origin is clamped to 0 but the size is kept, so the picture ends at (299, 199). Cropping
    // instead would have ended it at (199, 149).
    player.InternalPlayMovie(-100, -50, 300, 200);
    player.DrawFrame();
    EXPECT_TRUE(Is(Pixel(0, 0), kTeal));
    EXPECT_TRUE(Is(Pixel(299, 199), kTeal));
    EXPECT_TRUE(IsBlack(Pixel(300, 100)));
    EXPECT_TRUE(IsBlack(Pixel(100, 200)));
}

TEST_F(MoviePlayer, ItsSoundIsInTheTvCaptureWhileItPlays) {
    // Taken before the movie opens; the same count during playback shows that its sound takes none
    // of the AudioManager's voices.
    const int voices = AudioManager::CountAllocatedVoices();
    player.InternalPrepareMovie(kMovie, false, 0);
    // A frame holds 96 sample pairs, 192 values, so this measures both channels together: 33
    // frames are 6336 values.
    EXPECT_LT(testsupport::Rms(Mix(Seconds(0.1)).data(), size_t(Seconds(0.1)) * 192), 1.0) << "prepared only";
    player.InternalPlayMovie(0, 0, 640, 456);
    const std::vector<s16> out = Mix(Seconds(0.3));
    EXPECT_EQ(AudioManager::CountAllocatedVoices(), voices) << "not one of the voices";
    const size_t n = out.size() / 2;
    // The stride of 2 picks the left channel from the interleaved samples.
    EXPECT_GT(testsupport::Rms(out.data(), n, 2), 8000.0);
    // A sine crosses zero twice per cycle: 500 Hz over 0.3 s gives about 300 crossings, and 300 /
    // 2 / 0.3 = 500.
    EXPECT_NEAR(double(testsupport::ZeroCrossings(out.data(), n, 2)) / 2.0 / 0.3, 500.0, 20.0);
}

// A two-second track plays whole and its per-frame blocks join into one track: against the
// source, the TV output is as close everywhere as the whole track encoded as one stream, and no
// block seam steps (a block decoded from silence misses a loud tone by thousands, and so does a
// frame's first sample taken from the frame before), to the track's last sample.
TEST_F(MoviePlayer, ATwoSecondTrackPlaysWholeWithNoStepAtABlockSeam) {
    const std::vector<int16_t>& source = LongTrack();
    const std::vector<uint8_t> whole = testsupport::EncodeAdpcm(source);
    const std::vector<int16_t> reference =
        testsupport::DecodeAdpcm(whole.data(), whole.data() + 96, uint32_t(source.size()));
    // The worst error of the codec itself, from one continuous encoding. The limits below build on
    // it, so they allow for compression loss but not for extra error at the blocks.
    int referenceError = 0;
    for (size_t i = 0; i < source.size(); ++i)
        referenceError = std::max(referenceError, std::abs(int(reference[i]) - source[i]));

    player.InternalPrepareMovie(kLong, false, 0);
    ASSERT_TRUE(player.m_Prepared);
    player.InternalPlayMovie(0, 0, 640, 456);
    // 700 frames of 96 pairs make 67200, which leaves 3200 pairs after the track's 64000 for the
    // silence check.
    const std::vector<s16> out = Mix(Seconds(2.1));
    ASSERT_GT(out.size() / 2, source.size());
    int error = 0;
    // Compares sample for sample with no search for an offset, so the track must begin at the
    // first captured pair.
    for (size_t i = 0; i < source.size(); ++i)
        error = std::max(error, std::abs(int(out[i * 2]) - source[i]));
    EXPECT_LE(error, 2 * referenceError + 16) << "the continuous encoding's worst is " << referenceError;
    for (uint32_t k = 1; k < 24; ++k) {
        // The first sample of frame k, multiplied before dividing to keep precision: k = 1 gives
        // 2666 and k = 3 gives 8000.
        const size_t seam = size_t(k) * 32000 / 12;
        const int step = int(out[seam * 2]) - out[(seam - 1) * 2];
        const int sourceStep = int(source[seam]) - source[seam - 1];
        // A loud tone moves a good deal between neighbouring samples, so the source's own step is
        // taken out before judging the seam.
        EXPECT_LE(std::abs(step - sourceStep), 2 * referenceError + 16) << "the seam before frame " << k;

    }
    // ASSERT stops at the first non-zero sample instead of reporting a failure for each one that
    // follows.
    for (size_t i = source.size(); i < out.size() / 2; ++i)
        ASSERT_EQ(out[i * 2], 0) << "nothing after the track's end, at " << i;
}

TEST_F(MoviePlayer, TwoPausesNeedTwoResumesAndPausedNothingMoves) {
    player.InternalPrepareMovie(kMovie, false, 0);
    player.InternalPlayMovie(0, 0, 640, 456);
    player.DrawFrame();
    player.InternalPause();
    player.InternalPause();
    // Two pauses and one resume leave one pause outstanding, so the movie must still be paused.
    player.InternalResume();
    EXPECT_TRUE(player.m_Paused);
    // Long enough to reach the orange frames if paused time counted; staying teal shows that it
    // does not.
    Advance(0.3);
    player.DrawFrame();
    EXPECT_TRUE(Is(Pixel(320, 228), kTeal)) << "the frame does not advance";
    EXPECT_LT(testsupport::Rms(Mix(Seconds(0.05)).data(), size_t(Seconds(0.05)) * 192), 1.0);
    player.InternalResume();
    EXPECT_FALSE(player.m_Paused);
    player.InternalResume(); // not paused: nothing
    EXPECT_GT(testsupport::Rms(Mix(Seconds(0.05)).data(), size_t(Seconds(0.05)) * 192), 5000.0);
    // The Mix above already played 17 frames, 51 ms. With 0.2 s more the movie is at 0.251 s, just
    // past the change to orange at 0.25 s, so a shorter advance here would still show teal.
    Advance(0.2);
    player.DrawFrame();
    EXPECT_TRUE(Is(Pixel(320, 228), kOrange));
}

TEST_F(MoviePlayer, TheMenuAndDiscErrorsPauseAndResumeItThroughTheScreensSeams) {
    // The pause and resume functions below take no player argument; they reach this one through
    // the global.
    g_MoviePlayer = &player;
    player.InternalPrepareMovie(kMovie, false, 0);
    player.InternalPlayMovie(0, 0, 640, 456);
    BOOL level = OSDisableInterrupts();
    wii::PauseGameAudio();
    OSRestoreInterrupts(level);
    EXPECT_TRUE(player.m_Paused);
    // Resumes the movie separately from the game's audio. The ResumeGameAudio call that follows
    // must then leave it playing.
    wii::ResumeMovie();
    EXPECT_FALSE(player.m_Paused);
    level = OSDisableInterrupts();
    wii::ResumeGameAudio();
    OSRestoreInterrupts(level);
    EXPECT_TRUE(player.IsPlaying());
}

TEST_F(MoviePlayer, AMovieThatEndsIsStoppedByTheNextDrawAndItsBufferFreed) {
    const unsigned long before = wii::GetMem2Allocated();
    player.InternalPrepareMovie(kMovie, false, 0);
    player.InternalPlayMovie(0, 0, 640, 456);
    EXPECT_NE(player.m_MovieBuffer, nullptr);
    // The movie lasts 0.5 s, so it is over here, yet IsPlaying stays true until DrawFrame notices
    // the end and stops it.
    Advance(0.6);
    EXPECT_TRUE(player.IsPlaying());
    player.DrawFrame();
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_FALSE(player.m_Prepared);
    EXPECT_EQ(player.m_MovieBuffer, nullptr);
    EXPECT_EQ(wii::GetMem2Allocated(), before);
    // Looping, the time wraps to the first frame.
    player.InternalPrepareMovie(kMovie, true, 0);
    player.InternalPlayMovie(0, 0, 640, 456);
    // 0.55 s wraps to 0.05 s, inside frame 0, so teal is expected again.
    Advance(0.55);
    player.DrawFrame();
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_TRUE(Is(Pixel(320, 228), kTeal));
}

TEST_F(MoviePlayer, APreallocatedBufferIsUsedWhenLargeEnough) {
    // Opened just to learn how much memory this movie needs; the value is read before the stop.
    player.InternalPrepareMovie(kMovie, false, 0);
    const UInt32 needed = player.m_NeededMemory;
    player.InternalStopMovie();
    player.InternalPrepareMovie(kMovie, false, 0); // prepared, not playing: closed by the next
    player.InternalPreallocateBuffer(needed);
    EXPECT_FALSE(player.m_Prepared);
    // Measured after the preallocation, so any growth during the next prepare would be a buffer of
    // the movie's own.
    const unsigned long allocated = wii::GetMem2Allocated();
    player.InternalPrepareMovie(kMovie, false, 0);
    EXPECT_EQ(wii::GetMem2Allocated(), allocated) << "no MEM2 block of its own";
    EXPECT_EQ(player.m_MovieBuffer, nullptr);
    player.InternalPlayMovie(0, 0, 640, 456);
    player.DrawFrame();
    EXPECT_TRUE(Is(Pixel(320, 228), kTeal));
    player.InternalStopMovie();
    EXPECT_NE(player.m_PreallocatedBuffer, nullptr) << "stop frees only the movie buffer";
    // 32 bytes short of what the movie needs, so preparing must fall back to allocating
    // m_MovieBuffer.
    player.InternalPreallocateBuffer(needed - 32);
    player.InternalPrepareMovie(kMovie, false, 0);
    EXPECT_NE(player.m_MovieBuffer, nullptr) << "too small: a block per movie";
}

TEST_F(MoviePlayer, TracksPlayOrderAndFailuresAreReported) {
    // Nothing has been prepared yet, so playing must log the message and leave the player idle.
    player.InternalPlayMovie(0, 0, 10, 10);
    EXPECT_NE(Log().find("Call Prepare before Playing\n"), std::string::npos);
    EXPECT_FALSE(player.IsPlaying());

    // With two tracks the valid indexes are 0 and 1. Index 2 is reported but the movie still opens
    // with track 0, which the 500 Hz check below tells from track 1's 1500 Hz.
    player.InternalPrepareMovie(kTwoTracks, false, 2);
    EXPECT_NE(Log().find("Movie audio track is out of bounds, 2 must be less than 2\n"), std::string::npos);
    player.InternalPlayMovie(0, 0, 640, 456);
    // A second play call must not replace the rectangle, so the width stays 640 rather than 20.
    player.InternalPlayMovie(10, 10, 20, 20); // playing: nothing
    EXPECT_EQ(player.m_Size.x, 640.0f);
    const std::vector<s16> out = Mix(Seconds(0.3));
    EXPECT_NEAR(double(testsupport::ZeroCrossings(out.data(), out.size() / 2, 2)) / 2.0 / 0.3, 500.0, 20.0)
        << "track 0's sound";

    // A second movie while one plays closes the first.
    player.InternalPrepareMovie(kMovie, false, 0);
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_TRUE(player.m_Prepared);

    for (const char* bad : {"/kelvo/Data/Missing", kDamaged}) {
        // Cleared per file, so a message left from the previous one cannot satisfy the search.
        sdkctl_clear_os_log();
        player.InternalPrepareMovie(bad, false, 0);
        EXPECT_NE(Log().find(std::string("Fail to open the thp file:") + bad + "\n"), std::string::npos);
        EXPECT_FALSE(player.m_Prepared);
    }
    // The failure strikes after the file has opened, so this baseline shows whether the memory
    // taken for the movie is given back.
    const unsigned long before = wii::GetMem2Allocated();
    sdkctl_thp_fail(SDK_THP_FAIL_PREPARE);
    player.InternalPrepareMovie(kMovie, false, 0);
    EXPECT_NE(Log().find("Fail to prepare\n"), std::string::npos);
    EXPECT_FALSE(player.m_Prepared);
    EXPECT_EQ(wii::GetMem2Allocated(), before) << "the buffer is freed";
    // And the player is closed: the next movie opens.
    player.InternalPrepareMovie(kMovie, false, 0);
    ASSERT_TRUE(player.m_Prepared);
    player.InternalPlayMovie(0, 0, 640, 456);
    // Sets the error during playback; the player reacts at its next DrawFrame.
    sdkctl_thp_fail(SDK_THP_FAIL_ERROR);
    player.DrawFrame();
    EXPECT_FALSE(player.IsPlaying()) << "the error state stops it";
}

} // namespace
} // namespace audiotest
