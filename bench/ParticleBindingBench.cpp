// ParticleEmitter.particles read and written from script beside ParticleEmitter::ReadParticles
// and WriteParticles called natively on the same records: 1,000 and 16,250 particles of an
// ellipsoid emitter. The script's read makes a new array of the live count and fills it in
// place; its write hands the array's records to the emitter. Reports the microseconds of each
// side and their ratios, from the same run.
#include "core/GameObject.h"
#include "core/GameObjectUtility.h"
#include "particles/ParticleEmitter.h"
#include "particles/ParticleStruct.h"
#include "scripting/CommonMonoClasses.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoUtility.h"

#include <benchmark/benchmark.h>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <chrono>
#include <vector>

// The benchmark assembly's image (BindingBench.cpp starts the runtime); null when it did not start.
MonoImage* BindingBenchImage();

namespace {

// Times four transfers of the same records in each benchmark iteration: script write, script read,
// native write, native read. Bench looks up the two script methods and builds one emitter on first
// use, and every run then shares them. RunInt calls a script method and turns its boxed integer
// into a count, which is checked once before timing starts. Each write comes before its read,
// because the read takes whatever particles the emitter holds at that moment.
typedef std::chrono::steady_clock Clock;

struct ParticleBench {
    MonoMethod* read = nullptr;
    MonoMethod* write = nullptr;
    ParticleEmitter* emitter = nullptr;
    MonoObject* wrapper = nullptr;
};

// The static's initializer runs once, so a failed setup is remembered as null and not tried again.
// The game object and the ParticleBench are never released here; they serve every later run.
const ParticleBench* Bench() {
    static ParticleBench* s_Bench = []() -> ParticleBench* {
        MonoImage* image = BindingBenchImage();
        MonoClass* loops =
            image ? mono_class_from_name(image, "KelvoBench", "ParticleLoops") : nullptr;
        // The last argument is the parameter count: Read takes the emitter's wrapper, Write the
        // wrapper and the array.
        MonoMethod* read = loops ? mono_class_get_method_from_name(loops, "Read", 1) : nullptr;
        MonoMethod* write = loops ? mono_class_get_method_from_name(loops, "Write", 2) : nullptr;
        if (!read || !write)
            return nullptr;
        Kelvo::GameObject& go =
            CreateGameObject("Particles", "Transform", "EllipsoidParticleEmitter", nullptr);
        ParticleBench* b = new ParticleBench();
        b->read = read;
        b->write = write;
        b->emitter = go.QueryComponent<ParticleEmitter>();
        // With emission off, the live count should stay what the last write made it.
        b->emitter->SetEmit(false);
        b->wrapper = ObjectToMonoObjectImpl(b->emitter);
        return b->emitter && b->wrapper ? b : nullptr;
    }();
    return s_Bench;
}

// Calls a static method, hence the null target. An exception or a missing result gives -1, which
// can't equal a particle count, so callers need only one comparison.
int RunInt(MonoMethod* method, void** arguments) {
    MonoObject* thrown = nullptr;
    MonoObject* result = mono_runtime_invoke(method, nullptr, arguments, &thrown);
    return thrown || !result ? -1 : *static_cast<int*>(mono_object_unbox(result));
}

// count live particles of distinct values, every one with life left.
std::vector<SimpleParticle> Records(int count) {
    std::vector<SimpleParticle> records(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        SimpleParticle& p = records[size_t(i)];
        // Rows of 100 along x: particle 250 sits at (50, 2, 0).
        p.position = Vector3f(float(i % 100), float(i / 100), 0);
        p.velocity = Vector3f(0, 1, 0);
        p.size = 0.5f;
        // Energy cycles from 1 to 7, so particle 13 gets 7.
        p.energy = 1.0f + float(i % 7);
        p.color = ColorRGBAf(1, 0.5f, 0.25f, 1);
    }
    return records;
}

void BM_ParticlesReadWriteBesideNative(benchmark::State& state) {
    const ParticleBench* b = Bench();
    if (!b) {
        state.SkipWithError("the script runtime or the particle loops did not start");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    std::vector<SimpleParticle> records = Records(count);
    MonoArray* array =
        CreateStructArray(records.data(), count, GetMonoManager().GetCommonClasses().particle);
    // Pinned, because writeArguments keeps the array's raw address through the whole loop and a
    // collection must neither move nor free it. Both exits below release the handle.
    const uint32_t handle = mono_gchandle_new(reinterpret_cast<MonoObject*>(array), true);
    void* writeArguments[] = {b->wrapper, array};
    void* readArguments[] = {b->wrapper};
    // The write goes first so that the read finds count particles. This untimed pass also gets
    // both methods compiled before the clock starts.
    if (RunInt(b->write, writeArguments) != count || RunInt(b->read, readArguments) != count) {
        mono_gchandle_free(handle);
        state.SkipWithError("the particle loops did not run");
        return;
    }
    std::vector<SimpleParticle> out(static_cast<size_t>(count));
    Clock::duration scriptRead{}, scriptWrite{}, nativeRead{}, nativeWrite{};
    for (auto _ : state) {
        // Adjacent intervals share a clock reading, and the sums are updated only after the last
        // one, so their cost falls outside all four.
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(RunInt(b->write, writeArguments));
        const Clock::time_point afterWrite = Clock::now();
        benchmark::DoNotOptimize(RunInt(b->read, readArguments));
        const Clock::time_point afterRead = Clock::now();
        b->emitter->WriteParticles(records.data(), count);
        const Clock::time_point afterNativeWrite = Clock::now();
        // The length comes from the emitter, so out must be able to hold the count just written.
        b->emitter->ReadParticles(out.data(), 0, b->emitter->GetParticleCount());
        benchmark::DoNotOptimize(out.data());
        nativeRead += Clock::now() - afterNativeWrite;
        nativeWrite += afterNativeWrite - afterRead;
        scriptRead += afterRead - afterWrite;
        scriptWrite += afterWrite - start;
    }
    mono_gchandle_free(handle);
    // Mean microseconds per iteration, fractions kept: 5 ms over 1,000 iterations gives 5.
    const auto us = [&state](Clock::duration total) {
        return std::chrono::duration<double, std::micro>(total).count() /
               static_cast<double>(state.iterations());
    };
    const double readUs = us(scriptRead), writeUs = us(scriptWrite);
    const double nativeReadUs = us(nativeRead), nativeWriteUs = us(nativeWrite);
    state.counters["read_us"] = readUs;
    state.counters["write_us"] = writeUs;
    state.counters["native_read_us"] = nativeReadUs;
    state.counters["native_write_us"] = nativeWriteUs;
    // Above 1 the script side is slower: 30 us against 20 gives 1.5. A native time of zero reports
    // 0 instead of dividing by it.
    state.counters["read_over_native"] = nativeReadUs > 0 ? readUs / nativeReadUs : 0;
    state.counters["write_over_native"] = nativeWriteUs > 0 ? writeUs / nativeWriteUs : 0;
}
BENCHMARK(BM_ParticlesReadWriteBesideNative)->Arg(1000)->Arg(kMaxParticleCount);

} // namespace
