#pragma once
// Fixtures for streamed sounds: one side of a stream pair is a mono DSP-ADPCM file (the
// 96-byte header and the frames) of a sine, written by the ADPCM test encoder.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// One stream file: seconds of a sine at the frequency and amplitude, at the sample rate.
// With tileSamples (a multiple of 14 holding whole periods of the sine), only that many
// samples are encoded and their frames repeat to the length: long fixtures cost one tile.
std::vector<uint8_t> StreamFile(double frequency, double seconds, double amplitude = 0.5,
                                uint32_t sampleRate = 32000, uint32_t tileSamples = 0);
inline std::string AsString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

} // namespace testsupport

#include <functional>

namespace testsupport {

// A movie of the movie player stand-in's format (sdk/thp.h): frames of baseline JPEG pictures
// and, per track, the frames' sound as DSP-ADPCM blocks of the ADPCM test encoder, each block
// encoded from the decoder state the one before it ends in (its header's initial history).
struct MovieFixture {
    uint32_t width = 160, height = 112;
    uint32_t fps1000 = 12000; // frames per second × 1000
    uint32_t frames = 24;
    // The colour of each pixel of frame f (R, G, B).
    std::function<void(uint32_t f, uint32_t x, uint32_t y, uint8_t rgb[3])> picture;
    uint32_t frequency = 32000;
    uint32_t channels = 1;
    // Per track, its samples (channels interleaved), at least frames / fps × frequency of them.
    std::vector<std::vector<int16_t>> tracks;
    int quality = 90;
};
std::vector<uint8_t> WriteMovie(const MovieFixture& movie);
// An RGB picture (rows of width × 3 bytes) as a baseline JPEG.
std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height, int quality);

} // namespace testsupport
