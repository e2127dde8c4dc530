#pragma once
// Reads and writes kit pixel values: 1 to 4 bytes as one big-endian number.
#include "core/Endian.h"
#include "gfx/prcore/PixelFormat.h"

namespace prcore {

template <int Bytes> inline uint32 ReadPixel(const uint8* p) {
    if constexpr (Bytes == 1)
        return p[0];
    else if constexpr (Bytes == 2)
        return ReadBE16(p);
    else if constexpr (Bytes == 3)
        return ReadBE24(p);
    else
        return ReadBE32(p);
}

template <int Bytes> inline void WritePixel(uint8* p, uint32 v) {
    if constexpr (Bytes == 1)
        p[0] = uint8(v);
    else if constexpr (Bytes == 2)
        WriteBE16(p, v);
    else if constexpr (Bytes == 3)
        WriteBE24(p, v);
    else
        WriteBE32(p, v);
}

} // namespace prcore
