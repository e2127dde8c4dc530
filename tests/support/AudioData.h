#pragma once
// Sound data as the console keeps it: a DSP-ADPCM test encoder (a fixed table of eight
// coefficient pairs; per 14-sample frame the pair and scale with the least squared error)
// with its 96-byte header, a reference decoder, and big-endian PCM16 and signed PCM8 data.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

// Samples of a sine of the given frequency and amplitude (1.0 is full scale).
std::vector<int16_t> Sine(double frequency, double amplitude, uint32_t sampleRate, uint32_t count);

struct AdpcmOptions {
    uint32_t sampleRate = 32000;
    bool loop = false;
    uint32_t loopStartSample = 0; // with loop
    // The decoder's state before the first sample (the header's initial history): a block that
    // goes on from the end of an earlier one.
    int16_t yn1 = 0, yn2 = 0;
};
// The 96-byte header (big-endian: 0 samples, 4 nibbles, 8 sample rate, 16 loop start, 20 loop
// end, 24 initial offset, 28 coefficients, 60 gain, 62 predictor/scale, 64 and 66 history, 68
// loop predictor/scale, 70 and 72 loop history; zeros elsewhere) and the frames.
std::vector<uint8_t> EncodeAdpcm(const std::vector<int16_t>& samples, const AdpcmOptions& options = {});
// The nibble offset of sample i in the frames (header nibbles counted).
inline uint32_t AdpcmNibbleOfSample(uint32_t i) { return i / 14 * 16 + 2 + i % 14; }
// Decodes count samples of frames (as the mixer does) with the header's coefficients, from the
// given history.
std::vector<int16_t> DecodeAdpcm(const uint8_t* header, const uint8_t* frames, uint32_t count,
                                 int16_t yn1 = 0, int16_t yn2 = 0);

std::vector<uint8_t> Pcm16Bytes(const std::vector<int16_t>& samples);
std::vector<uint8_t> Pcm8Bytes(const std::vector<int8_t>& samples);

// Measures of a signal.
double Rms(const int16_t* samples, size_t count, size_t stride = 1);
size_t ZeroCrossings(const int16_t* samples, size_t count, size_t stride = 1);

} // namespace testsupport
