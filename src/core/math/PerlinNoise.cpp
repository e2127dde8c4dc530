#include "core/math/PerlinNoise.h"

#include <cmath>

namespace {

// The published 256-entry permutation, stored twice so that p[i + 1] and p[A + 1] never need
// wrapping.
constexpr unsigned char kPermutation[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,
    103, 30,  69,  142, 8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,
    0,   26,  197, 62,  94,  252, 219, 203, 117, 35,  11,  32,  57,  177, 33,  88,  237, 149,
    56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165, 71,  134, 139, 48,  27,  166,
    77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,  55,  46,
    245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187,
    208, 89,  18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186,
    3,   64,  52,  217, 226, 250, 124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212,
    207, 206, 59,  227, 47,  16,  58,  17,  182, 189, 28,  42,  223, 183, 170, 213, 119, 248,
    152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,   129, 22,  39,  253,
    19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107,
    49,  192, 214, 31,  181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,
    150, 254, 138, 236, 205, 93,  222, 114, 67,  29,  24,  72,  243, 141, 128, 195, 78,  66,
    215, 61,  156, 180};

struct PermutationTable {
    unsigned char p[512];
    constexpr PermutationTable() : p() {
        for (int i = 0; i < 512; ++i)
            p[i] = kPermutation[i & 255];
    }
};
constexpr PermutationTable kTable;

inline float Fade(float t) {
    return t * t * t * (10.0f + t * (6.0f * t - 15.0f));
}

inline float Lerp(float t, float a, float b) {
    return a + t * (b - a);
}

inline float Grad2(int hash, float x, float y) {
    const int h = hash & 15;
    const float u = h < 8 ? x : y;
    const float v = h < 4 ? y : (h == 12 || h == 14 ? x : 0.0f);
    return ((h & 1) ? -u : u) + ((h & 2) ? -v : v);
}

// |c| brought into [0, 256): the noise repeats every 256 units, and the reduction keeps the
// integer conversion in range for huge coordinates. fmod is exact, so the lattice cell and the
// fraction are those of the unreduced value. Infinity and NaN have no position; they count as 0.
inline float Reduce(float c) {
    if (!std::isfinite(c))
        return 0.0f;
    return std::fmod(std::fabs(c), 256.0f);
}

} // namespace

float PerlinNoise::Noise(float x, float y) {
    x = Reduce(x);
    y = Reduce(y);
    const int xi = static_cast<int>(x);
    const int yi = static_cast<int>(y);
    const int X = xi & 255;
    const int Y = yi & 255;
    const float fx = x - static_cast<float>(xi);
    const float fy = y - static_cast<float>(yi);
    const float u = Fade(fx);
    const float v = Fade(fy);

    const unsigned char* p = kTable.p;
    const int A = p[X] + Y;
    const int B = p[X + 1] + Y;
    const int AA = p[A];
    const int AB = p[A + 1];
    const int BA = p[B];
    const int BB = p[B + 1];

    return Lerp(v, Lerp(u, Grad2(p[AA], fx, fy), Grad2(p[BA], fx - 1.0f, fy)),
                Lerp(u, Grad2(p[AB], fx, fy - 1.0f), Grad2(p[BB], fx - 1.0f, fy - 1.0f)));
}
