#include "serialize/SwapEndianBytes.h"

namespace {
template <class U> void SwapWords(unsigned char* p, int count) {
    for (int i = 0; i < count; ++i, p += sizeof(U)) {
        U word;
        std::memcpy(&word, p, sizeof(U));
        word = SwapBytes(word);
        std::memcpy(p, &word, sizeof(U));
    }
}
} // namespace

void SwapEndianArray(void* data, int wordSize, int count) {
    unsigned char* p = static_cast<unsigned char*>(data);
    switch (wordSize) {
    case 2: SwapWords<uint16_t>(p, count); break;
    case 4: SwapWords<uint32_t>(p, count); break;
    case 8: SwapWords<uint64_t>(p, count); break;
    default: break;
    }
}
