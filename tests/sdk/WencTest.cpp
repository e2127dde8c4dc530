// The remote-speaker ADPCM stand-in and the remote stand-in's decoded speaker log.
#include <sdk/sdkctl.h>
#include <sdk/sdkctl_speaker.h>
#include <sdk/wenc.h>
#include <sdk/wpad.h>

#include "wpad/SpeakerOut.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Samples a sine at 6000 samples a second from phase 0. At 500 Hz one period is 12 samples, so
// sample 3 is the peak of 12000 and a block of 40 ends a third of the way into a period.
// Neighbouring blocks therefore start at different phases.
std::vector<s16> Tone(double hz, int count, double amplitude = 12000.0) {
    std::vector<s16> out(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        out[size_t(i)] = s16(std::lround(amplitude * std::sin(2.0 * M_PI * hz * i / 6000.0)));
    return out;
}

TEST(Wenc, BlocksOfFortySamplesRoundTripWithinTheCodecsError) {
    // 2400 samples make 60 whole blocks, so the loop below leaves no remainder.
    const std::vector<s16> in = Tone(500.0, 40 * 60);
    // Encoder and decoder each carry their own record from block to block. Sharing one would hide
    // a decoder that drifts away from the encoder.
    WENCInfo enc = {}, dec = {};
    std::vector<s16> out(in.size());
    for (size_t b = 0; b < in.size() / 40; ++b) {
        u8 block[WENC_BYTES_PER_BLOCK];
        const u32 flag = b == 0 ? WENC_FLAG_FIRST : WENC_FLAG_CONT;
        // Forty samples pack into 20 bytes, which is 4 bits a sample. The assert stops the test
        // before a short block reaches the decoder.
        ASSERT_EQ(WENCGetEncodeData(&enc, flag, in.data() + b * 40, 40, block), 20);
        ASSERT_EQ(sdk_wenc_decode(&dec, flag, block, 20, out.data() + b * 40), 40);
    }
    // The decoder follows the encoder's own prediction exactly.
    EXPECT_EQ(enc.predictor, dec.predictor);
    EXPECT_EQ(enc.stepIndex, dec.stepIndex);
    // After the step adapts (a few blocks), every sample is within a few percent of full scale.
    double err = 0.0;
    // Skips the first five blocks, where the step is still growing from its start value towards
    // the tone's slope.
    for (size_t i = 200; i < in.size(); ++i)
        err = std::max(err, std::abs(double(in[i]) - double(out[i])));
    // 1500 is about 4.6 percent of the 16-bit peak of 32767.
    EXPECT_LT(err, 1500.0);
}

TEST(Wenc, ANewStreamStartsOverAndBadArgumentsWriteNothing) {
    const std::vector<s16> in = Tone(500.0, 40);
    WENCInfo a = {}, b = {};
    u8 first[20], again[20];
    // The same 40 samples are encoded twice through one record, so a difference between the two
    // blocks can come only from the state carried over.
    WENCGetEncodeData(&a, WENC_FLAG_FIRST, in.data(), 40, first);
    WENCGetEncodeData(&a, WENC_FLAG_CONT, in.data(), 40, again);
    // Leftover state that would change the output if the first-block flag did not clear it.
    b.predictor = 9999;
    b.stepIndex = 50;
    u8 fresh[20];
    WENCGetEncodeData(&b, WENC_FLAG_FIRST, in.data(), 40, fresh);
    EXPECT_EQ(0, memcmp(first, fresh, 20)) << "the flag starts the record over";
    EXPECT_NE(0, memcmp(first, again, 20)) << "a continuation keeps the state";
    WENCInfo bad = {};
    bad.stepIndex = 1000; // a damaged record is taken back into the table
    EXPECT_EQ(WENCGetEncodeData(&bad, WENC_FLAG_CONT, in.data(), 40, fresh), 20);
    // A null record, a count that is not a whole block and null buffers each give 0 rather than a
    // partial result.
    EXPECT_EQ(WENCGetEncodeData(nullptr, WENC_FLAG_FIRST, in.data(), 40, fresh), 0);
    EXPECT_EQ(WENCGetEncodeData(&a, WENC_FLAG_FIRST, in.data(), 39, fresh), 0);
    EXPECT_EQ(sdk_wenc_decode(&a, WENC_FLAG_FIRST, nullptr, 20, nullptr), 0);
}

TEST(WpadSpeakerDecode, BlocksAreDecodedPerRemoteAndThePlayCommandRestartsTheDecoder) {
    sdkctl_wpad_reset();
    sdkctl_wpad_connect(1, WPAD_DEV_CORE);
    // Two blocks' worth, encoded as one stream so that the second depends on the state left by the
    // first.
    const std::vector<s16> in = Tone(500.0, 80);
    WENCInfo enc = {};
    u8 block[2][20];
    WENCGetEncodeData(&enc, WENC_FLAG_FIRST, in.data(), 40, block[0]);
    WENCGetEncodeData(&enc, WENC_FLAG_CONT, in.data() + 40, 40, block[1]);
    ASSERT_EQ(WPADControlSpeaker(1, WPAD_SPEAKER_PLAY, nullptr), WPAD_ERR_NONE);
    ASSERT_EQ(WPADSendStreamData(1, block[0], 20), WPAD_ERR_NONE);
    ASSERT_EQ(WPADSendStreamData(1, block[1], 20), WPAD_ERR_NONE);
    // A new play: the next block is decoded as a new stream.
    ASSERT_EQ(WPADControlSpeaker(1, WPAD_SPEAKER_PLAY, nullptr), WPAD_ERR_NONE);
    ASSERT_EQ(WPADSendStreamData(1, block[0], 20), WPAD_ERR_NONE);
    int n = 0;
    const s16* got = sdkctl_wpad_speaker_samples(1, &n);
    // Three accepted blocks of 40 samples each, kept in one run across both play commands.
    ASSERT_EQ(n, 120);
    // The expected samples come from decoding the same bytes directly, so the comparison is exact
    // and the codec's loss plays no part.
    std::vector<s16> expect(80);
    WENCInfo dec = {};
    sdk_wenc_decode(&dec, WENC_FLAG_FIRST, block[0], 20, expect.data());
    sdk_wenc_decode(&dec, WENC_FLAG_CONT, block[1], 20, expect.data() + 40);
    for (int i = 0; i < 80; ++i)
        ASSERT_EQ(got[i], expect[size_t(i)]) << i;
    // The third block equals the first only if the play command cleared the decoder. With the
    // state left by the second block it would start from another prediction.
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(got[80 + i], expect[size_t(i)]) << i;
    EXPECT_EQ(sdkctl_wpad_speaker_total(1), 120u);
    // A refused block (blocked link, absent remote) is not heard.
    sdkctl_wpad_block_stream(1, 1);
    EXPECT_FALSE(WPADCanSendStreamData(1));
    EXPECT_EQ(WPADSendStreamData(1, block[1], 20), WPAD_ERR_BUSY);
    EXPECT_FALSE(WPADCanSendStreamData(2));
    EXPECT_EQ(WPADSendStreamData(2, block[1], 20), WPAD_ERR_NO_CONTROLLER);
    // The count is read again after the refusals: still 120 here, and 0 for the channel without a
    // remote.
    sdkctl_wpad_speaker_samples(1, &n);
    EXPECT_EQ(n, 120);
    sdkctl_wpad_speaker_samples(2, &n);
    EXPECT_EQ(n, 0);
    sdkctl_wpad_clear_logs();
    sdkctl_wpad_speaker_samples(1, &n);
    EXPECT_EQ(n, 0);
    sdkctl_wpad_reset();
}

TEST(WpadSpeakerDecode, EachRemoteThatGetsDataIsWrittenBesideTheAudioFile) {
    // mkdtemp writes the generated name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/kelvo-speaker-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string tv = std::string(dir) + "/sound.wav";
    // The whole configuration is copied so that it can be put back at the end. The changed copy's
    // audio_out points into tv, which outlives its use.
    const sdk_config saved = *sdkctl_config();
    sdk_config config = saved;
    config.audio_out = tv.c_str();
    sdkctl_init(&config);
    sdkctl_wpad_reset();
    sdkctl_wpad_connect(3, WPAD_DEV_CORE);
    const std::vector<s16> in = Tone(500.0, 80);
    WENCInfo enc = {};
    u8 block[20];
    ASSERT_EQ(WPADControlSpeaker(3, WPAD_SPEAKER_PLAY, nullptr), WPAD_ERR_NONE);
    for (int b = 0; b < 2; ++b) {
        WENCGetEncodeData(&enc, b ? WENC_FLAG_CONT : WENC_FLAG_FIRST, in.data() + 40 * b, 40, block);
        ASSERT_EQ(WPADSendStreamData(3, block, 20), WPAD_ERR_NONE);
    }
    // Must come before the file is read, since the checks below need the finished header sizes and
    // all the samples.
    sdk::FinishSpeakerOut();
    int n = 0;
    const s16* heard = sdkctl_wpad_speaker_samples(3, &n);
    ASSERT_EQ(n, 80);
    std::ifstream file(std::string(dir) + "/sound.remote3.wav", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A 44-byte header, then 80 samples of 2 bytes each.
    ASSERT_EQ(bytes.size(), 44u + 160u);
    // Reads four bytes, lowest first. The inner u8 casts keep a byte of 0x80 or more from being
    // sign-extended over the others.
    auto u32At = [&](size_t at) {
        return u32(u8(bytes[at])) | u32(u8(bytes[at + 1])) << 8 | u32(u8(bytes[at + 2])) << 16 |
               u32(u8(bytes[at + 3])) << 24;
    };
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // The RIFF size leaves out the 8 bytes of its own tag and size: 204 - 8 = 196.
    EXPECT_EQ(u32At(4), 36u + 160u);
    // The channel count is a 16-bit field, so the mask drops the low half of the sample rate that
    // follows it.
    EXPECT_EQ(u32At(22) & 0xFFFF, 1u) << "mono";
    EXPECT_EQ(u32At(24), 6000u);
    EXPECT_EQ(u32At(34) & 0xFFFF, 16u);
    EXPECT_EQ(u32At(40), 160u);
    for (int i = 0; i < 80; ++i)
        ASSERT_EQ(s16(u16(u8(bytes[44 + 2 * size_t(i)]) | u8(bytes[45 + 2 * size_t(i)]) << 8)), heard[i]) << i;
    EXPECT_NE(access((std::string(dir) + "/sound.remote0.wav").c_str(), F_OK), 0) << "no data, no file";
    sdkctl_init(&saved);
    sdkctl_wpad_reset();
    // rmdir takes only an empty directory, so the file goes first.
    unlink((std::string(dir) + "/sound.remote3.wav").c_str());
    rmdir(dir);
}

} // namespace
