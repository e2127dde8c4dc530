// Streamed sounds over the disc stand-in: loading and playing a pair, the half-ring reads (the
// DVD read log), ends and loops, volumes, the eight slots, nested interruptions and failures.
#include "AudioWorld.h"

#include "../serialize/DiscFolder.h"
#include "audio/StreamingSound.h"
#include "audio/ScreenAudio.h"
#include "core/ManagerContext.h"
#include "platform/wii/HomeButtonMenu.h"
#include "platform/wii/WiiMemory.h"
#include "support/AudioData.h"
#include "support/MediaWriter.h"

#include <sdk/os.h>
#include <sdk/sdkctl_dvd.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace audiotest {
namespace {

using wii::StreamingSound;

const char* const kLongA = "/kelvo/Data/LongA";   // 6 s of 640 Hz: over 100 KB
const char* const kLongB = "/kelvo/Data/LongB";   // 6 s of 960 Hz
const char* const kShortA = "/kelvo/Data/ShortA"; // 0.5 s of 640 Hz: under 32 KB
const char* const kShortB = "/kelvo/Data/ShortB"; // 0.5 s of 960 Hz
const char* const kTiny = "/kelvo/Data/Tiny";     // shorter than the 96-byte header
const char* const kMidA = "/kelvo/Data/MidA";     // 2 s of 640 Hz: just over one ring
const char* const kMidB = "/kelvo/Data/MidB";     // 2 s of 960 Hz

UInt32 Physical(const void* p) { return UInt32(reinterpret_cast<uintptr_t>(p)) - 0x80000000u; }

// 14,000 samples hold whole periods of both tones: the files repeat one encoded tile.
const uint32_t kTile = 14000;

const std::vector<uint8_t>& File(double frequency, double seconds) {
    static std::map<std::pair<double, double>, std::vector<uint8_t>> cache;
    std::vector<uint8_t>& f = cache[{frequency, seconds}];
    if (f.empty())
        f = testsupport::StreamFile(frequency, seconds, 0.5, 32000, kTile);
    return f;
}

class StreamingSoundTest : public AudioWorld {
protected:
    void SetUp() override {
        AudioWorld::SetUp();
        longA = File(640.0, 6.0);
        ASSERT_GT(longA.size(), 100000u);
        shortA = File(640.0, 0.5);
        ASSERT_LT(shortA.size(), 32768u);
        disc.Put(kLongA, testsupport::AsString(longA));
        disc.Put(kLongB, testsupport::AsString(File(960.0, 6.0)));
        disc.Put(kShortA, testsupport::AsString(shortA));
        disc.Put(kShortB, testsupport::AsString(File(960.0, 0.5)));
        disc.Put(kTiny, std::string(40, '\0'));
        disc.Put(kMidA, testsupport::AsString(File(640.0, 2.0)));
        disc.Put(kMidB, testsupport::AsString(File(960.0, 2.0)));
        disc.Mount();
        sdkctl_dvd_clear_read_log();
    }
    void TearDown() override {
        wii::DestroyAllStreams();
        AudioWorld::TearDown();
    }
    StreamingSound* Start(const char* a, const char* b, UInt32* id, float volume = 1.0f) {
        return wii::PlayStreamingSound(a, b, 20, volume, id);
    }
    static std::vector<sdk_dvd_read> Reads() {
        int n = 0;
        const sdk_dvd_read* log = sdkctl_dvd_read_log(&n);
        return std::vector<sdk_dvd_read>(log, log + n);
    }
    static int Seconds(double s) { return int(s * 1000.0 / 3.0 + 0.5); }
    // A file's frames decoded as one stream, repeated passes times (the decoder's history
    // carried from pass to pass, as a stream voice keeps it).
    static std::vector<int16_t> Reference(const std::vector<uint8_t>& file, int passes) {
        std::vector<uint8_t> frames;
        for (int i = 0; i < passes; ++i)
            frames.insert(frames.end(), file.begin() + 96, file.end());
        return testsupport::DecodeAdpcm(file.data(), frames.data(), UInt32(frames.size() / 8 * 14));
    }
    // Where the reference starts on one side of the capture (0 left, 1 right): the first
    // sample from which 300 samples match, within the first ten frames.
    static size_t Align(const std::vector<s16>& out, int side, const std::vector<int16_t>& ref) {
        for (size_t k = 0; k < 960; ++k) {
            size_t i = 0;
            while (i < 300 && out[(k + i) * 2 + side] == ref[i])
                ++i;
            if (i == 300)
                return k;
        }
        ADD_FAILURE() << "side " << side << " never matches its file";
        return 0;
    }
    // The number of samples of one side, from at, that equal the reference.
    static size_t Matching(const std::vector<s16>& out, int side, size_t at, const std::vector<int16_t>& ref) {
        size_t i = 0;
        while (i < ref.size() && (at + i) * 2 + side < out.size() && out[(at + i) * 2 + side] == ref[i])
            ++i;
        return i;
    }

    DiscFolder disc;
    std::vector<uint8_t> longA, shortA;
};

TEST_F(StreamingSoundTest, APairLoadsThenPlaysEachFileOnItsOwnSide) {
    UInt32 id = 99;
    StreamingSound* s = Start(kLongA, kLongB, &id);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(s->m_State, StreamingSound::kStateLoading);
    EXPECT_TRUE(wii::IsStreamActive(id, s));
    EXPECT_EQ(wii::GetStreamPosition(id, s), 0u);
    Frames(2);
    ASSERT_EQ(s->m_State, StreamingSound::kStatePlaying);
    const sdk_ax_voice right = View(s->m_Voices[0].m_Voice);
    const sdk_ax_voice left = View(s->m_Voices[1].m_Voice);
    EXPECT_EQ(right.mixPan, 127);
    EXPECT_EQ(left.mixPan, 0);
    for (const sdk_ax_voice& v : {right, left}) {
        EXPECT_EQ(v.mixInput, 0);
        EXPECT_EQ(v.mixAuxA, -904);
        EXPECT_EQ(v.mixAuxB, -904);
        EXPECT_EQ(v.mixAuxC, -904);
        EXPECT_EQ(v.type, AX_PB_TYPE_STREAM);
        EXPECT_EQ(v.srcSelect, AX_PB_SRCSEL_NONE);
        EXPECT_EQ(v.loop, AX_PB_LOOP_ON);
        EXPECT_EQ(v.volume, 32768);
    }
    const UInt32 ring0 = Physical(s->m_Voices[0].m_Ring) * 2;
    EXPECT_EQ(right.loopAddress, ring0 + 2);
    EXPECT_EQ(right.endAddress, ring0 + 65535);

    // A second of sound: the first file on the right, the second on the left.
    const std::vector<s16> out = Mix(Seconds(1.0));
    const size_t n = out.size() / 2;
    const double leftHz = double(testsupport::ZeroCrossings(out.data(), n, 2)) / 2.0;
    const double rightHz = double(testsupport::ZeroCrossings(out.data() + 1, n, 2)) / 2.0;
    EXPECT_NEAR(leftHz, 960.0, 20.0);
    EXPECT_NEAR(rightHz, 640.0, 20.0);
    EXPECT_GT(testsupport::Rms(out.data(), n, 2), 5000.0);
    const UInt32 position = wii::GetStreamPosition(id, s);
    EXPECT_NEAR(double(position), 1000.0, 30.0);
    EXPECT_EQ(wii::GetStreamLength(id, s), UInt32((UInt64(longA.size()) * 14 - 1344) / 256));
}

TEST_F(StreamingSoundTest, EachSideIsItsFilesOwnDecodingAcrossTheRingWraps) {
    UInt32 id = 0;
    Start(kLongA, kLongB, &id);
    // 5.5 s: about 100 KB of each file, three passes of the ring.
    const std::vector<s16> out = Mix(Seconds(5.5));
    const std::vector<int16_t> right = Reference(longA, 1), left = Reference(File(960.0, 6.0), 1);
    const size_t at = Align(out, 1, right);
    EXPECT_EQ(Align(out, 0, left), at) << "both sides start in the same frame";
    const size_t n = out.size() / 2 - at;
    ASSERT_GT(n, 170000u);
    EXPECT_EQ(Matching(out, 1, at, right), n) << "the first file, sample for sample, on the right";
    EXPECT_EQ(Matching(out, 0, at, left), n) << "the second file on the left";
}

TEST_F(StreamingSoundTest, AShortLoopingFileRepeatsItsFramesWithoutAStep) {
    UInt32 id = 0;
    StreamingSound* s = Start(kShortA, kShortB, &id);
    wii::LoopStream(id, s, true);
    const std::vector<s16> out = Mix(Seconds(1.6)); // three passes and a bit
    const std::vector<int16_t> right = Reference(shortA, 4);
    const size_t at = Align(out, 1, right);
    EXPECT_EQ(Matching(out, 1, at, right), out.size() / 2 - at);
}

TEST_F(StreamingSoundTest, ALoopSwitchedOffAfterALoopPlaysToTheLastSample) {
    const std::vector<uint8_t>& file = File(640.0, 2.0);
    ASSERT_GT(file.size(), 32768u);
    UInt32 id = 0;
    StreamingSound* s = Start(kMidA, kMidB, &id);
    wii::LoopStream(id, s, true);
    std::vector<s16> out = Mix(Seconds(2.5));
    const std::vector<sdk_dvd_read> reads = Reads();
    ASSERT_TRUE(std::any_of(reads.begin(), reads.end(), [](const sdk_dvd_read& r) {
        return r.offset == 96 && std::strcmp(r.path, kMidA) == 0;
    })) << "looped once";
    wii::LoopStream(id, s, false);
    const std::vector<s16> more = Mix(Seconds(1.48));
    out.insert(out.end(), more.begin(), more.end());
    EXPECT_TRUE(wii::IsStreamActive(id, s)) << "the second pass is still playing";
    const std::vector<s16> last = Mix(Seconds(0.1));
    out.insert(out.end(), last.begin(), last.end());
    EXPECT_FALSE(wii::IsStreamActive(id, s));
    // Two whole passes sample for sample, then silence.
    const std::vector<int16_t> twice = Reference(file, 2);
    const size_t at = Align(out, 1, twice);
    EXPECT_EQ(Matching(out, 1, at, twice), twice.size());
    for (size_t i = (at + twice.size()) * 2 + 1; i < out.size(); i += 2)
        ASSERT_EQ(out[i], 0) << "after the last sample, at " << i / 2 - at - twice.size();
}

TEST_F(StreamingSoundTest, ReadsRefillEachHalfOnceThePlayPositionIsInTheOther) {
    UInt32 id = 0;
    StreamingSound* s = Start(kLongA, kLongB, &id);
    ASSERT_NE(s, nullptr);
    const UInt8* ring = s->m_Voices[0].m_Ring;
    Mix(Seconds(5.0));
    std::vector<UInt32> offsets;
    for (const sdk_dvd_read& r : Reads()) {
        EXPECT_EQ(r.priority, 2);
        EXPECT_EQ(r.length % 32, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(r.addr) % 32, 0u);
        EXPECT_LE(r.length, 16384u);
        if (std::strcmp(r.path, kLongA) != 0)
            continue;
        // Each read ends at the next 16 KB boundary of the ring (or the file's end).
        const UInt32 inRing = UInt32(static_cast<const UInt8*>(r.addr) - ring);
        EXPECT_EQ(inRing % 16384, 0u);
        EXPECT_EQ(inRing, r.offset % 32768);
        offsets.push_back(r.offset);
    }
    // 5 s of 32 kHz ADPCM are about 91 KB: the reads keep at most the ring ahead of the play
    // position, half by half, in file order.
    ASSERT_GE(offsets.size(), 6u);
    EXPECT_LE(offsets.size(), 8u);
    for (size_t i = 0; i < offsets.size(); ++i)
        EXPECT_EQ(offsets[i], 16384u * i);
}

TEST_F(StreamingSoundTest, MoreDataIsWantedOnlyWhenPlaybackLeftTheHalfToRefill) {
    UInt8* ring = static_cast<UInt8*>(wii::AllocMem2(StreamingSound::kRingBytes, 32));
    StreamingSound::Voice v;
    v.m_Ring = ring;
    const UInt32 r = Physical(ring) * 2;
    struct Case {
        UInt32 write, play; // bytes and nibbles from the ring start
        bool wanted;
    } cases[] = {
        {16384, 194, true},     // P < W, ring not yet full
        {32768, 194, false},    // full, playing the first half
        {32768, 32770, true},   // full, playing the second half
        {16384, 40000, false},  // W < P, the first half refilled while the second plays
        {0, 1000, false},       // W < P within the first half
        {0, 33000, true},       // W < P, playing the half after it
        {16384, 32768, false},  // equal
    };
    for (const Case& c : cases) {
        v.m_WritePos = ring + c.write;
        v.m_LastPlayPos = r + c.play;
        EXPECT_EQ(v.streamInMore(), c.wanted) << c.write << " " << c.play;
    }
    wii::FreeMem2(ring);
}

TEST_F(StreamingSoundTest, AShortFileIsHeldWholeAndEndsAtItsEndOrLoopsFromItsFirstFrame) {
    UInt32 id = 0;
    StreamingSound* s = Start(kShortA, kShortB, &id);
    ASSERT_NE(s, nullptr);
    Frames(2);
    const UInt32 ring = Physical(s->m_Voices[0].m_Ring) * 2;
    sdk_ax_voice v = View(s->m_Voices[0].m_Voice);
    EXPECT_EQ(v.endAddress, ring + 2 * UInt32(shortA.size()) - 1);
    EXPECT_EQ(v.loop, AX_PB_LOOP_OFF) << "not looping: the voice ends at its end address";
    // It plays its half second and then ends; the handle stays valid.
    Mix(Seconds(0.45));
    EXPECT_TRUE(wii::IsStreamActive(id, s));
    Mix(Seconds(0.1));
    EXPECT_FALSE(wii::IsStreamActive(id, s));
    EXPECT_EQ(wii::GetStreamLength(id, s), 0u);
    EXPECT_EQ(wii::GetStreamPosition(id, s), 0u);
    EXPECT_FALSE(wii::IsStreamLooped(id, s));
    EXPECT_EQ(wii::CountStreams(), 0);

    // Looping: the file is read once, the voice loops from the first data frame, and the
    // position counts each pass as the file's data.
    sdkctl_dvd_clear_read_log();
    StreamingSound* looped = Start(kShortA, kShortB, &id);
    wii::LoopStream(id, looped, true);
    Frames(2);
    v = View(looped->m_Voices[0].m_Voice);
    EXPECT_EQ(v.loop, AX_PB_LOOP_ON);
    EXPECT_EQ(v.loopAddress, Physical(looped->m_Voices[0].m_Ring) * 2 + 194);
    Mix(Seconds(1.6));
    EXPECT_TRUE(wii::IsStreamActive(id, looped));
    int reads = 0;
    for (const sdk_dvd_read& r : Reads())
        reads += std::strcmp(r.path, kShortA) == 0;
    EXPECT_EQ(reads, 1);
    EXPECT_NEAR(double(wii::GetStreamPosition(id, looped)), 1606.0, 30.0);
    EXPECT_GT(testsupport::Rms(Mix(Seconds(0.2)).data() + 1, size_t(Seconds(0.2)) * 96, 2), 5000.0);
    // Switched off, it plays to the end of the pass it is in and ends there.
    wii::LoopStream(id, looped, false);
    Mix(Seconds(0.5));
    EXPECT_FALSE(wii::IsStreamActive(id, looped));
}

TEST_F(StreamingSoundTest, VolumeIsClampedToSixteenBitsAndReachesBothVoices) {
    UInt32 id = 0;
    StreamingSound* s = Start(kLongA, kLongB, &id, 1.5f);
    EXPECT_EQ(s->m_Volume, 32768u);
    Frames(2);
    wii::SetStreamVolume(id, s, -1.0f);
    EXPECT_EQ(s->m_Volume, 0u);
    EXPECT_EQ(wii::GetStreamVolume(id, s), 0.0f);
    EXPECT_EQ(View(s->m_Voices[1].m_Voice).volume, 0);
    wii::SetStreamVolume(id, s, 1.5f);
    EXPECT_EQ(wii::GetStreamVolume(id, s), 1.0f);
    EXPECT_EQ(View(s->m_Voices[0].m_Voice).volume, 32768);
    wii::SetStreamVolume(id, s, 0.25f);
    EXPECT_EQ(View(s->m_Voices[0].m_Voice).volume, 8192);
}

TEST_F(StreamingSoundTest, EightPlayAtOnceAndANinthIsRefused) {
    std::vector<std::pair<UInt32, StreamingSound*>> sounds;
    for (int i = 0; i < 8; ++i) {
        UInt32 id = 0;
        StreamingSound* s = Start(kLongA, kLongB, &id);
        ASSERT_NE(s, nullptr);
        sounds.push_back({id, s});
    }
    Frames(3);
    EXPECT_EQ(wii::CountStreams(), 8);
    EXPECT_EQ(AudioManager::CountAllocatedVoices(), 16);
    UInt32 id = 1234;
    EXPECT_EQ(Start(kLongA, kLongB, &id), nullptr);
    EXPECT_EQ(id, 1234u);
    EXPECT_EQ(AudioManager::CountAllocatedVoices(), 16);
    EXPECT_FALSE(wii::IsStreamActive(8, nullptr));
    for (const auto& p : sounds)
        EXPECT_EQ(p.second->m_State, StreamingSound::kStatePlaying);
    // A handle with a stale id, or one that is not in the table, is not alive.
    EXPECT_FALSE(wii::IsStreamAlive(sounds[0].first + 1, sounds[0].second));
    StreamingSound stranger(0, 0);
    EXPECT_FALSE(wii::IsStreamAlive(0, &stranger));
    wii::StopStream(0, &stranger);
}

TEST_F(StreamingSoundTest, NestedInterruptionsNeedAsManyRestoresAndAStopWhileInterruptedHolds) {
    UInt32 a = 0, b = 0;
    StreamingSound* s = Start(kLongA, kLongB, &a);
    StreamingSound* t = Start(kLongA, kLongB, &b);
    Frames(2);
    wii::RestorePausedStreams(); // a restore without an interruption is ignored
    EXPECT_EQ(wii::s_StreamsPausedRefCount, 0);
    wii::PauseGameAudio();
    wii::PausePlayingStreams();
    EXPECT_EQ(s->m_State, StreamingSound::kStateInterrupted);
    wii::StopStream(b, t);
    // Nothing is heard while interrupted, and the position stays.
    const UInt32 position = wii::GetStreamPosition(a, s);
    EXPECT_LT(testsupport::Rms(Mix(Seconds(0.1)).data(), size_t(Seconds(0.1)) * 192), 1.0);
    EXPECT_EQ(wii::GetStreamPosition(a, s), position);
    wii::RestorePausedStreams();
    EXPECT_EQ(s->m_State, StreamingSound::kStateInterrupted);
    wii::ResumeGameAudio();
    EXPECT_EQ(s->m_State, StreamingSound::kStatePlaying);
    EXPECT_EQ(s->m_SavedState, StreamingSound::kStateInterrupted);
    EXPECT_EQ(t->m_State, StreamingSound::kStateStopped);
    EXPECT_GT(testsupport::Rms(Mix(Seconds(0.1)).data() + 1, size_t(Seconds(0.1)) * 96, 2), 5000.0);
    EXPECT_GT(wii::GetStreamPosition(a, s), position);
}

TEST_F(StreamingSoundTest, WithoutAnAudioManagerStreamsPauseUntilOneExists) {
    UInt32 id = 0;
    StreamingSound* s = Start(kLongA, kLongB, &id);
    Frames(2);
    SetManagerPtrInContext(ManagerContext::kAudioManager, nullptr);
    Frames(1);
    EXPECT_EQ(s->m_State, StreamingSound::kStateInterrupted);
    EXPECT_TRUE(wii::s_PausedBecauseAudioManagerIsNotAvailable);
    Frames(5);
    EXPECT_EQ(wii::s_StreamsPausedRefCount, 1);
    SetManagerPtrInContext(ManagerContext::kAudioManager, manager);
    Frames(1);
    EXPECT_EQ(s->m_State, StreamingSound::kStatePlaying);
    EXPECT_EQ(wii::s_StreamsPausedRefCount, 0);
}

TEST_F(StreamingSoundTest, PauseAndResumeByHandle) {
    UInt32 id = 0;
    StreamingSound* s = Start(kLongA, kLongB, &id);
    wii::PauseStream(id, s, true); // loading: nothing
    EXPECT_FALSE(wii::IsStreamPaused(id, s));
    Frames(2);
    wii::PauseStream(id, s, true);
    EXPECT_TRUE(wii::IsStreamPaused(id, s));
    EXPECT_LT(testsupport::Rms(Mix(Seconds(0.1)).data(), size_t(Seconds(0.1)) * 192), 1.0);
    wii::PauseStream(id, s, false);
    EXPECT_FALSE(wii::IsStreamPaused(id, s));
    EXPECT_GT(testsupport::Rms(Mix(Seconds(0.1)).data() + 1, size_t(Seconds(0.1)) * 96, 2), 5000.0);
}

TEST_F(StreamingSoundTest, FailuresLeaveTheSoundInactiveOrAreRetried) {
    UInt32 id = 0;
    // An unopenable file or one shorter than its header: inactive from the start.
    for (const char* missing : {"/kelvo/Data/Missing", kTiny}) {
        StreamingSound* s = Start(kLongA, missing, &id);
        ASSERT_NE(s, nullptr);
        EXPECT_FALSE(wii::IsStreamActive(id, s)) << missing;
        Frames(2);
        EXPECT_FALSE(wii::IsStreamActive(id, s)) << missing;
    }
    Frames(2);
    // A failed read is issued again by a later frame step.
    StreamingSound* s = Start(kLongA, kLongB, &id);
    Frames(2);
    ASSERT_EQ(s->m_State, StreamingSound::kStatePlaying);
    ASSERT_TRUE(sdkctl_dvd_fail_read(kLongA, DVD_RESULT_FATAL_ERROR));
    sdkctl_dvd_clear_read_log();
    Mix(Seconds(2.0));
    int reads = 0;
    std::vector<UInt32> offsets;
    for (const sdk_dvd_read& r : Reads())
        if (std::strcmp(r.path, kLongA) == 0)
            offsets.push_back(r.offset);
    reads = int(offsets.size());
    ASSERT_GE(reads, 2);
    EXPECT_EQ(offsets[0], offsets[1]); // the failed read, then the same read again
    EXPECT_TRUE(wii::IsStreamActive(id, s));
    // A dropped voice stops the whole sound.
    EXPECT_GT(HoldAllVoices(31), 0);
    EXPECT_FALSE(wii::IsStreamActive(id, s));
}

TEST_F(StreamingSoundTest, AFailedFirstReadIsIssuedAgainAndTheSoundPlays) {
    ASSERT_TRUE(sdkctl_dvd_fail_read(kLongB, DVD_RESULT_FATAL_ERROR));
    UInt32 id = 0;
    StreamingSound* s = Start(kLongA, kLongB, &id);
    Frames(3);
    EXPECT_EQ(s->m_State, StreamingSound::kStatePlaying);
    int firstReads = 0;
    for (const sdk_dvd_read& r : Reads())
        firstReads += r.offset == 0 && std::strcmp(r.path, kLongB) == 0;
    EXPECT_EQ(firstReads, 2) << "the failed read, then the same read again";
    EXPECT_GT(testsupport::Rms(Mix(Seconds(0.2)).data(), size_t(Seconds(0.2)) * 96, 2), 5000.0);
}

TEST_F(StreamingSoundTest, StopCancelsAReadInFlightAndStoppedSoundsGoAtTheNextStart) {
    sdkctl_dvd_set_latency(OSMillisecondsToTicks(50));
    UInt32 id = 0;
    StreamingSound* s = Start(kLongA, kLongB, &id);
    EXPECT_GT(sdkctl_dvd_pending_reads(), 0);
    wii::StopStream(id, s);
    EXPECT_EQ(sdkctl_dvd_pending_reads(), 0);
    EXPECT_FALSE(s->HasReadInFlight());
    EXPECT_EQ(wii::s_StreamingSounds[0], s);
    sdkctl_dvd_set_latency(0);
    UInt32 next = 0;
    StreamingSound* t = Start(kLongA, kLongB, &next);
    EXPECT_EQ(next, id + 1);
    EXPECT_EQ(wii::s_StreamingSounds[0], t); // the stopped one was destroyed, its slot reused
    EXPECT_EQ(wii::s_StreamingSounds[1], nullptr);
    EXPECT_FALSE(wii::IsStreamAlive(id, s) && s != t);
    Frames(2);
    EXPECT_EQ(AudioManager::CountAllocatedVoices(), 2);
}

TEST_F(StreamingSoundTest, TimesUseSixtyFourBitsPastThreeHundredMegabytes) {
    UInt8* ring = static_cast<UInt8*>(wii::AllocMem2(StreamingSound::kRingBytes, 32));
    StreamingSound::Voice v;
    v.m_Ring = ring;
    v.m_LastPlayPos = Physical(ring) * 2 + 2 * 1024; // 1 KB into the ring
    v.m_File.length = 400000000u;
    v.m_PlayedBytes = 5000000000ull;
    EXPECT_EQ(v.LengthMilliseconds(), UInt32((400000000ull * 14 - 1344) / 256));
    EXPECT_EQ(v.PositionMilliseconds(), UInt32((1024ull * 14 / 8 + 5000000000ull * 14 / 8) / 32));
    wii::FreeMem2(ring);
}

} // namespace
} // namespace audiotest
