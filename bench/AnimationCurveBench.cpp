// Sampling keyframe curves, side by side with a plain evaluation that has no cache: a binary
// search over the key times and the Hermite polynomial. Sequential times (60 samples a second,
// across the curve and on through repetitions) let the cache and the search window work; random
// times show what is left of them. The counters give nanoseconds per sample and the ratio of the
// engine's time to the plain one's, measured in the same run.
#include "animation/AnimationCurve.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

namespace {

template <class T> T Value(float f) {
    T v;
    for (int c = 0; c < CurveValueTraits<T>::kComponents; ++c)
        CurveComponents(v)[c] = f * static_cast<float>(c + 1);
    return v;
}

// Keys a third of a second apart with varied values and slopes; repeat after the last.
template <class T> AnimationCurveTpl<T> MakeCurve(int keys) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1, 1);
    AnimationCurveTpl<T> curve;
    for (int i = 0; i < keys; ++i) {
        KeyframeTpl<T> key(static_cast<float>(i) / 3.0f, Value<T>(value(random)));
        key.inSlope = key.outSlope = Value<T>(value(random));
        curve.AddKey(key);
    }
    curve.m_PostInfinity = kInternalRepeat;
    return curve;
}

// The plain evaluation: no cache, no window, the wrap done the same way.
template <class T> T Plain(const AnimationCurveTpl<T>& curve, const std::vector<float>& times, float t) {
    const float first = times.front(), last = times.back();
    if (t > last)
        t = first + Repeat(t - first, last - first);
    const int n = static_cast<int>(times.size());
    const int k = static_cast<int>(std::lower_bound(times.begin(), times.end(), t) - times.begin());
    const int i = std::max(0, std::min(k - 1, n - 2));
    const KeyframeTpl<T>& lhs = curve.GetKey(i);
    const KeyframeTpl<T>& rhs = curve.GetKey(i + 1);
    const float dx = rhs.time - lhs.time;
    T m0 = lhs.outSlope, m1 = rhs.inSlope;
    for (int c = 0; c < CurveValueTraits<T>::kComponents; ++c) {
        CurveComponents(m0)[c] *= dx;
        CurveComponents(m1)[c] *= dx;
    }
    return HermiteInterpolate((t - lhs.time) / dx, lhs.value, m0, m1, rhs.value);
}

enum Pattern { kSequential, kRepeating, kRandom };

std::vector<float> SampleTimes(const std::vector<float>& keyTimes, Pattern pattern) {
    const float length = keyTimes.back();
    std::vector<float> times;
    if (pattern == kRandom) {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> t(0, length);
        for (int i = 0; i < 4096; ++i)
            times.push_back(t(random));
    } else {
        const float end = pattern == kSequential ? length : length * 4;
        for (float t = 0; t < end; t += 1.0f / 60.0f)
            times.push_back(t);
    }
    return times;
}

template <class T> void Sample(benchmark::State& state, Pattern pattern) {
    const int keys = static_cast<int>(state.range(0));
    AnimationCurveTpl<T> curve = MakeCurve<T>(keys);
    std::vector<float> keyTimes;
    for (int i = 0; i < keys; ++i)
        keyTimes.push_back(curve.GetKey(i).time);
    const std::vector<float> times = SampleTimes(keyTimes, pattern);
    double engine = 0, plain = 0;
    size_t samples = 0;
    for (auto _ : state) {
        const auto a = std::chrono::steady_clock::now();
        for (float t : times)
            benchmark::DoNotOptimize(curve.Evaluate(t));
        const auto b = std::chrono::steady_clock::now();
        for (float t : times)
            benchmark::DoNotOptimize(Plain(curve, keyTimes, t));
        const auto c = std::chrono::steady_clock::now();
        engine += std::chrono::duration<double, std::nano>(b - a).count();
        plain += std::chrono::duration<double, std::nano>(c - b).count();
        samples += times.size();
    }
    state.counters["ns_per_sample"] = samples ? engine / static_cast<double>(samples) : 0;
    state.counters["plain_ns_per_sample"] = samples ? plain / static_cast<double>(samples) : 0;
    state.counters["engine_over_plain"] = plain > 0 ? engine / plain : 0;
}

void FloatSequential(benchmark::State& state) { Sample<float>(state, kSequential); }
void FloatRepeating(benchmark::State& state) { Sample<float>(state, kRepeating); }
void FloatRandom(benchmark::State& state) { Sample<float>(state, kRandom); }
void Vector3Sequential(benchmark::State& state) { Sample<Vector3f>(state, kSequential); }
void QuaternionSequential(benchmark::State& state) { Sample<Quaternionf>(state, kSequential); }

BENCHMARK(FloatSequential)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(FloatRepeating)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(FloatRandom)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(Vector3Sequential)->Arg(100);
BENCHMARK(QuaternionSequential)->Arg(100);

} // namespace
