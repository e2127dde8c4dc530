// The keyframe curve in memory: evaluation with its cache and search window, extrapolation,
// stepped keys, ranges, infinity modes and key operations.
#include "CurveTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace curvetest;

namespace {

// Empty on purpose: it only carries the type parameter, and each typed test runs once for each
// entry of ValueTypes. A type added there needs to work with the Key, First and IsValue helpers.
template <class T> class CurveEvaluation : public ::testing::Test {};
typedef ::testing::Types<float, Vector3f, Quaternionf> ValueTypes;
TYPED_TEST_SUITE(CurveEvaluation, ValueTypes);

// Makes the cached polynomial give 777 (in its first component): a later result of 777 is a
// cache hit.
template <class T> void MarkCache(const AnimationCurveTpl<T>& curve) {
    // The last coefficient is the constant term. With the other three zeroed the polynomial gives
    // 777 at any time, while the cached interval and index stay as they were and still decide
    // whether it is used.
    CurveComponents(curve.m_Cache.coeff[3])[0] = 777.0f;
    for (int i = 0; i < 3; ++i)
        curve.m_Cache.coeff[i] = CurveZero<T>();
}

TYPED_TEST(CurveEvaluation, CacheHitsStrictlyInsideTheSegment) {
    typedef TypeParam T;
    AnimationCurveTpl<T> curve = Curve<T>({Key<T>(0, 0), Key<T>(1, 1)});
    EXPECT_EQ(curve.m_Cache.time, kInf); // new curves match no time
    EXPECT_TRUE(IsValue(curve.Evaluate(0.5f), 0.5f));
    // The cached interval is the segment holding 0.5, from key 0 to key 1.
    EXPECT_EQ(curve.m_Cache.time, 0.0f);
    EXPECT_EQ(curve.m_Cache.timeEnd, 1.0f);
    EXPECT_EQ(curve.m_Cache.index, 0);
    MarkCache(curve);
    EXPECT_EQ(First(curve.Evaluate(0.6f)), 777.0f);
    // Exactly on a key the cache is never used.
    EXPECT_EQ(First(curve.Evaluate(1.0f)), 1.0f);
    EXPECT_TRUE(IsValue(curve.Evaluate(1.0f), 1.0f));
    // Marked again so that a hit at the left border would show as 777. The interval is open at
    // both ends.
    MarkCache(curve);
    EXPECT_TRUE(IsValue(curve.Evaluate(0.0f), 0.0f));
}

TYPED_TEST(CurveEvaluation, ConstantExtrapolationIsCached) {
    typedef TypeParam T;
    AnimationCurveTpl<T> curve = Curve<T>({Key<T>(0, 0), Key<T>(1, 1)});
    // Leaves segment 0 as the cached index, which the extrapolation below must not change.
    curve.Evaluate(0.5f);
    EXPECT_TRUE(IsValue(curve.Evaluate(5.0f), 1.0f));
    EXPECT_EQ(curve.m_Cache.time, 1.0f);
    // Past the last key the value stays the same for good, so the interval has no upper end and
    // 1e6 is still a hit.
    EXPECT_EQ(curve.m_Cache.timeEnd, kInf);
    EXPECT_EQ(curve.m_Cache.index, 0); // kept as it was
    MarkCache(curve);
    EXPECT_EQ(First(curve.Evaluate(1e6f)), 777.0f);

    EXPECT_TRUE(IsValue(curve.Evaluate(-5.0f), 0.0f));
    // Before the first key the interval starts 1000 s below the time asked for: -5 - 1000 = -1005.
    // It ends at the first key.
    EXPECT_EQ(curve.m_Cache.time, -1005.0f);
    EXPECT_EQ(curve.m_Cache.timeEnd, 0.0f);
    MarkCache(curve);
    EXPECT_EQ(First(curve.Evaluate(-1000.0f)), 777.0f);
    // -1000 lay inside the interval, but -1005 is its open border, so this misses and fills a new
    // interval from -2005.
    EXPECT_TRUE(IsValue(curve.Evaluate(-1005.0f), 0.0f)); // refills
    EXPECT_EQ(curve.m_Cache.time, -2005.0f);
}

TYPED_TEST(CurveEvaluation, RepeatCachesTheRepetitionAndPingPongIsUncached) {
    typedef TypeParam T;
    // One segment of length 2 with unequal slopes, so that a mirrored time could not pass for a
    // repeated one.
    AnimationCurveTpl<T> repeat =
        Curve<T>({Key<T>(0, 0, 0, 1), Key<T>(2, 1, 3, 0)}, kInternalConstant, kInternalRepeat);
    // Copied before the first evaluation, so it starts with an unfilled cache and is not affected
    // by the marks put on the other curve.
    AnimationCurveTpl<T> reference = repeat;
    const T inside = reference.EvaluateWithoutCache(0.5f);
    const T repeated = repeat.Evaluate(2.5f);
    EXPECT_TRUE(IsValue(repeated, First(inside)));
    EXPECT_EQ(First(repeated), First(reference.Evaluate(0.5f)));
    // The interval is kept in the caller's time, not the wrapped one: segment 0 to 2 moved by one
    // repetition to 2 to 4. Later times in the same repetition then hit without wrapping.
    EXPECT_EQ(repeat.m_Cache.time, 2.0f);
    EXPECT_EQ(repeat.m_Cache.timeEnd, 4.0f);
    MarkCache(repeat);
    EXPECT_EQ(First(repeat.Evaluate(3.9f)), 777.0f);

    AnimationCurveTpl<T> pingPong =
        Curve<T>({Key<T>(0, 0, 0, 1), Key<T>(2, 1, 3, 0)}, kInternalConstant, kInternalPingPong);
    // The keys span 2 s, so 3.0 runs back to 4 - 3 = 1.0, and 4.5 is 0.5 into the next forward
    // pass.
    EXPECT_TRUE(IsValue(pingPong.Evaluate(3.0f), First(reference.EvaluateWithoutCache(1.0f))));
    EXPECT_TRUE(IsValue(pingPong.Evaluate(4.5f), First(reference.EvaluateWithoutCache(0.5f))));
    EXPECT_EQ(pingPong.m_Cache.time, kInf);
    EXPECT_EQ(pingPong.m_Cache.index, 0);
}

// Before and after the keys under every mode, with keys at 1 and 3 (values 0 and 1, a slope at
// the first key so the curve is not symmetric).
TYPED_TEST(CurveEvaluation, ExtrapolationTable) {
    typedef TypeParam T;
    struct Case {
        int mode;
        float t;
        float wrapped; // the time inside the keys it is the same as
        bool cached;
    };
    // Times wrap relative to the first key with a length of 2. Repeat takes 0.5 to 1 + 1.5 = 2.5
    // and 5.5 to 1 + 0.5 = 1.5. Ping-pong takes 6.5, which is 5.5 past the first key, to 1 + 1.5 =
    // 2.5.
    const Case cases[] = {
        {kInternalConstant, 0.0f, 1.0f, true}, {kInternalConstant, 4.5f, 3.0f, true},
        {kInternalRepeat, 0.5f, 2.5f, true},   {kInternalRepeat, 5.5f, 1.5f, true},
        {kInternalPingPong, 0.5f, 1.5f, false}, {kInternalPingPong, 4.5f, 1.5f, false},
        {kInternalPingPong, 6.5f, 2.5f, false}, {7, 0.5f, 2.5f, false}, // any other mode: repeat, uncached
        {7, 5.5f, 1.5f, false},
    };
    for (const Case& c : cases) {
        AnimationCurveTpl<T> curve = Curve<T>({Key<T>(1, 0, 0, 2), Key<T>(3, 1)}, c.mode, c.mode);
        const float expected = First(curve.EvaluateWithoutCache(c.wrapped));
        EXPECT_TRUE(IsValue(curve.EvaluateWithoutCache(c.t), expected)) << c.mode << " " << c.t;
        EXPECT_TRUE(IsValue(curve.Evaluate(c.t), expected)) << c.mode << " " << c.t;
        // Evaluating without the cache must leave it alone: two such calls on this curve come
        // first, and the uncached modes still expect an untouched interval.
        EXPECT_EQ(curve.m_Cache.time != kInf, c.cached) << c.mode << " " << c.t;
    }
    AnimationCurveTpl<T> other = Curve<T>({Key<T>(1, 0), Key<T>(3, 1)}, 7, kInternalConstant);
    // Mode 7 reads back as 8, the number the constant mode also gives, yet it evaluates as a
    // repeat. The playable range goes by the stored mode and is therefore open at the start.
    EXPECT_EQ(other.GetPreInfinity(), 8);
    EXPECT_EQ(other.GetPlayableRange().first, -kInf);
    EXPECT_EQ(other.GetPlayableRange().second, 3.0f);
}

// Times on keys: the key's value whichever search finds the segment.
TYPED_TEST(CurveEvaluation, TimesOnKeysGiveTheKeysValue) {
    typedef TypeParam T;
    const float values[] = {0, 5, 1, 4, 2, 3};
    // Six keys make segments 0 to 4, so the hints -1, 5 and 6 name none and must not lead to a
    // read outside the keys.
    for (int hint = -1; hint <= 6; ++hint) {
        for (int k = 0; k < 6; ++k) {
            // Built anew for each pair, as evaluating would replace the hint under test.
            AnimationCurveTpl<T> curve = Curve<T>({Key<T>(0, 0, 1, 1), Key<T>(1, 5, -2, -2), Key<T>(2, 1),
                                                   Key<T>(3, 4, 1, 1), Key<T>(4, 2), Key<T>(5, 3, 0.5f, 0.5f)});
            curve.m_Cache.index = hint;
            EXPECT_TRUE(IsValue(curve.EvaluateWithoutCache(static_cast<float>(k)), values[k])) << hint << " " << k;
            EXPECT_TRUE(IsValue(curve.Evaluate(static_cast<float>(k)), values[k])) << hint << " " << k;
            // An inner key borders two segments and either answer is right, so only the range is
            // checked, not the index itself.
            const int found = curve.FindIndex(curve.m_Cache, static_cast<float>(k));
            EXPECT_GE(found, 0);
            EXPECT_LE(found, 4);
        }
    }
}

TYPED_TEST(CurveEvaluation, FewerThanTwoKeys) {
    typedef TypeParam T;
    AnimationCurveTpl<T> none;
    // With no keys the time does not matter: even NaN gives zero, unlike the NaN result of a curve
    // with two or more keys.
    for (float t : {0.0f, -3.0f, 2.0f, kInf, std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_TRUE(IsValue(none.Evaluate(t), 0.0f));
        EXPECT_TRUE(IsValue(none.EvaluateWithoutCache(t), 0.0f));
    }
    EXPECT_EQ(none.FindIndex(0.0f), -1);
    // A single key has no length to wrap by, so its value is returned whatever the modes and
    // slopes say.
    AnimationCurveTpl<T> one = Curve<T>({Key<T>(1, 7, 3, 3)}, kInternalRepeat, kInternalPingPong);
    for (float t : {0.0f, 1.0f, 2.0f, -kInf}) {
        EXPECT_TRUE(IsValue(one.Evaluate(t), 7.0f));
        EXPECT_TRUE(IsValue(one.EvaluateWithoutCache(t), 7.0f));
    }
    EXPECT_EQ(one.m_Cache.time, kInf); // never filled
    AnimationCurveTpl<T> two = Curve<T>({Key<T>(1, 0), Key<T>(2, 1)});
    // This overload answers only strictly between the first and last key; on either end it gives
    // -1, where the overload with a cache gives a segment.
    EXPECT_EQ(two.FindIndex(1.0f), -1);
    EXPECT_EQ(two.FindIndex(2.0f), -1);
    EXPECT_EQ(two.FindIndex(1.5f), 0);
}

TYPED_TEST(CurveEvaluation, NaNAndInfiniteTimes) {
    typedef TypeParam T;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int mode : {kInternalConstant, kInternalRepeat, kInternalPingPong}) {
        AnimationCurveTpl<T> curve = Curve<T>({Key<T>(0, 0, 0, 0), Key<T>(2, 1), Key<T>(3, 0.5f)}, mode, mode);
        AnimationCurveTpl<T> fresh = curve;
        // Fills the cache so that it can be seen whether a NaN time disturbs it.
        curve.Evaluate(2.5f);
        const typename AnimationCurveTpl<T>::Cache before = curve.m_Cache;
        EXPECT_TRUE(AllNaN(curve.Evaluate(nan))) << mode;
        EXPECT_TRUE(AllNaN(curve.EvaluateWithoutCache(nan))) << mode;
        // If NaN reached the cached interval or index, later calls would search from a broken
        // state. The three times after this confirm that they still agree with a fresh copy.
        EXPECT_EQ(curve.m_Cache.time, before.time);
        EXPECT_EQ(curve.m_Cache.index, before.index);
        for (float t : {0.5f, 2.25f, 2.5f})
            EXPECT_EQ(First(curve.Evaluate(t)), First(fresh.Evaluate(t))) << mode << " " << t;

        for (float t : {kInf, -kInf}) {
            // Empties the cache first, so that infinity in its time afterwards means the call
            // filled nothing.
            curve.InvalidateCache();
            const T value = curve.Evaluate(t);
            EXPECT_EQ(curve.m_Cache.time, kInf) << mode << " " << t; // no cache filled
            // Constant ends have a value at infinity, that of the last or first key. Repeat and
            // ping-pong have no phase there, so the answer is NaN.
            if (mode == kInternalConstant) {
                EXPECT_TRUE(IsValue(value, t > 0 ? 0.5f : 0.0f)) << t;
                EXPECT_TRUE(IsValue(curve.EvaluateWithoutCache(t), t > 0 ? 0.5f : 0.0f)) << t;
            } else {
                EXPECT_TRUE(AllNaN(value)) << mode << " " << t;
                EXPECT_TRUE(AllNaN(curve.EvaluateWithoutCache(t))) << mode << " " << t;
            }
        }
        // Times far beyond the int range still land on the curve.
        for (float t : {1e30f, -1e30f, 3e38f, 16777216.5f, 2.5e9f}) {
            // Whole seconds no longer exist at such sizes: floats near 2.5e9 are 256 apart, more
            // than the 3 s the keys span. The exact phase is lost, so only a finite value within
            // the keys' 0 to 1 is asked for, with a little room for rounding.
            for (const T& value : {curve.Evaluate(t), curve.EvaluateWithoutCache(t)}) {
                EXPECT_TRUE(AllFinite(value)) << mode << " " << t;
                const float x = First(value);
                EXPECT_GE(x, -1e-6f) << mode << " " << t;
                EXPECT_LE(x, 1.0f + 1e-6f) << mode << " " << t;
            }
            // An interval cached for a huge time must not be taken for one that holds 0.5.
            EXPECT_TRUE(IsValue(curve.Evaluate(0.5f), First(fresh.EvaluateWithoutCache(0.5f))));
        }
    }
}

TYPED_TEST(CurveEvaluation, KeysVeryCloseTogetherStayFinite) {
    typedef TypeParam T;
    // The first two keys are about 84 float steps apart. The cubic divides by powers of that
    // length, about 1e-5, so its coefficients grow very large but must not overflow.
    AnimationCurveTpl<T> curve = Curve<T>({Key<T>(1, 0, 0, 3), Key<T>(1.00001f, 1, -2, 0), Key<T>(2, 1)});
    // The step of 1e-6 is about eight float steps near 1, large enough for the loop to advance and
    // give some ten samples inside the short segment.
    for (float t = 1.0f; t < 1.00001f; t += 0.000001f) {
        EXPECT_TRUE(AllFinite(curve.Evaluate(t))) << t;
        EXPECT_TRUE(AllFinite(curve.EvaluateWithoutCache(t))) << t;
    }
}

// Stepped segments: an infinite out-slope of the left key holds the right key's value, an
// infinite in-slope of the right key holds the left one's; the left key's test comes first.
TEST(CurveStepped, FloatSegments) {
    struct Case {
        float out0, in1;
        float expected;
    };
    // With 2 on the left and 10 on the right: an infinite out-slope gives 10, an infinite in-slope
    // gives 2, and with both the left key wins and gives 10.
    const Case cases[] = {{kInf, 0, 10}, {0, kInf, 2}, {kInf, kInf, 10}};
    for (const Case& c : cases) {
        AnimationCurve curve = Curve<float>({Key<float>(0, 2, 0, c.out0), Key<float>(1, 10, c.in1, 0)},
                                            kInternalConstant, kInternalPingPong);
        for (float t : {0.25f, 0.5f, 0.99f}) {
            EXPECT_EQ(curve.Evaluate(t), c.expected) << t;
            EXPECT_EQ(curve.EvaluateWithoutCache(t), c.expected) << t;
            // The keys span 1 s, so 2 - t is mirrored back to t and must hold the same value.
            EXPECT_EQ(curve.Evaluate(2.0f - t), c.expected) << t; // ping-pong
        }
    }
}

TEST(CurveStepped, PerComponentForVectorsAndNoneForRotations) {
    AnimationCurveVec3 curve;
    AnimationCurveVec3::Keyframe a(0, Vector3f(2, 2, 2)), b(1, Vector3f(10, 10, 10));
    // Each component makes its own choice at 0.5: x steps to the right key's 10, z holds the left
    // key's 2, and y has flat slopes and gives the midpoint 6.
    a.outSlope = Vector3f(kInf, 0, 0);
    b.inSlope = Vector3f(0, 0, kInf);
    curve.AddKey(a);
    curve.AddKey(b);
    for (const Vector3f& v : {curve.Evaluate(0.5f), curve.EvaluateWithoutCache(0.5f)}) {
        EXPECT_EQ(v.x, 10.0f);
        EXPECT_EQ(v.y, 6.0f);
        EXPECT_EQ(v.z, 2.0f);
    }
    AnimationCurveQuat rotation;
    AnimationCurveQuat::Keyframe r0(0, Quaternionf(0, 0, 0, 1)), r1(1, Quaternionf(0, 1, 0, 0));
    r0.outSlope = Quaternionf(kInf, 0, 0, 0);
    rotation.AddKey(r0);
    rotation.AddKey(r1);
    // Rotations have no stepped test, so the infinite slope goes through the ordinary
    // interpolation and the result is not finite.
    EXPECT_FALSE(std::isfinite(rotation.Evaluate(0.5f).x));
    EXPECT_FALSE(std::isfinite(rotation.EvaluateWithoutCache(0.5f).x));
}

// Keys sharing one time (a file may hold them): no division by zero.
TEST(CurveEvaluation, EqualKeyTimesGiveTheLeftKey) {
    AnimationCurve curve;
    // Written straight into the container because AddKey refuses a second key at the same time, as
    // AddAndRemove shows.
    auto& keys = curve.GetKeys().get_vector().as_managed();
    keys = {Key<float>(1, 3, 1, 1), Key<float>(1, 8, 1, 1)};
    for (int mode : {kInternalConstant, kInternalRepeat, kInternalPingPong}) {
        // The fields hold the internal modes. The setters take the other numbering, where 1 for
        // example is stored as 2.
        curve.m_PreInfinity = curve.m_PostInfinity = mode;
        for (float t : {0.0f, 1.0f, 2.0f, 1e20f}) {
            EXPECT_TRUE(std::isfinite(curve.Evaluate(t))) << mode << " " << t;
            EXPECT_TRUE(std::isfinite(curve.EvaluateWithoutCache(t))) << mode << " " << t;
        }
        // On the shared time the left key wins: 3, not 8.
        EXPECT_EQ(curve.EvaluateWithoutCache(1.0f), 3.0f);
    }
}

TEST(CurveWrap, RepeatAndPingPong) {
    struct Case {
        float t, length, repeat, pingPong;
    };
    // For length 2, 2.5 repeats to 0.5 and mirrors to 4 - 2.5 = 1.5, while -0.5 gives 1.5 and 0.5.
    // A length that is zero, negative or infinite gives 0. The -1 results mark a row where only
    // the range is checked.
    const Case cases[] = {
        {2.5f, 2, 0.5f, 1.5f}, {-0.5f, 2, 1.5f, 0.5f}, {4.5f, 2, 0.5f, 0.5f}, {3, 2, 1, 1},
        {7, 0, 0, 0},          {7, -1, 0, 0},          {7, kInf, 0, 0},       {1e30f, 3, -1, -1},
    };
    for (const Case& c : cases) {
        const float r = Repeat(c.t, c.length), p = PingPong(c.t, c.length);
        if (c.repeat >= 0) {
            EXPECT_EQ(r, c.repeat) << c.t << " " << c.length;
            EXPECT_EQ(p, c.pingPong) << c.t << " " << c.length;
        } else {
            // At 1e30 neighbouring floats lie far more than the length apart, so no exact
            // remainder is expected. The result may equal the length but not pass it.
            EXPECT_GE(r, 0.0f);
            EXPECT_LE(r, c.length);
            EXPECT_GE(p, 0.0f);
            EXPECT_LE(p, c.length);
        }
    }
    // An unusable length gives 0, even NaN, while an infinite time with a good length gives NaN.
    EXPECT_EQ(Repeat(1, std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_TRUE(std::isnan(Repeat(kInf, 2)));
    EXPECT_TRUE(std::isnan(PingPong(-kInf, 2)));
}

// The window next to the cached segment against the binary search, on random keys, hints and
// times: the same value always, and the same segment unless the time is a key's time.
TEST(CurveSearch, WindowAgreesWithBinarySearch) {
    // A fixed seed keeps a failure repeatable. The generator's raw numbers are set by the
    // standard; the distributions may differ between libraries.
    std::mt19937 random(1234);
    // The smallest step of 0.01 keeps the key times strictly rising, so AddKey accepts each one
    // and the curve really has n keys.
    std::uniform_real_distribution<float> step(0.01f, 2.0f), value(-5, 5);
    for (int round = 0; round < 300; ++round) {
        const int n = 2 + static_cast<int>(random() % 11);
        AnimationCurve curve;
        float t = value(random);
        for (int i = 0; i < n; ++i, t += step(random))
            curve.AddKey(Key<float>(t, value(random), value(random), value(random)));
        for (int probe = 0; probe < 20; ++probe) {
            // Runs from -1 to n, while the segments are 0 to n - 2, so three of the values name no
            // segment and test the fallback.
            const int hint = static_cast<int>(random() % static_cast<unsigned>(n + 2)) - 1;
            const bool onKey = probe % 4 == 0;
            const float first = curve.GetKey(0).time, last = curve.GetKey(n - 1).time;
            // One probe in four lies on a key. The others are spread from the first to the last
            // key, both included, since the fraction runs from 0 / 999 to 999 / 999.
            const float time = onKey ? curve.GetKey(static_cast<int>(random() % static_cast<unsigned>(n))).time
                                     : first + (last - first) * (static_cast<float>(random() % 1000) / 999.0f);
            AnimationCurve::Cache cache;
            cache.index = hint;
            AnimationCurve::Cache none;
            // An index of -1 gives no segment to look around, which leaves the binary search.
            none.index = -1;
            const int windowed = curve.FindIndex(cache, time), binary = curve.FindIndex(none, time);
            ASSERT_GE(windowed, 0);
            ASSERT_LE(windowed, n - 2);
            // Found by comparing, not taken from onKey: the fractions 0 and 1 can also land on a
            // key.
            bool isKeyTime = false;
            for (int i = 0; i < n; ++i)
                isKeyTime = isKeyTime || curve.GetKey(i).time == time;
            if (!isKeyTime) {
                EXPECT_EQ(windowed, binary) << round << " " << probe;
            }
            AnimationCurve withHint = curve, without = curve;
            withHint.m_Cache.index = hint;
            // On a key the two searches may pick neighbouring segments, whose polynomials meet
            // there but round differently, hence the tolerance.
            EXPECT_NEAR(withHint.Evaluate(time), without.Evaluate(time), 1e-3f) << round << " " << probe;
        }
    }
}

TEST(CurveModes, InfinityConversions) {
    // Only 2 and 4 have a mode of their own; the rest, unknown numbers included, become constant.
    const int to[][2] = {{0, 2}, {1, 2}, {2, 1}, {4, 0}, {8, 2}, {3, 2}, {-1, 2}};
    for (const auto& c : to)
        EXPECT_EQ(ToInternalInfinity(c[0]), c[1]) << c[0];
    // Not a full inverse: constant goes out as 8, so a mode set as 0 or 1 reads back as 8.
    const int from[][2] = {{0, 4}, {1, 2}, {2, 8}, {3, 8}, {-5, 8}};
    for (const auto& c : from)
        EXPECT_EQ(FromInternalInfinity(c[0]), c[1]) << c[0];

    AnimationCurve curve = Curve<float>({Key<float>(0, 0), Key<float>(1, 1)});
    curve.Evaluate(0.5f);
    curve.SetPreInfinity(1);
    EXPECT_EQ(curve.m_PreInfinity, 2);
    EXPECT_EQ(curve.GetPreInfinity(), 8);
    // A cached interval may lie outside the keys and hold a value made under the old mode, so a
    // setter has to drop it.
    EXPECT_EQ(curve.m_Cache.time, kInf);
    curve.SetPreInfinity(2);
    EXPECT_EQ(curve.m_PreInfinity, 1);
    EXPECT_EQ(curve.GetPreInfinity(), 2);
    // Fills the cache again; without this the check after SetPostInfinity would pass on the state
    // left by the earlier setter.
    curve.Evaluate(0.5f);
    curve.SetPostInfinity(4);
    EXPECT_EQ(curve.m_PostInfinity, 0);
    EXPECT_EQ(curve.GetPostInfinity(), 4);
    EXPECT_EQ(curve.m_Cache.time, kInf);
}

TEST(CurveRanges, RangeAndPlayableRange) {
    AnimationCurve empty;
    EXPECT_EQ(empty.GetRange(), std::make_pair(kInf, -kInf));
    EXPECT_EQ(empty.GetPlayableRange(), std::make_pair(kInf, -kInf));
    // Any mode but constant makes its side of the playable range endless. The start is tried with
    // repeat and, further down, the end with ping-pong, while the plain range stays with the keys.
    AnimationCurve curve = Curve<float>({Key<float>(0.5f, 0), Key<float>(2, 1)}, kInternalRepeat, kInternalConstant);
    EXPECT_EQ(curve.GetRange(), std::make_pair(0.5f, 2.0f));
    EXPECT_EQ(curve.GetPlayableRange(), std::make_pair(-kInf, 2.0f));
    curve.m_PreInfinity = kInternalConstant;
    curve.m_PostInfinity = kInternalPingPong;
    EXPECT_EQ(curve.GetPlayableRange(), std::make_pair(0.5f, kInf));
}

TEST(CurveKeys, AddAndRemove) {
    AnimationCurve curve = Curve<float>({Key<float>(0, 0), Key<float>(1, 1), Key<float>(2, 4)});
    curve.Evaluate(0.5f);
    // A key at time 1 exists, so the new one is refused and the old value 1 stays. The cache is
    // dropped even so.
    EXPECT_EQ(curve.AddKey(Key<float>(1, 9)), -1);
    EXPECT_EQ(curve.m_Cache.time, kInf);
    ASSERT_EQ(curve.GetKeyCount(), 3);
    EXPECT_EQ(curve.GetKey(1).value, 1.0f);
    // The result is the index of the new key: 5 goes to the end, 0.5 between 0 and 1, and -1 to
    // the front.
    EXPECT_EQ(curve.AddKey(Key<float>(5, 2)), 3);
    EXPECT_EQ(curve.AddKey(Key<float>(0.5f, 2)), 1);
    EXPECT_EQ(curve.AddKey(Key<float>(-1, 2)), 0);
    curve.Evaluate(0.5f);
    // The keys are now -1, 0, 0.5, 1, 2 and 5. The end of the range is exclusive, so 0 and 0.5 go.
    curve.RemoveKeys(curve.begin() + 1, curve.begin() + 3);
    EXPECT_EQ(curve.m_Cache.time, kInf);
    std::vector<float> times;
    for (const AnimationCurve::Keyframe& k : curve)
        times.push_back(k.time);
    EXPECT_EQ(times, (std::vector<float>{-1, 1, 2, 5}));
}

TEST(CurveKeys, SwapAndSortInvalidateTheCache) {
    AnimationCurve curve = Curve<float>({Key<float>(0, 0), Key<float>(1, 1)});
    curve.Evaluate(0.5f);
    AnimationCurve::KeyframeContainer keys;
    // Put in out of order, later time first, so that Sort has work to do.
    keys.get_vector().push_back(Key<float>(3, 1));
    keys.get_vector().push_back(Key<float>(2, 5));
    curve.Swap(keys);
    EXPECT_EQ(curve.m_Cache.time, kInf);
    // The container now holds the curve's former keys at 0 and 1: contents are exchanged, not
    // copied.
    EXPECT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[1].time, 1.0f);
    // Called just to fill the cache while the keys are unsorted; the value is not looked at.
    curve.Evaluate(2.5f);
    curve.Sort();
    EXPECT_EQ(curve.m_Cache.time, kInf);
    EXPECT_EQ(curve.GetKey(0).time, 2.0f);
    EXPECT_EQ(curve.GetKey(1).time, 3.0f);
}

TEST(CurveKeys, FrameSearches) {
    // Keys at 0, 0.1, 0.5 and 1 s.
    AnimationCurve curve =
        Curve<float>({Key<float>(0, 0), Key<float>(0.1f, 0), Key<float>(0.5f, 0), Key<float>(1, 0)});
    struct Case {
        int frame;
        float rate;
        int at, first, last;
    };
    // Key times count as frames at the given rate: 0.1 s is frame 3 at 30 per second. Frame 4 has
    // no key, so the exact search gives -1, the next key is 2 (frame 15) and the last one before
    // is 1. Beyond either end one of the two searches gives -1.
    const Case cases[] = {
        {0, 30, 0, 0, 0},    {3, 30, 1, 1, 1},   {4, 30, -1, 2, 1},  {15, 30, 2, 2, 2},
        {29, 30, -1, 3, 2},  {30, 30, 3, 3, 3},  {31, 30, -1, -1, 3}, {-2, 30, -1, 0, -1},
        {1, 10, 1, 1, 1},    {2, 10, -1, 2, 1},  {6, 12, 2, 2, 2},    {100, 60, -1, -1, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(curve.FindAtFrame(c.frame, c.rate), c.at) << c.frame << " at " << c.rate;
        EXPECT_EQ(curve.FindFirstFrame(c.frame, c.rate), c.first) << c.frame << " at " << c.rate;
        EXPECT_EQ(curve.FindLastFrame(c.frame, c.rate), c.last) << c.frame << " at " << c.rate;
    }
}

} // namespace

namespace {
TEST(CurveKeys, FrameNumbersSaturate) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Halves go away from zero. 2147483520 is the largest float below 2^31 and passes unchanged;
    // larger values stop at INT_MAX. A plain cast would be undefined for those and for NaN, which
    // gives 0 here.
    const std::pair<float, int> cases[] = {{2.5f, 3},         {-2.5f, -3},        {2147483520.0f, 2147483520},
                                           {3e9f, INT_MAX},   {-2147483648.0f, INT_MIN}, {-3e30f, INT_MIN},
                                           {kInf, INT_MAX},   {nan, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(SaturatingRoundToInt(c.first), c.second) << c.first;
}
} // namespace
