/*
 * Checks pixel buffers against hand-written hex text and builds repeatable test bytes, with no
 * state kept between calls.
 */
#include "ImageFixtures.h"

#include <cstdio>
#include <cstring>

namespace gfxtest {

::testing::AssertionResult BytesMatch(const uint8_t* actual, const char* fixture) {
    // The buffer's length is not known here, so actual must hold at least as many bytes as the
    // fixture names.
    size_t index = 0;
    for (const char* p = fixture; *p;) {
        if (*p == ' ' || *p == '|' || *p == '\n') {
            ++p;
            continue;
        }
        // An undefined byte is counted but not read.
        if (p[0] == '-' && p[1] == '-') {
            p += 2;
            ++index;
            continue;
        }
        unsigned expected = 0;
        if (sscanf(p, "%2x", &expected) != 1)
            return ::testing::AssertionFailure() << "bad fixture text at byte " << index;
        if (actual[index] != expected) {
            char text[96];
            snprintf(text, sizeof(text), "byte %zu is 0x%02X, expected 0x%02X", index,
                     actual[index], expected);
            return ::testing::AssertionFailure() << text;
        }
        p += 2;
        ++index;
    }
    return ::testing::AssertionSuccess();
}

// The same seed gives the same bytes. Seed 0 starts from state 1, because xorshift never leaves a
// zero state.
std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
    // xorshift32: cheap enough for whole frames of test pixels.
    uint32_t x = seed * 2654435761u + 1;
    // Rounded up to whole words: 5 bytes take 2 words, and the copy below drops the last 3.
    std::vector<uint32_t> words((count + 3) / 4);
    for (uint32_t& w : words) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        w = x;
    }
    std::vector<uint8_t> bytes(count);
    memcpy(bytes.data(), words.data(), count);
    return bytes;
}

std::vector<uint8_t> SwapPairs(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out(bytes);
    // An odd last byte stays where it is.
    for (size_t i = 0; i + 1 < out.size(); i += 2)
        std::swap(out[i], out[i + 1]);
    return out;
}

} // namespace gfxtest
