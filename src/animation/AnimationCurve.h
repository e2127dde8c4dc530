#pragma once
// The keyframe curve: keys sorted by time, each with a value and an incoming and outgoing
// slope, evaluated between keys as a cubic Hermite spline and extended before the first and
// after the last key by a constant, repeat or ping-pong rule. One template for float,
// Vector3f (positions, scales) and Quaternionf (rotations) values.
//
// Evaluation keeps a one-segment cache: the cubic of the segment evaluated last, valid strictly
// between its start and end time. A new segment is looked for among the three keys next to the
// cached one before a binary search. Flat extrapolation and whole repetitions are cached too.
//
// Keys read from a resource bundle are used in place (the key array borrows the bundle's
// memory) until the first insertion, erasure or growing resize copies them.
#include "core/Allocator.h"
#include "core/Types.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"
#include "serialize/PlainDataTraits.h"
#include "serialize/SerializationMacros.h"
#include "serialize/SortedVector.h"

#include <cstddef>
#include <utility>

// Per value type: how many float components it has.
template <class T> struct CurveValueTraits;
template <> struct CurveValueTraits<float> {
    static const int kComponents = 1;
    static const bool kStepped = true;
};
template <> struct CurveValueTraits<Vector3f> {
    static const int kComponents = 3;
    static const bool kStepped = true;
};
template <> struct CurveValueTraits<Quaternionf> {
    static const int kComponents = 4;
    static const bool kStepped = false; // rotations have no stepped segments
};

template <class T> inline float* CurveComponents(T& value) { return reinterpret_cast<float*>(&value); }
template <class T> inline const float* CurveComponents(const T& value) {
    return reinterpret_cast<const float*>(&value);
}
// The zero value: 0, (0, 0, 0), (0, 0, 0, 0).
template <class T> inline T CurveZero() {
    T value;
    for (int c = 0; c < CurveValueTraits<T>::kComponents; ++c)
        CurveComponents(value)[c] = 0.0f;
    return value;
}

template <class T> struct KeyframeTpl {
    float time = 0.0f;
    T value = CurveZero<T>();
    T inSlope = CurveZero<T>();
    T outSlope = CurveZero<T>();

    KeyframeTpl() = default;
    KeyframeTpl(float inTime, const T& inValue) : time(inTime), value(inValue) {}

    // Keys order by time alone.
    friend bool operator<(const KeyframeTpl& a, const KeyframeTpl& b) { return a.time < b.time; }

    KELVO_DECLARE_SERIALIZE("Keyframe")
};

static_assert(sizeof(KeyframeTpl<float>) == 16, "time, value, slopes: four floats");
static_assert(sizeof(KeyframeTpl<Vector3f>) == 40, "time and three vectors");
static_assert(sizeof(KeyframeTpl<Quaternionf>) == 52, "time and three quaternions");
static_assert(offsetof(KeyframeTpl<float>, value) == 4 && offsetof(KeyframeTpl<float>, inSlope) == 8 &&
              offsetof(KeyframeTpl<float>, outSlope) == 12);
static_assert(offsetof(KeyframeTpl<Vector3f>, value) == 4 && offsetof(KeyframeTpl<Vector3f>, inSlope) == 16 &&
              offsetof(KeyframeTpl<Vector3f>, outSlope) == 28);
static_assert(offsetof(KeyframeTpl<Quaternionf>, value) == 4 &&
              offsetof(KeyframeTpl<Quaternionf>, inSlope) == 20 &&
              offsetof(KeyframeTpl<Quaternionf>, outSlope) == 36);

// Keys travel as one block of 32-bit floats.
template <class T> struct PlainDataTraits<KeyframeTpl<T>> { static const int kWordSize = 4; };

// Wrap modes (as states, clips and scripts number them) to the curve's own infinity numbering
// (0 ping-pong, 1 repeat, 2 constant) and back.
enum {
    kInternalPingPong = 0,
    kInternalRepeat = 1,
    kInternalConstant = 2,
};
int ToInternalInfinity(int wrapMode);   // 2 -> 1, 4 -> 0, anything else -> 2
int FromInternalInfinity(int internal); // 1 -> 2, 0 -> 4, anything else -> 8

// The nearest int, halves away from zero, saturating at the limits of int (NaN gives 0): frame
// numbers come from key times in files, which need not give one that fits.
int SaturatingRoundToInt(float x);

// t wrapped into 0 to length; 0 for a length of 0 or less or not finite, NaN for a time that
// is not finite.
float Repeat(float t, float length);
float PingPong(float t, float length);

// The cubic Hermite polynomial across a segment: s from 0 to 1, p0 and p1 the end values, m0
// and m1 the end slopes multiplied by the segment's length.
template <class T> T HermiteInterpolate(float s, const T& p0, const T& m0, const T& m1, const T& p1);

template <class T> class AnimationCurveTpl {
public:
    typedef KeyframeTpl<T> Keyframe;
    typedef Allocator<Keyframe, AllocId::Animation, 8> KeyframeAllocator;
    typedef vector_set<Keyframe, KeyframeAllocator> KeyframeContainer;
    typedef typename KeyframeContainer::vector_type KeyframeVector;
    typedef typename KeyframeContainer::iterator iterator;
    typedef typename KeyframeContainer::const_iterator const_iterator;

    struct Cache {
        SInt32 index;
        float time;    // the cache holds for time < t < timeEnd
        float timeEnd;
        T coeff[4];    // highest power first, in powers of t - time

        Cache() { Invalidate(); }
        void Invalidate();
    };

    AnimationCurveTpl();

    // ---- Keys ----
    int GetKeyCount() const { return static_cast<int>(m_Curve.size()); }
    Keyframe& GetKey(int index) { return m_Curve[static_cast<size_t>(index)]; }
    const Keyframe& GetKey(int index) const { return m_Curve[static_cast<size_t>(index)]; }
    iterator begin() { return m_Curve.begin(); }
    iterator end() { return m_Curve.end(); }
    const_iterator begin() const { return m_Curve.begin(); }
    const_iterator end() const { return m_Curve.end(); }
    KeyframeContainer& GetKeys() { return m_Curve; }
    const KeyframeContainer& GetKeys() const { return m_Curve; }

    // Inserts a key in time order and returns its index; -1 when a key has exactly its time.
    int AddKey(const Keyframe& key);
    void RemoveKeys(iterator first, iterator last);
    // Exchanges the keys with the given container.
    void Swap(KeyframeContainer& keys);
    void Sort();
    // Keys viewed in bundle memory that meets [begin, begin + size) (memory about to be
    // overwritten or freed) become the curve's own; true when they did.
    bool OwnKeysBorrowedFrom(const void* begin, size_t size);

    // ---- Evaluation ----
    // Updates the cache. Needs no keys: none gives zero, one gives that key's value.
    T Evaluate(float t) const;
    // Reads the cached index as a search hint only.
    T EvaluateWithoutCache(float t) const;
    // Index of the left key of the segment holding t, searched near the cache's index; always
    // a segment that exists (0 to count - 2). Needs two keys.
    int FindIndex(const Cache& cache, float t) const;
    // The same by binary search; -1 unless t lies strictly between the first and last key.
    int FindIndex(float t) const;
    void CalculateCacheData(Cache& cache, int lhs, float timeOffset) const;
    float WrapTime(float t) const;
    void InvalidateCache() { m_Cache.Invalidate(); }
    const Cache& GetCache() const { return m_Cache; }

    // (first key's time, last key's time); (+infinity, -infinity) without keys.
    std::pair<float, float> GetRange() const;
    // The range the curve plays without extrapolating: unbounded on a side that is not
    // constant.
    std::pair<float, float> GetPlayableRange() const;

    // In wrap modes.
    void SetPreInfinity(int wrapMode);
    void SetPostInfinity(int wrapMode);
    int GetPreInfinity() const { return FromInternalInfinity(m_PreInfinity); }
    int GetPostInfinity() const { return FromInternalInfinity(m_PostInfinity); }

    // Key index by frame number at a sample rate, or -1; they need at least one key.
    int FindAtFrame(int frame, float sampleRate) const;
    int FindFirstFrame(int frame, float sampleRate) const;
    int FindLastFrame(int frame, float sampleRate) const;

    static const char* GetTypeString() { return "AnimationCurve"; }
    KELVO_DECLARE_TRANSFER()

    // The ID of the bundle whose memory holds the keys; 0xFFFFFFFF when they are the curve's.
    UInt32 m_BundleID;
    mutable Cache m_Cache;
    KeyframeContainer m_Curve;
    int m_PreInfinity; // internal numbering
    int m_PostInfinity;

private:
    template <class Test> int FindFrame(int frame, float sampleRate, Test test) const;
};

// The cached polynomial at t, without a validity test.
template <class T> T EvaluateCache(const typename AnimationCurveTpl<T>::Cache& cache, float t);

typedef AnimationCurveTpl<float> AnimationCurve;
typedef AnimationCurveTpl<Vector3f> AnimationCurveVec3;
typedef AnimationCurveTpl<Quaternionf> AnimationCurveQuat;

extern template class AnimationCurveTpl<float>;
extern template class AnimationCurveTpl<Vector3f>;
extern template class AnimationCurveTpl<Quaternionf>;
