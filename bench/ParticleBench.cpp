// The line builder and explicit emission, each beside a plain loop doing the same writes:
// - Build3DLine of 1,000 points into a chunk of the device's dynamic buffer, beside a loop that
//   writes the same 2,000 big-endian 20-byte vertices with a constant extrusion;
// - Emit(16250) on an emptied emitter (the test emitter of tests/particles), beside a loop that
//   appends 16,250 records and positions to two arrays with their room made beforehand.
// Both sides are timed in the same run; "vs_plain_loop" is the engine's time over the loop's.
#include <benchmark/benchmark.h>
#include <sdk/sdkctl_gx.h>

#include "MeanSeconds.h"
#include "TestEmitter.h"
#include "core/Endian.h"
#include "core/GameObjectUtility.h"
#include "gfx/GfxDevice.h"
#include "gfx/VBO.h"
#include "particles/LineBuilder.h"
#include "platform/wii/WiiDeviceContext.h"
#include "support/EngineStartup.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

IMPLEMENT_CLASS(TestEmitter)

namespace {

void StartDevice() {
    static bool s_Started = false;
    if (s_Started)
        return;
    testsupport::StartObjectModel();
    InitializeVI();
    sdkctl_gx_set_pixels(0);
    s_device = CreateWiiGfxDevice();
    s_Started = true;
}

void BM_Build3DLine(benchmark::State& state) {
    StartDevice();
    const int count = 1000;
    std::vector<Vector3f> points(count);
    for (int i = 0; i < count; ++i)
        points[size_t(i)] =
            Vector3f(std::sin(float(i) * 0.01f) * 5.0f, float(i) * 0.01f, 20.0f + float(i % 7));
    const UInt32 channels = (1u << kShaderChannelVertex) | (1u << kShaderChannelColor) |
                            (1u << kShaderChannelTexCoord0);
    DynamicVBO& vbo = GetGfxDevice().GetDynamicVBO();
    void* chunk = nullptr;
    if (!vbo.GetChunk(channels, UInt32(2 * count), 0, DynamicVBO::kDrawTriangleStrip, &chunk,
                      nullptr)) {
        state.SkipWithError("no chunk");
        return;
    }
    LineParameters parameters;
    parameters.color1 = ColorRGBA32(0, 255, 0, 255);
    parameters.color2 = ColorRGBA32(255, 255, 0, 255);
    parameters.startWidth = 0.3f;
    parameters.endWidth = 0.1f;
    parameters.cameraTransform.SetTranslate(Vector3f(0, -3, -10));
    parameters.outVertices = static_cast<UInt8*>(chunk);
    MinMaxAABB bounds;
    parameters.bounds = &bounds;
    auto build = [&] {
        Build3DLine(parameters, points.data(), count);
        benchmark::ClobberMemory();
    };
    for (auto _ : state)
        build();
    const double line = MeanSeconds(build);
    const double plain = MeanSeconds([&] {
        UInt8* p = static_cast<UInt8*>(chunk);
        const UInt32 colour = 0xFF00FF00u;
        for (int i = 0; i < count; ++i) {
            const Vector3f& q = points[size_t(i)];
            for (int side = 0; side < 2; ++side, p += 20) {
                const float e = side ? 0.1f : -0.1f;
                WriteBE32(p, std::bit_cast<UInt32>(q.x + e));
                WriteBE32(p + 4, std::bit_cast<UInt32>(q.y + e));
                WriteBE32(p + 8, std::bit_cast<UInt32>(q.z));
                std::memcpy(p + 12, &colour, 4);
                WriteBE16(p + 16, UInt16(i));
                WriteBE16(p + 18, UInt16(side ? 0 : 4096));
            }
        }
        benchmark::ClobberMemory();
    });
    vbo.ReleaseChunk(UInt32(2 * count), 0);
    state.counters["ns_per_point"] = line * 1e9 / count;
    state.counters["vs_plain_loop"] = line / plain;
}
BENCHMARK(BM_Build3DLine)->Unit(benchmark::kMicrosecond);

void BM_Emit(benchmark::State& state) {
    StartDevice();
    Kelvo::GameObject& go = CreateGameObject("Emitter", "Transform", nullptr);
    TestEmitter* emitter = new TestEmitter();
    go.AddComponent(*emitter);
    emitter->SetEmit(false);
    auto emit = [&] {
        emitter->ClearParticles();
        emitter->offsets.clear();
        emitter->firsts.clear();
        emitter->Emit(kMaxParticleCount);
        benchmark::ClobberMemory();
    };
    for (auto _ : state)
        emit();
    const double engine = MeanSeconds(emit);
    ParticleArray particles;
    ParticlePositionArray positions;
    particles.reserve(kMaxParticleCount);
    positions.reserve(kMaxParticleCount);
    const double plain = MeanSeconds([&] {
        particles.clear();
        positions.clear();
        Particle p;
        p.velocity = Vector3f(0, 0, 0);
        p.size = 0.1f;
        p.energy = 3072;
        p.color = ColorRGBA32(255, 255, 255, 255);
        for (int i = 0; i < kMaxParticleCount; ++i) {
            particles.push_back(p);
            positions.push_back(Vector3f(0, 0, 0));
        }
        benchmark::ClobberMemory();
    });
    state.counters["particles"] = emitter->GetParticleCount();
    state.counters["vs_plain_loop"] = engine / plain;
    DestroyObject(&go);
}
BENCHMARK(BM_Emit)->Unit(benchmark::kMicrosecond);

} // namespace
