/*
 * Picks the in-place array swap by word size; a count of zero or less, or any other size, changes
 * nothing.
 */
#include "serialize/SwapEndianBytes.h"

#include "core/EndianArray.h"

void SwapEndianArray(void* data, int wordSize, int count) {
    if (count <= 0)
        return;
    switch (wordSize) {
    case 2: SwapBytes16Array(data, data, size_t(count)); break;
    case 4: SwapBytes32Array(data, data, size_t(count)); break;
    case 8: SwapBytes64Array(data, data, size_t(count)); break;
    default: break;
    }
}
