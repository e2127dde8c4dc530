/*
 * Makes test signals, encodes and decodes them as ADPCM, and measures the result. EncodeAdpcm goes
 * frame by frame, and EncodeFrame tries each pair and scale by running DecodeOne on its own
 * guesses. The decoded samples, not the originals, become the history for what follows, so frames
 * must be encoded in order. DecodeAdpcm shares DecodeOne, which makes it reproduce the encoder's
 * decoded values exactly from the same history.
 */
#include "support/AudioData.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace testsupport {
namespace {

// The encoder's coefficient pairs, in 1/2048: silence, first order and resonators from broad
// to narrow.
const int16_t kCoefficients[8][2] = {
    {0, 0},        {2048, 0},     {3072, -1024}, {3584, -1536},
    {3968, -1920}, {4032, -1984}, {4080, -2040}, {4088, -2048},
};

int16_t Clamp16(int64_t v) {
    return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// Works in 1/2048 units, and the 1024 rounds to nearest before the shift. With nibble 3, scale 4,
// c1 2048, y1 100 and c2 0 the sum is 98304 + 204800 + 1024 = 304128, which shifts down to 148.
int16_t DecodeOne(int nibble, int scale, int c1, int c2, int y1, int y2) {
    const int64_t acc = ((int64_t(nibble) << scale) << 11) + int64_t(c1) * y1 + int64_t(c2) * y2 + 1024;
    return Clamp16(acc >> 11);
}

void PutBE16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
void PutBE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
int16_t GetBE16(const uint8_t* p) { return int16_t(uint16_t(p[0] << 8 | p[1])); }

// The error starts at the largest double so that the first candidate replaces it.
struct FrameChoice {
    int pair = 0, scale = 0;
    int nibbles[14] = {};
    int16_t decoded[14] = {};
    double error = std::numeric_limits<double>::max();
};

// Tries all 96 combinations of pair and scale, each from the same starting history. Within one,
// every nibble is chosen greedily for its own sample.
FrameChoice EncodeFrame(const int16_t* x, int n, int y1, int y2) {
    FrameChoice best;
    for (int pair = 0; pair < 8; ++pair)
        for (int scale = 0; scale < 12; ++scale) {
            FrameChoice c;
            c.pair = pair;
            c.scale = scale;
            c.error = 0;
            int h1 = y1, h2 = y2;
            for (int i = 0; i < n; ++i) {
                const int c1 = kCoefficients[pair][0], c2 = kCoefficients[pair][1];
                const int64_t predicted = (int64_t(c1) * h1 + int64_t(c2) * h2 + 1024) >> 11;
                const double step = double(1 << scale);
                // The nibble supplies what the prediction lacks, in steps of 1 << scale. A gap of
                // 100 at scale 4 gives 6.25, so nibble 6 and a remaining error of 4. Gaps too wide
                // for the scale saturate at -8 or 7.
                long v = std::lround((double(x[i]) - double(predicted)) / step);
                v = v < -8 ? -8 : v > 7 ? 7 : v;
                const int16_t y = DecodeOne(int(v), scale, c1, c2, h1, h2);
                c.nibbles[i] = int(v);
                c.decoded[i] = y;
                const double e = double(x[i]) - y;
                c.error += e * e;
                h2 = h1;
                h1 = y;
            }
            // The strict comparison keeps the earliest of equal candidates, so silence after zero
            // history takes pair 0 and scale 0.
            if (c.error < best.error)
                best = c;
        }
    return best;
}

} // namespace

std::vector<int16_t> Sine(double frequency, double amplitude, uint32_t sampleRate, uint32_t count) {
    std::vector<int16_t> out(count);
    for (uint32_t i = 0; i < count; ++i)
        out[i] = Clamp16(std::lround(amplitude * 32767.0 *
                                     std::sin(2.0 * M_PI * frequency * double(i) / sampleRate)));
    return out;
}

std::vector<uint8_t> EncodeAdpcm(const std::vector<int16_t>& samples, const AdpcmOptions& options) {
    const uint32_t n = uint32_t(samples.size());
    const uint32_t frames = (n + 13) / 14;
    std::vector<uint8_t> out(96 + size_t(frames) * 8, 0);
    uint8_t* h = out.data();
    // A partial frame counts its two header nibbles too: 15 samples give 16 + 1 + 2 = 19.
    const uint32_t nibbles = n / 14 * 16 + (n % 14 ? n % 14 + 2 : 0);
    PutBE32(h + 0, n);
    PutBE32(h + 4, nibbles);
    PutBE32(h + 8, options.sampleRate);
    const uint32_t loopStart = options.loop ? options.loopStartSample : 0;
    PutBE32(h + 16, AdpcmNibbleOfSample(loopStart));
    // The end is the last sample's own nibble, so it is inclusive: 18 for 15 samples. Empty input
    // is caught because n - 1 would wrap around.
    PutBE32(h + 20, n ? AdpcmNibbleOfSample(n - 1) : 0);
    PutBE32(h + 24, 2);
    for (int p = 0; p < 8; ++p) {
        PutBE16(h + 28 + p * 4, uint16_t(kCoefficients[p][0]));
        PutBE16(h + 30 + p * 4, uint16_t(kCoefficients[p][1]));
    }
    std::vector<int16_t> decoded(n);
    int y1 = options.yn1, y2 = options.yn2;
    for (uint32_t f = 0; f < frames; ++f) {
        const int count = int(std::min<uint32_t>(14, n - f * 14));
        FrameChoice c = EncodeFrame(samples.data() + f * 14, count, y1, y2);
        uint8_t* frame = out.data() + 96 + f * 8;
        frame[0] = uint8_t(c.pair << 4 | c.scale);
        for (int i = 0; i < count; ++i) {
            const uint8_t nib = uint8_t(c.nibbles[i] & 15);
            // Even samples go into the high half and odd ones into the low half. OR is enough
            // because the buffer starts as zeros.
            frame[1 + i / 2] |= (i & 1) ? nib : uint8_t(nib << 4);
            decoded[f * 14 + i] = c.decoded[i];
        }
        if (count > 0) {
            y1 = c.decoded[count - 1];
            y2 = count > 1 ? c.decoded[count - 2] : y1;
        }
    }
    if (frames) {
        PutBE16(h + 62, out[96]);
        PutBE16(h + 64, uint16_t(options.yn1));
        PutBE16(h + 66, uint16_t(options.yn2));
        // The loop start must lie below the sample count, since it indexes both the frames and the
        // decoded samples.
        const uint32_t loopFrame = loopStart / 14;
        PutBE16(h + 68, out[96 + loopFrame * 8]);
        PutBE16(h + 70, uint16_t(loopStart >= 1 ? decoded[loopStart - 1] : options.yn1));
        // The loop history is the two decoded samples before the loop start, filled from the
        // initial history where there are too few. A start of 1 gives decoded[0] and then yn1.
        PutBE16(h + 72, uint16_t(loopStart >= 2 ? decoded[loopStart - 2] : loopStart == 1 ? options.yn1 : options.yn2));
    }
    return out;
}

std::vector<int16_t> DecodeAdpcm(const uint8_t* header, const uint8_t* frames, uint32_t count,
                                 int16_t yn1, int16_t yn2) {
    std::vector<int16_t> out(count);
    int y1 = yn1, y2 = yn2;
    for (uint32_t i = 0; i < count; ++i) {
        // The frames pointer must be at a frame boundary, as each sample's place is computed from
        // i alone: sample 15 is in the second frame, low half of byte 1.
        const uint8_t* frame = frames + i / 14 * 8;
        const int ps = frame[0];
        const int pair = (ps >> 4) & 7, scale = ps & 15;
        const int k = int(i % 14);
        int v = (k & 1) ? frame[1 + k / 2] & 15 : frame[1 + k / 2] >> 4;
        // Restores the sign of the four-bit value: 15 becomes -1 and 8 becomes -8.
        if (v >= 8)
            v -= 16;
        const int16_t y = DecodeOne(v, scale, GetBE16(header + 28 + pair * 4),
                                    GetBE16(header + 30 + pair * 4), y1, y2);
        out[i] = y;
        y2 = y1;
        y1 = y;
    }
    return out;
}

std::vector<uint8_t> Pcm16Bytes(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> out(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i)
        PutBE16(&out[i * 2], uint16_t(samples[i]));
    return out;
}

std::vector<uint8_t> Pcm8Bytes(const std::vector<int8_t>& samples) {
    std::vector<uint8_t> out(samples.size());
    std::memcpy(out.data(), samples.data(), samples.size());
    return out;
}

// The count is of samples visited, not of array elements. For interleaved stereo, stride 2
// measures one channel, chosen by the start pointer.
double Rms(const int16_t* samples, size_t count, size_t stride) {
    if (!count)
        return 0;
    double sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += double(samples[i * stride]) * samples[i * stride];
    return std::sqrt(sum / count);
}

size_t ZeroCrossings(const int16_t* samples, size_t count, size_t stride) {
    size_t n = 0;
    for (size_t i = 1; i < count; ++i) {
        const int a = samples[(i - 1) * stride], b = samples[i * stride];
        // Zero counts as positive, so -1, 0, 1 is one crossing and 5, 0, 5 is none.
        if ((a < 0 && b >= 0) || (a >= 0 && b < 0))
            ++n;
    }
    return n;
}

} // namespace testsupport
