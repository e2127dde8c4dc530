/*
 * Computes key slopes from neighbouring keys and edits whole curves: adding and moving keys,
 * cutting out a frame range, merging float curves into components of vector or quaternion curves,
 * and closing loops. The work is done on the curve's own sorted key array, addressed by index, so
 * an insertion or removal shifts the indices behind it. Code that writes keys through GetKey must
 * then invalidate the curve's segment cache, or evaluation may go on using the old cubic. Cutting
 * and merging both rely on CalculateInbetweenKey to create keys that lie on the existing spline.
 * Values are treated as plain float components, quaternions included.
 */
#include "animation/AnimationCurveUtility.h"

#include <algorithm>
#include <cmath>

namespace {
template <class T> const int kN = CurveValueTraits<T>::kComponents;

const float kDivisionGuard = 0.00001f;
// A distance in time, like kCombineNearTime below; the two in-between limits are positions within
// a segment, where 0 is its left key and 1 its right key.
const float kMoveKeyNearTime = 0.00001f;
const float kCombineNearTime = 0.002f;
// The small margin on both sides of 0 to 1 lets a time that rounding pushed just past a key still
// use the cubic instead of a flat copy.
const float kInbetweenLow = -0.00001f;
const float kInbetweenHigh = 1.00001f;
const float kMinimumTangentSpan = 1.7453293e-7f;

// Per component: y / x, or zero when |x| is not above the guard.
template <class T> T SafeDivide(const T& y, float x) {
    T result;
    const bool divide = std::fabs(x) > kDivisionGuard;
    for (int c = 0; c < kN<T>; ++c)
        CurveComponents(result)[c] = divide ? CurveComponents(y)[c] / x : 0.0f;
    return result;
}

// For quaternions this is a subtraction of components, not a relative rotation, so q and -q differ
// although they rotate alike. EnsureQuaternionContinuity aligns the signs for that reason.
template <class T> T Difference(const T& a, const T& b) {
    T result;
    for (int c = 0; c < kN<T>; ++c)
        CurveComponents(result)[c] = CurveComponents(a)[c] - CurveComponents(b)[c];
    return result;
}

// Has no guard, unlike SafeDivide: a very short span gives a steep slope rather than zero, and a
// span of 0 gives infinity or NaN.
template <class T> T PlainQuotient(const T& y, float x) {
    T result;
    for (int c = 0; c < kN<T>; ++c)
        CurveComponents(result)[c] = CurveComponents(y)[c] / x;
    return result;
}

// Bias 0 averages the slopes, 1 takes m1 alone and -1 takes m2 alone. With m1 = 2, m2 = 4 and bias
// 0.5 the result is 0.75 * 2 + 0.25 * 4 = 2.5.
template <class T> T Blend(const T& m1, const T& m2, float bias) {
    T result;
    for (int c = 0; c < kN<T>; ++c)
        CurveComponents(result)[c] =
            0.5f * (1.0f + bias) * CurveComponents(m1)[c] + 0.5f * (1.0f - bias) * CurveComponents(m2)[c];
    return result;
}

template <class T> T Scaled(const T& v, float s) {
    T result;
    for (int c = 0; c < kN<T>; ++c)
        CurveComponents(result)[c] = CurveComponents(v)[c] * s;
    return result;
}

template <class T> KeyframeTpl<T> FlatCopy(const KeyframeTpl<T>& key, float time) {
    KeyframeTpl<T> copy = key;
    copy.time = time;
    copy.inSlope = copy.outSlope = CurveZero<T>();
    return copy;
}
} // namespace

float SafeDeltaDivide(float y, float x) { return SafeDivide(y, x); }
Vector3f SafeDeltaDivide(const Vector3f& y, float x) { return SafeDivide(y, x); }
Quaternionf SafeDeltaDivide(const Quaternionf& y, float x) { return SafeDivide(y, x); }

// An end key takes the slope of its only chord; an inner key blends the chords on its two sides.
// For keys (0, 0), (1, 2), (3, 4) and bias 0 the slopes are 2, (2 + 1) / 2 = 1.5 and 1. Only
// values and times are read, so keys can be processed in any order.
template <class T> void RecalculateSplineSlope(AnimationCurveTpl<T>& curve, int i, float bias) {
    const int n = curve.GetKeyCount();
    if (n < 2 || i < 0 || i >= n)
        return;
    T slope;
    if (i == 0) {
        slope = PlainQuotient(Difference(curve.GetKey(1).value, curve.GetKey(0).value),
                              curve.GetKey(1).time - curve.GetKey(0).time);
    } else if (i == n - 1) {
        slope = PlainQuotient(Difference(curve.GetKey(i).value, curve.GetKey(i - 1).value),
                              curve.GetKey(i).time - curve.GetKey(i - 1).time);
    } else {
        const T m1 = SafeDivide(Difference(curve.GetKey(i).value, curve.GetKey(i - 1).value),
                                curve.GetKey(i).time - curve.GetKey(i - 1).time);
        const T m2 = SafeDivide(Difference(curve.GetKey(i + 1).value, curve.GetKey(i).value),
                                curve.GetKey(i + 1).time - curve.GetKey(i).time);
        slope = Blend(m1, m2, bias);
    }
    // Equal slopes on both sides make the curve pass through the key without a corner.
    curve.GetKey(i).inSlope = curve.GetKey(i).outSlope = slope;
    curve.InvalidateCache();
}

void RecalculateSplineSlope(AnimationCurve& curve) {
    for (int i = 0; i < curve.GetKeyCount(); ++i)
        RecalculateSplineSlope(curve, i, 0.0f);
}

// Across the seam no period is added: the chords there are taken between the stored times.
template <class T> void RecalculateSplineSlopeLoop(AnimationCurveTpl<T>& curve, int i, float bias) {
    const int n = curve.GetKeyCount();
    if (n < 2 || i < 0 || i >= n)
        return;
    int prev, next;
    // The last key stands for the first one a period later, so the seam's neighbours skip over it.
    // With four keys, keys 0 and 3 both use key 2 as previous and key 1 as next. With two keys one
    // neighbour is the key itself; its time difference is 0 and SafeDivide turns that chord into
    // slope 0.
    if (i == 0) {
        prev = n - 2;
        next = 1;
    } else {
        prev = i - 1;
        next = i + 1 == n ? 1 : i + 1;
    }
    const KeyframeTpl<T>& key = curve.GetKey(i);
    const T m1 = SafeDivide(Difference(key.value, curve.GetKey(prev).value), key.time - curve.GetKey(prev).time);
    const T m2 = SafeDivide(Difference(curve.GetKey(next).value, key.value), curve.GetKey(next).time - key.time);
    const T slope = Blend(m1, m2, bias);
    curve.GetKey(i).inSlope = curve.GetKey(i).outSlope = slope;
    curve.InvalidateCache();
}

int AddKeySmoothTangents(AnimationCurve& curve, float time, float value) {
    // A key on an empty curve keeps slopes 0: there is nothing to take them from.
    const int i = curve.AddKey(AnimationCurve::Keyframe(time, value));
    // AddKey refuses a time that is already taken, so neither the existing key nor any slope
    // changes.
    if (i == -1)
        return -1;
    // The new key ends a chord of each neighbour, so their slopes are out of date too. Keys
    // further away keep the same chords.
    if (i > 0)
        RecalculateSplineSlope(curve, i - 1, 0.0f);
    RecalculateSplineSlope(curve, i, 0.0f);
    if (i + 1 < curve.GetKeyCount())
        RecalculateSplineSlope(curve, i + 1, 0.0f);
    return i;
}

// Removes the key and inserts it again, since the new time may carry it past other keys; the
// return value is its new index. The slopes come from the given key and are not recomputed, nor
// are the neighbours'.
int MoveCurveKey(AnimationCurve& curve, int index, AnimationCurve::Keyframe key) {
    if (index < 0 || index >= curve.GetKeyCount())
        return -1;
    const float oldTime = curve.GetKey(index).time;
    curve.RemoveKeys(curve.begin() + index, curve.begin() + index + 1);
    const int n = curve.GetKeyCount();
    // With no key left there is no neighbour to keep away from.
    if (n > 0) {
        // For a time outside the keys j is -1, and the clamped candidates become the first and
        // last key. Otherwise they cover the segment's two keys, the key before it and the last
        // key.
        const int j = curve.FindIndex(key.time);
        const int candidates[4] = {std::clamp(j - 1, 0, n - 1), std::clamp(j, 0, n - 1),
                                   std::clamp(j + 1, 0, n - 1), n - 1};
        for (int candidate : candidates) {
            if (std::fabs(curve.GetKey(candidate).time - key.time) < kMoveKeyNearTime) {
                // Too close to another key, the move in time is dropped, but the new value and
                // slopes still apply.
                key.time = oldTime;
                break;
            }
        }
    }
    return curve.AddKey(key);
}

// The derivative is by s, not by time, so callers divide by the segment's length to get a slope.
// At s = 0 the weights are 0, 1, 0, 0, which gives m0; at s = 1 they give m1.
template <class T> T HermiteInterpolateDerived(float s, const T& p0, const T& m0, const T& m1, const T& p1) {
    const float s2 = s * s;
    const float a = 6.0f * s2 - 6.0f * s, b = 3.0f * s2 - 4.0f * s + 1.0f, c = 3.0f * s2 - 2.0f * s,
                d = -6.0f * s2 + 6.0f * s;
    T result;
    for (int k = 0; k < kN<T>; ++k)
        CurveComponents(result)[k] = a * CurveComponents(p0)[k] + b * CurveComponents(m0)[k] +
                                     c * CurveComponents(m1)[k] + d * CurveComponents(p1)[k];
    return result;
}

// The new key takes both value and tangent from the segment's cubic, so inserting it between lhs
// and rhs keeps the curve's shape. Outside the segment it holds the nearer key's value with zero
// slopes.
template <class T>
KeyframeTpl<T> CalculateInbetweenKey(const KeyframeTpl<T>& lhs, const KeyframeTpl<T>& rhs, float time) {
    const float dx = rhs.time - lhs.time;
    const float s = (time - lhs.time) / dx;
    // Keys sharing one time (from a file) give 0 / 0 at that time.
    if (!(s == s))
        return FlatCopy(lhs, time);
    if (s < kInbetweenLow)
        return FlatCopy(lhs, time);
    if (s > kInbetweenHigh)
        return FlatCopy(rhs, time);
    // Slopes are per unit of time while the polynomial runs over s, hence the factor dx: a slope
    // of 2 over a segment of 0.5 becomes 1.
    const T m0 = Scaled(lhs.outSlope, dx), m1 = Scaled(rhs.inSlope, dx);
    const T derived = HermiteInterpolateDerived(s, lhs.value, m0, m1, rhs.value);
    T tangent;
    for (int c = 0; c < kN<T>; ++c)
        CurveComponents(tangent)[c] = dx > kMinimumTangentSpan ? CurveComponents(derived)[c] / dx : MaxTan();
    KeyframeTpl<T> key(time, HermiteInterpolate(s, lhs.value, m0, m1, rhs.value));
    key.inSlope = key.outSlope = tangent;
    return key;
}

// A time not strictly inside the keys has no segment: the nearer end key, flat.
template <class T> KeyframeTpl<T> CalculateInbetweenKey(const AnimationCurveTpl<T>& curve, float time) {
    const int n = curve.GetKeyCount();
    if (n == 0)
        return KeyframeTpl<T>(time, CurveZero<T>());
    const int i = curve.FindIndex(time);
    // The search also gives -1 exactly on the first or last key, so the result there has zero
    // slopes and not that key's own.
    if (i == -1)
        return FlatCopy(time >= curve.GetKey(n - 1).time ? curve.GetKey(n - 1) : curve.GetKey(0), time);
    return CalculateInbetweenKey(curve.GetKey(i), curve.GetKey(i + 1), time);
}

// Gives the value only and checks nothing: the keys need different times, and a time outside them
// extrapolates the cubic.
template <class T> T InterpolateKeyframe(const KeyframeTpl<T>& lhs, const KeyframeTpl<T>& rhs, float time) {
    const float dx = rhs.time - lhs.time;
    const float s = (time - lhs.time) / dx;
    return HermiteInterpolate(s, lhs.value, Scaled(lhs.outSlope, dx), Scaled(rhs.inSlope, dx), rhs.value);
}

template <class T>
void ClipAnimationCurve(AnimationCurveTpl<T>& curve, int firstFrame, int lastFrame, float sampleRate) {
    typedef typename AnimationCurveTpl<T>::KeyframeContainer Keys;
    // Without a usable rate the frames name no times: the curve stays as it is.
    if (!(sampleRate > 0.0f) || !std::isfinite(sampleRate))
        return;
    const int n = curve.GetKeyCount();
    if (n < 2) {
        Keys empty;
        curve.Swap(empty);
        return;
    }
    const std::pair<float, float> range = curve.GetRange();
    const int lo = SaturatingRoundToInt(range.first * sampleRate);
    const int hi = SaturatingRoundToInt(range.second * sampleRate);
    // Both frames are clamped to the curve's own, so a range wholly outside collapses to one frame
    // and empties the curve: frames 70 to 90 of a curve ending at 60 both become 60.
    firstFrame = std::max(firstFrame, lo);
    firstFrame = std::min(firstFrame, hi);
    lastFrame = std::max(lastFrame, lo);
    lastFrame = std::min(lastFrame, hi);
    if (firstFrame == lastFrame) {
        Keys empty;
        curve.Swap(empty);
        return;
    }
    int a = curve.FindFirstFrame(firstFrame, sampleRate);
    int b = curve.FindLastFrame(lastFrame, sampleRate);
    // Keys out of order (a file may hold them) can leave a search without a key.
    if (a == -1)
        a = 0;
    if (b == -1)
        b = n - 1;
    Keys cut;
    typename Keys::vector_type& keys = cut.get_vector();
    // Room for keys a to b plus two in-between keys. When both cuts fall inside one segment, b is
    // less than a: no stored key lies between them and the loop below adds none.
    keys.reserve(static_cast<size_t>(std::max(b - a, 0) + 3));
    const float startTime = static_cast<float>(firstFrame) / sampleRate;
    // Key a is the first key from the first frame on and key b the last one up to the last
    // frame. Where the cut falls between keys, an in-between key starts or ends the list and
    // key a (or b) stays inside it: the keys between the cut points are all kept.
    const bool startBetween = SaturatingRoundToInt(curve.GetKey(a).time * sampleRate) != firstFrame && a > 0;
    const bool endBetween = SaturatingRoundToInt(curve.GetKey(b).time * sampleRate) != lastFrame;
    if (startBetween)
        keys.push_back(CalculateInbetweenKey(curve, startTime));
    else
        keys.push_back(curve.GetKey(a));
    // A key that sits on a cut frame is pushed outside this loop, so the bounds leave it out to
    // avoid storing it twice. Pushing in time order matters, as the vector is filled without the
    // container's sorting.
    for (int i = startBetween ? a : a + 1; i <= (endBetween ? b : b - 1); ++i)
        keys.push_back(curve.GetKey(i));
    if (endBetween)
        keys.push_back(CalculateInbetweenKey(curve, static_cast<float>(lastFrame) / sampleRate));
    else
        keys.push_back(curve.GetKey(b));
    // The shift is the frame's exact time, not the first key's, so a key slightly off its frame
    // keeps that offset.
    for (KeyframeTpl<T>& key : keys)
        key.time -= startTime;
    curve.Swap(cut);
}

// Meant to be called once per component. The first call on an empty destination copies the
// source's keys and leaves the other components zero; later calls merge the key times and
// overwrite just their own component.
template <class T> void CombineCurve(const AnimationCurve& source, int component, AnimationCurveTpl<T>& dest) {
    if (component < 0 || component >= kN<T>)
        return;
    const int sourceCount = source.GetKeyCount();
    if (dest.GetKeyCount() == 0) {
        dest.GetKeys().get_vector().resize(static_cast<size_t>(sourceCount));
        for (int k = 0; k < sourceCount; ++k) {
            const AnimationCurve::Keyframe& from = source.GetKey(k);
            KeyframeTpl<T>& to = dest.GetKey(k);
            to = KeyframeTpl<T>(from.time, CurveZero<T>());
            CurveComponents(to.value)[component] = from.value;
            CurveComponents(to.inSlope)[component] = from.inSlope;
            CurveComponents(to.outSlope)[component] = from.outSlope;
        }
        dest.InvalidateCache();
        return;
    }
    // An empty source has nothing to give: the destination stays as it was.
    if (sourceCount == 0)
        return;

    // A destination key at every source key's time, keeping the destination's shape.
    typename AnimationCurveTpl<T>::Cache hint;
    hint.index = 0;
    for (int k = 0; k < sourceCount; ++k) {
        const float t = source.GetKey(k).time;
        // FindIndex needs two keys. A single key means a constant, so a copy of it at the source's
        // time serves; at the same time AddKey refuses it.
        if (dest.GetKeyCount() < 2) {
            KeyframeTpl<T> key = dest.GetKey(0);
            key.time = t;
            dest.AddKey(key);
            hint.index = 0;
            continue;
        }
        const int j = dest.FindIndex(hint, t);
        hint.index = j;
        // A source key this close to an existing key shares it: with a key at 1.0, one at 1.001
        // adds nothing.
        if (std::fabs(t - dest.GetKey(j).time) < kCombineNearTime ||
            std::fabs(t - dest.GetKey(j + 1).time) < kCombineNearTime)
            continue;
        // The in-between key is complete before AddKey runs, so the references into the key array
        // are no longer needed if the insertion moves it. Beyond the destination's ends it is a
        // flat copy of the end key.
        dest.AddKey(CalculateInbetweenKey(dest.GetKey(j), dest.GetKey(j + 1), t));
        hint.index = 0;
    }

    // Then the source's value and slopes at every destination key.
    AnimationCurve::Cache sourceHint;
    sourceHint.index = 0;
    for (int k = 0; k < dest.GetKeyCount(); ++k) {
        KeyframeTpl<T>& to = dest.GetKey(k);
        AnimationCurve::Keyframe from;
        if (sourceCount >= 2) {
            const int j = source.FindIndex(sourceHint, to.time);
            sourceHint.index = j;
            const AnimationCurve::Keyframe& left = source.GetKey(j);
            const AnimationCurve::Keyframe& right = source.GetKey(j + 1);
            // Near a source key the key itself is taken, which preserves separate incoming and
            // outgoing slopes; an in-between key has one tangent for both.
            if (std::fabs(to.time - left.time) < kCombineNearTime)
                from = left;
            else if (std::fabs(to.time - right.time) < kCombineNearTime)
                from = right;
            else
                from = CalculateInbetweenKey(left, right, to.time);
        } else {
            from = source.GetKey(0);
        }
        CurveComponents(to.value)[component] = from.value;
        CurveComponents(to.inSlope)[component] = from.inSlope;
        CurveComponents(to.outSlope)[component] = from.outSlope;
    }
    dest.InvalidateCache();
}

// Repeats the first key's value at the given frame, which must lie after the existing keys,
// because the slope pass treats the last key as the seam. If a key already has that time, it keeps
// its value and only slopes change.
template <class T> void AddLoopingFrame(AnimationCurveTpl<T>& curve, float frame, float sampleRate) {
    if (curve.GetKeyCount() < 2)
        return;
    KeyframeTpl<T> key(frame / sampleRate, curve.GetKey(0).value);
    key.inSlope = key.outSlope = curve.GetKey(0).outSlope;
    curve.AddKey(key);
    RecalculateSplineSlopeLoop(curve, 0, 0.0f);
    RecalculateSplineSlopeLoop(curve, curve.GetKeyCount() - 1, 0.0f);
}

// A quaternion and its negative are the same rotation, but blending components between opposite
// signs takes the long way round. Each key is negated when its dot product with the one before is
// negative.
void EnsureQuaternionContinuity(AnimationCurveQuat& curve) {
    const int n = curve.GetKeyCount();
    if (n < 2)
        return;
    // Starting from the last key makes the first key agree in sign with it as it was on entry.
    Quaternionf last = curve.GetKey(n - 1).value;
    for (int i = 0; i < n; ++i) {
        Quaternionf& value = curve.GetKey(i).value;
        if (Dot(value, last) < 0.0f)
            value = Quaternionf(-value.x, -value.y, -value.z, -value.w);
        last = value;
    }
    // A separate pass, because a key's slope reads the next key, whose sign must be settled first.
    for (int i = 0; i < n; ++i)
        RecalculateSplineSlope(curve, i, 0.0f);
    curve.InvalidateCache();
}

void EnsureQuaternionContinuityLoopFrame(AnimationCurveQuat& curve) {
    const int n = curve.GetKeyCount();
    if (n < 2)
        return;
    Quaternionf& value = curve.GetKey(n - 1).value;
    if (Dot(value, curve.GetKey(n - 2).value) < 0.0f)
        value = Quaternionf(-value.x, -value.y, -value.z, -value.w);
    RecalculateSplineSlopeLoop(curve, n - 1, 0.0f);
}

// The templates are defined in this source file, so other files can link only against the types
// instantiated here. A new template function or value type needs its own entry.
#define KELVO_INSTANTIATE_CURVE_UTILITY(T)                                                         \
    template void RecalculateSplineSlope<T>(AnimationCurveTpl<T>&, int, float);                    \
    template void RecalculateSplineSlopeLoop<T>(AnimationCurveTpl<T>&, int, float);                \
    template void ClipAnimationCurve<T>(AnimationCurveTpl<T>&, int, int, float);                   \
    template KeyframeTpl<T> CalculateInbetweenKey<T>(const AnimationCurveTpl<T>&, float);          \
    template KeyframeTpl<T> CalculateInbetweenKey<T>(const KeyframeTpl<T>&, const KeyframeTpl<T>&, float); \
    template T HermiteInterpolateDerived<T>(float, const T&, const T&, const T&, const T&);        \
    template T InterpolateKeyframe<T>(const KeyframeTpl<T>&, const KeyframeTpl<T>&, float);        \
    template void AddLoopingFrame<T>(AnimationCurveTpl<T>&, float, float);
KELVO_INSTANTIATE_CURVE_UTILITY(float)
KELVO_INSTANTIATE_CURVE_UTILITY(Vector3f)
KELVO_INSTANTIATE_CURVE_UTILITY(Quaternionf)
template void CombineCurve<Vector3f>(const AnimationCurve&, int, AnimationCurveVec3&);
template void CombineCurve<Quaternionf>(const AnimationCurve&, int, AnimationCurveQuat&);
