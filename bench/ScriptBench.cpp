// The script bridge's conversions beside what a binding would write by hand: each benchmark
// times the engine's way and a reference in the same run and reports both and their ratio
// (engine_ns / reference_ns), on the runtime the scripting benchmarks share.
#include "ScriptBenchRuntime.h"

#include "core/GameObject.h"
#include "scripting/MonoUtility.h"

#include <benchmark/benchmark.h>

#include <mono/metadata/object.h>

#include <chrono>
#include <string>

namespace {

bool StartScriptRuntime() { return benchscripting::StartScriptRuntime() != nullptr; }

// ---- Side by side ---------------------------------------------------------------------------

// Runs engine() and reference() in batches, alternately, and reports the time per call of each
// and their ratio.
template <class Engine, class Reference>
void SideBySide(benchmark::State& state, Engine engine, Reference reference) {
    if (!StartScriptRuntime()) {
        state.SkipWithError("the script runtime did not start");
        return;
    }
    const int kBatch = 64;
    using Clock = std::chrono::steady_clock;
    Clock::duration engineTime{}, referenceTime{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            engine();
        const Clock::time_point middle = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            reference();
        referenceTime += Clock::now() - middle;
        engineTime += middle - start;
    }
    const double calls = static_cast<double>(state.iterations()) * kBatch;
    const double engineNs = std::chrono::duration<double, std::nano>(engineTime).count() / calls;
    const double referenceNs = std::chrono::duration<double, std::nano>(referenceTime).count() / calls;
    state.counters["engine_ns"] = engineNs;
    state.counters["reference_ns"] = referenceNs;
    state.counters["ratio"] = referenceNs > 0 ? engineNs / referenceNs : 0;
}

// ---- Strings --------------------------------------------------------------------------------

// A managed ASCII string of the given length to std::string: the engine's conversion beside the
// runtime's UTF-8 conversion copied into a std::string and freed.
void BM_MonoStringToCpp(benchmark::State& state) {
    MonoString* text = nullptr;
    if (StartScriptRuntime()) {
        std::string ascii;
        for (int i = 0; i < state.range(0); ++i)
            ascii += static_cast<char>('a' + i % 26);
        text = MonoStringNew(ascii);
    }
    SideBySide(
        state,
        [&] {
            std::string converted = MonoStringToCpp(text);
            benchmark::DoNotOptimize(converted);
        },
        [&] {
            char* utf8 = mono_string_to_utf8(text);
            std::string converted(utf8);
            mono_free(utf8);
            benchmark::DoNotOptimize(converted);
        });
}
BENCHMARK(BM_MonoStringToCpp)->Arg(16)->Arg(64);

// ---- Wrappers -------------------------------------------------------------------------------

// The managed wrapper of an engine object that has one: the engine's lookup beside reading the
// object's cached pointer.
void BM_ObjectToMonoObject(benchmark::State& state) {
    Object* object = nullptr;
    if (StartScriptRuntime()) {
        object = Object::Produce(Kelvo::GameObject::GetClassIDStatic());
        if (!ObjectToMonoObjectImpl(object)) {
            state.SkipWithError("no wrapper for a game object");
            return;
        }
    }
    SideBySide(
        state,
        [&] {
            benchmark::DoNotOptimize(object);
            benchmark::DoNotOptimize(ObjectToMonoObjectImpl(object));
        },
        [&] {
            benchmark::DoNotOptimize(object);
            benchmark::DoNotOptimize(object->GetCachedMonoObject());
        });
}
BENCHMARK(BM_ObjectToMonoObject);

} // namespace
