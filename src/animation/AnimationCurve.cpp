/*
 * Evaluates keyed curves of floats, vectors and quaternions as cubic Hermite segments, and edits,
 * searches and stores their keys. Evaluate first tries the cached polynomial of the last segment;
 * on a miss it maps the time by the infinity modes, finds the segment with the cached index as a
 * hint and usually rebuilds the cache. Whatever changes keys or modes must therefore invalidate
 * the cache. Evaluate writes it even on a const curve, so simultaneous calls on one curve need
 * locking outside. All searches expect keys in ascending time.
 */
#include "animation/AnimationCurve.h"

#include "core/math/FloatConversion.h"
#include "serialize/ResourceBundle.h"
#include "serialize/TransferVisitors.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace {
const float kInfinity = std::numeric_limits<float>::infinity();

// The number of floats in a value. The arithmetic runs component by component, so one body serves
// all three value types and quaternions are not normalized here.
template <class T> const int kN = CurveValueTraits<T>::kComponents;

template <class T> T NaNValue() {
    T value;
    for (int c = 0; c < kN<T>; ++c)
        CurveComponents(value)[c] = std::numeric_limits<float>::quiet_NaN();
    return value;
}
} // namespace

// Converting a float outside the int range is undefined in C++, so such values are clamped first:
// 3e9 gives the largest int, and NaN gives 0.
int SaturatingRoundToInt(float x) {
    if (!(x == x))
        return 0;
    // The largest int has no exact float, but 2147483648 does, so the test is for reaching that
    // power of two.
    if (x >= 2147483648.0f)
        return std::numeric_limits<int>::max();
    if (x <= -2147483648.0f)
        return std::numeric_limits<int>::min();
    return RoundfToInt(x);
}

// Every mode except 2 and 4 becomes constant, including numbers that name no mode.
int ToInternalInfinity(int wrapMode) {
    if (wrapMode == 2)
        return kInternalRepeat;
    if (wrapMode == 4)
        return kInternalPingPong;
    return kInternalConstant;
}

// Not an exact inverse: mode 1 goes in as constant and comes back as 8. Converting 8 again gives
// constant, so further round trips change nothing.
int FromInternalInfinity(int internal) {
    if (internal == kInternalRepeat)
        return 2;
    if (internal == kInternalPingPong)
        return 4;
    return 8;
}

// The floor is taken in float so that a time far beyond the int range still wraps; the result
// is kept inside 0 to length against rounding.
float Repeat(float t, float length) {
    // Written as a negation so that a NaN length is caught along with zero and negative ones. The
    // result 0 puts the wrapped time on the first key.
    if (!(length > 0.0f) || !std::isfinite(length))
        return 0.0f;
    // Floor rounds down for negative times too: t = -0.5 with length 2 gives floor(-0.25) = -1 and
    // so 1.5. A NaN passes both clamps, which lets the callers recognize it.
    float r = t - length * std::floor(t / length);
    if (r < 0.0f)
        r = 0.0f;
    else if (r > length)
        r = length;
    return r;
}

float PingPong(float t, float length) {
    if (!(length > 0.0f) || !std::isfinite(length))
        return 0.0f;
    // One full swing is twice the length. For t = 3 and length 2, Repeat gives 3 and the result is
    // 2 - |3 - 2| = 1, on the way back.
    const float r = Repeat(t, length + length);
    float result = length - std::fabs(r - length);
    if (result < 0.0f)
        result = 0.0f;
    return result;
}

template <class T> T HermiteInterpolate(float s, const T& p0, const T& m0, const T& m1, const T& p1) {
    const float s2 = s * s, s3 = s2 * s;
    const float h00 = 2.0f * s3 - 3.0f * s2 + 1.0f;
    const float h10 = s3 - 2.0f * s2 + s;
    const float h11 = s3 - s2;
    const float h01 = -2.0f * s3 + 3.0f * s2;
    T result;
    for (int c = 0; c < kN<T>; ++c)
        CurveComponents(result)[c] =
            h01 * CurveComponents(p1)[c] +
            (h11 * CurveComponents(m1)[c] + (h00 * CurveComponents(p0)[c] + h10 * CurveComponents(m0)[c]));
    return result;
}

template <class T> T EvaluateCache(const typename AnimationCurveTpl<T>::Cache& cache, float t) {
    // The distance is in curve time, not scaled to 0 to 1, because CalculateCacheData builds the
    // coefficients for that. coeff[3] is the value at the start of the segment and coeff[0] the
    // cubic term.
    const float d = t - cache.time;
    T result;
    for (int c = 0; c < kN<T>; ++c)
        CurveComponents(result)[c] =
            CurveComponents(cache.coeff[3])[c] +
            d * (CurveComponents(cache.coeff[2])[c] +
                 d * (CurveComponents(cache.coeff[1])[c] + d * CurveComponents(cache.coeff[0])[c]));
    return result;
}

template <class T> void AnimationCurveTpl<T>::Cache::Invalidate() {
    index = 0;
    // No time is greater than infinity, so the hit test in Evaluate fails whatever timeEnd and the
    // coefficients still hold.
    time = kInfinity;
}

// The id 0xFFFFFFFF means that the keys do not lie in a bundle.
template <class T>
AnimationCurveTpl<T>::AnimationCurveTpl()
    : m_BundleID(0xFFFFFFFFu), m_PreInfinity(kInternalConstant), m_PostInfinity(kInternalConstant) {}

// ---- Keys ----

template <class T> int AnimationCurveTpl<T>::AddKey(const Keyframe& key) {
    InvalidateCache();
    std::pair<iterator, bool> inserted = m_Curve.insert_one(key);
    // The container refused the key and the curve keeps its old keys. Otherwise the result is the
    // new key's index, and the keys behind it have moved up by one.
    if (!inserted.second)
        return -1;
    return static_cast<int>(inserted.first - m_Curve.begin());
}

template <class T> void AnimationCurveTpl<T>::RemoveKeys(iterator first, iterator last) {
    InvalidateCache();
    m_Curve.erase(first, last);
}

// The keys are taken in the order given. Unsorted ones need a call to Sort before any evaluation
// or search.
template <class T> void AnimationCurveTpl<T>::Swap(KeyframeContainer& keys) {
    m_Curve.swap(keys);
    InvalidateCache();
}

// By time, keys of equal time in their given order; keys whose time is NaN go after all others
// (a plain comparison of NaN times is no ordering, and a sort given one reads out of range).
template <class T> void AnimationCurveTpl<T>::Sort() {
    std::stable_sort(m_Curve.begin(), m_Curve.end(), [](const Keyframe& a, const Keyframe& b) {
        return !std::isnan(a.time) && (std::isnan(b.time) || a.time < b.time);
    });
    InvalidateCache();
}

// ---- Evaluation ----

template <class T> float AnimationCurveTpl<T>::WrapTime(float t) const {
    // Needs at least one key; the evaluators test for that first. With keys from 1 to 3 and t =
    // 0.5, constant gives 1, repeat gives 1 + 1.5 = 2.5 and ping-pong gives 1 + 0.5 = 1.5.
    const float first = m_Curve[0].time, last = m_Curve[m_Curve.size() - 1].time;
    if (t < first) {
        if (m_PreInfinity == kInternalConstant)
            return first;
        if (m_PreInfinity == kInternalPingPong)
            return first + PingPong(t - first, last - first);
        return first + Repeat(t - first, last - first);
    }
    if (t > last) {
        if (m_PostInfinity == kInternalConstant)
            return last;
        if (m_PostInfinity == kInternalPingPong)
            return first + PingPong(t - first, last - first);
        return first + Repeat(t - first, last - first);
    }
    // Reached by times within the keys and also by NaN, for which both comparisons fail.
    return t;
}

// Returns the left key of the segment for t and needs two or more keys. Playback mostly moves a
// little at a time, so the neighbours of the hint are tried before the binary search.
template <class T> int AnimationCurveTpl<T>::FindIndex(const Cache& cache, float t) const {
    const int n = static_cast<int>(m_Curve.size());
    const int c = cache.index;
    // The hint counts only when it names a segment that exists.
    if (c >= 0 && c <= n - 2) {
        if (t > m_Curve[c].time) {
            // The loop reads keys up to c + 3, hence the bound. With c = 2 it tests the segments
            // starting at keys 2, 3 and 4; nearer the end of the curve the binary search takes
            // over.
            if (c + 3 < n)
                for (int j = c; j < c + 3; ++j)
                    if (t < m_Curve[j + 1].time)
                        return j;
        } else if (c >= 3) {
            // Here t is not after key c, so walking back, the first key that lies before t starts
            // the segment. Requiring c >= 3 keeps j from going below 0.
            for (int j = c - 1; j >= c - 3; --j)
                if (t > m_Curve[j].time)
                    return j;
        }
    }
    const int k = static_cast<int>(
        std::lower_bound(m_Curve.begin(), m_Curve.end(), t,
                         [](const Keyframe& key, float time) { return key.time < time; }) -
        m_Curve.begin());
    // With keys at 0, 1, 2 and 3, t = 2 gives k = 2 and segment 1. The clamp serves the ends: t =
    // 0 gives k - 1 = -1, raised to 0, and a time past the last key is held at n - 2.
    return std::max(0, std::min(k - 1, n - 2));
}

template <class T> int AnimationCurveTpl<T>::FindIndex(float t) const {
    const std::pair<float, float> range = GetRange();
    // Strict on both sides: the end keys themselves, an empty curve, a single key and NaN all give
    // -1.
    if (!(t > range.first && t < range.second))
        return -1;
    Cache noHint;
    // An index of -1 switches the hint off, so the answer does not depend on earlier evaluations.
    noHint.index = -1;
    return FindIndex(noHint, t);
}

// Turns a segment into a cubic in the distance from its left key. timeOffset moves only the time
// window, for a repetition of the curve, and leaves the coefficients alone.
template <class T> void AnimationCurveTpl<T>::CalculateCacheData(Cache& cache, int lhsIndex, float timeOffset) const {
    const Keyframe& lhs = m_Curve[static_cast<size_t>(lhsIndex)];
    const Keyframe& rhs = m_Curve[static_cast<size_t>(lhsIndex + 1)];
    cache.index = lhsIndex;
    cache.time = lhs.time + timeOffset;
    cache.timeEnd = rhs.time + timeOffset;
    float dx = rhs.time - lhs.time;
    // Keys at the same or nearly the same time would otherwise divide by zero or blow up the
    // coefficients.
    if (dx < 0.0001f)
        dx = 0.0001f;
    const float q = 1.0f / (dx * dx);
    for (int c = 0; c < kN<T>; ++c) {
        const float p0 = CurveComponents(lhs.value)[c], p1 = CurveComponents(rhs.value)[c];
        const float out = CurveComponents(lhs.outSlope)[c], in = CurveComponents(rhs.inSlope)[c];
        const float dy = p1 - p0;
        // Slopes are per unit of time; multiplied by dx they become the change over the segment.
        // With values 0 and 1, flat slopes and dx = 2, q is 0.25, coeff[0] is -0.25 and coeff[1]
        // is 0.75; at distance 2 that gives 4 * 0.75 - 8 * 0.25 = 1, the right value.
        const float m1 = out * dx, m2 = in * dx;
        float* coeff[4] = {&CurveComponents(cache.coeff[0])[c], &CurveComponents(cache.coeff[1])[c],
                           &CurveComponents(cache.coeff[2])[c], &CurveComponents(cache.coeff[3])[c]};
        *coeff[0] = q * (m1 + m2 - dy - dy) / dx;
        *coeff[1] = q * (dy + dy + dy - m1 - m1 - m2);
        *coeff[2] = out;
        *coeff[3] = p0;
        // An infinite slope has just made some coefficients infinite or NaN. Clearing the upper
        // three leaves a constant.
        if (CurveValueTraits<T>::kStepped) {
            // A stepped segment holds one key's value: the right one after an infinite out-slope
            // of the left key, else the left one before an infinite in-slope of the right key.
            if (out == kInfinity) {
                *coeff[0] = *coeff[1] = *coeff[2] = 0.0f;
                *coeff[3] = p1;
            } else if (in == kInfinity) {
                *coeff[0] = *coeff[1] = *coeff[2] = 0.0f;
            }
        }
    }
}

// Reads the cached index as a hint but writes nothing to the cache, so Evaluate can use it for
// times whose segment is not worth keeping or cannot be kept.
template <class T> T AnimationCurveTpl<T>::EvaluateWithoutCache(float t) const {
    const size_t n = m_Curve.size();
    if (n == 0)
        return CurveZero<T>();
    if (n == 1)
        return m_Curve[0].value;
    const float w = WrapTime(t);
    // NaN, and infinite times under repeat or ping-pong, have no place on the curve.
    if (!(w == w))
        return NaNValue<T>();
    const int i = FindIndex(m_Cache, w);
    const Keyframe& lhs = m_Curve[static_cast<size_t>(i)];
    const Keyframe& rhs = m_Curve[static_cast<size_t>(i + 1)];
    const float dx = rhs.time - lhs.time;
    // Keys sharing one time (a file may hold them): the left key's value, as the cache gives.
    const float s = dx > 0.0f ? (w - lhs.time) / dx : 0.0f;
    T result;
    for (int c = 0; c < kN<T>; ++c) {
        // The same rules as in CalculateCacheData, so cached and uncached evaluation agree on
        // stepped segments. HermiteInterpolate works on 0 to 1, which is why the slopes are
        // multiplied by dx at the call.
        const float out = CurveComponents(lhs.outSlope)[c], in = CurveComponents(rhs.inSlope)[c];
        const float p0 = CurveComponents(lhs.value)[c], p1 = CurveComponents(rhs.value)[c];
        float& r = CurveComponents(result)[c];
        if (CurveValueTraits<T>::kStepped && out == kInfinity)
            r = p1;
        else if (CurveValueTraits<T>::kStepped && in == kInfinity)
            r = p0;
        else if (!(dx > 0.0f))
            r = p0;
        else
            r = HermiteInterpolate<float>(s, p0, out * dx, in * dx, p1);
    }
    return result;
}

template <class T> T AnimationCurveTpl<T>::Evaluate(float t) const {
    const size_t n = m_Curve.size();
    if (n == 0)
        return CurveZero<T>();
    // A segment needs two keys, so a single key is answered before the cache or the index search
    // comes into play.
    if (n == 1)
        return m_Curve[0].value;
    // Both comparisons are strict and fail for NaN and for an invalidated cache. A time exactly on
    // a border takes the longer path below.
    if (m_Cache.time < t && t < m_Cache.timeEnd)
        return EvaluateCache<T>(m_Cache, t);
    // A NaN time has no value; the cache stays as it was.
    if (!(t == t))
        return NaNValue<T>();

    const float first = m_Curve[0].time, last = m_Curve[n - 1].time;
    const bool after = t > last, before = t < first;
    if (after || before) {
        const int mode = after ? m_PostInfinity : m_PreInfinity;
        if (mode == kInternalConstant) {
            const T value = EvaluateWithoutCache(after ? last : first);
            // An infinite time gets the end value without a cache: the polynomial at an infinite
            // distance is NaN, and a cache starting at -infinity would never be left.
            if (!std::isfinite(t))
                return value;
            if (after) {
                // The window is open to infinity, so every later time after the end hits the cache
                // until it is invalidated or replaced.
                m_Cache.time = last;
                m_Cache.timeEnd = kInfinity;
            } else {
                // Starting 1000 before t lets nearby earlier times hit as well: with the first key
                // at 5 and t = 2, the window is -998 to 5.
                m_Cache.time = t - 1000.0f;
                m_Cache.timeEnd = first;
            }
            // With these at zero the polynomial gives the end value at any distance.
            m_Cache.coeff[0] = m_Cache.coeff[1] = m_Cache.coeff[2] = CurveZero<T>();
            m_Cache.coeff[3] = value;
            return EvaluateCache<T>(m_Cache, t);
        }
        // Every second pass of a ping-pong runs backwards, which a segment shifted in time cannot
        // represent, so nothing is cached for it.
        if (mode != kInternalRepeat)
            return EvaluateWithoutCache(t);
        // Repeat: the repetition of the segment that holds t is cached.
        const float w = first + Repeat(t - first, last - first);
        if (!(w == w))
            return NaNValue<T>(); // an infinite time
        const int i = FindIndex(m_Cache, w);
        // t - w is the shift to the current repetition. With two keys at 0 and 2 and t = 5, w is 1
        // and the shift 4, so the window becomes 4 to 6 and later times inside it hit the cache.
        CalculateCacheData(m_Cache, i, t - w);
        // A time so large that the shifted segment cannot hold it is evaluated at its place in
        // the keys, uncached.
        if (!(m_Cache.time <= t && t <= m_Cache.timeEnd)) {
            // The coefficients do not depend on the shift, so a copy with the original start time
            // can be evaluated at w. The shared cache is invalidated so that the window that
            // failed the test is not used again.
            Cache local = m_Cache;
            local.time = m_Curve[static_cast<size_t>(i)].time;
            m_Cache.Invalidate();
            return EvaluateCache<T>(local, w);
        }
        return EvaluateCache<T>(m_Cache, t);
    }
    const int i = FindIndex(m_Cache, t);
    CalculateCacheData(m_Cache, i, 0.0f);
    return EvaluateCache<T>(m_Cache, t);
}

// ---- Ranges and modes ----

template <class T> std::pair<float, float> AnimationCurveTpl<T>::GetRange() const {
    // The inverted pair has no effect when ranges are united, and no time lies inside it.
    if (m_Curve.empty())
        return std::make_pair(kInfinity, -kInfinity);
    return std::make_pair(m_Curve[0].time, m_Curve[m_Curve.size() - 1].time);
}

template <class T> std::pair<float, float> AnimationCurveTpl<T>::GetPlayableRange() const {
    if (m_Curve.empty())
        return std::make_pair(kInfinity, -kInfinity);
    // A constant end stops at its key; any other mode goes on without end in that direction.
    return std::make_pair(m_PreInfinity == kInternalConstant ? m_Curve[0].time : -kInfinity,
                          m_PostInfinity == kInternalConstant ? m_Curve[m_Curve.size() - 1].time : kInfinity);
}

// The cache may hold a stretch outside the keys computed under the old mode, so it has to go; the
// same holds for the other end below.
template <class T> void AnimationCurveTpl<T>::SetPreInfinity(int wrapMode) {
    m_PreInfinity = ToInternalInfinity(wrapMode);
    InvalidateCache();
}

template <class T> void AnimationCurveTpl<T>::SetPostInfinity(int wrapMode) {
    m_PostInfinity = ToInternalInfinity(wrapMode);
    InvalidateCache();
}

// ---- Frame searches ----

template <class T>
template <class Test>
int AnimationCurveTpl<T>::FindFrame(int frame, float sampleRate, Test test) const {
    const int n = static_cast<int>(m_Curve.size());
    if (n == 0)
        return -1;
    // The quotient is rounded and key times may be a little off the frame grid. At 30 frames per
    // second, frame 10 is 0.33333; a key at 0.3333 lies just before it, yet 30 * 0.3333 rounds to
    // 10. That is why the key before the search result is tested too.
    const float time = static_cast<float>(frame) / sampleRate;
    auto frameOf = [&](int i) { return SaturatingRoundToInt(sampleRate * m_Curve[i].time); };
    const int c = static_cast<int>(
        std::lower_bound(m_Curve.begin(), m_Curve.end(), time,
                         [](const Keyframe& key, float t) { return key.time < t; }) -
        m_Curve.begin());
    // Every key lies before the frame's time, so only the last one can still match by rounding.
    if (c == n)
        return test(frameOf(n - 1)) ? n - 1 : -1;
    if (test(frameOf(c)))
        return c;
    // With c = 0 there is no earlier key, and the same one is simply tested again.
    const int before = std::max(c - 1, 0);
    return test(frameOf(before)) ? before : -1;
}

template <class T> int AnimationCurveTpl<T>::FindAtFrame(int frame, float sampleRate) const {
    return FindFrame(frame, sampleRate, [frame](int f) { return f == frame; });
}
// With keys on frames 0 and 10, frame 5 gives the second key here and the first key in
// FindLastFrame.
template <class T> int AnimationCurveTpl<T>::FindFirstFrame(int frame, float sampleRate) const {
    return FindFrame(frame, sampleRate, [frame](int f) { return f >= frame; });
}
template <class T> int AnimationCurveTpl<T>::FindLastFrame(int frame, float sampleRate) const {
    return FindFrame(frame, sampleRate, [frame](int f) { return f <= frame; });
}

// ---- Stored form ----

template <class T> template <class TransferFunction> void KeyframeTpl<T>::Transfer(TransferFunction& transfer) {
    transfer.Transfer(time, "time");
    transfer.Transfer(value, "value");
    transfer.Transfer(inSlope, "inSlope");
    transfer.Transfer(outSlope, "outSlope");
}

// The keys lie either inline ("m_Curve") or in a loaded bundle ("curve_RID", "curve_SIZE"); the
// inline array of a bundle-backed curve is read and dropped. Writing always stores the keys
// inline, which makes a borrowing curve own its keys.
template <class T>
template <class TransferFunction>
void AnimationCurveTpl<T>::Transfer(TransferFunction& transfer) {
    if constexpr (std::is_same_v<TransferFunction, RemapPPtrTransfer>) {
        return; // keys hold no references
    } else {
        transfer.SetVersion(2);
        bundle::ResourceId id;
        // Both start as "no bundle", so m_BundleID ends up with that value unless the call below
        // fills in an id.
        id.data = id.bundleId = 0xFFFFFFFFu;
        UInt32 count = 0;
        KeyframeVector& keys = m_Curve.get_vector();
        if constexpr (std::is_same_v<TransferFunction, ProxyTransfer>) {
            // The type tree only describes the fields: the keys are neither copied nor touched.
            typename KeyframeVector::managed_type prototype;
            bundle::util::readAndOrTerminate(transfer, id, count, keys, "curve_RID", "curve_SIZE",
                                             "m_Curve", kRecordedFlag1);
            transfer.Transfer(prototype, "m_Curve", kRecordedFlag1);
        } else {
            if (bundle::util::readAndOrTerminate(transfer, id, count, keys, "curve_RID", "curve_SIZE",
                                                 "m_Curve", kRecordedFlag1))
                transfer.Transfer(keys.as_managed(), "m_Curve", kRecordedFlag1);
            m_BundleID = id.bundleId;
        }
        // These are the internal mode values, not the numbers SetPreInfinity takes, so renumbering
        // the internal modes would change the meaning of stored curves.
        transfer.Transfer(m_PreInfinity, "m_PreInfinity", kRecordedFlag1);
        transfer.Transfer(m_PostInfinity, "m_PostInfinity", kRecordedFlag1);
        // Reading has replaced keys and modes, so a polynomial from the old ones must not answer.
        // Writing leaves the values as they were and keeps the cache.
        if (transfer.IsReading())
            InvalidateCache();
    }
}

template <class T> bool AnimationCurveTpl<T>::OwnKeysBorrowedFrom(const void* begin, size_t size) {
    KeyframeVector& keys = m_Curve.get_vector();
    // Keys the curve already owns are not in bundle memory, so there is nothing to take over.
    if (keys.is_managed())
        return false;
    // The addresses are compared as integers, since ordering pointers into unrelated blocks is
    // unspecified.
    const uintptr_t lo = reinterpret_cast<uintptr_t>(begin), hi = lo + size;
    const uintptr_t first = reinterpret_cast<uintptr_t>(keys.data());
    // Both stretches exclude their end, so merely touching is no overlap: for memory from 100 to
    // 200, keys starting at 200 or ending at 100 are left alone.
    if (first >= hi || first + keys.size() * sizeof(Keyframe) <= lo)
        return false;
    keys.turn_managed();
    // From here on AnimationClip::BelongsToBundle no longer counts this curve for the bundle.
    m_BundleID = 0xFFFFFFFFu;
    InvalidateCache();
    return true;
}

// The template bodies are visible only in this file, so a further value type needs its own line
// below. The two free functions are listed because instantiating the class does not export them.
#define KELVO_INSTANTIATE_CURVE(T)                                                                 \
    template class AnimationCurveTpl<T>;                                                           \
    template T HermiteInterpolate<T>(float, const T&, const T&, const T&, const T&);               \
    template T EvaluateCache<T>(const AnimationCurveTpl<T>::Cache&, float);                       \
    KELVO_INSTANTIATE_TRANSFER(KeyframeTpl<T>)                                                     \
    KELVO_INSTANTIATE_TRANSFER(AnimationCurveTpl<T>)
KELVO_INSTANTIATE_CURVE(float)
KELVO_INSTANTIATE_CURVE(Vector3f)
KELVO_INSTANTIATE_CURVE(Quaternionf)
