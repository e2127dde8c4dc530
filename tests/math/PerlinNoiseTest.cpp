#include "core/math/PerlinNoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(PerlinNoise, KnownValues) {
    // Reference values of three-dimensional improved noise at z = 0, in double precision.
    const struct {
        float x, y;
        double noise;
    } cases[] = {
        {0.5f, 0.5f, -0.25},
        {3.7f, 2.2f, 0.24925012106377475},
        {0.25f, 0.75f, -0.07763671875},
        {10.1f, 200.9f, -0.10502018051057305},
        {255.5f, 0.5f, -0.25},
        {1.3f, 7.9f, -0.3501512618704786},
        {100.0f, 0.3f, 0.11415600909590727},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(PerlinNoise::Noise(c.x, c.y), c.noise, 2e-6) << c.x << ", " << c.y;
}

TEST(PerlinNoise, ZeroOnTheLatticeMirroredAndPeriodic) {
    for (int x = -3; x <= 300; x += 7)
        for (int y = 0; y <= 260; y += 13)
            EXPECT_EQ(PerlinNoise::Noise(float(x), float(y)), 0.0f) << x << ", " << y;
    // Dyadic fractions, so that adding the period is exact.
    const float points[][2] = {{3.75f, 2.125f}, {0.0625f, 9.75f}, {120.5f, 33.25f}};
    for (const auto& p : points) {
        const float n = PerlinNoise::Noise(p[0], p[1]);
        EXPECT_EQ(PerlinNoise::Noise(-p[0], p[1]), n);
        EXPECT_EQ(PerlinNoise::Noise(p[0], -p[1]), n);
        EXPECT_EQ(PerlinNoise::Noise(-p[0], -p[1]), n);
        EXPECT_EQ(PerlinNoise::Noise(p[0] + 256, p[1]), n);
        EXPECT_EQ(PerlinNoise::Noise(p[0], p[1] + 512), n);
    }
    EXPECT_EQ(PerlinNoise::Noise(-3.7f, 2.2f), PerlinNoise::Noise(3.7f, 2.2f));
}

TEST(PerlinNoise, HugeAndNonFiniteCoordinatesStayDefined) {
    // Beyond the int range the coordinate is reduced modulo 256 first: 2^32 + 0.5 is not a
    // float, but 2^32 + 512 is, and it lies on the lattice like 0.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(PerlinNoise::Noise(4294967808.0f, 0.5f), PerlinNoise::Noise(0.0f, 0.5f));
    EXPECT_EQ(PerlinNoise::Noise(3e9f, 7.5f), PerlinNoise::Noise(std::fmod(3e9f, 256.0f), 7.5f));
    EXPECT_EQ(PerlinNoise::Noise(1e30f, 1e30f), PerlinNoise::Noise(std::fmod(1e30f, 256.0f),
                                                                    std::fmod(1e30f, 256.0f)));
    EXPECT_EQ(PerlinNoise::Noise(inf, 0.5f), PerlinNoise::Noise(0.0f, 0.5f));
    EXPECT_EQ(PerlinNoise::Noise(0.5f, nan), PerlinNoise::Noise(0.5f, 0.0f));
    EXPECT_EQ(PerlinNoise::Noise(-inf, nan), 0.0f);
}

} // namespace
