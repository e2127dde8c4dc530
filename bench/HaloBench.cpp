// The halo batch fill: 3,120 visible halos (the most one batch draws) written as 65,520 strip
// vertices of 20 bytes into a chunk of the device's dynamic buffer, beside a plain loop writing
// the same number of vertices of the same layout into the same chunk. Both are timed in the
// same run; "vs_plain_loop" is the fill's time over the loop's.
#include <benchmark/benchmark.h>
#include <sdk/sdkctl.h>
#include <sdk/sdkctl_gx.h>

#include "MeanSeconds.h"
#include "camera/HaloManager.h"
#include "core/Endian.h"
#include "gfx/GfxDevice.h"
#include "gfx/VBO.h"
#include "platform/wii/WiiDeviceContext.h"
#include "shaders/Tintora.h"
#include "support/EngineStartup.h"

#include <bit>
#include <cstring>
#include <vector>

namespace {

void StartDevice() {
    static bool s_Started = false;
    if (s_Started)
        return;
    testsupport::StartObjectModel();
    InitializeVI();
    sdkctl_gx_set_pixels(0);
    s_device = CreateWiiGfxDevice();
    Tintora::InitTintora();
    s_Started = true;
}

void BM_HaloBatchFill(benchmark::State& state) {
    StartDevice();
    const int n = HaloManager::kMaxHalos;
    const int vertices = n * HaloManager::kVerticesPerHalo;
    // A grid of halos in front of a camera at the origin looking along +z, all at full colour.
    std::vector<HaloManager::Halo> halos(n);
    for (int i = 0; i < n; ++i) {
        halos[i].position = Vector3f(float(i % 60) - 30.0f, float(i / 60) - 26.0f, 50.0f);
        halos[i].color = ColorRGBA32(255, 200, 100, 255);
        halos[i].size = 1.0f;
        halos[i].handle = i + 1;
    }
    Matrix4x4f view = Matrix4x4f::identity;
    view.Get(2, 2) = -1.0f;
    const UInt32 channels = (1u << kShaderChannelVertex) | (1u << kShaderChannelColor) |
                            (1u << kShaderChannelTexCoord0);
    DynamicVBO& vbo = GetGfxDevice().GetDynamicVBO();
    void* chunk = nullptr;
    void* indices = nullptr;
    if (!vbo.GetChunk(channels, UInt32(vertices), 0, DynamicVBO::kDrawTriangleStrip, &chunk, &indices)) {
        state.SkipWithError("no chunk");
        return;
    }
    UInt8* out = static_cast<UInt8*>(chunk);
    int drawn = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(drawn = HaloManager::FillHaloVertices(halos.data(), n, view, 1u, out));
    const double fill = MeanSeconds([&] {
        benchmark::DoNotOptimize(HaloManager::FillHaloVertices(halos.data(), n, view, 1u, out));
        benchmark::ClobberMemory();
    });
    const double plain = MeanSeconds([&] {
        UInt8* p = out;
        const UInt32 colour = 0xFF64C8FFu;
        for (int v = 0; v < vertices; ++v, p += 20) {
            const float f = float(v);
            WriteBE32(p, std::bit_cast<UInt32>(f));
            WriteBE32(p + 4, std::bit_cast<UInt32>(f));
            WriteBE32(p + 8, std::bit_cast<UInt32>(-f));
            std::memcpy(p + 12, &colour, 4);
            WriteBE16(p + 16, UInt16(v));
            WriteBE16(p + 18, UInt16(v));
        }
        benchmark::ClobberMemory();
    });
    vbo.ReleaseChunk(UInt32(drawn * HaloManager::kVerticesPerHalo), 0);
    state.counters["halos_drawn"] = drawn;
    state.counters["ns_per_vertex"] = fill * 1e9 / vertices;
    state.counters["vs_plain_loop"] = fill / plain;
}
BENCHMARK(BM_HaloBatchFill)->Unit(benchmark::kMicrosecond)->Iterations(3);

} // namespace
