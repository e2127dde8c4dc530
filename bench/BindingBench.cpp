// The cost of a generated binding, measured in one run beside its references: a managed loop
// calling a generated accessor on a bound wrapper (a thunk, one Reference resolution, an int
// field read) beside the same loop calling a plainly registered function of the same signature
// that returns a constant, and beside a native loop calling the engine getter itself; then the
// accessor on an unbound wrapper (the registry lookup) beside the bound one; and Transform.position
// read and written from managed code on a bound wrapper beside the native GetPosition and
// SetPosition on the same transform. Each reports the nanoseconds of a call and the ratios.
// Two graphics bindings beside the engine calls they forward to: a 10,000-vertex mesh's vertices,
// normals and UVs set from script beside Mesh::SetVertices, SetNormals and SetUV with the same
// data, and read from script (three arrays converted) beside a plain native loop reading every
// element of the three channels; and 1,000 quads of GL.Vertex3 calls beside the same
// ImmediateVertex calls made natively, in the same batches (GX pixel work off).
#include "core/GameObject.h"
#include "core/GameObjectUtility.h"
#include "core/Transform.h"
#include "gfx/GfxDevice.h"
#include "mesh/Mesh.h"
#include "platform/wii/WiiDeviceContext.h"
#include "platform/wii/WiiMemory.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoUtility.h"
#include "support/ScriptRuntime.h"

#include <benchmark/benchmark.h>
#include <sdk/sdkctl_gx.h>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/object.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

void ExportBindingBench();

namespace {

const int kCallsPerLoop = 1000;

int RawLayer(MonoObject*) { return 3; }

struct BenchRuntime {
    MonoClass* probe = nullptr;
    MonoMethod* accessorLoop = nullptr;
    MonoMethod* rawLoop = nullptr;
    Kelvo::GameObject* go = nullptr;
    MonoObject* bound = nullptr;
    MonoObject* unbound = nullptr;
    MonoMethod* positionGetLoop = nullptr;
    MonoMethod* positionSetLoop = nullptr;
    Transform* transform = nullptr; // a child of a turned, scaled parent
    MonoObject* transformWrapper = nullptr;
    MonoMethod* setChannels = nullptr;
    MonoMethod* readChannels = nullptr;
    MonoMethod* quads = nullptr;
    Mesh* mesh = nullptr;
    MonoObject* meshWrapper = nullptr;
};

const int kMeshVertices = 10000;
const int kQuads = 1000;
const int kQuadsPerBatch = 200; // 800 vertices: a batch holds at most 1024

// The grid the script's arrays hold, made natively with the same values.
struct MeshData {
    std::vector<Vector3f> vertices, normals;
    std::vector<Vector2f> uv;
    MeshData() {
        for (int i = 0; i < kMeshVertices; ++i) {
            vertices.push_back(Vector3f(float(i % 100) * 0.1f, float(i / 100) * 0.1f, 0));
            normals.push_back(Vector3f(0, 0, -1));
            uv.push_back(Vector2f(float(i % 100) * 0.01f, float(i / 100) * 0.01f));
        }
    }
};

// The runtime with the engine assembly and the benchmark's assembly ("BindingBench.dll", index
// 2), started once; null (and a line on stderr) when it did not start.
const BenchRuntime* Runtime() {
    static BenchRuntime* s_Runtime = [] {
        MonoManager* manager = testsupport::StartScriptRuntime({KELVO_BENCH_MANAGED_DIR "/BindingBench.dll"});
        if (!manager || manager->GetScriptImages().size() < 3) {
            std::fprintf(stderr, "bench_bindings: the script runtime or its assemblies did not start\n");
            return static_cast<BenchRuntime*>(nullptr);
        }
        ExportBindingBench();
        mono_add_internal_call("KelvoBench.Probe::RawLayer", reinterpret_cast<const void*>(&RawLayer));
        BenchRuntime* r = new BenchRuntime();
        MonoImage* image = manager->GetScriptImages()[2];
        r->probe = mono_class_from_name(image, "KelvoBench", "Probe");
        MonoClass* loops = mono_class_from_name(image, "KelvoBench", "BindingLoops");
        r->accessorLoop = loops ? mono_class_get_method_from_name(loops, "Accessor", 2) : nullptr;
        r->rawLoop = loops ? mono_class_get_method_from_name(loops, "Raw", 2) : nullptr;
        r->positionGetLoop = loops ? mono_class_get_method_from_name(loops, "PositionGet", 2) : nullptr;
        r->positionSetLoop = loops ? mono_class_get_method_from_name(loops, "PositionSet", 2) : nullptr;
        if (!r->probe || !r->accessorLoop || !r->rawLoop || !r->positionGetLoop || !r->positionSetLoop)
            return static_cast<BenchRuntime*>(nullptr);
        MonoClass* graphics = mono_class_from_name(image, "KelvoBench", "GraphicsLoops");
        MonoMethod* prepare = graphics ? mono_class_get_method_from_name(graphics, "Prepare", 1) : nullptr;
        r->setChannels = graphics ? mono_class_get_method_from_name(graphics, "SetChannels", 1) : nullptr;
        r->readChannels = graphics ? mono_class_get_method_from_name(graphics, "ReadChannels", 1) : nullptr;
        r->quads = graphics ? mono_class_get_method_from_name(graphics, "Quads", 2) : nullptr;
        if (!prepare || !r->setChannels || !r->readChannels || !r->quads)
            return static_cast<BenchRuntime*>(nullptr);
        int vertices = kMeshVertices;
        void* prepareArguments[] = {&vertices};
        MonoObject* thrown = nullptr;
        mono_runtime_invoke(prepare, nullptr, prepareArguments, &thrown);
        if (thrown)
            return static_cast<BenchRuntime*>(nullptr);
        r->mesh = static_cast<Mesh*>(Object::Produce(Mesh::GetClassIDStatic()));
        r->meshWrapper = ObjectToMonoObjectImpl(r->mesh);
        // The immediate-mode calls go to the console's device; the stand-in records the draws
        // without rasterizing them.
        if (!s_device) {
            wii::InitMemoryHeaps();
            InitializeVI();
            sdkctl_gx_set_pixels(0);
            if (!InitializeGfxDevice())
                return static_cast<BenchRuntime*>(nullptr);
        }
        sdkctl_gx_set_pixels(0);
        Transform& parent = CreateGameObject("parent", "Transform", nullptr).GetComponent<Transform>();
        parent.SetLocalPosition(Vector3f(1, 2, 3));
        parent.SetLocalRotationSafe(Quaternionf(0, 0.3826834f, 0, 0.9238795f));
        parent.SetLocalScale(Vector3f(1, 2, 1));
        r->transform = &CreateGameObject("child", "Transform", nullptr).GetComponent<Transform>();
        r->transform->SetParent(&parent);
        r->transformWrapper = ObjectToMonoObjectImpl(r->transform);
        r->go = static_cast<Kelvo::GameObject*>(Object::Produce(Kelvo::GameObject::GetClassIDStatic()));
        r->go->SetLayer(3);
        r->bound = mono_object_new(mono_domain_get(), r->probe);
        SetWrappedPtr(r->bound, r->go);
        // The same object's instance ID without the pointer: every call looks it up. Held by a
        // handle: the collector does not see this record.
        r->unbound = mono_object_new(mono_domain_get(), r->probe);
        mono_gchandle_new(r->unbound, true);
        const ObjectWrapperFields fields = {r->go->GetInstanceID(), nullptr};
        std::memcpy(reinterpret_cast<char*>(r->unbound) + sizeof(MonoObject), &fields, sizeof(fields));
        return r;
    }();
    return s_Runtime;
}

// One managed loop of kCallsPerLoop calls; its sum.
int RunLoop(MonoMethod* loop, MonoObject* probe) {
    int count = kCallsPerLoop;
    void* arguments[] = {probe, &count};
    MonoObject* thrown = nullptr;
    MonoObject* sum = mono_runtime_invoke(loop, nullptr, arguments, &thrown);
    return thrown || !sum ? -1 : *static_cast<int*>(mono_object_unbox(sum));
}

// One managed loop over Transform.position; its float result, NaN when it threw.
float RunFloatLoop(MonoMethod* loop, MonoObject* transform) {
    int count = kCallsPerLoop;
    void* arguments[] = {transform, &count};
    MonoObject* thrown = nullptr;
    MonoObject* result = mono_runtime_invoke(loop, nullptr, arguments, &thrown);
    return thrown || !result ? NAN : *static_cast<float*>(mono_object_unbox(result));
}

typedef std::chrono::steady_clock Clock;

double NanosecondsPerCall(Clock::duration total, benchmark::State& state) {
    const double calls = static_cast<double>(state.iterations()) * kCallsPerLoop;
    return std::chrono::duration<double, std::nano>(total).count() / calls;
}

// A figure beside its baseline: both as counters, and the figure over the baseline (0 when the
// baseline is 0).
void ReportBeside(benchmark::State& state, const char* name, double value, const char* baselineName, double baseline,
                  const char* ratioName) {
    state.counters[name] = value;
    state.counters[baselineName] = baseline;
    state.counters[ratioName] = baseline > 0 ? value / baseline : 0;
}

void BM_AccessorBesideRawCallAndNativeGetter(benchmark::State& state) {
    const BenchRuntime* r = Runtime();
    if (!r) {
        state.SkipWithError("the script runtime did not start");
        return;
    }
    if (RunLoop(r->accessorLoop, r->bound) != 3 * kCallsPerLoop || RunLoop(r->rawLoop, r->bound) != 3 * kCallsPerLoop) {
        state.SkipWithError("the loops did not run");
        return;
    }
    Clock::duration accessor{}, raw{}, native{};
    Kelvo::GameObject* go = r->go;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(RunLoop(r->accessorLoop, r->bound));
        const Clock::time_point afterAccessor = Clock::now();
        benchmark::DoNotOptimize(RunLoop(r->rawLoop, r->bound));
        const Clock::time_point afterRaw = Clock::now();
        int sum = 0;
        for (int i = 0; i < kCallsPerLoop; ++i) {
            benchmark::DoNotOptimize(go);
            sum += static_cast<int>(go->GetLayer());
        }
        benchmark::DoNotOptimize(sum);
        native += Clock::now() - afterRaw;
        raw += afterRaw - afterAccessor;
        accessor += afterAccessor - start;
    }
    const double accessorNs = NanosecondsPerCall(accessor, state);
    ReportBeside(state, "accessor_ns", accessorNs, "raw_ns", NanosecondsPerCall(raw, state), "accessor_over_raw");
    ReportBeside(state, "accessor_ns", accessorNs, "native_ns", NanosecondsPerCall(native, state),
                 "accessor_over_native");
}
BENCHMARK(BM_AccessorBesideRawCallAndNativeGetter);

void BM_UnboundWrapperBesideBound(benchmark::State& state) {
    const BenchRuntime* r = Runtime();
    if (!r) {
        state.SkipWithError("the script runtime did not start");
        return;
    }
    if (RunLoop(r->accessorLoop, r->unbound) != 3 * kCallsPerLoop) {
        state.SkipWithError("the unbound wrapper did not resolve");
        return;
    }
    Clock::duration unbound{}, bound{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(RunLoop(r->accessorLoop, r->unbound));
        const Clock::time_point middle = Clock::now();
        benchmark::DoNotOptimize(RunLoop(r->accessorLoop, r->bound));
        bound += Clock::now() - middle;
        unbound += middle - start;
    }
    ReportBeside(state, "unbound_ns", NanosecondsPerCall(unbound, state), "bound_ns", NanosecondsPerCall(bound, state),
                 "unbound_over_bound");
}
BENCHMARK(BM_UnboundWrapperBesideBound);

void BM_TransformPositionBesideNative(benchmark::State& state) {
    const BenchRuntime* r = Runtime();
    if (!r) {
        state.SkipWithError("the script runtime did not start");
        return;
    }
    if (std::isnan(RunFloatLoop(r->positionGetLoop, r->transformWrapper)) ||
        std::isnan(RunFloatLoop(r->positionSetLoop, r->transformWrapper))) {
        state.SkipWithError("the position loops did not run");
        return;
    }
    Transform* transform = r->transform;
    Clock::duration get{}, set{}, nativeGet{}, nativeSet{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(RunFloatLoop(r->positionGetLoop, r->transformWrapper));
        const Clock::time_point afterGet = Clock::now();
        benchmark::DoNotOptimize(RunFloatLoop(r->positionSetLoop, r->transformWrapper));
        const Clock::time_point afterSet = Clock::now();
        float sum = 0;
        for (int i = 0; i < kCallsPerLoop; ++i) {
            benchmark::DoNotOptimize(transform);
            sum += transform->GetPosition().y;
        }
        benchmark::DoNotOptimize(sum);
        const Clock::time_point afterNativeGet = Clock::now();
        Vector3f position(1, 2, 3);
        for (int i = 0; i < kCallsPerLoop; ++i) {
            benchmark::DoNotOptimize(transform);
            position.x = static_cast<float>(i);
            transform->SetPosition(position);
        }
        nativeSet += Clock::now() - afterNativeGet;
        nativeGet += afterNativeGet - afterSet;
        set += afterSet - afterGet;
        get += afterGet - start;
    }
    ReportBeside(state, "get_ns", NanosecondsPerCall(get, state), "native_get_ns", NanosecondsPerCall(nativeGet, state),
                 "get_over_native");
    ReportBeside(state, "set_ns", NanosecondsPerCall(set, state), "native_set_ns", NanosecondsPerCall(nativeSet, state),
                 "set_over_native");
}
BENCHMARK(BM_TransformPositionBesideNative);

// One call of a managed method with the given arguments; its int result, -1 when it threw.
int RunIntMethod(MonoMethod* method, void** arguments) {
    MonoObject* thrown = nullptr;
    MonoObject* result = mono_runtime_invoke(method, nullptr, arguments, &thrown);
    return thrown || !result ? -1 : *static_cast<int*>(mono_object_unbox(result));
}

double Microseconds(Clock::duration total, benchmark::State& state) {
    return std::chrono::duration<double, std::micro>(total).count() / static_cast<double>(state.iterations());
}

void BM_MeshChannelsBesideNative(benchmark::State& state) {
    const BenchRuntime* r = Runtime();
    if (!r) {
        state.SkipWithError("the script runtime did not start");
        return;
    }
    static const MeshData s_Data;
    Mesh* mesh = r->mesh;
    void* arguments[] = {r->meshWrapper};
    if (RunIntMethod(r->setChannels, arguments) != kMeshVertices ||
        RunIntMethod(r->readChannels, arguments) != 3 * kMeshVertices) {
        state.SkipWithError("the mesh loops did not run");
        return;
    }
    Clock::duration set{}, get{}, nativeSet{}, nativeGet{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(RunIntMethod(r->setChannels, arguments));
        const Clock::time_point afterSet = Clock::now();
        benchmark::DoNotOptimize(RunIntMethod(r->readChannels, arguments));
        const Clock::time_point afterGet = Clock::now();
        bool ok = mesh->SetVertices(s_Data.vertices.data(), kMeshVertices);
        ok = mesh->SetNormals(s_Data.normals.data(), kMeshVertices) && ok;
        ok = mesh->SetUV(s_Data.uv.data(), kMeshVertices) && ok;
        benchmark::DoNotOptimize(ok);
        const Clock::time_point afterNativeSet = Clock::now();
        const Mesh& channels = *mesh;
        float sum = 0;
        for (unsigned i = 0; i < channels.GetVertices().size(); ++i)
            sum += channels.GetVertices()[i].Get().x;
        for (unsigned i = 0; i < channels.GetNormals().size(); ++i)
            sum += channels.GetNormals()[i].GetNormal().z;
        for (unsigned i = 0; i < channels.GetUV().size(); ++i)
            sum += channels.GetUV()[i].GetVector2f().x;
        benchmark::DoNotOptimize(sum);
        nativeGet += Clock::now() - afterNativeSet;
        nativeSet += afterNativeSet - afterGet;
        get += afterGet - afterSet;
        set += afterSet - start;
    }
    ReportBeside(state, "set_us", Microseconds(set, state), "native_set_us", Microseconds(nativeSet, state),
                 "set_over_native");
    ReportBeside(state, "get_us", Microseconds(get, state), "native_get_us", Microseconds(nativeGet, state),
                 "get_over_native");
}
BENCHMARK(BM_MeshChannelsBesideNative);

// The native side of the quads: the same batches of the same vertices.
void NativeQuads(GfxDevice& device) {
    for (int first = 0; first < kQuads; first += kQuadsPerBatch) {
        device.ImmediateBegin(kPrimitiveQuads);
        for (int q = first; q < first + kQuadsPerBatch && q < kQuads; ++q) {
            const float x = float(q % 32), y = float(q / 32);
            device.ImmediateVertex(x, y, 0);
            device.ImmediateVertex(x + 1, y, 0);
            device.ImmediateVertex(x + 1, y + 1, 0);
            device.ImmediateVertex(x, y + 1, 0);
        }
        device.ImmediateEnd();
    }
}

void BM_ImmediateQuadsBesideNative(benchmark::State& state) {
    const BenchRuntime* r = Runtime();
    if (!r) {
        state.SkipWithError("the script runtime did not start");
        return;
    }
    int quads = kQuads, perBatch = kQuadsPerBatch;
    void* arguments[] = {&quads, &perBatch};
    if (RunIntMethod(r->quads, arguments) != kQuads) {
        state.SkipWithError("the quads loop did not run");
        return;
    }
    GfxDevice& device = GetGfxDevice();
    Clock::duration script{}, native{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(RunIntMethod(r->quads, arguments));
        const Clock::time_point middle = Clock::now();
        NativeQuads(device);
        native += Clock::now() - middle;
        script += middle - start;
        // The stand-in's call log grows with every call; its draws are held within a budget.
        state.PauseTiming();
        sdkctl_gx_clear_calls();
        state.ResumeTiming();
    }
    ReportBeside(state, "script_us", Microseconds(script, state), "native_us", Microseconds(native, state),
                 "script_over_native");
}
BENCHMARK(BM_ImmediateQuadsBesideNative);

} // namespace

// The benchmark assembly's image for the other benchmarks of this program (AnimationBindingBench);
// null when the runtime did not start.
MonoImage* BindingBenchImage() { return Runtime() ? GetMonoManager().GetScriptImages()[2] : nullptr; }
