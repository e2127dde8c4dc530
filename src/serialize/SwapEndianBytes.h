#pragma once
// Byte-order conversion of stored values. Stored data is big-endian unless a file says
// otherwise; the host's own order is whatever the compiler targets. Values are swapped as
// unsigned integers of their size, so no float bit pattern ever passes through a register that
// could change it.
#include <cstdint>
#include <cstring>

constexpr bool kHostIsBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

template <int kBytes> struct UnsignedOfSize;
template <> struct UnsignedOfSize<1> { typedef uint8_t type; };
template <> struct UnsignedOfSize<2> { typedef uint16_t type; };
template <> struct UnsignedOfSize<4> { typedef uint32_t type; };
template <> struct UnsignedOfSize<8> { typedef uint64_t type; };

inline uint8_t SwapBytes(uint8_t v) { return v; }
inline uint16_t SwapBytes(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t SwapBytes(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t SwapBytes(uint64_t v) { return __builtin_bswap64(v); }

// The bytes of a value as an unsigned integer, and back.
template <class T> inline typename UnsignedOfSize<sizeof(T)>::type BitsOf(const T& value) {
    typename UnsignedOfSize<sizeof(T)>::type bits;
    std::memcpy(&bits, &value, sizeof(T));
    return bits;
}
template <class T> inline void SetBits(T& value, typename UnsignedOfSize<sizeof(T)>::type bits) {
    std::memcpy(&value, &bits, sizeof(T));
}

template <class T> inline void SwapEndianBytes(T& value) { SetBits(value, SwapBytes(BitsOf(value))); }

// Reverses each of count words of wordSize bytes (1, 2, 4 or 8) in place.
void SwapEndianArray(void* data, int wordSize, int count);
