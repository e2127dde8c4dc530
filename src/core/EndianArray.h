#pragma once
// Byte order of whole arrays: each word of an array byte-reversed, 16 bytes a step with SSE2
// (the host's own vector unit), the tail one word at a time. Loading swaps what a file stores
// big-endian; writers of hardware-bound buffers swap what they built in host order.
#include <cstddef>

// count 16-, 32- or 64-bit words from source, each byte-reversed, to destination. Destination
// may be source itself (in place); otherwise the two must not overlap. Any alignment.
void SwapBytes16Array(void* destination, const void* source, size_t count);
void SwapBytes32Array(void* destination, const void* source, size_t count);
void SwapBytes64Array(void* destination, const void* source, size_t count);
