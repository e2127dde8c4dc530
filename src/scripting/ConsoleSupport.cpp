#include "scripting/ConsoleSupport.h"

#include <sdk/os.h>

#include <cstring>

extern "C" void rvl_zero_copy32(void* destination, const void* source, unsigned long length) {
    unsigned char* d = static_cast<unsigned char*>(destination);
    const unsigned char* s = static_cast<const unsigned char*>(source);
    unsigned long lines = length / 32;
    for (unsigned long i = 0; i < lines; ++i, d += 32, s += 32) {
        DCZeroRange(d, 32);
        u32 words[8];
        std::memcpy(words, s, 32);
        std::memcpy(d, words, 32);
    }
    for (unsigned long i = 0; i < length % 32; ++i)
        d[i] = s[i];
}
