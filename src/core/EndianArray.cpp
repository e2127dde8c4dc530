/*
 * One loop, SwapArray, does all the work and takes its word type, vector step and tail step from a
 * policy type. The Swap types build the reversal from SSE2 shifts and shuffles, the Shuffle types
 * from one SSSE3 byte shuffle. The public functions choose between them by a CPU test whose result
 * is kept after the first call. Vector and Scalar of one policy must give the same reversal, since
 * a single array can pass through both.
 */
#include "core/EndianArray.h"

#include <cstdint>
#include <cstring>

#include <emmintrin.h>
#include <tmmintrin.h>

namespace {

// The bytes of each 16-bit lane exchanged.
inline __m128i Swap16Lanes(__m128i x) { return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8)); }

struct Swap16 {
    typedef uint16_t Word;
    static __m128i Vector(__m128i x) { return Swap16Lanes(x); }
    static Word Scalar(Word w) { return __builtin_bswap16(w); }
};
struct Swap32 {
    typedef uint32_t Word;
    // For one word, bytes 0 1 2 3 become 1 0 3 2 after the lane swap, and exchanging the two
    // 16-bit halves gives 3 2 1 0. The low and high shuffles each cover half of the vector, so
    // both are needed.
    static __m128i Vector(__m128i x) {
        x = Swap16Lanes(x);
        x = _mm_shufflelo_epi16(x, _MM_SHUFFLE(2, 3, 0, 1));
        return _mm_shufflehi_epi16(x, _MM_SHUFFLE(2, 3, 0, 1));
    }
    static Word Scalar(Word w) { return __builtin_bswap32(w); }
};
struct Swap64 {
    typedef uint64_t Word;
    // As for 32 bits, but the four lanes of each half are reversed: 1 0 3 2 5 4 7 6 becomes 7 6 5
    // 4 3 2 1 0.
    static __m128i Vector(__m128i x) {
        x = Swap16Lanes(x);
        x = _mm_shufflelo_epi16(x, _MM_SHUFFLE(0, 1, 2, 3));
        return _mm_shufflehi_epi16(x, _MM_SHUFFLE(0, 1, 2, 3));
    }
    static Word Scalar(Word w) { return __builtin_bswap64(w); }
};

// The same reversal as one byte shuffle a vector, for hosts with SSSE3 (checked at run time:
// the build's baseline is SSE2). Each mask gives, for every destination byte, its source byte.
template <class W, char... kOrder> struct Shuffle {
    typedef W Word;
    // The attribute lets this one function use SSSE3 in an SSE2 build, so it may run only after
    // the host has been tested.
    __attribute__((target("ssse3"))) static __m128i Vector(__m128i x) {
        return _mm_shuffle_epi8(x, _mm_setr_epi8(kOrder...));
    }
    static Word Scalar(Word w) {
        if constexpr (sizeof(W) == 2)
            return __builtin_bswap16(w);
        else if constexpr (sizeof(W) == 4)
            return __builtin_bswap32(w);
        else
            return __builtin_bswap64(w);
    }
};
typedef Shuffle<uint16_t, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14> Shuffle16;
typedef Shuffle<uint32_t, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12> Shuffle32;
typedef Shuffle<uint64_t, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8> Shuffle64;

template <class S> void SwapArray(void* destination, const void* source, size_t count) {
    typedef typename S::Word Word;
    const unsigned char* in = static_cast<const unsigned char*>(source);
    unsigned char* out = static_cast<unsigned char*>(destination);
    // Ten 32-bit words are 40 bytes: one step of 32 in the vector loop, then two words in the tail
    // loop. A count of 0 enters neither.
    size_t bytes = count * sizeof(Word);
    // Two vectors a step: the loads of the second do not wait for the first's store.
    for (; bytes >= 32; bytes -= 32, in += 32, out += 32) {
        // Each step stores only over bytes it has already loaded when both pointers are equal,
        // which is what makes swapping in place work.
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), S::Vector(a));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), S::Vector(b));
    }
    for (; bytes >= sizeof(Word); bytes -= sizeof(Word), in += sizeof(Word), out += sizeof(Word)) {
        Word w;
        // memcpy reads and writes the word at any alignment and without breaking the aliasing
        // rules.
        std::memcpy(&w, in, sizeof(w));
        w = S::Scalar(w);
        std::memcpy(out, &w, sizeof(w));
    }
}

// The same loop compiled for SSSE3: flatten inlines it here, and the shuffles into it.
template <class S>
__attribute__((target("ssse3"), flatten)) void ShuffleArray(void* destination, const void* source, size_t count) {
    SwapArray<S>(destination, source, count);
}

bool HostShuffles() {
    // The CPU is asked once, and later calls return the stored answer.
    static const bool shuffles = __builtin_cpu_supports("ssse3");
    return shuffles;
}

} // namespace

namespace endianarray {

bool HostHasByteShuffle() { return HostShuffles(); }

void SwapBytesArrayWith(Path path, int wordSize, void* destination, const void* source, size_t count) {
    // The host is not tested here: kByteShuffle runs SSSE3 code whatever the CPU, so callers ask
    // HostHasByteShuffle first.
    const bool shuffle = path == kByteShuffle;
    switch (wordSize) {
    case 2: shuffle ? ShuffleArray<Shuffle16>(destination, source, count) : SwapArray<Swap16>(destination, source, count); break;
    case 4: shuffle ? ShuffleArray<Shuffle32>(destination, source, count) : SwapArray<Swap32>(destination, source, count); break;
    case 8: shuffle ? ShuffleArray<Shuffle64>(destination, source, count) : SwapArray<Swap64>(destination, source, count); break;
    default: break;
    }
}

} // namespace endianarray

void SwapBytes16Array(void* destination, const void* source, size_t count) {
    if (HostShuffles())
        ShuffleArray<Shuffle16>(destination, source, count);
    else
        SwapArray<Swap16>(destination, source, count);
}
void SwapBytes32Array(void* destination, const void* source, size_t count) {
    if (HostShuffles())
        ShuffleArray<Shuffle32>(destination, source, count);
    else
        SwapArray<Swap32>(destination, source, count);
}
void SwapBytes64Array(void* destination, const void* source, size_t count) {
    if (HostShuffles())
        ShuffleArray<Shuffle64>(destination, source, count);
    else
        SwapArray<Swap64>(destination, source, count);
}
