#include "core/math/Random.h"
#include "core/math/FloatConversion.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <set>

namespace {

TEST(Rand, StepsAsTheLinearCongruentialGenerator) {
    Rand r(0);
    // 0 * 214013 + 2531011 = 2531011; its bits 16 to 30 are 38.
    EXPECT_EQ(r.GetFloat(), 38.0f * (1.0f / 32767.0f));
    EXPECT_EQ(r.GetSeed(), 2531011);
    // The state wraps as a 32-bit word and reads back signed.
    r.SetSeed(-1);
    EXPECT_EQ(r.Get15(), int(((0xFFFFFFFFu * 214013u + 2531011u) >> 16) & 0x7FFF));
    EXPECT_EQ(r.GetSeed(), SInt32(0xFFFFFFFFu * 214013u + 2531011u));
    // A fresh generator starts from 1.
    Rand fresh;
    EXPECT_EQ(fresh.GetSeed(), 1);
}

TEST(Rand, UnitDrawsCoverBothEnds) {
    // The 15-bit value runs over all of 0..32767 within one period of the low 31 bits.
    Rand r(0);
    bool sawZero = false, sawOne = false;
    for (int i = 0; i < 200000 && !(sawZero && sawOne); ++i) {
        const float t = r.GetFloat();
        ASSERT_GE(t, 0.0f);
        ASSERT_LE(t, 1.0f);
        sawZero |= t == 0.0f;
        sawOne |= t == 1.0f;
    }
    EXPECT_TRUE(sawZero);
    EXPECT_TRUE(sawOne);
}

TEST(Rand, FloatRangeGivesMaxAtTheLowestDraw) {
    // A state whose next 15-bit value is 0: the range then gives its max.
    int state = 0;
    for (;; ++state) {
        Rand probe(state);
        if (probe.Get15() == 0)
            break;
    }
    Rand r(state);
    EXPECT_EQ(RangedRandom(r, 2.0f, 7.0f), 7.0f);
    // Either order stays between the two.
    Rand s(5);
    for (int i = 0; i < 1000; ++i) {
        const float v = RangedRandom(s, 2.0f, 1.0f);
        ASSERT_GE(v, 1.0f);
        ASSERT_LE(v, 2.0f);
    }
}

TEST(Rand, IntRangeTable) {
    const struct {
        int min, max, low, high; // every result in [low, high]
    } cases[] = {
        {0, 10, 0, 9}, {10, 0, 1, 10}, {0, 1, 0, 0}, {-5, 5, -5, 4}, {5, -5, -4, 5},
    };
    for (const auto& c : cases) {
        Rand r(12345);
        std::set<int> seen;
        for (int i = 0; i < 2000; ++i) {
            const int v = RangedRandom(r, c.min, c.max);
            ASSERT_GE(v, c.low) << c.min << " " << c.max;
            ASSERT_LE(v, c.high) << c.min << " " << c.max;
            seen.insert(v);
        }
        EXPECT_EQ(int(seen.size()), c.high - c.low + 1) << c.min << " " << c.max;
    }
    // Equal ends take no draw.
    Rand r(77);
    EXPECT_EQ(RangedRandom(r, 5, 5), 5);
    EXPECT_EQ(r.GetSeed(), 77);
    // The widest spans a script can pass stay defined and inside the range.
    for (int i = 0; i < 100; ++i) {
        const int a = RangedRandom(r, INT_MIN, INT_MAX);
        EXPECT_LT(a, INT_MAX);
        const int b = RangedRandom(r, INT_MAX, INT_MIN);
        EXPECT_GT(b, INT_MIN);
    }
}

TEST(Rand, WideIntRangesReachTheirFirst32768Values) {
    // The span is the true width, so a draw v gives min + v (max - v from the top) however wide
    // the range is.
    const struct {
        int min, max;
    } cases[] = {{INT_MIN, INT_MAX}, {INT_MAX, INT_MIN}, {-1000000, 1000000}, {0, 40000}};
    for (const auto& c : cases) {
        Rand r(4242), probe(4242);
        for (int i = 0; i < 200; ++i) {
            const long long v = probe.Get15();
            const long long expected = c.min < c.max ? c.min + v : c.min - v;
            ASSERT_EQ(RangedRandom(r, c.min, c.max), expected)
                << c.min << " " << c.max << " draw " << i;
        }
    }
}

// The draws of the scripts' random API, each against its steps written out here with the
// 15-bit values of a second generator.
TEST(Rand, PlaneDrawsAndRotationsFollowTheirSteps) {
    for (int seed : {0, 7, -123456}) {
        Rand r(seed), steps(seed);
        auto unit = [&steps] { return float(steps.Get15()) * 3.0518509e-05f; };
        auto range = [&unit](float min, float max) {
            const float t = unit();
            return min * t + (1.0f - t) * max;
        };
        for (int i = 0; i < 50; ++i) {
            const Vector2f d = RandomUnitVector2(r);
            const float a = range(0.0f, 6.2831855f);
            ASSERT_EQ(d.x, std::cos(a)) << seed;
            ASSERT_EQ(d.y, std::sin(a)) << seed;

            const Vector2f p = RandomPointInsideUnitCircle(r);
            const float b = range(0.0f, 6.2831855f);
            const float scale = std::pow(range(0.0f, 1.0f), 0.5f);
            ASSERT_EQ(p.x, std::cos(b) * scale) << seed;
            ASSERT_EQ(p.y, std::sin(b) * scale) << seed;
            ASSERT_LE(p.x * p.x + p.y * p.y, 1.0f + 1e-6f);

            const Quaternionf q = RandomQuaternion(r);
            float c[4];
            for (float& v : c)
                v = range(-1.0f, 1.0f);
            const float length =
                std::sqrt(((c[0] * c[0] + c[1] * c[1]) + c[2] * c[2]) + c[3] * c[3]);
            float n[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            if (!(length < 1e-5f))
                for (int k = 0; k < 4; ++k)
                    n[k] = c[k] / length;
            const float sign = n[3] < 0.0f ? -1.0f : 1.0f;
            ASSERT_EQ(q.x, sign * n[0]) << seed;
            ASSERT_EQ(q.y, sign * n[1]) << seed;
            ASSERT_EQ(q.z, sign * n[2]) << seed;
            ASSERT_EQ(q.w, sign * n[3]) << seed;
            ASSERT_GE(q.w, 0.0f);
        }
        EXPECT_EQ(r.GetSeed(), steps.GetSeed());
    }
}

TEST(Rand, UnitVectorsHaveLengthOne) {
    Rand r(3);
    for (int i = 0; i < 1000; ++i) {
        const Vector3f v = RandomUnitVector(r);
        ASSERT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 1.0f, 1e-5f);
    }
    // Draws in their fixed order: z first, then the angle.
    Rand a(9), b(9);
    const Vector3f v = RandomUnitVector(a);
    const float z = RangedRandom(b, -1.0f, 1.0f);
    const float angle = RangedRandom(b, 0.0f, kTwoPI);
    EXPECT_EQ(v.z, z);
    EXPECT_FLOAT_EQ(v.x, std::sqrt(1.0f - z * z) * std::cos(angle));
    EXPECT_EQ(a.GetSeed(), b.GetSeed());
}

} // namespace
