// The audio stand-in's mixer, articulation and mixer channels, read back through the capture.
#include "sdk/ax.h"
#include "sdk/axart.h"
#include "sdk/mix.h"
#include "sdk/os.h"
#include "sdk/sdkctl.h"
#include "support/AudioData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using testsupport::Pcm16Bytes;

// Gives its tests a freshly reset mixer and helpers that place sample data in MEM2, build stopped
// voices over it and read back what was mixed. A test builds a voice, adjusts its settings, puts
// it in AX_PB_STATE_RUN and calls Mix. Voices keep their default mix unless a test replaces it,
// which is why the helpers set none.
class AxTest : public ::testing::Test {
protected:
    void SetUp() override {
        sdkctl_ax_reset();
        // Function-local statics are initialised once per process, so later tests reuse both
        // blocks instead of taking more arena memory at each SetUp.
        static void* s_voices = OSAllocFromMEM1ArenaLo(AX_MAX_VOICES * AX_VOICE_RECORD_SIZE, 32);
        static u8* s_data = static_cast<u8*>(OSAllocFromMEM2ArenaLo(kDataBytes, 32));
        m_Data = s_data;
        // Placement starts over at the beginning of the block, so one test's samples overwrite
        // those of the test before it.
        m_Used = 0;
        AXInitSpecifyMem(AX_MAX_VOICES, s_voices);
        // Cleared last, so that a test counting reports sees neither those of earlier tests nor
        // those of the reset and initialisation above.
        sdkctl_clear_os_log();
    }
    void TearDown() override { sdkctl_ax_reset(); }

    // 4 MiB, the limit for all data placed by one test, alignment padding included.
    static constexpr u32 kDataBytes = 4u << 20;

    // Copies bytes into MEM2 (32-byte aligned) and returns where they went.
    u8* Place(const std::vector<u8>& bytes) {
        // Rounds up to the next multiple of 32: 33 becomes 64, while 32 stays as it is.
        m_Used = (m_Used + 31) & ~31u;
        EXPECT_LE(m_Used + bytes.size(), kDataBytes);
        u8* at = m_Data + m_Used;
        // An empty vector may return a null data(), which memcpy must not be given even for zero
        // bytes.
        if (!bytes.empty())
            std::memcpy(at, bytes.data(), bytes.size());
        m_Used += u32(bytes.size());
        return at;
    }
    // Takes the cached address base off a pointer, so 0x90001000 gives 0x10001000. The pointer
    // must lie at 0x80000000 or above, or the subtraction wraps.
    static u32 Physical(const void* p) { return u32(reinterpret_cast<uintptr_t>(p)) - 0x80000000u; }

    // A PCM voice over the big-endian bytes (count samples of the format), playing once,
    // passing samples through.
    AXVPB* PcmVoice(const std::vector<u8>& bytes, u16 format, u32 count, u16 gain, u32 priority = 10) {
        AXVPB* v = AXAcquireVoice(priority, nullptr, 0);
        EXPECT_NE(v, nullptr);
        const u32 physical = Physical(Place(bytes));
        // Voice addresses count samples, not bytes. A PCM16 sample is two bytes, so physical
        // 0x10000020 becomes 0x08000010; for the byte-sized formats the physical address is used
        // unchanged.
        const u32 start = format == AX_PB_FORMAT_PCM16 ? physical / 2 : physical;
        AXPBADDR addr = {};
        addr.format = format;
        addr.loopAddress = start;
        // The end address is the last sample played, not one past it: 960 samples from S end at S
        // + 959.
        addr.endAddress = start + count - 1;
        addr.currentAddress = start;
        AXSetVoiceAddr(v, &addr);
        AXPBADPCM adpcm = {};
        // The gain lives in the ADPCM block even for PCM voices, so that block has to be set
        // although its coefficients stay zero.
        adpcm.gain = gain;
        AXSetVoiceAdpcm(v, &adpcm);
        return v;
    }
    // Converts host-order samples to big-endian bytes and uses gain 2048, which is full scale for
    // PCM16, so the output can be compared directly with the input.
    AXVPB* Pcm16Voice(const std::vector<s16>& samples, u32 priority = 10) {
        return PcmVoice(Pcm16Bytes(samples), AX_PB_FORMAT_PCM16, u32(samples.size()), 2048, priority);
    }

    // A voice over encoded data from the first frame, as the clip's addressing gives it.
    AXVPB* AdpcmVoice(const std::vector<u8>& encoded, bool loop, u16 type, u32 loopNibble,
                      u32 endNibble, const u8** header = nullptr) {
        // The encoded data starts with a 96-byte header followed by 8-byte frames, each one header
        // byte and 14 four-bit samples. loopNibble and endNibble count from the first frame's
        // header, so 0 is that header, 2 the first sample and 16 the second frame's header.
        const u8* at = Place(encoded);
        if (header)
            *header = at;
        // ADPCM addresses count nibbles, two to a byte, so the 96-byte header accounts for 192 of
        // them.
        const u32 start = Physical(at) * 2 + 192;
        AXVPB* v = AXAcquireVoice(10, nullptr, 0);
        AXPBADDR addr = {};
        addr.format = AX_PB_FORMAT_ADPCM;
        addr.loopFlag = loop ? AX_PB_LOOP_ON : AX_PB_LOOP_OFF;
        addr.loopAddress = start + loopNibble;
        addr.endAddress = start + endNibble;
        // Playback starts at the first sample, past the two nibbles of the frame header. The
        // decoder therefore never reads that header byte itself, and pred_scale below has to
        // supply it.
        addr.currentAddress = start + 2;
        AXSetVoiceAddr(v, &addr);
        AXPBADPCM adpcm = {};
        // Sixteen big-endian coefficients from byte 28 fill eight pairs: i = 5 reads bytes 38 and
        // 39 into a[2][1].
        for (int i = 0; i < 16; ++i)
            adpcm.a[i / 2][i % 2] = u16(at[28 + i * 2] << 8 | at[29 + i * 2]);
        adpcm.pred_scale = at[96];
        AXSetVoiceAdpcm(v, &adpcm);
        AXPBADPCMLOOP context = {};
        // The loop context sits at bytes 68 to 73 of the header: predictor and scale, then the
        // last and the second-last sample to resume from.
        context.loop_pred_scale = u16(at[68] << 8 | at[69]);
        context.loop_yn1 = u16(at[70] << 8 | at[71]);
        context.loop_yn2 = u16(at[72] << 8 | at[73]);
        AXSetVoiceAdpcmLoop(v, &context);
        AXSetVoiceType(v, type);
        return v;
    }

    // Mixes frames and returns what they added to the TV capture (left, right interleaved).
    std::vector<s16> Mix(int frames) {
        // The capture position has to be taken before time advances, so that the read below starts
        // at the first sample this call mixes.
        const u64 first = sdkctl_ax_mixed();
        sdkctl_advance(s64(AX_FRAME_TICKS) * frames);
        // One frame yields 96 left and right pairs, so Mix(1) returns 192 values.
        std::vector<s16> out(size_t(frames) * AX_SAMPLES_PER_FRAME * 2);
        // The read counts pairs rather than single values, hence the halved size on both sides of
        // the comparison.
        EXPECT_EQ(sdkctl_ax_read(first, out.data(), u32(out.size() / 2)), out.size() / 2);
        return out;
    }

    u8* m_Data = nullptr;
    // Bytes of m_Data taken so far in this test, including the padding between placements.
    u32 m_Used = 0;
};

class AxMixer : public AxTest {};

// At ratio 1 the interpolated position never has a fraction, so the linear converter must give
// exactly the same samples as no converter. The 960 samples fill the ten mixed frames to the last
// output.
TEST_F(AxMixer, APcm16SineComesOutSampleForSampleOnBothSides) {
    const std::vector<s16> sine = testsupport::Sine(1000.0, 0.8, 32000, 960);
    for (u32 src : {u32(AX_SRC_TYPE_NONE), u32(AX_SRC_TYPE_LINEAR)}) {
        AXVPB* v = Pcm16Voice(sine);
        AXSetVoiceSrcType(v, src);
        AXSetVoiceSrcRatio(v, 1.0f);
        AXSetVoiceState(v, AX_PB_STATE_RUN);
        std::vector<s16> out = Mix(10);
        for (size_t i = 0; i < sine.size(); ++i) {
            ASSERT_EQ(out[i * 2], sine[i]) << "src " << src << " left " << i;
            ASSERT_EQ(out[i * 2 + 1], sine[i]) << "src " << src << " right " << i;
        }
        AXFreeVoice(v);
    }
}

// The gain field: PCM16 is scaled by gain / 2048 and PCM8 (any format but 0 and 10) by gain, so
// 2048 and 256 are full scale; DSP-ADPCM ignores it. Each output is the source at 16 bits
// times the scale, clamped, to half a step.
TEST_F(AxMixer, TheGainScalesPcmByItsFormatsFullScaleAndAdpcmIgnoresIt) {
    // Exactly one frame of samples, so one Mix(1) covers a case from its first sample to its last.
    const u32 n = AX_SAMPLES_PER_FRAME;
    std::vector<s16> pcm16 = testsupport::Sine(1000.0, 0.9, 32000, n);
    std::vector<s8> pcm8(n);
    for (u32 i = 0; i < n; ++i)
        pcm8[i] = s8(std::lround(127.0 * std::sin(2.0 * M_PI * 1000.0 * i / 32000.0)));
    // The extremes, and odd values whose halves are not whole.
    const s16 ends16[] = {32767, -32768, 1, -1, 12001, -12001};
    // These replace the first six samples of each waveform, so one run covers clamping, sign and
    // rounding as well as an ordinary tone.
    const s8 ends8[] = {127, -128, 1, -1, 101, -101};
    for (size_t i = 0; i < 6; ++i)
        pcm16[i] = ends16[i], pcm8[i] = ends8[i];
    const std::vector<u8> adpcm = testsupport::EncodeAdpcm(testsupport::Sine(1000.0, 0.9, 32000, n));
    // The samples start at byte 96, after the header, which is the same place AdpcmVoice starts
    // from.
    const std::vector<s16> decoded = testsupport::DecodeAdpcm(adpcm.data(), adpcm.data() + 96, n);

    // The expected scale is gain / 2048 for PCM16 and gain / 256 for the byte formats, so PCM8 at
    // 2048 is eight times full scale and most of its tone clamps. ADPCM rows stay at 1.0 whatever
    // the gain, even at 0.
    struct Case {
        const char* what;
        u16 format;
        u16 gain;
        double scale; // of the source at 16 bits
    } cases[] = {
        {"PCM8 at 256", AX_PB_FORMAT_PCM8, 256, 1.0},
        {"PCM8 at 128", AX_PB_FORMAT_PCM8, 128, 0.5},
        {"PCM8 at 2048", AX_PB_FORMAT_PCM8, 2048, 8.0},
        {"format 255 at 256", 255, 256, 1.0},
        {"PCM16 at 2048", AX_PB_FORMAT_PCM16, 2048, 1.0},
        {"PCM16 at 1024", AX_PB_FORMAT_PCM16, 1024, 0.5},
        {"PCM16 at 4096", AX_PB_FORMAT_PCM16, 4096, 2.0},
        {"PCM16 at 0", AX_PB_FORMAT_PCM16, 0, 0.0},
        {"ADPCM at 0", AX_PB_FORMAT_ADPCM, 0, 1.0},
        {"ADPCM at 256", AX_PB_FORMAT_ADPCM, 256, 1.0},
        {"ADPCM at 4096", AX_PB_FORMAT_ADPCM, 4096, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AXVPB* v;
        std::vector<double> source(n);
        if (c.format == AX_PB_FORMAT_ADPCM) {
            v = AdpcmVoice(adpcm, false, AX_PB_TYPE_NORMAL, 0, testsupport::AdpcmNibbleOfSample(n - 1));
            // AdpcmVoice has already set the coefficients and the first predictor, so the block is
            // copied back with only the gain changed. Setting a fresh block would lose them and
            // the decoded samples would be wrong.
            AXPBADPCM state = v->pb.adpcm;
            state.gain = c.gain;
            AXSetVoiceAdpcm(v, &state);
            for (u32 i = 0; i < n; ++i)
                source[i] = decoded[i];
        } else if (c.format == AX_PB_FORMAT_PCM16) {
            v = PcmVoice(Pcm16Bytes(pcm16), c.format, n, c.gain);
            for (u32 i = 0; i < n; ++i)
                source[i] = pcm16[i];
        } else {
            v = PcmVoice(testsupport::Pcm8Bytes(pcm8), c.format, n, c.gain);
            // An 8-bit sample is raised to 16 bits by 256, so -128 becomes -32768 and 127 becomes
            // 32512.
            for (u32 i = 0; i < n; ++i)
                source[i] = pcm8[i] * 256.0;
        }
        AXSetVoiceState(v, AX_PB_STATE_RUN);
        const std::vector<s16> out = Mix(1);
        for (u32 i = 0; i < n; ++i) {
            // Clamping follows scaling: 32767 at gain 4096 would be 65534 and has to come out as
            // 32767.
            const double expected = std::min(32767.0, std::max(-32768.0, source[i] * c.scale));
            // Half a step leaves the rounding direction open: 12001 at half gain is 6000.5, so
            // both 6000 and 6001 pass.
            ASSERT_LE(std::fabs(out[i * 2] - expected), 0.5) << "at " << i << ": " << out[i * 2];
            ASSERT_EQ(out[i * 2 + 1], out[i * 2]) << i;
        }
        AXFreeVoice(v);
    }
}

// The 150 samples end 54 samples into the second frame, so the stop falls inside a frame. The ramp
// runs from 100 to 1590 without touching zero, so a lost, repeated or interpolated last sample
// cannot pass for the silence after it. No ratio is set, so the test also relies on a new voice
// advancing one input per output.
TEST_F(AxMixer, ANonLoopingVoiceStopsAtItsEndAndIsSilentAfter) {
    std::vector<s16> ramp(150);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = s16(100 + i * 10);
    for (u32 src : {u32(AX_SRC_TYPE_NONE), u32(AX_SRC_TYPE_LINEAR)}) {
        AXVPB* v = Pcm16Voice(ramp);
        AXSetVoiceSrcType(v, src);
        AXSetVoiceState(v, AX_PB_STATE_RUN);
        std::vector<s16> out = Mix(4);
        for (size_t i = 0; i < out.size() / 2; ++i)
            ASSERT_EQ(out[i * 2], i < ramp.size() ? ramp[i] : 0) << "src " << src << " at " << i;
        EXPECT_EQ(v->pb.state, AX_PB_STATE_STOP);
        AXFreeVoice(v);
    }
}

TEST_F(AxMixer, HalfRatioGivesTwoOutputsPerInputWithMidpoints) {
    std::vector<s16> ramp(200);
    // For i % 7 below 3 the unsigned subtraction wraps, and the cast to s16 brings back the
    // negative value, such as -3000 for 0.
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = s16((i % 7) * 1000 - 3000);
    AXVPB* v = Pcm16Voice(ramp);
    AXSetVoiceSrcType(v, AX_SRC_TYPE_LINEAR);
    AXSetVoiceSrcRatio(v, 0.5f);
    AXSetVoiceState(v, AX_PB_STATE_RUN);
    std::vector<s16> out = Mix(3);
    // Three frames hold 288 outputs, which at half ratio cover 144 inputs. Output 2k falls on
    // input k and output 2k + 1 halfway to the next; with two channels interleaved their left
    // samples are at 4k and 4k + 2.
    for (size_t k = 0; k + 1 < 144; ++k) {
        ASSERT_EQ(out[k * 4], ramp[k]) << k;
        // The shift halves the step before it is added: from 3000 down to -3000 the step is -6000,
        // giving a midpoint of 0.
        ASSERT_EQ(out[k * 4 + 2], ramp[k] + ((ramp[k + 1] - ramp[k]) >> 1)) << k;
    }
}

// Compares against one position accumulated over all 12 frames. If the mixer dropped its fraction
// at a frame boundary, the outputs would part from the expected ones at output 96, which lies at
// input 102 plus 0x6660 / 65536.
TEST_F(AxMixer, AFractionalRatioIsContinuousAcrossFrames) {
    const std::vector<s16> sine = testsupport::Sine(700.0, 0.9, 32000, 2000);
    const u32 ratio = 0x11111; // about 1.0667
    AXVPB* v = Pcm16Voice(sine);
    AXSetVoiceSrcType(v, AX_SRC_TYPE_LINEAR);
    AXPBSRC src = {};
    // The ratio is split into its whole part, 1, and its 16-bit fraction, 0x1111.
    src.ratioHi = u16(ratio >> 16);
    src.ratioLo = u16(ratio);
    AXSetVoiceSrc(v, &src);
    AXSetVoiceState(v, AX_PB_STATE_RUN);
    std::vector<s16> out = Mix(12);
    u64 position = 0; // 16.16 input position of each output
    for (size_t i = 0; i < out.size() / 2; ++i, position += ratio) {
        const size_t at = size_t(position >> 16);
        const s32 frac = s32(position & 0xFFFF);
        // The product is taken in 64 bits because a full-range step of 65535 times a fraction near
        // 65535 does not fit in s32.
        const s32 expected = sine[at] + s32((s64(sine[at + 1] - sine[at]) * frac) >> 16);
        ASSERT_EQ(out[i * 2], expected) << "output " << i << " (frame " << i / 96 << ")";
    }
}

// For these volumes 0x8000 is unity, so a master volume of 0x4000 turns 12000 into 6000.
TEST_F(AxMixer, MasterVolumeAndAuxReturnsScaleTheOutput) {
    const std::vector<s16> level(960, 12000);
    AXVPB* v = Pcm16Voice(level);
    AXSetMasterVolume(0x4000);
    AXSetVoiceState(v, AX_PB_STATE_RUN);
    std::vector<s16> out = Mix(2);
    EXPECT_EQ(out[10], 6000);
    EXPECT_EQ(out[11], 6000);

    // A send to aux A comes back at its return volume.
    AXSetMasterVolume(0x8000);
    AXPBMIX mix = {};
    // The rest of the mix is zero, so the direct path is silent and only the left send to aux A is
    // heard. It returns at 0x2000 / 0x8000, a quarter: 12000 becomes 3000 on the left and the
    // right stays 0.
    mix.vAuxAL = 0x8000;
    AXSetVoiceMix(v, &mix);
    AXSetAuxAReturnVolume(0x2000);
    // The voice has used 192 of its 960 samples, so it still supplies the level. The first sample
    // already carries the return, so the send comes back within the same frame.
    out = Mix(1);
    EXPECT_EQ(out[0], 3000);
    EXPECT_EQ(out[1], 0);
}

TEST_F(AxMixer, TheCallbackRunsBeforeTheFrameIsMixed) {
    // The callback is a plain function pointer, so its lambda cannot capture and the voice has to
    // be reachable through a static.
    static AXVPB* s_voice;
    s_voice = Pcm16Voice(std::vector<s16>(960, 5000));
    AXRegisterCallback([] { AXSetVoiceState(s_voice, AX_PB_STATE_RUN); });
    std::vector<s16> out = Mix(1);
    EXPECT_EQ(out[0], 5000) << "a voice the callback starts sounds in that frame";
    AXRegisterCallback(nullptr);
}

TEST_F(AxMixer, AnAddressOutsideMemoryStopsTheVoiceWithOneReport) {
    AXVPB* v = AXAcquireVoice(10, nullptr, 0);
    AXPBADDR addr = {};
    addr.format = AX_PB_FORMAT_PCM16;
    // As a PCM16 address this is byte 0x08000000, past the end of MEM1 at 0x01800000 and below the
    // start of MEM2 at 0x10000000.
    addr.currentAddress = 0x04000000u; // between MEM1 and MEM2
    addr.endAddress = addr.currentAddress + 1000;
    AXSetVoiceAddr(v, &addr);
    AXSetVoiceState(v, AX_PB_STATE_RUN);
    std::vector<s16> out = Mix(2);
    EXPECT_EQ(v->pb.state, AX_PB_STATE_STOP);
    for (s16 s : out)
        ASSERT_EQ(s, 0);
    // Running the same voice again must fail silently, which shows that the report is not repeated
    // for every attempt.
    AXSetVoiceState(v, AX_PB_STATE_RUN);
    Mix(1);
    const std::string log = sdkctl_os_log();
    EXPECT_NE(log.find("outside MEM1 and MEM2"), std::string::npos) << log;
    // The first and last match are at the same position only if the text occurs exactly once.
    EXPECT_EQ(log.find("outside MEM1 and MEM2"), log.rfind("outside MEM1 and MEM2")) << log;
}

TEST_F(AxMixer, AcquiringTakesOnlyWeakerVoicesAndCallsTheirDropOnce) {
    // Drop callbacks cannot capture, so they record into a static. It keeps its contents if the
    // test runs again in one process, hence the clear.
    static std::vector<void*> s_dropped;
    s_dropped.clear();
    AXVoiceCallback drop = [](void* voice) { s_dropped.push_back(voice); };
    std::vector<AXVPB*> held;
    for (int i = 0; i < AX_MAX_VOICES; ++i) {
        // Voice 40 alone gets priority 8 and all others get 10, so there is a single weakest voice
        // that a later request can take. The index check below relies on every voice being free at
        // the start.
        held.push_back(AXAcquireVoice(i == 40 ? 8 : 10, drop, u32(1000 + i)));
        ASSERT_NE(held.back(), nullptr) << i;
        EXPECT_EQ(held.back()->index, u32(i));
        EXPECT_EQ(held.back()->userContext, u32(1000 + i));
    }
    EXPECT_EQ(sdkctl_ax_voices_acquired(), AX_MAX_VOICES);
    EXPECT_EQ(AXAcquireVoice(8, drop, 1), nullptr) << "never a voice of equal priority";
    EXPECT_TRUE(s_dropped.empty());
    // Priority 9 beats voice 40 at 8 but none of the others at 10. Afterwards the weakest voice is
    // that same one at 9, so the next request at 9 finds nothing below it and no second drop is
    // called.
    AXVPB* taken = AXAcquireVoice(9, drop, 7);
    ASSERT_EQ(taken, held[40]) << "the weakest voice below the request";
    ASSERT_EQ(s_dropped.size(), 1u);
    EXPECT_EQ(s_dropped[0], held[40]);
    EXPECT_EQ(taken->userContext, 7u);
    EXPECT_EQ(taken->priority, 9u);
    EXPECT_EQ(AXAcquireVoice(9, drop, 1), nullptr);
    EXPECT_EQ(s_dropped.size(), 1u);
    AXFreeVoice(held[3]);
    EXPECT_EQ(AXAcquireVoice(1, drop, 2), held[3]) << "a freed voice is free for any priority";
}

// The other tests depend on these defaults: full level on both sides, no aux send, unity volume
// and a stopped state.
TEST_F(AxMixer, ANewVoiceHasItsOwnMixFullOnBothSides) {
    AXVPB* v = AXAcquireVoice(10, nullptr, 0);
    sdk_ax_voice view;
    ASSERT_TRUE(sdkctl_ax_voice(int(v->index), &view));
    EXPECT_TRUE(view.acquired);
    EXPECT_EQ(view.mix.vL, 0x8000);
    EXPECT_EQ(view.mix.vR, 0x8000);
    EXPECT_EQ(view.mix.vAuxAL, 0);
    EXPECT_EQ(view.volume, 0x8000);
    EXPECT_EQ(view.state, AX_PB_STATE_STOP);
}

class AxAdpcm : public AxTest {};

// The level and pitch checks show that the encoded tone is still the original one, and the
// comparison at the end ties the mixer to the reference decoder sample by sample.
TEST_F(AxAdpcm, AnEncodedToneDecodesWithinTheCodecsError) {
    const std::vector<s16> tone = testsupport::Sine(440.0, 0.5, 32000, 32000);
    const std::vector<u8> encoded = testsupport::EncodeAdpcm(tone);
    AXVPB* v = AdpcmVoice(encoded, false, AX_PB_TYPE_NORMAL, 0,
                          testsupport::AdpcmNibbleOfSample(31999));
    AXSetVoiceState(v, AX_PB_STATE_RUN);
    // 32000 samples take 333 and a third frames, so the 334th contains the end and the voice has
    // stopped when Mix returns.
    std::vector<s16> out = Mix(334);
    const size_t n = 32000;
    // A sine crosses zero twice a cycle, so one second of 440 Hz gives 880 crossings. The stride
    // of 2 picks out the left channel.
    EXPECT_NEAR(double(testsupport::ZeroCrossings(out.data(), n, 2)), 880.0, 2.0);
    const double dB = 20.0 * std::log10(testsupport::Rms(out.data(), n, 2) /
                                        testsupport::Rms(tone.data(), n));
    EXPECT_LT(std::fabs(dB), 1.0) << dB;
    EXPECT_EQ(v->pb.state, AX_PB_STATE_STOP);
    // Exactly the reference decoding.
    const std::vector<s16> reference = testsupport::DecodeAdpcm(encoded.data(), encoded.data() + 96, 32000);
    for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(out[i * 2], reference[i]) << i;
}

TEST_F(AxAdpcm, ALoopReturnsWithTheLoopContextOrKeepsTheStreamsHistory) {
    // Three frames; the loop goes back to the second frame, at its header or at its first
    // sample: a stream voice takes that frame's header byte either way.
    const std::vector<s16> wave = testsupport::Sine(1500.0, 0.6, 32000, 42);
    // 42 samples make three frames of 14, so sample 14 is the first one of the second frame.
    testsupport::AdpcmOptions options;
    options.loop = true;
    options.loopStartSample = 14;
    std::vector<u8> encoded = testsupport::EncodeAdpcm(wave, options);
    // A loop context unlike the decoded history, so the two types differ.
    encoded[70] = 0x12, encoded[71] = 0x34, encoded[72] = 0xF0, encoded[73] = 0x00;
    const std::vector<s16> once = testsupport::DecodeAdpcm(encoded.data(), encoded.data() + 96, 42);
    // Nibble 16 is the second frame's header and 18 its first sample; both loop addresses must
    // give the same output.
    for (u32 loopNibble : {16u, 18u})
    for (u16 type : {u16(AX_PB_TYPE_NORMAL), u16(AX_PB_TYPE_STREAM)}) {
        const u8* header = nullptr;
        AXVPB* v = AdpcmVoice(encoded, true, type, loopNibble, testsupport::AdpcmNibbleOfSample(41), &header);
        AXSetVoiceState(v, AX_PB_STATE_RUN);
        std::vector<s16> out = Mix(1);
        // A normal voice resumes from the context in the header, while a stream voice goes on from
        // the last two samples it decoded, 41 and 40.
        const s16 yn1 = type == AX_PB_TYPE_NORMAL ? s16(0x1234) : once[41];
        const s16 yn2 = type == AX_PB_TYPE_NORMAL ? s16(-4096) : once[40];
        // The reference decodes the second and third frames again, starting 8 bytes after the
        // first frame. These 28 samples follow the 42 of the first pass, so 70 of the 96 outputs
        // are compared.
        const std::vector<s16> looped = testsupport::DecodeAdpcm(header, header + 96 + 8, 28, yn1, yn2);
        for (int i = 0; i < 42; ++i)
            ASSERT_EQ(out[i * 2], once[i]) << "type " << type << " first pass " << i;
        for (int i = 0; i < 28; ++i)
            ASSERT_EQ(out[(42 + i) * 2], looped[i]) << "type " << type << " loop " << loopNibble << " after it " << i;
        EXPECT_EQ(v->pb.state, AX_PB_STATE_RUN);
        AXFreeVoice(v);
    }
}

TEST_F(AxAdpcm, AnEndOnAFramesHeaderReadsNothingPastIt) {
    // Malformed addressing: the end (and for the looping case the loop too) lies on the second
    // frame's header nibbles, as a damaged sample count gives. The voice plays the first frame,
    // then never leaves the data: a one-shot stops, a loop returns to its loop address.
    const std::vector<s16> wave = testsupport::Sine(1000.0, 0.5, 32000, 28);
    const std::vector<u8> encoded = testsupport::EncodeAdpcm(wave);
    const std::vector<s16> once = testsupport::DecodeAdpcm(encoded.data(), encoded.data() + 96, 14);
    // 16 and 17 are the two nibbles of the second frame's header, so the end can fall on either
    // half of that byte.
    for (u32 endNibble : {16u, 17u})
    for (bool loop : {false, true}) {
        AXVPB* v = AdpcmVoice(encoded, loop, AX_PB_TYPE_NORMAL, loop ? endNibble : 0, endNibble);
        // AdpcmVoice sets the current address two nibbles into the first frame, so this gives back
        // the address that the nibble offsets count from.
        const u32 start = v->pb.addr.currentAddress - 2;
        AXSetVoiceState(v, AX_PB_STATE_RUN);
        std::vector<s16> out = Mix(1);
        for (int i = 0; i < 14; ++i)
            ASSERT_EQ(out[i * 2], once[i]) << "end " << endNibble << " loop " << loop << " at " << i;
        // The looping voice also goes silent, because its loop address is its end on the header
        // and no sample lies between them. It still counts as running.
        for (int i = 14; i < AX_SAMPLES_PER_FRAME; ++i)
            ASSERT_EQ(out[i * 2], 0) << "end " << endNibble << " loop " << loop << " at " << i;
        EXPECT_EQ(v->pb.state, loop ? AX_PB_STATE_RUN : AX_PB_STATE_STOP);
        // The position may rest at most one nibble past the end, wherever the voice stopped or
        // looped.
        EXPECT_LE(v->pb.addr.currentAddress, start + endNibble + 1);
        AXFreeVoice(v);
    }
}

class AxRemoteMix : public AxTest {};

TEST_F(AxRemoteMix, ARemoteVoiceWithoutATvMixPlaysOnlyOnTheRemotes) {
    // 333 frames use 31968 samples, so the voice does not run out. A constant level survives the
    // conversion to the lower rate, which lets each remote be compared with a single number.
    AXVPB* v = Pcm16Voice(std::vector<s16>(40000, 8000));
    AXPBMIX none = {};
    AXSetVoiceMix(v, &none);
    AXSetVoiceRmtOn(v, AX_PB_REMOTE_ON);
    // Each remote has four bits, with 1 for main and 4 for aux. 5 in the second group turns on
    // both for remote 1, and the third group is zero, so vMain2 has no effect.
    v->pb.rmtMixerCtrl = 5u << 4 | 1u; // remote 0 main, remote 1 main and aux
    AXPBRMTMIX rmt = {};
    rmt.vMain0 = 0x8000;
    rmt.vMain1 = 0x4000;
    rmt.vAux1 = 0x2000;
    rmt.vMain2 = 0x8000; // not chosen by remote 2's control
    AXSetVoiceRmtMix(v, &rmt);
    AXSetVoiceState(v, AX_PB_STATE_RUN);
    const u64 firstRemote = sdkctl_ax_remote_mixed();
    std::vector<s16> tv = Mix(333);
    for (s16 s : tv)
        ASSERT_EQ(s, 0);
    // A frame of 96 samples at 32000 Hz lasts 3 ms, and 18 remote samples in 3 ms make 6000 a
    // second.
    EXPECT_EQ(sdkctl_ax_remote_mixed() - firstRemote, 333u * 18u) << "6,000 samples a second";
    std::vector<s16> remote(333 * 18);
    for (int c = 0; c < 4; ++c) {
        ASSERT_EQ(sdkctl_ax_remote_read(c, firstRemote, remote.data(), u32(remote.size())), remote.size());
        // Remote 1 adds its two paths: 8000 at 0x4000 gives 4000 and at 0x2000 gives 2000,
        // together 6000.
        const s16 expected = c == 0 ? 8000 : c == 1 ? 6000 : 0;
        for (size_t i = 0; i < remote.size(); ++i)
            ASSERT_EQ(remote[i], expected) << "remote " << c << " at " << i;
    }
    // The speaker read-out.
    ASSERT_GT(AXRmtGetSamplesLeft(), 100u);
    s16 some[40];
    EXPECT_EQ(AXRmtGetSamples(1, some, 40), 40u);
    EXPECT_EQ(some[0], 6000);
    // Taken after the read, so the drop of 40 below is due to AXRmtAdvancePtr alone.
    const u32 left = AXRmtGetSamplesLeft();
    EXPECT_EQ(AXRmtAdvancePtr(40), 40u);
    EXPECT_EQ(AXRmtGetSamplesLeft(), left - 40);
}

class MixChannel : public AxTest {};

TEST_F(MixChannel, LevelsPanAndFaderBecomeTheVoicesMix) {
    // Levels are in tenths of a decibel, so -60 is -6 dB or 0.5012. The input level acts on the
    // direct path only and the fader on both, which is why an input of MIX_VOLUME_OFF leaves the
    // aux send at 1.0. Pan keeps the power constant: at 64 the squares of 0.7027 and 0.7115 add up
    // to 1.
    struct Case {
        int input, auxA, pan, fader;
        double left, right, auxLeft;
    } cases[] = {
        {0, MIX_VOLUME_OFF, 0, 0, 1.0, 0.0, 0.0},
        {0, MIX_VOLUME_OFF, 127, 0, 0.0, 1.0, 0.0},
        {0, 0, 64, 0, 0.7027, 0.7115, 0.7027},
        {-60, -120, 0, 0, 0.5012, 0.0, 0.2512},
        {0, 0, 0, -60, 0.5012, 0.0, 0.5012},
        {MIX_VOLUME_OFF, 0, 0, 0, 0.0, 0.0, 1.0},
        {0, 0, 0, MIX_VOLUME_OFF, 0.0, 0.0, 0.0},
    };
    AXVPB* v = AXAcquireVoice(10, nullptr, 0);
    for (const Case& c : cases) {
        MIXInitChannel(v, MIX_MODE_NORMAL, c.input, c.auxA, MIX_VOLUME_OFF, MIX_VOLUME_OFF, c.pan, 0,
                       c.fader);
        // The expected levels are those in the voice after this call has turned the channel's
        // settings into its mix.
        MIXUpdateSettings();
        EXPECT_NEAR(v->pb.mix.vL / 32768.0, c.left, 0.001) << c.input << " " << c.pan << " " << c.fader;
        EXPECT_NEAR(v->pb.mix.vR / 32768.0, c.right, 0.001) << c.input << " " << c.pan;
        EXPECT_NEAR(v->pb.mix.vAuxAL / 32768.0, c.auxLeft, 0.001) << c.auxA;
        EXPECT_EQ(v->pb.mix.vAuxBL, 0);
    }
    sdk_ax_voice view;
    ASSERT_TRUE(sdkctl_ax_voice(int(v->index), &view));
    EXPECT_TRUE(view.mixChannel);
    // The channel still holds the settings of the last case, whose fader was off.
    EXPECT_EQ(view.mixFader, MIX_VOLUME_OFF);
    // A freed voice loses its channel.
    AXFreeVoice(v);
    ASSERT_TRUE(sdkctl_ax_voice(int(v->index), &view));
    EXPECT_FALSE(view.mixChannel);
}

TEST(AxArticulation, ThreeDVolumeAndPitchWriteTheMixAndRate) {
    sdkctl_ax_reset();
    static void* s_voices = OSAllocFromMEM1ArenaLo(AX_MAX_VOICES * AX_VOICE_RECORD_SIZE, 32);
    AXInitSpecifyMem(AX_MAX_VOICES, s_voices);
    AXARTInit();
    AXVPB* v = AXAcquireVoice(10, nullptr, 0);
    AXART_SOUND sound;
    AXART_3D place;
    AXART_VOLUME volume;
    AXART_PITCH pitch;
    // A 16000 Hz sound on the 32000 Hz mixer moves half a sample per output, which is the 0x8000
    // ratio most cases expect.
    AXARTInitSound(&sound, v, 16000);
    AXARTInitArt3D(&place);
    AXARTInitArtVolume(&volume);
    AXARTInitArtPitch(&pitch);
    AXARTAddArticulator(&sound, &place.art);
    AXARTAddArticulator(&sound, &volume.art);
    AXARTAddArticulator(&sound, &pitch.art);
    AXARTAddSound(&sound);
    // Distance 4 gives a quarter of the level, but 0.5 gives no boost: 0.3544 is just 0.7071 times
    // 0.5012. Attenuation is in tenths of a decibel with 16 fraction bits, so -60 * 65536 is -6
    // dB. Pitch and doppler both multiply the 0x8000 base ratio, and doubling it gives 0x10000.
    struct Case {
        float hAngle, dist, speed;
        s32 attenuation, cents;
        double left, right;
        u32 ratio;
    } cases[] = {
        {float(M_PI), 1.0f, 0.0f, 0, AXART_PITCH_UNCHANGED, 0.7071, 0.7071, 0x8000},      // in front
        {float(M_PI / 2), 1.0f, 0.0f, 0, AXART_PITCH_UNCHANGED, 0.0, 1.0, 0x8000},       // right
        {float(-M_PI / 2), 4.0f, 0.0f, 0, AXART_PITCH_UNCHANGED, 0.25, 0.0, 0x8000},    // left, far
        {0.0f, 0.5f, 0.0f, -60 * 65536, AXART_PITCH_UNCHANGED, 0.3544, 0.3544, 0x8000}, // behind, -6 dB
        {float(M_PI), 1.0f, 0.0f, -960 * 65536, AXART_PITCH_UNCHANGED, 0.0, 0.0, 0x8000}, // -96 dB
        {float(M_PI), 1.0f, 0.0f, 0, 2 * AXART_PITCH_UNCHANGED, 0.7071, 0.7071, 0x10000}, // octave up
        {float(M_PI), 1.0f, 0.343f, 0, AXART_PITCH_UNCHANGED, 0.7071, 0.7071, 0x10000},  // doppler 2
    };
    for (const Case& c : cases) {
        place.hAngle = c.hAngle;
        place.dist = c.dist;
        place.closingSpeed = c.speed;
        // Marks the position as changed; servicing clears it again, as checked below. Volume and
        // pitch are picked up without such a mark.
        place.update = 1;
        volume.attenuation = c.attenuation;
        pitch.cents = c.cents;
        AXARTServiceSounds();
        EXPECT_NEAR(v->pb.mix.vL / 32768.0, c.left, 0.001) << c.hAngle << " " << c.dist;
        EXPECT_NEAR(v->pb.mix.vR / 32768.0, c.right, 0.001) << c.hAngle << " " << c.dist;
        EXPECT_EQ(u32(v->pb.src.ratioHi) << 16 | v->pb.src.ratioLo, c.ratio) << c.cents << " " << c.speed;
        EXPECT_EQ(place.update, 0u);
    }
    // NaN inputs: centre, distance 1, no doppler; the levels and the rate stay defined.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    place.hAngle = nan;
    place.dist = nan;
    place.closingSpeed = nan;
    place.update = 1;
    volume.attenuation = 0;
    pitch.cents = AXART_PITCH_UNCHANGED;
    AXARTServiceSounds();
    EXPECT_NEAR(v->pb.mix.vL / 32768.0, 0.7071, 0.001);
    EXPECT_NEAR(v->pb.mix.vR / 32768.0, 0.7071, 0.001);
    EXPECT_EQ(u32(v->pb.src.ratioHi) << 16 | v->pb.src.ratioLo, 0x8000u);
    // Given directly to the voice, a NaN ratio becomes 0 rather than an undefined conversion
    // result.
    AXSetVoiceSrcRatio(v, nan);
    EXPECT_EQ(u32(v->pb.src.ratioHi) << 16 | v->pb.src.ratioLo, 0u);
    sdk_ax_voice view;
    ASSERT_TRUE(sdkctl_ax_voice(int(v->index), &view));
    EXPECT_TRUE(view.articulated);
    // The sound and its articulators are locals that the service routine works on through
    // pointers, so the sound has to leave the list before they go out of scope.
    AXARTRemoveSound(&sound);
    ASSERT_TRUE(sdkctl_ax_voice(int(v->index), &view));
    EXPECT_FALSE(view.articulated);
    sdkctl_ax_reset();
}

TEST(AxArticulation, TheThreeDScalesAreLoggedAsGiven) {
    sdkctl_ax_reset();
    // Scales with no whole-number form a thousandth apart: below it, fractional, beyond s32.
    for (float scale : {0.0004f, 2.5005f, 3e9f}) {
        AXARTSet3DDistanceScale(scale);
        AXARTSet3DDopplerScale(scale);
        // The call log keeps growing over the loop, so the two calls just made are its last two
        // entries. The scales are compared exactly because they must arrive unrounded.
        int count = 0;
        const sdk_ax_call* calls = sdkctl_ax_calls(&count);
        ASSERT_GE(count, 2);
        EXPECT_STREQ(calls[count - 2].name, "AXARTSet3DDistanceScale");
        EXPECT_EQ(calls[count - 2].scale, scale);
        EXPECT_STREQ(calls[count - 1].name, "AXARTSet3DDopplerScale");
        EXPECT_EQ(calls[count - 1].scale, scale);
    }
    sdkctl_ax_reset();
}

TEST(AxArticulation, WithoutAThreeDArticulatorASoundKeepsTheVoicesOwnMix) {
    sdkctl_ax_reset();
    static void* s_voices = OSAllocFromMEM1ArenaLo(AX_MAX_VOICES * AX_VOICE_RECORD_SIZE, 32);
    AXInitSpecifyMem(AX_MAX_VOICES, s_voices);
    AXARTInit();
    // At -6 dB the factor is about 0.50119: 32768 times it is 16422.9, cut to 16422, and 16384
    // gives 8211.
    struct Case {
        u16 ownL, ownR, ownAuxAL;
        s32 attenuation;
        u16 left, right, auxAL;
    } cases[] = {
        {0x8000, 0, 0, 0, 0x8000, 0, 0},                           // channel 0: left only
        {0, 0x8000, 0, 0, 0, 0x8000, 0},                           // channel 1: right only
        {0x8000, 0x8000, 0x4000, -60 * 65536, 16422, 16422, 8211}, // -6 dB, aux too
    };
    for (const Case& c : cases) {
        AXVPB* v = AXAcquireVoice(10, nullptr, 0);
        AXPBMIX own = {};
        own.vL = c.ownL;
        own.vR = c.ownR;
        own.vAuxAL = c.ownAuxAL;
        AXSetVoiceMix(v, &own);
        AXART_SOUND sound;
        AXART_VOLUME volume;
        AXARTInitSound(&sound, v, 32000);
        AXARTInitArtVolume(&volume);
        volume.attenuation = c.attenuation;
        AXARTAddArticulator(&sound, &volume.art);
        AXARTAddSound(&sound);
        // Three rounds expose a result fed back into itself: a second -6 dB on 16422 would give
        // about 8230.
        for (int frame = 0; frame < 3; ++frame) {
            AXARTServiceSounds(); // every frame from the same own mix, not from the last result
            EXPECT_EQ(v->pb.mix.vL, c.left) << c.attenuation;
            EXPECT_EQ(v->pb.mix.vR, c.right) << c.attenuation;
            EXPECT_EQ(v->pb.mix.vAuxAL, c.auxAL) << c.attenuation;
        }
        // The sound ends with this pass of the loop, so it is taken off the list before its memory
        // and its voice go.
        AXARTRemoveSound(&sound);
        AXFreeVoice(v);
    }
    sdkctl_ax_reset();
}

} // namespace
