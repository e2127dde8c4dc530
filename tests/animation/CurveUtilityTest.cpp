// The curve editing utilities: tangents, adding and moving keys, clipping, combining, looping
// and rotation continuity.
#include "CurveTestSupport.h"
#include "animation/AnimationCurveUtility.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace curvetest;

namespace {

// Gathers the key times in curve order, so one vector comparison checks the number of keys, their
// order and their exact times together.
std::vector<float> Times(const AnimationCurve& curve) {
    std::vector<float> times;
    for (const AnimationCurve::Keyframe& k : curve)
        times.push_back(k.time);
    return times;
}

// The slope blends the chords to both neighbours. For the key at 1 s the left chord is (2 - 0) / 1
// = 2 and the right one (2 - 2) / 2 = 0: bias 0 averages them to 1, bias 1 takes the left chord,
// bias -1 the right. A neighbour that is too near counts as a chord of 0 but still has its half of
// the weight, which is why the last case gives (2 + 0) / 2 = 1.
TEST(CurveUtility, RecalculateSplineSlope) {
    struct Case {
        std::vector<std::pair<float, float>> keys;
        int index;
        float bias, slope;
    };
    const Case cases[] = {
        {{{0, 0}, {1, 2}, {3, 2}}, 1, 0, 1},
        {{{0, 0}, {1, 2}, {3, 2}}, 1, 1, 2},
        {{{0, 0}, {1, 2}, {3, 2}}, 1, -1, 0},
        {{{0, 0}, {1, 2}, {3, 2}}, 0, 0, 2},  // end keys take their one chord
        {{{0, 0}, {1, 2}, {3, 5}}, 2, 0, 1.5f},
        // A neighbour 0.000005 s away gives a zero chord, not a huge slope.
        {{{0, 0}, {1, 2}, {1.000005f, 3}}, 1, 0, 1},
    };
    for (const Case& c : cases) {
        AnimationCurve curve;
        for (const auto& k : c.keys)
            curve.AddKey(Key<float>(k.first, k.second));
        // Evaluating first gives the curve's cache a chance to hold a segment built from the old
        // slopes. The check for an infinite cache time below then shows that changing a slope
        // drops it; a stale segment would go on giving values of the old shape.
        curve.Evaluate(0.5f);
        RecalculateSplineSlope(curve, c.index, c.bias);
        EXPECT_FLOAT_EQ(curve.GetKey(c.index).inSlope, c.slope) << c.index << " " << c.bias;
        EXPECT_FLOAT_EQ(curve.GetKey(c.index).outSlope, c.slope) << c.index << " " << c.bias;
        EXPECT_EQ(curve.m_Cache.time, kInf);
    }
    // A lone key has no chord to take, so its slopes stay at the 7 they were given.
    AnimationCurve one = Curve<float>({Key<float>(0, 1, 7, 7)});
    RecalculateSplineSlope(one, 0, 0);
    EXPECT_EQ(one.GetKey(0).inSlope, 7.0f);
    // An index outside the keys (a script's) changes nothing.
    AnimationCurve two = Curve<float>({Key<float>(0, 1, 7, 7), Key<float>(1, 2, 7, 7)});
    RecalculateSplineSlope(two, 5, 0);
    RecalculateSplineSlope(two, -1, 0);
    EXPECT_EQ(two.GetKey(1).inSlope, 7.0f);
}

// The neighbour across the seam is used at its own time, not moved by the length of the loop. For
// key 0 that makes both chords 2. Moved back by the 2 s period, key 1 would stand at -1 s, its
// chord would be (0 - 2) / 1 = -2 and the average 0. The key next to the seam is key 1 in both
// directions, because the first and last keys stand for the same pose.
TEST(CurveUtility, LoopSlopesTakeNoPeriodAcrossTheSeam) {
    AnimationCurve curve = Curve<float>({Key<float>(0, 0), Key<float>(1, 2), Key<float>(2, 0)});
    RecalculateSplineSlopeLoop(curve, 0, 0);
    // prev = key 1: (0 - 2) / (0 - 1) = 2; next = key 1: (2 - 0) / 1 = 2.
    EXPECT_FLOAT_EQ(curve.GetKey(0).outSlope, 2.0f);
    RecalculateSplineSlopeLoop(curve, 2, 0);
    // prev = key 1: (0 - 2) / 1 = -2; next = key 1: (2 - 0) / (1 - 2) = -2.
    EXPECT_FLOAT_EQ(curve.GetKey(2).inSlope, -2.0f);
}

TEST(CurveUtility, AddKeySmoothTangents) {
    // The slopes of 9 are markers: a neighbour whose tangent was not recalculated would still show
    // them.
    AnimationCurve curve = Curve<float>({Key<float>(0, 0, 9, 9), Key<float>(2, 0, 9, 9)});
    // Adding the key also smooths its neighbours. The chords are (5 - 0) / 1 = 5 and (0 - 5) / 1 =
    // -5; the end keys take their single chord and the new key the average, 0.
    EXPECT_EQ(AddKeySmoothTangents(curve, 1, 5), 1);
    EXPECT_FLOAT_EQ(curve.GetKey(0).outSlope, 5.0f);
    EXPECT_FLOAT_EQ(curve.GetKey(1).outSlope, 0.0f);
    EXPECT_FLOAT_EQ(curve.GetKey(2).inSlope, -5.0f);
    // A second key at a time already taken is refused with -1, and the value 5 of the first one
    // stays.
    EXPECT_EQ(AddKeySmoothTangents(curve, 1, 3), -1);
    EXPECT_EQ(curve.GetKey(1).value, 5.0f);

    // With no neighbours on either side, the first key of an empty curve comes out flat at index
    // 0.
    AnimationCurve empty;
    EXPECT_EQ(AddKeySmoothTangents(empty, 2, 4), 0);
    EXPECT_EQ(empty.GetKey(0).inSlope, 0.0f);
    EXPECT_EQ(empty.GetKey(0).outSlope, 0.0f);
}

// A move takes the value and both slopes of the new key in every case here, but its time only when
// that leaves room to the other keys. The result is the key's index after sorting, which callers
// must use from then on, as the old index may name another key.
TEST(CurveUtility, MoveCurveKey) {
    struct Case {
        float to;
        int index;
        float time;
    };
    // Moving the key at 1 s: 1.999995 is too near the key at 2 s, so the time stays 1; 1.5 keeps
    // the order; 3 passes the last key and gives index 2; -1 passes the first and gives index 0.
    const Case cases[] = {{1.999995f, 1, 1.0f}, {1.5f, 1, 1.5f}, {3.0f, 2, 3.0f}, {-1.0f, 0, -1.0f}};
    for (const Case& c : cases) {
        AnimationCurve curve = Curve<float>({Key<float>(0, 0), Key<float>(1, 1), Key<float>(2, 2)});
        EXPECT_EQ(MoveCurveKey(curve, 1, Key<float>(c.to, 7, 3, 4)), c.index) << c.to;
        ASSERT_EQ(curve.GetKeyCount(), 3) << c.to;
        const AnimationCurve::Keyframe& moved = curve.GetKey(c.index);
        EXPECT_EQ(moved.time, c.time) << c.to;
        EXPECT_EQ(moved.value, 7.0f);
        EXPECT_EQ(moved.inSlope, 3.0f);
        EXPECT_EQ(moved.outSlope, 4.0f);
    }
    // Onto another key's exact time: it keeps its old time.
    AnimationCurve curve = Curve<float>({Key<float>(0, 0), Key<float>(1, 1), Key<float>(2, 2)});
    EXPECT_EQ(MoveCurveKey(curve, 0, Key<float>(1.0f, 7)), 0); // too close: keeps time 0
    // A single key has nothing to collide with, so it moves freely; an index past the end is
    // answered with -1.
    AnimationCurve single = Curve<float>({Key<float>(1, 1)});
    EXPECT_EQ(MoveCurveKey(single, 0, Key<float>(5, 2)), 0);
    EXPECT_EQ(single.GetKey(0).time, 5.0f);
    EXPECT_EQ(MoveCurveKey(single, 3, Key<float>(5, 2)), -1);
}

TEST(CurveUtility, ClipAnimationCurve) {
    AnimationCurve source = Curve<float>({Key<float>(0, 0, 1, 1), Key<float>(1, 1, -1, -1)});
    {
        AnimationCurve curve = source;
        // Frames 6 and 24 at 30 per second are 0.2 s and 0.8 s. Both fall between keys, so new
        // keys are made there, the old ones outside are dropped, and the rest moves back by 0.2 s
        // to start at 0.
        ClipAnimationCurve(curve, 6, 24, 30);
        ASSERT_EQ(curve.GetKeyCount(), 2);
        const float times[2] = {0.2f, 0.8f};
        for (int i = 0; i < 2; ++i) {
            // The expected keys come from the uncut source, so value and slopes must match
            // exactly; the time alone needs a tolerance, since it went through a subtraction.
            const AnimationCurve::Keyframe expected = CalculateInbetweenKey(source, times[i]);
            EXPECT_NEAR(curve.GetKey(i).time, times[i] - 0.2f, 1e-6f);
            EXPECT_FLOAT_EQ(curve.GetKey(i).value, source.EvaluateWithoutCache(times[i]));
            EXPECT_EQ(curve.GetKey(i).value, expected.value);
            EXPECT_EQ(curve.GetKey(i).inSlope, expected.inSlope);
            EXPECT_EQ(curve.GetKey(i).outSlope, expected.outSlope);
        }
    }
    // A range that reaches past the keys or just meets them, 0 to 30 being 0 s to 1 s, cuts
    // nothing. The start at frame -10 must not shift the keys either.
    const int frames[][2] = {{-10, 100}, {0, 30}};
    for (const auto& f : frames) {
        AnimationCurve curve = source;
        ClipAnimationCurve(curve, f[0], f[1], 30);
        ASSERT_EQ(curve.GetKeyCount(), 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(curve.GetKey(i).time, source.GetKey(i).time);
            EXPECT_EQ(curve.GetKey(i).value, source.GetKey(i).value);
            EXPECT_EQ(curve.GetKey(i).outSlope, source.GetKey(i).outSlope);
        }
    }
    // Keys between the cut points stay: keys at 0, 1 and 2 s cut at 0.5 and 1.5 s, and at 0 and
    // 1.5 s.
    const AnimationCurve three = Curve<float>({Key<float>(0, 0, 1, 1), Key<float>(1, 5, 2, 2), Key<float>(2, 1)});
    // At 30 frames per second these are 0.5 to 1.5 s, 0 to 1.5 s and 0.5 to 2 s. Less the start
    // time, the keys of the last cut, 0.5, 1 and 2, become 0, 0.5 and 1.5. All are exact binary
    // fractions, so the times can be compared with ==.
    const int cuts[][2] = {{15, 45}, {0, 45}, {15, 60}};
    const std::vector<float> kept[] = {{0, 0.5f, 1}, {0, 1, 1.5f}, {0, 0.5f, 1.5f}};
    for (int c = 0; c < 3; ++c) {
        AnimationCurve curve = three;
        ClipAnimationCurve(curve, cuts[c][0], cuts[c][1], 30);
        EXPECT_EQ(Times(curve), kept[c]) << c;
        // In all three cuts index 1 is the source's key at 1 s. Shifting it in time must leave its
        // value and slope alone.
        const AnimationCurve::Keyframe* middle = &curve.GetKey(1);
        EXPECT_EQ(middle->value, 5.0f) << c;
        EXPECT_EQ(middle->outSlope, 2.0f) << c;
    }
    // A range of no length leaves no keys at all, rather than one key at the cut; a curve of one
    // key is emptied too, even when the key lies inside the range.
    AnimationCurve single = source;
    ClipAnimationCurve(single, 15, 15, 30);
    EXPECT_EQ(single.GetKeyCount(), 0);
    AnimationCurve one = Curve<float>({Key<float>(0, 1)});
    ClipAnimationCurve(one, 0, 10, 30);
    EXPECT_EQ(one.GetKeyCount(), 0);
    // Without a usable rate the frames name no times: nothing is cut.
    for (float rate : {0.0f, -30.0f, kInf, std::numeric_limits<float>::quiet_NaN()}) {
        AnimationCurve curve = source;
        ClipAnimationCurve(curve, 6, 24, rate);
        EXPECT_EQ(curve.GetKeyCount(), 2) << rate;
        EXPECT_EQ(curve.GetKey(1).time, 1.0f) << rate;
    }
    // Key times whose frame numbers pass the int range, and the whole-clip markers.
    AnimationCurve far = Curve<float>({Key<float>(-1e30f, 0), Key<float>(0, 1), Key<float>(1e30f, 2)});
    // The outer keys lie at about frame 6e31. Converting such a float to int is undefined in C++,
    // so key times and frame limits have to be compared without it.
    ClipAnimationCurve(far, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 60);
    EXPECT_EQ(far.GetKeyCount(), 3);
}

TEST(CurveUtility, CalculateInbetweenKey) {
    const AnimationCurve::Keyframe lhs = Key<float>(0, 2, 1, 1), rhs = Key<float>(1, 4, 3, 3);
    struct Case {
        float t;
        const AnimationCurve::Keyframe* copied;
    };
    // A null pointer marks the cases that must interpolate. The time -0.000005 is just outside the
    // span but within the tolerance, so it is treated as inside, while -0.5 and 1.5 take the value
    // of the nearer key with flat slopes.
    const Case cases[] = {{-0.5f, &lhs}, {1.5f, &rhs}, {-0.000005f, nullptr}, {0.5f, nullptr}};
    for (const Case& c : cases) {
        const AnimationCurve::Keyframe k = CalculateInbetweenKey(lhs, rhs, c.t);
        // The new key carries the time asked for, even where its value is a copy of an end key.
        EXPECT_EQ(k.time, c.t);
        if (c.copied) {
            EXPECT_EQ(k.value, c.copied->value);
            EXPECT_EQ(k.inSlope, 0.0f);
            EXPECT_EQ(k.outSlope, 0.0f);
        } else {
            EXPECT_FLOAT_EQ(k.value, InterpolateKeyframe(lhs, rhs, c.t));
            EXPECT_EQ(k.inSlope, k.outSlope);
        }
    }
    // A span too short for a tangent gives the largest one.
    const AnimationCurve::Keyframe near = Key<float>(1e-7f, 3);
    EXPECT_EQ(CalculateInbetweenKey(lhs, near, 5e-8f).outSlope, MaxTan());
    // Equal key times (a file's) at that time: the left key, flat.
    const AnimationCurve::Keyframe same = Key<float>(0, 9, 5, 5);
    const AnimationCurve::Keyframe k = CalculateInbetweenKey(lhs, same, 0.0f);
    EXPECT_EQ(k.value, 2.0f);
    EXPECT_EQ(k.outSlope, 0.0f);
    // The curve form outside the keys: the nearer end key, flat, never a key before the first.
    AnimationCurve curve = Curve<float>({lhs, rhs});
    // At 0 and 1 exactly the result is flat too, although the keys there have slopes 1 and 3. NaN
    // fails the comparison with 1, so the first key's value 2 is expected for it.
    for (float t : {-3.0f, 0.0f, 1.0f, 7.0f, std::numeric_limits<float>::quiet_NaN()}) {
        const AnimationCurve::Keyframe e = CalculateInbetweenKey(curve, t);
        EXPECT_EQ(e.value, t >= 1.0f ? 4.0f : 2.0f) << t;
        EXPECT_EQ(e.inSlope, 0.0f);
    }
}

TEST(CurveUtility, HermiteDerivativeMatchesFiniteDifferences) {
    const float p0 = 1, m0 = -2, m1 = 3, p1 = 0.5f;
    for (float s = 0.05f; s < 1.0f; s += 0.1f) {
        // The central difference is taken in double, but the interpolated values are floats. Their
        // rounding, about 1e-7, divided by 2h = 0.002 gives an error near 6e-5, well inside the
        // tolerance of 2e-3. With s from 0.05 to 0.95, both sample points stay between 0 and 1.
        const double h = 1e-3;
        const double ahead = HermiteInterpolate<float>(static_cast<float>(s + h), p0, m0, m1, p1);
        const double behind = HermiteInterpolate<float>(static_cast<float>(s - h), p0, m0, m1, p1);
        EXPECT_NEAR(HermiteInterpolateDerived<float>(s, p0, m0, m1, p1), (ahead - behind) / (2 * h), 2e-3) << s;
    }
    // At s = 0.5 the end points weigh -1.5 and 1.5 and the two tangents -0.25 each, so x is 1.5 -
    // 0.25 - 0.25 = 1 and y is 1.5 * 2 = 3.
    const Vector3f d = HermiteInterpolateDerived<Vector3f>(0.5f, Vector3f(0, 0, 0), Vector3f(1, 0, 0),
                                                           Vector3f(1, 0, 0), Vector3f(1, 2, 0));
    EXPECT_FLOAT_EQ(d.x, 1.0f);
    EXPECT_FLOAT_EQ(d.y, 3.0f);
}

TEST(CurveUtility, CombineCurve) {
    AnimationCurveVec3 dest;
    const AnimationCurve y = Curve<float>({Key<float>(0, 1, 2, 3), Key<float>(1, 4, 5, 6)});
    // Into an empty destination the source's keys are copied with both slopes, in the chosen
    // component; the others start at 0.
    CombineCurve(y, 1, dest);
    ASSERT_EQ(dest.GetKeyCount(), 2);
    EXPECT_EQ(dest.GetKey(1).value.y, 4.0f);
    EXPECT_EQ(dest.GetKey(1).inSlope.y, 5.0f);
    EXPECT_EQ(dest.GetKey(1).outSlope.y, 6.0f);
    EXPECT_EQ(dest.GetKey(1).value.x, 0.0f);
    EXPECT_EQ(dest.GetKey(1).value.z, 0.0f);

    const AnimationCurve x = Curve<float>({Key<float>(0.5f, 7, 8, 9)});
    // The source's time 0.5 is missing in the destination, so a key is inserted there. A source of
    // one key is constant, and its value and both slopes reach all three destination keys.
    CombineCurve(x, 0, dest);
    ASSERT_EQ(dest.GetKeyCount(), 3);
    EXPECT_EQ(dest.GetKey(1).time, 0.5f);
    // The new key lies on the y curve as it was.
    EXPECT_FLOAT_EQ(dest.GetKey(1).value.y, y.EvaluateWithoutCache(0.5f));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(dest.GetKey(i).value.x, 7.0f) << i;
        EXPECT_EQ(dest.GetKey(i).inSlope.x, 8.0f) << i;
        EXPECT_EQ(dest.GetKey(i).outSlope.x, 9.0f) << i;
    }
    // Source keys within 0.002 s of destination keys add none.
    const AnimationCurve z = Curve<float>({Key<float>(0.001f, 1), Key<float>(0.999f, 3)});
    CombineCurve(z, 2, dest);
    EXPECT_EQ(dest.GetKeyCount(), 3);
    EXPECT_EQ(dest.GetKey(0).value.z, 1.0f);
    EXPECT_EQ(dest.GetKey(2).value.z, 3.0f);

    // An empty source leaves the destination as it was; a bad component does nothing.
    const AnimationCurveVec3 before = dest;
    CombineCurve(AnimationCurve(), 0, dest);
    CombineCurve(y, 3, dest);
    ASSERT_EQ(dest.GetKeyCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(dest.GetKey(i).value.x, before.GetKey(i).value.x);

    AnimationCurveQuat rotation;
    // Component 3 is out of range for a vector but is w for a quaternion, so the same call now
    // fills the curve.
    CombineCurve(y, 3, rotation);
    EXPECT_EQ(rotation.GetKey(0).value.w, 1.0f);
}

TEST(CurveUtility, AddLoopingFrame) {
    AnimationCurve curve = Curve<float>({Key<float>(0, 1, 0, 2), Key<float>(0.5f, 3)});
    // Frame 30 at 30 per second is 1 s. The curve ends before that, so a key with the first key's
    // value is added there to close the loop.
    AddLoopingFrame(curve, 30, 30);
    ASSERT_EQ(curve.GetKeyCount(), 3);
    EXPECT_EQ(curve.GetKey(2).time, 1.0f);
    EXPECT_EQ(curve.GetKey(2).value, 1.0f);
    // Loop slopes: key 0 between key 1 across the seam, the last key likewise.
    EXPECT_FLOAT_EQ(curve.GetKey(0).outSlope, 0.5f * (1 - 3) / (0 - 0.5f) + 0.5f * (3 - 1) / 0.5f);
    EXPECT_FLOAT_EQ(curve.GetKey(2).inSlope, 0.5f * (1 - 3) / 0.5f + 0.5f * (3 - 1) / (0.5f - 1));

    // A key already at the loop's end keeps its value 6, even though that differs from the first
    // key's. Its slopes are recalculated, which the marker 9 reveals.
    AnimationCurve closed = Curve<float>({Key<float>(0, 1), Key<float>(0.5f, 3), Key<float>(1, 6, 9, 9)});
    AddLoopingFrame(closed, 30, 30);
    ASSERT_EQ(closed.GetKeyCount(), 3);
    EXPECT_EQ(closed.GetKey(2).value, 6.0f);
    EXPECT_NE(closed.GetKey(2).inSlope, 9.0f);

    // One key makes no loop, so nothing is added.
    AnimationCurve one = Curve<float>({Key<float>(0, 1)});
    AddLoopingFrame(one, 30, 30);
    EXPECT_EQ(one.GetKeyCount(), 1);
}

TEST(CurveUtility, QuaternionContinuity) {
    AnimationCurveQuat curve;
    curve.AddKey(AnimationCurveQuat::Keyframe(0, Quaternionf(0, 0, 0, 1)));
    curve.AddKey(AnimationCurveQuat::Keyframe(1, Quaternionf(0, 0, 0, -1)));
    // Key 0 is compared with the last key first: their dot product is -1, so key 0 is negated. Key
    // 1 then agrees with it and stays. Both values are now equal, so the slope is 0.
    EnsureQuaternionContinuity(curve);
    EXPECT_EQ(curve.GetKey(0).value.w, -1.0f); // compared with the last key
    EXPECT_EQ(curve.GetKey(1).value.w, -1.0f);
    EXPECT_EQ(curve.GetKey(0).outSlope.w, 0.0f);

    AnimationCurveQuat chain;
    // Each key has to be compared with its predecessor as already corrected. Key 1 is negated to
    // match key 0, and key 2 then agrees with it. Measured against key 1's old value, key 2 would
    // be negated as well and break the chain.
    const float w[] = {1, -1, 1, 1};
    for (int i = 0; i < 4; ++i)
        chain.AddKey(AnimationCurveQuat::Keyframe(static_cast<float>(i), Quaternionf(0, 0, 0.1f, w[i])));
    EnsureQuaternionContinuity(chain);
    for (int i = 1; i < 4; ++i)
        EXPECT_GT(Dot(chain.GetKey(i).value, chain.GetKey(i - 1).value), 0.0f) << i;

    AnimationCurveQuat loop;
    loop.AddKey(AnimationCurveQuat::Keyframe(0, Quaternionf(0, 0, 0, 1)));
    loop.AddKey(AnimationCurveQuat::Keyframe(1, Quaternionf(0, 1, 0, 0)));
    loop.AddKey(AnimationCurveQuat::Keyframe(2, Quaternionf(0, 0, 0, -1)));
    EnsureQuaternionContinuityLoopFrame(loop);
    EXPECT_EQ(loop.GetKey(2).value.w, -1.0f); // its predecessor is orthogonal: kept
    // With a predecessor near the identity the dot product with the last key is -1, so the last
    // key is negated.
    loop.GetKey(1).value = Quaternionf(0, 0, 0.1f, 1);
    EnsureQuaternionContinuityLoopFrame(loop);
    EXPECT_EQ(loop.GetKey(2).value.w, 1.0f);
}

} // namespace
