#include "core/EndianArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Each word of count words at source, its bytes reversed one by one.
std::vector<uint8_t> Reversed(const uint8_t* source, int wordSize, size_t count) {
    std::vector<uint8_t> out(source, source + wordSize * count);
    for (size_t w = 0; w < count; ++w)
        for (int b = 0; b < wordSize; ++b)
            out[w * wordSize + b] = source[w * wordSize + (wordSize - 1 - b)];
    return out;
}

std::vector<endianarray::Path> HostPaths() {
    std::vector<endianarray::Path> paths{endianarray::kShiftsAndShuffles};
    if (endianarray::HostHasByteShuffle())
        paths.push_back(endianarray::kByteShuffle);
    return paths;
}

// Every word size and vector path, over counts that cover the two-vector steps and the word
// tail, at every byte offset of source and destination, out of place and in place. The bytes
// around the destination stay untouched.
TEST(EndianArray, EveryPathReversesEachWordAtAnyOffsetAndCount) {
    uint8_t pattern[600];
    for (size_t i = 0; i < sizeof(pattern); ++i)
        pattern[i] = uint8_t(i * 37 + 11);
    for (endianarray::Path path : HostPaths())
        for (int wordSize : {2, 4, 8})
            for (size_t count : {0u, 1u, 3u, 4u, 7u, 8u, 15u, 16u, 17u, 33u, 64u, 67u})
                for (int from = 0; from < 4; ++from)
                    for (int to = 0; to < 4; ++to) {
                        SCOPED_TRACE(testing::Message() << "path " << path << " word " << wordSize
                                                        << " count " << count << " offsets " << from << "/" << to);
                        const uint8_t* source = pattern + from;
                        const std::vector<uint8_t> expected = Reversed(source, wordSize, count);
                        const size_t bytes = wordSize * count;

                        std::vector<uint8_t> out(bytes + 8, 0xEE);
                        endianarray::SwapBytesArrayWith(path, wordSize, out.data() + to, source, count);
                        EXPECT_EQ(expected, std::vector<uint8_t>(out.begin() + to, out.begin() + to + bytes));
                        for (size_t i = 0; i < out.size(); ++i) {
                            if (i < size_t(to) || i >= to + bytes) {
                                EXPECT_EQ(0xEE, out[i]) << "byte " << i;
                            }
                        }

                        std::vector<uint8_t> inPlace(pattern, pattern + bytes + 8);
                        endianarray::SwapBytesArrayWith(path, wordSize, inPlace.data() + from,
                                                        inPlace.data() + from, count);
                        EXPECT_EQ(expected, std::vector<uint8_t>(inPlace.begin() + from, inPlace.begin() + from + bytes));
                    }
}

// The public functions take the host's path and agree with the reference.
TEST(EndianArray, PublicFunctionsMatchTheReference) {
    uint8_t source[136];
    for (size_t i = 0; i < sizeof(source); ++i)
        source[i] = uint8_t(255 - i * 3);
    uint8_t out[136];
    SwapBytes16Array(out, source, 68);
    EXPECT_EQ(0, std::memcmp(out, Reversed(source, 2, 68).data(), 136));
    SwapBytes32Array(out, source, 34);
    EXPECT_EQ(0, std::memcmp(out, Reversed(source, 4, 34).data(), 136));
    SwapBytes64Array(out, source, 17);
    EXPECT_EQ(0, std::memcmp(out, Reversed(source, 8, 17).data(), 136));
}

} // namespace
