#pragma once
// Byte order of whole arrays: each word of an array byte-reversed, 32 bytes (two vectors) a
// step, with one SSSE3 byte shuffle a vector where the host has it, else SSE2 shifts and word
// shuffles; the tail one word at a time. Loading swaps what a file stores big-endian; writers
// of hardware-bound buffers swap what they built in host order.
#include <cstddef>

// count 16-, 32- or 64-bit words from source, each byte-reversed, to destination. Destination
// may be source itself (in place); otherwise the two must not overlap. Any alignment.
void SwapBytes16Array(void* destination, const void* source, size_t count);
void SwapBytes32Array(void* destination, const void* source, size_t count);
void SwapBytes64Array(void* destination, const void* source, size_t count);

namespace endianarray {
// The two vector paths, for tests and benchmarks: the shuffle path only where the host has it.
enum Path { kShiftsAndShuffles, kByteShuffle };
bool HostHasByteShuffle();
// wordSize 2, 4 or 8; any other size does nothing.
void SwapBytesArrayWith(Path path, int wordSize, void* destination, const void* source, size_t count);
} // namespace endianarray
