// AnimationCurve.Evaluate from script beside the same native Evaluate calls: one managed loop of
// 10,000 samples of an eight-key curve made by the script, and a native loop of the same samples
// of the same curve (the wrapper's own native curve). Reports the nanoseconds of a call on both
// sides and their ratio, from the same run.
#include "animation/AnimationCurve.h"
#include "bindings/BindingUtility.h"

#include <benchmark/benchmark.h>

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <chrono>
#include <cmath>

// The benchmark assembly's image (BindingBench.cpp starts the runtime); null when it did not start.
MonoImage* BindingBenchImage();

namespace {

const int kSamples = 10000;

struct CurveBench {
    MonoMethod* loop = nullptr;
    MonoObject* curve = nullptr; // held by a handle: the collector does not see this record
    AnimationCurve* native = nullptr;
};

const CurveBench* Bench() {
    static CurveBench* s_Bench = []() -> CurveBench* {
        MonoImage* image = BindingBenchImage();
        MonoClass* loops = image ? mono_class_from_name(image, "KelvoBench", "AnimationLoops") : nullptr;
        MonoMethod* make = loops ? mono_class_get_method_from_name(loops, "MakeCurve", 0) : nullptr;
        MonoMethod* loop = loops ? mono_class_get_method_from_name(loops, "Evaluate", 2) : nullptr;
        if (!make || !loop)
            return nullptr;
        MonoObject* thrown = nullptr;
        MonoObject* curve = mono_runtime_invoke(make, nullptr, nullptr, &thrown);
        if (thrown || !curve)
            return nullptr;
        mono_gchandle_new(curve, true);
        CurveBench* b = new CurveBench();
        b->loop = loop;
        b->curve = curve;
        b->native = GetHandleField<AnimationCurve>(curve);
        return b->native ? b : nullptr;
    }();
    return s_Bench;
}

float ScriptLoop(const CurveBench& b) {
    int count = kSamples;
    void* arguments[] = {b.curve, &count};
    MonoObject* thrown = nullptr;
    MonoObject* sum = mono_runtime_invoke(b.loop, nullptr, arguments, &thrown);
    return thrown || !sum ? NAN : *static_cast<float*>(mono_object_unbox(sum));
}

// The same samples in the same order as the managed loop.
float NativeLoop(const AnimationCurve& curve) {
    float sum = 0;
    const float step = 8.0f / kSamples;
    for (int i = 0; i < kSamples; ++i)
        sum += curve.Evaluate(static_cast<float>(i) * step);
    return sum;
}

void BM_CurveEvaluateBesideNative(benchmark::State& state) {
    const CurveBench* b = Bench();
    if (!b) {
        state.SkipWithError("the script runtime or the curve loop did not start");
        return;
    }
    const float scripted = ScriptLoop(*b), native = NativeLoop(*b->native);
    if (!(std::fabs(scripted - native) <= 1e-3f * std::fabs(native) + 1e-3f)) {
        state.SkipWithError("the two loops sampled different values");
        return;
    }
    typedef std::chrono::steady_clock Clock;
    Clock::duration script{}, direct{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(ScriptLoop(*b));
        const Clock::time_point middle = Clock::now();
        benchmark::DoNotOptimize(NativeLoop(*b->native));
        direct += Clock::now() - middle;
        script += middle - start;
    }
    const double calls = static_cast<double>(state.iterations()) * kSamples;
    const double scriptNs = std::chrono::duration<double, std::nano>(script).count() / calls;
    const double nativeNs = std::chrono::duration<double, std::nano>(direct).count() / calls;
    state.counters["script_ns"] = scriptNs;
    state.counters["native_ns"] = nativeNs;
    state.counters["script_over_native"] = nativeNs > 0 ? scriptNs / nativeNs : 0;
}
BENCHMARK(BM_CurveEvaluateBesideNative);

} // namespace
