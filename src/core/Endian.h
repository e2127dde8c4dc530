#pragma once
// Byte access to multi-byte numbers at any address. Console data and everything handed to the
// hardware is big-endian; some file formats (DXT blocks) store little-endian words. The host's
// own order never reaches such memory: reads gather the bytes one by one (the compiler turns
// them into single loads and byte swaps), writes swap the value and store it whole (the compiler
// does not merge single-byte stores that are interleaved with loads through other pointers).
#include <cstdint>
#include <cstring>

inline uint16_t ReadBE16(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return static_cast<uint16_t>(b[0] << 8 | b[1]);
}
inline uint32_t ReadBE24(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2];
}
inline uint32_t ReadBE32(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}
inline uint16_t ReadLE16(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return static_cast<uint16_t>(b[1] << 8 | b[0]);
}
inline uint32_t ReadLE32(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
}

// The host is little-endian (i386): the big-endian bytes of a value are its byte swap.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the writers swap for a little-endian host");

inline void WriteBE16(void* p, uint32_t v) {
    const uint16_t bytes = __builtin_bswap16(static_cast<uint16_t>(v));
    std::memcpy(p, &bytes, 2);
}
inline void WriteBE24(void* p, uint32_t v) {
    uint8_t* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v >> 16);
    b[1] = static_cast<uint8_t>(v >> 8);
    b[2] = static_cast<uint8_t>(v);
}
inline void WriteBE32(void* p, uint32_t v) {
    const uint32_t bytes = __builtin_bswap32(v);
    std::memcpy(p, &bytes, 4);
}
inline void WriteLE16(void* p, uint32_t v) {
    uint8_t* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
}
inline void WriteLE32(void* p, uint32_t v) {
    uint8_t* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
    b[2] = static_cast<uint8_t>(v >> 16);
    b[3] = static_cast<uint8_t>(v >> 24);
}
