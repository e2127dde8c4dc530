/*
 * Builds sound and movie fixtures in memory, with their header numbers stored high byte first.
 * Sines and track samples go through the ADPCM encoder and pictures through libjpeg. WriteMovie
 * reserves its header and frame table first, then appends one length-prefixed frame after another,
 * so the size of the output so far is each frame's offset. StreamFile instead repeats an encoded
 * tile and corrects the header for the full length.
 */
#include "support/MediaWriter.h"

#include "support/AudioData.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace testsupport {
namespace {

void PutBE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

} // namespace

std::vector<uint8_t> StreamFile(double frequency, double seconds, double amplitude, uint32_t sampleRate,
                                uint32_t tileSamples) {
    AdpcmOptions options;
    options.sampleRate = sampleRate;
    const uint32_t count = uint32_t(seconds * sampleRate + 0.5);
    // A frame codes 14 samples in 8 bytes, so only a tile of whole frames can be repeated.
    // Otherwise, or when the tile would not be shorter than the sound, everything is encoded.
    if (tileSamples == 0 || tileSamples % 14 != 0 || tileSamples >= count)
        return EncodeAdpcm(Sine(frequency, amplitude, sampleRate, count), options);
    const std::vector<uint8_t> tile = EncodeAdpcm(Sine(frequency, amplitude, sampleRate, tileSamples), options);
    const uint32_t frames = (count + 13) / 14;
    const size_t tileBytes = tile.size() - 96;
    std::vector<uint8_t> out(tile.begin(), tile.begin() + 96);
    out.reserve(96 + size_t(frames) * 8);
    while (out.size() < 96 + size_t(frames) * 8) {
        // The last copy is cut to the space left, so the data ends at exactly frames × 8 bytes.
        const size_t take = std::min(tileBytes, 96 + size_t(frames) * 8 - out.size());
        out.insert(out.end(), tile.begin() + 96, tile.begin() + 96 + std::ptrdiff_t(take));
    }
    // A frame's 16 nibbles include 2 of frame header, which a partial frame needs too: 32000
    // samples are 2285 full frames and 10 samples, 36560 + 12 = 36572 nibbles.
    const uint32_t nibbles = count / 14 * 16 + (count % 14 ? count % 14 + 2 : 0);
    // The copied header still describes the tile, so its lengths and the address of its last
    // sample are replaced.
    PutBE32(out.data() + 0, count);
    PutBE32(out.data() + 4, nibbles);
    PutBE32(out.data() + 20, AdpcmNibbleOfSample(count - 1));
    return out;
}

} // namespace testsupport

#include <cstdio>

#include <jpeglib.h>

namespace testsupport {

std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height, int quality) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The standard handler ends the process on a fatal libjpeg error, so no failure is returned to
    // the caller.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null buffer and zero size libjpeg allocates the output itself. Pointer and size are
    // final after jpeg_finish_compress, and the buffer is ours to free.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(rgb.data()) + size_t(cinfo.next_scanline) * width * 3;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&cinfo);
    free(out);
    return bytes;
}

std::vector<uint8_t> WriteMovie(const MovieFixture& m) {
    const uint32_t tracks = uint32_t(m.tracks.size());
    // The header, then the frame table.
    std::vector<uint8_t> out(48 + size_t(m.frames) * 8, 0);
    auto put = [&](size_t at, uint32_t v) { PutBE32(out.data() + at, v); };
    memcpy(out.data(), "KTHP", 4);
    put(4, 1);
    put(8, m.frames);
    put(12, m.fps1000);
    put(16, m.width);
    put(20, m.height);
    put(24, tracks);
    put(28, tracks ? m.channels : 0);
    put(32, tracks ? m.frequency : 0);
    put(36, 48);
    std::vector<uint8_t> rgb(size_t(m.width) * m.height * 3);
    // Per track and channel, the decoder's state at the end of the last block: each block goes
    // on from it, so the blocks decode into one continuous track.
    std::vector<int16_t> history(size_t(tracks) * m.channels * 2, 0);
    for (uint32_t f = 0; f < m.frames; ++f) {
        for (uint32_t y = 0; y < m.height; ++y)
            for (uint32_t x = 0; x < m.width; ++x)
                m.picture(f, x, y, &rgb[(size_t(y) * m.width + x) * 3]);
        std::vector<uint8_t> frame(4);
        const std::vector<uint8_t> jpeg = EncodeJpeg(rgb, m.width, m.height, m.quality);
        PutBE32(frame.data(), uint32_t(jpeg.size()));
        frame.insert(frame.end(), jpeg.begin(), jpeg.end());
        // Both bounds come from the frame number, so rounding never adds up and each frame starts
        // where the last ended: 32000 Hz at 29970 gives 1067 samples, then 1068. The product needs
        // 64 bits, since at 32000 Hz it passes 32 bits from frame 135.
        const uint64_t from = uint64_t(f) * m.frequency * 1000 / m.fps1000;
        const uint64_t to = uint64_t(f + 1) * m.frequency * 1000 / m.fps1000;
        for (uint32_t t = 0; t < tracks; ++t) {
            const std::vector<int16_t>& track = m.tracks[t];
            for (uint32_t c = 0; c < m.channels; ++c) {
                std::vector<int16_t> slice;
                for (uint64_t i = from; i < to; ++i) {
                    const size_t at = size_t(i) * m.channels + c;
                    // A track that runs out early is continued with silence.
                    slice.push_back(at < track.size() ? track[at] : 0);
                }
                int16_t* state = &history[(size_t(t) * m.channels + c) * 2];
                AdpcmOptions options;
                options.sampleRate = m.frequency;
                options.yn1 = state[0];
                options.yn2 = state[1];
                const std::vector<uint8_t> block = EncodeAdpcm(slice, options);
                if (!slice.empty()) {
                    // ADPCM is lossy, so the next block's history must come from the decoded
                    // samples, not from the source.
                    const std::vector<int16_t> decoded =
                        DecodeAdpcm(block.data(), block.data() + 96, uint32_t(slice.size()), state[0], state[1]);
                    // The older sample is set first because a one-sample slice takes it from
                    // state[0], which the next line overwrites.
                    state[1] = decoded.size() > 1 ? decoded[decoded.size() - 2] : state[0];
                    state[0] = decoded.back();
                }
                const size_t at = frame.size();
                frame.resize(at + 4);
                PutBE32(frame.data() + at, uint32_t(block.size()));
                frame.insert(frame.end(), block.begin(), block.end());
            }
        }
        // This must come before the append, while the output's size is still this frame's offset.
        PutBE32(out.data() + 48 + size_t(f) * 8, uint32_t(out.size()));
        PutBE32(out.data() + 48 + size_t(f) * 8 + 4, uint32_t(frame.size()));
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

} // namespace testsupport
